#pragma once
// The window, its OpenGL context and input events, behind the program's own
// codes. This is the only module that knows the window system; everything
// else uses the operations and codes below. Main thread only: the GL context
// is current on the main thread, and every event handler runs there, inside
// window_update. Before window_init (unit tests) the operations that need
// the window do nothing, window_closed reports true and window_time 0.

// Input actions as the rest of the program sees them.
enum {
    WINDOW_PRESS = 0,
    WINDOW_RELEASE = 1,
    WINDOW_REPEAT = -1,
};

// Mouse buttons as the rest of the program sees them.
enum {
    WINDOW_MOUSE_LMB = 0,
    WINDOW_MOUSE_MMB = 1,
    WINDOW_MOUSE_RMB = 2,
};

// Window sizes (config.ini, the settings screen) are clamped to
// WINDOW_SIZE_MIN..WINDOW_SIZE_MAX and to the screen, with a warning.
#define WINDOW_SIZE_MIN 32
#define WINDOW_SIZE_MAX 16384
// Creates the one window from settings (size, fullscreen, multisamples),
// makes its context current and installs the event handlers. Ends the
// process (FATAL, status 1) when the window system or the window cannot be
// brought up.
void window_init(void);
// Takes the window off the screen (drawing off-screen goes on).
void window_hide(void);
// Re-applies settings.multisamples (for windows created later), the size,
// the swap interval, raw mouse motion and the fullscreen state to the
// existing window, live. A windowed size applied here is the one
// window_toggle_fullscreen returns to.
void window_fromsettings(void);
// The fullscreen key: fullscreen at the desktop's size, or back to the
// size (and a centred place) the window had before; flips
// settings.fullscreen. The resize handler then updates settings.xres/yres.
void window_toggle_fullscreen(void);
// Requests unaccelerated mouse motion for the captured cursor when
// settings.raw_mouse asks for it and the platform offers it; otherwise
// nothing is requested.
void window_raw_motion_apply(void);
// 1 while raw motion is on for the window.
int window_raw_motion(void);
// A readable name for a key code ("W", "Space", "Left Shift", "F11",
// "Keypad 5"; "Key 162" for a printable code this keyboard has no key
// for), or nullptr when the key has none. The text may live in a
// buffer that the next call reuses.
const char* window_key_name(int key);
// Presents the back buffer, then runs every pending event handler.
void window_update(void);
// Presents nothing; runs every pending event handler, waiting up to
// `seconds` for the first one when none is pending (0: no wait).
void window_wait_events(double seconds);
// Non-zero once the window has been asked to close.
int window_closed(void);
// Asks the window to close, as its close button does: the frame loop ends.
void window_request_close(void);
// False while the window is minimised or hidden (nothing of it is seen).
bool window_showing(void);
// Seconds since the window system started.
double window_time(void);
// The clipboard's text or nullptr; owned by the window system and valid
// until the next clipboard call.
const char* window_clipboard(void);
// direction 0: key code -> binding id; 1: binding id -> key code; -1 if none.
int window_key_translate(int value, int direction);
// binding_state[id]: 1 while held (or toggled on). 0 for ids out of range.
int window_key_down(int id);
// 1: release a captured cursor; 0: capture a normal cursor (hidden,
// unlimited relative motion). Anything else leaves the cursor alone.
void window_mousemode(int mode);
// 1 while the cursor is captured.
int window_cursor_captured(void);
// The cursor now; while a recording plays, where its last cursor record
// put it (0, 0 before any).
void window_mouseloc(double* x, double* y);
// Where the cursor was at the latest cursor event handled (window_mouseloc
// before any): a click handler sees the place of the click, not where the
// mouse has gone since the click was made.
void window_mouse_event_position(double* x, double* y);
void window_swapping(int interval);
// The current context's entry point of that name. Non-null proves nothing:
// the window system answers for names the driver does not have, so decide
// from the GL version first.
void* window_proc_address(const char* name);
// Terminates the window system; no window operation may follow.
void window_deinit(void);

// The primary monitor's current video mode. False when there is no monitor;
// the outputs are then left alone. The refresh rate may be 0 (unknown).
bool window_video_mode(int* width, int* height, int* refresh);
// Puts the window in fullscreen on the primary monitor (fullscreen != 0) or
// windowed at (x, y); refresh 0 means no preference.
void window_set_monitor(int fullscreen, int x, int y, int width, int height, int refresh);

// Conversions from the window system's codes to the program's codes.
int window_convert_action(int raw_action);
int window_convert_button(int raw_button);
int window_convert_mods(int raw_mods);

// Where the window's input goes, in the program's codes; the program's top
// level sets it at start-up (window_set_input). A null entry drops that
// event; before any is set every event is dropped.
struct window_input {
    // A key with a binding: binding id, scan code, WINDOW_* action and the
    // modifier flag (1 when any modifier is held). Runs before `keyboard`.
    void (*bound_key)(int id, int scancode, int action, int mods);
    // Every key: its binding id (0 for none), then the window system's raw
    // action, modifier bits and key code (text fields need repeats and the
    // exact modifiers).
    void (*keyboard)(int id, int action, int mods, int key);
    void (*character)(unsigned int codepoint);
    // WINDOW_MOUSE_* button, WINDOW_* action, modifier flag.
    void (*mouse_button)(int button, int action, int mods);
    void (*cursor)(double x, double y);
    void (*scroll)(double yoffset);
    // The framebuffer's new size.
    void (*resize)(int width, int height);
};
// The table is kept, not copied; nullptr drops every event again.
void window_set_input(const struct window_input* input);

// What sees the window system's events before the game does, with the
// window system's raw codes: the recorder and the playback, which register
// it at start-up (window_set_tap). An entry that returns true took the
// event for itself (a recording plays: the real keys and cursor reach only
// the playback controls); false lets it through to the entry points below.
// A null entry lets everything through. Injected events (the entry points
// below) do not pass it.
struct window_tap {
    bool (*key)(int key, int scancode, int action, int mods);
    bool (*character)(unsigned int codepoint);
    bool (*mouse_button)(int button, int action, int mods);
    bool (*cursor)(double x, double y);
    bool (*scroll)(double xoffset, double yoffset);
    // Sees a resize, which always goes through.
    void (*resize)(int width, int height);
    // True while recorded input takes the place of the real one:
    // window_mouseloc then answers the last injected cursor.
    bool (*replaying)(void);
};
// The table is kept, not copied; nullptr removes the tap.
void window_set_tap(const struct window_tap* tap);

// The window system's error callback: logs the error and returns at once.
void window_error(int code, const char* description);

// The swap interval the settings ask for: settings.vsync when it is at most
// 1, else 0 (the frame loop then caps the rate itself).
int window_swap_interval(void);

// The event entry points the window system's callbacks lead to, with the
// window system's raw codes. Tests and the playback call them to inject
// events.
void window_key_event(int key, int scancode, int action, int mods);
void window_char_event(unsigned int codepoint);
void window_mouse_button_event(int button, int action, int mods);
void window_cursor_event(double x, double y);
// Where the cursor is, without an event for the screen: a place that only
// matters when a screen next takes the cursor (window_mouseloc while a
// recording plays).
void window_cursor_place(double x, double y);
void window_scroll_event(double xoffset, double yoffset);
void window_framebuffer_event(int width, int height);
