#pragma once
// The player table and the movement physics of every player.
//
// The table has one record per player id the server hands out; records are
// never allocated or freed, a slot is in use while `connected` is set.
// Everything here runs on the main thread inside the frame; the cell lookups
// go through map_get, which takes the column read locks itself, so the chunk
// workers may mesh at the same time.
//
// The record itself and its axes: body.h.

#include <cstdint>

#include "body.h"

struct ray;

extern struct player players[PLAYER_SLOTS];

// The clock every player and camera timer reads: the frame clock
// (match_clock) unless a test points it at its own.
extern double (*player_clock)(void);
// Set from PacketStateData.
extern uint8_t local_player_id;

// The local inventory. Spawns and restocks set 100 / 50 / 3.
extern uint8_t local_player_health;
extern uint8_t local_player_blocks; // at most 50
extern uint8_t local_player_grenades;
extern uint8_t local_player_previous_tool; // held item before the last tool change
// World height at which the own body is drawn; set by player_local_step.
extern float local_player_body_height;

// Where player `id` is for the sounds attached to it (sound_update's
// sound_follow): position and velocity of a connected slot, false for a
// slot not in use.
bool player_sound_place(int32_t id, float pos[3], float velocity[3]);
// Resets every slot (score included) to a free, dead, gun-holding record.
// Called at start-up and when a map transfer starts.
void players_clear_all(void);
// The same resets for one record, keeping its score; called before a spawn or
// a player info message fills the slot.
void player_clear(struct player* p);
// A player the follow camera may show: connected and, when the local player
// spectates, not a spectator; otherwise on the local player's team.
bool player_followable(const struct player* p);

// One physics step of player `id` (its slot). Sounds are local when id is the
// local player and the camera is in first person, else placed in the world.
// Returns PLAYER_EVENT_* bits.
int player_step(struct player* p, float dt, int id);
// The collision step of player_step; expects pos, smooth_pos, velocity and
// orientation already in map axes. Returns 1 when the player climbed a step.
int player_collide_move(struct player* p, float dt);
// Tries to stand a crouched player up; returns 1 (and moves the player when
// on the ground) when there is room, else 0. Works on a world-axes record.
int player_try_stand(struct player* p);

// What the frame renderer does for the local player before the camera:
// player_step, then the own body height, then the crouch drop (first person,
// chat closed, crouch held, not yet crouched, on the ground: the body drops
// 0.9 at once and the camera step sets INPUT_CROUCH).
void player_local_step(float dt);

// Per-frame pass over all slots after the world is drawn: orientation
// smoothing and simulation of the remote players, then their footsteps and
// visibility: every remote player whose box is in view is drawn and the
// camera ray is tested against its body for the aim target (aabb.h). The
// spade and remote-gunfire steps are added by the weapons module at the
// marked places in player.cpp. Draws, so needs the GL context whenever a
// player is in view.
void players_frame(float dt);

// --- Drawing --------------------------------------------------------------

// Poses player p (slot `id`; previews pass PLAYER_PREVIEW_ID) from its record
// and returns the HITBIT_* bits (aabb.h) of the body parts whose transformed
// boxes `ray` crosses (0 without a ray, and always 0 for a corpse). Writes
// p->muzzle_pos and p->muzzle_dir for a living player.
//
// With `draw` set the models are drawn on the current model matrix (the
// caller has the view in matrix_view and its frame in matrix_model, as the
// frame renderer and the previews do) and the GL context must be current.
// Without `draw` nothing touches GL: the pose starts from the identity (world
// axes), so the hit scan may call it at any point of the frame, and tests
// may call it with no context at all. Either way the matrix selection and
// matrix_model are left as they were. Main thread.
int player_draw(struct player* p, int id, const struct ray* ray, bool draw);
// The id of the scratch records the in-game screen draws as previews: never
// the local player, never in the table.
#define PLAYER_PREVIEW_ID 256

// The two angles (degrees) the spade turns by while it swings: about x, then
// about y. Zero when no swing is under way.
struct player_swing {
    float x, y;
};
struct player_swing spade_swing_angles(const struct player* p);
// How far the held tool is moved in the first-person view (recoil, the dig
// thrust, the grenade wind-up); (0, 0, 0) for anyone else or in any other
// camera, and while the tool is still rising after a switch.
struct vec3f tool_anim_offset(const struct player* p);

// The frame renderer's step for the local player's own body and tool, after
// the grenades and tracers and before players_frame: for 0.3 s after a tool
// switch it only restarts the rise-in (tool_raise_time, primary_start) and
// drops the aim; otherwise, when `shown` (the current screen's
// render_localplayer) is set and the local slot is connected, it draws the
// body at local_player_body_height, in first person with a near depth range
// so that walls never hide the tool. Leaves matrix_model selected, the
// projection as it found it and the depth range at 0..1. Main thread, GL
// context current.
void player_draw_local(bool shown);
