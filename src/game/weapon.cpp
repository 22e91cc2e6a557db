#include "weapon.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "aabb.h"
#include "camera.h"
#include "lcg.h"
#include "map.h"
#include "match.h"
#include "outbox.h"
#include "packet.h"
#include "particle.h"
#include "sound.h"
#include "tracer.h"

uint8_t local_player_magazine;
uint8_t local_player_reserve;
uint8_t gun_reloading;
float gun_reload_start;
float gun_last_shot;

struct gun_kind {
    int magazine;
    int reserve;
    float delay;
    int pellets;
    float spread;
    float kick_up;
    float kick_side;
    int block_damage;
    // What the practice server takes from a body hit (per pellet): a
    // figure for the weapon choice, never used to judge a hit.
    int body_damage;
    float recoil;
    const struct sound_wav* shot;
    const struct sound_wav* reload;
};

static const struct gun_kind gun_kinds[] = {
    {10, 50, 0.5F, 1, 0.006F, 0.05F, 0.0001F, 50, 49, 0.3F, &sound_semishoot, &sound_semireload},
    {30, 120, 0.1F, 1, 0.012F, 0.0125F, 0.00005F, 34, 29, 0.125F, &sound_smgshoot, &sound_smgreload},
    {6, 48, 1.0F, 8, 0.024F, 0.1F, 0.0002F, 20, 27, 0.75F, &sound_shotgunshoot, &sound_shotgunreload},
};

// Rifle and SMG load the whole magazine at once; the shotgun one shell at
// a time.
static constexpr float GUN_RELOAD_SECONDS = 2.5F;
static constexpr float SHELL_RELOAD_SECONDS = 0.5F;
// A tool cannot be used for this long after it was raised or switched to.
static constexpr float TOOL_LOCK_SECONDS = 0.5F;
static constexpr float SHOT_RANGE = 128.0F;
static constexpr float SPADE_RANGE = 4.0F;
// Servers take a block action only from a player whose distance to the
// block, rounded down, is at most this.
static constexpr float TOOL_REACH = 4.0F;
static constexpr int SPADE_BLOCK_DAMAGE = 50;
static constexpr int BLOCKS_MAX = 50;

enum {
    BLOCK_ACTION_DESTROY = 1,
    BLOCK_ACTION_DIG = 2,
};

static const struct gun_kind* gun_kind_of(int weapon) {
    if(weapon < 0 || weapon >= (int)(sizeof(gun_kinds) / sizeof(gun_kinds[0])))
        return nullptr;
    return &gun_kinds[weapon];
}

int gun_magazine_size(int weapon) {
    const struct gun_kind* g = gun_kind_of(weapon);
    return g ? g->magazine : 0;
}

int gun_reserve_size(int weapon) {
    const struct gun_kind* g = gun_kind_of(weapon);
    return g ? g->reserve : 0;
}

int gun_body_damage(int weapon) {
    const struct gun_kind* g = gun_kind_of(weapon);
    return g ? g->body_damage : 0;
}

int gun_pellets(int weapon) {
    const struct gun_kind* g = gun_kind_of(weapon);
    return g ? g->pellets : 0;
}

const char* gun_name(int weapon) {
    static const char* const names[] = {"Rifle", "SMG", "Shotgun"};
    return gun_kind_of(weapon) ? names[weapon] : "Gun";
}

void gun_describe(int weapon, char* first, int first_size, char* second, int second_size) {
    float delay = gun_fire_delay(weapon);
    int rate = delay > 0.0F ? (int)(1.0F / delay + 0.5F) : 0;
    if(gun_pellets(weapon) > 1)
        snprintf(first, (size_t)first_size, "%i x %i damage, %i rounds", gun_pellets(weapon), gun_body_damage(weapon),
                 gun_magazine_size(weapon));
    else
        snprintf(first, (size_t)first_size, "%i damage, %i rounds", gun_body_damage(weapon), gun_magazine_size(weapon));
    snprintf(second, (size_t)second_size, "%i shot%s a second", rate, rate == 1 ? "" : "s");
}

float gun_fire_delay(int weapon) {
    const struct gun_kind* g = gun_kind_of(weapon);
    return g ? g->delay : 0.0F;
}

float gun_recoil_distance(int weapon) {
    const struct gun_kind* g = gun_kind_of(weapon);
    return g ? g->recoil : 0.0F;
}

static float weapon_now(void) {
    return (float)player_clock();
}

static struct player* local_player(void) {
    return &players[local_player_id];
}

// --- Effects ---------------------------------------------------------------

static void effect_debris(uint32_t colour, float x, float y, float z) {
    particle_spawn_burst(colour, x, y, z, 2.5F, 1.0F, 4, 0.1F, 0.25F);
}

static void effect_blood(float x, float y, float z) {
    particle_spawn_burst(0x0000FFu, x, y, z, 3.5F, 1.0F, 8, 0.1F, 0.4F);
}

static void effect_tracer(int kind, struct vec3f from, struct vec3f velocity) {
    tracer_spawn(kind, from.x, from.y, from.z, velocity.x, velocity.y, velocity.z);
}

static void effect_casing(const struct player* p) {
    particle_spawn_casing(p);
}

static void play_world(const struct sound_wav* wav, float x, float y, float z, int attach) {
    struct sound_source* s = sound_create(nullptr, SOUND_WORLD, wav, x, y, z);
    if(attach >= 0)
        s->player = attach;
}

static void play_local(const struct sound_wav* wav) {
    sound_create(nullptr, SOUND_LOCAL, wav, 0.0F, 0.0F, 0.0F);
}

// Debris from the face the ray came in through, in the block's colour.
static void effect_block_hit(const struct hit_result* r) {
    uint32_t colour = map_get((int)r->x, (int)r->y, (int)r->z);
    effect_debris(colour, r->prev_x + 0.5F, r->prev_y + 0.5F, r->prev_z + 0.5F);
}

// Blood where the part was hit; answers the part.
static int effect_victim_blood(const struct hit_result* r) {
    const struct player* victim = &players[r->player];
    int part = hit_part_from_bits(r->parts);
    effect_blood(victim->smooth_pos.x, victim->smooth_pos.y + hit_part_blood_offset(part), victim->smooth_pos.z);
    return part;
}

// A bullet in a player: a whack for the head, a thud elsewhere, and blood.
static int effect_player_hit(const struct hit_result* r) {
    const struct player* victim = &players[r->player];
    int part = effect_victim_blood(r);
    play_world(part == HITPART_HEAD ? &sound_whack : &sound_hitplayer, victim->pos.x, victim->pos.y, victim->pos.z,
               r->player);
    return part;
}

// --- Messages ----------------------------------------------------------------

static void send_block_action(uint8_t action, const struct hit_result* r) {
    struct PacketBlockAction m = {};
    m.player_id = local_player_id;
    m.action = action;
    m.block = packet_block_to_map({(int32_t)r->x, (int32_t)r->y, (int32_t)r->z});
    outbox_send_packet(&m);
}

// --- Destroys on their way ------------------------------------------------------
// A broken block stays until the server's removal comes back, a round trip
// later; hits in between break it again, and a server gives a block back
// for every destroy it gets. Each cell's destroy is sent once and then
// remembered until its removal arrives or a second passes (a destroy the
// server refused may be tried again).

static constexpr float PENDING_DESTROY_SECONDS = 1.0F;
#define PENDING_DESTROYS 32

static struct pending_destroy {
    int32_t x, y, z;
    float time = -1e9F; // when the destroy was sent; an entry is free once it is old
} pending_destroys[PENDING_DESTROYS];

static struct pending_destroy* pending_destroy_find(int32_t x, int32_t y, int32_t z, float now) {
    for(struct pending_destroy& d : pending_destroys)
        if(d.x == x && d.y == y && d.z == z && now - d.time < PENDING_DESTROY_SECONDS)
            return &d;
    return nullptr;
}

// The entry to overwrite: the oldest.
static struct pending_destroy* pending_destroy_slot(void) {
    struct pending_destroy* oldest = &pending_destroys[0];
    for(struct pending_destroy& d : pending_destroys)
        if(d.time < oldest->time)
            oldest = &d;
    return oldest;
}

// Sends the destroy of the hit cell unless one is already on its way;
// true when it was sent.
static bool send_block_destroy(const struct hit_result* r) {
    int32_t x = (int32_t)r->x, y = (int32_t)r->y, z = (int32_t)r->z;
    float now = weapon_now();
    if(pending_destroy_find(x, y, z, now))
        return false;
    send_block_action(BLOCK_ACTION_DESTROY, r);
    *pending_destroy_slot() = {x, y, z, now};
    return true;
}

void tool_destroy_removed(int x, int y, int z) {
    for(struct pending_destroy& d : pending_destroys)
        if(d.x == x && d.y == y && d.z == z)
            d.time = -1e9F;
}

void tool_destroys_forget(void) {
    for(struct pending_destroy& d : pending_destroys)
        d = {0, 0, 0, -1e9F};
}

bool tool_block_in_reach(const struct player* p, int x, int y, int z) {
    float dx = (float)x - p->pos.x, dy = (float)y - p->pos.y, dz = (float)z - p->pos.z;
    // A distance of 4.99 rounds down to 4: allowed.
    return dx * dx + dy * dy + dz * dz < (TOOL_REACH + 1) * (TOOL_REACH + 1);
}

float gun_last_hit = -1e9F;

static void send_hit(uint8_t victim, int kind) {
    // The hit marker shows that the shot reached a player; the server
    // still decides the damage.
    gun_last_hit = weapon_now();
    sound_create(nullptr, SOUND_LOCAL, &sound_hitmark, 0.0F, 0.0F, 0.0F);
    struct PacketHit m = {victim, (uint8_t)kind};
    outbox_send_packet(&m);
}

static void send_orientation(const struct player* p) {
    struct PacketOrientationData m = {packet_vector_to_map({p->orientation.x, p->orientation.y, p->orientation.z})};
    outbox_send_packet(&m);
}

// --- Local gun ---------------------------------------------------------------

void gun_refill(void) {
    int weapon = local_player()->weapon;
    local_player_magazine = (uint8_t)gun_magazine_size(weapon);
    local_player_reserve = (uint8_t)gun_reserve_size(weapon);
    gun_reloading = 0;
}

void gun_start_reload(void) {
    if(local_player_reserve == 0 || gun_reloading)
        return;
    const struct player* p = local_player();
    int m = gun_magazine_size(p->weapon);
    int n = std::min({m, (int)local_player_reserve, m - (int)local_player_magazine});
    if(n < 1)
        return;
    gun_reload_start = weapon_now();
    gun_reloading = 1;
    play_local(gun_kind_of(p->weapon)->reload);
    struct PacketWeaponReload m_reload = {local_player_id, local_player_magazine, local_player_reserve};
    outbox_send_packet(&m_reload);
}

void gun_cancel_reload(void) {
    struct player* p = local_player();
    if(!gun_reloading || p->weapon != GUN_SHOTGUN)
        return;
    gun_reloading = 0;
    p->toolbar_visible = 0;
    p->tool_raise_time = 0.0F;
    p->tool_switch_time = 0.0F;
}

// One shell per step; the last one (magazine full or reserve empty) cocks
// the gun. A reserve emptied by the server mid-reload just ends it.
static void gun_reload_shell(float now) {
    if(now - gun_reload_start < SHELL_RELOAD_SECONDS)
        return;
    int m = gun_magazine_size(GUN_SHOTGUN);
    if(local_player_reserve > 0 && local_player_magazine < m) {
        local_player_reserve--;
        local_player_magazine++;
    }
    if(local_player_magazine >= m || local_player_reserve == 0) {
        gun_reloading = 0;
        play_local(&sound_cock);
    } else {
        gun_reload_start = now;
        play_local(&sound_shotgunreload);
    }
}

static void gun_reload_magazine(float now, int weapon) {
    if(now - gun_reload_start < GUN_RELOAD_SECONDS)
        return;
    gun_reloading = 0;
    int m = gun_magazine_size(weapon);
    int n = std::max(0, std::min({m, (int)local_player_reserve, m - (int)local_player_magazine}));
    local_player_magazine = (uint8_t)(local_player_magazine + n);
    local_player_reserve = (uint8_t)(local_player_reserve - n);
}

void gun_frame(void) {
    struct player* p = local_player();
    float now = weapon_now();
    if(gun_reloading) {
        if(p->weapon == GUN_SHOTGUN)
            gun_reload_shell(now);
        else
            gun_reload_magazine(now, p->weapon);
        // The tool bar stays up and the gun stays locked while reloading.
        if(p->held_item == ITEM_GUN) {
            p->tool_switch_time = now;
            p->toolbar_time = now;
            p->toolbar_visible = 1;
        }
        return;
    }
    if(screen_state != SCREEN_NONE)
        return;
    const struct gun_kind* g = gun_kind_of(p->weapon);
    if(!g || now - p->tool_switch_time < TOOL_LOCK_SECONDS || !(p->buttons & BUTTON_PRIMARY)
       || p->held_item != ITEM_GUN || local_player_magazine == 0 || now - gun_last_shot < g->delay)
        return;
    gun_fire();
    local_player_magazine--;
    gun_last_shot = now;
}

void gun_add_spread(const struct player* p, struct vec3f* dir) {
    const struct gun_kind* g = gun_kind_of(p->weapon);
    // Two values of 0..32767 each give a spread of -s .. s per axis.
    float s = g ? g->spread * 0.00006103888F : 0.0F;
    float a = (p->buttons & BUTTON_SECONDARY) ? 0.5F : 1.0F;
    float c = !(p->input & INPUT_CROUCH) || p->weapon == GUN_SHOTGUN ? 1.0F : 0.5F;
    float* axes[3] = {&dir->x, &dir->y, &dir->z};
    for(float* v : axes) {
        int r1 = lcg_rand();
        int r2 = lcg_rand();
        *v += s * (float)(r1 - r2) * a * c;
    }
}

static struct vec3f gun_origin(const struct player* p) {
    return {p->smooth_pos.x, p->smooth_pos.y + player_eye_offset(p), p->smooth_pos.z};
}

static struct vec3f tracer_velocity_of(struct vec3f dir, const struct player* p) {
    tracer_velocity(&dir, p);
    return dir;
}

static void gun_fire_pellet(struct player* p, const struct gun_kind* g) {
    struct vec3f dir = p->orientation;
    gun_add_spread(p, &dir);
    struct vec3f o = gun_origin(p);
    struct hit_result r;
    hit_scan_all(&r, local_player_id, o.x, o.y, o.z, dir.x, dir.y, dir.z, SHOT_RANGE);
    outbox_send_buttons();
    send_orientation(p);
    if(r.type == HIT_BLOCK) {
        int damage = map_damage_at((int)r.x, (int)r.y, (int)r.z, g->block_damage, weapon_now());
        if(damage == 100)
            send_block_destroy(&r);
        else
            effect_block_hit(&r);
    } else if(r.type == HIT_PLAYER) {
        send_hit(r.player, effect_player_hit(&r));
    }
    effect_tracer(p->weapon, o, tracer_velocity_of(dir, p));
}

// The view climbs with every shot and wanders sideways with the clock;
// moving or jumping doubles it, crouching halves it.
static void gun_kick_view(const struct player* p, const struct gun_kind* g, double now) {
    float v = g->kick_up;
    long long t = (long long)(now * 1000.0);
    float h = ((float)(t % 512) - 255.5F) * g->kick_side;
    if(!(t & 512))
        h = -h;
    if((p->input & (INPUT_UP | INPUT_DOWN | INPUT_LEFT | INPUT_RIGHT)) && !(p->buttons & BUTTON_SECONDARY))
        v *= 2.0F, h *= 2.0F;
    if(p->in_air)
        v *= 2.0F, h *= 2.0F;
    else if(p->input & INPUT_CROUCH)
        v *= 0.5F, h *= 0.5F;
    float oy = p->orientation.y;
    camera_rot_y += h * sqrtf(std::max(1.0F - oy * oy * oy * oy, 0.0F));
    camera_rot_x -= v;
    camera_limit_angles();
    camera_publish();
}

void gun_fire(void) {
    struct player* p = local_player();
    const struct gun_kind* g = gun_kind_of(p->weapon);
    if(!g)
        return;
    for(int k = 0; k < g->pellets; k++)
        gun_fire_pellet(p, g);
    gun_kick_view(p, g, player_clock());
    play_local(g->shot);
    effect_casing(p);
}

// --- Remote gunfire ----------------------------------------------------------

void remote_gun_frame(struct player* p, int id) {
    if(id == local_player_id || !p->connected || !p->alive || p->held_item != ITEM_GUN)
        return;
    const struct gun_kind* g = gun_kind_of(p->weapon);
    float now = weapon_now();
    if(!g || !(p->buttons & BUTTON_PRIMARY) || !(now - p->last_shot > g->delay) || p->ammo <= 0)
        return;
    p->ammo--;
    play_world(g->shot, p->pos.x, p->pos.y, p->pos.z, id);
    struct vec3f dir = p->orientation;
    gun_add_spread(p, &dir);
    struct vec3f o = gun_origin(p);
    struct hit_result r;
    hit_scan_all(&r, id, o.x, o.y, o.z, dir.x, dir.y, dir.z, SHOT_RANGE);
    effect_tracer(p->weapon, o, tracer_velocity_of(dir, p));
    effect_casing(p);
    if(r.type == HIT_BLOCK)
        effect_block_hit(&r);
    else if(r.type == HIT_PLAYER)
        effect_player_hit(&r);
    p->last_shot = now;
}

// --- Automatic tool switch -----------------------------------------------------

static void tool_switch_to(struct player* p, uint8_t tool) {
    local_player_previous_tool = p->held_item;
    p->held_item = tool;
}

void tool_auto_switch(struct player* p) {
    uint8_t before = p->held_item;
    if(p->held_item == ITEM_GRENADE && local_player_grenades == 0)
        tool_switch_to(p, ITEM_GUN);
    if(p->held_item == ITEM_GUN && local_player_magazine + local_player_reserve == 0)
        tool_switch_to(p, ITEM_BLOCK);
    if(p->held_item == ITEM_BLOCK && local_player_blocks == 0)
        tool_switch_to(p, ITEM_SPADE);
    if(p->held_item == before)
        return;
    float now = weapon_now();
    p->tool_switch_time = now;
    p->toolbar_time = now;
    p->toolbar_visible = 1;
}

// --- Spade -----------------------------------------------------------------------

static void spade_release(struct player* p) {
    p->spade_swinging = 0;
    if(p->spade_swing_kind == 1)
        p->spade_swing_kind = 0;
    else if(p->spade_swing_kind == 2)
        p->spade_swing_time = 0.0F;
}

static void spade_hit_block(const struct hit_result* r, bool local) {
    play_world(&sound_hitground, r->x + 0.5F, r->y + 0.5F, r->z + 0.5F, -1);
    if(local) {
        int damage = map_damage_at((int)r->x, (int)r->y, (int)r->z, SPADE_BLOCK_DAMAGE, weapon_now());
        if(damage == 100) {
            // One block gained per destroy sent: the server gives one for each.
            if(send_block_destroy(r))
                local_player_blocks = (uint8_t)std::min(local_player_blocks + 1, BLOCKS_MAX);
            return;
        }
    }
    effect_block_hit(r);
}

// What the spade reaches: the view's hit within its range, where a block
// also lies within the server's reach (a steep swing down into a pit
// reaches less far than the range, which is measured across).
static void spade_view_hit(struct hit_result* r, const struct player* p, int id) {
    player_view_hit(r, id, SPADE_RANGE);
    if(r->type == HIT_BLOCK && !tool_block_in_reach(p, (int)r->x, (int)r->y, (int)r->z))
        r->type = HIT_NOTHING;
}

bool spade_dig_target(int* x, int* y, int* z) {
    const struct player* p = &players[local_player_id];
    if(!p->connected || !p->alive || p->held_item != ITEM_SPADE)
        return false;
    struct hit_result r;
    spade_view_hit(&r, p, local_player_id);
    if(r.type != HIT_BLOCK)
        return false;
    *x = (int)r.x, *y = (int)r.y, *z = (int)r.z;
    return true;
}

// A server counts a tool's hit only while it knows the button is down: the
// buttons go out before what the swing sends (as a shot's do), not with
// the frame's state after it.
static void spade_hit(struct player* p, int id, float now) {
    bool local = id == local_player_id;
    if(local)
        outbox_send_buttons();
    struct hit_result r;
    spade_view_hit(&r, p, id);
    if(r.type == HIT_BLOCK) {
        spade_hit_block(&r, local);
    } else if(r.type == HIT_PLAYER) {
        play_world(&sound_whack, p->pos.x, p->pos.y, p->pos.z, id);
        effect_victim_blood(&r);
        if(local)
            send_hit(r.player, HITPART_MELEE);
    } else {
        play_world(&sound_woosh, p->pos.x, p->pos.y, p->pos.z, id);
    }
    p->spade_swing_kind = 1;
    p->spade_swinging = 1;
    p->spade_swing_time = now;
}

// The first dig after a press only winds the swing up; each one after it
// asks the server to remove a column of three blocks.
static void spade_dig(struct player* p, int id, float now) {
    if(id == local_player_id)
        outbox_send_buttons();
    if(p->spade_swinging) {
        struct hit_result r;
        spade_view_hit(&r, p, id);
        if(r.type == HIT_BLOCK) {
            play_world(&sound_hitground, r.x + 0.5F, r.y + 0.5F, r.z + 0.5F, -1);
            if(id == local_player_id)
                send_block_action(BLOCK_ACTION_DIG, &r);
        } else {
            play_world(&sound_woosh, p->pos.x, p->pos.y, p->pos.z, id);
        }
    }
    p->spade_swing_kind = 2;
    p->spade_swinging = 1;
    p->spade_swing_time = now;
}

void spade_frame(struct player* p, int id) {
    if(!(p->buttons & (BUTTON_PRIMARY | BUTTON_SECONDARY))) {
        spade_release(p);
        return;
    }
    float now = weapon_now();
    if(!p->connected || !p->alive || p->held_item != ITEM_SPADE || now - p->tool_raise_time < TOOL_LOCK_SECONDS)
        return;
    if((p->buttons & BUTTON_PRIMARY) && now - p->spade_swing_time > 0.2F)
        spade_hit(p, id, now);
    if((p->buttons & BUTTON_SECONDARY) && now - p->spade_swing_time > 1.0F)
        spade_dig(p, id, now);
}
