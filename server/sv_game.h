#pragma once
// The match of the practice server: the player table (people and bots),
// joining and spawning, what every client message does, damage, kills and
// respawns, the objectives of both modes, restocks, grenades, and the
// steady relay of everybody's motion. The network (sv_net) calls in with
// events; sv_game_tick advances the match. Server thread only; the clock is
// whatever the caller passes to sv_game_tick (tests run simulated time).

#include <cstddef>
#include <cstdint>

#include "packet.h"
#include "body.h"
#include "sv_mode.h"
#include "sv_net.h"

struct sv_player {
    bool used;
    bool bot;
    bool ready;  // has the map and the match state: receives the match
    bool joined; // chose a team (bots: from the start)
    bool alive;
    char name[16];
    uint8_t team, weapon, tool;
    uint8_t sent_input; // bots: the input bits everybody was last told
    struct player_color color;
    struct player body; // movement state, world axes
    int health, blocks, grenades, magazine, reserve, score;
    double respawn_at;  // while dead
    double restock_at;  // earliest next restock
    double reload_done; // bots: end of the reload under way, 0 = none
    double last_shot;
    double hit_window;  // start of the shot the latest hits belong to
    int hit_count;      // hits reported in that shot
    int pending_team, pending_weapon; // -1: none; applied at the next spawn
    double map_sent;    // PacketMapStart went out, waiting for PacketMapCached
    bool map_waiting;
    uint64_t arrival; // people: the order they connected in (the first one
                      // may change the match)
};

extern struct sv_player sv_players[SV_PLAYERS];

struct sv_settings {
    const char* name;
    int mode; // GAMEMODE_CTF or GAMEMODE_TC
    int bots;
    uint8_t capture_limit;
};

// Places the objectives on the loaded map and adds the bots. The world
// (sv_map) must be loaded first.
void sv_game_start(const struct sv_settings* settings);
// Removes every player; the next start begins from an empty table.
void sv_game_stop(void);
// Advances the match to `now` (seconds), dt after the previous tick.
void sv_game_tick(double now, float dt);
double sv_game_now(void);
int sv_game_mode(void);
const struct sv_ctf* sv_game_ctf(void);
const struct sv_tc* sv_game_tc(void);
// Players in slots (bots included).
int sv_game_player_count(void);
// People (not bots) in slots, and the one connected longest (-1: none).
int sv_game_people_count(void);
int sv_game_first_person(void);

// From the network: a free slot for a new connection (-1: full); the
// connection got that slot; the slot's peer is gone. Messages go to
// sv_client.
int sv_game_connect(void);
void sv_game_connected(int id);
void sv_game_disconnected(int id);
size_t sv_game_lan_answer(char* out, size_t size);

// A bot in a free slot on the smaller team; -1 when the server is full.
int sv_game_add_bot(void);
// Frees the slot (bot or person) and tells everybody.
void sv_game_remove(int id);
// The player joins `team` (0, 1 or TEAM_SPECTATORS) with `weapon`.
void sv_game_join(int id, int team, int weapon);
// Takes health; a fatal amount kills with `kill_kind`. `source` (map axes)
// is where the damage came from.
void sv_game_damage(int victim, int attacker, int amount, int kill_kind, struct packet_vec3 source);
// One shot of player id (a bot) along `dir` (world axes, unit): finds the
// first body part of an enemy it crosses before a block and damages it.
// Returns the id hit or -1.
int sv_game_fire(int id, struct vec3f dir);
// The eye of a living body, world axes.
struct vec3f sv_game_eye(int id);
// A line to everybody who has the match (id 255 = system, kind 2), or to
// one player when `to` is a slot.
void sv_game_say(int to, const char* text);
// Loads another map (a file under maps/ by name, or "seed N") and starts a
// new round on it; false when there is no such map.
bool sv_game_change_map(const char* name);
// Starts a new round on the map as it was loaded.
void sv_game_restart(void);

// Sends a message to every player who has the match, except `except`.
void sv_game_broadcast(uint8_t packet_id, const void* payload, size_t length, int except);
template <typename T> void sv_game_all(const T& message, int except = -1) {
    uint8_t payload[PACKET_PAYLOAD_MAX];
    size_t length = packet_write(&message, payload);
    sv_game_broadcast(T::id, payload, length, except);
}
