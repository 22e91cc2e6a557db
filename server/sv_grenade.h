#pragma once
// Grenades in flight on the server: they fall and bounce off blocks and,
// when the fuse runs out, hurt everybody near and break the blocks around
// them. Map axes (z down), velocities in blocks per 1/32 s as on the wire.
// Server thread only.

#include "packet.h"

#define SV_GRENADES 64

// A grenade thrown by `owner`; dropped silently when all are in flight.
void sv_grenade_throw(int owner, float fuse, struct packet_vec3 pos, struct packet_vec3 velocity);
// Moves every grenade by dt and explodes those whose fuse ran out.
void sv_grenade_step(double now, float dt);
// Where the blast of a grenade at `pos` does harm: damages players and
// breaks the 3 x 3 x 3 blocks around it, telling everybody.
void sv_grenade_explode(int owner, struct packet_vec3 pos);
// Drops every grenade (a new round).
void sv_grenade_clear(void);
