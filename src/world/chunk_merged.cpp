#include "chunk_merged.h"

#include <GL/gl.h>

#include <cstdlib>
#include <cstring>

#include "fog.h"
#include "glx.h"
#include "log.h"
#include "matrix.h"

// A merged quad while the chunk is built: its face, its first block and
// its extent along the face's two axes (p: x, or z for x faces; q: y, or z
// for top and bottom faces), packed into 32 bits.
static uint32_t quad_pack(int face, int lx, int y, int lz, int p, int q) {
    return (uint32_t)face | (uint32_t)lx << 3 | (uint32_t)lz << 7 | (uint32_t)y << 11 | (uint32_t)(p - 1) << 17 |
           (uint32_t)(q - 1) << 23;
}

struct merged_quad {
    int face, lx, y, lz, p, q;
};

static struct merged_quad quad_unpack(uint32_t v) {
    return {(int)(v & 7), (int)(v >> 3 & 15), (int)(v >> 11 & 63), (int)(v >> 7 & 15), (int)(v >> 17 & 63) + 1,
            (int)(v >> 23 & 63) + 1};
}

// A quad in the scratch list takes its packed form, its sorted copy and
// its placement; after them come the shaded colours of the chunk's blocks.
#define MERGED_SCRATCH_WORDS 4
#define MERGED_SHADES (CHUNK_SIZE * CHUNK_SIZE * map_size_y)

// The merged builder's own buffers grow only, in steps of 512 quads, and
// stay with the worker (or the result slot it hands them to) like the
// others' buffers.
static int merged_steps(int quads) {
    return (quads + 511) / 512 * 512;
}

static void merged_reserve_scratch(struct chunk_worker* w, int quads) {
    if(quads <= w->scratch_capacity)
        return;
    int capacity = merged_steps(quads);
    size_t words = (size_t)capacity * MERGED_SCRATCH_WORDS + MERGED_SHADES;
    uint32_t* scratch = (uint32_t*)realloc(w->scratch, words * sizeof(uint32_t));
    CHECK_ALLOCATION_ERROR(scratch);
    w->scratch = scratch;
    w->scratch_capacity = capacity;
}

static void merged_reserve_texcoords(struct chunk_worker* w, int quads) {
    if(quads <= w->texcoord_capacity)
        return;
    int capacity = merged_steps(quads);
    float* texcoords = (float*)realloc(w->texcoords, (size_t)capacity * 8 * sizeof(float));
    CHECK_ALLOCATION_ERROR(texcoords);
    w->texcoords = texcoords;
    w->texcoord_capacity = capacity;
}

// The most quads one slice of side faces (alternate heights of alternate
// columns) or one layer (a checkerboard) can give.
#define MERGED_SLICE_MOST (CHUNK_SIZE * map_size_y / 2)

// The length of the run of set bits of `m` from bit y upwards.
static inline int run_from(uint64_t m, int y) {
    uint64_t gaps = ~(m >> y);
    return gaps ? __builtin_ctzll(gaps) : 64 - y;
}

// Side faces of one slice (lz = s for z faces, lx = s for x faces): up the
// column first, then along the slice while the next column shows the whole
// run. Appends to w->scratch from *count.
static void merged_sides(struct chunk_worker* w, int face, int s, int* count) {
    merged_reserve_scratch(w, *count + MERGED_SLICE_MOST);
    bool along_x = face == FACE_ZN || face == FACE_ZP;
    uint64_t open[CHUNK_SIZE];
    for(int i = 0; i < CHUNK_SIZE; i++)
        open[i] = w->faces[face][along_x ? s * CHUNK_SIZE + i : i * CHUNK_SIZE + s];
    for(int i = 0; i < CHUNK_SIZE; i++) {
        while(open[i]) {
            int y = __builtin_ctzll(open[i]);
            int h = run_from(open[i], y);
            uint64_t run = (h >= 64 ? ~0ULL : ((1ULL << h) - 1)) << y;
            int n = 1;
            while(i + n < CHUNK_SIZE && (open[i + n] & run) == run)
                n++;
            for(int k = 0; k < n; k++)
                open[i + k] &= ~run;
            w->scratch[(*count)++] = along_x ? quad_pack(face, i, y, s, n, h) : quad_pack(face, s, y, i, n, h);
        }
    }
}

// Top or bottom faces of layer y, open[lz] bit lx: along x, then along z.
static void merged_layer(struct chunk_worker* w, int face, int y, uint16_t* open, int* count) {
    merged_reserve_scratch(w, *count + MERGED_SLICE_MOST);
    for(int lz = 0; lz < CHUNK_SIZE; lz++) {
        while(open[lz]) {
            int lx = __builtin_ctz(open[lz]);
            int n = run_from(open[lz], lx);
            uint16_t run = (uint16_t)(((1u << n) - 1) << lx);
            int d = 1;
            while(lz + d < CHUNK_SIZE && (open[lz + d] & run) == run)
                d++;
            for(int k = 0; k < d; k++)
                open[lz + k] &= (uint16_t)~run;
            w->scratch[(*count)++] = quad_pack(face, lx, y, lz, n, d);
        }
    }
}

static int merged_rectangles(struct chunk_worker* w) {
    int count = 0;
    for(int face = FACE_ZN; face <= FACE_XP; face++)
        for(int s = 0; s < CHUNK_SIZE; s++)
            merged_sides(w, face, s, &count);
    uint16_t layers[2][map_size_y][CHUNK_SIZE] = {};
    for(int side = 0; side < 2; side++)
        for(int column = 0; column < CHUNK_SIZE * CHUNK_SIZE; column++)
            for(uint64_t m = w->faces[FACE_TOP + side][column]; m; m &= m - 1)
                layers[side][__builtin_ctzll(m)][column / CHUNK_SIZE] |= (uint16_t)(1u << (column % CHUNK_SIZE));
    for(int y = 0; y < w->max_height; y++) {
        merged_layer(w, FACE_TOP, y, layers[0][y], &count);
        merged_layer(w, FACE_BOTTOM, y, layers[1][y], &count);
    }
    return count;
}

// How far inside its texel rectangle a quad's corners sample, in texels.
// Interpolated texture coordinates carry rounding errors, so a pixel right
// on a quad's edge can land just outside the rectangle, on a texel of some
// other quad; the inset keeps it on the edge's own. It moves the texel
// boundaries inside a quad by at most the same tiny amount.
static const float MERGED_INSET = 1.0F / 8192.0F;

// Where a quad's texels go: rows of CHUNK_TEXTURE_WIDTH texels, each laid
// with its longer side along s (at most 64: a column's height).
struct placement {
    int16_t s, t;
    bool turned; // the quad's p axis runs along t
};

// A quad's texel rectangle: `along` s, `across` t, as a sort key.
static inline int texel_along(uint32_t packed) {
    struct merged_quad q = quad_unpack(packed);
    return q.p > q.q ? q.p : q.q;
}
static inline int texel_across(uint32_t packed) {
    struct merged_quad q = quad_unpack(packed);
    return q.p > q.q ? q.q : q.p;
}

// Counting sort of the packed quads by their texel rectangles, tallest
// first, longest first among equals.
static void merged_sort(const uint32_t* quads, int count, uint32_t* sorted) {
    constexpr int keys = (CHUNK_SIZE + 1) * (map_size_y + 1);
    auto key = [](uint32_t packed) { return keys - 1 - (texel_across(packed) * (map_size_y + 1) + texel_along(packed)); };
    int start[keys + 1] = {};
    for(int k = 0; k < count; k++)
        start[key(quads[k]) + 1]++;
    for(int k = 1; k <= keys; k++)
        start[k] += start[k - 1];
    for(int k = 0; k < count; k++)
        sorted[start[key(quads[k])]++] = quads[k];
}

// Shelf packing: the rectangles sorted by height, then length, tallest and
// longest first; each row takes the tallest waiting ones from the front
// and fills what is left of it from the back, with the smallest. Rewrites
// w->scratch[0..count) in placement order with `places` beside it and
// returns the rows used. `sorted` is room for count entries.
static int merged_pack(struct chunk_worker* w, int count, struct placement* places, uint32_t* sorted) {
    if(count == 0)
        return 0;
    merged_sort(w->scratch, count, sorted);
    int front = 0, back = count - 1, placed = 0, t = 0;
    auto place = [&](uint32_t packed, int* s) {
        struct merged_quad q = quad_unpack(packed);
        w->scratch[placed] = packed;
        places[placed++] = {(int16_t)*s, (int16_t)t, q.p < q.q};
        *s += texel_along(packed);
    };
    while(front <= back) {
        int height = texel_across(sorted[front]), s = 0;
        while(front <= back && s + texel_along(sorted[front]) <= CHUNK_TEXTURE_WIDTH)
            place(sorted[front++], &s);
        while(front <= back && s + texel_along(sorted[back]) <= CHUNK_TEXTURE_WIDTH)
            place(sorted[back--], &s);
        t += height;
    }
    return t;
}

// The axes a face's p and q run along (0 x, 1 y, 2 z).
static void face_axes(int face, int* p, int* q) {
    *p = face == FACE_XN || face == FACE_XP ? 2 : 0;
    *q = face == FACE_TOP || face == FACE_BOTTOM ? 2 : 1;
}

// The shaded colour of every block that shows a face, computed once per
// column: shades[(lz * CHUNK_SIZE + lx) * map_size_y + y].
static void merged_shade(struct chunk_worker* w, uint32_t* shades) {
    const int stride = CHUNK_SIZE * CHUNK_SIZE;
    for(int column = 0; column < stride; column++) {
        const uint64_t* f = &w->faces[0][column];
        uint64_t any = f[0] | f[stride] | f[2 * stride] | f[3 * stride] | f[4 * stride] | f[5 * stride];
        chunk_shade_column(w, column % CHUNK_SIZE, column / CHUNK_SIZE, any, shades + column * map_size_y);
    }
}

// Vertices, texture coordinates and texels of one placed quad.
static void merged_emit(struct chunk_worker* w, const struct merged_quad& q, const struct placement& at,
                        const uint32_t* shades) {
    int pa, qa;
    face_axes(q.face, &pa, &qa);
    int extent[3] = {1, 1, 1};
    extent[pa] = q.p;
    extent[qa] = q.q;
    const int origin[3] = {w->x + q.lx, q.y, w->z + q.lz};
    int16_t* v = w->vertices + w->size * 3;
    float* tc = w->texcoords + w->size * 2;
    chunk_face_corners(q.face, origin[0], origin[1], origin[2], extent[0], extent[1], extent[2], v);
    float height = (float)w->texture_height;
    for(int k = 0; k < 4; k++) {
        int p = v[3 * k + pa] - origin[pa], r = v[3 * k + qa] - origin[qa];
        int s = at.turned ? r : p, t = at.turned ? p : r;
        float inset_s = s ? -MERGED_INSET : MERGED_INSET, inset_t = t ? -MERGED_INSET : MERGED_INSET;
        tc[2 * k] = ((float)(at.s + s) + inset_s) / (float)CHUNK_TEXTURE_WIDTH;
        tc[2 * k + 1] = ((float)(at.t + t) + inset_t) / height;
    }
    w->size += 4;
    for(int j = 0; j < q.q; j++) {
        for(int i = 0; i < q.p; i++) {
            int cell[3] = {q.lx, q.y, q.lz};
            cell[pa] += i;
            cell[qa] += j;
            uint32_t shaded = shades[(cell[2] * CHUNK_SIZE + cell[0]) * map_size_y + cell[1]];
            uint32_t color = chunk_naive_face_color(shaded, q.face);
            int s = at.s + (at.turned ? j : i), t = at.t + (at.turned ? i : j);
            uint8_t* texel = w->texels + ((size_t)t * CHUNK_TEXTURE_WIDTH + s) * 3;
            texel[0] = color & 0xFF;
            texel[1] = (color >> 8) & 0xFF;
            texel[2] = (color >> 16) & 0xFF;
        }
    }
}

static int texture_rows(int rows) {
    if(rows < 1)
        rows = 1;
    if(glx_npot_textures)
        return rows;
    int pow2 = 1;
    while(pow2 < rows)
        pow2 *= 2;
    return pow2;
}

static void merged_reserve_texels(struct chunk_worker* w, int rows) {
    if(rows <= w->texel_capacity)
        return;
    uint8_t* texels = (uint8_t*)realloc(w->texels, (size_t)rows * CHUNK_TEXTURE_WIDTH * 3);
    CHECK_ALLOCATION_ERROR(texels);
    w->texels = texels;
    w->texel_capacity = rows;
}

void chunk_generate_merged(struct chunk_worker* w) {
    w->size = 0;
    chunk_find_faces(w);
    static_assert(sizeof(struct placement) <= 2 * sizeof(uint32_t), "placements fit the scratch list");
    int count = merged_rectangles(w);
    uint32_t* sorted = w->scratch + count;
    struct placement* places = (struct placement*)(sorted + count);
    int rows = texture_rows(merged_pack(w, count, places, sorted));
    if(rows > glx_max_texture_size) {
        chunk_generate_naive(w);
        return;
    }
    chunk_reserve(w, count, __func__);
    merged_reserve_texcoords(w, count);
    merged_reserve_texels(w, rows);
    w->texture_height = rows;
    memset(w->texels, 0, (size_t)rows * CHUNK_TEXTURE_WIDTH * 3);
    uint32_t* shades = w->scratch + (size_t)w->scratch_capacity * MERGED_SCRATCH_WORDS;
    merged_shade(w, shades);
    for(int k = 0; k < count; k++)
        merged_emit(w, quad_unpack(w->scratch[k]), places[k], shades);
    w->kind = GLX_DISPLAYLIST_TEXTURED;
}

void chunk_merged_free(struct chunk_worker* w) {
    free(w->texcoords);
    free(w->texels);
    free(w->scratch);
    w->texcoords = nullptr;
    w->texels = nullptr;
    w->scratch = nullptr;
    w->texcoord_capacity = 0;
    w->texel_capacity = 0;
    w->scratch_capacity = 0;
    w->texture_height = 0;
}

// ---- main thread ----

void chunk_merged_upload_texture(struct chunk* c, const uint8_t* texels, int height) {
    if(!texels) {
        if(c->texture)
            glDeleteTextures(1, &c->texture);
        c->texture = 0;
        c->texture_height = 0;
        return;
    }
    bool fresh = !c->texture;
    if(fresh)
        glGenTextures(1, &c->texture);
    glBindTexture(GL_TEXTURE_2D, c->texture);
    if(fresh) {
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    }
    // Rows of 64 RGB texels are 192 bytes: the default 4-byte alignment.
    if(c->texture_height == height)
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, CHUNK_TEXTURE_WIDTH, height, GL_RGB, GL_UNSIGNED_BYTE, texels);
    else
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB8, CHUNK_TEXTURE_WIDTH, height, 0, GL_RGB, GL_UNSIGNED_BYTE, texels);
    glBindTexture(GL_TEXTURE_2D, 0);
    c->texture_height = height;
}

void chunk_merged_draw_begin(struct chunk_merged_pass* pass) {
    *pass = {};
    pass->fog = glx_fog;
    // The program computes the fog itself: the gradient's unit stays off.
    if(pass->fog && fog_shader) {
        glx_disable_sphericalfog();
        pass->shaded = fog_begin();
        if(!pass->shaded)
            glx_enable_sphericalfog();
    }
    if(!glx_multitexture)
        return;
    pass->begun = true;
    if(pass->fog && !pass->shaded) {
        glx_disable_sphericalfog();
        glx_texture_unit(1);
        glx_enable_sphericalfog();
        glx_texture_unit(0);
    }
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
}

static void chunk_merged_bind(const struct chunk* c) {
    glBindTexture(GL_TEXTURE_2D, c->texture);
}

int chunk_merged_draw(struct chunk_merged_pass* pass, struct chunk* c, int faces) {
    bool textured = c->kind == GLX_DISPLAYLIST_TEXTURED;
    // Colours from a texture cannot be shown without the unit for the fog.
    if(textured && !pass->begun)
        return 0;
    if(textured != pass->texturing) {
        if(textured)
            glEnable(GL_TEXTURE_2D);
        else
            glDisable(GL_TEXTURE_2D);
        pass->texturing = textured;
        if(pass->shaded)
            fog_colours_from_texture(textured);
    }
    if(textured)
        chunk_merged_bind(c);
    // Neighbouring directions drawn are one range.
    int32_t first[6], count[6];
    int ranges = 0, vertices = 0;
    for(int f = 0; f < 6; f++) {
        if(!(faces & (1 << f)) || c->face_count[f] <= 0)
            continue;
        if(ranges > 0 && first[ranges - 1] + count[ranges - 1] == c->face_first[f]) {
            count[ranges - 1] += c->face_count[f];
        } else {
            first[ranges] = c->face_first[f];
            count[ranges++] = c->face_count[f];
        }
        vertices += c->face_count[f];
    }
    return glx_displaylist_draw_ranges(&c->display_list, c->kind, first, count, ranges) ? vertices
                                                                                        : c->display_list.size;
}

void chunk_merged_draw_end(struct chunk_merged_pass* pass) {
    if(pass->begun) {
        glDisable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, 0);
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    }
    if(!pass->begun && !pass->shaded)
        return;
    matrix_upload();
    if(pass->shaded) {
        fog_end();
        glx_enable_sphericalfog();
    } else if(pass->fog) {
        glx_texture_unit(1);
        glx_disable_sphericalfog();
        glx_texture_unit(0);
        glx_enable_sphericalfog();
    }
}

struct chunk_memory chunk_memory_in_use(void) {
    struct chunk_memory m = {};
    for(const struct chunk& c : chunks) {
        if(!c.created)
            continue;
        bool textured = c.kind == GLX_DISPLAYLIST_TEXTURED;
        m.mesh_bytes += (size_t)c.display_list.size * (textured ? 14 : 9);
        m.texture_bytes += c.texture ? (size_t)CHUNK_TEXTURE_WIDTH * c.texture_height * 4 : 0;
        m.quads += c.display_list.size / 4;
    }
    return m;
}
