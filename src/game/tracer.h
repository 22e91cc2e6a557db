#pragma once
// Visible bullets: a tracer model flies along the shot for at most half a
// second and stops with an impact sound at the first block it meets;
// players do not stop it. Purely visual.
//
// A fixed pool of TRACER_POOL records reused first-free (a full pool spawns
// nothing), drawn as one batch per tracer model. Main thread only; times
// come from player_clock.

#include <cstdint>

#include "body.h"

constexpr int TRACER_POOL = 1280;

struct tracer {
    struct vec3f pos;
    struct vec3f velocity; // units per 1/32 s
    uint8_t kind;          // 0 rifle, 1 SMG, 2 shotgun
    float created;
    uint8_t active;
};

// Read-only outside this module.
extern struct tracer tracers[TRACER_POOL];

// Empties the pool (start-up; tests call it again).
void tracer_init(void);
// The tracer velocity of a shot along direction v by player p:
// v := v x 8 + p.velocity.
void tracer_velocity(struct vec3f* v, const struct player* p);
// One tracer starting a quarter of a step ahead of (x, y, z). A kind other
// than 0..2 keeps the record's previous kind.
void tracer_spawn(int kind, float x, float y, float z, float vx, float vy, float vz);
// Moves every tracer; once per frame from display.
void tracer_step_all(float dt);
// Draws every tracer with the current matrices; from the world pass.
void tracer_draw_all(void);
int tracer_count_active(void);
