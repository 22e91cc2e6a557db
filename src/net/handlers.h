#pragma once
// What each message from the game server does to the client: the player
// table, the match record `gamestate`, the block store, the local
// inventory and camera, the chat and kill feed, notices and sounds.
//
// handlers_init registers one handler per message id in the network
// module's table; the network module calls it from network_init. The
// handlers run on the main thread inside network_update (or
// network_dispatch), get the payload without the id byte, and read it with
// the message readers of packet.h: a payload shorter than its layout is
// dropped with the reader's warning, a longer one is read by the layout.
// Every time they store is player_clock's.

#include <cstdint>

#include "packet.h"

// One team as the match's state data names and colours it.
struct gamestate_team {
    char name[11]; // 10 bytes from the server and a terminator
    uint8_t red, green, blue;
};

// Where an intel is: while its `intels` bit is set, `carrier` (the first
// byte) is the id of the player carrying it; otherwise `pos` is where it
// lies. Map axes, as received.
union gamestate_intel_location {
    uint8_t carrier;
    struct packet_vec3 pos;
};

// Capture the flag. Team 1's intel is the one players of team id 0 pick
// up, carry and capture, and the other way round.
struct gamestate_ctf {
    uint8_t team_1_score; // captures of team 1
    uint8_t team_2_score;
    uint8_t capture_limit; // score that wins
    uint8_t intels;        // bit 0: team 1's intel carried; bit 1: team 2's
    union gamestate_intel_location team_1_intel_location;
    union gamestate_intel_location team_2_intel_location;
    struct packet_vec3 team_1_base; // map axes
    struct packet_vec3 team_2_base;
};

#define GAMESTATE_TERRITORIES 16

struct gamestate_territory {
    struct packet_vec3 pos; // map axes
    uint8_t team;           // owning team
};

// Territory control.
struct gamestate_tc {
    uint8_t territory_count; // as announced; only the first 16 exist
    struct gamestate_territory territory[GAMESTATE_TERRITORIES];
};

// The capture in progress in territory control. The shown progress grows by
// rate x 0.05 per second after update_time.
struct gamestate_progressbar {
    uint8_t team;      // team that is capturing
    uint8_t territory; // index of the territory being captured
    float progress;    // 0..1 at update_time
    float rate;        // signed capture speed
    float update_time; // player_clock of the last PacketProgressBar
};

// The per-match record. Filled by each PacketStateData, then changed only
// by the objective messages; not cleared on disconnect (the next match
// overwrites it). Which mode state is valid follows `gamemode`.
struct gamestate_record {
    struct gamestate_team team_1; // team id 0
    struct gamestate_team team_2; // team id 1
    uint8_t gamemode;             // GAMEMODE_CTF or GAMEMODE_TC
    union {
        struct gamestate_ctf gamemode_ctf;
        struct gamestate_tc gamemode_tc;
    };
    struct gamestate_progressbar progressbar;
};
extern struct gamestate_record gamestate;

// The server's status line (chat kind 3): shown in the middle of the
// screen for HANDLERS_STATUS_SECONDS from `start` (player_clock).
#define HANDLERS_STATUS_SECONDS 4.0F
struct handlers_status_line {
    char text[256];
    float start;
};
extern struct handlers_status_line server_status;

// Registers the handler of every game message with network_set_handler,
// PacketStateData included (its game-state steps here, then
// network_map_finish). Called by network_init; calling it again does no harm.
void handlers_init(void);
// The work the messages of a frame leave for its end, done once whatever
// their number: the fog gradient follows the last fog colour. network_update
// calls it after dispatching; main thread.
void handlers_update(void);

// True for a position in map axes that names a place of the map: finite,
// x and y within the 512 x 512 columns, z from one map height above the top
// down to the bottom. Objective places the server sends that fail it are
// unknown: nothing is drawn there. (Player and grenade places from the
// server are refused only when far outside, by the handlers' own check,
// which shares this one's test.)
bool handlers_position_valid(struct packet_vec3 pos);
// The position the match record holds for an objective whose place is
// unknown; handlers_position_valid refuses it.
extern const struct packet_vec3 gamestate_position_unknown;

// Name of a team id as chat lines show it: team 0 and 1 from gamestate
// ("Team 1" and "Team 2" while that name is empty), "Spectator" for any
// other value.
const char* gamestate_team_name(int team);
// A team's colour as red | green << 8 | blue << 16; false (color untouched)
// for a team that is neither 0 nor 1.
bool gamestate_team_color(int team, uint32_t* color);
