#include "handlers.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "camera.h"
#include "file.h"
#include "grenade.h"
#include "log.h"
#include "map.h"
#include "map_physics.h"
#include "match.h"
#include "model.h"
#include "network.h"
#include "particle.h"
#include "player.h"
#include "sound.h"
#include "texture.h"
#include "weapon.h"

// Chat colours: red | green << 8 | blue << 16.
#define COLOR_RED 0x0000FFu
#define COLOR_WHITE 0xFFFFFFu
#define COLOR_BLACK 0x000000u
// A line of the server itself (a speaker who is no player): light grey.
#define COLOR_SYSTEM 0xDDDDDDu
// Server notices, warnings and errors (chat kinds 4-6): sky blue, amber and
// a light red, told apart at a glance and readable on grass and sky.
#define COLOR_NOTICE 0xFFC88Cu
#define COLOR_WARNING 0x30C0FFu
#define COLOR_ERROR 0x5050FFu

struct handlers_status_line server_status;

// A server sets the scores; a kill or a capture on top of one near the
// largest value stays there instead of overflowing.
static int32_t score_add(int32_t score, int32_t points) {
    return (int32_t)std::clamp((int64_t)score + points, (int64_t)INT32_MIN, (int64_t)INT32_MAX);
}

static float handlers_now(void) {
    return (float)player_clock();
}

static struct player* local_player(void) {
    return &players[local_player_id];
}

static struct vec3f to_vec3f(struct packet_vec3 v) {
    return {v.x, v.y, v.z};
}

// Places and directions from the server ---------------------------------------
// Anything not a number or beyond one map's breadth around the map is
// nonsense: stored, it would reach the integer conversions of the camera,
// the sectors and the map views as undefined behaviour. Both warn and say
// false; map axes, as received.

// Finite and within `margin` blocks of the map: x and y across the columns,
// z from a map height above the top down to the bottom. Written so that NaN
// fails every comparison and so the whole test.
static bool position_within(struct packet_vec3 p, float margin) {
    bool across = p.x >= -margin && p.x <= map_size_x + margin && p.y >= -margin && p.y <= map_size_z + margin;
    return across && p.z >= -map_size_y - margin && p.z <= map_size_y + margin;
}

bool handlers_position_valid(struct packet_vec3 pos) {
    return position_within(pos, 0.0F);
}

static bool handlers_place_valid(const char* message, struct packet_vec3 map_pos) {
    bool inside = position_within(map_pos, (float)map_size_x);
    if(!inside)
        log_warn("%s with a place far outside the map (%g %g %g), ignored", message, map_pos.x, map_pos.y, map_pos.z);
    return inside;
}

// Directions are near unit length; a generous bound leaves room for a
// server's rounding and for velocities.
static bool handlers_direction_valid(const char* message, struct packet_vec3 v) {
    const float limit = 256.0F;
    bool sane = std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z) && std::fabs(v.x) <= limit &&
                std::fabs(v.y) <= limit && std::fabs(v.z) <= limit;
    if(!sane)
        log_warn("%s with a nonsense direction (%g %g %g), ignored", message, v.x, v.y, v.z);
    return sane;
}

static void play_local(const struct sound_wav* wav) {
    sound_create(nullptr, SOUND_LOCAL, wav, 0.0F, 0.0F, 0.0F);
}

static uint32_t map_color_of(const struct player* p) {
    return (uint32_t)p->block_color.red | (uint32_t)p->block_color.green << 8 | (uint32_t)p->block_color.blue << 16;
}

// Effects ---------------------------------------------------------------------------

static void handlers_physics_after_removal(int x, int y, int z) {
    map_update_physics(x, y, z);
}

static void handlers_debris_burst(uint32_t color, float x, float y, float z) {
    particle_spawn_burst(color, x, y, z, 2.5F, 1.0F, 8, 0.1F, 0.25F);
}

static void handlers_grenade_spawn(uint8_t owner, float fuse, struct vec3f pos, struct vec3f velocity) {
    // A grenade whose fuse is no number would never go off.
    if(!std::isfinite(fuse)) {
        log_warn("PacketGrenade with a fuse that is not a number ignored");
        return;
    }
    struct grenade* g = grenade_spawn();
    g->owner = owner;
    g->fuse = fuse;
    g->pos = pos;
    g->velocity = velocity;
}

// Set by a fog colour change; handlers_update repaints the gradient once
// however many changes a frame brought (a repaint is 512 x 512 pixels).
static bool handlers_fog_changed;

static void handlers_fog_update(uint8_t red, uint8_t green, uint8_t blue) {
    fog_color[0] = red / 255.0F;
    fog_color[1] = green / 255.0F;
    fog_color[2] = blue / 255.0F;
    handlers_fog_changed = true;
}

// Before texture_init has made the texture (programs without a window) only
// the colour changes; texture_init builds the gradient from it later.
void handlers_update(void) {
    if(!handlers_fog_changed)
        return;
    handlers_fog_changed = false;
    if(!texture_gradient.texture_id || !texture_gradient.pixels)
        return;
    texture_gradient_fog(texture_gradient.pixels, fog_color);
    texture_create(&texture_gradient, 512, 512, texture_gradient.pixels);
}

// Spawn and restock give the same inventory.
static void handlers_local_inventory(void) {
    local_player_health = 100;
    local_player_blocks = 50;
    local_player_grenades = 3;
    gun_refill();
}

// Movement ----------------------------------------------------------------------

static void read_PacketPositionData(const uint8_t* data, size_t length) {
    struct PacketPositionData m;
    if(packet_read(data, length, &m) && handlers_place_valid("PacketPositionData", m.pos))
        local_player()->pos = to_vec3f(packet_point_to_world(m.pos));
}

static void read_PacketOrientationData(const uint8_t* data, size_t length) {
    struct PacketOrientationData m;
    if(packet_read(data, length, &m) && handlers_direction_valid("PacketOrientationData", m.orientation))
        local_player()->orientation = to_vec3f(packet_vector_to_world(m.orientation));
}

// Moves below a tenth of a block are left to the local simulation, which
// would otherwise jitter against the server's rounding.
static void motion_apply(uint8_t id, struct packet_vec3 pos, struct packet_vec3 orientation) {
    struct player* p = &players[id];
    if(!p->connected || !p->alive || id == local_player_id)
        return;
    if(!handlers_place_valid("PacketPlayerMotion", pos) || !handlers_direction_valid("PacketPlayerMotion", orientation))
        return;
    struct vec3f to = to_vec3f(packet_point_to_world(pos));
    float dx = to.x - p->pos.x, dy = to.y - p->pos.y, dz = to.z - p->pos.z;
    if(dx * dx + dy * dy + dz * dz > 0.01F)
        p->pos = to;
    p->orientation = to_vec3f(packet_vector_to_world(orientation));
}

static void read_PacketPlayerMotion(const uint8_t* data, size_t length) {
    // Big (256 records); main thread only, so one copy serves every call.
    static struct PacketPlayerMotion m;
    if(!packet_read(data, length, &m))
        return;
    for(int i = 0; i < m.count; i++)
        motion_apply(m.records[i].player_id, m.records[i].pos, m.records[i].orientation);
}

static void read_PacketInputData(const uint8_t* data, size_t length) {
    struct PacketInputData m;
    if(!packet_read(data, length, &m))
        return;
    struct player* p = &players[m.player_id];
    if(m.player_id != local_player_id)
        p->input = m.input;
    p->jump_requested = (m.input & INPUT_JUMP) ? 1 : 0;
}

static void read_PacketWeaponInput(const uint8_t* data, size_t length) {
    struct PacketWeaponInput m;
    if(!packet_read(data, length, &m) || m.player_id == local_player_id)
        return;
    struct player* p = &players[m.player_id];
    uint8_t bits = m.buttons & (BUTTON_PRIMARY | BUTTON_SECONDARY);
    p->buttons = (uint8_t)((p->buttons & ~(BUTTON_PRIMARY | BUTTON_SECONDARY)) | bits);
    float now = handlers_now();
    if(bits & BUTTON_PRIMARY)
        p->primary_start = now;
    if(bits & BUTTON_SECONDARY)
        p->secondary_start = now;
}

// Health, tools, colours ------------------------------------------------------------

static void read_PacketSetHP(const uint8_t* data, size_t length) {
    struct PacketSetHP m;
    if(!packet_read(data, length, &m))
        return;
    local_player_health = m.health;
    if(m.damage_kind == 1) {
        local_player_last_damage_time = handlers_now();
        play_local(&sound_hitplayer);
    }
    if(!handlers_place_valid("PacketSetHP", m.source))
        return;
    struct packet_vec3 source = packet_point_to_world(m.source);
    local_player_last_damage_x = source.x;
    local_player_last_damage_y = source.y;
    local_player_last_damage_z = source.z;
}

static void read_PacketGrenade(const uint8_t* data, size_t length) {
    struct PacketGrenade m;
    if(!packet_read(data, length, &m) || !handlers_place_valid("PacketGrenade", m.pos) ||
       !handlers_direction_valid("PacketGrenade", m.velocity))
        return;
    handlers_grenade_spawn(m.player_id, m.fuse, to_vec3f(packet_point_to_world(m.pos)),
                           to_vec3f(packet_vector_to_world(m.velocity)));
}

static void read_PacketSetTool(const uint8_t* data, size_t length) {
    struct PacketSetTool m;
    if(!packet_read(data, length, &m))
        return;
    if(m.tool <= ITEM_GRENADE)
        players[m.player_id].held_item = m.tool;
    else
        log_warn("PacketSetTool with tool %i for player %i ignored", m.tool, m.player_id);
}

static void read_PacketSetColor(const uint8_t* data, size_t length) {
    struct PacketSetColor m;
    if(packet_read(data, length, &m))
        players[m.player_id].block_color = {m.red, m.green, m.blue};
}

static void read_ChangeWeaponPacket(const uint8_t* data, size_t length) {
    struct ChangeWeaponPacket m;
    if(!packet_read(data, length, &m))
        return;
    if(m.player_id == local_player_id)
        log_warn("Unexpected ChangeWeaponPacket");
    else
        players[m.player_id].weapon = m.weapon;
}

static void read_PacketRestock(const uint8_t* data, size_t length) {
    (void)data, (void)length;
    handlers_local_inventory();
    play_local(&sound_switch);
}

static const struct sound_wav* reload_sound_of(int weapon) {
    if(weapon == GUN_SMG)
        return &sound_smgreload;
    if(weapon == GUN_SHOTGUN)
        return &sound_shotgunreload;
    return &sound_semireload;
}

static void read_PacketWeaponReload(const uint8_t* data, size_t length) {
    struct PacketWeaponReload m;
    if(!packet_read(data, length, &m))
        return;
    if(m.player_id == local_player_id) {
        local_player_magazine = m.magazine;
        local_player_reserve = m.reserve;
        return;
    }
    struct player* p = &players[m.player_id];
    struct sound_source* s = sound_create(nullptr, SOUND_WORLD, reload_sound_of(p->weapon), p->pos.x, p->pos.y,
                                          p->pos.z);
    s->player = m.player_id;
    p->ammo = m.magazine;
}

static void read_PacketFogColor(const uint8_t* data, size_t length) {
    struct PacketFogColor m;
    if(packet_read(data, length, &m))
        handlers_fog_update(m.red, m.green, m.blue);
}

// Joining, spawning, leaving ------------------------------------------------------

// Players a server lists while its map is still coming (before the match
// state: no team names yet) were there before we joined: they are not news.
// A line naming nobody is not written either.
static void announce_join(const struct player* p, const char* name, int team) {
    if(p->connected || network_map_loading || !name[0])
        return;
    char line[256];
    snprintf(line, sizeof(line), "%s joined the %s team", name, gamestate_team_name(team));
    chat_add(0, COLOR_RED, line);
}

// A slot taken by a joining or spawning player: cleared (holding the gun,
// default block colour), alive, with a full magazine of its weapon.
static struct player* player_enter(uint8_t id, const char* name, uint8_t team, uint8_t weapon) {
    struct player* p = &players[id];
    announce_join(p, name, team);
    player_clear(p);
    p->connected = 1;
    p->alive = 1;
    p->team = team;
    p->weapon = weapon;
    p->ammo = gun_magazine_size(weapon);
    buffer_copy_text(p->name, name, sizeof(p->name));
    return p;
}

static void read_PacketPlayerInfo(const uint8_t* data, size_t length) {
    struct PacketPlayerInfo m;
    if(!packet_read(data, length, &m))
        return;
    struct player* p = player_enter(m.player_id, m.name, m.team, m.weapon);
    // The drawing and the tool logic know four items only.
    if(m.held_item <= ITEM_GRENADE)
        p->held_item = m.held_item;
    else
        log_warn("PacketPlayerInfo with held item %i for player %i: holding the gun", m.held_item, m.player_id);
    // A score beyond what the field holds stays at its largest value.
    p->score = (int32_t)std::min(m.score, (uint32_t)INT32_MAX);
    p->block_color = {m.red, m.green, m.blue};
}

// The camera and inventory of the local player's spawn.
static void spawn_local(uint8_t team, struct vec3f pos) {
    if(team == TEAM_SPECTATORS) {
        camera_mode = VIEW_FREE;
        camera_x = pos.x;
        camera_y = pos.y;
        camera_z = pos.z;
        camera_rot_y = 4.71225F;
    } else {
        camera_mode = VIEW_FIRST_PERSON;
        camera_rot_y = team == TEAM_FIRST ? 1.57075F : 4.71225F;
    }
    camera_rot_x = 1.57075F;
    camera_publish();
    network_logged_in = 1;
    local_player_previous_tool = ITEM_GUN;
    handlers_local_inventory();
    // Servers announce a spawned player with their own idea of his colour
    // (black, whatever the join asked for): telling ours at every spawn
    // makes the blocks we build look the same to everyone.
    if(team != TEAM_SPECTATORS)
        network_send_color();
}

static void read_PacketCreatePlayer(const uint8_t* data, size_t length) {
    struct PacketCreatePlayer m;
    if(!packet_read(data, length, &m) || !handlers_place_valid("PacketCreatePlayer", m.pos))
        return;
    struct player* p = player_enter(m.player_id, m.name, m.team, m.weapon);
    p->pos = to_vec3f(packet_point_to_world(m.pos));
    float facing = m.team == TEAM_FIRST ? 1.0F : -1.0F;
    p->orientation = {facing, 0.0F, 0.0F};
    p->orientation_lagged = p->orientation;
    if(m.player_id == local_player_id)
        spawn_local(m.team, p->pos);
}

static void read_PacketPlayerLeft(const uint8_t* data, size_t length) {
    struct PacketPlayerLeft m;
    if(!packet_read(data, length, &m))
        return;
    struct player* p = &players[m.player_id];
    // A slot nobody held has no name to announce.
    bool was_connected = p->connected;
    p->connected = 0;
    p->alive = 0;
    if(!was_connected)
        return;
    char line[256];
    snprintf(line, sizeof(line), "%s disconnected", p->name);
    chat_add(0, COLOR_RED, line);
}

// Kills ------------------------------------------------------------------------------

static const char* weapon_name(int weapon) {
    static const char* const names[] = {"Rifle", "SMG", "Shotgun"};
    return weapon >= 0 && weapon <= 2 ? names[weapon] : "Gun";
}

static void kill_text(char* line, size_t size, int kind, const struct player* k, const struct player* v) {
    switch(kind) {
        case 0: snprintf(line, size, "%s killed %s (%s)", k->name, v->name, weapon_name(k->weapon)); break;
        case 1: snprintf(line, size, "%s killed %s (Headshot)", k->name, v->name); break;
        case 2: snprintf(line, size, "%s killed %s (Spade)", k->name, v->name); break;
        case 3: snprintf(line, size, "%s killed %s (Grenade)", k->name, v->name); break;
        case 4: snprintf(line, size, "%s fell too far", v->name); break;
        case 5: snprintf(line, size, "%s changed teams", v->name); break;
        default: snprintf(line, size, "%s changed weapons", v->name); break;
    }
}

// What the respawn wait says about the local player's death.
static void death_text(char* out, size_t size, const struct PacketKillAction* m) {
    const struct player* k = &players[m->killer_id];
    bool own = m->killer_id == m->victim_id;
    switch(m->kind) {
        case 0: snprintf(out, size, "Killed by %s (%s)", k->name, weapon_name(k->weapon)); break;
        case 1: snprintf(out, size, "Killed by %s (%s, headshot)", k->name, weapon_name(k->weapon)); break;
        case 2: snprintf(out, size, "Killed by %s (Spade)", k->name); break;
        case 3:
            if(own)
                snprintf(out, size, "Killed by your own grenade");
            else
                snprintf(out, size, "Killed by %s (Grenade)", k->name);
            break;
        case 4: snprintf(out, size, "You fell too far"); break;
        case 5: snprintf(out, size, "You changed teams"); break;
        default: snprintf(out, size, "You changed weapons"); break;
    }
}

// The local player's death: the camera watches the corpse, the countdown
// starts and the killer's position feeds the damage indicator.
static void local_death(const struct PacketKillAction* m) {
    death_text(local_player_death_text, sizeof(local_player_death_text), m);
    local_player_killer = m->kind <= 3 && m->killer_id != m->victim_id ? m->killer_id : -1;
    camera_mode = VIEW_FOLLOW;
    camera_follow_distance = 0.0F;
    camera_follow_id = m->victim_id;
    local_player_death_time = handlers_now();
    local_player_respawn_time = m->respawn_time;
    respawn_countdown_last = 255;
    play_local(&sound_death);
    if(m->killer_id == m->victim_id)
        return;
    const struct player* k = &players[m->killer_id];
    local_player_last_damage_time = local_player_death_time;
    local_player_last_damage_x = k->pos.x;
    local_player_last_damage_y = k->pos.y;
    local_player_last_damage_z = k->pos.z;
}

static void read_PacketKillAction(const uint8_t* data, size_t length) {
    struct PacketKillAction m;
    if(!packet_read(data, length, &m))
        return;
    if(m.kind > 6) {
        log_warn("PacketKillAction of kind %i ignored", m.kind);
        return;
    }
    struct player* v = &players[m.victim_id];
    struct player* k = &players[m.killer_id];
    if(m.victim_id == local_player_id)
        local_death(&m);
    v->alive = 0;
    v->input = 0;
    v->buttons = 0;
    if(m.killer_id != m.victim_id)
        k->score = score_add(k->score, 1);
    if(m.killer_id == local_player_id && m.victim_id != local_player_id) {
        local_player_last_kill_time = handlers_now();
        play_local(&sound_killmark);
    }
    char line[256];
    kill_text(line, sizeof(line), m.kind, k, v);
    uint32_t color = COLOR_RED;
    bool local = m.killer_id == local_player_id || m.victim_id == local_player_id;
    if(local || gamestate_team_color(k->team, &color))
        chat_add(1, color, line);
}

// Chat ---------------------------------------------------------------------------------

// "name (team)" as a speaker is shown, at most 31 characters.
static void decorated_name(const struct player* s, char* out, size_t size) {
    char name[32];
    if(s->team == TEAM_FIRST || s->team == TEAM_SECOND)
        snprintf(name, sizeof(name), "%s (%s)", s->name, gamestate_team_name(s->team));
    else if(s->team == TEAM_SPECTATORS)
        snprintf(name, sizeof(name), "%s (Spectator)", s->name);
    else
        name[0] = 0;
    snprintf(out, size, "%s", name);
}

// A connected speaker's line: team chat in the team's colour.
static uint32_t chat_color_of(const struct PacketChatMessage* m) {
    if(m->kind != CHAT_KIND_TEAM)
        return COLOR_WHITE;
    int team = players[m->player_id].team;
    uint32_t color = COLOR_BLACK;
    gamestate_team_color(team, &color);
    return color;
}

// A line of kinds 3-6 (a server told of the chat types speaks them): the
// status line takes the middle of the screen for a while, the others are
// chat lines in their own colours. Status lines are also logged, as chat
// lines are.
static bool server_line_add(int kind, const char* text) {
    switch(kind) {
        case CHAT_KIND_STATUS:
            snprintf(server_status.text, sizeof(server_status.text), "%s", text);
            server_status.start = handlers_now();
            log_info("status: %s", text);
            return true;
        case CHAT_KIND_NOTICE: chat_add(0, COLOR_NOTICE, text); return true;
        case CHAT_KIND_WARNING: chat_add(0, COLOR_WARNING, text); return true;
        case CHAT_KIND_ERROR: chat_add(0, COLOR_ERROR, text); return true;
        default: return false;
    }
}

static void read_PacketChatMessage(const uint8_t* data, size_t length) {
    struct PacketChatMessage m;
    if(!packet_read(data, length, &m))
        return;
    if(server_line_add(m.kind, m.text))
        return;
    const struct player* s = &players[m.player_id];
    if(m.kind == CHAT_KIND_SYSTEM && m.player_id == 255 && network_extension_offered(PACKET_EXTENSION_KICK_REASON))
        network_kick_reason_note(m.text);
    // A speaker who is no player is the server itself (servers speak as ids
    // past the player table): its line has no name, whatever the kind.
    if(!s->connected) {
        chat_add(0, COLOR_SYSTEM, m.text);
        return;
    }
    if(m.kind == CHAT_KIND_SYSTEM) {
        chat_add(0, COLOR_RED, m.text);
        return;
    }
    char name[32] = "";
    decorated_name(s, name, sizeof(name));
    char line[256];
    size_t used = (size_t)snprintf(line, sizeof(line), "%s: ", name);
    // The text fills what is left: the line is cut at 255 characters.
    snprintf(line + used, sizeof(line) - used, "%s", m.text);
    chat_add(0, chat_color_of(&m), line);
}

// Blocks ---------------------------------------------------------------------------------

static void build_sound(float x, float y, float z) {
    sound_create(nullptr, SOUND_WORLD, &sound_build, x, y, z);
}

// Removes a solid block and lets what it held fall; answers the colour it
// had, MAP_AIR when there was nothing to remove.
static uint32_t block_remove(int x, int y, int z) {
    // Whoever asked, a destroy of ours on its way is answered.
    tool_destroy_removed(x, y, z);
    uint32_t color = map_get(x, y, z);
    if(color == MAP_AIR)
        return MAP_AIR;
    map_set(x, y, z, MAP_AIR);
    handlers_physics_after_removal(x, y, z);
    return color;
}

static void block_remove_with_debris(int x, int y, int z) {
    uint32_t color = block_remove(x, y, z);
    if(color != MAP_AIR)
        handlers_debris_burst(color, x + 0.5F, y + 0.5F, z + 0.5F);
}

// The bottom layer (and for digs and grenades the one above it) is never
// removed: the map keeps a floor.
static void block_action_apply(const struct player* p, int action, struct packet_block w) {
    switch(action) {
        case 0:
            map_set(w.x, w.y, w.z, map_placed_color(map_color_of(p), w.x, w.y, w.z));
            build_sound(w.x + 0.5F, w.y + 0.5F, w.z + 0.5F);
            break;
        case 1:
            if(w.y > 0)
                block_remove_with_debris(w.x, w.y, w.z);
            break;
        case 2:
            for(int y = w.y - 1; y <= w.y + 1; y++) {
                if(y <= 1)
                    continue;
                if(y == w.y)
                    block_remove_with_debris(w.x, y, w.z);
                else
                    block_remove(w.x, y, w.z);
            }
            break;
        case 3:
            for(int y = w.y - 1; y <= w.y + 1; y++)
                for(int z = w.z - 1; z <= w.z + 1; z++)
                    for(int x = w.x - 1; x <= w.x + 1; x++)
                        if(y > 1)
                            block_remove(x, y, z);
            break;
        default: log_warn("PacketBlockAction with action %i ignored", action); break;
    }
}

// Coordinates this far out name no block of any map; refusing them keeps the
// neighbour and line arithmetic from overflowing.
#define BLOCK_COORDINATE_LIMIT 65536

static bool coordinate_sane(int32_t c) {
    return c >= -BLOCK_COORDINATE_LIMIT && c <= BLOCK_COORDINATE_LIMIT;
}

static bool block_coordinates_sane(struct packet_block b) {
    return coordinate_sane(b.x) && coordinate_sane(b.y) && coordinate_sane(b.z);
}

static void read_PacketBlockAction(const uint8_t* data, size_t length) {
    struct PacketBlockAction m;
    if(!packet_read(data, length, &m))
        return;
    if(!block_coordinates_sane(m.block)) {
        log_warn("PacketBlockAction at %i %i %i is far outside the map, ignored", m.block.x, m.block.y, m.block.z);
        return;
    }
    block_action_apply(&players[m.player_id], m.action, packet_block_to_world(m.block));
}

static void read_PacketBlockLine(const uint8_t* data, size_t length) {
    struct PacketBlockLine m;
    if(!packet_read(data, length, &m))
        return;
    if(!block_coordinates_sane(m.start) || !block_coordinates_sane(m.end)) {
        log_warn("PacketBlockLine reaches far outside the map, ignored");
        return;
    }
    uint32_t color = map_color_of(&players[m.player_id]);
    struct packet_block s = m.start, e = m.end;
    if(s.x == e.x && s.y == e.y && s.z == e.z) {
        struct packet_block w = packet_block_to_world(s);
        map_set(w.x, w.y, w.z, map_placed_color(color, w.x, w.y, w.z));
    } else {
        int32_t cells[64 * 3];
        uint32_t colors[64];
        int n = map_cube_line(s.x, s.y, s.z, e.x, e.y, e.z, cells);
        for(int i = 0; i < n; i++) {
            struct packet_block w = packet_block_to_world({cells[3 * i], cells[3 * i + 1], cells[3 * i + 2]});
            cells[3 * i] = w.x, cells[3 * i + 1] = w.y, cells[3 * i + 2] = w.z;
            colors[i] = map_placed_color(color, w.x, w.y, w.z);
        }
        // One store edit: each chunk the line crosses is rebuilt once.
        map_set_cells_each(cells, n, colors);
    }
    build_sound((s.x + e.x + 1) / 2.0F, (126 - s.z - e.z + 1) / 2.0F, (s.y + e.y + 1) / 2.0F);
}

// Objectives -------------------------------------------------------------------------------

static bool territory_valid(uint8_t t) {
    return gamestate.gamemode == GAMEMODE_TC && t < gamestate.gamemode_tc.territory_count && t < GAMESTATE_TERRITORIES;
}

static void read_PacketMoveObject(const uint8_t* data, size_t length) {
    struct PacketMoveObject m;
    if(!packet_read(data, length, &m) || !handlers_place_valid("PacketMoveObject", m.pos))
        return;
    struct gamestate_ctf* ctf = &gamestate.gamemode_ctf;
    if(gamestate.gamemode == GAMEMODE_CTF) {
        switch(m.object_id) {
            case 0:
                ctf->intels &= ~1u;
                ctf->team_1_intel_location.pos = m.pos;
                break;
            case 1:
                ctf->intels &= ~2u;
                ctf->team_2_intel_location.pos = m.pos;
                break;
            case 2: ctf->team_1_base = m.pos; break;
            case 3: ctf->team_2_base = m.pos; break;
            default: break;
        }
    } else if(territory_valid(m.object_id)) {
        gamestate.gamemode_tc.territory[m.object_id] = {m.pos, m.team};
    }
}

// One map column of 64 blocks per letter or digit. Positions outside the
// map name the nearest sector.
static char sector_char(char first, float coordinate) {
    // NaN compares false and names the first sector.
    int cell = coordinate > 0.0F ? (int)std::fmin(coordinate / 64.0F, 7.0F) : 0;
    return (char)(first + cell);
}

static void win_notice(const char* team_name) {
    char text[64];
    snprintf(text, sizeof(text), "%s Team Wins!", team_name);
    notice_show(text, 5.0F);
}

static void read_PacketTerritoryCapture(const uint8_t* data, size_t length) {
    struct PacketTerritoryCapture m;
    if(!packet_read(data, length, &m) || !territory_valid(m.territory))
        return;
    struct gamestate_territory* t = &gamestate.gamemode_tc.territory[m.territory];
    t->team = m.team;
    play_local(m.winning ? &sound_horn : &sound_pickup);
    const char* side = m.team == TEAM_SECOND ? gamestate_team_name(TEAM_SECOND) : gamestate_team_name(TEAM_FIRST);
    char line[256];
    snprintf(line, sizeof(line), "%s have captured %c%c", side, sector_char('A', t->pos.x), sector_char('1', t->pos.y));
    chat_add(0, COLOR_RED, line);
    if(m.winning)
        win_notice(side);
}

static void read_PacketProgressBar(const uint8_t* data, size_t length) {
    struct PacketProgressBar m;
    if(!packet_read(data, length, &m) || !territory_valid(m.territory))
        return;
    struct gamestate_progressbar* bar = &gamestate.progressbar;
    bar->territory = m.territory;
    bar->team = m.team;
    bar->rate = (float)m.rate;
    // NaN reads as no progress.
    bar->progress = m.progress > 0.0F ? std::fmin(m.progress, 1.0F) : 0.0F;
    bar->update_time = handlers_now();
}

static void read_PacketIntelCapture(const uint8_t* data, size_t length) {
    struct PacketIntelCapture m;
    if(!packet_read(data, length, &m) || gamestate.gamemode != GAMEMODE_CTF)
        return;
    struct player* c = &players[m.player_id];
    struct gamestate_ctf* ctf = &gamestate.gamemode_ctf;
    const char* taken = nullptr;
    if(c->team == TEAM_FIRST) {
        ctf->team_1_score = (uint8_t)std::min(ctf->team_1_score + 1, (int)UINT8_MAX);
        taken = gamestate_team_name(TEAM_SECOND);
    } else if(c->team == TEAM_SECOND) {
        ctf->team_2_score = (uint8_t)std::min(ctf->team_2_score + 1, (int)UINT8_MAX);
        taken = gamestate_team_name(TEAM_FIRST);
    }
    play_local(m.winning ? &sound_horn : &sound_pickup);
    c->score = score_add(c->score, 10);
    if(!taken)
        return;
    char line[256];
    snprintf(line, sizeof(line), "%s has captured the %s Intel", c->name, taken);
    chat_add(0, COLOR_RED, line);
    if(m.winning)
        win_notice(gamestate_team_name(c->team));
}

static void read_PacketIntelPickup(const uint8_t* data, size_t length) {
    struct PacketIntelPickup m;
    if(!packet_read(data, length, &m) || gamestate.gamemode != GAMEMODE_CTF)
        return;
    const struct player* c = &players[m.player_id];
    struct gamestate_ctf* ctf = &gamestate.gamemode_ctf;
    const char* taken = nullptr;
    if(c->team == TEAM_FIRST) {
        ctf->intels |= 2u;
        ctf->team_2_intel_location.carrier = m.player_id;
        taken = gamestate_team_name(TEAM_SECOND);
    } else if(c->team == TEAM_SECOND) {
        ctf->intels |= 1u;
        ctf->team_1_intel_location.carrier = m.player_id;
        taken = gamestate_team_name(TEAM_FIRST);
    }
    if(taken) {
        char line[256];
        snprintf(line, sizeof(line), "%s has the %s Intel", c->name, taken);
        chat_add(0, COLOR_RED, line);
    }
    play_local(&sound_pickup);
}

static void read_PacketIntelDrop(const uint8_t* data, size_t length) {
    struct PacketIntelDrop m;
    if(!packet_read(data, length, &m) || gamestate.gamemode != GAMEMODE_CTF ||
       !handlers_place_valid("PacketIntelDrop", m.pos))
        return;
    const struct player* c = &players[m.player_id];
    struct gamestate_ctf* ctf = &gamestate.gamemode_ctf;
    const char* dropped = nullptr;
    if(c->team == TEAM_FIRST) {
        ctf->intels &= ~2u;
        ctf->team_2_intel_location.pos = m.pos;
        dropped = gamestate_team_name(TEAM_SECOND);
    } else if(c->team == TEAM_SECOND) {
        ctf->intels &= ~1u;
        ctf->team_1_intel_location.pos = m.pos;
        dropped = gamestate_team_name(TEAM_FIRST);
    }
    if(!dropped)
        return;
    char line[256];
    snprintf(line, sizeof(line), "%s has dropped the %s Intel", c->name, dropped);
    chat_add(0, COLOR_RED, line);
}

// Match state ----------------------------------------------------------------------------

static void state_teams(const struct PacketStateData* m) {
    snprintf(gamestate.team_1.name, sizeof(gamestate.team_1.name), "%s", m->team_1_name);
    snprintf(gamestate.team_2.name, sizeof(gamestate.team_2.name), "%s", m->team_2_name);
    gamestate.team_1.red = m->team_1_red;
    gamestate.team_1.green = m->team_1_green;
    gamestate.team_1.blue = m->team_1_blue;
    gamestate.team_2.red = m->team_2_red;
    gamestate.team_2.green = m->team_2_green;
    gamestate.team_2.blue = m->team_2_blue;
    // The team-coloured models take the match's team colours.
    kv6_team_color(0, m->team_1_red, m->team_1_green, m->team_1_blue);
    kv6_team_color(1, m->team_2_red, m->team_2_green, m->team_2_blue);
}

// Appends one finding to the list a message's warning reports.
static void finding_add(char* findings, size_t size, const char* what) {
    size_t used = strnlen(findings, size);
    snprintf(findings + used, size - used, "%s%s", used ? ", " : "", what);
}

// A place that is no place in the map becomes unknown.
static void state_place_check(struct packet_vec3* pos, const char* what, char* findings, size_t size) {
    if(handlers_position_valid(*pos))
        return;
    *pos = gamestate_position_unknown;
    char text[64];
    snprintf(text, sizeof(text), "%s outside the map", what);
    finding_add(findings, size, text);
}

// A carried intel whose carrier is no player here lies nowhere known.
static void state_carrier_check(struct gamestate_ctf* ctf, unsigned bit, union gamestate_intel_location* intel,
                                const char* what, char* findings, size_t size) {
    if(!(ctf->intels & bit) || players[intel->carrier].connected)
        return;
    char text[64];
    snprintf(text, sizeof(text), "%s carrier %i is no player", what, intel->carrier);
    finding_add(findings, size, text);
    ctf->intels &= ~bit;
    intel->pos = gamestate_position_unknown;
}

// Servers have sent swapped intel fields (NaN places, a byte of a float as
// the carrier): such fields are taken as unknown, with one warning for the
// message. Later intel messages put them right.
static void state_ctf_check(struct gamestate_ctf* ctf) {
    char findings[256] = "";
    state_carrier_check(ctf, 1u, &ctf->team_1_intel_location, "team 1 intel", findings, sizeof(findings));
    state_carrier_check(ctf, 2u, &ctf->team_2_intel_location, "team 2 intel", findings, sizeof(findings));
    if(!(ctf->intels & 1u))
        state_place_check(&ctf->team_1_intel_location.pos, "team 1 intel", findings, sizeof(findings));
    if(!(ctf->intels & 2u))
        state_place_check(&ctf->team_2_intel_location.pos, "team 2 intel", findings, sizeof(findings));
    state_place_check(&ctf->team_1_base, "team 1 base", findings, sizeof(findings));
    state_place_check(&ctf->team_2_base, "team 2 base", findings, sizeof(findings));
    if(findings[0])
        log_warn("PacketStateData: %s; shown as unknown", findings);
}

static void state_ctf(const struct packet_ctf_state* s) {
    struct gamestate_ctf* ctf = &gamestate.gamemode_ctf;
    ctf->team_1_score = s->team_1_score;
    ctf->team_2_score = s->team_2_score;
    ctf->capture_limit = s->capture_limit;
    ctf->intels = s->intels;
    // The bit says which form the 12 bytes had.
    if(s->intels & 1u)
        ctf->team_1_intel_location.carrier = s->team_1_carrier;
    else
        ctf->team_1_intel_location.pos = s->team_1_intel;
    if(s->intels & 2u)
        ctf->team_2_intel_location.carrier = s->team_2_carrier;
    else
        ctf->team_2_intel_location.pos = s->team_2_intel;
    ctf->team_1_base = s->team_1_base;
    ctf->team_2_base = s->team_2_base;
    state_ctf_check(ctf);
}

static void state_tc(const struct packet_tc_state* s) {
    struct gamestate_tc* tc = &gamestate.gamemode_tc;
    tc->territory_count = s->territory_count;
    for(int i = 0; i < GAMESTATE_TERRITORIES; i++)
        tc->territory[i] = {s->territories[i].pos, s->territories[i].team};
}

static void state_mode(const struct PacketStateData* m) {
    gamestate.gamemode = m->gamemode;
    if(m->gamemode == GAMEMODE_CTF)
        state_ctf(&m->ctf);
    else if(m->gamemode == GAMEMODE_TC)
        state_tc(&m->tc);
    else
        log_error("Unknown gamemode!");
}

// The game-state steps, then the end of the map transfer.
static void read_PacketStateData(const uint8_t* data, size_t length) {
    static struct PacketStateData m;
    if(!packet_read(data, length, &m))
        return;
    state_teams(&m);
    state_mode(&m);
    play_local(&sound_intro);
    handlers_fog_update(m.fog_red, m.fog_green, m.fog_blue);
    local_player_id = m.player_id;
    handlers_local_inventory();
    camera_mode = VIEW_OVERVIEW;
    screen_state = SCREEN_TEAM_SELECT;
    network_map_loading = 0;
    local_player()->block_color = {111, 111, 111};
    network_map_finish();
}

// Registration ---------------------------------------------------------------------------

void handlers_init(void) {
    static const struct {
        uint8_t id;
        network_handler handler;
    } table[] = {
        {PACKET_POSITION_DATA, read_PacketPositionData},
        {PACKET_ORIENTATION_DATA, read_PacketOrientationData},
        {PACKET_PLAYER_MOTION, read_PacketPlayerMotion},
        {PACKET_INPUT_DATA, read_PacketInputData},
        {PACKET_WEAPON_INPUT, read_PacketWeaponInput},
        {PACKET_SET_HP, read_PacketSetHP},
        {PACKET_GRENADE, read_PacketGrenade},
        {PACKET_SET_TOOL, read_PacketSetTool},
        {PACKET_SET_COLOR, read_PacketSetColor},
        {PACKET_PLAYER_INFO, read_PacketPlayerInfo},
        {PACKET_MOVE_OBJECT, read_PacketMoveObject},
        {PACKET_CREATE_PLAYER, read_PacketCreatePlayer},
        {PACKET_BLOCK_ACTION, read_PacketBlockAction},
        {PACKET_BLOCK_LINE, read_PacketBlockLine},
        {PACKET_STATE_DATA, read_PacketStateData},
        {PACKET_KILL_ACTION, read_PacketKillAction},
        {PACKET_CHAT_MESSAGE, read_PacketChatMessage},
        {PACKET_PLAYER_LEFT, read_PacketPlayerLeft},
        {PACKET_TERRITORY_CAPTURE, read_PacketTerritoryCapture},
        {PACKET_PROGRESS_BAR, read_PacketProgressBar},
        {PACKET_INTEL_CAPTURE, read_PacketIntelCapture},
        {PACKET_INTEL_PICKUP, read_PacketIntelPickup},
        {PACKET_INTEL_DROP, read_PacketIntelDrop},
        {PACKET_RESTOCK, read_PacketRestock},
        {PACKET_FOG_COLOR, read_PacketFogColor},
        {PACKET_WEAPON_RELOAD, read_PacketWeaponReload},
        {PACKET_CHANGE_WEAPON, read_ChangeWeaponPacket},
    };
    for(const auto& entry : table)
        network_set_handler(entry.id, entry.handler);
}
