#pragma once
// The instant replay of a death in a live match: the last seconds before
// the local player was killed, seen through the killer's eyes, while the
// match goes on underneath.
//
// A fixed ring of samples of the live players (place, view, tool, team,
// alive), and one of the tracers that flew, is kept for the current
// connection, one sample every
// 1/DEMO_INSTANT_RATE s of the frame clock, whether or not a recording is
// written; it is emptied when the link goes or a map is loaded, and it
// stops taking samples from the local player's death until they are alive
// again, so that the seconds before the death stay in it. The memory is
// the ring itself (DEMO_INSTANT_BYTES), allocated with the program and
// never grown, of which a match touches what its players fill (a tenth
// with 2 players of 32); its pages go back to the system whenever it is
// emptied.
//
// While the replay plays, every frame still runs the live game (the
// network, the players, the local player's step) without drawing it; the
// picture is the world as it is now (blocks built or broken in those
// seconds are not undone), the players and tracers drawn where the samples
// put them, grenades too (the live records, tracer pool and grenade table
// are borrowed for the picture and given back), seen
// from the killer's sampled eyes, under a banner with the cause of death.
// The input is held back: any key or button ends the replay and is not
// passed on, the mouse does not turn the live view. Main thread only.

#include <cstddef>
#include <cstdint>

#include "body.h"

// Seconds shown before the kill, seconds the ring holds, samples a second.
#define DEMO_INSTANT_SECONDS 10.0
#define DEMO_INSTANT_HELD_SECONDS 12
#define DEMO_INSTANT_RATE 60
#define DEMO_INSTANT_SAMPLES (DEMO_INSTANT_HELD_SECONDS * DEMO_INSTANT_RATE)
// Players a sample holds: the protocol's world updates carry 32. More
// connected players than that: the first 32 by slot (logged once).
#define DEMO_INSTANT_PLAYERS 32
// Grenades in flight a sample holds (more: the first in the table).
#define DEMO_INSTANT_GRENADES 8

// One player in one sample: what drawing the body needs. The timers are
// kept as ages at the sample's time, so that the pose they give is the
// same whenever the sample is shown.
struct demo_instant_body {
    struct vec3f pos, smooth_pos, orientation, orientation_lagged;
    float raise_age, switch_age, primary_age, swing_age;
    uint8_t id, team, weapon, held_item, alive, input, buttons, spade_swinging, spade_swing_kind;
    struct player_color block_color;
};

struct demo_instant_grenade {
    struct vec3f pos, velocity;
};

struct demo_instant_sample {
    double clock;
    uint8_t count, grenade_count;
    struct demo_instant_body bodies[DEMO_INSTANT_PLAYERS];
    struct demo_instant_grenade grenades[DEMO_INSTANT_GRENADES];
};

// The shots (tracers) of those seconds: where and when each flew, until
// its tracer ended. A second ring; more shots than it holds in 12 s (170 a
// second) lose the oldest.
#define DEMO_INSTANT_SHOTS 2048
struct demo_instant_shot {
    struct vec3f pos; // at `created`
    struct vec3f velocity;
    double created, ended; // ended: +inf while it flies
    uint8_t kind;
};

// A sample as the ring keeps it: its bodies and grenades follow one
// another in rings of their own, from the given places on, so that a sample
// takes room (and touches pages) for the players present only.
struct demo_instant_stored {
    double clock;
    uint32_t body_first, grenade_first;
    uint8_t count, grenade_count;
};

// The rings' whole size in bytes: the memory the live samples ever take.
#define DEMO_INSTANT_BYTES                                                                                         \
    (DEMO_INSTANT_SAMPLES                                                                                          \
         * (sizeof(struct demo_instant_stored) + sizeof(struct demo_instant_body) * DEMO_INSTANT_PLAYERS           \
            + sizeof(struct demo_instant_grenade) * DEMO_INSTANT_GRENADES)                                         \
     + sizeof(struct demo_instant_shot) * DEMO_INSTANT_SHOTS)

// Once a live frame, after the game moved on (clock: the frame clock, as
// player_clock reads it): notes a new death of the local player and takes
// a sample when one is due.
void demo_instant_frame(double clock);
// Empties the ring (its pages given back) and forgets the last death.
void demo_instant_reset(void);
// Where the two rings live (tests check that an emptied ring holds no
// page).
struct demo_instant_rings {
    const void* samples;
    size_t sample_bytes;
    const void* shots;
    size_t shot_bytes;
};
struct demo_instant_rings demo_instant_rings(void);

// What the ring holds now.
struct demo_instant_held {
    int samples;
    double oldest, newest; // clocks; both 0 with no sample
};
struct demo_instant_held demo_instant_held(void);

// The replay key: starts the replay of the last death when the local
// player is dead in a match and was killed by another player who is still
// there, with samples from before the death; otherwise says on screen why
// not and does nothing. True when it started.
bool demo_instant_start(void);
bool demo_instant_active(void);
// Ends the replay (nothing when none runs); the live view is as it was.
void demo_instant_stop(void);
// A live frame while the replay runs, in place of the frame's picture:
// after the game moved on undrawn, the replay's picture and banner, dt
// later in the replay than the last one. Ends the replay after the kill,
// or when the match is left or a map is loaded.
void demo_instant_draw(float dt);
// Seconds before the kill the picture shows (0 at the kill).
double demo_instant_before_kill(void);
// The banner's lines as last drawn ("" when none).
const char* demo_instant_banner(void);
const char* demo_instant_banner_second(void);
// The killer whose eyes the picture looks through, -1 for none.
int demo_instant_killer(void);
// Where the last picture looked from (the killer's sampled eye).
struct vec3f demo_instant_eye(void);
// The players at that clock as the picture shows them: the last sample at
// or before it (the first when all are later), each body moved on towards
// its place in the next sample by the time between them, unless that is a
// jump (a spawn) or the two samples lie far apart (the pause while dead).
// False with no samples held.
bool demo_instant_pose(double clock, struct demo_instant_sample* out);
// The tracers in flight at that clock as the picture shows them (moved on
// along their shot, at most half a second, none past its end), into out;
// returns how many (at most capacity).
struct tracer;
int demo_instant_shots_at(double clock, struct tracer* out, int capacity);

// The window's raw events while the replay runs: a press of a key or a
// button ends it and is swallowed, with its release; the cursor and the
// wheel are swallowed. True when the event was taken (not to be passed
// on); false for every event when no replay runs.
bool demo_instant_real_key(int key, int action);
bool demo_instant_real_button(int button, int action);
bool demo_instant_real_motion(void);
