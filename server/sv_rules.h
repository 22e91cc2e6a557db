#pragma once
// The match's fixed rules as pure functions: damage by weapon and body
// part, falls and grenades; what a player may build; where objectives are
// reached. No state; any thread.

#include <cstdint>

#include "packet.h"

enum {
    SV_HIT_TORSO = 0,
    SV_HIT_HEAD = 1,
    SV_HIT_ARMS = 2,
    SV_HIT_LEGS = 3,
    SV_HIT_SPADE = 4,
};

// Kill kinds of PacketKillAction.
enum {
    SV_KILL_WEAPON = 0,
    SV_KILL_HEADSHOT = 1,
    SV_KILL_SPADE = 2,
    SV_KILL_GRENADE = 3,
    SV_KILL_FALL = 4,
    SV_KILL_TEAM_CHANGE = 5,
    SV_KILL_WEAPON_CHANGE = 6,
};

#define SV_HEALTH_MAX 100
#define SV_BLOCKS_MAX 50
#define SV_GRENADES_MAX 3
// Blast radius in blocks: full damage at the centre, none beyond it.
#define SV_GRENADE_RADIUS 6.0F
#define SV_RESPAWN_SECONDS 5

// Health a hit of this kind (SV_HIT_*) by this weapon (GUN_*) takes; a
// shotgun hit is one pellet. 0 for values outside the tables.
int sv_rules_hit_damage(int weapon, int hit_kind);
// The kill kind a fatal hit of this kind gives.
int sv_rules_kill_kind(int hit_kind);
// Damage of a landing at this downward speed (units per 1/32 s): none up to
// the hurting speed of the movement (0.58), then growing steeply.
int sv_rules_fall_damage(float landing_speed);
// Damage of a grenade exploding this far away (blocks).
int sv_rules_grenade_damage(float distance);
// Magazine, reserve after a refill and seconds between shots of a weapon.
int sv_rules_magazine(int weapon);
int sv_rules_reserve(int weapon);
float sv_rules_fire_delay(int weapon);
// Hits of one shot: eight pellets for the shotgun, else one.
int sv_rules_pellets(int weapon);

// Whether a block may be placed at (x, y, z), map axes: inside the map and
// above the two protected bottom layers.
bool sv_rules_buildable(int x, int y, int z);
// Whether a block at map height z may be destroyed by a shot or the spade.
bool sv_rules_destroyable(int z);
// Blocks a line build needs (the cells of the line, at most 64), or -1 when
// an end lies outside the buildable space.
int sv_rules_line_cost(struct packet_block start, struct packet_block end);

// Whether a body whose reference point is `pos` (map axes) reaches an
// object lying at `object` (map axes): within `radius` horizontally and with
// the object between the feet and a little above the head.
bool sv_rules_reaches(struct packet_vec3 pos, struct packet_vec3 object, float radius);
