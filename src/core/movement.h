#pragma once
// The movement physics of one player body, shared by the client (its own
// player and the remote ones) and the practice server (humans between their
// position reports, and bots). Only the block store is read; nothing here
// draws, plays or reads a clock: the caller passes the time and an optional
// sound callback, so a program without window or sound links it as it is.
//
// A record's vectors are in world axes (body.h); movement_collide alone
// expects them already in map axes. Any thread that may read the block
// store (map_get takes the column read locks).

#include "body.h"

// The sounds a movement step asks for.
enum {
    MOVEMENT_SOUND_JUMP,
    MOVEMENT_SOUND_WATERJUMP,
    MOVEMENT_SOUND_LAND,
    MOVEMENT_SOUND_WATERLAND,
    MOVEMENT_SOUND_FALLHURT,
};

struct movement_context {
    float now;  // seconds on the caller's clock (climb smoothing)
    bool local; // handed to the sound callback unchanged
    // Called with the body in map axes at the moment of the sound; may be
    // nullptr (no sounds).
    void (*sound)(const struct player* p, int sound, bool local);
    // Written by movement_step: the downward speed of the last landing in
    // this step (units per 1/32 s), 0 when the body did not land.
    float landing_speed;
};

// The movement step of a living body or the fall of a corpse, split into
// steps of at most 1/32 s so that no step carries the body past a cell.
// Returns PLAYER_EVENT_* bits (footsteps are not part of it).
int movement_step(struct player* p, float dt, struct movement_context* context);
// The collision move of one step: pos, smooth_pos, velocity and
// orientation in map axes. Returns 1 when the body climbed a step.
int movement_collide(struct player* p, float dt, float now);
// Map axes: whether a standing body's four corners at height z touch a
// solid cell.
bool movement_corners_blocked(float x, float y, float z);
// Map axes: the cell rule of the movement (outside the map horizontally is
// a wall, above it sky, below it solid; the bottom layer tests the one
// above it).
bool movement_cell_solid(float x, float y, float z);
// Truncation toward zero of a coordinate that may lie anywhere (a corpse
// can fall out of the map for ever), clamped far outside the map.
int movement_cell_of(float v);
