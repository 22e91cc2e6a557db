#pragma once
// Process entry, start-up order, frame loop and the process-wide input
// handlers. Main thread only (the logger is the only thing workers share
// with it).

#include <cstdint>

// The program's version, as --version prints it and PacketClientInfo
// reports it to servers.
#define CUBEWARD_VERSION_MAJOR 0
#define CUBEWARD_VERSION_MINOR 1
#define CUBEWARD_VERSION_REVISION 3

// GL default state and the start-up of every module, in order.
void init(void);
// One frame: clear colour, the world when the current screen asks for it,
// then the screen's 3D and 2D overlays.
void display(float dt);
// The world's perspective for this frame into matrix_projection (and GL):
// camera_effective_fov, the window's aspect, near 0.1, far render distance
// + 192.
void display_projection(void);
// At-exit handler: stops the services, may open the news page, disconnects
// and closes the window system.
void deinit(void);
// The window system's error callback: logs, then waits for a line on
// standard input (returns at once at end of input).
void on_error(int code, const char* description);

// Global key handler: binding id, scan code, WINDOW_* action, modifier flag
// (1 when any modifier is held). Runs before the current screen's keyboard.
void keys(int id, int scancode, int action, int mods);
// Chat typing; ignored while no chat line is open.
void main_character(unsigned int codepoint);
// Forwarded to the current screen's slots when present.
void main_mouseclick(int button, int action, int mods);
void main_mouselocation(double x, double y);
void main_mousescroll(double yoffset);
// The framebuffer's new size: viewport, settings.xres/yres, swap interval.
void main_resize(int width, int height);

// Hands a web address to the desktop's opener (xdg-open) as one argument;
// no shell ever sees it. Only http:// and https:// addresses are opened, so
// that a setting cannot pass an option or a local file to the opener. Does
// not wait for the opener.
void main_open_page(const char* url);
// Writes the framebuffer as screenshots/<calendar seconds>.png and reports
// it in the chat.
void main_screenshot(void);
// Writes the framebuffer being drawn as a PNG file at `path`; false (and a
// warning) when it cannot.
bool main_screenshot_write(const char* path);
// The swap interval the settings ask for: settings.vsync when it is at most
// 1, else 0 (the frame loop then caps the rate itself).
int main_swap_interval(void);
// The size unit s the current screen's 2D pass gets (its scalef): window
// height / 600 times the UI scale, and for menu screens (no world under
// them) at most what keeps their 640 x 600 layout inside the window. Mouse
// handlers use it to find what they draw.
float main_ui_unit(void);
// Seconds the frame loop sleeps after a frame that started at `last` when
// it is now `now`: 0 unless vsync > 1 asks for a cap that is not yet met.
double main_frame_wait(int vsync, double last, double now);
// Frames a second the loop holds to now (a main_frame_wait rate):
// settings.vsync in a match; at most MAIN_MENU_FPS on screens without the
// world, MAIN_IDLE_FPS while a map loads and while the window is minimised
// or hidden.
#define MAIN_IDLE_FPS 60
#define MAIN_MENU_FPS 30
int main_frame_cap(void);
// Seconds the loop of a hidden window waits for events between
// iterations: the network and the game go on a few times a second.
#define MAIN_HIDDEN_WAIT 0.2
// One iteration of the frame loop: display, particles, sound, network,
// window events, the frame cap's sleep, fps. `last` is the start time of
// the previous frame (0 before the first) and becomes this one's. While a
// recording plays, its frames take the place of the live ones. A live
// frame is drawn and presented only while the window shows, and on a
// screen without the world only when its picture changes (redraw.h);
// otherwise the game steps without drawing and the loop waits for events
// (MAIN_HIDDEN_WAIT, or until the menu's next change).
void main_frame(float* last);
// Live frames main_frame drew since start-up.
unsigned long main_frames_drawn(void);

// The first half of a frame at `clock` with `dt`: the display (or only its
// simulation while drawing is off), the particles and sound. The network
// step and the window's events follow, then main_frame_end.
void main_frame_begin(double clock, float dt);
void main_frame_end(void);
// While off, frames run display_simulate instead of display.
void main_set_drawing(bool drawing);
bool main_drawing(void);
// display's simulation steps without its drawing: the same game state
// afterwards, no picture (the GL context must exist all the same).
void display_simulate(float dt);
// A picture of the world and the HUD as they stand, nothing moved: the
// camera keeps its place, or flies as the free camera (free_camera, moved
// by dt) without the held tool.
void main_display_still(float dt, bool free_camera);

// Opens a VXL file as an offline world: decodes it into the block store,
// queues every chunk and spawns the local player above the centre in first
// person. The caller makes the in-game screen current. A file that decodes
// only in part is shown as far as it goes (with a warning); one that is not
// a regular file of a map's size is refused (false, warned).
bool main_open_local_map(const char* path);
