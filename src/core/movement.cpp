#include "movement.h"

#include <cmath>

#include "map.h"

// Declared with the player record (body.h); part of the body geometry, so
// it lives with the movement that programs without a window link.
float player_eye_offset(const struct player* p) {
    return (p->input & INPUT_CROUCH) ? 1.05F : 1.1F;
}

// --- Axes -----------------------------------------------------------------

static void point_to_map(struct vec3f* v) {
    *v = {v->x, v->z, 63.0F - v->y};
}

static void point_to_world(struct vec3f* v) {
    *v = {v->x, 63.0F - v->z, v->y};
}

static void vector_to_map(struct vec3f* v) {
    *v = {v->x, v->z, -v->y};
}

static void vector_to_world(struct vec3f* v) {
    *v = {v->x, -v->z, v->y};
}

static void player_to_map_axes(struct player* p) {
    point_to_map(&p->pos);
    point_to_map(&p->smooth_pos);
    vector_to_map(&p->velocity);
    vector_to_map(&p->orientation);
}

static void player_to_world_axes(struct player* p) {
    point_to_world(&p->pos);
    point_to_world(&p->smooth_pos);
    vector_to_world(&p->velocity);
    vector_to_world(&p->orientation);
}

// --- Cells ----------------------------------------------------------------

// Map axes. Outside the map horizontally is a wall, above it open sky, below
// it solid. The bottom layer itself is never tested (a point there tests the
// layer above), so feet that reach it keep sinking one more unit: wading.
bool movement_cell_solid(float x, float y, float z) {
    if(!(x >= 0.0F && x < 512.0F && y >= 0.0F && y < 512.0F))
        return true;
    if(z < 0.0F)
        return false;
    if(!(z < 64.0F))
        return true;
    int layer = (int)z;
    if(layer == 63)
        layer = 62;
    return map_get((int)x, 63 - layer, (int)y) != MAP_AIR;
}

// Truncation toward zero of a coordinate that may be anywhere (a corpse can
// fall out of the map for ever); far outside is air either way.
int movement_cell_of(float v) {
    if(!(v > -1.0e6F))
        return -1000000;
    if(v > 1.0e6F)
        return 1000000;
    return (int)v;
}

// --- The movement step ----------------------------------------------------

static void player_corpse_step(struct player* p, float dt) {
    p->velocity.y -= dt;
    float f = 32.0F * dt;
    struct vec3f next = {p->pos.x + p->velocity.x * f, p->pos.y + p->velocity.y * f, p->pos.z + p->velocity.z * f};
    if(map_get(movement_cell_of(next.x), movement_cell_of(next.y), movement_cell_of(next.z)) == MAP_AIR) {
        p->pos = next;
    } else {
        p->velocity.x *= 0.36F;
        p->velocity.y *= -0.36F;
        p->velocity.z *= 0.36F;
    }
}

static float player_speed_factor(const struct player* p, float dt) {
    float f = dt;
    if(p->in_air)
        f = dt * 0.1F;
    else if(p->input & INPUT_CROUCH)
        f = dt * 0.3F;
    else if(((p->buttons & BUTTON_SECONDARY) && p->held_item == ITEM_GUN) || (p->input & INPUT_SNEAK))
        f = dt * 0.5F;
    else if(p->input & INPUT_SPRINT)
        f = dt * 1.3F;
    if((p->input & (INPUT_UP | INPUT_DOWN)) && (p->input & (INPUT_LEFT | INPUT_RIGHT)))
        f *= 0.70710677F;
    return f;
}

// Map axes. Forward and back push along the unnormalised horizontal look,
// strafing along the normalised one.
static void player_accelerate(struct player* p, float f) {
    float ox = p->orientation.x;
    float oy = p->orientation.y;
    if(p->input & INPUT_UP) {
        p->velocity.x += ox * f;
        p->velocity.y += oy * f;
    } else if(p->input & INPUT_DOWN) {
        p->velocity.x -= ox * f;
        p->velocity.y -= oy * f;
    }
    if(!(p->input & (INPUT_LEFT | INPUT_RIGHT)))
        return;
    float len = sqrtf(ox * ox + oy * oy);
    if(len <= 0.0F)
        return; // looking straight up or down: no sideways direction
    if(p->input & INPUT_LEFT) {
        p->velocity.x += oy / len * f;
        p->velocity.y -= ox / len * f;
    } else {
        p->velocity.x -= oy / len * f;
        p->velocity.y += ox / len * f;
    }
}

static void player_gravity_friction(struct player* p, float dt) {
    p->velocity.z = (p->velocity.z + dt) / (dt + 1.0F);
    float d = dt + 1.0F;
    if(p->in_water)
        d = dt * 6.0F + 1.0F;
    else if(!p->in_air)
        d = dt * 4.0F + 1.0F;
    p->velocity.x /= d;
    p->velocity.y /= d;
}

static void movement_sound(const struct player* p, struct movement_context* c, int sound) {
    if(c->sound)
        c->sound(p, sound, c->local);
}

static int player_land(struct player* p, struct movement_context* c, float fall_speed) {
    if(!(fall_speed > 0.24F && p->velocity.z == 0.0F))
        return 0;
    c->landing_speed = fall_speed;
    p->velocity.x *= 0.5F;
    p->velocity.y *= 0.5F;
    if(fall_speed > 0.58F) {
        movement_sound(p, c, MOVEMENT_SOUND_FALLHURT);
        return PLAYER_EVENT_LAND | PLAYER_EVENT_FALLHURT;
    }
    movement_sound(p, c, p->in_water ? MOVEMENT_SOUND_WATERLAND : MOVEMENT_SOUND_LAND);
    return PLAYER_EVENT_LAND;
}

// Steps 2 to 10 of the movement: one step of the living body.
static int player_move(struct player* p, float dt, struct movement_context* c) {
    int events = 0;
    player_to_map_axes(p);
    if(p->jump_requested) {
        movement_sound(p, c, p->in_water ? MOVEMENT_SOUND_WATERJUMP : MOVEMENT_SOUND_JUMP);
        p->jump_requested = 0;
        p->velocity.z = -0.36F;
        events |= PLAYER_EVENT_JUMP;
    }
    player_accelerate(p, player_speed_factor(p, dt));
    player_gravity_friction(p, dt);
    float fall_speed = p->velocity.z;
    if(movement_collide(p, dt, c->now))
        events |= PLAYER_EVENT_CLIMB;
    events |= player_land(p, c, fall_speed);
    player_to_world_axes(p);
    return events;
}

// The collision tests look only at where a step ends, so a step must not
// carry the body more than one cell: at most 1 unit per 1/32 s is as fast as
// anything moves (falling, at its limit). A longer frame (a stall, a slow
// machine) is simulated as several equal steps; of a stall of more than two
// seconds only the first two are simulated.
static const float PLAYER_MAX_STEP = 1.0F / 32.0F;
static const int PLAYER_MAX_STEPS = 64;

int movement_step(struct player* p, float dt, struct movement_context* c) {
    c->landing_speed = 0.0F;
    if(!p->alive) {
        player_corpse_step(p, dt);
        return 0;
    }
    int steps = 1;
    if(dt > PLAYER_MAX_STEP * PLAYER_MAX_STEPS) {
        dt = PLAYER_MAX_STEP * PLAYER_MAX_STEPS;
        steps = PLAYER_MAX_STEPS;
    } else if(dt > PLAYER_MAX_STEP) {
        steps = (int)ceilf(dt / PLAYER_MAX_STEP);
    }
    int events = 0;
    for(int k = 0; k < steps; k++)
        events |= player_move(p, dt / steps, c);
    return events;
}

// --- Collision --------------------------------------------------------------

// Tests the two points (ax, ay) and (bx, by) at heights nz + h for h from
// `top` down in steps of 0.9 while h >= bottom.
static bool player_scan_blocked(float ax, float ay, float bx, float by, float nz, float top, float bottom) {
    for(float h = top; h >= bottom; h -= 0.9F) {
        if(movement_cell_solid(ax, ay, nz + h) || movement_cell_solid(bx, by, nz + h))
            return true;
    }
    return false;
}

// A body column 2.7 (standing) or 1.8 (crouched) high at the new edge.
static bool player_body_blocked(float ax, float ay, float bx, float by, float nz, float m) {
    return player_scan_blocked(ax, ay, bx, by, nz, m, -1.36F);
}

// The same column one unit higher: room to step up onto a block.
static bool player_step_blocked(float ax, float ay, float bx, float by, float nz) {
    return player_scan_blocked(ax, ay, bx, by, nz, 0.35F, -2.36F);
}

bool movement_corners_blocked(float x, float y, float z) {
    return movement_cell_solid(x - 0.45F, y - 0.45F, z) || movement_cell_solid(x - 0.45F, y + 0.45F, z)
        || movement_cell_solid(x + 0.45F, y - 0.45F, z) || movement_cell_solid(x + 0.45F, y + 0.45F, z);
}

// The vertical move, after the horizontal ones. Lands, bumps the head or
// falls freely.
static void player_vertical_move(struct player* p, float nz, float h, float offset) {
    p->in_air = 1;
    if(!movement_corners_blocked(p->pos.x, p->pos.y, nz + h)) {
        p->pos.z = nz - offset;
        return;
    }
    if(p->velocity.z >= 0.0F) {
        p->in_air = 0;
        p->in_water = p->pos.z > 61.0F;
    }
    p->velocity.z = 0.0F;
}

// The horizontal moves, x before y: each axis takes the new position when
// the body fits there, climbs a step where it may (once per move), or stops
// on that axis. Returns whether the body climbed.
static bool player_horizontal_move(struct player* p, float f, float nz, float m, bool may_climb) {
    float x = p->pos.x;
    float y = p->pos.y;
    float nx = x + p->velocity.x * f;
    float ny = y + p->velocity.y * f;
    bool climb = false;

    float lx = nx + (p->velocity.x >= 0.0F ? 0.45F : -0.45F);
    if(!player_body_blocked(lx, y - 0.45F, lx, y + 0.45F, nz, m)) {
        x = nx;
    } else if(may_climb && !player_step_blocked(lx, y - 0.45F, lx, y + 0.45F, nz)) {
        x = nx;
        climb = true;
    } else {
        p->velocity.x = 0.0F;
    }

    float ly = ny + (p->velocity.y >= 0.0F ? 0.45F : -0.45F);
    if(!player_body_blocked(x - 0.45F, ly, x + 0.45F, ly, nz, m)) {
        y = ny;
    } else if(!climb) {
        if(may_climb && !player_step_blocked(x - 0.45F, ly, x + 0.45F, ly, nz)) {
            y = ny;
            climb = true;
        } else {
            p->velocity.y = 0.0F;
        }
    }
    p->pos.x = x;
    p->pos.y = y;
    return climb;
}

// The eye starts where it was before the climb and rises to the body over a
// quarter second.
static void player_smooth_eye(struct player* p, float now, bool crouched) {
    p->smooth_pos = p->pos;
    float t = p->climb_time - now;
    if(t > -0.25F && !crouched)
        p->smooth_pos.z += (t + 0.25F) * 4.0F;
}

int movement_collide(struct player* p, float dt, float now) {
    float f = dt * 32.0F;
    bool crouched = p->input & INPUT_CROUCH;
    float offset = crouched ? 0.45F : 0.9F;
    float m = crouched ? 0.9F : 1.35F;
    float nz = p->pos.z + offset;
    // Steps are climbed only walking upright, not sprinting, not looking
    // steeply down.
    bool may_climb = !crouched && p->orientation.z < 0.5F && !(p->input & INPUT_SPRINT);
    bool climb = player_horizontal_move(p, f, nz, m, may_climb);

    float h;
    if(climb) {
        p->velocity.x *= 0.5F;
        p->velocity.y *= 0.5F;
        p->climb_time = now;
        nz -= 1.0F;
        h = -1.35F;
    } else {
        h = p->velocity.z >= 0.0F ? m : -m;
        nz += p->velocity.z * f;
    }
    player_vertical_move(p, nz, h, offset);
    player_smooth_eye(p, now, crouched);
    return climb;
}
