#pragma once
// Screens: each is a record of callbacks plus flags for the frame renderer.
// Exactly one is current (hud_active); the window layer hands it every input
// event and display() calls its drawing slots. Also the in-game state the
// in-game screen's parts share. Main thread only.

#include <cstdint>

// A null slot means the screen does nothing for that event.
struct hud {
    // The screen becomes current.
    void (*init)(void);
    // After the world (when drawn), before the 2D pass.
    void (*render_3D)(void);
    // One unit per pixel, origin bottom-left, no depth test. scalex and
    // scalef are the window's width / 800 and height / 600.
    void (*render_2D)(float scalex, float scalef);
    // key: binding id (0 when the key has none); action: the window system's
    // raw action (0 released, 1 pressed, 2 repeated); mods: raw modifier
    // bits; raw_key: the window system's key code.
    void (*keyboard)(int key, int action, int mods, int raw_key);
    // Cursor position in window pixels.
    void (*mouselocation)(double x, double y);
    // button: WINDOW_MOUSE_*; action: WINDOW_PRESS or WINDOW_RELEASE;
    // mods: 1 when any modifier is held.
    void (*mouseclick)(int button, int action, int mods);
    void (*mousescroll)(double yoffset);
    // display() draws the world under this screen.
    uint8_t render_world;
    // display() draws the local player's own body; the in-game screen
    // rewrites it every frame.
    uint8_t render_localplayer;
};

extern struct hud hud_ingame;
extern struct hud hud_serverlist;
extern struct hud hud_settings;
extern struct hud hud_controls;

// Never null once hud_startup has run.
extern struct hud* hud_active;

// The only way to switch screens: clears the toggled key states, makes the
// screen current and runs its init slot.
void hud_change(struct hud* next);
// Registers what the screens answer for the layers below: a lost link or a
// match the server ended returns to the server browser. hud_startup runs
// it; calling it again does no harm.
void hud_init(void);
// hud_init, then makes the first screen current; called once by init. The
// server browser (which asks the master and the local network for
// servers), or, for a client started to join an address, open a map or
// play a recording, the in-game screen, which the join or the playback
// then fills.
void hud_startup(bool browser);

// The "Leave the match? Y/N" prompt is open.
extern int32_t exit_confirm;
// Team chosen in the team choice before the local player has spawned.
extern uint8_t pending_team;

// A line of blocks is being dragged out with the right mouse button, from
// blockline_start (a cell in world axes, y up); the frame renderer previews
// it while set.
extern uint8_t blockline_active;
extern int32_t blockline_start[3];

// render_localplayer as the in-game screen computes it at the start of each
// 2D pass: the local player is not a spectator and either no choice is open
// or the camera is not the player's own eyes.
bool hud_ingame_show_localplayer(void);
// The block palette cell (base row 0..7, shade 0..7) whose colour is
// 0x00BBGGRR `color`, rows searched first; false when it is in no cell.
bool hud_palette_cell(uint32_t color, int* row, int* shade);

// What every part of the in-game 2D pass needs: the window's width and
// height in pixels, the scale of sizes (height / 600) and the clock.
struct hud_frame {
    float w, h, s;
    float now;
};

// Drawing helpers every part of the in-game overlay shares.
// The GL colour from red | green << 8 | blue << 16.
void hud_color_rgb(uint32_t color);
// Text right-aligned at x (font_render at x minus its length).
void hud_font_right(float x, float y, float size, const char* text);
// The colour of team id 0 (team_1's) or 1 (team_2's); black for any other
// team (neutral objectives, spectators).
uint32_t hud_team_color(int team);
// hud_team_color with every channel scaled by 0.94, as the GL colour: the
// squares of the bases and territories on the maps.
void hud_team_color_dark(int team);
