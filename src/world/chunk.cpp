#include "chunk.h"

#include <GL/gl.h>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <sched.h>
#include <chrono>
#include <condition_variable>
#include <thread>
#include <utility>
#include <vector>

#include "chunk_merged.h"
#include "config.h"
#include "frustum.h"
#include "log.h"
#include "map.h"
#include "matrix.h"
#include "pages.h"
#include "texture.h"
#include "visibility.h"
#include "window.h"

struct chunk chunks[CHUNK_COUNT];
uint8_t* map_minimap;
std::mutex chunk_minimap_lock;

static struct chunk_worker chunk_workers[CHUNK_WORKERS];
static int chunk_uploads;
static uint32_t chunk_generation;
// Since chunk_added_mark: whether every mesh uploaded was the first of its
// chunk, and which chunks got one.
static struct {
    bool only;
    bool since[CHUNK_COUNT];
} chunk_added;
static struct {
    double seconds, share;
    std::chrono::steady_clock::time_point last_frame;
    double last_uploads; // seconds the last frame's uploads took
} chunk_upload_budget = {CHUNK_UPLOAD_BUDGET, CHUNK_UPLOAD_SHARE, {}, 0.0};
void (*chunk_upload_listener)(int index);
void (*chunk_draw_listener)(int index);
static struct {
    int quads, chunks;
} chunk_drawn;

// A finished mesh waiting for the main thread: a copy of what the upload
// reads of a worker's result, in buffers of exactly its size, so that the
// worker can take its next job at once. The buffers are freed after the
// upload: while a map is meshed the slots hold a quarter of its meshes, and
// buffers kept at the largest size any slot once needed were tens of MB.
struct chunk_result {
    int32_t chunk, x, z;
    int32_t face_first[6], face_count[6]; // as in struct chunk
    int16_t face_plane[6];
    struct visibility_chunk visibility;
    int16_t* vertices;
    uint8_t* colours; // untextured meshes
    int32_t size, max_height;
    int32_t kind; // and for a textured mesh:
    float* texcoords;
    uint8_t* texels;
    int32_t texture_height;
};

// Enough finished meshes in flight to keep the main thread uploading for
// its whole budget while the workers keep building.
#define CHUNK_RESULTS CHUNK_RESULT_SLOTS

// The hand-over between the main thread and the workers, all under `lock`.
// Each chunk index is queued at most once (`queued` mirrors membership);
// `building` marks the chunks a worker has taken and not yet handed back.
// Results wait in `ready` (oldest first) for the upload; `spare` holds the
// slots that are free. A worker takes a spare slot together with its job,
// so it never waits with a finished mesh in hand.
struct chunk_pipeline {
    std::mutex lock;
    std::condition_variable work; // a job and a spare slot may be there
    int32_t queue[CHUNK_COUNT];
    int queue_count;
    bool queued[CHUNK_COUNT];
    bool building[CHUNK_COUNT];
    int busy; // workers between taking a job and handing back its result
    bool held; // chunk_hold_workers: no new job is taken
    float camera_x, camera_z;
    chunk_builder builder;
    struct chunk_result results[CHUNK_RESULTS];
    struct chunk_result* ready[CHUNK_RESULTS];
    int ready_first, ready_count;
    struct chunk_result* spare[CHUNK_RESULTS];
    int spare_count;
};
// Never destroyed: the workers wait on it until the process ends, and a
// condition variable must not be destroyed under its waiters.
static struct chunk_pipeline& pipeline = *new struct chunk_pipeline();

// ---- the private copy ----

// Bit y set where the column holds air.
static inline uint64_t air_mask(const uint32_t* column) {
#ifdef __SSE2__
    const __m128i air = _mm_set1_epi32((int)MAP_AIR);
    uint64_t mask = 0;
    for(int y = 0; y < map_size_y; y += 4) {
        __m128i v = _mm_loadu_si128((const __m128i*)(column + y));
        mask |= (uint64_t)_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(v, air))) << y;
    }
    return mask;
#else
    uint64_t mask = 0;
    for(int y = 0; y < map_size_y; y++)
        mask |= (uint64_t)(column[y] == MAP_AIR) << y;
    return mask;
#endif
}

static inline int chunk_wrap_block(int v) {
    return (v + map_size_x) % map_size_x;
}

// The air of a column outside the chunk; its colours are not kept.
static uint64_t chunk_column_air(int x, int z) {
    return map_column_air(x, z);
}

// One column lock at a time, so a map load holding all of them can never
// wait for this copy while it waits for the load.
static void chunk_copy_make(struct chunk_copy* c, int x, int z) {
    map_copy_columns(x, z, CHUNK_SIZE, CHUNK_SIZE, 0, c->blocks);
    for(int lz = 0; lz < CHUNK_SIZE; lz++)
        for(int lx = 0; lx < CHUNK_SIZE; lx++)
            c->air[lz + 1][lx + 1] = air_mask(chunk_copy_column(c, lx, lz));
    const int edge = CHUNK_SIZE + 1;
    c->air[0][0] = c->air[0][edge] = c->air[edge][0] = c->air[edge][edge] = ~0ULL;
    for(int k = 0; k < CHUNK_SIZE; k++) {
        c->air[k + 1][0] = chunk_column_air(chunk_wrap_block(x - 1), z + k);
        c->air[k + 1][edge] = chunk_column_air(chunk_wrap_block(x + CHUNK_SIZE), z + k);
        c->air[0][k + 1] = chunk_column_air(x + k, chunk_wrap_block(z - 1));
        c->air[edge][k + 1] = chunk_column_air(x + k, chunk_wrap_block(z + CHUNK_SIZE));
    }
    // The shade looks straight back, never across the map's edge.
    for(int row = 0; row < CHUNK_COPY_BEHIND; row++) {
        int behind = z - CHUNK_COPY_BEHIND + row;
        for(int lx = 0; lx < CHUNK_SIZE; lx++) {
            if(behind < 0)
                c->solid[row][lx] = 0;
            else if(row == CHUNK_COPY_BEHIND - 1)
                c->solid[row][lx] = ~c->air[0][lx + 1];
            else
                c->solid[row][lx] = ~chunk_column_air(x + lx, behind);
        }
    }
    for(int lz = 0; lz < CHUNK_SIZE; lz++)
        for(int lx = 0; lx < CHUNK_SIZE; lx++)
            c->solid[lz + CHUNK_COPY_BEHIND][lx] = ~c->air[lz + 1][lx + 1];
}

// The sunlight factor for each pattern of solid blocks up the diagonal:
// bit k - 1 set when the block k steps up and back is solid. 127 less a
// step that shrinks from 18 by 2 for each, over 127, as map_sunblock.
struct sun_table {
    float value[1 << CHUNK_COPY_BEHIND];
    constexpr sun_table() : value() {
        for(int bits = 0; bits < (1 << CHUNK_COPY_BEHIND); bits++) {
            int v = 127;
            for(int k = 1; k <= CHUNK_COPY_BEHIND; k++)
                if((bits >> (k - 1)) & 1)
                    v -= 20 - 2 * k;
            value[bits] = (float)v / 127.0F;
        }
    }
};
static constexpr sun_table chunk_sun;

// The diagonal above column (lx, lz) with each row shifted down to the
// heights it shades: bit y of diagonal[k - 1] is the block (y + k, z - k).
static inline void chunk_diagonal(const struct chunk_copy* c, int lx, int lz, uint64_t diagonal[CHUNK_COPY_BEHIND]) {
    for(int k = 1; k <= CHUNK_COPY_BEHIND; k++)
        diagonal[k - 1] = c->solid[lz + CHUNK_COPY_BEHIND - k][lx] >> k;
}

static inline float chunk_diagonal_sunlight(const uint64_t diagonal[CHUNK_COPY_BEHIND], int y) {
    int bits = 0;
    for(int k = 0; k < CHUNK_COPY_BEHIND; k++)
        bits |= (int)((diagonal[k] >> y) & 1) << k;
    return chunk_sun.value[bits];
}

float chunk_copy_sunlight(const struct chunk_copy* c, int lx, int y, int lz) {
    uint64_t diagonal[CHUNK_COPY_BEHIND];
    chunk_diagonal(c, lx, lz, diagonal);
    return chunk_diagonal_sunlight(diagonal, y);
}

// Fills worker->faces: for each column and direction, the heights whose
// face in that direction is exposed. Faces across the map's edges look at
// the wrapped neighbour (the copy holds it); the top layer always shows its
// top and the bottom layer never its bottom. Sets worker->max_height and
// worker->minimap.
void chunk_find_faces(struct chunk_worker* w) {
    const uint64_t(*air)[CHUNK_SIZE + 2] = w->copy->air;
    uint64_t solid_any = 0;
    for(int lz = 0; lz < CHUNK_SIZE; lz++) {
        for(int lx = 0; lx < CHUNK_SIZE; lx++) {
            uint64_t solid = ~air[lz + 1][lx + 1];
            uint64_t* f = &w->faces[0][lz * CHUNK_SIZE + lx];
            const int stride = CHUNK_SIZE * CHUNK_SIZE;
            f[FACE_ZN * stride] = solid & air[lz][lx + 1];
            f[FACE_ZP * stride] = solid & air[lz + 2][lx + 1];
            f[FACE_XN * stride] = solid & air[lz + 1][lx];
            f[FACE_XP * stride] = solid & air[lz + 1][lx + 2];
            f[FACE_TOP * stride] = solid & ((air[lz + 1][lx + 1] >> 1) | (1ULL << 63));
            f[FACE_BOTTOM * stride] = solid & (air[lz + 1][lx + 1] << 1);
            solid_any |= solid;
            // The highest solid block always shows its top.
            uint64_t top = f[FACE_TOP * stride];
            bool grid = (w->x + lx) % 64 == 0 || (w->z + lz) % 64 == 0;
            w->minimap[lz * CHUNK_SIZE + lx] =
                top && !grid ? chunk_copy_column(w->copy, lx, lz)[63 - __builtin_clzll(top)] : MAP_AIR;
        }
    }
    w->max_height = solid_any ? 64 - __builtin_clzll(solid_any) : 1;
}

// Room for `more` quads after the ones written; buffers only grow, in
// steps of 512 quads, and stay with the worker for its next job. The
// builders ask before each column or slice for as many quads as it can
// possibly give, so that the loops that write need no checks. Out of
// memory ends the process in the builder's name.
void chunk_reserve(struct chunk_worker* w, int more, const char* builder) {
    int quads = w->size / 4 + more;
    if(quads <= w->capacity)
        return;
    int capacity = (quads + 511) / 512 * 512;
    int16_t* vertices = (int16_t*)realloc(w->vertices, (size_t)capacity * 12 * sizeof(int16_t));
    if(!vertices)
        log_out_of_memory(builder, __LINE__);
    w->vertices = vertices;
    uint8_t* colours = (uint8_t*)realloc(w->colours, (size_t)capacity * 12);
    if(!colours)
        log_out_of_memory(builder, __LINE__);
    w->colours = colours;
    w->capacity = capacity;
}

struct quad_corners {
    int v[12];
};

// The same colour on the four corners: bytes r g b r g b r g, then b r g b.
static inline void chunk_emit_colour(uint8_t* out, uint32_t rgb) {
    uint64_t head = (uint64_t)rgb | (uint64_t)rgb << 24 | (uint64_t)rgb << 48;
    uint32_t tail = rgb >> 16 | rgb << 8;
    memcpy(out, &head, 8);
    memcpy(out + 8, &tail, 4);
}

static inline uint32_t chunk_rgb(int r, int g, int b) {
    return (uint32_t)r | (uint32_t)g << 8 | (uint32_t)b << 16;
}

static inline void chunk_emit(struct chunk_worker* w, const struct quad_corners& corners, uint32_t rgb) {
    int16_t* v = w->vertices + w->size * 3;
    for(int k = 0; k < 12; k++)
        v[k] = (int16_t)corners.v[k];
    chunk_emit_colour(w->colours + w->size * 3, rgb);
    w->size += 4;
}

// Corners of the rectangle x..x+sx, y..y+sy, z..z+sz on a face, counter-
// clockwise seen from the air side. A unit block face is sx = sy = sz = 1.
static constexpr struct quad_corners chunk_corners(int face, int x, int y, int z, int sx, int sy, int sz) {
    int x1 = x + sx, y1 = y + sy, z1 = z + sz;
    switch(face) {
        case FACE_ZN: return {{x, y, z, x, y1, z, x1, y1, z, x1, y, z}};
        case FACE_ZP: return {{x, y, z1, x1, y, z1, x1, y1, z1, x, y1, z1}};
        case FACE_XN: return {{x, y, z, x, y, z1, x, y1, z1, x, y1, z}};
        case FACE_XP: return {{x1, y, z, x1, y1, z, x1, y1, z1, x1, y, z1}};
        case FACE_TOP: return {{x, y1, z, x, y1, z1, x1, y1, z1, x1, y1, z}};
        default: return {{x, y, z, x1, y, z, x1, y, z1, x, y, z1}};
    }
}

// ---- naive builder ----

static const float naive_factors[6] = {0.875F, 0.625F, 0.75F, 0.75F, 1.0F, 0.5F};

// The corners of a unit face of the block at the origin, as offsets.
struct unit_faces {
    int16_t v[6][12];
    constexpr unit_faces() : v() {
        for(int face = 0; face < 6; face++)
            for(int k = 0; k < 12; k++)
                v[face][k] = (int16_t)chunk_corners(face, 0, 0, 0, 1, 1, 1).v[k];
    }
};
static constexpr unit_faces chunk_unit_faces;

// Bit f set when the block at height y shows face f.
static inline int chunk_block_faces(const uint64_t* f, int y) {
    const int stride = CHUNK_SIZE * CHUNK_SIZE;
    int faces = 0;
    for(int face = 0; face < 6; face++)
        faces |= (int)((f[face * stride] >> y) & 1) << face;
    return faces;
}

// One block's exposed faces, its colour shaded by the sunlight s and then by
// each face's factor, truncated at each step.
static inline void chunk_emit_block(struct chunk_worker* w, int faces, const int16_t base[3], uint32_t color, float s) {
    float r = (float)(int)((float)(color & 0xFF) * s);
    float g = (float)(int)((float)((color >> 8) & 0xFF) * s);
    float b = (float)(int)((float)((color >> 16) & 0xFF) * s);
    while(faces) {
        int face = __builtin_ctz((unsigned)faces);
        faces &= faces - 1;
        float k = naive_factors[face];
        int16_t* v = w->vertices + w->size * 3;
        for(int i = 0; i < 12; i++)
            v[i] = (int16_t)(base[i % 3] + chunk_unit_faces.v[face][i]);
        chunk_emit_colour(w->colours + w->size * 3, chunk_rgb((int)(r * k), (int)(g * k), (int)(b * k)));
        w->size += 4;
    }
}

void chunk_shade_column(const struct chunk_worker* w, int lx, int lz, uint64_t heights, uint32_t* out) {
    const uint32_t* column = chunk_copy_column(w->copy, lx, lz);
    uint64_t diagonal[CHUNK_COPY_BEHIND];
    chunk_diagonal(w->copy, lx, lz, diagonal);
    for(; heights; heights &= heights - 1) {
        int y = __builtin_ctzll(heights);
        float s = chunk_diagonal_sunlight(diagonal, y);
        uint32_t color = column[y];
        out[y] = chunk_rgb((int)((float)(color & 0xFF) * s), (int)((float)((color >> 8) & 0xFF) * s),
                           (int)((float)((color >> 16) & 0xFF) * s));
    }
}

uint32_t chunk_naive_face_color(uint32_t shaded, int face) {
    float k = naive_factors[face];
    return chunk_rgb((int)((float)(shaded & 0xFF) * k), (int)((float)((shaded >> 8) & 0xFF) * k),
                     (int)((float)((shaded >> 16) & 0xFF) * k));
}

void chunk_face_corners(int face, int x, int y, int z, int sx, int sy, int sz, int16_t out[12]) {
    struct quad_corners corners = chunk_corners(face, x, y, z, sx, sy, sz);
    for(int k = 0; k < 12; k++)
        out[k] = (int16_t)corners.v[k];
}

void chunk_generate_naive(struct chunk_worker* w) {
    w->size = 0;
    chunk_find_faces(w);
    const int stride = CHUNK_SIZE * CHUNK_SIZE;
    for(int lz = 0; lz < CHUNK_SIZE; lz++) {
        for(int lx = 0; lx < CHUNK_SIZE; lx++) {
            const uint64_t* f = &w->faces[0][lz * CHUNK_SIZE + lx];
            uint64_t any = f[0] | f[stride] | f[2 * stride] | f[3 * stride] | f[4 * stride] | f[5 * stride];
            if(!any)
                continue;
            chunk_reserve(w, 6 * map_size_y, __func__);
            const uint32_t* column = chunk_copy_column(w->copy, lx, lz);
            uint64_t diagonal[CHUNK_COPY_BEHIND];
            chunk_diagonal(w->copy, lx, lz, diagonal);
            int16_t base[3] = {(int16_t)(w->x + lx), 0, (int16_t)(w->z + lz)};
            while(any) {
                int y = __builtin_ctzll(any);
                any &= any - 1;
                base[1] = (int16_t)y;
                // The shade of a hidden block is never seen, so only blocks
                // with a face to show pay for it.
                chunk_emit_block(w, chunk_block_faces(f, y), base, column[y], chunk_diagonal_sunlight(diagonal, y));
            }
        }
    }
}

// ---- greedy builder ----

static const float greedy_factors[6] = {0.455F, 0.39F, 0.585F, 0.52F, 0.65F, 0.325F};

static inline uint32_t chunk_block(const struct chunk_worker* w, int lx, int y, int lz) {
    return chunk_copy_column(w->copy, lx, lz)[y] & 0xFFFFFF;
}

static void chunk_emit_greedy(struct chunk_worker* w, int face, uint32_t color, int lx, int y, int lz, int sx, int sy,
                              int sz) {
    float k = greedy_factors[face];
    chunk_emit(w, chunk_corners(face, w->x + lx, y, w->z + lz, sx, sy, sz),
               chunk_rgb((int)((float)(color & 0xFF) * k), (int)((float)((color >> 8) & 0xFF) * k),
                         (int)((float)((color >> 16) & 0xFF) * k)));
}

// The heights y..y+n-1 as a bit mask (n >= 1).
static inline uint64_t run_mask(int y, int n) {
    return (n >= 64 ? ~0ULL : ((1ULL << n) - 1)) << y;
}

// Bits of `pending` starting at y that hold `color` in that column: the run
// a vertical rectangle can cover there.
static inline int run_length(const struct chunk_worker* w, uint64_t pending, int lx, int y, int lz, uint32_t color) {
    int n = 0;
    while(y + n < map_size_y && ((pending >> (y + n)) & 1) && chunk_block(w, lx, y + n, lz) == color)
        n++;
    return n;
}

// Side faces of one slice: `face` is FACE_Z* (slice lz = s, running along x)
// or FACE_X* (slice lx = s, running along z). Grows upwards first, then
// along the slice while the whole run of the next column qualifies.
static void chunk_greedy_sides(struct chunk_worker* w, int face, int s) {
    chunk_reserve(w, CHUNK_SIZE * map_size_y, "chunk_generate_greedy");
    uint64_t visited[CHUNK_SIZE] = {};
    bool along_x = face == FACE_ZN || face == FACE_ZP;
    const uint64_t* faces = w->faces[face];
    auto pending = [&](int i) {
        int index = along_x ? s * CHUNK_SIZE + i : i * CHUNK_SIZE + s;
        return faces[index] & ~visited[i];
    };
    for(int i = 0; i < CHUNK_SIZE; i++) {
        for(uint64_t todo = pending(i); todo; todo = pending(i)) {
            int y = __builtin_ctzll(todo);
            int lx = along_x ? i : s, lz = along_x ? s : i;
            uint32_t color = chunk_block(w, lx, y, lz);
            int h = run_length(w, todo, lx, y, lz, color);
            uint64_t run = run_mask(y, h);
            int n = 1;
            while(i + n < CHUNK_SIZE) {
                int nx = along_x ? i + n : s, nz = along_x ? s : i + n;
                if((pending(i + n) & run) != run || run_length(w, pending(i + n), nx, y, nz, color) < h)
                    break;
                n++;
            }
            for(int k = 0; k < n; k++)
                visited[i + k] |= run;
            if(along_x)
                chunk_emit_greedy(w, face, color, lx, y, lz, n, h, 1);
            else
                chunk_emit_greedy(w, face, color, lx, y, lz, 1, h, n);
        }
    }
}

// Top or bottom faces of layer y: grows along x first, then along z.
// open[lz] has bit lx set for every face still waiting; it is used up.
static void chunk_greedy_layer(struct chunk_worker* w, int face, int y, uint16_t* open) {
    chunk_reserve(w, CHUNK_SIZE * CHUNK_SIZE, "chunk_generate_greedy");
    for(int lz = 0; lz < CHUNK_SIZE; lz++) {
        while(open[lz]) {
            int lx = __builtin_ctz(open[lz]);
            uint32_t color = chunk_block(w, lx, y, lz);
            int n = 1;
            while(lx + n < CHUNK_SIZE && ((open[lz] >> (lx + n)) & 1) && chunk_block(w, lx + n, y, lz) == color)
                n++;
            uint16_t run = (uint16_t)(((1u << n) - 1) << lx);
            int d = 1;
            while(lz + d < CHUNK_SIZE && (open[lz + d] & run) == run) {
                bool same = true;
                for(int k = 0; k < n && same; k++)
                    same = chunk_block(w, lx + k, y, lz + d) == color;
                if(!same)
                    break;
                d++;
            }
            for(int k = 0; k < d; k++)
                open[lz + k] &= (uint16_t)~run;
            chunk_emit_greedy(w, face, color, lx, y, lz, n, 1, d);
        }
    }
}

void chunk_generate_greedy(struct chunk_worker* w) {
    w->size = 0;
    chunk_find_faces(w);
    for(int s = 0; s < CHUNK_SIZE; s++) {
        chunk_greedy_sides(w, FACE_ZN, s);
        chunk_greedy_sides(w, FACE_ZP, s);
    }
    for(int s = 0; s < CHUNK_SIZE; s++) {
        chunk_greedy_sides(w, FACE_XN, s);
        chunk_greedy_sides(w, FACE_XP, s);
    }
    // The layers' faces as rows of bits, gathered from the few set bits.
    uint16_t layers[2][map_size_y][CHUNK_SIZE] = {};
    for(int side = 0; side < 2; side++) {
        for(int column = 0; column < CHUNK_SIZE * CHUNK_SIZE; column++) {
            for(uint64_t m = w->faces[FACE_TOP + side][column]; m; m &= m - 1)
                layers[side][__builtin_ctzll(m)][column / CHUNK_SIZE] |= (uint16_t)(1u << (column % CHUNK_SIZE));
        }
    }
    for(int y = 0; y < w->max_height; y++) {
        chunk_greedy_layer(w, FACE_TOP, y, layers[0][y]);
        chunk_greedy_layer(w, FACE_BOTTOM, y, layers[1][y]);
    }
}

// ---- jobs ----

// The direction a quad faces, from its winding: the corners run counter-
// clockwise seen from the air side, so the cross product of two edges
// points into the air.
static int chunk_quad_face(const int16_t* v) {
    int e1[3], e2[3];
    for(int a = 0; a < 3; a++) {
        e1[a] = v[3 + a] - v[a];
        e2[a] = v[6 + a] - v[a];
    }
    int nx = e1[1] * e2[2] - e1[2] * e2[1];
    int ny = e1[2] * e2[0] - e1[0] * e2[2];
    int nz = e1[0] * e2[1] - e1[1] * e2[0];
    if(nz != 0)
        return nz < 0 ? FACE_ZN : FACE_ZP;
    if(nx != 0)
        return nx < 0 ? FACE_XN : FACE_XP;
    return ny > 0 ? FACE_TOP : FACE_BOTTOM;
}

// The axis a face direction's planes are across, and whether it faces the
// positive way.
static const int chunk_face_axis[6] = {2, 2, 0, 0, 1, 1};
static const bool chunk_face_positive[6] = {false, true, false, true, true, false};

// Counts the quads of each direction and finds the planes of each group.
static void chunk_face_census(struct chunk_worker* w) {
    for(int f = 0; f < 6; f++) {
        w->face_count[f] = 0;
        w->face_plane[f] = chunk_face_positive[f] ? INT16_MAX : INT16_MIN;
    }
    for(int q = 0; q < w->size / 4; q++) {
        const int16_t* v = w->vertices + q * 12;
        int f = chunk_quad_face(v);
        int16_t plane = v[chunk_face_axis[f]];
        w->face_count[f] += 4;
        w->face_plane[f] = chunk_face_positive[f] ? std::min(w->face_plane[f], plane) : std::max(w->face_plane[f], plane);
    }
    for(int f = 0, first = 0; f < 6; first += w->face_count[f], f++)
        w->face_first[f] = first;
}

// Puts the worker's quads in order of direction (keeping the builder's
// order within one), through a copy: counted first, then placed.
static void chunk_group_faces(struct chunk_worker* w) {
    chunk_face_census(w);
    size_t size = w->size > 0 ? (size_t)w->size : 0;
    if(size == 0)
        return;
    bool textured = w->kind == GLX_DISPLAYLIST_TEXTURED;
    size_t attribute = textured ? 2 * sizeof(float) : 3;
    uint8_t* attributes = textured ? (uint8_t*)w->texcoords : w->colours;
    std::vector<int16_t> vertices(w->vertices, w->vertices + size * 3);
    std::vector<uint8_t> copied(attributes, attributes + size * attribute);
    int32_t next[6];
    memcpy(next, w->face_first, sizeof(next));
    for(size_t q = 0; q < size / 4; q++) {
        int f = chunk_quad_face(&vertices[q * 12]);
        size_t at = (size_t)next[f];
        next[f] += 4;
        memcpy(w->vertices + at * 3, &vertices[q * 12], 12 * sizeof(int16_t));
        memcpy(attributes + at * attribute, &copied[q * 4 * attribute], 4 * attribute);
    }
}

void chunk_build(struct chunk_worker* w, chunk_builder builder) {
    if(!w->copy) {
        w->copy = (struct chunk_copy*)malloc(sizeof(struct chunk_copy));
        CHECK_ALLOCATION_ERROR(w->copy);
    }
    chunk_copy_make(w->copy, w->x, w->z);
    w->kind = GLX_DISPLAYLIST_NORMAL;
    builder(w);
    chunk_group_faces(w);
    visibility_measure(&w->visibility, w->copy->air, w->vertices, w->size);
}

void chunk_worker_free(struct chunk_worker* w) {
    free(w->vertices);
    free(w->colours);
    free(w->copy);
    chunk_merged_free(w);
    w->vertices = nullptr;
    w->colours = nullptr;
    w->copy = nullptr;
    w->capacity = 0;
    w->size = 0;
}

// A column that has become empty keeps its previous pixel.
static void chunk_minimap_store(const struct chunk_worker* w) {
    if(!map_minimap)
        return;
    std::lock_guard<std::mutex> guard(chunk_minimap_lock);
    for(int lz = 0; lz < CHUNK_SIZE; lz++) {
        for(int lx = 0; lx < CHUNK_SIZE; lx++) {
            uint32_t color = w->minimap[lz * CHUNK_SIZE + lx];
            if(color == MAP_AIR)
                continue;
            uint8_t* pixel = map_minimap + ((size_t)(w->z + lz) * map_size_x + w->x + lx) * 4;
            pixel[0] = color & 0xFF;
            pixel[1] = (color >> 8) & 0xFF;
            pixel[2] = (color >> 16) & 0xFF;
        }
    }
}

// Where the camera stands, as chunk_view_from last set it (main thread):
// the camera's start until the first call.
static struct {
    float x, z, y;
} chunk_view = {256.0F, 256.0F, 60.0F};

void chunk_view_from(float x, float y, float z) {
    chunk_view = {x, z, y};
}

// The camera and the builder as the workers see them, refreshed whenever
// the main thread queues or uploads: the builder is chosen here so that a
// worker never reads settings, which the settings screen may change at any
// time. Under pipeline.lock.
static void chunk_publish_view(void) {
    pipeline.camera_x = chunk_view.x;
    pipeline.camera_z = chunk_view.z;
    pipeline.builder = settings.greedy_meshing ? chunk_generate_greedy
                       : glx_multitexture      ? chunk_generate_merged
                                               : chunk_generate_naive;
}

// Position in the queue of the chunk nearest to the camera that no worker
// is building, or -1; the earlier entry wins a tie. Under pipeline.lock.
static int chunk_queue_nearest(void) {
    int best = -1;
    float best_distance = 0.0F;
    for(int k = 0; k < pipeline.queue_count; k++) {
        int index = pipeline.queue[k];
        if(pipeline.building[index])
            continue;
        float dx = (float)(index % CHUNKS_PER_SIDE * CHUNK_SIZE) - pipeline.camera_x;
        float dz = (float)(index / CHUNKS_PER_SIDE * CHUNK_SIZE) - pipeline.camera_z;
        float distance = dx * dx + dz * dz;
        if(best < 0 || distance < best_distance) {
            best = k;
            best_distance = distance;
        }
    }
    return best;
}

static int chunk_queue_take(int position) {
    int index = pipeline.queue[position];
    memmove(&pipeline.queue[position], &pipeline.queue[position + 1],
            (size_t)(pipeline.queue_count - position - 1) * sizeof(int32_t));
    pipeline.queue_count--;
    pipeline.queued[index] = false;
    return index;
}

// Waits for a job and a spare slot, then takes both: the nearest chunk goes
// into the worker's record, the slot is returned. Under pipeline.lock.
static struct chunk_result* chunk_job_take(struct chunk_worker* w, std::unique_lock<std::mutex>& hold) {
    int position = -1;
    pipeline.work.wait(hold, [&] {
        position = pipeline.spare_count > 0 && !pipeline.held ? chunk_queue_nearest() : -1;
        return position >= 0;
    });
    int index = chunk_queue_take(position);
    pipeline.building[index] = true;
    pipeline.busy++;
    w->chunk = index;
    w->x = index % CHUNKS_PER_SIDE * CHUNK_SIZE;
    w->z = index / CHUNKS_PER_SIDE * CHUNK_SIZE;
    w->builder = pipeline.builder;
    return pipeline.spare[--pipeline.spare_count];
}

// A malloc'd copy of `bytes` bytes, or null for none.
static void* chunk_result_copy(const void* data, size_t bytes) {
    if(bytes == 0 || !data)
        return nullptr;
    void* copy = malloc(bytes);
    CHECK_ALLOCATION_ERROR(copy);
    memcpy(copy, data, bytes);
    return copy;
}

// Copies the worker's result into the slot. Every result field a builder
// fills and the upload reads goes here.
static void chunk_result_move(struct chunk_worker* w, struct chunk_result* r) {
    size_t size = w->size > 0 ? (size_t)w->size : 0;
    bool textured = w->kind == GLX_DISPLAYLIST_TEXTURED;
    r->vertices = (int16_t*)chunk_result_copy(w->vertices, size * 3 * sizeof(int16_t));
    r->colours = textured ? nullptr : (uint8_t*)chunk_result_copy(w->colours, size * 3);
    r->texcoords = textured ? (float*)chunk_result_copy(w->texcoords, size * 2 * sizeof(float)) : nullptr;
    memcpy(r->face_first, w->face_first, sizeof(r->face_first));
    memcpy(r->face_count, w->face_count, sizeof(r->face_count));
    memcpy(r->face_plane, w->face_plane, sizeof(r->face_plane));
    r->visibility = w->visibility;
    size_t texel_bytes = textured ? (size_t)w->texture_height * CHUNK_TEXTURE_WIDTH * 3 : 0;
    r->texels = (uint8_t*)chunk_result_copy(w->texels, texel_bytes);
    r->kind = w->kind;
    r->texture_height = w->texture_height;
    r->size = w->size;
    r->max_height = w->max_height;
    r->chunk = w->chunk;
    r->x = w->x;
    r->z = w->z;
    w->size = 0;
}

static void chunk_worker_loop(struct chunk_worker* w) {
    for(;;) {
        struct chunk_result* slot;
        {
            std::unique_lock<std::mutex> hold(pipeline.lock);
            slot = chunk_job_take(w, hold);
        }
        chunk_build(w, w->builder);
        chunk_minimap_store(w);
        chunk_result_move(w, slot);
        std::lock_guard<std::mutex> hold(pipeline.lock);
        pipeline.ready[(pipeline.ready_first + pipeline.ready_count++) % CHUNK_RESULTS] = slot;
        pipeline.building[w->chunk] = false;
        pipeline.busy--;
        // Its chunk may have been queued again meanwhile; this worker comes
        // back for it itself, but another one may be waiting already.
        if(pipeline.queued[w->chunk])
            pipeline.work.notify_one();
    }
}

void chunk_minimap_init(void) {
    if(!map_minimap) {
        map_minimap = (uint8_t*)malloc((size_t)map_size_x * map_size_z * 4);
        CHECK_ALLOCATION_ERROR(map_minimap);
    }
    memset(map_minimap, 0xFF, (size_t)map_size_x * map_size_z * 4);
}

int chunk_workers_for(int cores) {
    return std::clamp(cores - 1, 1, CHUNK_WORKERS);
}

static int chunk_workers_started;

int chunk_worker_count(void) {
    return chunk_workers_started;
}

// The cores this process may run on (a taskset or a container's share),
// not all the machine has.
static int chunk_usable_cores(void) {
    cpu_set_t set;
    if(sched_getaffinity(0, sizeof(set), &set) == 0)
        return CPU_COUNT(&set);
    return (int)std::thread::hardware_concurrency();
}

void chunk_init(void) {
    chunk_init_workers(chunk_workers_for(chunk_usable_cores()));
}

void chunk_init_workers(int workers) {
    // A second set of threads would share the first one's records.
    if(chunk_workers_started > 0)
        return;
    chunk_workers_started = std::clamp(workers, 1, CHUNK_WORKERS);
    log_info("Chunk meshes built by %i worker thread%s", chunk_workers_started, chunk_workers_started > 1 ? "s" : "");
    map_chunk_listener = chunk_block_update;
    {
        std::lock_guard<std::mutex> hold(pipeline.lock);
        for(int k = 0; k < CHUNK_RESULTS; k++)
            pipeline.spare[k] = &pipeline.results[k];
        pipeline.spare_count = CHUNK_RESULTS;
        chunk_publish_view();
    }
    for(int k = 0; k < chunk_workers_started; k++)
        std::thread(chunk_worker_loop, &chunk_workers[k]).detach();
}

// ---- queue and uploads (main thread) ----

// Chunks edited since the queue was last fed: the edits of a frame are
// collected here and queued together at the next chunk_update_all, so a
// flood of edits to one chunk costs it one rebuild a frame, not one per
// edit a worker happened to finish in between. Main thread.
static struct {
    bool stale[CHUNK_COUNT];
    int list[CHUNK_COUNT];
    int count;
} chunk_edits;

void chunk_block_update(int x, int y, int z) {
    (void)y;
    if(x < 0 || x >= map_size_x || z < 0 || z >= map_size_z)
        return;
    int index = (z / CHUNK_SIZE) * CHUNKS_PER_SIDE + x / CHUNK_SIZE;
    if(chunk_edits.stale[index])
        return;
    chunk_edits.stale[index] = true;
    chunk_edits.list[chunk_edits.count++] = index;
}

// Queues the chunks edited since the last call (each index once).
static void chunk_edits_flush(void) {
    if(chunk_edits.count == 0)
        return;
    std::lock_guard<std::mutex> hold(pipeline.lock);
    chunk_publish_view();
    for(int k = 0; k < chunk_edits.count; k++) {
        int index = chunk_edits.list[k];
        chunk_edits.stale[index] = false;
        if(pipeline.queued[index])
            continue;
        pipeline.queued[index] = true;
        pipeline.queue[pipeline.queue_count++] = index;
    }
    chunk_edits.count = 0;
    pipeline.work.notify_all();
}

// A whole map on its way to the screen: when it was queued and the frames
// since. Main thread.
static struct {
    bool pending;
    std::chrono::steady_clock::time_point start;
    int frames;
} chunk_map_arrival;

void chunk_rebuild_all(void) {
    chunk_map_arrival = {true, std::chrono::steady_clock::now(), 0};
    std::lock_guard<std::mutex> hold(pipeline.lock);
    chunk_publish_view();
    for(int k = 0; k < CHUNK_COUNT; k++) {
        pipeline.queue[k] = k;
        pipeline.queued[k] = true;
    }
    pipeline.queue_count = CHUNK_COUNT;
    pipeline.work.notify_all();
}

void chunk_hold_workers(bool held) {
    std::lock_guard<std::mutex> hold(pipeline.lock);
    pipeline.held = held;
    pipeline.work.notify_all();
}

int chunk_queue_length(void) {
    chunk_edits_flush();
    std::lock_guard<std::mutex> hold(pipeline.lock);
    return pipeline.queue_count;
}

// The minimap pixels of the chunks uploaded in this frame, as one rectangle
// x0..x1, z0..z1 (exclusive): the texture takes them in one call a frame,
// which costs about what one chunk's 16 x 16 pixels cost alone.
static struct {
    int x0, z0, x1, z1;
} chunk_minimap_dirty = {map_size_x, map_size_z, 0, 0};

static void chunk_minimap_mark(int x, int z) {
    chunk_minimap_dirty.x0 = std::min(chunk_minimap_dirty.x0, x);
    chunk_minimap_dirty.z0 = std::min(chunk_minimap_dirty.z0, z);
    chunk_minimap_dirty.x1 = std::max(chunk_minimap_dirty.x1, x + CHUNK_SIZE);
    chunk_minimap_dirty.z1 = std::max(chunk_minimap_dirty.z1, z + CHUNK_SIZE);
}

// The rectangle's copy: kept between frames (it is needed every frame
// while a map is meshed), given back by chunk_release_all.
static std::vector<uint8_t> chunk_minimap_pixels;

// Copies the rectangle out under the minimap mutex (the workers keep
// writing) and hands it to the texture outside it.
static void chunk_minimap_flush(void) {
    int x0 = chunk_minimap_dirty.x0, z0 = chunk_minimap_dirty.z0;
    int width = chunk_minimap_dirty.x1 - x0, height = chunk_minimap_dirty.z1 - z0;
    chunk_minimap_dirty = {map_size_x, map_size_z, 0, 0};
    if(width <= 0 || height <= 0 || !map_minimap || !texture_minimap.texture_id)
        return;
    std::vector<uint8_t>& pixels = chunk_minimap_pixels;
    pixels.resize((size_t)width * height * 4);
    {
        std::lock_guard<std::mutex> guard(chunk_minimap_lock);
        for(int z = 0; z < height; z++)
            memcpy(&pixels[(size_t)z * width * 4], map_minimap + ((size_t)(z0 + z) * map_size_x + x0) * 4,
                   (size_t)width * 4);
    }
    glBindTexture(GL_TEXTURE_2D, texture_minimap.texture_id);
    glTexSubImage2D(GL_TEXTURE_2D, 0, x0, z0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    glBindTexture(GL_TEXTURE_2D, 0);
}

// A mesh uploaded: a chunk's first since the mark joins the added ones; a
// new mesh of one that the kept picture shows ends them.
static void chunk_added_note(int index, bool fresh) {
    if(chunk_added.since[index])
        return;
    if(fresh)
        chunk_added.since[index] = true;
    else
        chunk_added.only = false;
}

void chunk_added_mark(void) {
    chunk_added.only = true;
    memset(chunk_added.since, 0, sizeof(chunk_added.since));
}

bool chunk_map_arriving(void) {
    return chunk_map_arrival.pending;
}

bool chunk_added_only(void) {
    return chunk_added.only;
}

// A chunk's mesh object is made when its first mesh arrives.
static void chunk_upload(const struct chunk_result* r) {
    struct chunk* c = &chunks[r->chunk];
    bool fresh = !c->created;
    if(!c->created) {
        glx_displaylist_create(&c->display_list);
        c->created = 1;
    }
    c->max_height = r->max_height;
    c->kind = (uint8_t)r->kind;
    memcpy(c->face_first, r->face_first, sizeof(c->face_first));
    memcpy(c->face_count, r->face_count, sizeof(c->face_count));
    memcpy(c->face_plane, r->face_plane, sizeof(c->face_plane));
    c->visibility = r->visibility;
    chunk_added_note(r->chunk, fresh);
    bool textured = r->kind == GLX_DISPLAYLIST_TEXTURED;
    glx_displaylist_update(&c->display_list, r->size, r->kind, textured ? (const void*)r->texcoords : r->colours,
                           r->vertices, nullptr);
    chunk_merged_upload_texture(c, textured ? r->texels : nullptr, r->texture_height);
    chunk_minimap_mark(r->x, r->z);
    chunk_uploads++;
    chunk_generation++;
    if(chunk_upload_listener)
        chunk_upload_listener(r->chunk);
}

int chunk_upload_count(void) {
    return chunk_uploads;
}

uint32_t chunk_meshes_generation(void) {
    return chunk_generation;
}

void chunk_set_upload_budget(double seconds, double share) {
    chunk_upload_budget.seconds = seconds;
    chunk_upload_budget.share = share;
}

// When this frame's uploads must stop; the frame is measured from the last
// call, as the frame loop calls once a frame, less that call's own uploads:
// a share of the frame with them would let the budget feed itself (a
// longer frame, a larger budget, a longer frame).
static std::chrono::steady_clock::time_point chunk_upload_deadline(void) {
    auto now = std::chrono::steady_clock::now();
    double frame = std::chrono::duration<double>(now - chunk_upload_budget.last_frame).count();
    chunk_upload_budget.last_frame = now;
    double rest = std::max(frame - chunk_upload_budget.last_uploads, 0.0);
    rest = std::min(rest, 1.0);
    double budget = rest * chunk_upload_budget.share;
    // A larger share while a map arrives, but never past the frame length
    // aimed at: where frames are slow already they get no longer.
    if(chunk_map_arrival.pending)
        budget = std::min(budget * CHUNK_ARRIVAL_SHARE_FACTOR, std::max(CHUNK_ARRIVAL_FRAME - rest, budget));
    budget = std::max(chunk_upload_budget.seconds, budget);
    return now + std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(budget));
}

// The oldest finished mesh, or nullptr.
static struct chunk_result* chunk_next_result(void) {
    std::lock_guard<std::mutex> hold(pipeline.lock);
    chunk_publish_view();
    if(pipeline.ready_count == 0)
        return nullptr;
    struct chunk_result* r = pipeline.ready[pipeline.ready_first];
    pipeline.ready_first = (pipeline.ready_first + 1) % CHUNK_RESULTS;
    pipeline.ready_count--;
    return r;
}

// Frees an uploaded mesh's copy and gives its slot back to the workers.
static void chunk_result_done(struct chunk_result* r) {
    free(r->vertices);
    free(r->colours);
    free(r->texcoords);
    free(r->texels);
    r->vertices = nullptr;
    r->colours = nullptr;
    r->texcoords = nullptr;
    r->texels = nullptr;
    std::lock_guard<std::mutex> hold(pipeline.lock);
    pipeline.spare[pipeline.spare_count++] = r;
    pipeline.work.notify_one();
}

// Finished meshes held back for a later frame, oldest first: those of
// chunks in drawing range past the frame's CHUNK_FIRST_DRAWS, and any
// later mesh of a chunk that has one here, so that a chunk's meshes still
// reach the GL in the order they were built. Main thread.
static struct {
    struct chunk_result* list[CHUNK_RESULTS];
    int first, count;
    uint16_t of_chunk[CHUNK_COUNT]; // meshes of each chunk in the list
} chunk_deferred;

static void chunk_defer(struct chunk_result* r) {
    chunk_deferred.list[(chunk_deferred.first + chunk_deferred.count++) % CHUNK_RESULTS] = r;
    chunk_deferred.of_chunk[r->chunk]++;
}

static struct chunk_result* chunk_deferred_take(void) {
    struct chunk_result* r = chunk_deferred.list[chunk_deferred.first];
    chunk_deferred.first = (chunk_deferred.first + 1) % CHUNK_RESULTS;
    chunk_deferred.count--;
    chunk_deferred.of_chunk[r->chunk]--;
    return r;
}

// Whether chunk `index`, or a copy of it across the map's edges, lies
// within the drawing range of the view point.
static bool chunk_in_range(int index) {
    float reach = settings.render_distance + (float)CHUNK_SIZE;
    float dx = std::fabs((float)((index % CHUNKS_PER_SIDE) * CHUNK_SIZE + CHUNK_SIZE / 2) - chunk_view.x);
    float dz = std::fabs((float)((index / CHUNKS_PER_SIDE) * CHUNK_SIZE + CHUNK_SIZE / 2) - chunk_view.z);
    dx = std::fmod(dx, (float)map_size_x);
    dz = std::fmod(dz, (float)map_size_z);
    dx = std::min(dx, (float)map_size_x - dx);
    dz = std::min(dz, (float)map_size_z - dz);
    return dx * dx + dz * dz < reach * reach;
}

static void chunk_upload_done(struct chunk_result* r) {
    chunk_upload(r);
    chunk_result_done(r);
}

void chunk_update_all(void) {
    chunk_edits_flush();
    auto until = chunk_upload_deadline();
    int uploaded = 0, seen = 0;
    auto more = [&] { return uploaded == 0 || std::chrono::steady_clock::now() < until; };
    while(chunk_deferred.count > 0 && seen < CHUNK_FIRST_DRAWS && more()) {
        chunk_upload_done(chunk_deferred_take());
        uploaded++;
        seen++;
    }
    while(more()) {
        struct chunk_result* r = chunk_next_result();
        if(!r)
            break;
        bool in_range = chunk_in_range(r->chunk);
        if(chunk_deferred.of_chunk[r->chunk] || (in_range && seen >= CHUNK_FIRST_DRAWS)) {
            chunk_defer(r);
            continue;
        }
        chunk_upload_done(r);
        uploaded++;
        seen += in_range;
    }
    chunk_upload_budget.last_uploads =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - chunk_upload_budget.last_frame).count();
    chunk_minimap_flush();
    chunk_map_arrival.frames++;
    if(chunk_map_arrival.pending && chunk_all_done()) {
        chunk_map_arrival.pending = false;
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - chunk_map_arrival.start).count();
        log_info("Map on screen: every chunk meshed and uploaded %.3f s after it arrived (%i frames)", seconds,
                 chunk_map_arrival.frames);
    }
}

// Drops every queued job and every finished mesh, after waiting for the
// builds under way (a few milliseconds at most).
static void chunk_pipeline_drain(void) {
    for(int k = 0; k < chunk_edits.count; k++)
        chunk_edits.stale[chunk_edits.list[k]] = false;
    chunk_edits.count = 0;
    std::unique_lock<std::mutex> hold(pipeline.lock);
    for(int k = 0; k < pipeline.queue_count; k++)
        pipeline.queued[pipeline.queue[k]] = false;
    pipeline.queue_count = 0;
    while(pipeline.busy > 0) {
        hold.unlock();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        hold.lock();
    }
    while(chunk_deferred.count > 0) {
        hold.unlock();
        chunk_result_done(chunk_deferred_take());
        hold.lock();
    }
    while(pipeline.ready_count > 0) {
        struct chunk_result* r = pipeline.ready[pipeline.ready_first];
        pipeline.ready_first = (pipeline.ready_first + 1) % CHUNK_RESULTS;
        pipeline.ready_count--;
        hold.unlock();
        chunk_result_done(r);
        hold.lock();
    }
    // No worker has a job now, and none takes one before something is
    // queued under this lock: their buffers, grown to the largest chunk
    // they built, can go.
    for(struct chunk_worker& w : chunk_workers)
        chunk_worker_free(&w);
}

void chunk_release_all(void) {
    chunk_pipeline_drain();
    for(struct chunk& c : chunks) {
        if(!c.created)
            continue;
        glx_displaylist_destroy(&c.display_list);
        chunk_merged_upload_texture(&c, nullptr, 0);
        c = {};
    }
    chunk_generation++;
    chunk_added.only = false;
    // The table (2 MiB, mostly the visibility records) is all zeros now;
    // its pages go back instead of staying resident through the browser.
    pages_zero(chunks, sizeof(chunks));
    chunk_map_arrival.pending = false;
    // A whole map's minimap copy is 1 MiB.
    std::vector<uint8_t>().swap(chunk_minimap_pixels);
    // The driver frees a mesh once no drawing still refers to it, into the
    // heap, where glibc would keep the pages resident.
    glFinish();
    malloc_trim(0);
}

bool chunk_all_done(void) {
    chunk_edits_flush();
    if(chunk_deferred.count > 0)
        return false;
    std::lock_guard<std::mutex> hold(pipeline.lock);
    return pipeline.queue_count == 0 && pipeline.busy == 0 && pipeline.ready_count == 0;
}

// ---- drawing (main thread) ----

struct chunk_visible {
    int16_t cx, cz;
    float distance;
};

static int chunk_wrap(int c) {
    return ((c % CHUNKS_PER_SIDE) + CHUNKS_PER_SIDE) % CHUNKS_PER_SIDE;
}

bool chunk_distance_culling = true;

// Whether any of the chunk's columns (corner x, z) lies nearer the camera
// than the render distance, horizontally. The fog is whole there, so a
// chunk wholly beyond it shows fog colour in every pixel, as the sky
// behind it does: drawing it costs a tenth of the quads and adds nothing.
// A chunk whose corner is farther but whose near edge is within reach is
// drawn.
static bool chunk_within_fog(float x, float z) {
    float nx = std::clamp(chunk_view.x, x, x + (float)CHUNK_SIZE);
    float nz = std::clamp(chunk_view.z, z, z + (float)CHUNK_SIZE);
    float dx = nx - chunk_view.x, dz = nz - chunk_view.z;
    return !chunk_distance_culling || dx * dx + dz * dz < settings.render_distance * settings.render_distance;
}

// The copies of the map repeat every 512 blocks; 9 chunks of copies on each
// side cover any render distance up to 128 from anywhere on the map.
static int chunk_select_visible(struct chunk_visible* out) {
    int n = 0;
    for(int cz = -9; cz <= CHUNKS_PER_SIDE + 8; cz++) {
        for(int cx = -9; cx <= CHUNKS_PER_SIDE + 8; cx++) {
            float x = (float)(cx * CHUNK_SIZE), z = (float)(cz * CHUNK_SIZE);
            if(!chunk_within_fog(x, z))
                continue;
            const struct chunk* c = &chunks[chunk_wrap(cz) * CHUNKS_PER_SIDE + chunk_wrap(cx)];
            if(!frustum_box_test(x + 8.0F, 0.0F, z + 8.0F, 8.0F, (float)c->max_height))
                continue;
            float cdx = x + 8.0F - chunk_view.x, cdz = z + 8.0F - chunk_view.z;
            out[n++] = {(int16_t)cx, (int16_t)cz, cdx * cdx + cdz * cdz};
        }
    }
    return n;
}

static float chunk_copy_offset(int c) {
    return c < 0 ? -(float)map_size_x : (c >= CHUNKS_PER_SIDE ? (float)map_size_x : 0.0F);
}

bool chunk_face_culling = true;

int chunk_faces_seen(const struct chunk* c, float x, float y, float z) {
    const float eye[3] = {x, y, z};
    int seen = 0;
    for(int f = 0; f < 6; f++) {
        float at = eye[chunk_face_axis[f]], plane = (float)c->face_plane[f];
        if(c->face_count[f] > 0 && (chunk_face_positive[f] ? at > plane : at < plane))
            seen |= 1 << f;
    }
    return seen;
}

bool chunk_visibility_culling = true;

// The chunks drawn hide the ones behind them only once every chunk in view
// shows its mesh: a ray into a slab may cross a chunk in front of it (or
// the chunk a slab reaches into) that does not show yet, or whose colours
// are in a texture while there is no unit for the fog (after the builder
// setting changed, until the map is meshed again).
static bool chunk_visibility_begin(const struct chunk_visible* visible, int n) {
    for(int k = 0; k < n; k++) {
        const struct chunk* c = &chunks[chunk_wrap(visible[k].cz) * CHUNKS_PER_SIDE + chunk_wrap(visible[k].cx)];
        if(!c->created || (c->kind == GLX_DISPLAYLIST_TEXTURED && !glx_multitexture))
            return false;
    }
    // A slab wholly within the render distance has every chunk between it
    // and the eye drawn (a chunk is drawn when its nearest column is within
    // reach); a block's margin for the rounding.
    return visibility_begin(chunk_view.x, chunk_view.y, chunk_view.z, settings.render_distance - 1.0F);
}

// The chunk's slabs, reaching into the chunks around it that have meshes.
static void chunk_occlude(int cx, int cz, float ox, float oz) {
    const struct visibility_chunk* around[3][3];
    for(int j = 0; j < 3; j++) {
        for(int i = 0; i < 3; i++) {
            const struct chunk* n = &chunks[chunk_wrap(cz + j - 1) * CHUNKS_PER_SIDE + chunk_wrap(cx + i - 1)];
            around[j][i] = n->created ? &n->visibility : nullptr;
        }
    }
    visibility_occlude(around, cx * CHUNK_SIZE, cz * CHUNK_SIZE, ox, oz);
}

// The chunks in view nearest first, of them only the added ones with
// `added_only`.
static int chunk_draw_selected(bool added_only) {
    static struct chunk_visible visible[50 * 50];
    int n = chunk_select_visible(visible);
    std::stable_sort(visible, visible + n,
                     [](const chunk_visible& a, const chunk_visible& b) { return a.distance < b.distance; });
    bool cull = !added_only && chunk_visibility_culling && chunk_visibility_begin(visible, n);
    int quads = 0, drawn = 0;
    struct chunk_merged_pass pass;
    chunk_merged_draw_begin(&pass);
    for(int k = 0; k < n; k++) {
        int cx = chunk_wrap(visible[k].cx), cz = chunk_wrap(visible[k].cz);
        struct chunk* c = &chunks[cz * CHUNKS_PER_SIDE + cx];
        if(!c->created || (added_only && !chunk_added.since[cz * CHUNKS_PER_SIDE + cx]))
            continue;
        float ox = chunk_copy_offset(visible[k].cx), oz = chunk_copy_offset(visible[k].cz);
        int faces = chunk_face_culling ? chunk_faces_seen(c, chunk_view.x - ox, chunk_view.y, chunk_view.z - oz) : 0x3F;
        if(!faces || (cull && visibility_hidden(&c->visibility, cx * CHUNK_SIZE, cz * CHUNK_SIZE, ox, oz)))
            continue;
        matrix_push();
        matrix_translate(ox, 0.0F, oz);
        matrix_upload();
        if(chunk_draw_listener)
            chunk_draw_listener(cz * CHUNKS_PER_SIDE + cx);
        int vertices = chunk_merged_draw(&pass, c, faces);
        quads += vertices / 4;
        // The whole map's overview drawn afresh would bin 28 MiB at once.
        glx_binned((size_t)(vertices / 4) * GLX_BINNED_PER_QUAD);
        if(cull)
            chunk_occlude(cx, cz, ox, oz);
        matrix_pop();
        drawn++;
    }
    if(chunk_draw_listener)
        chunk_draw_listener(-1);
    chunk_merged_draw_end(&pass);
    chunk_drawn = {quads, drawn};
    return quads;
}

int chunk_draw_visible(void) {
    return chunk_draw_selected(false);
}

int chunk_draw_added(void) {
    return chunk_draw_selected(true);
}

int chunk_drawn_quads(void) {
    return chunk_drawn.quads;
}

int chunk_drawn_chunks(void) {
    return chunk_drawn.chunks;
}

// ---- the world as a whole (main thread) ----

// The unit cube as 12 triangles, counter-clockwise from outside.
static void chunk_cube_triangles(float x, float y, float z, float* out) {
    static const struct quad_corners faces[6] = {
        chunk_corners(FACE_ZN, 0, 0, 0, 1, 1, 1), chunk_corners(FACE_ZP, 0, 0, 0, 1, 1, 1),
        chunk_corners(FACE_XN, 0, 0, 0, 1, 1, 1), chunk_corners(FACE_XP, 0, 0, 0, 1, 1, 1),
        chunk_corners(FACE_TOP, 0, 0, 0, 1, 1, 1), chunk_corners(FACE_BOTTOM, 0, 0, 0, 1, 1, 1),
    };
    static const int order[6] = {0, 1, 2, 0, 2, 3};
    const float origin[3] = {x, y, z};
    for(int f = 0; f < 6; f++)
        for(int k = 0; k < 6; k++)
            for(int a = 0; a < 3; a++)
                *out++ = origin[a] + (float)faces[f].v[order[k] * 3 + a];
}

void map_damaged_voxels_render(float now) {
    matrix_select(matrix_model);
    matrix_identity();
    matrix_upload();
    glEnable(GL_POLYGON_OFFSET_FILL);
    glPolygonOffset(0.0F, -100.0F);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    for(struct map_damage_slot& slot : map_damage_slots) {
        // An empty slot shows nothing: no lookup in the store.
        if(slot.damage == 0 && slot.time == 0.0F)
            continue;
        // A block that is gone takes its cracks with it. The damage goes
        // too: in the first ten seconds of a run a time of 0 still counts
        // as recent, and a block built there again must not show them. The
        // main thread's own read needs no column lock.
        if(map_get_main(slot.x, slot.y, slot.z) == MAP_AIR) {
            slot.time = 0.0F;
            slot.damage = 0;
            continue;
        }
        if(now - slot.time > MAP_DAMAGE_SECONDS)
            continue;
        float vertices[36 * 3];
        uint8_t colours[36 * 4] = {};
        chunk_cube_triangles((float)slot.x, (float)slot.y, (float)slot.z, vertices);
        for(int k = 0; k < 36; k++)
            colours[k * 4 + 3] = (uint8_t)(int)(slot.damage * 1.9125F);
        glVertexPointer(3, GL_FLOAT, 0, vertices);
        glColorPointer(4, GL_UNSIGNED_BYTE, 0, colours);
        glDrawArrays(GL_TRIANGLES, 0, 36);
    }
    glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisable(GL_BLEND);
    glPolygonOffset(0.0F, 0.0F);
    glDisable(GL_POLYGON_OFFSET_FILL);
}

void chunk_settle(double seconds) {
    double give_up = window_time() + seconds;
    while(!chunk_all_done() && window_time() < give_up) {
        chunk_update_all();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}
