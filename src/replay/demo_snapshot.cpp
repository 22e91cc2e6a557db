/*
 * Writes the client's live state as packets plus one client state record, and reads that record
 * back during playback. demo_snapshot_write calls the helpers in a fixed order and hands them the
 * same writer. The packets take the form received ones have, id byte first, while the client state
 * is a flat byte layout on which snapshot_client_state and demo_snapshot_apply must agree offset
 * by offset. Player positions and orientations are converted from world to map coordinates on the
 * way out.
 */
#include "demo_snapshot.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include <libdeflate.h>

#include "camera.h"
#include "demo_file.h"
#include "file.h"
#include "handlers.h"
#include "hud.h"
#include "lcg.h"
#include "log.h"
#include "map.h"
#include "map_physics.h"
#include "match.h"
#include "packet.h"
#include "particle.h"
#include "player.h"
#include "weapon.h"

// Map chunks of the snapshot: the size servers commonly send.
#define SNAPSHOT_CHUNK 8192
// Player records of one world update that fit a packet.
#define SNAPSHOT_MOTION_RECORDS (PACKET_PAYLOAD_MAX / 25)

// The stream is first grown to libdeflate's worst-case bound so that the output has room, then cut
// to the size actually written. libdeflate reports failure as size 0, so an empty stream means
// false.
bool demo_snapshot_compress(const uint8_t* data, size_t length, std::vector<uint8_t>* stream) {
    struct libdeflate_compressor* c = libdeflate_alloc_compressor(6);
    if(!c) {
        log_warn("no compressor for the recording's map");
        return false;
    }
    stream->resize(libdeflate_zlib_compress_bound(c, length));
    stream->resize(libdeflate_zlib_compress(c, data, length, stream->data(), stream->size()));
    libdeflate_free_compressor(c);
    return !stream->empty();
}

// packet_write fills the payload behind the id byte and returns its length without that byte,
// hence the + 1. The buffer holds the largest payload, so one template serves small and large
// messages alike.
template <typename Message> static void snapshot_packet(struct demo_writer* w, const Message& m) {
    uint8_t packet[1 + PACKET_PAYLOAD_MAX] = {Message::id};
    size_t length = packet_write(&m, packet + 1);
    demo_writer_add(w, DEMO_PACKET, packet, length + 1);
}

static void snapshot_map(struct demo_writer* w) {
    size_t length;
    uint8_t* vxl = map_vxl_encode_world(&length);
    std::vector<uint8_t> stream;
    bool packed = demo_snapshot_compress(vxl, length, &stream);
    // The encoder hands over a malloc'd buffer. It is freed before the result is tested, so both
    // paths release it.
    free(vxl);
    if(!packed)
        return;
    struct PacketMapStart start = {};
    // The size announced is that of the compressed stream, not of the VXL data.
    start.size = (uint32_t)stream.size();
    snapshot_packet(w, start);
    uint8_t chunk[1 + SNAPSHOT_CHUNK] = {PACKET_MAP_CHUNK};
    // The id stays in chunk[0] and only the bytes behind it are replaced. A stream of 20000 bytes
    // goes out as chunks of 8192, 8192 and 3616.
    for(size_t at = 0; at < stream.size(); at += SNAPSHOT_CHUNK) {
        size_t n = std::min((size_t)SNAPSHOT_CHUNK, stream.size() - at);
        memcpy(chunk + 1, stream.data() + at, n);
        demo_writer_add(w, DEMO_PACKET, chunk, n + 1);
    }
}

// Dead players are listed too: this packet does not say who is alive, the bits in the client state
// do.
static void snapshot_players(struct demo_writer* w) {
    for(int id = 0; id < PLAYER_SLOTS; id++) {
        const struct player* p = &players[id];
        if(!p->connected)
            continue;
        struct PacketPlayerInfo m = {};
        m.player_id = (uint8_t)id;
        m.team = p->team;
        m.weapon = p->weapon;
        m.held_item = p->held_item;
        m.score = (uint32_t)p->score;
        m.red = p->block_color.red;
        m.green = p->block_color.green;
        m.blue = p->block_color.blue;
        buffer_copy_text(m.name, p->name, sizeof(m.name));
        snapshot_packet(w, m);
    }
}

static struct packet_vec3 map_point(struct vec3f world) {
    return packet_point_to_map({world.x, world.y, world.z});
}

static struct packet_vec3 map_vector(struct vec3f world) {
    return packet_vector_to_map({world.x, world.y, world.z});
}

// Base and intel positions are copied without map_point, unlike player positions: the match state
// holds them in the packet's own form.
static void snapshot_ctf(struct PacketStateData* m) {
    const struct gamestate_ctf* g = &gamestate.gamemode_ctf;
    struct packet_ctf_state* s = &m->ctf;
    s->team_1_score = g->team_1_score;
    s->team_2_score = g->team_2_score;
    s->capture_limit = g->capture_limit;
    s->intels = g->intels;
    s->team_1_carrier = g->team_1_intel_location.carrier;
    s->team_1_intel = g->team_1_intel_location.pos;
    s->team_2_carrier = g->team_2_intel_location.carrier;
    s->team_2_intel = g->team_2_intel_location.pos;
    s->team_1_base = g->team_1_base;
    s->team_2_base = g->team_2_base;
}

static void snapshot_tc(struct PacketStateData* m) {
    const struct gamestate_tc* g = &gamestate.gamemode_tc;
    m->tc.territory_count = g->territory_count;
    // Bounded by both array sizes, so neither is overrun should the two constants differ. Slots
    // past territory_count are copied as well.
    for(int i = 0; i < GAMESTATE_TERRITORIES && i < PACKET_TERRITORIES; i++) {
        m->tc.territories[i].pos = g->territory[i].pos;
        m->tc.territories[i].team = g->territory[i].team;
    }
}

// Clamps before scaling, so the cast cannot wrap: 1.2 gives 255, and 0.5 gives 127.5, rounded to
// 128. A NaN becomes 0, because fmax returns its other argument.
static uint8_t colour_byte(float value) {
    return (uint8_t)std::lround(std::fmin(std::fmax(value, 0.0F), 1.0F) * 255.0F);
}

static void snapshot_state(struct demo_writer* w) {
    static struct PacketStateData m;
    // The message is static and keeps its contents between calls, so it is cleared before being
    // filled.
    m = {};
    m.player_id = local_player_id;
    m.fog_red = colour_byte(fog_color[0]);
    m.fog_green = colour_byte(fog_color[1]);
    m.fog_blue = colour_byte(fog_color[2]);
    const struct gamestate_team* t1 = &gamestate.team_1;
    const struct gamestate_team* t2 = &gamestate.team_2;
    m.team_1_red = t1->red, m.team_1_green = t1->green, m.team_1_blue = t1->blue;
    m.team_2_red = t2->red, m.team_2_green = t2->green, m.team_2_blue = t2->blue;
    buffer_copy_text(m.team_1_name, t1->name, sizeof(m.team_1_name));
    buffer_copy_text(m.team_2_name, t2->name, sizeof(m.team_2_name));
    m.gamemode = gamestate.gamemode;
    // Any mode other than CTF is written with the territory layout.
    if(m.gamemode == GAMEMODE_CTF)
        snapshot_ctf(&m);
    else
        snapshot_tc(&m);
    snapshot_packet(w, m);
}

// Collects records until a packet is full, writes it and starts over; the rest follows after the
// loop, and an empty packet is not written. The local player is left out because snapshot_local
// gives its position and orientation. A record is the id byte and two vectors of three floats, 1 +
// 12 + 12 = 25 bytes.
static void snapshot_motion(struct demo_writer* w) {
    static struct PacketPlayerMotion m;
    m.record_size = 25;
    m.count = 0;
    for(int id = 0; id < PLAYER_SLOTS; id++) {
        const struct player* p = &players[id];
        if(!p->connected || !p->alive || id == local_player_id)
            continue;
        m.records[m.count++] = {(uint8_t)id, map_point(p->pos), map_vector(p->orientation)};
        if(m.count == SNAPSHOT_MOTION_RECORDS) {
            snapshot_packet(w, m);
            m.count = 0;
        }
    }
    if(m.count)
        snapshot_packet(w, m);
}

// The local player's spawn, then what it has and holds now.
static void snapshot_local(struct demo_writer* w) {
    const struct player* p = &players[local_player_id];
    if(!p->connected || !p->alive)
        return;
    // The spawn comes first: the packets after it set the tool, colour, health, ammunition and
    // view of the player it creates.
    struct PacketCreatePlayer spawn = {local_player_id, p->weapon, p->team, map_point(p->pos), {}};
    buffer_copy_text(spawn.name, p->name, sizeof(spawn.name));
    snapshot_packet(w, spawn);
    snapshot_packet(w, PacketSetTool{local_player_id, p->held_item});
    snapshot_packet(w, PacketSetColor{local_player_id, p->block_color.red, p->block_color.green, p->block_color.blue});
    snapshot_packet(w, PacketSetHP{local_player_health, 0, map_point(p->pos)});
    snapshot_packet(w, PacketWeaponReload{local_player_id, local_player_magazine, local_player_reserve});
    snapshot_packet(w, PacketOrientationData{map_vector(p->orientation)});
}

static void snapshot_progress(struct demo_writer* w) {
    const struct gamestate_progressbar* bar = &gamestate.progressbar;
    if(gamestate.gamemode != GAMEMODE_TC || bar->rate == 0.0F)
        return;
    // The stored progress dates from update_time, so it is carried forward to now: 0.2 at rate 2,
    // read 3 seconds later, gives 0.2 + 2 * 0.05 * 3 = 0.5. The clamp is needed because this sum
    // runs on past either end.
    float progress = bar->progress + bar->rate * 0.05F * ((float)player_clock() - bar->update_time);
    snapshot_packet(w, PacketProgressBar{bar->territory, bar->team, (int8_t)bar->rate,
                                         std::fmin(std::fmax(progress, 0.0F), 1.0F)});
}

// Layout: four single bytes, five floats from offset 4, three random states from 24, then one
// alive bit per player slot from 36. Any change here needs the same change in demo_snapshot_apply.
static void snapshot_client_state(struct demo_writer* w) {
    uint8_t payload[DEMO_CLIENT_STATE_SIZE] = {(uint8_t)screen_state, camera_mode, local_player_blocks,
                                               local_player_grenades};
    uint8_t* at = demo_put_f32(payload + 4, camera_rot_x);
    at = demo_put_f32(at, camera_rot_y);
    at = demo_put_f32(at, camera_x);
    at = demo_put_f32(at, camera_y);
    at = demo_put_f32(at, camera_z);
    at = demo_put_u32(at, lcg_state_get());
    at = demo_put_u32(at, particle_random_state());
    at = demo_put_u32(at, map_physics_random_state());
    // The payload starts zeroed, so only living players need a bit. Player 10 is bit 2 of byte 37.
    for(int id = 0; id < PLAYER_SLOTS; id++)
        if(players[id].alive)
            at[id / 8] |= (uint8_t)(1u << (id % 8));
    demo_writer_add(w, DEMO_CLIENT_STATE, payload, sizeof(payload));
}

void demo_snapshot_write(struct demo_writer* w) {
    snapshot_map(w);
    // Players before the match state, as they are listed during a transfer:
    // the state's intel carriers must be players already.
    snapshot_players(w);
    snapshot_state(w);
    snapshot_motion(w);
    snapshot_local(w);
    snapshot_progress(w);
    // Last, because playing the packets before it changes what it restores, such as the random
    // states.
    snapshot_client_state(w);
}

// A value from a damaged file leaves the field as it was.
static void apply_float(float* field, const uint8_t* at) {
    float value = demo_get_f32(at);
    if(std::isfinite(value) && std::fabs(value) < 1e6F)
        *field = value;
}

// A payload that is too short changes nothing. In a full one, an unknown screen or camera mode
// keeps the current value, while blocks and grenades are capped at 50 and 3.
void demo_snapshot_apply(const uint8_t* payload, size_t length) {
    if(length < DEMO_CLIENT_STATE_SIZE)
        return;
    if(payload[0] <= SCREEN_GUN_SELECT)
        screen_state = payload[0];
    if(payload[1] <= VIEW_FOLLOW)
        camera_mode = payload[1];
    local_player_blocks = std::min<uint8_t>(payload[2], 50);
    local_player_grenades = std::min<uint8_t>(payload[3], 3);
    apply_float(&camera_rot_x, payload + 4);
    apply_float(&camera_rot_y, payload + 8);
    apply_float(&camera_x, payload + 12);
    apply_float(&camera_y, payload + 16);
    apply_float(&camera_z, payload + 20);
    // Decoding the snapshot's map drew numbers the live run did not.
    lcg_state_set(demo_get_u32(payload + 24));
    particle_random_seed(demo_get_u32(payload + 28));
    map_physics_random_seed(demo_get_u32(payload + 32));
    const uint8_t* alive = payload + 36;
    // Assigns every slot, so a clear bit also marks dead a player whom the packets before left
    // alive.
    for(int id = 0; id < PLAYER_SLOTS; id++)
        players[id].alive = (alive[id / 8] >> (id % 8)) & 1u;
}
