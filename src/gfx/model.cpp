/*
 * Turns voxel model files into shaded quads and draws them with fixed-function lighting. kv6_init
 * reads the files listed in kv6_models into voxel arrays, and kv6_build_all or kv6_render expands
 * those into meshes through kv6_mesh_fill. A mesh is either three stored display lists, one per
 * team variant, or, for a colorize model, arrays in memory that are recoloured at each draw.
 * has_display_list records whether meshes exist; a changed team colour drops the affected ones so
 * that they are built again. File x, y and z become model X, Z and Y, with z flipped on loading.
 */
#include "model.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "file.h"
#include "log.h"
#include "map.h"
#include "matrix.h"

// These globals start zeroed, which kv6_clear and kv6_drop_meshes rely on at the first kv6_init: a
// null voxels pointer is harmless to free, and has_display_list 0 means there is nothing to drop.
struct kv6_model model_playerdead;
struct kv6_model model_playerhead;
struct kv6_model model_playertorso;
struct kv6_model model_playertorsoc;
struct kv6_model model_playerarms;
struct kv6_model model_playerleg;
struct kv6_model model_playerlegc;
struct kv6_model model_intel;
struct kv6_model model_cp;
struct kv6_model model_semi;
struct kv6_model model_smg;
struct kv6_model model_shotgun;
struct kv6_model model_spade;
struct kv6_model model_block;
struct kv6_model model_grenade;
struct kv6_model model_semi_tracer;
struct kv6_model model_smg_tracer;
struct kv6_model model_shotgun_tracer;
struct kv6_model model_semi_casing;
struct kv6_model model_smg_casing;
struct kv6_model model_shotgun_casing;

// Each row gives the model, its file, the edge length of one voxel and whether a team colour
// change drops its meshes. Loading, building and dropping walk this table, so a model without a
// row is never loaded here. KV6_MODEL_COUNT must equal the number of rows: a missing one would
// leave a null model pointer for those loops to dereference.
const struct kv6_model_entry kv6_models[KV6_MODEL_COUNT] = {
    {&model_playerdead, "kv6/playerdead.kv6", 0.1f, true},
    {&model_playerhead, "kv6/playerhead.kv6", 0.1f, true},
    {&model_playertorso, "kv6/playertorso.kv6", 0.1f, true},
    {&model_playertorsoc, "kv6/playertorsoc.kv6", 0.1f, true},
    {&model_playerarms, "kv6/playerarms.kv6", 0.1f, true},
    {&model_playerleg, "kv6/playerleg.kv6", 0.1f, true},
    {&model_playerlegc, "kv6/playerlegc.kv6", 0.1f, true},
    {&model_intel, "kv6/intel.kv6", 0.2f, true},
    {&model_cp, "kv6/cp.kv6", 0.278f, true},
    {&model_semi, "kv6/semi.kv6", 0.05f, false},
    {&model_smg, "kv6/smg.kv6", 0.05f, false},
    {&model_shotgun, "kv6/shotgun.kv6", 0.05f, false},
    {&model_spade, "kv6/spade.kv6", 0.05f, false},
    {&model_block, "kv6/block.kv6", 0.05f, false},
    {&model_grenade, "kv6/grenade.kv6", 0.05f, false},
    {&model_semi_tracer, "kv6/semitracer.kv6", 0.05f, false},
    {&model_smg_tracer, "kv6/smgtracer.kv6", 0.05f, false},
    {&model_shotgun_tracer, "kv6/shotguntracer.kv6", 0.05f, false},
    {&model_semi_casing, "kv6/semicasing.kv6", 0.0125f, false},
    {&model_smg_casing, "kv6/smgcasing.kv6", 0.0125f, false},
    {&model_shotgun_casing, "kv6/shotguncasing.kv6", 0.0125f, false},
};

// Normal table ---------------------------------------------------------------

float kv6_normals[256][3];

// Points on a golden-angle spiral over the sphere, rounded to 5 places as
// the files' normal indexes expect; the last entry points straight up the
// file's z axis.
static bool kv6_normals_fill(void) {
    const double golden = M_PI * (3.0 - sqrt(5.0));
    for(int i = 0; i < 255; i++) {
        // z steps evenly through the middles of 255 slices, from about -0.996 at i = 0 through 0
        // at i = 127 to about 0.996, so the square root below never sees a negative number.
        double z = (2.0 * i + 1.0) / 255.0 - 1.0;
        double r = sqrt(1.0 - z * z);
        double a = i * golden;
        kv6_normals[i][0] = (float)(round(r * cos(a) * 100000.0) / 100000.0);
        kv6_normals[i][1] = (float)(round(r * sin(a) * 100000.0) / 100000.0);
        kv6_normals[i][2] = (float)(round(z * 100000.0) / 100000.0);
    }
    kv6_normals[255][0] = 0.0f;
    kv6_normals[255][1] = 0.0f;
    kv6_normals[255][2] = 1.0f;
    return true;
}
// Its initialiser fills the table during program start-up, so no explicit call is needed.
static const bool kv6_normals_ready = kv6_normals_fill();

// Decoding ---------------------------------------------------------------------

static void kv6_clear(struct kv6_model* model) {
    // Leaves scale, colorize and any meshes alone; those belong to kv6_init and kv6_drop_meshes.
    free(model->voxels);
    model->voxels = nullptr;
    model->voxel_count = 0;
    model->xsiz = model->ysiz = model->zsiz = 0;
    model->xpiv = model->ypiv = model->zpiv = 0.0f;
}

// Offsets of the three parts that follow the header; 64-bit so that counts
// near 2^32 cannot wrap around past a check.
struct kv6_layout {
    uint64_t voxels; // first voxel record
    uint64_t columns; // first per-column count
    uint64_t end; // one past the last per-column count
};

static struct kv6_layout kv6_layout_of(uint32_t numvoxs, uint16_t xsiz, uint16_t ysiz) {
    struct kv6_layout l;
    l.voxels = 32;
    // The 4 bytes per x step between the records and the column counts are skipped unread. For 10
    // voxels in 4 x 4 columns, voxels = 32, columns = 32 + 80 + 16 = 128 and end = 128 + 32 = 160.
    l.columns = l.voxels + 8ull * numvoxs + 4ull * xsiz;
    l.end = l.columns + 2ull * xsiz * ysiz;
    return l;
}

// Hands the file's voxel records out to the columns in file order; once
// numvoxs records are taken, further column counts are ignored.
static void kv6_take_voxels(struct kv6_model* model, const uint8_t* data, uint32_t numvoxs,
                            const struct kv6_layout* l) {
    // Index of the next record in the file and also of the next free place in model->voxels.
    uint64_t taken = 0;
    uint64_t p = l->columns;
    for(int x = 0; x < model->xsiz; x++) {
        for(int y = 0; y < model->ysiz; y++, p += 2) {
            // taken never exceeds numvoxs, so the subtraction cannot wrap. With 5 records and
            // column counts 3 and 4, the second column gets 2 and later ones 0.
            uint64_t n = std::min<uint64_t>(buffer_read16(data, p), numvoxs - taken);
            for(uint64_t k = 0; k < n; k++, taken++) {
                size_t r = l->voxels + 8 * taken;
                struct kv6_voxel* v = model->voxels + taken;
                v->x = (uint16_t)x;
                v->y = (uint16_t)y;
                // Flips the file's z so that it grows upwards: with zsiz 10, file z 0 becomes 9.
                v->z = (uint16_t)(model->zsiz - buffer_read16(data, r + 4) - 1);
                v->visfaces = buffer_read8(data, r + 6);
                // The top byte holds the index into kv6_normals and the low 24 bits the colour;
                // kv6_mesh_fill takes them apart again.
                v->color = ((uint32_t)buffer_read8(data, r + 7) << 24)
                    | ((uint32_t)buffer_read32(data, r) & 0xFFFFFF);
            }
        }
    }
    model->voxel_count = (int32_t)taken;
}

// Clears first, so a rejected file leaves an empty model rather than the previous one. The magic
// number is the caller's check, and meshes built from earlier voxels must be dropped by the caller
// too.
bool kv6_load(struct kv6_model* model, const void* data, size_t size) {
    kv6_clear(model);
    if(size < 32) {
        log_warn("KV6 model of %zu bytes is shorter than its header; it stays empty", size);
        return false;
    }
    uint16_t xsiz = (uint16_t)buffer_read32(data, 4);
    uint16_t ysiz = (uint16_t)buffer_read32(data, 8);
    uint16_t zsiz = (uint16_t)buffer_read32(data, 12);
    uint32_t numvoxs = (uint32_t)buffer_read32(data, 28);
    struct kv6_layout l = kv6_layout_of(numvoxs, xsiz, ysiz);
    // This check has to come before the allocation and the decoding, which read up to l.end
    // without further tests.
    if(l.end > size) {
        log_warn("KV6 model of %zu bytes declares %u voxels in %u x %u columns, which run past its end; it stays empty",
                 size, numvoxs, xsiz, ysiz);
        return false;
    }
    model->xsiz = xsiz;
    model->ysiz = ysiz;
    model->zsiz = zsiz;
    model->xpiv = buffer_readf(data, 16);
    model->ypiv = buffer_readf(data, 20);
    // The pivot is flipped like the voxels. It is a point and not a cell, so there is no extra -1:
    // with zsiz 10, a pivot at 4 moves to 6.
    model->zpiv = (float)zsiz - buffer_readf(data, 24);
    if(numvoxs == 0)
        return true;
    // The file's length bounds numvoxs, so this never asks for more than the
    // file holds; no column can take more voxels than there are records.
    model->voxels = (struct kv6_voxel*)malloc(sizeof(struct kv6_voxel) * numvoxs);
    CHECK_ALLOCATION_ERROR(model->voxels);
    kv6_take_voxels(model, (const uint8_t*)data, numvoxs, &l);
    // Records exist but every column count was zero. Freeing here also keeps a size of 0 away from
    // realloc.
    if(model->voxel_count == 0) {
        free(model->voxels);
        model->voxels = nullptr;
    } else if((uint32_t)model->voxel_count < numvoxs) {
        void* shrunk = realloc(model->voxels, sizeof(struct kv6_voxel) * model->voxel_count);
        CHECK_ALLOCATION_ERROR(shrunk);
        model->voxels = (struct kv6_voxel*)shrunk;
    }
    return true;
}

// Mesh filling -------------------------------------------------------------------

// One row per face bit in emission order: the bit, its shade and its corners
// as multiples of the voxel size along model X, Y, Z.
struct kv6_face {
    uint8_t bit;
    float shade;
    uint8_t corner[4][3];
};

// Corners run counter-clockwise seen from outside the voxel, which is OpenGL's default front face.
// Reordering them would turn the face away from the GL_FRONT material that kv6_render sets.
static const struct kv6_face kv6_faces[6] = {
    {KV6_FACE_TOP, 1.0f, {{0, 1, 0}, {0, 1, 1}, {1, 1, 1}, {1, 1, 0}}},
    {KV6_FACE_BOTTOM, 0.6f, {{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}}},
    {KV6_FACE_Z, 0.95f, {{0, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 0, 0}}},
    {KV6_FACE_ZH, 0.9f, {{0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}}},
    {KV6_FACE_X, 0.85f, {{0, 0, 0}, {0, 0, 1}, {0, 1, 1}, {0, 1, 0}}},
    {KV6_FACE_XH, 0.8f, {{1, 0, 0}, {1, 1, 0}, {1, 1, 1}, {1, 0, 1}}},
};

// Writes the visible faces as quads and returns the number of vertices, not quads. The caller's
// arrays must hold the worst case of 6 faces x 4 corners = 24 vertices per voxel, with 4 colour
// bytes, 3 floats and 3 normal bytes for each vertex.
int kv6_mesh_fill(const struct kv6_model* model, uint8_t team_red, uint8_t team_green, uint8_t team_blue,
                  uint8_t* colors, float* vertices, int8_t* normals) {
    const float h = model->scale;
    int count = 0;
    for(int i = 0; i < model->voxel_count; i++) {
        const struct kv6_voxel* v = model->voxels + i;
        uint8_t rgb[3] = {(uint8_t)(v->color >> 16), (uint8_t)(v->color >> 8), (uint8_t)v->color};
        // Pure black marks a voxel that takes the team colour, at three quarters strength: a team
        // red of 200 gives 150. A black team colour leaves it black.
        if(!rgb[0] && !rgb[1] && !rgb[2]) {
            rgb[0] = (uint8_t)(team_red * 0.75f);
            rgb[1] = (uint8_t)(team_green * 0.75f);
            rgb[2] = (uint8_t)(team_blue * 0.75f);
        }
        const float* n = kv6_normals[v->color >> 24];
        // Reorders the axes to X, Y, Z and negates file z to match the flipped voxels. The last
        // table entry becomes exactly -128, which int8_t can hold, whereas +128 would not fit.
        const int8_t normal[3] = {(int8_t)(128.0f * n[0]), (int8_t)(-128.0f * n[2]), (int8_t)(128.0f * n[1])};
        // The voxel's lowest corner relative to the pivot: with h = 0.1, x = 7 and xpiv = 4.5 it
        // lies at 0.25.
        const float base[3] = {h * (v->x - model->xpiv), h * (v->z - model->zpiv), h * (v->y - model->ypiv)};
        for(const struct kv6_face& f : kv6_faces) {
            if(!(v->visfaces & f.bit))
                continue;
            for(int c = 0; c < 4; c++, count++) {
                for(int k = 0; k < 3; k++) {
                    vertices[count * 3 + k] = base[k] + h * f.corner[c][k];
                    normals[count * 3 + k] = normal[k];
                    // The shade is baked into the colour, so a bottom face turns 200 into 120
                    // before any GL lighting.
                    colors[count * 4 + k] = (uint8_t)(f.shade * rgb[k]);
                }
                colors[count * 4 + 3] = 255;
            }
        }
    }
    return count;
}

// GL meshes ----------------------------------------------------------------------

// Variants 0 and 1 as kv6_team_color last set them; variant 2 stays black.
static uint8_t kv6_team_colors[3][3];

static void kv6_team_color_of(int variant, uint8_t rgb[3]) {
    memcpy(rgb, kv6_team_colors[variant], 3);
}

// Fills the three variants; stored meshes go to GL, a colorize model keeps
// its last (black) variant with a second copy of its colours behind it.
static void kv6_build(struct kv6_model* model, uint8_t* colors, float* vertices, int8_t* normals) {
    // Takes ownership of the three arrays: a colorize model keeps them until kv6_drop_meshes,
    // otherwise they are freed once all lists are updated.
    if(!model->colorize) {
        for(int v = 0; v < 3; v++)
            glx_displaylist_create(model->display_list + v);
    }
    int count = 0;
    for(int v = 0; v < 3; v++) {
        uint8_t team[3];
        kv6_team_color_of(v, team);
        count = kv6_mesh_fill(model, team[0], team[1], team[2], colors, vertices, normals);
        if(!model->colorize)
            glx_displaylist_update(model->display_list + v, count, GLX_DISPLAYLIST_ENHANCED, colors, vertices,
                                   normals);
    }
    if(model->colorize) {
        // The copy starts right behind the count vertices in use, not at the middle of the
        // allocation. kv6_draw_colorized finds it at the same offset through model->size.
        memcpy(colors + count * 4, colors, (size_t)count * 4);
        model->colors = colors;
        model->vertices = vertices;
        model->normals = normals;
        model->size = count;
    } else {
        free(colors);
        free(vertices);
        free(normals);
    }
    model->has_display_list = 1;
}

// Recolours the kept mesh from its base copy and draws it from memory.
static void kv6_draw_colorized(struct kv6_model* model) {
    const float factor[3] = {model->red, model->green, model->blue};
    const uint8_t* base = model->colors + (size_t)model->size * 4;
    for(int i = 0; i < model->size; i++) {
        // Starts from the untouched base copy, so repeated draws do not compound the tint. A base
        // of 100 with factor 0.5 gives 115; a base of 200 with factor 1 would give 461 and is held
        // at 255, as the cast needs a value that fits a byte.
        for(int k = 0; k < 3; k++)
            model->colors[i * 4 + k] = (uint8_t)std::min(255.0f, base[i * 4 + k] * factor[k] * 2.3068051f);
    }
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    glEnableClientState(GL_NORMAL_ARRAY);
    // These are addresses in client memory, so no buffer object may be bound to GL_ARRAY_BUFFER
    // here, or OpenGL would take them as offsets into it.
    glVertexPointer(3, GL_FLOAT, 0, model->vertices);
    glColorPointer(4, GL_UNSIGNED_BYTE, 0, model->colors);
    glNormalPointer(GL_BYTE, 0, model->normals);
    glDrawArrays(GL_QUADS, 0, model->size);
    // Arrays left enabled would make later draws read this model's memory, possibly after it was
    // freed.
    glDisableClientState(GL_NORMAL_ARRAY);
    glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
}

// Call only while has_display_list is 0, as both callers check; otherwise the old arrays or lists
// would be overwritten without being released.
static void kv6_build_meshes(struct kv6_model* model) {
    // An empty model still gets (empty) meshes, so it counts as built.
    size_t n = (size_t)std::max(model->voxel_count, 1);
    float* vertices = (float*)malloc(n * KV6_VERTICES_PER_VOXEL * 3 * sizeof(float));
    CHECK_ALLOCATION_ERROR(vertices);
    // Twice the room for the colours, because kv6_build puts the base copy of a colorize model
    // behind the drawn one.
    uint8_t* colors = (uint8_t*)malloc(n * KV6_VERTICES_PER_VOXEL * 4 * 2);
    CHECK_ALLOCATION_ERROR(colors);
    int8_t* normals = (int8_t*)malloc(n * KV6_VERTICES_PER_VOXEL * 3);
    CHECK_ALLOCATION_ERROR(normals);
    kv6_build(model, colors, vertices, normals);
}

void kv6_build_all(void) {
    for(const struct kv6_model_entry& e : kv6_models) {
        if(!e.model->has_display_list)
            kv6_build_meshes(e.model);
    }
}

void kv6_render(struct kv6_model* model, uint8_t team) {
    if(!model->has_display_list) {
        kv6_build_meshes(model);
        return;
    }
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    glEnable(GL_COLOR_MATERIAL);
    glColorMaterial(GL_FRONT, GL_AMBIENT_AND_DIFFUSE);
    // Normals stored as bytes are not exactly of unit length, and a scaled modelview changes their
    // length again; without this the lighting would vary with the scale.
    glEnable(GL_NORMALIZE);
    // A colorize model ignores team and uses its red, green and blue instead. For the others team
    // 2 picks the variant built with black, and 3 wraps round to 0.
    if(model->colorize)
        kv6_draw_colorized(model);
    else
        glx_displaylist_draw(model->display_list + team % 3, GLX_DISPLAYLIST_ENHANCED);
    // Switches everything off rather than restoring what was set before, so a caller that had
    // lighting on must enable it again.
    glDisable(GL_NORMALIZE);
    glDisable(GL_COLOR_MATERIAL);
    glDisable(GL_LIGHT0);
    glDisable(GL_LIGHTING);
}

// colorize must still have the value it had when the meshes were built, since it decides whether
// arrays or display lists are released. The voxels stay, so the meshes can be rebuilt without
// reading the file.
static void kv6_drop_meshes(struct kv6_model* model) {
    if(!model->has_display_list)
        return;
    if(model->colorize) {
        free(model->vertices);
        free(model->colors);
        free(model->normals);
        model->vertices = nullptr;
        model->colors = nullptr;
        model->normals = nullptr;
        model->size = 0;
    } else {
        for(int v = 0; v < 3; v++)
            glx_displaylist_destroy(model->display_list + v);
    }
    model->has_display_list = 0;
}

// Only drops the meshes; the next kv6_build_all or kv6_render creates them with the current team
// colours.
void kv6_rebuild_complete(void) {
    for(const struct kv6_model_entry& e : kv6_models) {
        if(e.team_colored)
            kv6_drop_meshes(e.model);
    }
}

void kv6_team_color(int team, uint8_t red, uint8_t green, uint8_t blue) {
    if(team < 0 || team > 1)
        return;
    const uint8_t rgb[3] = {red, green, blue};
    // An unchanged colour returns early, so setting it repeatedly does not force the meshes to be
    // rebuilt.
    if(!memcmp(kv6_team_colors[team], rgb, 3))
        return;
    memcpy(kv6_team_colors[team], rgb, 3);
    kv6_rebuild_complete();
}

// Sets light 0 for the draws that follow, so call it before kv6_render; the value stays until the
// next call. If any coordinate is negative the map is not asked and the light is 0.5.
void kv6_calclight(int32_t x, int32_t y, int32_t z) {
    float v = 0.5f;
    if(x >= 0 && y >= 0 && z >= 0)
        v = 0.5f * map_sunblock(x, y, z);
    const float color[4] = {v, v, v, 1.0f};
    glLightfv(GL_LIGHT0, GL_AMBIENT, color);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, color);
}

// Ray test -------------------------------------------------------------------------

void kv6_bounds(const struct kv6_model* model, float min[3], float max[3]) {
    // The bits of i pick the corner: 1 for the far X side, 2 for Y (file z), 4 for Z (file y), so
    // i = 5 is far in X and Z. matrix_vector uses the selected matrix, which must already hold the
    // model's transform. The result is aligned to the axes after the transform, so a rotated model
    // gets a box larger than itself.
    for(int i = 0; i < 8; i++) {
        float p[4] = {
            model->scale * ((i & 1 ? model->xsiz : 0) - model->xpiv),
            model->scale * ((i & 2 ? model->zsiz : 0) - model->zpiv),
            model->scale * ((i & 4 ? model->ysiz : 0) - model->ypiv),
            1.0f,
        };
        matrix_vector(p);
        for(int k = 0; k < 3; k++) {
            // Corner 0 seeds both results, so the caller need not initialise min and max.
            min[k] = i ? std::min(min[k], p[k]) : p[k];
            max[k] = i ? std::max(max[k], p[k]) : p[k];
        }
    }
}

// Start-up ---------------------------------------------------------------------------

void kv6_init(void) {
    (void)kv6_normals_ready;
    for(const struct kv6_model_entry& e : kv6_models) {
        struct kv6_model* model = e.model;
        size_t size = 0;
        uint8_t* data = (uint8_t*)file_read(e.file, FILE_LIMIT_MODEL, &size);
        // Must run before colorize is set below, because it releases the meshes according to the
        // old value.
        kv6_drop_meshes(model);
        model->has_display_list = 0;
        model->colorize = (model == &model_block);
        model->scale = e.scale;
        // The size test comes first so that the magic number is read only when four bytes exist.
        if(size >= 4 && (uint32_t)buffer_read32(data, 0) == KV6_MAGIC)
            kv6_load(model, data, size);
        else {
            kv6_clear(model);
            log_warn("'%s' is not a KV6 model; it stays empty", e.file);
        }
        // kv6_load has copied the voxels out, so nothing in the model points into this buffer.
        free(data);
    }
}
