#pragma once
// Axis-aligned boxes in world axes and their tests against rays and against
// the solid cells of the map. Main thread; the terrain test reads the map
// through map_get, which takes the column read locks.

#include <cstdint>

#include "body.h"

struct kv6_model;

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
// True when the ray crosses the model's box through the current matrix
// (kv6_bounds).
bool aabb_model_ray_test(const struct kv6_model* model, const struct ray* r);
// True when a solid map cell overlaps the box, faces touching included;
// cells below lowest_layer (world y) are not examined.
bool aabb_terrain_test(const struct aabb* box, int lowest_layer);
// The volume of the box that lies inside solid map cells (0 for a box that
// only touches faces), with the same cells examined as aabb_terrain_test.
float aabb_terrain_overlap(const struct aabb* box, int lowest_layer);

enum {
    HIT_NOTHING = 0,
    HIT_BLOCK = 1,
    HIT_PLAYER = 2,
};

struct hit_result {
    uint8_t type; // HIT_*
    float x, y, z; // the block's cell, or the hit player's pos
    float distance; // squared, from the ray origin
    int32_t prev_x, prev_y, prev_z; // the empty cell crossed just before a hit block
    uint8_t player; // id of the player hit
    uint8_t parts; // player_draw hit bits of that player
};

struct block_pick {
    int32_t x, y, z;
    int32_t prev_x, prev_y, prev_z;
};

// Hit kinds as sent in PacketHit. Kind 4 is the spade.
enum {
    HITPART_TORSO = 0,
    HITPART_HEAD = 1,
    HITPART_ARMS = 2,
    HITPART_LEGS = 3,
    HITPART_MELEE = 4,
};

// Bits of player_draw's hit answer.
enum {
    HITBIT_TORSO = 1,
    HITBIT_HEAD = 2,
    HITBIT_ARMS = 4,
    HITBIT_LEGS = 8,
};

extern uint8_t aim_player_id;
extern int32_t aim_part; // -1 = no player under the crosshair
extern float aim_distance;

// Walks the cells from (x, y, z) towards (x, y, z) + 128 (dx, dy, dz).
// Mode 0: the empty cell in front of the first solid one (in `x/y/z`).
// Mode 1: the first solid cell, with the cell before it in prev_*.
// Returns false when there is no answer.
bool block_ray_walk(int mode, float x, float y, float z, float dx, float dy, float dz, struct block_pick* out);
// block_ray_walk from the camera along its look direction.
bool camera_block_pick(int mode, struct block_pick* out);

// What a ray from (x, y, z) along (dx, dy, dz) hits within range: a block
// (except on the two lowest layers) or the body part of a connected, alive
// player other than `exclude` (-1 for none) whose hit bits share a bit with
// part_mask.
void hit_scan(struct hit_result* out, int exclude, float x, float y, float z, float dx, float dy, float dz,
              float range, uint8_t part_mask);
void hit_scan_all(struct hit_result* out, int exclude, float x, float y, float z, float dx, float dy, float dz,
                  float range);
// hit_scan_all from player id's eyes along its view.
void player_view_hit(struct hit_result* out, int id, float range);
// Head wins, then torso, legs, arms; -1 for no bit.
int hit_part_from_bits(int bits);
// Height above smooth_pos.y at which blood shows for a hit part.
float hit_part_blood_offset(int part);
