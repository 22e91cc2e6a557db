#pragma once
// Guns and the spade: the local magazine, reserve, reload and fire timing,
// the local shot (pellets, spread, hit scan, block damage, hit reports,
// view kick, sound, tracer and casing), other players' gunfire imitated from
// their button bits, the spade's hit and dig for every player, and the
// automatic switch away from an empty tool.
//
// The server decides damage: the client reports what it hit (PacketHit,
// PacketBlockAction) and shows the effects at once: debris, blood and
// casings as particles, the bullet as a tracer.
// Main thread only, inside the frame; every time is read from player_clock.

#include <cstdint>

#include "player.h"

// The local player's gun. PacketWeaponReload from the server overwrites
// magazine and reserve.
extern uint8_t local_player_magazine;
extern uint8_t local_player_reserve;
extern uint8_t gun_reloading; // a reload runs from gun_start_reload until gun_frame finishes it
extern float gun_reload_start;
extern float gun_last_shot; // time of the last local shot
extern float gun_last_hit;  // time the local player's shot or swing last hit a player

// Rounds per magazine: rifle 10, SMG 30, shotgun 6; 0 for any other value.
int gun_magazine_size(int weapon);
// Reserve after a refill: 50, 120, 48; 0 for any other value.
int gun_reserve_size(int weapon);
// Seconds between shots: 0.5, 0.1, 1.0; 0 for any other value.
float gun_fire_delay(int weapon);
// A body hit's damage (per pellet) as the practice server deals it: 49,
// 29, 27; pellets a shot: 1, 1, 8; 0 for any other value.
int gun_body_damage(int weapon);
int gun_pellets(int weapon);
// "Rifle", "SMG", "Shotgun"; "Gun" for any other value.
const char* gun_name(int weapon);
// The weapon choice's figures of a gun in two short lines: damage and
// magazine ("49 damage, 10 rounds", "8 x 27 damage, 6 rounds"), and the
// rate ("2 shots a second").
void gun_describe(int weapon, char* first, int first_size, char* second, int second_size);
// How far the first-person gun slides back on a shot: 0.3, 0.125, 0.75.
float gun_recoil_distance(int weapon);

// Full magazine and reserve for the local weapon; stops a reload. Called on
// spawn and restock.
void gun_refill(void);
// The reload key with the gun in first person: starts a reload when there
// is something to load (sound, PacketWeaponReload); refused silently else.
void gun_start_reload(void);
// A primary press during a reload: only the shotgun's shell-by-shell reload
// stops, and the gun may fire at once.
void gun_cancel_reload(void);
// Once per frame in first person: advances a reload, else fires when the
// button, the tool lock, the magazine and the fire delay allow.
void gun_frame(void);
// One local shot (all pellets), without the magazine bookkeeping.
void gun_fire(void);
// Adds the weapon's random spread to dir: halved while aiming, halved again
// when crouched (not for the shotgun).
void gun_add_spread(const struct player* p, struct vec3f* dir);

// The block the local player's spade would hit now (in its reach, world
// axes, y up): the middle of the column of three a dig removes. False when
// the spade is not in hand or reaches no block.
bool spade_dig_target(int* x, int* y, int* z);

// The servers' rule for a block action: the distance from the player's
// position to the block's cell (world axes), rounded down, is at most 4.
// What lies beyond is neither hit by the spade nor offered for building.
bool tool_block_in_reach(const struct player* p, int x, int y, int z);
// A destroy is sent once per cell until the server's removal of that block
// arrives (the block handlers report it here) or a second has passed;
// spade and gun hits on a block already broken send nothing meanwhile.
void tool_destroy_removed(int x, int y, int z);
// Forgets every destroy on its way (a new map).
void tool_destroys_forget(void);

// First-person camera step: switches away from an empty grenade, gun or
// block (in that chain) and brings the tool bar up when it does.
void tool_auto_switch(struct player* p);
// players_frame steps. spade_frame runs for every slot; remote_gun_frame
// fires a remote player's gun when its button bits say so (one pellet, no
// messages) and does nothing for the local player.
void spade_frame(struct player* p, int id);
void remote_gun_frame(struct player* p, int id);
