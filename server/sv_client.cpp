/*
 * Turns client messages into changes of the slot's sv_player and relays the accepted ones to the
 * others. A slot first goes through the map transfer: sv_client_send_map clears ready and starts
 * waiting, and sv_client_finish_map, reached by the cache answer or the timeout in sv_client_step,
 * sends the rest and sets ready. Until then sv_client_receive drops all but a few early messages.
 * After that the first player info joins the match, and each further message is decoded by the
 * switch, checked by its handler and applied. Relays carry the slot's id, not the one the client
 * wrote.
 */
#include "sv_client.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "log.h"
#include "map.h"
#include "sv_chat.h"
#include "sv_game.h"
#include "sv_grenade.h"
#include "sv_map.h"
#include "sv_rules.h"

// Clients answer PacketMapStart at once; one that does not is sent the
// chunks anyway after this long.
static const double SV_MAP_CACHE_WAIT = 2.0;
// Bytes per map chunk; the last chunk may be shorter.
static const size_t SV_MAP_CHUNK = 8192;

// ---- map transfer ----

void sv_client_send_map(int id) {
    // Starts or restarts the transfer. Only the size, checksum and name go out here; the rest
    // follows from sv_client_finish_map.
    struct sv_player* p = &sv_players[id];
    size_t length;
    uint32_t crc;
    sv_map_stream(&length, &crc);
    struct PacketMapStart start = {};
    start.size = (uint32_t)length;
    start.long_form = true;
    // Highest byte first: 0x11223344 is stored as 11, 22, 33, 44.
    for(int k = 0; k < 4; k++)
        start.crc[k] = (uint8_t)(crc >> (24 - 8 * k));
    snprintf(start.name, sizeof start.name, "%s", sv_map_name());
    sv_net_packet(id, start);
    // While ready is false, broadcasts skip the slot and its game messages are dropped, so nothing
    // about the old round mixes with the new map.
    p->ready = false;
    p->map_waiting = true;
    p->map_sent = sv_game_now();
}

static void sv_client_state(int id) {
    struct PacketStateData s = {};
    s.player_id = (uint8_t)id;
    s.fog_red = 128, s.fog_green = 232, s.fog_blue = 255;
    s.team_1_red = 44, s.team_1_green = 117, s.team_1_blue = 255;
    s.team_2_red = 60, s.team_2_green = 200, s.team_2_blue = 60;
    snprintf(s.team_1_name, sizeof s.team_1_name, "Blue");
    snprintf(s.team_2_name, sizeof s.team_2_name, "Green");
    s.gamemode = (uint8_t)sv_game_mode();
    // Both objective states are filled in, whatever the mode.
    sv_ctf_state(sv_game_ctf(), &s.ctf);
    sv_tc_state(sv_game_tc(), &s.tc);
    sv_net_packet(id, s);
}

// Everybody already in the match, as the newcomer must see them.
static void sv_client_others(int id) {
    for(int k = 0; k < SV_PLAYERS; k++) {
        const struct sv_player* o = &sv_players[k];
        if(k == id || !o->used || !o->joined)
            continue;
        struct PacketPlayerInfo info = {};
        info.player_id = (uint8_t)k;
        info.team = o->team;
        info.weapon = o->weapon;
        info.held_item = o->tool;
        info.score = (uint32_t)o->score;
        info.red = o->color.red, info.green = o->color.green, info.blue = o->color.blue;
        snprintf(info.name, sizeof info.name, "%s", o->name);
        sv_net_packet(id, info);
        // The dead get no input packet. The living need one because input is passed on when it
        // arrives or changes, so a newcomer would not learn of a key already held.
        if(!o->alive)
            continue;
        struct PacketInputData input = {(uint8_t)k, o->body.input};
        sv_net_packet(id, input);
    }
}

static void sv_client_finish_map(int id, bool cached) {
    struct sv_player* p = &sv_players[id];
    // Cleared first so that the transfer ends once: a cache answer that comes after the timeout
    // finds map_waiting false and is ignored.
    p->map_waiting = false;
    if(!cached) {
        size_t length;
        uint32_t crc;
        const uint8_t* stream = sv_map_stream(&length, &crc);
        // A stream of 20000 bytes goes out as 8192, 8192 and 3616.
        for(size_t at = 0; at < length; at += SV_MAP_CHUNK)
            sv_net_send(id, PACKET_MAP_CHUNK, stream + at, length - at < SV_MAP_CHUNK ? length - at : SV_MAP_CHUNK);
    }
    sv_client_state(id);
    sv_client_others(id);
    // Set last, once the state and the other players are sent. From here on broadcasts reach the
    // slot and its game messages count.
    p->ready = true;
}

void sv_client_step(double now) {
    for(int id = 0; id < SV_PLAYERS; id++)
        if(sv_players[id].used && sv_players[id].map_waiting && now - sv_players[id].map_sent > SV_MAP_CACHE_WAIT)
            sv_client_finish_map(id, false);
}

// ---- checks ----

static bool sv_client_finite(struct packet_vec3 v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// Map axes: y runs along the world's z, hence map_size_z as its bound, and z grows downwards, so a
// negative z lies above the map's top layer and is still accepted.
static bool sv_client_inside(struct packet_vec3 v) {
    return sv_client_finite(v) && v.x >= 0 && v.x < map_size_x && v.y >= 0 && v.y < map_size_z && v.z > -64 && v.z < 64;
}

// A printable name of at most 15 characters; "Player" when nothing is left.
static void sv_client_name(char out[16], const char* in, int id) {
    // Unprintable bytes are left out, not replaced, and n counts the kept ones, so 15 printable
    // characters are found even when others lie between them.
    size_t n = 0;
    for(const unsigned char* c = (const unsigned char*)in; *c && n < 15; c++)
        if(*c >= 0x20 && *c < 0x7F)
            out[n++] = (char)*c;
    out[n] = '\0';
    // The modulo keeps the number to two digits, so it fits the 16 bytes: slot 4 becomes
    // "Player5".
    if(n == 0)
        snprintf(out, 16, "Player%i", (id + 1) % 100);
}

template <typename T> static bool sv_client_read(const uint8_t* data, size_t length, T* out) {
    return packet_read(data, length, out);
}

// ---- messages ----

static void sv_client_join(int id, const struct PacketPlayerInfo* m) {
    struct sv_player* p = &sv_players[id];
    if(!p->ready)
        return;
    if(p->joined) {
        // A second request changes side or gun like the menus do.
        p->pending_team = m->team;
        // Both wait for the next sv_game_spawn. Unlike sv_client_change, this path does not kill a
        // living player to bring that about.
        p->pending_weapon = m->weapon;
        return;
    }
    // Name and colour come before the join, since sv_game_join spawns at once and the spawn
    // announces both.
    sv_client_name(p->name, m->name, id);
    p->color = {m->red, m->green, m->blue};
    sv_game_join(id, m->team, m->weapon);
}

// Serves both change messages; the one that was not asked for is passed as -1, which counts as no
// change.
static void sv_client_change(int id, int team, int weapon) {
    struct sv_player* p = &sv_players[id];
    if(!p->joined)
        return;
    // Asking for the present team or gun does nothing, and neither does a gun outside 0 to 2.
    bool team_change = team >= 0 && team != p->team;
    bool weapon_change = weapon >= 0 && weapon <= 2 && weapon != p->weapon;
    if(!team_change && !weapon_change)
        return;
    // A number other than 0 or 1 means the spectators.
    if(team_change)
        p->pending_team = team == 0 || team == 1 ? team : TEAM_SPECTATORS;
    if(weapon_change)
        p->pending_weapon = weapon;
    // A living player is killed by his own hand, and the respawn then applies the pending values.
    // One who is already dead on a team just keeps waiting for his respawn.
    if(p->alive) {
        sv_game_damage(id, id, 1000, team_change ? SV_KILL_TEAM_CHANGE : SV_KILL_WEAPON_CHANGE,
                       {p->body.pos.x, p->body.pos.z, 63.0F - p->body.pos.y});
    } else if(p->team == TEAM_SPECTATORS) {
        // A spectator who picks a side comes in at once.
        p->respawn_at = 0;
        // sv_game_players_step respawns nobody whose team is still the spectators, so waiting for
        // the pending value to be applied at the spawn would wait for ever.
        if(team_change)
            p->team = (uint8_t)p->pending_team;
    }
}

static void sv_client_position(int id, struct packet_vec3 pos) {
    struct sv_player* p = &sv_players[id];
    if(!p->alive || !sv_client_inside(pos))
        return;
    struct packet_vec3 w = packet_point_to_world(pos);
    // smooth_pos is set along with pos because sv_game_eye and the body spheres for shots are
    // taken from it.
    p->body.pos = p->body.smooth_pos = {w.x, w.y, w.z};
}

// Stores the direction at length 1: (3, 0, 4) has length 5 and becomes (0.6, 0, 0.8). A vector
// that is nearly zero has no direction to scale and is dropped.
static void sv_client_orientation(int id, struct packet_vec3 o) {
    float length = sqrtf(o.x * o.x + o.y * o.y + o.z * o.z);
    if(!sv_client_finite(o) || !(length > 0.001F))
        return;
    struct packet_vec3 w = packet_vector_to_world({o.x / length, o.y / length, o.z / length});
    sv_players[id].body.orientation = {w.x, w.y, w.z};
}

static void sv_client_input(int id, uint8_t input) {
    struct sv_player* p = &sv_players[id];
    if(!p->alive)
        return;
    p->body.input = input;
    // A jump counts only from the ground; holding the key in the air requests nothing.
    p->body.jump_requested = (input & INPUT_JUMP) && !p->body.in_air;
    struct PacketInputData relay = {(uint8_t)id, input};
    sv_game_all(relay, id);
}

static void sv_client_buttons(int id, uint8_t buttons) {
    struct sv_player* p = &sv_players[id];
    if(!p->alive)
        return;
    // Only the two lowest bits are kept, so 7 is stored and relayed as 3.
    p->body.buttons = buttons & 3;
    struct PacketWeaponInput relay = {(uint8_t)id, p->body.buttons};
    sv_game_all(relay, id);
}

static void sv_client_tool(int id, uint8_t tool) {
    struct sv_player* p = &sv_players[id];
    if(!p->alive || tool > ITEM_GRENADE)
        return;
    p->tool = tool;
    // The tool is held twice: tool serves the server's checks, and held_item belongs to the body.
    // They must change together.
    p->body.held_item = tool;
    struct PacketSetTool relay = {(uint8_t)id, tool};
    sv_game_all(relay, id);
}

static void sv_client_color(int id, const struct PacketSetColor* m) {
    struct sv_player* p = &sv_players[id];
    // Kept as well as relayed, since the blocks this player builds later take their colour from
    // here.
    p->color = {m->red, m->green, m->blue};
    struct PacketSetColor relay = *m;
    relay.player_id = (uint8_t)id;
    sv_game_all(relay, id);
}

// Hits are what the shooter saw; the server checks that they are possible:
// both alive, enemies, the right tool, within reach, and no more hits than
// one shot of the gun has pellets.
static bool sv_client_hit_allowed(int id, const struct PacketHit* m) {
    struct sv_player* p = &sv_players[id];
    if(m->player_id >= SV_PLAYERS || m->hit_kind > SV_HIT_SPADE || !p->alive)
        return false;
    const struct sv_player* v = &sv_players[m->player_id];
    if(!v->used || !v->alive || v->team == p->team || m->player_id == id)
        return false;
    // Compares squared distances, which saves the root: 6 blocks for the spade, 160 for the gun.
    float dx = v->body.pos.x - p->body.pos.x, dy = v->body.pos.y - p->body.pos.y, dz = v->body.pos.z - p->body.pos.z;
    float d2 = dx * dx + dy * dy + dz * dz;
    // Spade hits stop here and do not count towards the pellet limit below.
    if(m->hit_kind == SV_HIT_SPADE)
        return p->tool == ITEM_SPADE && d2 < 6.0F * 6.0F;
    if(p->tool != ITEM_GUN || !(d2 < 160.0F * 160.0F))
        return false;
    double now = sv_game_now();
    // A new window opens once 80% of the fire delay has passed, which leaves some slack for shots
    // that arrive close together. With a delay of 0.5 s that is after 0.4 s.
    if(now - p->hit_window > sv_rules_fire_delay(p->weapon) * 0.8) {
        p->hit_window = now;
        p->hit_count = 0;
    }
    // With 8 pellets the counts 0 to 7 pass and the ninth hit in the same window is refused.
    return p->hit_count++ < sv_rules_pellets(p->weapon);
}

static void sv_client_hit(int id, const struct PacketHit* m) {
    if(!sv_client_hit_allowed(id, m))
        return;
    const struct sv_player* p = &sv_players[id];
    struct packet_vec3 from = packet_point_to_map({p->body.pos.x, p->body.pos.y, p->body.pos.z});
    // The damage comes from the server's own record of the gun; the client supplies only the
    // victim and the kind of hit.
    sv_game_damage(m->player_id, id, sv_rules_hit_damage(p->weapon, m->hit_kind), sv_rules_kill_kind(m->hit_kind), from);
}

static void sv_client_grenade(int id, const struct PacketGrenade* m) {
    struct sv_player* p = &sv_players[id];
    // The fuse test is written as a negated range so that NaN, which fails both comparisons, is
    // refused too.
    if(!p->alive || p->grenades <= 0 || !sv_client_inside(m->pos) || !sv_client_finite(m->velocity)
       || !(m->fuse >= 0.0F && m->fuse <= 3.5F))
        return;
    p->grenades--;
    sv_grenade_throw(id, m->fuse, m->pos, m->velocity);
    struct PacketGrenade relay = *m;
    relay.player_id = (uint8_t)id;
    sv_game_all(relay, id);
}

static uint32_t sv_client_block_color(const struct sv_player* p) {
    // Red is the lowest byte: red 0x11, green 0x22 and blue 0x33 give 0x332211.
    return (uint32_t)p->color.red | (uint32_t)p->color.green << 8 | (uint32_t)p->color.blue << 16;
}

// Returns true only when the map took the edit; the caller relays nothing otherwise, so clients do
// not show a change the server refused.
static bool sv_client_block_edit(struct sv_player* p, const struct PacketBlockAction* m) {
    switch(m->action) {
    case 0:
        // The stock is tested before the build, so an empty stock never reaches the map.
        if(p->blocks <= 0 || !sv_map_build(m->block, sv_client_block_color(p)))
            return false;
        p->blocks--;
        return true;
    case 1:
        if(!sv_map_destroy(m->block))
            return false;
        // Breaking a block with the spade gives one back, up to the maximum.
        if(p->tool == ITEM_SPADE && p->blocks < SV_BLOCKS_MAX)
            p->blocks++;
        return true;
    case 2:
        // Digging needs the spade and, unlike action 1, gives no block back.
        return p->tool == ITEM_SPADE && sv_map_dig(m->block);
    default:
        return false; // grenade blasts are the server's own
    }
}

static void sv_client_block(int id, const struct PacketBlockAction* m) {
    struct sv_player* p = &sv_players[id];
    if(!p->alive || !sv_client_block_edit(p, m))
        return;
    struct PacketBlockAction relay = *m;
    relay.player_id = (uint8_t)id;
    // No slot is excepted here, so the sender also receives the edit the server accepted.
    sv_game_all(relay);
}

static void sv_client_line(int id, const struct PacketBlockLine* m) {
    struct sv_player* p = &sv_players[id];
    // A negative cost marks a line that is refused. A line dearer than the stock is refused whole,
    // not shortened: cost 5 with 4 blocks builds nothing.
    int cost = sv_rules_line_cost(m->start, m->end);
    if(!p->alive || cost < 0 || cost > p->blocks)
        return;
    // Charged is what sv_map_build_line returns, not the cost worked out beforehand.
    p->blocks -= sv_map_build_line(m->start, m->end, sv_client_block_color(p));
    struct PacketBlockLine relay = *m;
    relay.player_id = (uint8_t)id;
    sv_game_all(relay);
}

static void sv_client_reload(int id, const struct PacketWeaponReload* m) {
    if(!sv_players[id].alive)
        return;
    // Passed on to the others only; the slot's magazine and reserve stay as they are.
    struct PacketWeaponReload relay = *m;
    relay.player_id = (uint8_t)id;
    sv_game_all(relay, id);
}

static void sv_client_map_cached(int id, const struct PacketMapCached* m) {
    // Any answer other than 1 brings the chunks. An answer while no transfer is waiting is
    // dropped, so the map is not sent twice.
    if(sv_players[id].map_waiting)
        sv_client_finish_map(id, m->cached == 1);
}

// The messages a client may send before it has the match.
static bool sv_client_early(uint8_t packet_id) {
    return packet_id == PACKET_MAP_CACHED || packet_id == PACKET_ECHO_REPLY || packet_id == PACKET_CLIENT_INFO;
}

// Decodes into a local m and runs CALL only if that worked, so a malformed message is dropped.
// CALL uses m, and the macro relies on data and length of the function around it. The braces give
// each case its own m.
#define SV_CLIENT_CASE(ID, TYPE, CALL) \
    case ID: { \
        TYPE m; \
        if(sv_client_read(data, length, &m)) \
            CALL; \
        break; \
    }

void sv_client_receive(int id, uint8_t packet_id, const uint8_t* data, size_t length) {
    if(id < 0 || id >= SV_PLAYERS || !sv_players[id].used)
        return;
    // After a restart this also drops game messages sent for the round before, until the new
    // transfer is through.
    if(!sv_players[id].ready && !sv_client_early(packet_id))
        return;
    switch(packet_id) {
        SV_CLIENT_CASE(PACKET_POSITION_DATA, PacketPositionData, sv_client_position(id, m.pos))
        SV_CLIENT_CASE(PACKET_ORIENTATION_DATA, PacketOrientationData, sv_client_orientation(id, m.orientation))
        SV_CLIENT_CASE(PACKET_INPUT_DATA, PacketInputData, sv_client_input(id, m.input))
        SV_CLIENT_CASE(PACKET_WEAPON_INPUT, PacketWeaponInput, sv_client_buttons(id, m.buttons))
        SV_CLIENT_CASE(PACKET_HIT, PacketHit, sv_client_hit(id, &m))
        SV_CLIENT_CASE(PACKET_GRENADE, PacketGrenade, sv_client_grenade(id, &m))
        SV_CLIENT_CASE(PACKET_SET_TOOL, PacketSetTool, sv_client_tool(id, m.tool))
        SV_CLIENT_CASE(PACKET_SET_COLOR, PacketSetColor, sv_client_color(id, &m))
        SV_CLIENT_CASE(PACKET_PLAYER_INFO, PacketPlayerInfo, sv_client_join(id, &m))
        SV_CLIENT_CASE(PACKET_BLOCK_ACTION, PacketBlockAction, sv_client_block(id, &m))
        SV_CLIENT_CASE(PACKET_BLOCK_LINE, PacketBlockLine, sv_client_line(id, &m))
        SV_CLIENT_CASE(PACKET_CHAT_MESSAGE, PacketChatMessage, sv_chat_receive(id, &m))
        SV_CLIENT_CASE(PACKET_WEAPON_RELOAD, PacketWeaponReload, sv_client_reload(id, &m))
        SV_CLIENT_CASE(PACKET_CHANGE_TEAM, PacketChangeTeam, sv_client_change(id, m.team, -1))
        SV_CLIENT_CASE(PACKET_CHANGE_WEAPON, ChangeWeaponPacket, sv_client_change(id, -1, m.weapon))
        SV_CLIENT_CASE(PACKET_MAP_CACHED, PacketMapCached, sv_client_map_cached(id, &m))
    case PACKET_ECHO_REPLY:
    // Known messages with nothing to do; listed so that they do not reach the warning below.
    case PACKET_CLIENT_INFO:
        break;
    default:
        log_warn("player %i sent a message with unknown id %i (%zu bytes)", id, packet_id, length);
        break;
    }
}
