#include "visibility.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "map.h"
#include "matrix.h"

// The buffer covers the viewport in normalised device coordinates; pixels
// need not be square. Coarse enough that filling it costs little next to
// the quads it saves, fine enough that a 4 x 4 cell at a chunk's distance
// still covers whole pixels.
#define VISIBILITY_WIDTH 160
#define VISIBILITY_HEIGHT 120
// Clip w below which a corner counts as at or behind the eye: an occluder
// with such a corner is left out, a tested chunk with one is drawn.
constexpr float VISIBILITY_NEAR = 0.2F;

static struct {
    float clip[16];
    float eye_x, eye_y, eye_z, reach;
    // View depth (clip w) of the nearest occluder's far bound per pixel,
    // row y from the bottom.
    float depth[VISIBILITY_HEIGHT][VISIBILITY_WIDTH];
    struct visibility_counts counts;
} visibility;

// ---- measuring a mesh (any thread, on the caller's record) ----

void visibility_measure(struct visibility_chunk* out, const uint64_t (*air)[18], const int16_t* vertices, int size) {
    for(int a = 0; a < 3; a++) {
        out->low[a] = INT16_MAX;
        out->high[a] = INT16_MIN;
    }
    for(int k = 0; k < size; k++) {
        for(int a = 0; a < 3; a++) {
            out->low[a] = std::min(out->low[a], vertices[k * 3 + a]);
            out->high[a] = std::max(out->high[a], vertices[k * 3 + a]);
        }
    }
    for(int cz = 0; cz < VISIBILITY_CELLS; cz++) {
        for(int cx = 0; cx < VISIBILITY_CELLS; cx++) {
            uint64_t shown = 0;
            for(int lz = cz * VISIBILITY_CELL + 1; lz <= cz * VISIBILITY_CELL + VISIBILITY_CELL; lz++) {
                for(int lx = cx * VISIBILITY_CELL + 1; lx <= cx * VISIBILITY_CELL + VISIBILITY_CELL; lx++) {
                    uint64_t here = air[lz][lx];
                    uint64_t beside = air[lz - 1][lx] | air[lz + 1][lx] | air[lz][lx - 1] | air[lz][lx + 1];
                    out->solid[(lz - 1) * 16 + lx - 1] = ~here;
                    shown |= ~here & (beside | here >> 1 | here << 1 | 1ULL << 63);
                }
            }
            int cell = cz * VISIBILITY_CELLS + cx;
            out->shown[cell][0] = (uint8_t)(shown ? __builtin_ctzll(shown) : 0);
            out->shown[cell][1] = (uint8_t)(shown ? 64 - __builtin_clzll(shown) : 0);
        }
    }
}

// ---- the frame (main thread) ----

// A point through the clip matrix: x and y in buffer pixels, w the view
// depth.
struct visibility_point {
    float x, y, w;
};

// The eight corners of the box (corner c at x = c & 1 ? high : low, y by
// c & 2, z by c & 4); false when one is at or behind the eye.
static bool visibility_corners(const float low[3], const float high[3], struct visibility_point out[8]) {
    const float* m = visibility.clip;
    // Clip x, y and w of each axis' two values, summed per corner.
    float axis[3][2][3];
    for(int a = 0; a < 3; a++) {
        for(int k = 0; k < 2; k++) {
            float v = k ? high[a] : low[a];
            axis[a][k][0] = m[4 * a] * v;
            axis[a][k][1] = m[4 * a + 1] * v;
            axis[a][k][2] = m[4 * a + 3] * v;
        }
    }
    for(int c = 0; c < 8; c++) {
        const float *px = axis[0][c & 1], *py = axis[1][c >> 1 & 1], *pz = axis[2][c >> 2];
        float w = px[2] + py[2] + pz[2] + m[15];
        if(w < VISIBILITY_NEAR)
            return false;
        float inverse = 1.0F / w;
        out[c] = {((px[0] + py[0] + pz[0] + m[12]) * inverse * 0.5F + 0.5F) * VISIBILITY_WIDTH,
                  ((px[1] + py[1] + pz[1] + m[13]) * inverse * 0.5F + 0.5F) * VISIBILITY_HEIGHT, w};
    }
    return true;
}

static bool visibility_solid_near(float x, float y, float z) {
    const float r = 0.25F;
    for(int c = 0; c < 8; c++) {
        int bx = (int)floorf(x + (c & 1 ? r : -r)), by = (int)floorf(y + (c & 2 ? r : -r));
        int bz = (int)floorf(z + (c & 4 ? r : -r));
        bx = ((bx % map_size_x) + map_size_x) % map_size_x;
        bz = ((bz % map_size_z) + map_size_z) % map_size_z;
        if(map_solid_main(bx, by, bz))
            return true;
    }
    return false;
}

// out := a x b, column-major.
static void visibility_product(const float* a, const float* b, float* out) {
    for(int c = 0; c < 4; c++)
        for(int r = 0; r < 4; r++)
            out[4 * c + r] = a[r] * b[4 * c] + a[4 + r] * b[4 * c + 1] + a[8 + r] * b[4 * c + 2] + a[12 + r] * b[4 * c + 3];
}

// Where the slabs hid next to nothing (under one chunk in 16 tested, as
// looking down from high above), they are not made again for the next few
// frames while the eye stays near: they would save less than they cost,
// and drawing every chunk can only cost time, never a pixel.
#define VISIBILITY_REST_FRAMES 7
constexpr float VISIBILITY_REST_DISTANCE = 2.0F;

static struct {
    bool ran;      // the last frame made and tested slabs
    int left;      // frames still to skip
    float x, y, z; // the eye of the last frame that made slabs
} rest;

bool visibility_rests = true;

static bool visibility_resting(float eye_x, float eye_y, float eye_z) {
    if(!visibility_rests)
        return false;
    if(rest.ran && visibility.counts.tested >= 32 && visibility.counts.hidden * 16 < visibility.counts.tested)
        rest.left = VISIBILITY_REST_FRAMES;
    float dx = eye_x - rest.x, dy = eye_y - rest.y, dz = eye_z - rest.z;
    if(dx * dx + dy * dy + dz * dz > VISIBILITY_REST_DISTANCE * VISIBILITY_REST_DISTANCE)
        rest.left = 0;
    rest.ran = rest.left == 0;
    if(rest.left > 0) {
        rest.left--;
        return true;
    }
    rest.x = eye_x;
    rest.y = eye_y;
    rest.z = eye_z;
    return false;
}

bool visibility_begin(float eye_x, float eye_y, float eye_z, float reach) {
    bool resting = visibility_resting(eye_x, eye_y, eye_z);
    visibility.counts = {};
    if(resting || eye_y < 0.5F || visibility_solid_near(eye_x, eye_y, eye_z))
        return false;
    float vm[16];
    visibility_product(matrix_view, matrix_model, vm);
    visibility_product(matrix_projection, vm, visibility.clip);
    visibility.eye_x = eye_x;
    visibility.eye_y = eye_y;
    visibility.eye_z = eye_z;
    visibility.reach = reach;
    // Bytes of 0x7F make every depth about 3.4e38: nothing occludes yet.
    memset(visibility.depth, 0x7F, sizeof(visibility.depth));
    return true;
}

// The screen rectangle of a box's projected corners and their depth range.
struct visibility_bounds {
    float x0, x1, y0, y1, nearest, farthest;
};

static struct visibility_bounds visibility_bounds_of(const struct visibility_point p[8]) {
    struct visibility_bounds b = {p[0].x, p[0].x, p[0].y, p[0].y, p[0].w, p[0].w};
    for(int c = 1; c < 8; c++) {
        b.x0 = std::min(b.x0, p[c].x);
        b.x1 = std::max(b.x1, p[c].x);
        b.y0 = std::min(b.y0, p[c].y);
        b.y1 = std::max(b.y1, p[c].y);
        b.nearest = std::min(b.nearest, p[c].w);
        b.farthest = std::max(b.farthest, p[c].w);
    }
    return b;
}

// true: every pixel the box's outline touches holds a nearer occluder.
static bool visibility_box_hidden(const float low[3], const float high[3]) {
    struct visibility_point p[8];
    if(!visibility_corners(low, high, p))
        return false;
    struct visibility_bounds b = visibility_bounds_of(p);
    float x0 = b.x0, x1 = b.x1, y0 = b.y0, y1 = b.y1, nearest = b.nearest;
    // Every pixel the outline's rectangle touches, a pixel's margin for the
    // rounding of the two projections.
    int i0 = std::max(0, (int)floorf(x0) - 1), i1 = std::min(VISIBILITY_WIDTH - 1, (int)floorf(x1) + 1);
    int j0 = std::max(0, (int)floorf(y0) - 1), j1 = std::min(VISIBILITY_HEIGHT - 1, (int)floorf(y1) + 1);
    if(i0 > i1 || j0 > j1)
        return false; // off the buffer: left to the frustum test
    float limit = nearest * 0.999F - 0.01F;
    for(int j = j0; j <= j1; j++)
        for(int i = i0; i <= i1; i++)
            if(visibility.depth[j][i] >= limit)
                return false;
    return true;
}

bool visibility_hidden(const struct visibility_chunk* v, int x, int z, float dx, float dz) {
    visibility.counts.tested++;
    if(v->low[0] > v->high[0])
        return true; // nothing to draw
    const float low[3] = {v->low[0] + dx, (float)v->low[1], v->low[2] + dz};
    const float high[3] = {v->high[0] + dx, (float)v->high[1], v->high[2] + dz};
    bool hidden = visibility_box_hidden(low, high);
    // The whole box shows somewhere: each cell's blocks that touch air may
    // still lie behind what is there.
    for(int cell = 0; cell < VISIBILITY_CELLS * VISIBILITY_CELLS && !hidden; cell++) {
        const uint8_t* shown = v->shown[cell];
        if(shown[0] >= shown[1])
            continue;
        float x0 = (float)(x + cell % VISIBILITY_CELLS * VISIBILITY_CELL) + dx;
        float z0 = (float)(z + cell / VISIBILITY_CELLS * VISIBILITY_CELL) + dz;
        const float cell_low[3] = {x0, (float)shown[0], z0};
        const float cell_high[3] = {x0 + VISIBILITY_CELL, (float)shown[1], z0 + VISIBILITY_CELL};
        if(!visibility_box_hidden(cell_low, cell_high))
            return false;
    }
    visibility.counts.hidden++;
    return true;
}

// Andrew's monotone chain over the eight corners: the outline,
// counter-clockwise. Returns its corner count.
static int visibility_outline(struct visibility_point p[8], struct visibility_point out[16]) {
    std::sort(p, p + 8, [](const visibility_point& a, const visibility_point& b) {
        return a.x < b.x || (a.x == b.x && a.y < b.y);
    });
    auto turn = [](const visibility_point& o, const visibility_point& a, const visibility_point& b) {
        return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
    };
    int n = 0;
    for(int k = 0; k < 8; k++) {
        while(n >= 2 && turn(out[n - 2], out[n - 1], p[k]) <= 0.0F)
            n--;
        out[n++] = p[k];
    }
    for(int k = 6, lower = n + 1; k >= 0; k--) {
        while(n >= lower && turn(out[n - 2], out[n - 1], p[k]) <= 0.0F)
            n--;
        out[n++] = p[k];
    }
    return n - 1;
}

// Marks the pixels whose whole square lies inside the convex outline with
// depth `far` where that is nearer than what they hold.
static void visibility_fill(const struct visibility_point* outline, int n, int j0, int j1, float far) {
    // Each edge bounds the row's span from one side: i >= start + step j
    // (rising) or i <= start + step j (falling); an edge along the rows
    // bounds the rows instead.
    float start[16], step[16];
    bool rising[16];
    int bounds = 0;
    for(int e = 0; e < n; e++) {
        const visibility_point &p = outline[e], &q = outline[(e + 1) % n];
        // Inside where a x + b y + c >= 0; the least over a pixel square
        // [i, i + 1] x [j, j + 1] is at its corner min(a, 0), min(b, 0), and
        // a small margin keeps rounding on the outside.
        float a = p.y - q.y, b = q.x - p.x;
        float c = -(a * p.x + b * p.y) + std::min(a, 0.0F) + std::min(b, 0.0F) - 1e-3F * (fabsf(a) + fabsf(b));
        if(a == 0.0F) {
            // b j + c >= 0 for the rows inside; clamped before it becomes an
            // int, as a very short edge can put it anywhere.
            float row = b != 0.0F ? std::clamp(-c / b, -1.0F, (float)VISIBILITY_HEIGHT) : 0.0F;
            if(b > 0.0F)
                j0 = std::max(j0, (int)ceilf(row));
            else if(b < 0.0F)
                j1 = std::min(j1, (int)floorf(row));
            else if(c < 0.0F)
                return;
            continue;
        }
        start[bounds] = -c / a;
        step[bounds] = -b / a;
        rising[bounds++] = a > 0.0F;
    }
    for(int j = j0; j <= j1; j++) {
        float from = 0.0F, to = (float)(VISIBILITY_WIDTH - 1);
        for(int e = 0; e < bounds; e++) {
            float at = start[e] + step[e] * (float)j;
            if(rising[e])
                from = std::max(from, ceilf(at));
            else
                to = std::min(to, floorf(at));
        }
        // Now 0 <= from and to < the width, where the span is not empty.
        if(from > to)
            continue;
        float* row = visibility.depth[j];
        visibility.counts.pixels += (int)to - (int)from + 1;
        for(int i = (int)from; i <= (int)to; i++)
            row[i] = std::min(row[i], far);
    }
}

static void visibility_occlude_box(const float low[3], const float high[3]) {
    struct visibility_point p[8];
    if(!visibility_corners(low, high, p))
        return;
    struct visibility_bounds b = visibility_bounds_of(p);
    float x0 = b.x0, x1 = b.x1, y0 = b.y0, y1 = b.y1, far = b.farthest;
    // No whole pixel inside: nothing to mark.
    int j0 = std::max(0, (int)ceilf(y0)), j1 = std::min(VISIBILITY_HEIGHT - 1, (int)floorf(y1) - 1);
    if(floorf(x1) - ceilf(x0) < 1.0F || j0 > j1 || x1 < 1.0F || x0 > (float)VISIBILITY_WIDTH - 1.0F)
        return;
    struct visibility_point outline[16];
    int n = visibility_outline(p, outline);
    if(n >= 3) {
        visibility_fill(outline, n, j0, j1, far);
        visibility.counts.slabs++;
    }
}

// The run of set bits reaching highest, and the longest of the others,
// as [bottom, top) pairs; bottom == top for none.
static void visibility_runs(uint64_t solid, int out[2][2]) {
    memset(out, 0, 4 * sizeof(int));
    int best_length = 0;
    for(bool first = true; solid; first = false) {
        int top = 64 - __builtin_clzll(solid);
        // The highest air below the run's top ends it.
        uint64_t below = ~solid & (top == 64 ? ~0ULL : (1ULL << top) - 1);
        int bottom = below ? 64 - __builtin_clzll(below) : 0;
        if(first) {
            out[0][0] = bottom;
            out[0][1] = top;
        } else if(top - bottom > best_length) {
            out[1][0] = bottom;
            out[1][1] = top;
            best_length = top - bottom;
        }
        solid &= bottom == 0 ? 0 : (1ULL << bottom) - 1;
    }
}

// The solid masks of a chunk's cells of size x size columns and of the
// cells around them: cell (i, j) of the middle chunk at mask[j + 1][i + 1],
// i and j in -1 .. 16 / size; 0 where the chunk is unknown.
struct visibility_cells {
    int size, count; // columns along a cell's side, cells along a chunk's
    uint64_t mask[18][18];
};

static uint64_t visibility_cell_mask(const struct visibility_chunk* v, int size, int i, int j) {
    if(!v)
        return 0;
    uint64_t solid = ~0ULL;
    for(int lz = j * size; lz < (j + 1) * size; lz++)
        for(int lx = i * size; lx < (i + 1) * size; lx++)
            solid &= v->solid[lz * 16 + lx];
    return solid;
}

static void visibility_cells_make(const struct visibility_chunk* const around[3][3], int size,
                                  struct visibility_cells* out) {
    out->size = size;
    out->count = 16 / size;
    int n = out->count;
    for(int j = -1; j <= n; j++) {
        for(int i = -1; i <= n; i++) {
            // Cells beside the chunk only where a grown slab may reach.
            int a = i < 0 ? 0 : (i >= n ? 2 : 1), b = j < 0 ? 0 : (j >= n ? 2 : 1);
            out->mask[j + 1][i + 1] = visibility_cell_mask(around[b][a], size, (i + n) % n, (j + n) % n);
        }
    }
}

// The box of cell (cx, cz)'s run `mask`, grown by a cell towards -x and +x
// where those cells are solid at its heights, then towards -z and +z where
// the whole row beside it is: cells from[0] .. to[0] on x, from[1] .. to[1]
// on z.
static void visibility_grow(const struct visibility_cells* cells, int cx, int cz, uint64_t mask, int from[2],
                            int to[2]) {
    auto holds = [&](int i, int j) { return (cells->mask[j + 1][i + 1] & mask) == mask; };
    from[0] = cx - holds(cx - 1, cz);
    to[0] = cx + holds(cx + 1, cz);
    from[1] = cz;
    to[1] = cz;
    for(int side = -1; side <= 1; side += 2) {
        int j = cz + side;
        bool row = true;
        for(int i = from[0]; i <= to[0] && row; i++)
            row = holds(i, j);
        if(row)
            (side < 0 ? from[1] : to[1]) = j;
    }
}

// The bottom of the run [bottom, top) of cell (cx, cz) raised past the
// heights where the four cells beside it are solid too: the faces there
// are inside the ground and the slabs beside cover them, so the slab need
// not be drawn down to them (overdraw of the buffer, the measured cost).
// Any part of a run is solid, so this only ever trades coverage for time;
// a few cells' sizes of it stay, or a slab seen from the side would cover
// no whole pixel.
#define VISIBILITY_THICKNESS 4
static int visibility_enclosed(const struct visibility_cells* cells, int cx, int cz, int bottom, int top) {
    uint64_t around = cells->mask[cz + 1][cx] & cells->mask[cz + 1][cx + 2] & cells->mask[cz][cx + 1] &
                      cells->mask[cz + 2][cx + 1];
    uint64_t open = ~around >> bottom;
    int enclosed = open ? bottom + __builtin_ctzll(open) : 64;
    return std::min(std::max(bottom, enclosed), std::max(bottom, top - VISIBILITY_THICKNESS * cells->size));
}

// Columns along a cell's side for a chunk whose nearest point is `distance`
// from the eye: a cell covers a few buffer pixels wherever it is, so that
// the outlines of neighbouring slabs overlap by whole pixels.
static int visibility_cell_size(float distance) {
    return distance < 24.0F ? 1 : (distance < 56.0F ? 2 : 4);
}

void visibility_occlude(const struct visibility_chunk* const around[3][3], int x, int z, float dx, float dz) {
    const struct visibility_chunk* v = around[1][1];
    float nx = std::max(0.0F, std::max((float)x + dx - visibility.eye_x, visibility.eye_x - (float)(x + 16) - dx));
    float nz = std::max(0.0F, std::max((float)z + dz - visibility.eye_z, visibility.eye_z - (float)(z + 16) - dz));
    float ny = std::max(0.0F, std::max((float)v->low[1] - visibility.eye_y, visibility.eye_y - (float)v->high[1]));
    struct visibility_cells cells;
    visibility_cells_make(around, visibility_cell_size(sqrtf(nx * nx + ny * ny + nz * nz)), &cells);
    const int size = cells.size;
    for(int cz = 0; cz < cells.count; cz++) {
        for(int cx = 0; cx < cells.count; cx++) {
            uint64_t solid = cells.mask[cz + 1][cx + 1];
            if(!solid)
                continue;
            int runs[2][2];
            visibility_runs(solid, runs);
            for(int r = 0; r < 2; r++) {
                if(runs[r][0] >= runs[r][1])
                    continue;
                uint64_t mask = (runs[r][1] == 64 ? ~0ULL : (1ULL << runs[r][1]) - 1) & ~((1ULL << runs[r][0]) - 1);
                int from[2], to[2];
                visibility_grow(&cells, cx, cz, mask, from, to);
                // Half a cell into each neighbour grown into is overlap
                // enough: a cell covers a few pixels.
                float half = 0.5F * (float)size;
                float x0 = (float)(x + cx * size) - (float)(cx - from[0]) * half + dx;
                float x1 = (float)(x + (cx + 1) * size) + (float)(to[0] - cx) * half + dx;
                float z0 = (float)(z + cz * size) - (float)(cz - from[1]) * half + dz;
                float z1 = (float)(z + (cz + 1) * size) + (float)(to[1] - cz) * half + dz;
                // The box's farthest corner within reach.
                float ex = std::max(fabsf(x0 - visibility.eye_x), fabsf(x1 - visibility.eye_x));
                float ez = std::max(fabsf(z0 - visibility.eye_z), fabsf(z1 - visibility.eye_z));
                if(ex * ex + ez * ez >= visibility.reach * visibility.reach)
                    continue;
                const float low[3] = {x0, (float)visibility_enclosed(&cells, cx, cz, runs[r][0], runs[r][1]), z0};
                const float high[3] = {x1, (float)runs[r][1], z1};
                visibility_occlude_box(low, high);
            }
        }
    }
}

struct visibility_counts visibility_last_counts(void) {
    return visibility.counts;
}
