#include "map_physics.h"

#include <GL/gl.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "log.h"
#include "map.h"
#include "matrix.h"
#include "pages.h"
#include "sound.h"

struct map_debris map_debris[MAP_DEBRIS_SLOTS];

// Blocks at or below this height are ground: the bottom layers hold
// everything that reaches them.
static constexpr int PHYSICS_GROUND_Y = 1;

static constexpr int PHYSICS_SET_BITS = 17;
static constexpr uint32_t PHYSICS_SET_SIZE = 1u << PHYSICS_SET_BITS;
// The search's tables, in one record (2 MiB) so that their pages go back
// to the system in one piece between matches.
static struct {
    // The cells in the order found, and for each height a stack of the
    // found cells still to expand (linked through `next`, the tops in
    // physics_open), so the walk always goes on from the lowest open
    // height and reaches the ground of a standing structure after a short
    // way down.
    struct map_cell cells[MAP_PHYSICS_CELLS];
    int32_t next[MAP_PHYSICS_CELLS];
    // Cells seen in this search: open addressing, a slot counts only when
    // it carries the current generation. Twice the most cells, so probes
    // stay short.
    uint32_t set_key[PHYSICS_SET_SIZE];
    uint32_t set_generation[PHYSICS_SET_SIZE];
} physics_tables;
static int32_t physics_open[map_size_y];
static int physics_count;
static uint32_t physics_generation;

// Own 0..32767 source, so debris never shifts the gameplay's lcg_rand.
static uint32_t physics_seed = 1;
static int physics_rand(void) {
    physics_seed = physics_seed * 1103515245u + 12345u;
    return (int)((physics_seed >> 16) & 0x7FFF);
}

uint32_t map_physics_random_state(void) {
    return physics_seed;
}

void map_physics_random_seed(uint32_t state) {
    physics_seed = state;
}

static uint32_t physics_key(int x, int y, int z) {
    return (uint32_t)x | (uint32_t)z << 9 | (uint32_t)y << 18;
}

static void physics_set_reset(void) {
    if(++physics_generation == 0) {
        memset(physics_tables.set_generation, 0, sizeof(physics_tables.set_generation));
        physics_generation = 1;
    }
}

static uint32_t physics_slot(uint32_t key) {
    return (key * 2654435761u) >> (32 - PHYSICS_SET_BITS);
}

static bool physics_set_has(uint32_t key) {
    for(uint32_t s = physics_slot(key);; s = (s + 1) & (PHYSICS_SET_SIZE - 1)) {
        if(physics_tables.set_generation[s] != physics_generation)
            return false;
        if(physics_tables.set_key[s] == key)
            return true;
    }
}

// Adds a key known to be absent.
static void physics_set_add(uint32_t key) {
    uint32_t s = physics_slot(key);
    while(physics_tables.set_generation[s] == physics_generation)
        s = (s + 1) & (PHYSICS_SET_SIZE - 1);
    physics_tables.set_key[s] = key;
    physics_tables.set_generation[s] = physics_generation;
}

static bool physics_inside(int x, int y, int z) {
    return x >= 0 && x < map_size_x && y >= 0 && y < map_size_y && z >= 0 && z < map_size_z;
}

// The search runs on the main thread, the store's only writer: it reads
// without locks.
static bool physics_solid(int x, int y, int z) {
    return map_solid_main(x, y, z);
}

static void physics_push(int x, int y, int z) {
    int i = physics_count++;
    physics_tables.cells[i] = {x, y, z};
    physics_tables.next[i] = physics_open[y];
    physics_open[y] = i;
    physics_set_add(physics_key(x, y, z));
}

// The next cell to expand: the last one found at the lowest open height.
static int physics_pop(int* lowest) {
    while(*lowest < map_size_y && physics_open[*lowest] < 0)
        (*lowest)++;
    if(*lowest == map_size_y)
        return -1;
    int i = physics_open[*lowest];
    physics_open[*lowest] = physics_tables.next[i];
    return i;
}

enum physics_outcome { PHYSICS_FLOATS, PHYSICS_STANDS, PHYSICS_TOO_BIG };

static const int8_t physics_steps[6][3] = {{0, -1, 0}, {0, 1, 0}, {1, 0, 0}, {-1, 0, 0}, {0, 0, 1}, {0, 0, -1}};

// Looks at the six neighbours of cell i, below first; new solid ones join.
static enum physics_outcome physics_expand(int i, int* lowest) {
    struct map_cell c = physics_tables.cells[i];
    for(const int8_t* d : physics_steps) {
        int x = c.x + d[0], y = c.y + d[1], z = c.z + d[2];
        if(!physics_inside(x, y, z) || physics_set_has(physics_key(x, y, z)) || !physics_solid(x, y, z))
            continue;
        if(y <= PHYSICS_GROUND_Y)
            return PHYSICS_STANDS;
        if(physics_count == MAP_PHYSICS_CELLS)
            return PHYSICS_TOO_BIG;
        physics_push(x, y, z);
        if(y < *lowest)
            *lowest = y;
    }
    return PHYSICS_FLOATS;
}

static enum physics_outcome physics_walk(int x, int y, int z) {
    physics_set_reset();
    physics_count = 0;
    for(int32_t& head : physics_open)
        head = -1;
    // A search that starts in the bottom layers starts on the ground.
    if(y <= PHYSICS_GROUND_Y)
        return PHYSICS_STANDS;
    physics_push(x, y, z);
    int lowest = y;
    for(int i = physics_pop(&lowest); i >= 0; i = physics_pop(&lowest)) {
        enum physics_outcome o = physics_expand(i, &lowest);
        if(o != PHYSICS_FLOATS)
            return o;
    }
    return PHYSICS_FLOATS;
}

bool map_physics_search(int x, int y, int z, int* count) {
    *count = 0;
    if(!physics_inside(x, y, z) || !physics_solid(x, y, z))
        return false;
    enum physics_outcome o = physics_walk(x, y, z);
    if(o == PHYSICS_TOO_BIG)
        log_debug("Structure at (%d, %d, %d) has more than %d blocks: left standing", x, y, z, MAP_PHYSICS_CELLS);
    if(o != PHYSICS_FLOATS)
        return false;
    *count = physics_count;
    return true;
}

const struct map_cell* map_physics_found(void) {
    return physics_tables.cells;
}

static struct map_debris* debris_free_slot(void) {
    for(struct map_debris& d : map_debris) {
        if(!d.active)
            return &d;
    }
    return nullptr;
}

// Which of the six faces of each found cell look out of the structure,
// while the search's set still holds exactly its cells.
static uint8_t debris_open_faces(struct map_cell c) {
    static const int8_t faces[6][3] = {{0, -1, 0}, {0, 1, 0}, {0, 0, -1}, {0, 0, 1}, {-1, 0, 0}, {1, 0, 0}};
    uint8_t open = 0;
    for(int k = 0; k < 6; k++) {
        int x = c.x + faces[k][0], y = c.y + faces[k][1], z = c.z + faces[k][2];
        if(!physics_inside(x, y, z) || !physics_set_has(physics_key(x, y, z)))
            open |= (uint8_t)(1 << k);
    }
    return open;
}

static void* debris_alloc(size_t bytes, const char* function) {
    void* p = malloc(bytes ? bytes : 1);
    if(!p) {
        log_fatal("Critical error: memory allocation failed (%s:%d)", function, __LINE__);
        exit(1);
    }
    return p;
}

// Cuts the found cells out of the map into slot d, in the order found.
static void debris_cut(struct map_debris* d, int count) {
    d->voxels = (struct map_cell*)debris_alloc(sizeof(struct map_cell) * (size_t)count, "map_update_physics_sub");
    d->colors = (uint32_t*)debris_alloc(sizeof(uint32_t) * (size_t)count, "map_update_physics_sub");
    d->faces = (uint8_t*)debris_alloc((size_t)count, "map_update_physics_sub");
    double sum[3] = {0, 0, 0};
    for(int k = 0; k < count; k++) {
        struct map_cell c = physics_tables.cells[k];
        d->voxels[k] = c;
        d->faces[k] = debris_open_faces(c);
        d->colors[k] = map_get(c.x, c.y, c.z);
        map_set(c.x, c.y, c.z, MAP_AIR);
        sum[0] += c.x + 0.5;
        sum[1] += c.y + 0.5;
        sum[2] += c.z + 0.5;
    }
    d->count = count;
    for(int a = 0; a < 3; a++) {
        d->centre[a] = (float)(sum[a] / count);
        d->position[a] = d->centre[a];
        d->velocity[a] = 0.0F;
    }
}

bool map_update_physics_sub(int x, int y, int z) {
    int count = 0;
    if(!map_physics_search(x, y, z, &count))
        return false;
    struct map_debris* d = debris_free_slot();
    if(!d)
        return false;
    debris_cut(d, count);
    sound_create(nullptr, SOUND_WORLD, &sound_debris, d->centre[0], d->centre[1], d->centre[2]);
    d->rotation[0] = d->rotation[1] = 0.0F;
    d->spin = (uint8_t)(physics_rand() & 3);
    d->mesh_built = 0;
    d->active = 1;
    return true;
}

void map_update_physics(int x, int y, int z) {
    static const int8_t around[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 0, 1}, {0, 0, -1}, {0, -1, 0}, {0, 1, 0}};
    for(const int8_t* d : around) {
        int nx = x + d[0], ny = y + d[1], nz = z + d[2];
        // A structure cut out by an earlier neighbour is air by now.
        if(physics_inside(nx, ny, nz) && physics_solid(nx, ny, nz))
            map_update_physics_sub(nx, ny, nz);
    }
}

// ---- falling ----

static void debris_release(struct map_debris* d) {
    free(d->voxels);
    free(d->colors);
    free(d->faces);
    if(d->mesh_built)
        glx_displaylist_destroy(&d->mesh);
    *d = {};
}

void map_debris_clear(void) {
    for(struct map_debris& d : map_debris) {
        if(d.active)
            debris_release(&d);
    }
}

void map_physics_release(void) {
    map_debris_clear();
    // All zeros, with the generation at 0, is the state a process starts
    // in: the next search's generation 1 finds every slot empty.
    pages_zero(&physics_tables, sizeof(physics_tables));
    physics_generation = 0;
    physics_count = 0;
}

struct map_physics_memory map_physics_memory(void) {
    return {&physics_tables, sizeof(physics_tables)};
}

int map_debris_count(void) {
    int n = 0;
    for(const struct map_debris& d : map_debris)
        n += d.active ? 1 : 0;
    return n;
}

// Gravity, then a bounce when the centre would enter a solid block.
// Answers whether it bounced.
static bool debris_move(struct map_debris* d, float dt) {
    d->velocity[1] -= dt;
    float s = dt * 32.0F;
    float next[3];
    for(int a = 0; a < 3; a++)
        next[a] = d->position[a] + d->velocity[a] * s;
    // Truncated towards zero; checked for range before the conversion so
    // that a piece far outside never overflows it.
    bool inside = next[0] > -1.0F && next[0] < map_size_x && next[1] > -1.0F && next[1] < map_size_y
        && next[2] > -1.0F && next[2] < map_size_z;
    if(inside && physics_solid((int)next[0], (int)next[1], (int)next[2])) {
        d->velocity[0] *= 0.7F;
        d->velocity[1] *= -0.7F;
        d->velocity[2] *= 0.7F;
        d->spin = (uint8_t)((d->spin + 1) & 3);
        sound_create(nullptr, SOUND_WORLD, &sound_bounce, d->position[0], d->position[1], d->position[2]);
        return true;
    }
    memcpy(d->position, next, sizeof(next));
    return false;
}

// Colour bytes of one face, darker on the sides away from the light, alpha
// 204 so the falling piece reads as loose.
static void debris_face_color(uint8_t* out, uint32_t color, float factor) {
    for(int k = 0; k < 4; k++) {
        out[k * 4] = (uint8_t)(int)((float)(color & 0xFF) * factor);
        out[k * 4 + 1] = (uint8_t)(int)((float)((color >> 8) & 0xFF) * factor);
        out[k * 4 + 2] = (uint8_t)(int)((float)((color >> 16) & 0xFF) * factor);
        out[k * 4 + 3] = 204;
    }
}

// Faces in the order below, above, z - 1, z + 1, x - 1, x + 1 (the bits
// of map_debris.faces), each with its shade and corners.
static const float debris_shade[6] = {0.5F, 1.0F, 0.7F, 0.6F, 0.9F, 0.8F};
static const int8_t debris_quads[6][4][3] = {
    {{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}}, {{0, 1, 0}, {0, 1, 1}, {1, 1, 1}, {1, 1, 0}},
    {{0, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 0, 0}}, {{0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}},
    {{0, 0, 0}, {0, 0, 1}, {0, 1, 1}, {0, 1, 0}}, {{1, 0, 0}, {1, 1, 0}, {1, 1, 1}, {1, 0, 1}},
};

static void debris_build_mesh(struct map_debris* d) {
    float* vertices = (float*)debris_alloc((size_t)d->count * 288, "map_collapsing_render");
    uint8_t* colors = (uint8_t*)debris_alloc((size_t)d->count * 96, "map_collapsing_render");
    int quads = 0;
    for(int v = 0; v < d->count; v++) {
        struct map_cell c = d->voxels[v];
        float o[3] = {c.x - d->centre[0], c.y - d->centre[1], c.z - d->centre[2]};
        for(int f = 0; f < 6; f++) {
            if(!(d->faces[v] & (1 << f)))
                continue;
            for(int k = 0; k < 4; k++)
                for(int a = 0; a < 3; a++)
                    vertices[(quads * 4 + k) * 3 + a] = o[a] + debris_quads[f][k][a];
            debris_face_color(colors + quads * 16, d->colors[v], debris_shade[f]);
            quads++;
        }
    }
    glx_displaylist_create(&d->mesh);
    glx_displaylist_update(&d->mesh, quads * 4, GLX_DISPLAYLIST_ENHANCED, colors, vertices, nullptr);
    free(vertices);
    free(colors);
    d->mesh_built = 1;
}

void (*map_debris_burst_listener)(uint32_t color, float x, float y, float z);

// At rest: every voxel bursts where it is drawn now.
static void debris_burst(struct map_debris* d) {
    for(int v = 0; v < d->count; v++) {
        struct map_cell c = d->voxels[v];
        float p[4] = {c.x + 0.5F - d->centre[0], c.y + 0.5F - d->centre[1], c.z + 0.5F - d->centre[2], 1.0F};
        matrix_vector(p);
        if(map_debris_burst_listener)
            map_debris_burst_listener(d->colors[v], p[0], p[1], p[2]);
    }
    debris_release(d);
}

static void debris_frame(struct map_debris* d, float dt) {
    bool bounced = debris_move(d, dt);
    matrix_push();
    matrix_identity();
    matrix_translate(d->position[0], d->position[1], d->position[2]);
    d->rotation[0] += ((d->spin & 1) ? 1.0F : -1.0F) * dt * 75.0F;
    d->rotation[1] += ((d->spin & 2) ? 1.0F : -1.0F) * dt * 75.0F;
    matrix_rotate(d->rotation[0], 1.0F, 0.0F, 0.0F);
    matrix_rotate(d->rotation[1], 0.0F, 1.0F, 0.0F);
    matrix_upload();
    if(!d->mesh_built)
        debris_build_mesh(d);
    glx_displaylist_draw(&d->mesh, GLX_DISPLAYLIST_ENHANCED);
    if(bounced && fabsf(d->velocity[1]) < 0.1F)
        debris_burst(d);
    else if(d->position[1] < -map_size_y)
        // Fell off the world where nothing can stop it: out of sight for
        // good, so its slot is free for the next collapse.
        debris_release(d);
    matrix_pop();
}

void map_collapsing_render(float dt) {
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    matrix_select(matrix_model);
    for(struct map_debris& d : map_debris) {
        if(d.active)
            debris_frame(&d, dt);
    }
    glDisable(GL_BLEND);
}
