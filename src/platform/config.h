#pragma once
// The settings record with its defaults, the key-binding table and the file
// config.ini. Main thread only.

#include <cstddef>
#include <cstdint>

#include "list.h"

struct render_options {
    char name[16];
    float render_distance;
    int32_t xres;
    int32_t yres;
    uint8_t multisamples;
    int32_t fullscreen;
    int32_t greedy_meshing;
    int32_t vsync;
    float mouse_sensitivity;
    int32_t show_news;
    int32_t show_fps;
    int32_t volume;
    // Addresses that are settings rather than built in, so that nothing
    // leaves the machine until the player configures it. Empty = off.
    char news_url[128];
    char download_url[128];
    char master_host[64];
    char version_host[64];
    char lan_address[64];
    // What was last typed into the browser's address line and joined.
    char last_address[128];
    // Options beyond the classic set, each with a row on the settings screen.
    int32_t fov;             // vertical field of view in degrees; the scope zoom keeps its ratio to it
    float ui_scale;          // multiplies the size unit of the HUD and the menus
    int32_t raw_mouse;       // unaccelerated mouse motion where the platform offers it
    int32_t invert_y;        // moving the mouse forward looks down
    int32_t scope_hold;      // 1: aim while the right button is held; 0: a click toggles
    int32_t crosshair_style; // CROSSHAIR_*
    int32_t crosshair_color; // 0xRRGGBB, as people write colours
    int32_t crosshair_size;  // pixels at a 600-pixel-high window
    int32_t show_timing;     // the frame timing overlay
    // 1: the respawn wait reads "INSERT COIN:N" instead of "Respawn in N"
    // (config.ini only, no row on the settings screen).
    int32_t classic_countdown;
    int32_t record_demos;    // every match is recorded into demos/
    int32_t map_cache_maps;  // the map cache keeps this many maps at most
};

enum {
    CROSSHAIR_IMAGE = 0,
    CROSSHAIR_CROSS = 1,
    CROSSHAIR_DOT = 2,
};

extern struct render_options settings;
extern struct render_options settings_tmp;

struct config_key {
    int32_t id;
    int32_t key;
    int32_t toggle;
    char name[24];
    char display[16];
};
static_assert(sizeof(struct config_key) == 52, "config_key keeps its 52-byte layout");

// One name/value line of the file as read. The fields hold whatever the INI
// reader passes on (lines are at most 199 characters), so a save writes
// every line back whole.
struct config_file_entry {
    char section[64];
    char name[64];
    char value[200];
};

enum {
    CONFIG_TYPE_STRING = 0,
    CONFIG_TYPE_INT = 1,
    CONFIG_TYPE_FLOAT = 2,
};

// How the settings screen shows an integer value.
enum {
    CONFIG_SHOW_NUMBER = 0,
    CONFIG_SHOW_FRAME_CAP = 1, // 0 off, 1 v-sync, else frames per second
    CONFIG_SHOW_COLOR = 2,     // #RRGGBB
    CONFIG_SHOW_CROSSHAIR = 3, // CROSSHAIR_* by name
    CONFIG_SHOW_RESOLUTION = 4, // xres and yres together, "800x600"
};

struct config_setting {
    void* value;
    int32_t type;
    int32_t max;
    int32_t show; // CONFIG_SHOW_*
    char name[32];
    char help[32];
    int32_t defaults[8];
    int32_t defaults_count;
};

extern struct list config_keys;
extern struct list config_file;
extern struct list config_settings;

// 1 while the bound key is held (plain bindings) or while the toggle is on
// (toggle bindings), indexed by binding id. The global key handler sets it;
// window_key_down reads it.
extern int binding_state[64];

// Binding ids: the index into binding_state.
enum {
    BINDING_MOVE_FORWARD = 1,
    BINDING_MOVE_BACKWARD = 2,
    BINDING_MOVE_LEFT = 3,
    BINDING_MOVE_RIGHT = 4,
    BINDING_SNEAK = 5,
    BINDING_CROUCH = 6,
    BINDING_SPRINT = 7,
    BINDING_JUMP = 8,
    BINDING_CUBE_COLOR_UP = 9,
    BINDING_CUBE_COLOR_DOWN = 10,
    BINDING_CUBE_COLOR_LEFT = 11,
    BINDING_CUBE_COLOR_RIGHT = 12,
    BINDING_VIEW_SCORE = 13,
    BINDING_QUIT_GAME = 14,
    BINDING_YES = 15,
    BINDING_NO = 16,
    BINDING_RELOAD = 17,
    BINDING_TOOL1 = 18,
    BINDING_TOOL2 = 19,
    BINDING_TOOL3 = 20,
    BINDING_TOOL4 = 21,
    BINDING_CUBE_COLOR_SAMPLE = 22,
    BINDING_CHAT_GLOBAL = 23,
    BINDING_CAMERA1 = 24,
    BINDING_CAMERA2 = 25,
    BINDING_CAMERA3 = 26,
    BINDING_CAMERA4 = 27,
    BINDING_CHANGE_TEAM = 28,
    BINDING_CHANGE_WEAPON = 29,
    BINDING_ENTER = 30,
    BINDING_BACKSPACE = 31,
    BINDING_VIEW_MAP = 32,
    BINDING_VOLUME_UP = 33,
    BINDING_VOLUME_DOWN = 34,
    BINDING_PASTE = 35,
    BINDING_FULLSCREEN = 36,
    BINDING_SCREENSHOT = 37,
    BINDING_CHAT_COMMAND = 38,
    BINDING_HIDE_HUD = 39,
    BINDING_LAST_TOOL = 40,
    BINDING_FRAME_TIMING = 41,
    BINDING_RECORD_DEMO = 42, // starts and stops a recording of the match
    BINDING_INSTANT_REPLAY = 43, // shows how the local player was killed
};

// Every field of settings to its default.
void config_defaults(struct render_options* s);
// Registers the default bindings, reads config.ini over the defaults and
// builds the settings screen's rows. Called once at start-up.
void config_reload(void);
// As config_reload, from another file (tests, other working directories).
void config_reload_from(const char* path);
// Adds a function that config_reload and config_reload_from call once the
// file has been read into settings, for a module that applies a setting at
// once (the sound's volume); a function added twice is called once. At most
// CONFIG_LISTENERS. Main thread.
#define CONFIG_LISTENERS 8
void config_listen(void (*read)(void));
// Writes settings and the bindings back into config.ini: the lines that
// were read, in order, with their values replaced, and the keys the file
// lacked added at the end of their section. The new file is written beside
// the old one and renamed over it, so the old file stays whole unless the
// new one is complete. False (and the reason in config_save_failure) when
// the file could not be written; a read-only config.ini is left alone.
bool config_save(void);
bool config_save_to(const char* path);
// Why the last save failed; empty after a successful one.
const char* config_save_failure(void);
// The integer a row edits (multisamples is an 8-bit field).
int config_setting_get_int(const struct config_setting* s);
void config_setting_set_int(const struct config_setting* s, int value);
// Brings values a hand-edited file or a typed entry may have put out of
// range back to where the program works (field of view, UI scale, ...).
// What config_reload_from does with a file's values, over text in memory
// (the settings rows are left alone): for the fuzzer.
void config_apply_text(const char* text, size_t length);
void config_limit(struct render_options* s);
// Keeps `text` as settings.last_address and saves config.ini.
void config_remember_address(const char* text);
void config_register_key(int id, int key, const char* name, int toggle, const char* display);
// direction 0: key code -> id of the first binding with that key; otherwise
// id -> key of the first binding with that id. -1 when none matches.
int config_key_translate(int value, int direction);
struct config_key* config_key_find(int id);
void config_key_reset_togglestates(void);
