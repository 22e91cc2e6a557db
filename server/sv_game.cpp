/*
 * Runs the match over one table of player slots and one record of the round, both driven by the
 * tick. A slot is filled by a connection or a bot, takes part once it has joined, which also
 * spawns it, and is wiped on removal. Each tick stores the time, moves and respawns players,
 * settles the objectives, steps the grenades and sends positions; a won round only sets a restart
 * time, which the end of a tick acts on. A map must be loaded before the start, because objectives
 * and spawns are laid on its ground.
 */
#include "sv_game.h"

#include <cmath>
#include <initializer_list>
#include <cstdio>
#include <cstring>

#include "log.h"
#include "map.h"
#include "movement.h"
#include "paths.h"
#include "sv_bot.h"
#include "sv_client.h"
#include "sv_grenade.h"
#include "sv_map.h"
#include "sv_rules.h"

// The index is the player id in the packets, so a player keeps his slot for as long as he stays.
struct sv_player sv_players[SV_PLAYERS];

static struct {
    char name[32];
    int mode;
    uint8_t capture_limit;
    struct sv_ctf ctf;
    struct sv_tc tc;
    // Time of the current tick: code that runs within one tick sees the same value, however long
    // the tick takes.
    double now;
    double next_motion;
    double restart_at; // a won round starts again then; 0 = none
} sv_game;

// Motion goes out 20 times a second.
static const double SV_MOTION_INTERVAL = 0.05;
// Seconds between two refills at a supply point, and from a spawn to the first one.
static const double SV_RESTOCK_INTERVAL = 10.0;
// Seconds from the winning capture to the new round; the objectives stand still meanwhile.
static const double SV_ROUND_PAUSE = 8.0;

double sv_game_now(void) {
    return sv_game.now;
}

int sv_game_mode(void) {
    return sv_game.mode;
}

const struct sv_ctf* sv_game_ctf(void) {
    return &sv_game.ctf;
}

const struct sv_tc* sv_game_tc(void) {
    return &sv_game.tc;
}

int sv_game_player_count(void) {
    int n = 0;
    for(const struct sv_player& p : sv_players)
        n += p.used;
    return n;
}

// Slots that are not ready are passed over, and an `except` that is no slot's id leaves nobody
// out.
void sv_game_broadcast(uint8_t packet_id, const void* payload, size_t length, int except) {
    for(int id = 0; id < SV_PLAYERS; id++)
        if(sv_players[id].used && sv_players[id].ready && id != except)
            sv_net_send(id, packet_id, payload, length);
}

void sv_game_say(int to, const char* text) {
    struct PacketChatMessage m = {};
    // 255 is no slot's id, and relayed chat only has kinds 0 and 1, so clients can tell these
    // lines from a player's.
    m.player_id = 255;
    m.kind = 2;
    snprintf(m.text, sizeof m.text, "%s", text);
    if(to >= 0)
        sv_net_packet(to, m);
    else
        sv_game_all(m);
    log_info("%s%s", to >= 0 ? "(to one) " : "", text);
}

// ---- objectives on the map ----

// A point on the ground of column (x, y), as objectives lie.
static struct packet_vec3 sv_game_ground_point(int x, int y) {
    // The half puts the point in the middle of the column: (112, 256) gives 112.5, 256.5.
    return {x + 0.5F, y + 0.5F, (float)sv_map_top(x, y)};
}

static void sv_game_place_objectives(void) {
    // Team 1 holds the west, team 2 the east; the intel sits in front of
    // the base, towards the middle.
    struct packet_vec3 intel[2] = {sv_game_ground_point(112, 256), sv_game_ground_point(400, 256)};
    struct packet_vec3 base[2] = {sv_game_ground_point(80, 256), sv_game_ground_point(432, 256)};
    // Both arrays are indexed by team number, where 0 is the west side and 1 the east.
    sv_ctf_reset(&sv_game.ctf, intel, base, sv_game.capture_limit);
    sv_game.tc = {};
    sv_game.tc.count = 7;
    for(int k = 0; k < sv_game.tc.count; k++) {
        struct sv_territory* t = &sv_game.tc.territories[k];
        // Seven points from x 64 to 448, 64 apart, zigzagging between y 288 and 224. Numbers 0 to
        // 2 start with the west, 4 to 6 with the east, and number 3, at x 256, with nobody.
        t->pos = sv_game_ground_point(64 + k * 64, k % 2 ? 224 : 288);
        t->owner = k < 3 ? 0 : (k > 3 ? 1 : SV_TERRITORY_NEUTRAL);
        t->capturer = t->owner;
    }
}

void sv_game_start(const struct sv_settings* settings) {
    snprintf(sv_game.name, sizeof sv_game.name, "%s", settings->name);
    sv_game.mode = settings->mode == GAMEMODE_TC ? GAMEMODE_TC : GAMEMODE_CTF;
    // A limit of 0 would make the first capture win, since winning is score >= limit; it becomes
    // 5. It must be set before the objectives are placed, which hand it on.
    sv_game.capture_limit = settings->capture_limit ? settings->capture_limit : 5;
    sv_game_place_objectives();
    // The bots join and spawn within this call, so mode and objectives are settled first.
    sv_bot_set_count(settings->bots);
}

// Empties the slots without telling any client, so it suits only a server that is shutting down.
void sv_game_stop(void) {
    for(int id = 0; id < SV_PLAYERS; id++)
        sv_players[id] = {};
    sv_game.restart_at = 0;
}

size_t sv_game_lan_answer(char* out, size_t size) {
    return sv_net_lan_answer(out, size, sv_game.name, sv_map_name(), sv_game.mode == GAMEMODE_TC ? "tc" : "ctf",
                             sv_game_player_count(), SV_PLAYERS);
}

// ---- slots ----

static void sv_game_slot_init(int id, bool bot) {
    struct sv_player* p = &sv_players[id];
    *p = {};
    p->used = true;
    p->bot = bot;
    p->team = TEAM_SPECTATORS;
    p->tool = ITEM_GUN;
    p->color = {111, 111, 111};
    // Zero is a real team and a real weapon, so "no change waiting" has to be -1 and the wipe
    // above is not enough.
    p->pending_team = -1;
    p->pending_weapon = -1;
}

int sv_game_people_count(void) {
    int n = 0;
    for(const struct sv_player& p : sv_players)
        n += p.used && !p.bot;
    return n;
}

// Goes by arrival number, not by slot: slots are reused, so a low one may hold the latest
// newcomer. Gives -1 when only bots are here.
int sv_game_first_person(void) {
    int first = -1;
    for(int id = 0; id < SV_PLAYERS; id++) {
        const struct sv_player* p = &sv_players[id];
        if(p->used && !p->bot && (first < 0 || p->arrival < sv_players[first].arrival))
            first = id;
    }
    return first;
}

int sv_game_connect(void) {
    // Counts on for as long as the server runs, so no two people share a number and the order of
    // arrival stays clear.
    static uint64_t arrivals;
    int slot = -1;
    for(int id = 0; id < SV_PLAYERS && slot < 0; id++)
        if(!sv_players[id].used)
            slot = id;
    // Full of people and bots: a bot makes room for the person.
    for(int id = SV_PLAYERS - 1; id >= 0 && slot < 0; id--) {
        if(sv_players[id].bot) {
            // Removing the bot properly, instead of overwriting it, drops any intel it carries and
            // tells the clients it left before the slot changes hands.
            sv_game_remove(id);
            slot = id;
        }
    }
    if(slot < 0)
        return -1;
    // From here the newcomer counts as a person, which the bot limit below relies on. With 32
    // slots, one person and 30 bots, a second person lowers the limit to 29 and one bot leaves.
    sv_game_slot_init(slot, false);
    sv_players[slot].arrival = ++arrivals;
    // One slot always stays free for the next newcomer while bots play.
    sv_bot_set_count(sv_bot_count());
    return slot;
}

void sv_game_connected(int id) {
    log_info("player %i connected", id);
    sv_client_send_map(id);
}

void sv_game_disconnected(int id) {
    if(id < 0 || id >= SV_PLAYERS || !sv_players[id].used)
        return;
    log_info("player %i (%s) left", id, sv_players[id].name);
    sv_game_remove(id);
}

// Only joined players count, so a slot that has just been set up does not tip the balance while
// its own team is being chosen.
static int sv_game_team_size(int team) {
    int n = 0;
    for(const struct sv_player& p : sv_players)
        n += p.used && p.joined && p.team == team;
    return n;
}

int sv_game_add_bot(void) {
    for(int id = 0; id < SV_PLAYERS; id++) {
        if(sv_players[id].used)
            continue;
        sv_game_slot_init(id, true);
        struct sv_player* p = &sv_players[id];
        snprintf(p->name, sizeof p->name, "Bot%i", id + 1);
        // Each channel lands between 60 and 219, neither very dark nor glaring. Id 5 gives red 60
        // + 185 % 160 = 85, green 165 and blue 95.
        p->color = {(uint8_t)(60 + id * 37 % 160), (uint8_t)(60 + id * 53 % 160), (uint8_t)(60 + id * 71 % 160)};
        // A tie goes to team 0, so bots added to an empty match alternate between the sides.
        int team = sv_game_team_size(0) <= sv_game_team_size(1) ? 0 : 1;
        sv_game_join(id, team, id % 3);
        return id;
    }
    return -1;
}

static struct packet_vec3 sv_game_feet_point(const struct sv_player* p) {
    struct packet_vec3 at = packet_point_to_map({p->body.pos.x, p->body.pos.y, p->body.pos.z});
    // Map z grows downwards and the body's position is up near the head, so the search for a floor
    // starts 2 further down, close to the feet.
    return {at.x, at.y, sv_map_floor_below(at.x, at.y, at.z + 2.0F)};
}

// The intel a dying or leaving carrier had falls where he stood.
static void sv_game_drop_intel(int id) {
    if(sv_game.mode != GAMEMODE_CTF || (sv_game.ctf.carrier[0] != id && sv_game.ctf.carrier[1] != id))
        return;
    struct packet_vec3 where = sv_game_feet_point(&sv_players[id]);
    if(sv_ctf_drop(&sv_game.ctf, id, where) < 0)
        return;
    struct PacketIntelDrop drop = {(uint8_t)id, where};
    sv_game_all(drop);
}

void sv_game_remove(int id) {
    struct sv_player* p = &sv_players[id];
    if(!p->used)
        return;
    // Must come before the wipe: the drop needs the body's position, and clients should hear of it
    // before the carrier is gone.
    sv_game_drop_intel(id);
    // Read before the wipe clears it. Somebody who never joined was never announced by a spawn, so
    // there is no leaving to tell.
    bool announced = p->joined;
    *p = {};
    if(announced) {
        struct PacketPlayerLeft left = {(uint8_t)id};
        sv_game_all(left);
    }
}

// ---- spawning ----

static uint32_t sv_game_random(void) {
    // The state must not start at 0, since shifts and xors would then give 0 for ever. The fixed
    // start repeats the same sequence on each run of the server.
    static uint32_t state = 0x9E3779B9u;
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
}

// Team 1 spawns in the west, team 2 in the east, spectators above the
// middle.
// Ground, not a roof or a treetop: solid for a few blocks under the top.
static bool sv_game_firm_ground(int x, int y) {
    int top = sv_map_top(x, y);
    // The test stops short of z 62: a top at 60 has only 60 and 61 checked, and a top at 62 or
    // deeper passes unchecked.
    for(int z = top; z < top + 5 && z < 62; z++)
        if(!sv_map_solid(x, y, z))
            return false;
    return true;
}

static struct packet_vec3 sv_game_spawn_point(int team) {
    if(team != 0 && team != 1)
        return {256.0F, 256.0F, 10.0F};
    int x = 0, y = 0;
    for(int tries = 0; tries < 32; tries++) {
        // Team 0 gets x 64 to 111 and team 1 x 400 to 447, both with y 224 to 287.
        x = (team == 0 ? 64 : 400) + (int)(sv_game_random() % 48);
        y = 224 + (int)(sv_game_random() % 64);
        if(sv_game_firm_ground(x, y))
            break;
    }
    // When none of the 32 columns was firm, the last one drawn is used all the same, so a spawn
    // never fails.
    return sv_map_stand_point(x, y);
}

// The weapon must be set before this, as magazine and reserve depend on it. It also calls off a
// reload that is under way.
static void sv_game_refill(struct sv_player* p) {
    p->health = SV_HEALTH_MAX;
    p->blocks = SV_BLOCKS_MAX;
    p->grenades = SV_GRENADES_MAX;
    p->magazine = sv_rules_magazine(p->weapon);
    p->reserve = sv_rules_reserve(p->weapon);
    p->reload_done = 0;
}

static void sv_game_spawn(int id) {
    struct sv_player* p = &sv_players[id];
    // A change of team or weapon waits for this moment. It has to be applied first, because the
    // place, the facing and the ammunition below follow from it.
    if(p->pending_team >= 0)
        p->team = (uint8_t)p->pending_team;
    if(p->pending_weapon >= 0)
        p->weapon = (uint8_t)p->pending_weapon;
    p->pending_team = p->pending_weapon = -1;
    struct packet_vec3 at = sv_game_spawn_point(p->team);
    struct packet_vec3 world = packet_point_to_world(at);
    p->body = {};
    // Eye position and hit tests read smooth_pos, so it starts at the spawn too; left at zero by
    // the wipe, shots would go from and at the map's corner.
    p->body.pos = p->body.smooth_pos = {world.x, world.y, world.z};
    // Team 0 faces along positive x, towards the east side, and the others face the opposite way.
    p->body.orientation = {p->team == 0 ? 1.0F : -1.0F, 0.0F, 0.0F};
    p->alive = p->team != TEAM_SPECTATORS;
    p->body.alive = p->alive;
    p->body.connected = 1;
    p->tool = ITEM_GUN;
    p->restock_at = sv_game.now + SV_RESTOCK_INTERVAL;
    sv_game_refill(p);
    if(p->bot)
        sv_bot_spawned(id);
    struct PacketCreatePlayer create = {};
    create.player_id = (uint8_t)id;
    create.weapon = p->weapon;
    create.team = p->team;
    create.pos = at;
    snprintf(create.name, sizeof create.name, "%s", p->name);
    sv_game_all(create);
    // A spawn shows the default colour; everybody else learns the real one.
    struct PacketSetColor color = {(uint8_t)id, p->color.red, p->color.green, p->color.blue};
    sv_game_all(color, id);
}

void sv_game_join(int id, int team, int weapon) {
    struct sv_player* p = &sv_players[id];
    // Any other team number means "choose for me": the smaller team, or team 0 on a tie.
    if(team != 0 && team != 1 && team != TEAM_SPECTATORS)
        team = sv_game_team_size(0) <= sv_game_team_size(1) ? 0 : 1;
    p->team = (uint8_t)team;
    p->weapon = (uint8_t)(weapon >= 0 && weapon <= 2 ? weapon : GUN_RIFLE);
    // From here the slot counts in the team sizes, is stepped by the tick, and its removal is
    // announced.
    p->joined = true;
    p->score = 0;
    log_info("%s joins team %i with weapon %i", p->name, p->team, p->weapon);
    sv_game_spawn(id);
}

// ---- damage ----

static void sv_game_kill(int victim, int killer, int kind) {
    struct sv_player* v = &sv_players[victim];
    v->alive = false;
    v->body.alive = 0;
    // A dead body is still moved by the tick, so held keys must be let go or it would walk on.
    v->body.input = 0;
    v->body.buttons = 0;
    v->health = 0;
    v->respawn_at = sv_game.now + SV_RESPAWN_SECONDS;
    sv_game_drop_intel(victim);
    // No point for killing oneself, nor for a killer whose slot is empty by now.
    if(killer != victim && killer >= 0 && killer < SV_PLAYERS && sv_players[killer].used)
        sv_players[killer].score++;
    log_info("%s killed %s (kind %i)", killer >= 0 && killer < SV_PLAYERS ? sv_players[killer].name : "?", v->name, kind);
    struct PacketKillAction kill = {(uint8_t)victim, (uint8_t)killer, (uint8_t)kind, SV_RESPAWN_SECONDS};
    sv_game_all(kill);
}

void sv_game_damage(int victim, int attacker, int amount, int kill_kind, struct packet_vec3 source) {
    struct sv_player* v = &sv_players[victim];
    // Turning away the dead makes a death count once, even when more hits land in the same tick.
    if(!v->used || !v->alive || amount <= 0)
        return;
    v->health -= amount;
    if(attacker != victim && attacker >= 0 && attacker < SV_PLAYERS)
        log_info("%s hit %s for %i", sv_players[attacker].name, v->name, amount);
    if(v->health <= 0) {
        sv_game_kill(victim, attacker, kill_kind);
        return;
    }
    // Health is at least 1 here, as zero and below went to the kill. The second field is 0 for
    // harm done to oneself and 1 otherwise, and only the victim gets the message.
    struct PacketSetHP hp = {(uint8_t)v->health, (uint8_t)(attacker != victim ? 1 : 0), source};
    sv_net_packet(victim, hp);
}

struct vec3f sv_game_eye(int id) {
    const struct player* b = &sv_players[id].body;
    return {b->smooth_pos.x, b->smooth_pos.y + player_eye_offset(b), b->smooth_pos.z};
}

// Distance along the unit ray to where it passes within `radius` of
// centre; -1 when it misses.
static float sv_game_ray_sphere(struct vec3f o, struct vec3f d, struct vec3f c, float radius) {
    struct vec3f w = {c.x - o.x, c.y - o.y, c.z - o.z};
    // The length of w along the ray, which is right only for a unit d: the distance to the point
    // of the ray nearest to the centre. Zero or less means the sphere's centre is not in front of
    // the eye.
    float t = w.x * d.x + w.y * d.y + w.z * d.z;
    if(t <= 0.0F)
        return -1.0F;
    // Pythagoras gives the squared miss distance. A centre 10 ahead and 0.3 aside has 100.09 - 100
    // = 0.09, under the 0.16 of a head of radius 0.4, so it is a hit at 10.
    float miss2 = w.x * w.x + w.y * w.y + w.z * w.z - t * t;
    return miss2 < radius * radius ? t : -1.0F;
}

// The body parts of a player as spheres around the neck point the models
// hang from.
static int sv_game_body_hit(const struct player* b, struct vec3f o, struct vec3f d, float* distance) {
    bool crouched = b->input & INPUT_CROUCH;
    struct vec3f neck = {b->smooth_pos.x, b->smooth_pos.y + (crouched ? 0.8F : 0.85F), b->smooth_pos.z};
    struct {
        int part;
        // dy is the height of the sphere's centre relative to the neck. Crouching pulls the legs
        // up from -1.5 to -1.1.
        float dy, radius;
    } parts[] = {{SV_HIT_HEAD, 0.35F, 0.4F}, {SV_HIT_TORSO, -0.45F, 0.55F}, {SV_HIT_LEGS, crouched ? -1.1F : -1.5F, 0.5F}};
    int best = -1;
    for(const auto& part : parts) {
        float t = sv_game_ray_sphere(o, d, {neck.x, neck.y + part.dy, neck.z}, part.radius);
        // The spheres overlap, so the part met first along the ray wins. *distance is not read
        // until a first hit has set it.
        if(t >= 0.0F && (best < 0 || t < *distance)) {
            best = part.part;
            *distance = t;
        }
    }
    return best;
}

// dir must have length 1, as the hit distances are measured along it. Returns the slot that was
// hit, or -1.
int sv_game_fire(int id, struct vec3f dir) {
    struct sv_player* shooter = &sv_players[id];
    struct vec3f eye = sv_game_eye(id);
    int victim = -1, part = -1;
    // Also the range of a shot: a body 128 or more away is not hit.
    float nearest = 128.0F;
    for(int k = 0; k < SV_PLAYERS; k++) {
        const struct sv_player* t = &sv_players[k];
        // Team mates are left out altogether, so a shot neither hurts them nor is stopped by them.
        if(k == id || !t->used || !t->alive || t->team == shooter->team)
            continue;
        float distance = 0.0F;
        int hit = sv_game_body_hit(&t->body, eye, dir, &distance);
        if(hit >= 0 && distance < nearest) {
            nearest = distance;
            victim = k;
            part = hit;
        }
    }
    if(victim < 0)
        return -1;
    struct packet_vec3 from = packet_point_to_map({eye.x, eye.y, eye.z});
    struct packet_vec3 to = packet_point_to_map({eye.x + dir.x * nearest, eye.y + dir.y * nearest, eye.z + dir.z * nearest});
    // One test is enough: the candidates lie along the same ray, so a block in front of the
    // nearest is in front of the others too.
    if(!sv_map_clear_line(from, to))
        return -1;
    sv_game_damage(victim, id, sv_rules_hit_damage(shooter->weapon, part), sv_rules_kill_kind(part), from);
    return victim;
}

// ---- the tick ----

// Whether a standing body at pos (world axes) overlaps a solid cell: its
// corners at heights no more than a block apart from head to feet.
static bool sv_game_body_blocked(struct vec3f pos) {
    struct packet_vec3 m = packet_point_to_map({pos.x, pos.y, pos.z});
    // The heights are at most 0.9 apart and the corners 0.88, both less than a block, so no whole
    // block fits between the points unnoticed.
    for(float h : {-0.44F, 0.45F, 1.35F, 2.24F})
        for(float x : {m.x - 0.44F, m.x + 0.44F})
            for(float y : {m.y - 0.44F, m.y + 0.44F})
                if(movement_cell_solid(x, y, m.z + h))
                    return true;
    return false;
}

static void sv_game_move(int id, float dt) {
    struct sv_player* p = &sv_players[id];
    struct movement_context context = {(float)sv_game.now, false, nullptr, 0.0F};
    // Kept whole, so that a bot's step can be undone below.
    struct player before = p->body;
    movement_step(&p->body, dt, &context);
    // The movement samples the body at a few points only, so a step up
    // next to a low edge can end with the body in a block. A person's
    // client corrects that; a bot is put back and stops on that axis.
    if(p->bot && p->alive && !sv_game_body_blocked(before.pos) && sv_game_body_blocked(p->body.pos)) {
        // Only done when the old place was free. A bot already inside a block is left to move,
        // since putting it back would hold it there for good.
        p->body = before;
        p->body.velocity.x = p->body.velocity.z = 0.0F;
    }
    if(!p->alive)
        return;
    // movement_step reports the landing in the context, so this reads the result of the step just
    // made.
    int damage = sv_rules_fall_damage(context.landing_speed);
    if(damage > 0) {
        struct packet_vec3 at = packet_point_to_map({p->body.pos.x, p->body.pos.y, p->body.pos.z});
        sv_game_damage(id, id, damage, SV_KILL_FALL, at);
    }
}

static void sv_game_announce_intel(int id, int result) {
    if(result == SV_CTF_PICKUP) {
        struct PacketIntelPickup pickup = {(uint8_t)id};
        sv_game_all(pickup);
        return;
    }
    int team = sv_players[id].team;
    bool winning = sv_game.ctf.score[team] >= sv_game.ctf.limit;
    // A capture is worth ten kills.
    sv_players[id].score += 10;
    struct PacketIntelCapture capture = {(uint8_t)id, (uint8_t)winning};
    sv_game_all(capture);
    int enemy = 1 - team;
    // Tells the clients where the captured intel, the enemy team's, lies now.
    struct PacketMoveObject home = {(uint8_t)enemy, (uint8_t)enemy, sv_game.ctf.intel[enemy]};
    sv_game_all(home);
    // Setting the time ends play: the objective steps do nothing while it is above 0.
    if(winning)
        sv_game.restart_at = sv_game.now + SV_ROUND_PAUSE;
}

static bool sv_game_near(const struct sv_player* p, struct packet_vec3 object, float reach) {
    struct packet_vec3 at = packet_point_to_map({p->body.pos.x, p->body.pos.y, p->body.pos.z});
    return sv_rules_reaches(at, object, reach);
}

static void sv_game_ctf_step(void) {
    for(int id = 0; id < SV_PLAYERS; id++) {
        const struct sv_player* p = &sv_players[id];
        // The restart time is checked for each slot, so after a winning capture the later slots
        // can take nothing in the same tick.
        if(!p->used || !p->alive || sv_game.restart_at > 0)
            continue;
        struct packet_vec3 at = packet_point_to_map({p->body.pos.x, p->body.pos.y, p->body.pos.z});
        int result = sv_ctf_touch(&sv_game.ctf, id, p->team, at);
        if(result != SV_CTF_NONE)
            sv_game_announce_intel(id, result);
    }
}

static void sv_game_tc_territory(int k, float dt) {
    struct sv_territory* t = &sv_game.tc.territories[k];
    // Indexed by team, so the test below has to keep out team numbers above 1.
    int present[2] = {0, 0};
    for(const struct sv_player& p : sv_players)
        if(p.used && p.alive && p.team < 2 && sv_game_near(&p, t->pos, SV_TERRITORY_REACH))
            present[p.team]++;
    int result = sv_tc_step(&sv_game.tc, k, present[0], present[1], dt);
    if(result == SV_TC_CAPTURED) {
        bool winning = sv_tc_won(&sv_game.tc, t->owner);
        struct PacketTerritoryCapture capture = {(uint8_t)k, (uint8_t)winning, t->owner};
        sv_game_all(capture);
        if(winning)
            sv_game.restart_at = sv_game.now + SV_ROUND_PAUSE;
    }
    // Sent after a capture as well, so that the bar shows the new owner's state.
    if(result != SV_TC_NONE) {
        struct PacketProgressBar bar = {(uint8_t)k, t->capturer, t->rate, t->progress};
        sv_game_all(bar);
    }
}

static void sv_game_tc_step(float dt) {
    if(sv_game.restart_at > 0)
        return;
    for(int k = 0; k < sv_game.tc.count; k++)
        sv_game_tc_territory(k, dt);
}

// Standing at the own base (or an own territory) refills everything now
// and then.
static bool sv_game_at_supply(const struct sv_player* p) {
    if(sv_game.mode == GAMEMODE_CTF)
        return sv_game_near(p, sv_game.ctf.base[p->team], SV_BASE_REACH);
    for(int k = 0; k < sv_game.tc.count; k++)
        if(sv_game.tc.territories[k].owner == p->team && sv_game_near(p, sv_game.tc.territories[k].pos, SV_BASE_REACH))
            return true;
    return false;
}

static void sv_game_restock(int id) {
    struct sv_player* p = &sv_players[id];
    // The team test has to stand before the supply test, which uses the team as an index into the
    // two bases.
    if(!p->alive || p->team > 1 || sv_game.now < p->restock_at || !sv_game_at_supply(p))
        return;
    // The wait starts only with a real refill, so somebody who comes back after a longer time away
    // is served at once.
    p->restock_at = sv_game.now + SV_RESTOCK_INTERVAL;
    sv_game_refill(p);
    uint8_t nothing = 0;
    sv_net_send(id, PACKET_RESTOCK, &nothing, 1);
}

static void sv_game_send_motion(void) {
    struct PacketPlayerMotion motion = {};
    // One byte of player id and six 4-byte floats, three for position and three for direction: 1 +
    // 24 = 25.
    motion.record_size = 25;
    // 20 records of 25 bytes fit one message.
    auto flush = [&motion]() {
        if(motion.count == 0)
            return;
        uint8_t payload[PACKET_PAYLOAD_MAX];
        // Packed once, then the same bytes go to each ready client.
        size_t length = packet_write(&motion, payload);
        for(int id = 0; id < SV_PLAYERS; id++)
            if(sv_players[id].used && sv_players[id].ready)
                sv_net_send(id, PACKET_PLAYER_MOTION, payload, length, false);
        motion.count = 0;
    };
    for(int id = 0; id < SV_PLAYERS; id++) {
        const struct sv_player* p = &sv_players[id];
        if(!p->used || !p->alive)
            continue;
        auto* r = &motion.records[motion.count++];
        r->player_id = (uint8_t)id;
        r->pos = packet_point_to_map({p->body.pos.x, p->body.pos.y, p->body.pos.z});
        r->orientation = packet_vector_to_map({p->body.orientation.x, p->body.orientation.y, p->body.orientation.z});
        // Sends a full message at once and starts counting from 0 again: 32 living players make
        // one message of 20 and one of 12.
        if(motion.count == 20)
            flush();
    }
    // Sends the remainder; after exactly 20 players the count is 0 and nothing goes out.
    flush();
}

// Clients move remote players by their input bits between motion updates.
static void sv_game_bot_step(int id, float dt) {
    struct sv_player* p = &sv_players[id];
    sv_bot_think(id, sv_game.now, dt);
    // Input is sent only when it differs from what the clients were last told, not on each tick.
    if(p->body.input == p->sent_input)
        return;
    p->sent_input = p->body.input;
    struct PacketInputData input = {(uint8_t)id, p->body.input};
    sv_game_all(input);
}

static void sv_game_players_step(float dt) {
    for(int id = 0; id < SV_PLAYERS; id++) {
        struct sv_player* p = &sv_players[id];
        if(!p->used || !p->joined)
            continue;
        // Thinking comes before moving, so the input a bot chooses takes effect in the same tick.
        if(p->bot && p->alive)
            sv_game_bot_step(id, dt);
        if(p->team != TEAM_SPECTATORS)
            sv_game_move(id, dt);
        if(!p->alive && p->team != TEAM_SPECTATORS && sv_game.now >= p->respawn_at)
            sv_game_spawn(id);
        else if(p->alive && p->team == TEAM_SPECTATORS)
            p->alive = false;
        // Harmless right after a spawn, which has set the next refill 10 seconds ahead.
        sv_game_restock(id);
    }
}

void sv_game_tick(double now, float dt) {
    // Comes first, because respawns, refills and restart times below are reckoned from it.
    sv_game.now = now;
    sv_client_step(now);
    sv_game_players_step(dt);
    if(sv_game.mode == GAMEMODE_CTF)
        sv_game_ctf_step();
    else
        sv_game_tc_step(dt);
    sv_grenade_step(now, dt);
    if(now >= sv_game.next_motion) {
        // Counted from now and not from the time that was due, so a late tick is not followed by a
        // burst of messages.
        sv_game.next_motion = now + SV_MOTION_INTERVAL;
        sv_game_send_motion();
    }
    // Left to the end, so that the steps above all work on the same round.
    if(sv_game.restart_at > 0 && now >= sv_game.restart_at)
        sv_game_restart();
}

// ---- rounds and maps ----

void sv_game_restart(void) {
    sv_game.restart_at = 0;
    // The map is put back before the objectives are placed, because their heights are read from
    // the top of its columns.
    sv_map_reset();
    sv_game_place_objectives();
    for(int id = 0; id < SV_PLAYERS; id++) {
        struct sv_player* p = &sv_players[id];
        if(!p->used)
            continue;
        p->score = 0;
        if(p->bot) {
            // Bots need no map transfer, so they are back in play at once, while people have to
            // join again.
            sv_game_spawn(id);
            continue;
        }
        // People get the map again and choose their side anew.
        p->alive = p->joined = p->ready = false;
        // With ready off the broadcasts pass this person over, and with joined off the tick does
        // not move or respawn him.
        sv_client_send_map(id);
    }
}

// Map names are plain words: nothing that could walk out of the maps
// folder.
static bool sv_game_map_word(const char* name) {
    if(!*name || strlen(name) > 24)
        return false;
    for(const char* c = name; *c; c++)
        if(!((*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') || (*c >= '0' && *c <= '9') || *c == '_' || *c == '-'))
            return false;
    return true;
}

bool sv_game_change_map(const char* name) {
    unsigned seed;
    char tail;
    // The extra character catches trailing text: "seed 7" reads one value, while "seed 7x" reads
    // two and is then refused as a map name because of its blank.
    if(sscanf(name, "seed %u%c", &seed, &tail) == 1) {
        sv_map_generate(seed);
    } else {
        if(!sv_game_map_word(name))
            return false;
        // maps/ of the working directory, or of the data folder when installed.
        char path[PATHS_MAX + 64];
        // Beyond the folder the path needs at most 6 characters for "/maps/", 24 for the name, 4
        // for the ending and the final zero, 35 in all, which the 64 extra bytes cover.
        if(paths_mode_current() == PATHS_INSTALLED)
            snprintf(path, sizeof path, "%s/maps/%s.vxl", paths_data_dir(), name);
        else
            snprintf(path, sizeof path, "maps/%s.vxl", name);
        if(!sv_map_load_file(path))
            return false;
    }
    // Reached only when a map was made or loaded. Objectives, bodies and the clients' copies still
    // belong to the old one, so a whole new round has to begin.
    sv_game_restart();
    return true;
}
