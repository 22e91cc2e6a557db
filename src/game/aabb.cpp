#include "aabb.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "camera.h"
#include "map.h"
#include "model.h"
#include "player.h"

void aabb_center_at(struct aabb* box, float x, float y, float z) {
    float hx = (box->max.x - box->min.x) * 0.5F;
    float hy = (box->max.y - box->min.y) * 0.5F;
    float hz = (box->max.z - box->min.z) * 0.5F;
    box->min = {x - hx, y - hy, z - hz};
    box->max = {x + hx, y + hy, z + hz};
}

void aabb_resize(struct aabb* box, float w, float h, float d) {
    box->max = {box->min.x + w, box->min.y + h, box->min.z + d};
}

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
    return std::max(tmin, 0.0F) < tmax;
}

// Far enough outside the map that every cell there is air, close enough to
// convert to int safely (NaN lands here too).
static float aabb_clamp_coord(float v) {
    if(!(v > -4096.0F))
        return -4096.0F;
    return std::min(v, 4096.0F);
}

static int aabb_range_start(float v) {
    int f = (int)floorf(aabb_clamp_coord(v));
    return f <= 1 ? 0 : f - 1;
}

static int aabb_range_end(float v, int size) {
    int c = (int)ceilf(aabb_clamp_coord(v));
    return std::min(c <= -1 ? 0 : c + 1, size);
}

static bool aabb_cell_touches(const struct aabb* box, int x, int y, int z) {
    return x <= box->max.x && x + 1 >= box->min.x && y <= box->max.y && y + 1 >= box->min.y && z <= box->max.z
        && z + 1 >= box->min.z;
}

bool aabb_model_ray_test(const struct kv6_model* model, const struct ray* r) {
    float min[3], max[3];
    kv6_bounds(model, min, max);
    struct aabb box;
    box.min = {min[0], min[1], min[2]};
    box.max = {max[0], max[1], max[2]};
    return aabb_ray_test(&box, r);
}

// The cells a box may touch, lowest_layer and the map's bounds applied.
struct aabb_cells {
    int x0, x1, y0, y1, z0, z1;
};

static struct aabb_cells aabb_cells_of(const struct aabb* box, int lowest_layer) {
    struct aabb_cells c;
    c.x0 = std::min(aabb_range_start(box->min.x), (int)map_size_x);
    c.x1 = aabb_range_end(box->max.x, map_size_x);
    c.y0 = std::max(lowest_layer, (int)floorf(aabb_clamp_coord(box->min.y)) - 1);
    c.y0 = std::min(std::max(c.y0, 0), (int)map_size_y);
    c.y1 = aabb_range_end(box->max.y, map_size_y);
    c.z0 = std::min(aabb_range_start(box->min.z), (int)map_size_z);
    c.z1 = aabb_range_end(box->max.z, map_size_z);
    return c;
}

bool aabb_terrain_test(const struct aabb* box, int lowest_layer) {
    struct aabb_cells c = aabb_cells_of(box, lowest_layer);
    for(int x = c.x0; x < c.x1; x++) {
        for(int z = c.z0; z < c.z1; z++) {
            for(int y = c.y0; y < c.y1; y++) {
                if(map_get(x, y, z) != MAP_AIR && aabb_cell_touches(box, x, y, z))
                    return true;
            }
        }
    }
    return false;
}

// Length of [a0, a1] within the cell [c, c + 1].
static float aabb_span_in_cell(float a0, float a1, int c) {
    return std::max(0.0F, std::min(a1, (float)c + 1.0F) - std::max(a0, (float)c));
}

float aabb_terrain_overlap(const struct aabb* box, int lowest_layer) {
    struct aabb_cells c = aabb_cells_of(box, lowest_layer);
    float volume = 0.0F;
    for(int x = c.x0; x < c.x1; x++) {
        float sx = aabb_span_in_cell(box->min.x, box->max.x, x);
        for(int z = c.z0; z < c.z1 && sx > 0.0F; z++) {
            float sxz = sx * aabb_span_in_cell(box->min.z, box->max.z, z);
            for(int y = c.y0; y < c.y1 && sxz > 0.0F; y++) {
                if(map_get(x, y, z) != MAP_AIR)
                    volume += sxz * aabb_span_in_cell(box->min.y, box->max.y, y);
            }
        }
    }
    return volume;
}

uint8_t aim_player_id;
int32_t aim_part = -1;
float aim_distance = 1024.0F;

static int sign_of(int v) {
    return (v > 0) - (v < 0);
}

static bool cell_solid(int x, int y, int z) {
    return map_get(x, y, z) != MAP_AIR;
}

// One axis of the walk: the cell, its step towards the end cell, and the
// distance along the segment (0 at the start, 1 at the end) to the next
// boundary and between boundaries. An axis that stays in its cell has
// infinite distances and is never stepped.
struct walk_axis {
    int cell, end, step;
    double next, delta;
};

// Far outside the map yet safe to convert to int; NaN is refused by the
// caller before this.
static double walk_clamp(double v) {
    return std::max(-1e6, std::min(v, 1e6));
}

static struct walk_axis walk_axis_from(float from, float to) {
    double a = walk_clamp(from), b = walk_clamp(to);
    struct walk_axis w = {(int)floor(a), (int)floor(b), 0, INFINITY, INFINITY};
    w.step = sign_of(w.end - w.cell);
    if(w.step != 0) {
        double boundary = w.cell + (w.step > 0 ? 1.0 : 0.0);
        w.next = (boundary - a) / (b - a);
        w.delta = 1.0 / fabs(b - a);
    }
    return w;
}

// The axis whose boundary comes first; on a tie z goes before y before x.
// -1 when no axis moves.
static int walk_pick_axis(const struct walk_axis w[3]) {
    if(w[0].step != 0 && w[0].next < w[1].next && w[0].next < w[2].next)
        return 0;
    if(w[1].step != 0 && w[1].next < w[2].next)
        return 1;
    return w[2].step != 0 ? 2 : -1;
}

// Exact boundary distances rather than error terms cut to whole numbers:
// with those, a ray nearly parallel to an axis (every aimed shot along a
// wall's normal) would step sideways through the wall and report nothing.
bool block_ray_walk(int mode, float x, float y, float z, float dx, float dy, float dz, struct block_pick* out) {
    if(!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z) || !std::isfinite(dx) || !std::isfinite(dy)
       || !std::isfinite(dz))
        return false;
    struct walk_axis w[3] = {walk_axis_from(x, x + 128.0F * dx), walk_axis_from(y, y + 128.0F * dy),
                             walk_axis_from(z, z + 128.0F * dz)};
    int prev[3] = {w[0].cell, w[1].cell, w[2].cell};
    while(w[0].cell >= 0 && w[0].cell < map_size_x && w[1].cell >= 0 && w[2].cell >= 0 && w[2].cell < map_size_z) {
        int cx = w[0].cell, cy = w[1].cell, cz = w[2].cell;
        bool solid = cell_solid(cx, cy, cz);
        if(mode == 0 && solid && !cell_solid(prev[0], prev[1], prev[2])) {
            *out = {prev[0], prev[1], prev[2], prev[0], prev[1], prev[2]};
            return true;
        }
        if(mode == 1 && solid) {
            *out = {cx, cy, cz, prev[0], prev[1], prev[2]};
            return true;
        }
        prev[0] = cx, prev[1] = cy, prev[2] = cz;
        // Past the end cell, or above the map going up: only air is left.
        if(cx == w[0].end && cy == w[1].end && cz == w[2].end)
            return false;
        if(cy >= map_size_y && w[1].step >= 0)
            return false;
        int a = walk_pick_axis(w);
        if(a < 0 || w[a].next > 1.0)
            return false;
        w[a].cell += w[a].step;
        w[a].next += w[a].delta;
    }
    return false;
}

bool camera_block_pick(int mode, struct block_pick* out) {
    struct vec3f d = camera_direction();
    return block_ray_walk(mode, camera_x, camera_y, camera_z, d.x, d.y, d.z, out);
}

int hit_part_from_bits(int bits) {
    if(bits & HITBIT_HEAD)
        return HITPART_HEAD;
    if(bits & HITBIT_TORSO)
        return HITPART_TORSO;
    if(bits & HITBIT_LEGS)
        return HITPART_LEGS;
    if(bits & HITBIT_ARMS)
        return HITPART_ARMS;
    return -1;
}

float hit_part_blood_offset(int part) {
    switch(part) {
        case HITPART_HEAD: return 1.0F;
        case HITPART_ARMS: return 0.25F;
        case HITPART_LEGS: return -1.0F;
        default: return 0.0F;
    }
}

// Cone half-angle of the cheap pre-filter, radians (a little under pi/4).
static constexpr float HIT_SCAN_CONE = 0.785375F;

// Angle between the direction and the way to the player, without acos's
// domain trouble: a direction a little longer than unit length gives a
// cosine just over 1, which counts as straight ahead rather than as NaN.
static float hit_scan_angle(float px, float py, float pz, float h2, float dx, float dy, float dz) {
    float c = (pz * dz + py * dy + px * dx) / sqrtf(py * py + h2);
    return atan2f(sqrtf(std::max(1.0F - c * c, 0.0F)), c);
}

// Every part of a posed body, whatever its stance, swing or stride, lies
// within this distance of a point just above its position; a ray that
// passes farther away cannot cross any of the part boxes, so the posing is
// skipped for it.
static constexpr float HIT_SCAN_BODY_RADIUS = 2.2F;

static bool hit_scan_near_body(const struct player* p, const struct ray* r) {
    const struct vec3f& d = r->direction;
    float cx = p->pos.x - r->origin.x, cy = p->pos.y + 0.1F - r->origin.y, cz = p->pos.z - r->origin.z;
    float dd = d.x * d.x + d.y * d.y + d.z * d.z;
    float t = dd > 0.0F ? std::max((cx * d.x + cy * d.y + cz * d.z) / dd, 0.0F) : 0.0F;
    float ex = cx - t * d.x, ey = cy - t * d.y, ez = cz - t * d.z;
    return !(ex * ex + ey * ey + ez * ez > HIT_SCAN_BODY_RADIUS * HIT_SCAN_BODY_RADIUS);
}

static void hit_scan_blocks(struct hit_result* out, float x, float y, float z, float dx, float dy, float dz,
                            float r2) {
    struct block_pick b;
    if(!block_ray_walk(1, x, y, z, dx, dy, dz, &b) || b.y < 2)
        return;
    float bx = (float)b.x - x, by = (float)b.y - y, bz = (float)b.z - z;
    if(bx * bx + bz * bz > r2)
        return;
    out->type = HIT_BLOCK;
    out->x = (float)b.x, out->y = (float)b.y, out->z = (float)b.z;
    out->prev_x = b.prev_x, out->prev_y = b.prev_y, out->prev_z = b.prev_z;
    out->distance = bx * bx + by * by + bz * bz;
}

void hit_scan(struct hit_result* out, int exclude, float x, float y, float z, float dx, float dy, float dz,
              float range, uint8_t part_mask) {
    *out = {};
    out->distance = FLT_MAX;
    float r2 = range * range;
    hit_scan_blocks(out, x, y, z, dx, dy, dz, r2);

    struct ray r = {{x, y, z}, {dx, dy, dz}};
    float best = 1e10F;
    int best_id = -1, best_bits = 0;
    for(int id = 0; id < PLAYER_SLOTS; id++) {
        struct player* p = &players[id];
        if(!p->connected || !p->alive || id == exclude)
            continue;
        float px = p->pos.x - x, py = p->pos.y - y, pz = p->pos.z - z;
        float h2 = px * px + pz * pz;
        if(!(h2 < r2) || !(hit_scan_angle(px, py, pz, h2, dx, dy, dz) < HIT_SCAN_CONE))
            continue;
        if(!hit_scan_near_body(p, &r))
            continue;
        int bits = player_draw(p, id, &r, false);
        // Candidates are compared by their horizontal distance against the
        // best one's full distance; the server never sees the difference.
        if((bits & part_mask) && h2 < best) {
            best = px * px + py * py + pz * pz;
            best_id = id;
            best_bits = bits;
        }
    }
    if(best_id >= 0 && best <= r2 && best < out->distance) {
        const struct player* p = &players[best_id];
        out->type = HIT_PLAYER;
        out->x = p->pos.x, out->y = p->pos.y, out->z = p->pos.z;
        out->player = (uint8_t)best_id;
        out->distance = best;
        out->parts = (uint8_t)best_bits;
    }
}

void hit_scan_all(struct hit_result* out, int exclude, float x, float y, float z, float dx, float dy, float dz,
                  float range) {
    hit_scan(out, exclude, x, y, z, dx, dy, dz, range, 0xFF);
}

void player_view_hit(struct hit_result* out, int id, float range) {
    const struct player* p = &players[id];
    struct vec3f d = id == local_player_id ? camera_direction() : p->orientation;
    hit_scan_all(out, id, p->smooth_pos.x, p->smooth_pos.y + player_eye_offset(p), p->smooth_pos.z, d.x, d.y, d.z,
                 range);
}
