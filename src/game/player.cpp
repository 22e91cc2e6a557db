#include "player.h"

#include <GL/gl.h>

#include <cmath>
#include <cstring>

#include "aabb.h"
#include "camera.h"
#include "config.h"
#include "font.h"
#include "gamestate.h"
#include "glx.h"
#include "lcg.h"
#include "map.h"
#include "match.h"
#include "matrix.h"
#include "model.h"
#include "movement.h"
#include "sound.h"
#include "weapon.h"
#include "window.h"

struct player players[PLAYER_SLOTS];
uint8_t local_player_id = 0;
double (*player_clock)(void) = match_clock;

uint8_t local_player_health = 100;
uint8_t local_player_blocks = 50;
uint8_t local_player_grenades = 3;
uint8_t local_player_previous_tool = ITEM_GUN;
float local_player_body_height = 0.0F;

void player_clear(struct player* p) {
    p->held_item = ITEM_GUN;
    p->alive = 0;
    p->connected = 0;
    p->block_color = {111, 111, 111};
    p->input = 0;
    p->buttons = 0;
    p->jump_requested = 0;
    p->in_air = 0;
    p->in_water = 0;
    p->velocity = {0.0F, 0.0F, 0.0F};
}

bool player_sound_place(int32_t id, float pos[3], float velocity[3]) {
    if(id < 0 || id >= PLAYER_SLOTS || !players[id].connected)
        return false;
    const struct player* p = players + id;
    pos[0] = p->pos.x;
    pos[1] = p->pos.y;
    pos[2] = p->pos.z;
    velocity[0] = p->velocity.x;
    velocity[1] = p->velocity.y;
    velocity[2] = p->velocity.z;
    return true;
}

void players_clear_all(void) {
    for(int id = 0; id < PLAYER_SLOTS; id++) {
        players[id].score = 0;
        player_clear(&players[id]);
    }
}

bool player_followable(const struct player* p) {
    if(!p->connected)
        return false;
    uint8_t own = players[local_player_id].team;
    if(own == TEAM_SPECTATORS)
        return p->team != TEAM_SPECTATORS;
    return p->team == own;
}

// --- Sounds ---------------------------------------------------------------

// p is in map axes while the movement step asks for its sounds.
static void player_movement_sound(const struct player* p, int sound, bool local) {
    // In the order of the MOVEMENT_SOUND_* codes.
    static const struct sound_wav* wavs[] = {
        &sound_jump, &sound_waterjump, &sound_land, &sound_waterland, &sound_fallhurt,
    };
    sound_create(nullptr, local ? SOUND_LOCAL : SOUND_WORLD, wavs[sound], p->pos.x, 63.0F - p->pos.z, p->pos.y);
}

static const struct sound_wav* player_footstep_sound(bool in_water) {
    const struct sound_wav* steps[8] = {
        &sound_footstep1, &sound_footstep2, &sound_footstep3, &sound_footstep4,
        &sound_wade1, &sound_wade2, &sound_wade3, &sound_wade4,
    };
    return steps[lcg_rand() % 4 + (in_water ? 4 : 0)];
}

// World axes again. The leg swing alternates on its own clock whether or not
// the player actually moves.
static int player_footsteps(struct player* p, int id, bool local, float now) {
    if(!(p->input & (INPUT_UP | INPUT_DOWN | INPUT_LEFT | INPUT_RIGHT)))
        return 0;
    int events = 0;
    float period = (p->input & INPUT_SPRINT) ? 0.3846154F : 0.5F;
    float speed2 = p->velocity.x * p->velocity.x + p->velocity.z * p->velocity.z;
    if(now - p->footstep_time > period && speed2 > 0.015625F && !p->in_air) {
        struct sound_source* s = sound_create(nullptr, local ? SOUND_LOCAL : SOUND_WORLD,
                                              player_footstep_sound(p->in_water), p->pos.x, p->pos.y, p->pos.z);
        s->player = id;
        p->footstep_time = now;
        events |= PLAYER_EVENT_FOOTSTEP;
    }
    if(now - p->stride_time > period) {
        p->stride_time = now;
        p->stride_phase = !p->stride_phase;
    }
    return events;
}

// --- The movement step ----------------------------------------------------

int player_step(struct player* p, float dt, int id) {
    float now = (float)player_clock();
    bool local = id == local_player_id && camera_mode == VIEW_FIRST_PERSON;
    struct movement_context context = {now, local, player_movement_sound, 0.0F};
    int events = movement_step(p, dt, &context);
    if(!p->alive)
        return events;
    return events | player_footsteps(p, id, local, now);
}

int player_collide_move(struct player* p, float dt) {
    return movement_collide(p, dt, (float)player_clock());
}

int player_try_stand(struct player* p) {
    float x = p->pos.x;
    float y = p->pos.z;
    float z = 63.0F - p->pos.y;
    // In the air the legs simply extend downwards.
    if(p->in_air && !movement_corners_blocked(x, y, z + 2.25F))
        return 1;
    if(movement_corners_blocked(x, y, z - 1.35F))
        return 0;
    p->pos.y += 0.9F;
    p->smooth_pos.y += 0.9F;
    if(p == &players[local_player_id])
        local_player_body_height += 0.9F;
    return 1;
}

// --- Per frame ----------------------------------------------------------------

void player_local_step(float dt) {
    struct player* p = &players[local_player_id];
    player_step(p, dt, local_player_id);
    local_player_body_height = p->smooth_pos.y - p->velocity.y * 0.4F;
    if(camera_mode != VIEW_FIRST_PERSON || chat_input_mode != 0)
        return;
    if(!(p->input & INPUT_CROUCH) && window_key_down(BINDING_CROUCH) && !p->in_air) {
        p->pos.y -= 0.9F;
        p->smooth_pos.y -= 0.9F;
        local_player_body_height -= 0.9F;
    }
}

static void player_smooth_orientation(struct player* p, float a, float b) {
    p->orientation_lagged.x = a * p->orientation_lagged.x + b * p->orientation.x;
    p->orientation_lagged.y = a * p->orientation_lagged.y + b * p->orientation.y;
    p->orientation_lagged.z = a * p->orientation_lagged.z + b * p->orientation.z;
}

// The aim target is the nearest remote player the camera ray rests on.
static void player_aim_update(const struct player* p, int id, int bits) {
    if(!bits)
        return;
    float dx = p->pos.x - camera_x;
    float dy = p->pos.y - camera_y;
    float dz = p->pos.z - camera_z;
    float d2 = dx * dx + dy * dy + dz * dz;
    if(d2 < aim_distance * aim_distance) {
        aim_player_id = (uint8_t)id;
        aim_distance = sqrtf(d2);
        aim_part = hit_part_from_bits(bits);
    }
}

// A remote player whose box is at least partly in view is drawn, and the
// camera ray is tested against its body for the aim target.
static void player_draw_if_visible(struct player* p, int id) {
    if(!frustum_box_test(p->pos.x, p->pos.y, p->pos.z, 1.0F, 2.0F))
        return;
    struct ray r = {{camera_x, camera_y, camera_z}, camera_direction()};
    player_aim_update(p, id, player_draw(p, id, &r, true));
}

void players_frame(float dt) {
    float a = (float)pow(0.7, 60.0 * dt);
    float b = (float)pow(0.3, 60.0 * dt);
    aim_part = -1;
    aim_distance = 1024.0F;
    for(int id = 0; id < PLAYER_SLOTS; id++) {
        struct player* p = &players[id];
        bool remote = id != local_player_id;
        if(p->connected && remote)
            player_smooth_orientation(p, a, b);
        spade_frame(p, id);
        if(!p->connected || !remote)
            continue;
        player_step(p, dt, id);
        player_draw_if_visible(p, id);
        remote_gun_frame(p, id);
    }
}

// --- Match state -------------------------------------------------------------

// In capture-the-flag: bit 0 when player id carries team 1's intel, bit 1
// when it carries team 2's.
static int player_intel_carried(int id) {
    if(gamestate.gamemode != GAMEMODE_CTF)
        return 0;
    const struct gamestate_ctf* ctf = &gamestate.gamemode_ctf;
    int carried = 0;
    if((ctf->intels & 1) && ctf->team_1_intel_location.carrier == id)
        carried |= 1;
    if((ctf->intels & 2) && ctf->team_2_intel_location.carrier == id)
        carried |= 2;
    return carried;
}

// --- Drawing ------------------------------------------------------------------

static const float DEGREES_PER_RADIAN = 57.297466F;

static float player_frac(float v) {
    if(!std::isfinite(v))
        return 0.0F;
    return v - floorf(v);
}

// A triangle wave over u in [0, 1): -1 at 0, 1 at 0.5, -1 again at 1.
static float player_tri(float u) {
    return u < 0.5F ? 4.0F * u - 1.0F : 3.0F - 4.0F * u;
}

static bool player_is_local_fp(const struct player* p) {
    return p == &players[local_player_id] && camera_mode == VIEW_FIRST_PERSON;
}

// Remote players (and the local one seen from outside) rock the spade while
// a button is held; the first-person view plays the hit and the dig swing.
static struct player_swing player_swing_remote(const struct player* p, float t) {
    float c;
    if(p->buttons & BUTTON_PRIMARY)
        c = 2.5F;
    else if(p->buttons & BUTTON_SECONDARY)
        c = 0.5F;
    else
        return {0.0F, 0.0F};
    return {(player_tri(player_frac(t * c)) + 1.0F) * 30.0F, 0.0F};
}

static struct player_swing player_swing_first_person(uint8_t kind, float t) {
    if(kind == 1)
        return {(1.0F - player_frac(5.0F * t)) * 90.0F, 0.0F};
    if(kind != 2)
        return {0.0F, 0.0F};
    if(t <= 0.4F)
        return {player_frac(2.5F * t) * 60.0F, -56.25F * t};
    if(t <= 0.7F)
        return {60.0F, -22.5F};
    float c = (t - 0.7F) * 3.3333335F;
    return {(1.0F - player_frac(c)) * 60.0F, (t - 0.7F) * 56.25F - 22.5F};
}

static struct player_swing player_swing_at(const struct player* p, bool local_fp, float now) {
    float t = now - p->spade_swing_time;
    uint8_t kind = p->spade_swing_kind;
    if((kind == 1 && t > 0.2F) || (kind == 2 && t > 1.0F))
        return {0.0F, 0.0F};
    return local_fp ? player_swing_first_person(kind, t) : player_swing_remote(p, t);
}

struct player_swing spade_swing_angles(const struct player* p) {
    return player_swing_at(p, player_is_local_fp(p), (float)player_clock());
}

static struct vec3f player_tool_offset_at(const struct player* p, bool local_fp, float now) {
    struct vec3f off = {0.0F, 0.0F, 0.0F};
    if(!local_fp || now - p->tool_raise_time < 0.5F)
        return off;
    if(p->held_item == ITEM_GUN) {
        float delay = gun_fire_delay(p->weapon);
        float e = now - gun_last_shot;
        if(e >= 0.0F && e < delay && local_player_magazine != 0)
            off.z = gun_recoil_distance(p->weapon) * (e - delay) / delay;
    } else if(p->held_item == ITEM_SPADE) {
        float t = now - p->spade_swing_time;
        if(p->spade_swing_kind == 2 && t > 0.4F && t <= 1.0F)
            off.z = (t <= 0.7F ? t - 0.4F : 1.0F - t) * 2.6666667F;
    } else if(p->held_item == ITEM_GRENADE && (p->buttons & BUTTON_PRIMARY)) {
        // The arm winds back for as long as the pin is pulled.
        float b = (now - p->primary_start) * 1.3F;
        off.x = -b;
        off.y = b;
    }
    return off;
}

struct vec3f tool_anim_offset(const struct player* p) {
    return player_tool_offset_at(p, player_is_local_fp(p), (float)player_clock());
}

// What one call of player_draw works with.
struct player_pose {
    struct player* p;
    const struct ray* ray;
    bool draw;
    bool local; // the local player's own slot
    bool local_fp; // ... seen through its own eyes: no body, only the tool
    bool crouched;
    float now;
    struct vec3f o; // lagged look direction, normalised
    struct vec3f base; // the neck: where head, torso, legs and arms hang from
    struct kv6_model* torso;
    struct kv6_model* leg;
    int bits;
};

static struct vec3f player_normalised(struct vec3f v) {
    float len = sqrtf(v.x * v.x + v.y * v.y + v.z * v.z);
    if(!(len > 0.0F))
        return v;
    return {v.x / len, v.y / len, v.z / len};
}

static struct player_pose player_pose_make(struct player* p, int id, const struct ray* ray, bool draw) {
    struct player_pose pose = {};
    pose.p = p;
    pose.ray = ray;
    pose.draw = draw;
    pose.local = id == local_player_id;
    pose.local_fp = pose.local && camera_mode == VIEW_FIRST_PERSON;
    pose.crouched = p->input & INPUT_CROUCH;
    pose.now = (float)player_clock();
    pose.o = player_normalised(p->orientation_lagged);
    float k = pose.crouched ? 0.79999995F : 0.85F;
    if(pose.local)
        k = player_eye_offset(p);
    pose.base = {p->smooth_pos.x, p->smooth_pos.y + k, p->smooth_pos.z};
    pose.torso = pose.crouched ? &model_playertorsoc : &model_playertorso;
    pose.leg = pose.crouched ? &model_playerlegc : &model_playerleg;
    return pose;
}

// One model at the current model matrix: drawn when drawing, its box tested
// against the ray when there is one and the part counts as a hit (bit > 0).
static void player_pose_part(struct player_pose* pose, struct kv6_model* model, uint8_t team, int bit) {
    if(pose->draw) {
        matrix_upload();
        kv6_render(model, team);
    }
    if(pose->ray && bit && aabb_model_ray_test(model, pose->ray))
        pose->bits |= bit;
}

// The team colour fading into the fog with the horizontal distance from the
// camera; white for a team that is neither.
static void player_name_tag_color(const struct player* p) {
    uint32_t color;
    if(!gamestate_team_color(p->team, &color)) {
        glColor3f(1.0F, 1.0F, 1.0F);
        return;
    }
    float rgb[3] = {(color & 0xFF) / 255.0F, (color >> 8 & 0xFF) / 255.0F, (color >> 16 & 0xFF) / 255.0F};
    float dx = p->pos.x - camera_x;
    float dz = p->pos.z - camera_z;
    float f = settings.render_distance > 0.0F ? sqrtf(dx * dx + dz * dz) / settings.render_distance : 1.0F;
    f = fminf(fmaxf(f, 0.0F), 1.0F);
    glColor3f(fog_color[0] * f + rgb[0] * (1.0F - f), fog_color[1] * f + rgb[1] * (1.0F - f),
              fog_color[2] * f + rgb[2] * (1.0F - f));
}

// The name floats above the head, facing the camera. Drawing only.
static void player_draw_name_tag(const struct player* p) {
    bool fog = glx_fog;
    if(fog)
        glx_disable_sphericalfog();
    matrix_push();
    matrix_translate(p->pos.x, p->smooth_pos.y + 1.25F + player_eye_offset(p), p->pos.z);
    matrix_rotate(camera_rot_y * DEGREES_PER_RADIAN + 180.0F, 0.0F, 1.0F, 0.0F);
    matrix_rotate(90.0F - camera_rot_x * DEGREES_PER_RADIAN, 1.0F, 0.0F, 0.0F);
    matrix_scale3(0.010869565F, 0.010869565F, 0.010869565F);
    matrix_upload();
    player_name_tag_color(p);
    font_select(FONT_FIXEDSYS);
    glEnable(GL_ALPHA_TEST);
    glAlphaFunc(GL_GREATER, 0.5F);
    font_render(0.0F, 0.0F, 64.0F, p->name);
    glDisable(GL_ALPHA_TEST);
    matrix_pop();
    matrix_upload();
    if(fog)
        glx_enable_sphericalfog();
}

// Corpses lie along the direction they last looked and are never hit.
static void player_pose_corpse(struct player_pose* pose) {
    const struct player* p = pose->p;
    matrix_push();
    matrix_translate(p->pos.x, p->pos.y + 0.25F, p->pos.z);
    matrix_pointAt(pose->o.x, 0.0F, pose->o.z);
    matrix_rotate(90.0F, 0.0F, 1.0F, 0.0F);
    player_pose_part(pose, &model_playerdead, p->team, 0);
    matrix_pop();
}

// Leg swing: forward and sideways amplitudes from the velocity along and
// across the horizontal look, and the phase w in [-1, 1] of the stride.
struct player_stride {
    float forward, side, w;
};

static struct player_stride player_stride_of(const struct player_pose* pose) {
    const struct player* p = pose->p;
    struct player_stride st = {0.0F, 0.0F, 0.0F};
    float hx = pose->o.x;
    float hz = pose->o.z;
    float len = sqrtf(hx * hx + hz * hz);
    if(len > 0.0F) {
        hx /= len;
        hz /= len;
        const struct vec3f& v = p->velocity;
        st.forward = 4.0F * (hz * v.z + v.x * hx) / (hz * hz + hx * hx);
        // The velocity across the look; the same as dividing the rest of the
        // velocity by hx, without the division.
        st.side = 4.0F * (v.z * hx - v.x * hz);
    }
    float period = (p->input & INPUT_SPRINT) ? 0.3846154F : 0.5F;
    st.w = 2.0F * (pose->now - p->stride_time) / period - 1.0F;
    if(!p->stride_phase)
        st.w = -st.w;
    return st;
}

static void player_pose_head_torso(struct player_pose* pose) {
    const struct vec3f& b = pose->base;
    const struct vec3f& o = pose->o;
    matrix_push();
    matrix_translate(b.x, b.y, b.z);
    matrix_pointAt(o.x, o.y, o.z);
    matrix_rotate(90.0F, 0.0F, 1.0F, 0.0F);
    player_pose_part(pose, &model_playerhead, pose->p->team, HITBIT_HEAD);
    matrix_pop();

    matrix_push();
    matrix_translate(b.x, b.y, b.z - 0.01F);
    matrix_pointAt(o.x, 0.0F, o.z);
    matrix_rotate(90.0F, 0.0F, 1.0F, 0.0F);
    player_pose_part(pose, pose->torso, pose->p->team, HITBIT_TORSO);
    matrix_pop();
}

// The intel case hangs on the carrier's back. Drawing only.
static void player_pose_intel(struct player_pose* pose, int carried) {
    const struct kv6_model* t = pose->torso;
    const struct kv6_model* intel = &model_intel;
    float c = pose->crouched ? 0.125F : 0.25F;
    matrix_push();
    matrix_translate(pose->base.x, pose->base.y, pose->base.z);
    matrix_pointAt(-pose->o.z, 0.0F, pose->o.x);
    matrix_translate(t->scale * 0.5F * (float)(t->xsiz - intel->xsiz),
                     t->scale * (0.5F * t->zsiz - t->zpiv - intel->zsiz * c), t->scale * (t->ypiv + intel->ypiv));
    matrix_scale(t->scale / intel->scale);
    if(pose->crouched)
        matrix_rotate(-45.0F, 1.0F, 0.0F, 0.0F);
    uint8_t team = (carried & 2) ? 1 : (carried & 1) ? 0 : 255;
    player_pose_part(pose, &model_intel, team, 0);
    matrix_pop();
}

static void player_pose_legs(struct player_pose* pose) {
    const struct kv6_model* t = pose->torso;
    const struct kv6_model* l = pose->leg;
    struct player_stride st = player_stride_of(pose);
    float g = pose->crouched ? 0.6F : 1.0F;
    for(int k = 0; k < 2; k++) {
        float side = k == 0 ? 1.0F : -1.0F;
        matrix_push();
        matrix_translate(pose->base.x, pose->base.y, pose->base.z);
        matrix_pointAt(pose->o.x, 0.0F, pose->o.z);
        matrix_rotate(90.0F, 0.0F, 1.0F, 0.0F);
        matrix_translate(side * (float)(t->xsiz - l->xsiz) * 0.05F, -t->zsiz * g * 0.1F,
                         pose->crouched ? -t->zsiz * 0.075F : 0.0F);
        matrix_rotate(side * st.forward * 45.0F * st.w, 1.0F, 0.0F, 0.0F);
        matrix_rotate(side * st.side * 45.0F * st.w, 0.0F, 0.0F, 1.0F);
        player_pose_part(pose, pose->leg, pose->p->team, HITBIT_LEGS);
        matrix_pop();
    }
}

static void player_pose_body(struct player_pose* pose, int id) {
    player_pose_head_torso(pose);
    if(pose->draw) {
        int carried = player_intel_carried(id);
        if(carried)
            player_pose_intel(pose, carried);
    }
    player_pose_legs(pose);
}

// The local player's tool bobs with walking speed, kicks, swings and rises
// into view after a switch.
static void player_pose_local_tool(struct player_pose* pose) {
    const struct player* p = pose->p;
    if(pose->local_fp)
        matrix_translate(0.0F, -0.2F, -0.2F);
    struct vec3f off = player_tool_offset_at(p, pose->local_fp, pose->now);
    float speed = sqrtf(p->velocity.x * p->velocity.x + p->velocity.z * p->velocity.z);
    float bob = speed * 4.0F * 0.1F * player_tri(player_frac(pose->now));
    matrix_translate(off.x, off.y, off.z + bob);
    if((p->input & INPUT_SPRINT) && !pose->crouched)
        matrix_rotate(45.0F, 1.0F, 0.0F, 0.0F);
    if(pose->now - p->tool_raise_time < 0.5F)
        matrix_rotate((p->tool_raise_time - pose->now) * 90.0F + 45.0F, 1.0F, 0.0F, 0.0F);
}

// Arms and the frame the tool is held in; leaves that frame on the matrix.
static void player_pose_arms(struct player_pose* pose) {
    const struct player* p = pose->p;
    const struct vec3f& o = pose->o;
    matrix_translate(pose->base.x, pose->base.y, pose->base.z);
    if(!pose->local_fp)
        matrix_translate(0.0F, pose->crouched ? -0.1F : -0.2F, 0.0F);
    matrix_pointAt(o.x, o.y, o.z);
    matrix_rotate(90.0F, 0.0F, 1.0F, 0.0F);
    if(pose->local)
        player_pose_local_tool(pose);
    else if((p->input & INPUT_SPRINT) && !pose->crouched)
        matrix_rotate(45.0F, 1.0F, 0.0F, 0.0F);
    if(pose->local_fp)
        return; // the first-person view shows no arms
    if(p->held_item == ITEM_SPADE) {
        struct player_swing sw = player_swing_at(p, false, pose->now);
        matrix_rotate(sw.x, 1.0F, 0.0F, 0.0F);
        matrix_rotate(sw.y, 0.0F, 1.0F, 0.0F);
    }
    player_pose_part(pose, &model_playerarms, p->team, HITBIT_ARMS);
}

static struct kv6_model* player_gun_model(uint8_t weapon) {
    switch(weapon) {
        case GUN_SMG: return &model_smg;
        case GUN_SHOTGUN: return &model_shotgun;
        default: return &model_semi;
    }
}

// The held item in the hand. Tools are not hit-tested.
static void player_pose_tool(struct player_pose* pose) {
    struct player* p = pose->p;
    matrix_translate(-0.34F, 0.0F, 1.0F);
    if(pose->local_fp && p->held_item == ITEM_SPADE && pose->now - p->tool_raise_time >= 0.5F) {
        // The first-person swing turns about the spade's grip.
        float grip = (model_spade.zpiv - model_spade.zsiz) * 0.05F;
        struct player_swing sw = player_swing_at(p, true, pose->now);
        matrix_translate(0.0F, grip, 0.0F);
        matrix_rotate(sw.x, 1.0F, 0.0F, 0.0F);
        matrix_rotate(sw.y, 0.0F, 1.0F, 0.0F);
        matrix_translate(0.0F, -grip, 0.0F);
    }
    if(!pose->draw)
        return;
    switch(p->held_item) {
        case ITEM_BLOCK:
            model_block.red = p->block_color.red / 255.0F;
            model_block.green = p->block_color.green / 255.0F;
            model_block.blue = p->block_color.blue / 255.0F;
            player_pose_part(pose, &model_block, p->team, 0);
            break;
        case ITEM_SPADE: player_pose_part(pose, &model_spade, p->team, 0); break;
        case ITEM_GUN:
            // Aiming down the sights, the in-game screen draws the scope instead.
            if(!(pose->local_fp && (p->buttons & BUTTON_SECONDARY)))
                player_pose_part(pose, player_gun_model(p->weapon), p->team, 0);
            break;
        case ITEM_GRENADE: player_pose_part(pose, &model_grenade, p->team, 0); break;
        default: break;
    }
}

// Where casings and tracers leave the held tool, in the frame the tool was
// posed in (world axes for everything but previews).
static void player_pose_muzzle(struct player* p) {
    float a[4] = {0.1F, 0.0F, -0.3F, 1.0F};
    float b[4] = {1.1F, 0.0F, -0.3F, 1.0F};
    matrix_vector(a);
    matrix_vector(b);
    p->muzzle_pos = {a[0], a[1], a[2]};
    p->muzzle_dir = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}

static void player_pose_living(struct player_pose* pose, int id) {
    if(!pose->local_fp)
        player_pose_body(pose, id);
    matrix_push();
    player_pose_arms(pose);
    player_pose_tool(pose);
    player_pose_muzzle(pose->p);
    matrix_pop();
}

int player_draw(struct player* p, int id, const struct ray* ray, bool draw) {
    float* selected = matrix_current;
    matrix_select(matrix_model);
    matrix_push();
    if(!draw)
        matrix_identity();
    struct player_pose pose = player_pose_make(p, id, ray, draw);
    if(draw) {
        kv6_calclight(movement_cell_of(p->pos.x), movement_cell_of(p->pos.y), movement_cell_of(p->pos.z));
        if(camera_mode == VIEW_FREE && p->team != TEAM_SPECTATORS && id < PLAYER_SLOTS)
            player_draw_name_tag(p);
    }
    if(p->alive)
        player_pose_living(&pose, id);
    else
        player_pose_corpse(&pose);
    matrix_pop();
    matrix_select(selected);
    return p->alive ? pose.bits : 0;
}

void player_draw_local(bool shown) {
    struct player* p = &players[local_player_id];
    float now = (float)player_clock();
    if(now - p->tool_switch_time < 0.3F) {
        // Hidden while the tool changes; the rise-in starts when this ends.
        p->tool_raise_time = now;
        if(p->buttons & BUTTON_PRIMARY)
            p->primary_start = now;
        p->buttons &= ~BUTTON_SECONDARY;
        return;
    }
    // Before the first spawn the slot holds no one to draw.
    if(!p->connected || !shown)
        return;
    float y = p->smooth_pos.y;
    p->smooth_pos.y = local_player_body_height;
    if(camera_mode == VIEW_FIRST_PERSON)
        glDepthRange(0.0, 0.05); // the tool is never hidden by walls
    matrix_select(matrix_projection);
    matrix_push();
    matrix_translate(0.0F, -0.25F, 0.0F);
    matrix_upload_p();
    matrix_select(matrix_model);
    player_draw(p, local_player_id, nullptr, true);
    matrix_select(matrix_projection);
    matrix_pop();
    matrix_upload_p();
    matrix_select(matrix_model);
    matrix_upload();
    glDepthRange(0.0, 1.0);
    p->smooth_pos.y = y;
}
