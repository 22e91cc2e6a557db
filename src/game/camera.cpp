#include "camera.h"

#include <cmath>

#include "aabb.h"
#include "chunk.h"
#include "config.h"
#include "glx.h"
#include "map.h"
#include "match.h"
#include "matrix.h"
#include "sound.h"
#include "weapon.h"
#include "window.h"

uint8_t camera_mode = VIEW_FREE;
float camera_x = 256.0F;
float camera_y = 60.0F;
float camera_z = 256.0F;
float camera_rot_x = 1.79F;
float camera_rot_y = 2.04F;
float camera_fov = 70.0F;
float camera_free_speed = 32.0F;
float camera_box_width = 0.8F;
float camera_box_height = 0.8F;
struct vec3f camera_free_velocity = {0.0F, 0.0F, 0.0F};
int32_t camera_follow_id = 0;
float camera_follow_distance = 0.0F;
struct vec3f listener_velocity = {0.0F, 0.0F, 0.0F};
uint8_t button_map[3];

// Aiming down the sights of a gun in first person.
static bool camera_aiming(void) {
    const struct player* p = &players[local_player_id];
    return camera_mode == VIEW_FIRST_PERSON && p->held_item == ITEM_GUN && (p->buttons & BUTTON_SECONDARY);
}

float camera_effective_fov(void) {
    const struct player* p = &players[local_player_id];
    // The sights zoom by the ratio they have at 70 degrees (about 47 / 70),
    // so a wider or narrower field of view zooms alike.
    static const float scope_ratio = 2.0F * atanf(0.5F * tanf(70.0F * 0.008726389F));
    if(camera_aiming() && !(p->input & INPUT_SPRINT))
        return camera_fov * scope_ratio;
    return camera_fov;
}

void camera_limit_angles(void) {
    if(camera_rot_x < 0.005F)
        camera_rot_x = 0.005F;
    if(camera_rot_x > 3.14F)
        camera_rot_x = 3.14F;
    if(camera_rot_y > 6.283F)
        camera_rot_y -= 6.283F;
    if(camera_rot_y < 0.0F)
        camera_rot_y += 6.283F;
}

struct vec3f camera_direction(void) {
    return {sinf(camera_rot_x) * sinf(camera_rot_y), cosf(camera_rot_x), sinf(camera_rot_x) * cosf(camera_rot_y)};
}

void camera_mouse_look(int dx, int dy) {
    float g = camera_aiming() ? 0.5F : 1.0F;
    float k = settings.mouse_sensitivity * 0.0004F * g;
    camera_rot_y -= dx * k;
    camera_rot_x += (settings.invert_y ? -dy : dy) * k;
    camera_limit_angles();
}

// --- Modes ------------------------------------------------------------------

static void camera_look_along(struct vec3f dir) {
    matrix_lookAt(camera_x, camera_y, camera_z, camera_x + dir.x, camera_y + dir.y, camera_z + dir.z, 0.0, 1.0, 0.0);
}

static void camera_overview(void) {
    camera_x = 256.0F;
    camera_y = 125.0F;
    camera_z = 256.0F;
    listener_velocity = {0.0F, 0.0F, 0.0F};
    matrix_rotate(90.0F, 1.0F, 0.0F, 0.0F);
    matrix_translate(-256.0F, -125.0F, -256.0F);
}

// Keys to input bits. Standing up again needs room above the head.
static void camera_read_movement_keys(struct player* p) {
    uint8_t in = p->input & INPUT_CROUCH;
    if(window_key_down(BINDING_MOVE_FORWARD))
        in |= INPUT_UP;
    if(window_key_down(BINDING_MOVE_BACKWARD))
        in |= INPUT_DOWN;
    if(window_key_down(BINDING_MOVE_LEFT))
        in |= INPUT_LEFT;
    if(window_key_down(BINDING_MOVE_RIGHT))
        in |= INPUT_RIGHT;
    bool crouch_held = window_key_down(BINDING_CROUCH);
    p->input = in;
    if((in & INPUT_CROUCH) && !crouch_held && player_try_stand(p))
        p->input &= ~INPUT_CROUCH;
    if(crouch_held)
        p->input |= INPUT_CROUCH;
    if(window_key_down(BINDING_SPRINT))
        p->input |= INPUT_SPRINT;
    if(window_key_down(BINDING_JUMP))
        p->input |= INPUT_JUMP;
    if(window_key_down(BINDING_SNEAK))
        p->input |= INPUT_SNEAK;
    if(window_key_down(BINDING_JUMP) && !p->in_air)
        p->jump_requested = 1;
}

// Sprinting keeps the gun locked; a recent switch brings the tool bar up.
static void camera_sprint_and_toolbar(struct player* p, float now) {
    if(window_key_down(BINDING_SPRINT)) {
        p->tool_switch_time = now;
    } else if(now - p->tool_switch_time < 0.4F && !p->toolbar_visible) {
        p->toolbar_time = now;
        p->toolbar_visible = 1;
    }
}

static void camera_read_buttons(struct player* p) {
    p->buttons = (p->buttons & ~BUTTON_PRIMARY) | (button_map[0] ? BUTTON_PRIMARY : 0);
    // With a gun the secondary bit is the aim toggle of the in-game screen.
    if(p->held_item != ITEM_GUN)
        p->buttons = (p->buttons & ~BUTTON_SECONDARY) | (button_map[1] ? BUTTON_SECONDARY : 0);
}

// The movement direction trails the view slightly.
static void camera_lag_orientation(struct player* p, struct vec3f dir, float dt) {
    float a = (float)pow(0.7, 60.0 * dt);
    float b = (float)pow(0.3, 60.0 * dt);
    struct vec3f* l = &p->orientation_lagged;
    *l = {b * dir.x + a * l->x, b * dir.y + a * l->y, b * dir.z + a * l->z};
    float len = sqrtf(l->x * l->x + l->y * l->y + l->z * l->z);
    if(len > 0.0F)
        p->orientation = {l->x / len, l->y / len, l->z / len};
}

static void camera_first_person(float dt) {
    struct player* p = &players[local_player_id];
    float now = (float)player_clock();
    p->connected = 1;
    p->alive = 1;
    tool_auto_switch(p);
    if(chat_input_mode == 0)
        camera_read_movement_keys(p);
    camera_x = p->smooth_pos.x;
    camera_y = p->smooth_pos.y + player_eye_offset(p);
    camera_z = p->smooth_pos.z;
    camera_sprint_and_toolbar(p, now);
    camera_read_buttons(p);
    if(chat_input_mode != 0) {
        p->input = 0;
        p->buttons = 0;
    }
    struct vec3f dir = camera_direction();
    camera_lag_orientation(p, dir, dt);
    listener_velocity = p->velocity;
    camera_look_along(dir);
}

static struct aabb camera_box_at(float x, float y, float z, float w, float h) {
    struct aabb box = {};
    aabb_resize(&box, w, h, w);
    aabb_center_at(&box, x, y, z);
    return box;
}

static bool camera_box_hits_terrain(float x, float y, float z, float w, float h) {
    struct aabb box = camera_box_at(x, y, z, w, h);
    return aabb_terrain_test(&box, 0);
}

// Whether the free camera's box may go from `from` to `to` (one axis at a
// time): into free space always. A box that already touches terrain (a
// spectator is put where a player stands, on the ground or in it) may also
// leave it or slide along it: any move that sinks it no deeper, except
// down, which must take it out of some of the terrain. A free box never
// enters terrain.
static bool camera_box_may_move(struct vec3f from, struct vec3f to, float w, float h) {
    struct aabb next = camera_box_at(to.x, to.y, to.z, w, h);
    if(!aabb_terrain_test(&next, 0))
        return true;
    struct aabb now = camera_box_at(from.x, from.y, from.z, w, h);
    if(!aabb_terrain_test(&now, 0))
        return false;
    // The sums of partial cells differ in their last bits for equal volumes.
    const float same = 1e-4F;
    float before = aabb_terrain_overlap(&now, 0), after = aabb_terrain_overlap(&next, 0);
    if(to.y < from.y)
        return after < before - same;
    return after <= before + same;
}

static struct vec3f camera_free_wanted_move(struct vec3f dir) {
    struct vec3f w = {0.0F, 0.0F, 0.0F};
    if(window_key_down(BINDING_MOVE_FORWARD))
        w = dir;
    else if(window_key_down(BINDING_MOVE_BACKWARD))
        w = {-dir.x, -dir.y, -dir.z};
    if(window_key_down(BINDING_MOVE_LEFT)) {
        w.x += sinf(camera_rot_y + 1.57F);
        w.z += cosf(camera_rot_y + 1.57F);
    } else if(window_key_down(BINDING_MOVE_RIGHT)) {
        w.x += sinf(camera_rot_y - 1.57F);
        w.z += cosf(camera_rot_y - 1.57F);
    }
    if(window_key_down(BINDING_JUMP))
        w.y += 1.0F;
    else if(window_key_down(BINDING_CROUCH))
        w.y -= 1.0F;
    return w;
}

static float camera_damp(float v, float factor, bool always) {
    return (always || fabsf(v) < 1.0F) ? v * factor : v;
}

// Each axis is tried with the components already accepted; the camera may
// rise without limit but not leave the map sideways or sink below it.
static void camera_free_collide(struct vec3f* v) {
    float w = camera_box_width;
    float h = camera_box_height;
    struct vec3f at = {camera_x, camera_y, camera_z};
    struct vec3f to = {camera_x + v->x, camera_y, camera_z};
    if(to.x < 0.0F || to.x > map_size_x || !camera_box_may_move(at, to, w, h))
        v->x = 0.0F;
    at.x = to.x = camera_x + v->x;
    to.y = camera_y + v->y;
    if(to.y < 0.0F || !camera_box_may_move(at, to, w, h))
        v->y = 0.0F;
    at.y = to.y = camera_y + v->y;
    to.z = camera_z + v->z;
    if(to.z < 0.0F || to.z > map_size_z || !camera_box_may_move(at, to, w, h))
        v->z = 0.0F;
}

static void camera_free(float dt) {
    struct vec3f dir = camera_direction();
    struct vec3f w = camera_free_wanted_move(dir);
    float len = sqrtf(w.x * w.x + w.y * w.y + w.z * w.z);
    // No key held: keep gliding on last frame's velocity.
    if(len > 0.0F) {
        float k = dt * camera_free_speed / len;
        camera_free_velocity = {w.x * k, w.y * k, w.z * k};
    }
    float damping = (float)pow(0.0025, dt);
    struct vec3f* v = &camera_free_velocity;
    // Below about 32 frames a second a frame's move exceeds 1 and would
    // never be damped: with no key held it is damped whatever its size, so
    // the camera still comes to rest.
    bool gliding = len <= 0.0F;
    *v = {camera_damp(v->x, damping, gliding), camera_damp(v->y, damping, gliding),
          camera_damp(v->z, damping, gliding)};
    camera_free_collide(v);
    camera_x += v->x;
    camera_y += v->y;
    camera_z += v->z;
    listener_velocity = *v;
    camera_look_along(dir);
}

// The first player from camera_follow_id on that may be followed; stays put
// when there is none.
static void camera_follow_pick(void) {
    for(int k = 0; k < 512; k++) {
        if(player_followable(&players[camera_follow_id & 0xFF]))
            break;
        camera_follow_id = (camera_follow_id + 1) % 256;
    }
    camera_follow_id &= 0xFF;
}

// How far behind the target the camera can sit: the backward probe stops
// 0.1 short of terrain; a target with its head in terrain is seen from in
// front instead, just past where the forward probe finds free space.
static float camera_follow_probe(struct vec3f t, struct vec3f dir) {
    float back = -1.0F;
    float front = -1.0F;
    for(int k = 0; k < 100 && (back < 0.0F || front < 0.0F); k++) {
        float d = k * 0.05F;
        if(back < 0.0F && camera_box_hits_terrain(t.x - dir.x * d, t.y - dir.y * d, t.z - dir.z * d, 0.4F, 0.4F))
            back = fmaxf(d - 0.1F, 0.0F);
        if(front < 0.0F && !camera_box_hits_terrain(t.x + dir.x * d, t.y + dir.y * d, t.z + dir.z * d, 0.4F, 0.4F))
            front = fmaxf(d - 0.1F, 0.0F);
    }
    if(back < 0.0F)
        return 5.0F;
    if(back > 0.0F)
        return back;
    return -(front < 0.0F ? 5.0F : front);
}

struct vec3f camera_place_behind(const struct player* q, float* distance, float dt) {
    struct vec3f t = {q->pos.x, q->pos.y + (q->alive ? 0.0F : 1.0F), q->pos.z};
    struct vec3f dir = camera_direction();
    float dist = camera_follow_probe(t, dir);
    // Snap closer at once, back off gently.
    if(dist < *distance)
        *distance = dist;
    else
        *distance = fminf(dist, *distance + 8.0F * dt);
    camera_x = t.x - dir.x * *distance;
    camera_y = t.y - dir.y * *distance;
    camera_z = t.z - dir.z * *distance;
    return t;
}

static void camera_follow(float dt) {
    camera_follow_pick();
    const struct player* q = &players[camera_follow_id];
    struct vec3f t = camera_place_behind(q, &camera_follow_distance, dt);
    listener_velocity = q->velocity;
    matrix_lookAt(camera_x, camera_y, camera_z, t.x, t.y, t.z, 0.0, 1.0, 0.0);
}

void camera_look_as(const struct player* q) {
    const struct vec3f* o = &q->orientation;
    camera_rot_x = acosf(fmaxf(-1.0F, fminf(1.0F, o->y)));
    camera_rot_y = atan2f(o->x, o->z);
    camera_limit_angles();
}

void camera_publish(void) {
    const struct sound_listener listener = {
        camera_x, camera_y, camera_z, camera_rot_x, camera_rot_y,
        {listener_velocity.x, listener_velocity.y, listener_velocity.z},
    };
    sound_listener_place(&listener);
    glx_sphericalfog_centre(camera_x, camera_z);
    chunk_view_from(camera_x, camera_y, camera_z);
}

void camera_reset(void) {
    camera_mode = VIEW_FREE;
    camera_x = 256.0F, camera_y = 60.0F, camera_z = 256.0F;
    camera_rot_x = 1.79F, camera_rot_y = 2.04F;
    camera_free_velocity = {0.0F, 0.0F, 0.0F};
    camera_follow_id = 0;
    camera_follow_distance = 0.0F;
    listener_velocity = {0.0F, 0.0F, 0.0F};
    camera_publish();
}

void camera_view_apply(void) {
    if(camera_mode == VIEW_OVERVIEW)
        camera_overview();
    else
        camera_look_along(camera_direction());
    camera_publish();
}

void camera_frame(float dt) {
    switch(camera_mode) {
        case VIEW_OVERVIEW: camera_overview(); break;
        case VIEW_FIRST_PERSON: camera_first_person(dt); break;
        case VIEW_FREE: camera_free(dt); break;
        case VIEW_FOLLOW: camera_follow(dt); break;
        default: break;
    }
    camera_publish();
}
