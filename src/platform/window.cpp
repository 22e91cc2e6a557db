/*
 * Wraps a single GLFW window and routes its input. A raw event reaches a window_on_* callback, is
 * offered to the tap, and if not taken goes on to a window_*_event entry point, which marks the
 * picture stale, converts codes and calls the input table. GLFW runs these callbacks while events
 * are polled, so the frame loop has to keep calling window_update or window_wait_events. The
 * handle, the last windowed size, the event cursor and both tables sit in one static struct.
 * Operations that need the window check the handle first, and sizes are clamped back into
 * settings.
 */
#include "window.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include "config.h"
#include "log.h"
#include "redraw.h"

// Tables with every entry null stand in when nothing is registered, so the dispatch code tests the
// entry it wants and not the table pointer as well.
static const struct window_input window_no_input = {};
static const struct window_tap window_no_tap = {};

static struct {
    GLFWwindow* handle;
    // The size the window has when not fullscreen: where F11 and Apply
    // return to after fullscreen.
    int windowed_width, windowed_height;
    // The cursor at the latest cursor event handled.
    double event_x, event_y;
    // False until window_cursor_event or window_cursor_place runs; it tells a cursor really at 0,
    // 0 from no position at all.
    bool event_seen;
    // Where events go (window_set_input, window_set_tap); never null.
    const struct window_input* input;
    const struct window_tap* tap;
} window = {nullptr, 0, 0, 0.0, 0.0, false, &window_no_input, &window_no_tap};

// The numbers for press and release are swapped between the two sides: GLFW's release is 0 and
// press 1, while WINDOW_PRESS is 0 and WINDOW_RELEASE 1. A raw action passed on unconverted would
// therefore mean its opposite. GLFW's repeat, 2, becomes -1.
int window_convert_action(int raw_action) {
    if(raw_action == GLFW_RELEASE)
        return WINDOW_RELEASE;
    if(raw_action == GLFW_PRESS)
        return WINDOW_PRESS;
    return WINDOW_REPEAT;
}

// GLFW numbers right 1 and middle 2, the program middle 1 and right 2, so the raw code cannot be
// passed through. A code that is neither of these reads as the left button.
int window_convert_button(int raw_button) {
    switch(raw_button) {
        case GLFW_MOUSE_BUTTON_RIGHT: return WINDOW_MOUSE_RMB;
        case GLFW_MOUSE_BUTTON_MIDDLE: return WINDOW_MOUSE_MMB;
        default: return WINDOW_MOUSE_LMB;
    }
}

// Folds the bit set into a flag: shift with control is raw 3 and comes out as 1.
int window_convert_mods(int raw_mods) {
    return raw_mods != 0;
}

// The caller's table must outlive its registration, since events read it through this pointer.
void window_set_input(const struct window_input* input) {
    window.input = input ? input : &window_no_input;
}

void window_set_tap(const struct window_tap* tap) {
    window.tap = tap ? tap : &window_no_tap;
}

// One key event can reach two handlers. With no binding the translation is negative, so bound_key
// is skipped and keyboard gets id 0. window.input is read again for the second call: if bound_key
// registers another table, keyboard is called from the new one.
void window_key_event(int key, int scancode, int action, int mods) {
    redraw_invalidate();
    int id = config_key_translate(key, 0);
    if(id >= 0 && window.input->bound_key)
        window.input->bound_key(id, scancode, window_convert_action(action), window_convert_mods(mods));
    // The keyboard handler sees the raw action and modifier bits: text
    // fields need repeats and the exact modifiers.
    if(window.input->keyboard)
        window.input->keyboard(id >= 0 ? id : 0, action, mods, key);
}

void window_char_event(unsigned int codepoint) {
    redraw_invalidate();
    if(window.input->character)
        window.input->character(codepoint);
}

void window_mouse_button_event(int button, int action, int mods) {
    redraw_invalidate();
    if(window.input->mouse_button)
        window.input->mouse_button(window_convert_button(button), window_convert_action(action),
                                   window_convert_mods(mods));
}

// The position is stored before the handler runs, so a handler that asks
// window_mouse_event_position gets this event's place and not the previous one.
void window_cursor_event(double x, double y) {
    redraw_invalidate();
    window.event_x = x;
    window.event_y = y;
    window.event_seen = true;
    if(window.input->cursor)
        window.input->cursor(x, y);
}

// Shares the stored position with window_cursor_event but neither invalidates the picture nor
// calls the cursor handler.
void window_cursor_place(double x, double y) {
    window.event_x = x;
    window.event_y = y;
    window.event_seen = true;
}

void window_mouse_event_position(double* x, double* y) {
    if(!window.event_seen) {
        window_mouseloc(x, y);
        return;
    }
    *x = window.event_x;
    *y = window.event_y;
}

// Vertical scrolling alone is passed on; a purely horizontal scroll arrives at the handler as 0.
void window_scroll_event(double xoffset, double yoffset) {
    redraw_invalidate();
    (void)xoffset;
    if(window.input->scroll)
        window.input->scroll(yoffset);
}

void window_framebuffer_event(int width, int height) {
    redraw_invalidate();
    if(window.input->resize)
        window.input->resize(width, height);
}

// The window system's events pass the tap first (the recorder, the
// playback), then reach the entry points above.
static void window_on_key(GLFWwindow* handle, int key, int scancode, int action, int mods) {
    (void)handle;
    // The || stops at a missing tap entry, so a null function is not called. When the tap returns
    // true the entry point is skipped altogether: no handler runs and the picture is not
    // invalidated from here.
    if(!window.tap->key || !window.tap->key(key, scancode, action, mods))
        window_key_event(key, scancode, action, mods);
}

static void window_on_char(GLFWwindow* handle, unsigned int codepoint) {
    (void)handle;
    if(!window.tap->character || !window.tap->character(codepoint))
        window_char_event(codepoint);
}

static void window_on_mouse_button(GLFWwindow* handle, int button, int action, int mods) {
    (void)handle;
    if(!window.tap->mouse_button || !window.tap->mouse_button(button, action, mods))
        window_mouse_button_event(button, action, mods);
}

static void window_on_cursor(GLFWwindow* handle, double x, double y) {
    (void)handle;
    if(!window.tap->cursor || !window.tap->cursor(x, y))
        window_cursor_event(x, y);
}

static void window_on_scroll(GLFWwindow* handle, double xoffset, double yoffset) {
    (void)handle;
    if(!window.tap->scroll || !window.tap->scroll(xoffset, yoffset))
        window_scroll_event(xoffset, yoffset);
}

// The window system lost the window's picture (uncovered, mapped again).
static void window_on_refresh(GLFWwindow* handle) {
    (void)handle;
    redraw_invalidate();
}

static void window_on_framebuffer(GLFWwindow* handle, int width, int height) {
    (void)handle;
    // The tap's resize returns nothing, so it cannot hold the event back; it just runs before the
    // resize handler.
    if(window.tap->resize)
        window.tap->resize(width, height);
    window_framebuffer_event(width, height);
}

// Never waits for the console: the window layer can report an error every
// frame, and the log's rate limit keeps that to a line and a count.
void window_error(int code, const char* description) {
    // GLFW's text is replaced by an empty one when null, because formatting a null pointer with %s
    // is undefined.
    log_fatal("Major error occured: [%i] %s", code, description ? description : "");
}

// Values up to 1 pass through, negative ones included: 0 gives 0 and 1 gives 1, while 60 gives 0.
int window_swap_interval(void) {
    return settings.vsync <= 1 ? settings.vsync : 0;
}

// Computes from settings.xres and yres, so they must already be clamped. On a 1920x1080 screen an
// 800x600 window goes to (560, 240). Without a video mode the position is left alone.
static void window_center(void) {
    GLFWmonitor* monitor = glfwGetPrimaryMonitor();
    const GLFWvidmode* mode = monitor ? glfwGetVideoMode(monitor) : nullptr;
    if(!mode)
        return;
    glfwSetWindowPos(window.handle, (int)((mode->width - settings.xres) * 0.5F),
                     (int)((mode->height - settings.yres) * 0.5F));
}

// Keeps the size asked for within what can be made: at least a small window,
// at most the screen and the largest framebuffer a GL is sure to take. An
// absurd size in config.ini would otherwise end the program in the window
// system or the GL.
static void window_clamp_size(int* width, int* height) {
    // The upper limits start at WINDOW_SIZE_MAX and shrink to the screen if its mode is known;
    // with no monitor the fixed maximum stands.
    int most_w = WINDOW_SIZE_MAX, most_h = WINDOW_SIZE_MAX, refresh;
    int screen_w, screen_h;
    if(window_video_mode(&screen_w, &screen_h, &refresh))
        most_w = std::min(most_w, screen_w), most_h = std::min(most_h, screen_h);
    // The inner max keeps the upper bound from falling below the lower one, which std::clamp does
    // not allow. On a screen 1920 wide, a width of 100000 becomes 1920 and a width of 5 becomes
    // 32.
    int w = std::clamp(*width, WINDOW_SIZE_MIN, std::max(most_w, WINDOW_SIZE_MIN));
    int h = std::clamp(*height, WINDOW_SIZE_MIN, std::max(most_h, WINDOW_SIZE_MIN));
    if(w != *width || h != *height)
        log_warn("window size %ix%i cannot be made, using %ix%i", *width, *height, w, h);
    *width = w;
    *height = h;
}

void window_init(void) {
    glfwWindowHint(GLFW_VISIBLE, 0);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 1);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 1);
    glfwSetErrorCallback(window_error);
    if(!glfwInit()) {
        log_fatal("GLFW3 init failed");
        exit(1);
    }
    if(settings.multisamples)
        glfwWindowHint(GLFW_SAMPLES, settings.multisamples);

    // Comes after glfwInit because it asks for the monitor's mode. The result is written back to
    // settings, so the creation and centring below use the same size.
    window_clamp_size(&settings.xres, &settings.yres);
    GLFWmonitor* monitor = settings.fullscreen ? glfwGetPrimaryMonitor() : nullptr;
    window.windowed_width = settings.xres;
    window.windowed_height = settings.yres;
    window.handle = glfwCreateWindow(settings.xres, settings.yres, "Cubeward v0.1.3", monitor, nullptr);
    if(!window.handle) {
        log_fatal("Could not open window");
        glfwTerminate();
        exit(1);
    }
    window_center();
    glfwShowWindow(window.handle);
    // The swap interval and GL entry points belong to the current context, so this must precede
    // window_swapping and window_proc_address.
    glfwMakeContextCurrent(window.handle);

    // Installing the callbacks does not itself report the current size or cursor; event_seen stays
    // false until a cursor event or placement.
    glfwSetFramebufferSizeCallback(window.handle, window_on_framebuffer);
    glfwSetCursorPosCallback(window.handle, window_on_cursor);
    glfwSetKeyCallback(window.handle, window_on_key);
    glfwSetMouseButtonCallback(window.handle, window_on_mouse_button);
    glfwSetScrollCallback(window.handle, window_on_scroll);
    glfwSetCharCallback(window.handle, window_on_char);
    glfwSetWindowRefreshCallback(window.handle, window_on_refresh);
}

void window_hide(void) {
    if(window.handle)
        glfwHideWindow(window.handle);
}

void window_fromsettings(void) {
    if(!window.handle)
        return;
    glfwWindowHint(GLFW_SAMPLES, settings.multisamples);
    window_clamp_size(&settings.xres, &settings.yres);
    glfwSetWindowSize(window.handle, settings.xres, settings.yres);
    // Acts on the current context, so this function has to run on the thread that holds it.
    glfwSwapInterval(window_swap_interval());
    window_raw_motion_apply();

    GLFWmonitor* monitor = glfwGetPrimaryMonitor();
    const GLFWvidmode* mode = monitor ? glfwGetVideoMode(monitor) : nullptr;
    // Without a monitor the size, swap interval and raw motion above have still been applied; the
    // fullscreen switch and the remembered windowed size are left as they were.
    if(!mode)
        return;
    if(settings.fullscreen) {
        // Fullscreen here takes the size from settings, whereas window_toggle_fullscreen takes the
        // desktop's.
        glfwSetWindowMonitor(window.handle, monitor, 0, 0, settings.xres, settings.yres, mode->refreshRate);
    } else {
        window.windowed_width = settings.xres;
        window.windowed_height = settings.yres;
        glfwSetWindowMonitor(window.handle, nullptr, (mode->width - settings.xres) / 2,
                             (mode->height - settings.yres) / 2, settings.xres, settings.yres, GLFW_DONT_CARE);
    }
}

void window_toggle_fullscreen(void) {
    int width, height, refresh;
    if(!window.handle || !window_video_mode(&width, &height, &refresh))
        return;
    if(settings.fullscreen) {
        // 800x600 is the fallback for a remembered size that is zero, as it is before window_init
        // fills it in.
        int w = window.windowed_width > 0 ? window.windowed_width : 800;
        int h = window.windowed_height > 0 ? window.windowed_height : 600;
        window_set_monitor(0, (width - w) / 2, (height - h) / 2, w, h, 0);
        // The flag changes after the switch, so a resize handler that runs during the switch still
        // reads the old value.
        settings.fullscreen = 0;
    } else {
        // The size the window leaves is what it comes back to.
        glfwGetWindowSize(window.handle, &window.windowed_width, &window.windowed_height);
        // The size must be read before this call, which replaces it with the desktop's.
        window_set_monitor(1, 0, 0, width, height, refresh);
        settings.fullscreen = 1;
    }
}

bool window_video_mode(int* width, int* height, int* refresh) {
    GLFWmonitor* monitor = glfwGetPrimaryMonitor();
    const GLFWvidmode* mode = monitor ? glfwGetVideoMode(monitor) : nullptr;
    if(!mode)
        return false;
    *width = mode->width;
    *height = mode->height;
    *refresh = mode->refreshRate;
    return true;
}

void window_set_monitor(int fullscreen, int x, int y, int width, int height, int refresh) {
    if(!window.handle)
        return;
    GLFWmonitor* monitor = fullscreen ? glfwGetPrimaryMonitor() : nullptr;
    // GLFW takes a null monitor to mean windowed, so a fullscreen request with no monitor must
    // stop here.
    if(fullscreen && !monitor)
        return;
    glfwSetWindowMonitor(window.handle, monitor, x, y, width, height, refresh > 0 ? refresh : GLFW_DONT_CARE);
}

void window_update(void) {
    if(!window.handle)
        return;
    // The swap may block for vsync; polling after it gives the next frame the newest input.
    glfwSwapBuffers(window.handle);
    glfwPollEvents();
}

void window_wait_events(double seconds) {
    if(!window.handle)
        return;
    // GLFW rejects a negative timeout, so a deadline that has already passed becomes a plain poll.
    if(seconds > 0.0)
        glfwWaitEventsTimeout(seconds);
    else
        glfwPollEvents();
}

void window_request_close(void) {
    if(window.handle)
        glfwSetWindowShouldClose(window.handle, 1);
}

int window_closed(void) {
    return !window.handle || glfwWindowShouldClose(window.handle);
}

bool window_showing(void) {
    if(!window.handle)
        return false;
    return glfwGetWindowAttrib(window.handle, GLFW_VISIBLE) && !glfwGetWindowAttrib(window.handle, GLFW_ICONIFIED);
}

double window_time(void) {
    return glfwGetTime();
}

const char* window_clipboard(void) {
    if(!window.handle)
        return nullptr;
    return glfwGetClipboardString(window.handle);
}

int window_key_translate(int value, int direction) {
    return config_key_translate(value, direction);
}

int window_key_down(int id) {
    // The bound follows the array's size, and the -1 that a failed key translation returns reads
    // as not held.
    if(id < 0 || id >= (int)(sizeof(binding_state) / sizeof(binding_state[0])))
        return 0;
    return binding_state[id];
}

void window_mousemode(int mode) {
    if(!window.handle)
        return;
    // The present mode is compared first, so repeating a request changes nothing.
    int current = glfwGetInputMode(window.handle, GLFW_CURSOR);
    if(mode == 1 && current == GLFW_CURSOR_DISABLED) {
        glfwSetInputMode(window.handle, GLFW_CURSOR, GLFW_CURSOR_NORMAL);
    } else if(mode == 0 && current == GLFW_CURSOR_NORMAL) {
        glfwSetInputMode(window.handle, GLFW_CURSOR, GLFW_CURSOR_DISABLED);
        // Raw motion takes effect on a captured cursor, so the setting is applied again at each
        // capture.
        window_raw_motion_apply();
    }
}

void window_raw_motion_apply(void) {
    // Asking for raw motion where the platform lacks it is a GLFW error, hence the support check
    // before the request.
    if(!window.handle || !glfwRawMouseMotionSupported())
        return;
    glfwSetInputMode(window.handle, GLFW_RAW_MOUSE_MOTION, settings.raw_mouse ? GLFW_TRUE : GLFW_FALSE);
}

int window_raw_motion(void) {
    return window.handle && glfwRawMouseMotionSupported()
           && glfwGetInputMode(window.handle, GLFW_RAW_MOUSE_MOTION) == GLFW_TRUE;
}

// Names for the keys the window system names only when they print.
static const char* window_key_fixed_name(int key) {
    static const struct {
        int key;
        const char* name;
    } names[] = {
        {GLFW_KEY_SPACE, "Space"},         {GLFW_KEY_ESCAPE, "Escape"},
        {GLFW_KEY_ENTER, "Enter"},         {GLFW_KEY_TAB, "Tab"},
        {GLFW_KEY_BACKSPACE, "Backspace"}, {GLFW_KEY_INSERT, "Insert"},
        {GLFW_KEY_DELETE, "Delete"},       {GLFW_KEY_RIGHT, "Right"},
        {GLFW_KEY_LEFT, "Left"},           {GLFW_KEY_DOWN, "Down"},
        {GLFW_KEY_UP, "Up"},               {GLFW_KEY_PAGE_UP, "Page Up"},
        {GLFW_KEY_PAGE_DOWN, "Page Down"}, {GLFW_KEY_HOME, "Home"},
        {GLFW_KEY_END, "End"},             {GLFW_KEY_CAPS_LOCK, "Caps Lock"},
        {GLFW_KEY_SCROLL_LOCK, "Scroll Lock"}, {GLFW_KEY_NUM_LOCK, "Num Lock"},
        {GLFW_KEY_PRINT_SCREEN, "Print"},  {GLFW_KEY_PAUSE, "Pause"},
        {GLFW_KEY_KP_DECIMAL, "Keypad ."}, {GLFW_KEY_KP_DIVIDE, "Keypad /"},
        {GLFW_KEY_KP_MULTIPLY, "Keypad *"}, {GLFW_KEY_KP_SUBTRACT, "Keypad -"},
        {GLFW_KEY_KP_ADD, "Keypad +"},     {GLFW_KEY_KP_ENTER, "Keypad Enter"},
        {GLFW_KEY_KP_EQUAL, "Keypad ="},   {GLFW_KEY_LEFT_SHIFT, "Left Shift"},
        {GLFW_KEY_LEFT_CONTROL, "Left Ctrl"}, {GLFW_KEY_LEFT_ALT, "Left Alt"},
        {GLFW_KEY_LEFT_SUPER, "Left Super"}, {GLFW_KEY_RIGHT_SHIFT, "Right Shift"},
        {GLFW_KEY_RIGHT_CONTROL, "Right Ctrl"}, {GLFW_KEY_RIGHT_ALT, "Right Alt"},
        {GLFW_KEY_RIGHT_SUPER, "Right Super"}, {GLFW_KEY_MENU, "Menu"},
    };
    // A key not in the table gives nullptr, which sends window_key_name on to its other ways of
    // naming.
    for(const auto& entry : names)
        if(entry.key == key)
            return entry.name;
    return nullptr;
}

// Tries the fixed names first, then function keys, keypad digits and finally the keyboard layout.
// The fixed names must come first because Space lies in the printable range tested further down.
// Fixed names are constants; the others share the static buffer, so copy a name before asking for
// the next.
const char* window_key_name(int key) {
    static char text[16];
    if(const char* fixed = window_key_fixed_name(key))
        return fixed;
    if(key >= GLFW_KEY_F1 && key <= GLFW_KEY_F25) {
        // The function key codes are consecutive, so F11 is ten past F1 and prints as 11.
        snprintf(text, sizeof(text), "F%i", key - GLFW_KEY_F1 + 1);
        return text;
    }
    if(key >= GLFW_KEY_KP_0 && key <= GLFW_KEY_KP_9) {
        snprintf(text, sizeof(text), "Keypad %i", key - GLFW_KEY_KP_0);
        return text;
    }
    // The printable keys as the keyboard layout names them, letters in
    // capitals as they are printed on the keys.
    // Only printable codes with a scancode on this keyboard are asked:
    // others would be an error report (every frame, on the controls
    // screen); they get their number as a name.
    bool printable = key >= GLFW_KEY_SPACE && key <= GLFW_KEY_WORLD_2;
    bool scancode = printable && window.handle && glfwGetKeyScancode(key) >= 0;
    const char* name = scancode ? glfwGetKeyName(key, 0) : nullptr;
    if((!name || !name[0]) && printable) {
        snprintf(text, sizeof(text), "Key %i", key);
        return text;
    }
    // Reached without a name by codes outside the printable range, which get nullptr rather than a
    // number.
    if(!name || !name[0])
        return nullptr;
    snprintf(text, sizeof(text), "%s", name);
    // The cast keeps bytes above 127 from reaching toupper as negative values, which is undefined.
    for(char* c = text; *c; c++)
        *c = (char)toupper((unsigned char)*c);
    return text;
}

int window_cursor_captured(void) {
    return window.handle && glfwGetInputMode(window.handle, GLFW_CURSOR) == GLFW_CURSOR_DISABLED;
}

void window_mouseloc(double* x, double* y) {
    *x = 0.0;
    *y = 0.0;
    // A replay's cursor is the recorded one, wherever the real one is.
    if(window.tap->replaying && window.tap->replaying()) {
        // Before the first recorded cursor the zeros set above are the answer, and the real cursor
        // is not consulted.
        if(window.event_seen)
            *x = window.event_x, *y = window.event_y;
        return;
    }
    if(!window.handle)
        return;
    glfwGetCursorPos(window.handle, x, y);
}

void window_swapping(int interval) {
    glfwSwapInterval(interval);
}

void* window_proc_address(const char* name) {
    return (void*)glfwGetProcAddress(name);
}

void window_deinit(void) {
    glfwTerminate();
    // glfwTerminate has destroyed the window, so the pointer is cleared; window_closed then
    // reports true and the functions that check the handle do nothing.
    window.handle = nullptr;
}
