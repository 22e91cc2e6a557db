#include "sv_bot.h"

#include <algorithm>
#include <cmath>

#include "sv_game.h"
#include "sv_map.h"
#include "sv_rules.h"

static struct sv_bot {
    struct packet_vec3 goal; // map axes
    int target;              // enemy id, -1 none
    double target_since;     // when it came into sight
    double next_look;        // next search for a target
    double next_check;       // next progress check
    struct vec3f checked_at; // position at the last check
    int stuck;               // checks in a row without progress
    double strafe_until;
    uint8_t strafe;
    int ignored;          // an enemy the bot gave up on
    double ignored_until;
} sv_bots[SV_PLAYERS];

// Seconds from seeing an enemy to the first shot, and the aim error in
// radians each shot may have: bots are beatable.
static const double SV_BOT_REACTION = 0.6;
static const float SV_BOT_SPREAD = 0.045F;
static const float SV_BOT_TURN_RATE = 3.0F; // radians a second
static const float SV_BOT_SIGHT = 70.0F;
// An enemy that is still standing after this long is probably behind
// something the bot cannot shoot through; it looks elsewhere for a while.
static const double SV_BOT_PATIENCE = 6.0;
static const double SV_BOT_IGNORE = 4.0;

static uint32_t sv_bot_random(void) {
    static uint32_t state = 0x2545F491u;
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
}

// -1 .. 1
static float sv_bot_noise(void) {
    return (float)(sv_bot_random() % 20001) / 10000.0F - 1.0F;
}

int sv_bot_count(void) {
    int n = 0;
    for(const struct sv_player& p : sv_players)
        n += p.used && p.bot;
    return n;
}

void sv_bot_set_count(int n) {
    // Bots never take the last free slot: a newcomer always finds one.
    n = std::min(n, std::max(0, SV_PLAYERS - 1 - sv_game_people_count()));
    while(sv_bot_count() < n && sv_game_add_bot() >= 0) {
    }
    for(int id = SV_PLAYERS - 1; id >= 0 && sv_bot_count() > n; id--)
        if(sv_players[id].used && sv_players[id].bot)
            sv_game_remove(id);
}

void sv_bot_spawned(int id) {
    sv_bots[id] = {};
    sv_bots[id].target = -1;
    sv_bots[id].ignored = -1;
    sv_bots[id].checked_at = sv_players[id].body.pos;
}

static struct packet_vec3 sv_bot_map_pos(int id) {
    const struct vec3f& w = sv_players[id].body.pos;
    return packet_point_to_map({w.x, w.y, w.z});
}

static struct packet_vec3 sv_bot_random_goal(struct packet_vec3 near) {
    float x = near.x + sv_bot_noise() * 60.0F, y = near.y + sv_bot_noise() * 60.0F;
    x = x < 8 ? 8 : (x > 504 ? 504 : x);
    y = y < 8 ? 8 : (y > 504 ? 504 : y);
    return {x, y, 0};
}

// The enemy intel, home with it, or the nearest territory not yet owned.
static struct packet_vec3 sv_bot_objective(int id) {
    const struct sv_player* p = &sv_players[id];
    struct packet_vec3 at = sv_bot_map_pos(id);
    if(sv_game_mode() == GAMEMODE_CTF) {
        const struct sv_ctf* ctf = sv_game_ctf();
        int enemy = 1 - p->team;
        if(ctf->carrier[enemy] == id)
            return ctf->base[p->team];
        return ctf->intel[enemy];
    }
    const struct sv_tc* tc = sv_game_tc();
    float best = 1e30F;
    struct packet_vec3 goal = sv_bot_random_goal(at);
    for(int k = 0; k < tc->count; k++) {
        const struct sv_territory* t = &tc->territories[k];
        float dx = t->pos.x - at.x, dy = t->pos.y - at.y;
        if(t->owner != p->team && dx * dx + dy * dy < best) {
            best = dx * dx + dy * dy;
            goal = t->pos;
        }
    }
    return goal;
}

bool sv_bot_can_see(int id, int target) {
    const struct sv_player* p = &sv_players[id];
    const struct sv_player* t = &sv_players[target];
    if(!t->used || !t->alive || t->team == p->team || t->team > 1)
        return false;
    struct vec3f a = sv_game_eye(id), b = sv_game_eye(target);
    float dx = b.x - a.x, dy = b.y - a.y, dz = b.z - a.z;
    if(dx * dx + dy * dy + dz * dz > SV_BOT_SIGHT * SV_BOT_SIGHT)
        return false;
    return sv_map_clear_line(packet_point_to_map({a.x, a.y, a.z}), packet_point_to_map({b.x, b.y - 0.5F, b.z}));
}

static void sv_bot_look_for_target(int id, double now) {
    struct sv_bot* bot = &sv_bots[id];
    if(bot->target >= 0 && now - bot->target_since > SV_BOT_PATIENCE) {
        bot->ignored = bot->target;
        bot->ignored_until = now + SV_BOT_IGNORE;
        bot->target = -1;
    }
    if(bot->target >= 0 && sv_bot_can_see(id, bot->target))
        return;
    bot->target = -1;
    float best = 1e30F;
    const struct vec3f& me = sv_players[id].body.pos;
    for(int k = 0; k < SV_PLAYERS; k++) {
        if(k == id || (k == bot->ignored && now < bot->ignored_until) || !sv_bot_can_see(id, k))
            continue;
        const struct vec3f& o = sv_players[k].body.pos;
        float d2 = (o.x - me.x) * (o.x - me.x) + (o.y - me.y) * (o.y - me.y) + (o.z - me.z) * (o.z - me.z);
        if(d2 < best) {
            best = d2;
            bot->target = k;
        }
    }
    if(bot->target >= 0)
        bot->target_since = now;
}

static struct vec3f sv_bot_normalised(struct vec3f v) {
    float n = sqrtf(v.x * v.x + v.y * v.y + v.z * v.z);
    return n > 1e-6F ? vec3f{v.x / n, v.y / n, v.z / n} : vec3f{1.0F, 0.0F, 0.0F};
}

// Turns the look towards `want` by at most the turn rate.
static void sv_bot_turn(struct player* body, struct vec3f want, float dt) {
    want = sv_bot_normalised(want);
    struct vec3f o = body->orientation;
    float dot = o.x * want.x + o.y * want.y + o.z * want.z;
    float angle = acosf(dot > 1.0F ? 1.0F : (dot < -1.0F ? -1.0F : dot));
    float step = SV_BOT_TURN_RATE * dt;
    if(angle <= step) {
        body->orientation = want;
        return;
    }
    float k = step / angle;
    body->orientation = sv_bot_normalised({o.x + (want.x - o.x) * k, o.y + (want.y - o.y) * k, o.z + (want.z - o.z) * k});
}

// A bot that jumping did not free digs through what stands in its way,
// from the feet to above the head, with the spade's dig.
static void sv_bot_dig_ahead(int id) {
    const struct player* body = &sv_players[id].body;
    struct packet_vec3 at = sv_bot_map_pos(id);
    struct packet_vec3 o = packet_vector_to_map({body->orientation.x, body->orientation.y, body->orientation.z});
    float length = sqrtf(o.x * o.x + o.y * o.y);
    if(!(length > 0.01F))
        return;
    int x = (int)floorf(at.x + o.x / length), y = (int)floorf(at.y + o.y / length);
    // The dig clears its block and the ones above and below: centred one
    // above the lowest cell of the body, it clears the three the body
    // fills and leaves the ground.
    int lowest = (int)floorf(at.z + 2.24F);
    struct packet_block b = {x, y, lowest - 1};
    if(sv_map_dig(b)) {
        struct PacketBlockAction dig = {(uint8_t)id, 2, b};
        sv_game_all(dig);
    }
}

// Every second: a bot that hardly moved jumps, and after a few tries walks
// somewhere else.
static void sv_bot_check_progress(int id, double now) {
    struct sv_bot* bot = &sv_bots[id];
    struct player* body = &sv_players[id].body;
    if(now < bot->next_check)
        return;
    bot->next_check = now + 1.0;
    float dx = body->pos.x - bot->checked_at.x, dz = body->pos.z - bot->checked_at.z;
    bot->checked_at = body->pos;
    if(dx * dx + dz * dz > 1.0F || bot->target >= 0) {
        bot->stuck = 0;
        return;
    }
    bot->stuck++;
    if(!body->in_air)
        body->jump_requested = 1;
    if(bot->stuck == 2)
        sv_bot_dig_ahead(id);
    if(bot->stuck >= 3) {
        bot->goal = sv_bot_random_goal(sv_bot_map_pos(id));
        bot->stuck = 0;
    }
}

static void sv_bot_walk(int id, float dt) {
    struct sv_bot* bot = &sv_bots[id];
    struct player* body = &sv_players[id].body;
    struct packet_vec3 at = sv_bot_map_pos(id);
    float dx = bot->goal.x - at.x, dy = bot->goal.y - at.y;
    if(dx * dx + dy * dy < 4.0F) {
        // There: the next objective, or a wander when that is here too.
        bot->goal = sv_bot_objective(id);
        if((bot->goal.x - at.x) * (bot->goal.x - at.x) + (bot->goal.y - at.y) * (bot->goal.y - at.y) < 4.0F)
            bot->goal = sv_bot_random_goal(at);
        return;
    }
    // Level look along the way (world axes: the map's y is the world's z).
    sv_bot_turn(body, {dx, 0.0F, dy}, dt);
    body->input = INPUT_UP;
}

static void sv_bot_set_buttons(int id, uint8_t buttons) {
    struct player* body = &sv_players[id].body;
    if(body->buttons == buttons)
        return;
    body->buttons = buttons;
    struct PacketWeaponInput m = {(uint8_t)id, buttons};
    sv_game_all(m);
}

static void sv_bot_reload(int id, double now) {
    struct sv_player* p = &sv_players[id];
    if(p->reload_done == 0) {
        p->reload_done = now + 2.5;
        sv_bot_set_buttons(id, 0);
        return;
    }
    if(now < p->reload_done)
        return;
    p->reload_done = 0;
    int n = sv_rules_magazine(p->weapon) - p->magazine;
    n = n < p->reserve ? n : p->reserve;
    p->magazine += n;
    p->reserve -= n;
    struct PacketWeaponReload m = {(uint8_t)id, (uint8_t)p->magazine, (uint8_t)p->reserve};
    sv_game_all(m);
}

static void sv_bot_shoot(int id, double now) {
    struct sv_player* p = &sv_players[id];
    if(p->magazine <= 0) {
        if(p->reserve > 0)
            sv_bot_reload(id, now);
        return;
    }
    sv_bot_set_buttons(id, BUTTON_PRIMARY);
    if(now - p->last_shot < sv_rules_fire_delay(p->weapon))
        return;
    p->last_shot = now;
    p->magazine--;
    for(int k = 0; k < sv_rules_pellets(p->weapon); k++) {
        struct vec3f o = p->body.orientation;
        float s = SV_BOT_SPREAD * (p->weapon == GUN_SHOTGUN ? 1.5F : 1.0F);
        sv_game_fire(id, sv_bot_normalised({o.x + sv_bot_noise() * s, o.y + sv_bot_noise() * s, o.z + sv_bot_noise() * s}));
    }
}

// Faces the target, strafes, and fires once it has had time to react and
// the aim is near.
static void sv_bot_fight(int id, double now, float dt) {
    struct sv_bot* bot = &sv_bots[id];
    struct player* body = &sv_players[id].body;
    struct vec3f eye = sv_game_eye(id);
    const struct vec3f& t = sv_players[bot->target].body.smooth_pos;
    struct vec3f want = sv_bot_normalised({t.x - eye.x, t.y + 0.4F - eye.y, t.z - eye.z});
    sv_bot_turn(body, want, dt);
    if(now >= bot->strafe_until) {
        bot->strafe_until = now + 0.6 + (sv_bot_random() % 100) / 100.0;
        bot->strafe = (uint8_t)(sv_bot_random() % 3);
    }
    body->input = bot->strafe == 0 ? 0 : (bot->strafe == 1 ? INPUT_LEFT : INPUT_RIGHT);
    const struct vec3f& o = body->orientation;
    bool aimed = o.x * want.x + o.y * want.y + o.z * want.z > 0.99F;
    if(aimed && now - bot->target_since >= SV_BOT_REACTION)
        sv_bot_shoot(id, now);
    else if(sv_players[id].reload_done == 0)
        sv_bot_set_buttons(id, 0);
}

void sv_bot_think(int id, double now, float dt) {
    struct sv_bot* bot = &sv_bots[id];
    struct sv_player* p = &sv_players[id];
    if(p->body.held_item != ITEM_GUN)
        p->body.held_item = ITEM_GUN;
    if(bot->goal.x == 0 && bot->goal.y == 0)
        bot->goal = sv_bot_objective(id);
    if(now >= bot->next_look) {
        bot->next_look = now + 0.2;
        sv_bot_look_for_target(id, now);
    }
    if(p->reload_done != 0)
        sv_bot_reload(id, now);
    if(bot->target >= 0 && sv_players[bot->target].alive) {
        sv_bot_fight(id, now, dt);
    } else {
        bot->target = -1;
        sv_bot_set_buttons(id, 0);
        sv_bot_walk(id, dt);
    }
    sv_bot_check_progress(id, now);
}
