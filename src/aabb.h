#pragma once
// Axis-aligned boxes in world axes and their tests against rays and against
// the solid cells of the map. Main thread; the terrain test reads the map
// through map_get, which takes the column read locks.

#include "player.h"

struct aabb {
    struct vec3f min;
    struct vec3f max;
};

// A half-line from origin along direction (not necessarily unit length).
struct ray {
    struct vec3f origin;
    struct vec3f direction;
};

// Keeps the extent and moves the box so that its centre is (x, y, z).
void aabb_center_at(struct aabb* box, float x, float y, float z);
// max := min + (w, h, d).
void aabb_resize(struct aabb* box, float w, float h, float d);
// True when the ray passes through the box; a ray starting inside hits.
bool aabb_ray_test(const struct aabb* box, const struct ray* r);
// True when a solid map cell overlaps the box, faces touching included;
// cells below lowest_layer (world y) are not examined.
bool aabb_terrain_test(const struct aabb* box, int lowest_layer);
