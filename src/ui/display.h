#pragma once
// The frame's picture and how often frames are drawn. Main thread only,
// with the GL context current.
//
// One function (display_frame in display.cpp) lists the passes of a frame
// in the order they draw:
//   1. world: chunks, particles, tracers, the damage on blocks, objectives;
//   2. effects: grenades and tracers move on, the local player's tools
//      (the gun's frame, a block placed, the outline);
//   3. players: the local player's body, then every other player;
//   4. falling blocks: pieces cut off from the ground fall and break up;
//   5. 3-D overlay: the current screen's models over the world;
//   6. 2-D overlay: the current screen's 2D pass and the timing view.
// Passes 1 to 4 draw in world space under the spherical fog, after the
// depth set-up, the chunk uploads, the clear and the camera, and only when
// the current screen shows the world; the 2D set-up (one unit per pixel,
// no depth test, the model matrix selected) comes before pass 6. The
// falling blocks are their own pass after the players because the frame
// has always drawn them there. The simulation steps that draw as they go
// (the local player, the players, grenades, tracers, the tools) run inside
// their passes, so a frame without drawing still runs them
// (display_simulate); a still frame moves nothing and has only passes 1,
// 3 (and the grenades where they are, after the players), 5 and 6.
//
// The GL state contract: every pass finds the state the one before it
// left and hands it on as it found it (matrix mode and selected software
// matrix, active texture units and what is on in each, fog, depth range,
// depth test and writes, blending, alpha test, culling, lighting; see
// glstate.h). What a pass changes for its own drawing it sets back. Debug
// builds check it after every pass and stop there, naming the pass and the
// state it changed.

// The GL state every pass starts from: depth test, back faces culled,
// smooth shading, no fixed-function fog. Once, before the first frame.
void display_init(void);
// Whether the fixed overview keeps the chunks' picture between frames in
// which nothing it is drawn from changes (on by default; off draws them
// afresh every frame, for comparison).
extern bool display_world_reuse;
// Frames whose chunks came from the kept picture, since start-up.
int display_kept_frames(void);
// Frames whose chunks came from the kept picture with the chunks that got
// their first mesh since drawn over it, since start-up.
int display_added_frames(void);
// Logs the GL vendor, renderer and version and, with multisampling on,
// switches it on and logs what the framebuffer got. Once, after the
// window opens; GL errors of the start-up are cleared.
void display_report_gl(void);
// One frame: clear colour, the world when the current screen asks for it,
// then the screen's 3D and 2D overlays.
void display(float dt);
// display's simulation steps without its drawing: the same game state
// afterwards, no picture (the GL context must exist all the same).
void display_simulate(float dt);
// A picture of the world and the HUD as they stand, nothing moved: the
// camera keeps its place, or flies as the free camera (free_camera, moved
// by dt) without the held tool.
void display_still(float dt, bool free_camera);
// A player slot the still picture leaves out (the one whose eyes it looks
// through), or -1 for none.
void display_still_hide_player(int id);
// Drawn by the still picture's players pass after the players, with the
// world's matrices (the one whose eyes it looks through draws their tool
// there), or null for nothing. Must hand the GL state on as it found it.
void display_still_draw_also(void (*draw)(void));
// The world's perspective for this frame into matrix_projection (and GL):
// camera_effective_fov, the window's aspect, near 0.1, far render distance
// + 192.
void display_projection(void);
// The size unit s the current screen's 2D pass gets (its scalef): window
// height / 600 times the UI scale, and for menu screens (no world under
// them) at most what keeps their 640 x 600 layout inside the window. Mouse
// handlers use it to find what they draw.
float display_ui_unit(void);
// The 2D pass's matrices for a w x h window: one unit per pixel, origin
// bottom left, in GL and in the software matrices; no depth test.
void display_ortho_2d(float w, float h);

// Seconds the frame loop sleeps after a frame that started at `last` when
// it is now `now`: 0 unless vsync > 1 asks for a cap that is not yet met.
double display_frame_wait(int vsync, double last, double now);
// Frames a second the loop holds to now (a display_frame_wait rate):
// settings.vsync in a match; at most DISPLAY_MENU_FPS on screens without
// the world, DISPLAY_IDLE_FPS while a map loads and while the window is
// minimised or hidden.
#define DISPLAY_IDLE_FPS 60
#define DISPLAY_MENU_FPS 30
int display_frame_cap(void);
