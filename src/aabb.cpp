/*
 * Moves and resizes boxes and tests them against rays and the map's solid cells. The terrain test
 * turns the box into a slightly too wide range of cells, cut to the map, and then checks the solid
 * ones exactly.
 */
#include "aabb.h"

#include <algorithm>
#include <cmath>

#include "map.h"

void aabb_center_at(struct aabb* box, float x, float y, float z) {
    float hx = (box->max.x - box->min.x) * 0.5F;
    float hy = (box->max.y - box->min.y) * 0.5F;
    float hz = (box->max.z - box->min.z) * 0.5F;
    box->min = {x - hx, y - hy, z - hz};
    box->max = {x + hx, y + hy, z + hz};
}

// The min corner stays put, so the centre moves; call aabb_center_at afterwards to place the box
// by its centre.
void aabb_resize(struct aabb* box, float w, float h, float d) {
    box->max = {box->min.x + w, box->min.y + h, box->min.z + d};
}

// Intersects the spans of t in which the ray lies between each pair of faces. A zero direction
// component gives infinities: opposite signs between the faces leave the span alone, equal signs
// outside them empty it. Needs x, y and z to lie consecutively in memory.
bool aabb_ray_test(const struct aabb* box, const struct ray* r) {
    const float* mn = &box->min.x;
    const float* mx = &box->max.x;
    const float* o = &r->origin.x;
    const float* d = &r->direction.x;
    float t1 = (mn[0] - o[0]) / d[0];
    float t2 = (mx[0] - o[0]) / d[0];
    float tmin = std::min(t1, t2);
    float tmax = std::max(t1, t2);
    for(int k = 1; k < 3; k++) {
        t1 = (mn[k] - o[k]) / d[k];
        t2 = (mx[k] - o[k]) / d[k];
        tmin = std::max(tmin, std::min(std::min(t1, t2), tmax));
        tmax = std::min(tmax, std::max(std::max(t1, t2), tmin));
    }
    // Raising tmin to 0 rejects boxes behind the origin; the strict comparison makes a touch at a
    // single point a miss.
    return std::max(tmin, 0.0F) < tmax;
}

// Far enough outside the map that every cell there is air, close enough to
// convert to int safely (NaN lands here too).
static float aabb_clamp_coord(float v) {
    if(!(v > -4096.0F))
        return -4096.0F;
    return std::min(v, 4096.0F);
}

// One cell lower than the floor, because a face at exactly 5.0 also touches cell 4.
static int aabb_range_start(float v) {
    int f = (int)floorf(aabb_clamp_coord(v));
    return f <= 1 ? 0 : f - 1;
}

// An exclusive end: 5.0 gives 6, so cell 5, touched at its lower face, is included.
static int aabb_range_end(float v, int size) {
    int c = (int)ceilf(aabb_clamp_coord(v));
    return std::min(c <= -1 ? 0 : c + 1, size);
}

static bool aabb_cell_touches(const struct aabb* box, int x, int y, int z) {
    return x <= box->max.x && x + 1 >= box->min.x && y <= box->max.y && y + 1 >= box->min.y && z <= box->max.z
        && z + 1 >= box->min.z;
}

bool aabb_terrain_test(const struct aabb* box, int lowest_layer) {
    int x0 = std::min(aabb_range_start(box->min.x), (int)map_size_x);
    int x1 = aabb_range_end(box->max.x, map_size_x);
    int y0 = std::max(lowest_layer, (int)floorf(aabb_clamp_coord(box->min.y)) - 1);
    // Limited to the map's height at both ends, so a box above or below the map gives an empty
    // loop.
    y0 = std::min(std::max(y0, 0), (int)map_size_y);
    int y1 = aabb_range_end(box->max.y, map_size_y);
    int z0 = std::min(aabb_range_start(box->min.z), (int)map_size_z);
    int z1 = aabb_range_end(box->max.z, map_size_z);
    for(int x = x0; x < x1; x++) {
        for(int z = z0; z < z1; z++) {
            for(int y = y0; y < y1; y++) {
                if(map_get(x, y, z) != MAP_AIR && aabb_cell_touches(box, x, y, z))
                    return true;
            }
        }
    }
    return false;
}
