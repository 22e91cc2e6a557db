#pragma once
// The player record: one body in the world with what it holds and does, as
// the client (every player slot) and the practice server (humans and bots)
// both keep it, together with the codes its fields use. Plain data; the
// movement physics (movement.h) and the client's player table (player.h)
// work on it.
//
// Axes: every vector stored in a record is in world axes (x, z horizontal,
// y up, 0 = bottom of the map). The inner collision step and the network
// use map axes (x, y horizontal, z down): point (X, Y, Z) -> (X, Z, 63 - Y),
// vector (X, Y, Z) -> (X, Z, -Y).

#include <cstdint>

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

// Eye height above smooth_pos: 1.05 crouched, else 1.1.
float player_eye_offset(const struct player* p);
