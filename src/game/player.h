#pragma once
// The player table and the movement physics of every player.
//
// The table has one record per player id the server hands out; records are
// never allocated or freed, a slot is in use while `connected` is set.
// Everything here runs on the main thread inside the frame; the cell lookups
// go through map_get, which takes the column read locks itself, so the chunk
// workers may mesh at the same time.
//
// Axes: every vector stored in a record is in world axes (x, z horizontal,
// y up, 0 = bottom of the map). The inner collision step and the network
// use map axes (x, y horizontal, z down): point (X, Y, Z) -> (X, Z, 63 - Y),
// vector (X, Y, Z) -> (X, Z, -Y).

#include <cstdint>

struct ray;

// Shared by every game-simulation module (player, camera, boxes, grenades,
// particles, tracers).
struct vec3f {
    float x, y, z;
};

enum {
    PLAYER_SLOTS = 256,
};

enum {
    TEAM_FIRST = 0,
    TEAM_SECOND = 1,
    TEAM_SPECTATORS = 255,
};

enum {
    GUN_RIFLE = 0,
    GUN_SMG = 1,
    GUN_SHOTGUN = 2,
};

enum {
    ITEM_SPADE = 0,
    ITEM_BLOCK = 1,
    ITEM_GUN = 2,
    ITEM_GRENADE = 3,
};

// Bits of player.input; the same layout goes over the wire (PacketInputData).
enum {
    INPUT_UP = 0x01,
    INPUT_DOWN = 0x02,
    INPUT_LEFT = 0x04,
    INPUT_RIGHT = 0x08,
    INPUT_JUMP = 0x10,
    INPUT_CROUCH = 0x20,
    INPUT_SNEAK = 0x40,
    INPUT_SPRINT = 0x80,
};

// Bits of player.buttons; with a gun in hand the secondary bit means aiming.
enum {
    BUTTON_PRIMARY = 0x01,
    BUTTON_SECONDARY = 0x02,
};

// What player_step did this call, for callers and tests that care; the game
// itself only needs the side effects.
enum {
    PLAYER_EVENT_JUMP = 0x01,
    PLAYER_EVENT_LAND = 0x02,
    PLAYER_EVENT_FALLHURT = 0x04,
    PLAYER_EVENT_CLIMB = 0x08,
    PLAYER_EVENT_FOOTSTEP = 0x10,
};

struct player_color {
    uint8_t red, green, blue;
};

// Times are seconds of window_time, kept as floats. Velocities are in units
// per 1/32 s: a position advances by velocity x 32 x dt.
struct player {
    char name[20]; // NUL-terminated; longer names are cut to fit
    struct vec3f pos; // reference point; the eye is player_eye_offset above smooth_pos
    struct vec3f orientation; // unit look direction
    struct vec3f orientation_lagged; // smoothed look direction, not normalised; for drawing
    struct vec3f muzzle_pos; // written whenever the player is drawn
    struct vec3f muzzle_dir; // along the barrel towards the muzzle, written when drawn
    float last_shot; // last simulated shot of a remote player
    int32_t ammo; // magazine of a remote player
    float spade_swing_time;
    uint8_t spade_swinging;
    uint8_t spade_swing_kind; // 0 none, 1 hit (primary), 2 dig (secondary)
    int32_t score;
    uint8_t team; // TEAM_*
    uint8_t weapon; // GUN_*
    uint8_t held_item; // ITEM_*
    uint8_t alive; // 0 = dead, simulated as a falling corpse
    uint8_t connected; // slot in use
    float tool_raise_time; // the held item animates in and is unusable for 0.5 s after
    float tool_switch_time; // no firing for 0.5 s after; own body hidden for 0.3 s after
    float toolbar_time;
    uint8_t toolbar_visible;
    struct player_color block_color;
    uint8_t input; // INPUT_* bits
    uint8_t buttons; // BUTTON_* bits
    float primary_start;
    float secondary_start;
    uint8_t jump_requested; // consumed by the next movement step
    uint8_t in_air;
    uint8_t in_water; // standing in the bottom layer
    float climb_time; // last one-block step-up
    struct vec3f velocity;
    struct vec3f smooth_pos; // position after the last step, lowered for 0.25 s after a climb
    float footstep_time;
    float stride_time; // last reversal of the leg swing
    uint8_t stride_phase;
};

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

// Resets every slot (score included) to a free, dead, gun-holding record.
// Called at start-up and when a map transfer starts.
void players_clear_all(void);
// The same resets for one record, keeping its score; called before a spawn or
// a player info message fills the slot.
void player_clear(struct player* p);
// A player the follow camera may show: connected and, when the local player
// spectates, not a spectator; otherwise on the local player's team.
bool player_followable(const struct player* p);
// Eye height above smooth_pos: 1.05 crouched, else 1.1.
float player_eye_offset(const struct player* p);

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
// drops the aim; otherwise, when the current screen's render_localplayer is
// set and the local slot is connected, it draws the body at
// local_player_body_height, in first person with a near depth range so that
// walls never hide the tool. Leaves matrix_model selected, the projection as
// it found it and the depth range at 0..1. Main thread, GL context current.
void player_draw_local(void);
