#pragma once
// The objectives of the two game modes as records and rules, apart from
// any network: capture the flag (an intel and a base per team) and
// territory control (up to 16 territories that the teams take by standing
// at them). Positions are map axes. The match (sv_game) feeds them and
// announces what they report. Server thread; tests drive them directly.

#include <cstdint>

#include "packet.h"

// Horizontal reach of a player to an intel and to his base, in blocks.
#define SV_INTEL_REACH 2.0F
#define SV_BASE_REACH 3.0F
// Players count for a territory within this horizontal distance.
#define SV_TERRITORY_REACH 5.0F
// Owner value of a territory neither team holds.
#define SV_TERRITORY_NEUTRAL 2

// Team t (0 or 1) defends intel[t] at base[t]; a player of team t takes
// intel[1 - t] to base[t].
struct sv_ctf {
    uint8_t score[2];
    uint8_t limit;
    int carrier[2]; // player id carrying intel[t], -1 when it lies
    struct packet_vec3 intel[2];
    struct packet_vec3 home[2]; // where a captured intel goes back to
    struct packet_vec3 base[2];
};

enum {
    SV_CTF_NONE,
    SV_CTF_PICKUP,  // the player took the enemy intel
    SV_CTF_CAPTURE, // the player brought it home; the intel is back home
};

// The intel and base of each team at these points, scores 0.
void sv_ctf_reset(struct sv_ctf* ctf, const struct packet_vec3 intel[2], const struct packet_vec3 base[2],
                  uint8_t limit);
// One living player of `team` with reference point `pos`: picks up the
// enemy intel within reach, or captures it at his base. SV_CTF_*.
int sv_ctf_touch(struct sv_ctf* ctf, int id, int team, struct packet_vec3 pos);
// The player dies or leaves: the intel he carries lies at `where`.
// Returns the index of that intel, or -1 when he carried none.
int sv_ctf_drop(struct sv_ctf* ctf, int id, struct packet_vec3 where);
void sv_ctf_state(const struct sv_ctf* ctf, struct packet_ctf_state* out);

struct sv_territory {
    struct packet_vec3 pos;
    uint8_t owner;    // 0, 1 or SV_TERRITORY_NEUTRAL
    uint8_t capturer; // the team whose progress is shown
    float progress;   // 0..1 towards capturer owning it
    int8_t rate;      // signed speed: progress grows by rate x 0.05 a second
};

struct sv_tc {
    int count;
    struct sv_territory territories[PACKET_TERRITORIES];
};

enum {
    SV_TC_NONE,
    SV_TC_CHANGED,  // capturer or rate changed: the bar needs an update
    SV_TC_CAPTURED, // the capturer owns it now
};

// One step of territory t with this many living players of each team
// within reach: a lone team that does not own it takes it (faster with
// more players, at most three count), two teams hold it still, nobody
// lets the progress fall back. SV_TC_*.
int sv_tc_step(struct sv_tc* tc, int t, int team_0, int team_1, float dt);
// Whether the team owns every territory.
bool sv_tc_won(const struct sv_tc* tc, int team);
void sv_tc_state(const struct sv_tc* tc, struct packet_tc_state* out);
