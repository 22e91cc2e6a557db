#pragma once
// The frame's picture: the clear colour, the world with its effects and
// players when the current screen asks for it, the held tool, then the
// screen's 3D and 2D overlays; also how often frames are drawn. The
// simulation steps that draw as they go (the local player, the players,
// grenades, tracers, the tools) run inside the world pass, so a frame
// without drawing still runs them (display_simulate). Main thread only,
// with the GL context current.

// The GL state every pass starts from: depth test, back faces culled,
// smooth shading, no fixed-function fog. Once, before the first frame.
void display_init(void);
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
// The world's perspective for this frame into matrix_projection (and GL):
// camera_effective_fov, the window's aspect, near 0.1, far render distance
// + 192.
void display_projection(void);
// The size unit s the current screen's 2D pass gets (its scalef): window
// height / 600 times the UI scale, and for menu screens (no world under
// them) at most what keeps their 640 x 600 layout inside the window. Mouse
// handlers use it to find what they draw.
float display_ui_unit(void);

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
