#pragma once
// The match as the server describes it: the two teams with their names and
// colours, the mode and the objectives of that mode. The message handlers
// (net) fill it from PacketStateData and the objective messages; the game,
// the screens and the recorder read it. Main thread only.

#include <cstdint>

#include "body.h"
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
