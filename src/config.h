#pragma once
// The settings record with its defaults, the key-binding table and the file
// config.ini. Main thread only.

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

struct config_file_entry {
    char section[32];
    char name[32];
    char value[32];
};

enum {
    CONFIG_TYPE_STRING = 0,
    CONFIG_TYPE_INT = 1,
    CONFIG_TYPE_FLOAT = 2,
};

struct config_setting {
    void* value;
    int32_t type;
    int32_t max;
    char name[32];
    char help[32];
    int32_t defaults[8];
    int32_t defaults_count;
};

extern struct list config_keys;
extern struct list config_file;
extern struct list config_settings;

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
};

// Every field of settings to its default.
void config_defaults(struct render_options* s);
// Registers the default bindings, reads config.ini over the defaults and
// builds the settings screen's rows. Called once at start-up.
void config_reload(void);
// As config_reload, from another file (tests, other working directories).
void config_reload_from(const char* path);
// Writes settings and the bindings back into config.ini, keeping the lines
// that were read (in order) and nothing else.
void config_save(void);
void config_save_to(const char* path);
void config_register_key(int id, int key, const char* name, int toggle, const char* display);
// direction 0: key code -> id of the first binding with that key; otherwise
// id -> key of the first binding with that id. -1 when none matches.
int config_key_translate(int value, int direction);
struct config_key* config_key_find(int id);
void config_key_reset_togglestates(void);
