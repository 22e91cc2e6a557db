#pragma once
// Grenades as this client shows them: every thrown grenade (the local
// player's and everyone else's) flies, bounces off blocks, spins while it
// moves and, when its fuse runs out, explodes with a sound and a burst of
// smoke. The server decides damage and destroyed blocks; nothing here
// changes the game.
//
// A fixed table of GRENADE_TABLE records, scanned in order every frame. Main
// thread only; times come from player_clock.

#include <cstdint>

#include "player.h"

constexpr int GRENADE_TABLE = 768;

struct grenade {
    uint8_t active;
    uint8_t owner;  // id of the thrower
    float fuse;     // seconds from creation to the explosion
    float created;  // player_clock at creation
    struct vec3f pos;      // world axes
    struct vec3f velocity; // world axes, units per 1/32 s
};

// Read-only outside this module.
extern struct grenade grenades[GRENADE_TABLE];

// Empties the table (tests; at start-up it is empty already).
void grenade_clear_all(void);
// The first free record, marked active and created now; the caller fills
// owner, fuse, pos and velocity. With every record in use it answers a
// spare record that is never simulated or drawn: the grenade is dropped.
struct grenade* grenade_spawn(void);
// One step of the flight: 0 no collision, 1 a slow collision, 2 a fast one
// (worth a bounce sound). A bouncing grenade stays where it was and loses
// most of its speed.
int grenade_step(struct grenade* g, float dt);
// Once per frame from display: explodes, moves and draws every grenade.
void grenade_frame(float dt);
// Draws every grenade where it is, nothing moved nor exploded: a still
// picture's. Same matrices as grenade_frame.
void grenade_draw_all(void);
// The local player held the pin out too long: the grenade drops at the
// feet with no fuse left (sent to the server and spawned here). Costs one
// grenade; does nothing without one.
void grenade_drop_held(struct player* p, float now);
int grenade_count_active(void);
