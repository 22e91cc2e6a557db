#pragma once
// The top level: the start-up order, the frame loop and the process-wide
// input handlers. Nothing in src/ includes this header (the app is the top
// layer); the tests and benchmarks that drive the client as the process
// does use it. Main thread only (the logger is the only thing workers
// share with it).

#include <cstdint>

#include "window.h"

// GL default state and the start-up of every module, in order, with the
// hooks the higher layers register with the lower ones.
void init(void);
// At-exit handler: stops the services, may open the news page, disconnects
// and closes the window system.
void deinit(void);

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
// The handlers above (and the current screen's keyboard after keys) as the
// window's input table; init installs it, tests that inject events too.
extern const struct window_input main_input;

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
// simulation without `draw`), the particles and sound. The network step
// and the window's events follow, then main_frame_end. A recording's frames
// run the same halves (demo_play_init).
void main_frame_begin(double clock, float dt, bool draw);
void main_frame_end(void);
