/*
 * Reads the settings file into memory and writes it back. A reload registers the default key
 * bindings, then has the ini parser pass each entry to config_read_key, which records it in
 * config_file and applies it to settings or config_keys; limits, menu rows and listeners follow in
 * that order. A save goes the other way: current values are put into the config_file records,
 * rendered as text, written to a temporary file and renamed over the old one. Since records keep
 * file order and unknown keys too, entries this code does not understand survive a save.
 */
#include "config.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <initializer_list>
#include <limits>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "file.h"
#include "ini.h"
#include "log.h"
#include "paths.h"

// Indexed by binding id, not by key code, so the id of a toggle binding must stay below 64.
int binding_state[64];

// The values in force: the reader fills them and a save writes them. A key absent from the file
// leaves its field as it was, because a reload does not call config_defaults.
struct render_options settings;
// The copy the settings rows point into, so an edit made through a row does not touch settings by
// itself.
struct render_options settings_tmp;
// Several records may share an id or a key code; lookups take the first match, so the order of
// registration matters.
struct list config_keys;
// The entries of the file in reading order, as raw text. A save updates these records and writes
// them all out again.
struct list config_file;
struct list config_settings;

// Zeroes the whole struct first, so a field without a line below starts as 0 or as an empty text.
// Key bindings are not part of it; config_register_defaults sets those.
void config_defaults(struct render_options* s) {
    memset(s, 0, sizeof(*s));
    buffer_copy_text(s->name, "DEV_CLIENT", sizeof(s->name));
    s->render_distance = 128.0F;
    s->xres = 800;
    s->yres = 600;
    s->multisamples = 0;
    s->fullscreen = 0;
    s->greedy_meshing = 0;
    s->vsync = 0;
    // The cursor handler turns the camera by sensitivity x 0.0004 radians a
    // pixel; 5 gives the intended 0.002 (a default of 0.002 would need a
    // million pixels of mouse travel for a turn).
    s->mouse_sensitivity = 5.0F;
    s->show_news = 1;
    s->show_fps = 0;
    s->volume = 0;
    buffer_copy_text(s->lan_address, "127.0.0.1", sizeof(s->lan_address));
    s->fov = 70;
    s->ui_scale = 1.0F;
    s->raw_mouse = 1;
    s->invert_y = 0;
    s->scope_hold = 0;
    s->crosshair_style = CROSSHAIR_IMAGE;
    s->crosshair_color = 0xFFFFFF;
    s->crosshair_size = 16;
    s->show_timing = 0;
    s->classic_countdown = 0;
    s->record_demos = 0;
    s->map_cache_maps = 32;
}

// Far beyond any useful speed (5 is the intended one), far below overflow.
#define CONFIG_SENSITIVITY_MAX 100.0F

// Works on the finished struct, so the order of keys in the file does not matter. Fields it does
// not name, such as xres, yres and vsync, pass through unchanged.
void config_limit(struct render_options* s) {
    // Below 40 degrees the world is a keyhole, above 120 a fish-eye.
    s->fov = std::clamp(s->fov, 40, 120);
    // Has to come before the clamp: every comparison with NaN is false, so std::clamp would hand
    // NaN back. config_float returns NaN on purpose to reach this line.
    if(!std::isfinite(s->ui_scale))
        s->ui_scale = 1.0F;
    s->ui_scale = std::clamp(s->ui_scale, 0.5F, 3.0F);
    // Beyond CONFIG_SENSITIVITY_MAX a mouse step turns the view by more than
    // a turn; a huge factor made the view's angles overflow to NaN.
    if(!std::isfinite(s->mouse_sensitivity) || s->mouse_sensitivity < 0.0F)
        s->mouse_sensitivity = 5.0F;
    // Only the upper end is cut here, since a negative value has already become 5. So -1 gives 5,
    // 0 stays 0 and 250 gives 100.
    s->mouse_sensitivity = std::min(s->mouse_sensitivity, CONFIG_SENSITIVITY_MAX);
    s->crosshair_style = std::clamp(s->crosshair_style, (int32_t)CROSSHAIR_IMAGE, (int32_t)CROSSHAIR_DOT);
    // Keeps the low 24 bits instead of clamping: 0x1FF0000 becomes 0xFF0000, where a clamp would
    // have turned it into white.
    s->crosshair_color &= 0xFFFFFF;
    s->crosshair_size = std::clamp(s->crosshair_size, 2, 64);
    s->volume = std::clamp(s->volume, 0, 10);
    s->map_cache_maps = std::clamp(s->map_cache_maps, 1, 4096);
}

// Appends without looking for an existing record, so calling it twice with the same id adds a
// second key for that binding rather than replacing the first.
void config_register_key(int id, int key, const char* name, int toggle, const char* display) {
    struct config_key k = {};
    k.id = id;
    k.key = key;
    k.toggle = toggle;
    buffer_copy_text(k.name, name, sizeof(k.name));
    buffer_copy_text(k.display, display, sizeof(k.display));
    list_add(&config_keys, &k);
}

// Must run on an empty config_keys and before the file is parsed, because config_apply_control
// only changes records that already exist.
static void config_register_defaults(void) {
    // Order decides ties. Key 86 is listed for both BINDING_SNEAK and BINDING_PASTE, and
    // config_key_translate(86, 0) gives BINDING_SNEAK because it comes first. BINDING_YES has two
    // keys, 89 and 90: both translate to it, but asking for its key gives 89.
    static const struct config_key defaults[] = {
        {BINDING_MOVE_FORWARD, 87, 0, "move_forward", "Forward"},
        {BINDING_MOVE_BACKWARD, 83, 0, "move_backward", "Backward"},
        {BINDING_MOVE_LEFT, 65, 0, "move_left", "Left"},
        {BINDING_MOVE_RIGHT, 68, 0, "move_right", "Right"},
        {BINDING_JUMP, 32, 0, "jump", "Jump"},
        {BINDING_SPRINT, 340, 0, "sprint", "Sprint"},
        {BINDING_CUBE_COLOR_UP, 265, 0, "cube_color_up", "Color up"},
        {BINDING_CUBE_COLOR_DOWN, 264, 0, "cube_color_down", "Color down"},
        {BINDING_CUBE_COLOR_LEFT, 263, 0, "cube_color_left", "Color left"},
        {BINDING_CUBE_COLOR_RIGHT, 262, 0, "cube_color_right", "Color right"},
        {BINDING_BACKSPACE, 259, 0, "", ""},
        {BINDING_TOOL1, 49, 0, "", ""},
        {BINDING_TOOL2, 50, 0, "", ""},
        {BINDING_TOOL3, 51, 0, "", ""},
        {BINDING_TOOL4, 52, 0, "", ""},
        {BINDING_VIEW_SCORE, 258, 0, "view_score", "Score"},
        {BINDING_QUIT_GAME, 256, 0, "quit_game", "Quit"},
        {BINDING_VIEW_MAP, 77, 1, "view_map", "Map"},
        {BINDING_CROUCH, 341, 0, "crouch", "Crouch"},
        {BINDING_SNEAK, 86, 0, "sneak", "Sneak"},
        {BINDING_ENTER, 257, 0, "", ""},
        {BINDING_CAMERA1, 290, 0, "", ""},
        {BINDING_CAMERA2, 291, 0, "", ""},
        {BINDING_CAMERA3, 292, 0, "", ""},
        {BINDING_CAMERA4, 293, 0, "", ""},
        {BINDING_YES, 89, 0, "", ""},
        {BINDING_YES, 90, 0, "", ""},
        {BINDING_NO, 78, 0, "", ""},
        {BINDING_VOLUME_UP, 334, 0, "volume_up", "Volume up"},
        {BINDING_VOLUME_DOWN, 333, 0, "volume_down", "Volume down"},
        {BINDING_PASTE, 86, 0, "", ""},
        {BINDING_RELOAD, 82, 0, "reload", "Reload"},
        {BINDING_CHAT_GLOBAL, 84, 0, "chat_global", "Chat"},
        {BINDING_FULLSCREEN, 300, 0, "fullscreen", "Fullscreen"},
        {BINDING_SCREENSHOT, 294, 0, "screenshot", "Screenshot"},
        {BINDING_CHANGE_TEAM, 44, 0, "change_team", "Team select"},
        {BINDING_CHANGE_WEAPON, 46, 0, "change_weapon", "Gun select"},
        {BINDING_CUBE_COLOR_SAMPLE, 69, 0, "cube_color_sample", "Pick color"},
        {BINDING_CHAT_COMMAND, 47, 0, "chat_command", "Command"},
        {BINDING_HIDE_HUD, 295, 1, "hide_hud", "Hide HUD"},
        {BINDING_LAST_TOOL, 81, 1, "last_tool", "Last tool"},
        {BINDING_FRAME_TIMING, 296, 0, "frame_timing", "Frame timing"},
        {BINDING_RECORD_DEMO, 297, 0, "record_demo", "Record"},
        {BINDING_INSTANT_REPLAY, 73, 0, "instant_replay", "Death replay"},
    };
    for(const struct config_key& k : defaults)
        config_register_key(k.id, k.key, k.name, k.toggle, k.display);
}

// The integer options beyond the classic set, read and saved by one table.
static const struct {
    // The name in the file, used for reading and for saving. A new row here covers both
    // directions; its default, its limits and its menu row are set separately.
    const char* key;
    // A pointer to member, so only int32_t fields fit; the 8-bit multisamples is therefore handled
    // by name elsewhere.
    int32_t render_options::*field;
} config_int_options[] = {
    {"fov", &render_options::fov},
    {"raw_mouse", &render_options::raw_mouse},
    {"invert_y", &render_options::invert_y},
    {"scope_hold", &render_options::scope_hold},
    {"crosshair_style", &render_options::crosshair_style},
    {"crosshair_size", &render_options::crosshair_size},
    {"show_timing", &render_options::show_timing},
    {"record_demos", &render_options::record_demos},
    {"map_cache_maps", &render_options::map_cache_maps},
};

// Numbers as the file gives them, never undefined: an integer past the
// range of int saturates (atoi's overflow is undefined), a float that is
// not finite is refused (config_limit gives the setting its default) and a
// huge one is clamped before it becomes a float.
static int32_t config_int(const char* value) {
    // Base 0 lets the prefix choose: "0xFF" is 255, "010" is octal 8, "10" is 10. Text that does
    // not start with a number gives 0.
    long long n = strtoll(value, nullptr, 0);
    // strtoll already saturates at the range of long long; this narrows to 32 bits, so
    // "3000000000" becomes 2147483647 instead of wrapping to a negative number.
    return (int32_t)std::clamp(n, (long long)INT32_MIN, (long long)INT32_MAX);
}

static float config_float(const char* name, const char* value) {
    // Text without a number reads as 0, which is finite and goes on to the clamp in config_limit.
    // The branch below is taken for "nan", "inf" and values too large for a double, such as
    // "1e999".
    double v = strtod(value, nullptr);
    if(!std::isfinite(v)) {
        log_warn("%s = %s is not a number: the default is used", name, value);
        return std::numeric_limits<float>::quiet_NaN(); // config_limit's cue
    }
    // Converting a double outside float's range is undefined; 1e30 lies well inside it and is
    // still far above any limit config_limit sets.
    return (float)std::clamp(v, -1e30, 1e30);
}

// config_limit brings them into range once the whole file is read.
static void config_apply_option(const char* name, const char* value) {
    // A name that matches nothing here or below changes no setting. Its record is already in
    // config_file, so it is still written back on a save.
    for(const auto& entry : config_int_options)
        if(!strcmp(name, entry.key))
            settings.*entry.field = config_int(value);
    if(!strcmp(name, "ui_scale"))
        settings.ui_scale = config_float(name, value);
    if(!strcmp(name, "classic_countdown"))
        settings.classic_countdown = config_int(value) != 0;
    // Written as 0xRRGGBB; decimal works too.
    if(!strcmp(name, "crosshair_color"))
        settings.crosshair_color = config_int(value);
}

// The first stop for entries of the "client" section; names it does not know go on to
// config_apply_option.
static void config_apply_client(const char* name, const char* value) {
    if(!strcmp(name, "name")) {
        buffer_copy_text(settings.name, value, sizeof(settings.name));
    } else if(!strcmp(name, "xres")) {
        settings.xres = config_int(value);
    } else if(!strcmp(name, "yres")) {
        settings.yres = config_int(value);
    } else if(!strcmp(name, "windowed")) {
        // The file stores the opposite of the field: "windowed = 0" sets fullscreen to 1.
        // config_store_settings turns it round again, so the two must change together.
        settings.fullscreen = config_int(value) == 0;
    } else if(!strcmp(name, "multisamples")) {
        settings.multisamples = (uint8_t)config_int(value);
    } else if(!strcmp(name, "greedy_meshing")) {
        settings.greedy_meshing = config_int(value);
    } else if(!strcmp(name, "vsync")) {
        settings.vsync = config_int(value);
    } else if(!strcmp(name, "mouse_sensitivity")) {
        settings.mouse_sensitivity = config_float(name, value);
    } else if(!strcmp(name, "show_news")) {
        settings.show_news = config_int(value);
    } else if(!strcmp(name, "vol")) {
        int volume = config_int(value);
        settings.volume = volume < 0 ? 0 : (volume > 10 ? 10 : volume);
    } else if(!strcmp(name, "show_fps")) {
        settings.show_fps = config_int(value);
    } else if(!strcmp(name, "news_url")) {
        buffer_copy_text(settings.news_url, value, sizeof(settings.news_url));
    } else if(!strcmp(name, "download_url")) {
        buffer_copy_text(settings.download_url, value, sizeof(settings.download_url));
    } else if(!strcmp(name, "master_host")) {
        buffer_copy_text(settings.master_host, value, sizeof(settings.master_host));
    } else if(!strcmp(name, "version_host")) {
        buffer_copy_text(settings.version_host, value, sizeof(settings.version_host));
    } else if(!strcmp(name, "lan_address")) {
        buffer_copy_text(settings.lan_address, value, sizeof(settings.lan_address));
    } else if(!strcmp(name, "last_address")) {
        buffer_copy_text(settings.last_address, value, sizeof(settings.last_address));
    } else {
        config_apply_option(name, value);
    }
}

// Overrides the key of the first binding with this name; the id and the toggle flag stay. A name
// that matches no binding is ignored here but stays in the file records.
static void config_apply_control(const char* name, const char* value) {
    for(int k = 0; k < list_size(&config_keys); k++) {
        struct config_key* key = (struct config_key*)list_at(&config_keys, k);
        if(!strcmp(key->name, name)) {
            int code = config_int(value);
            log_debug("found override for %s, from %i to %i", key->name, key->key, code);
            key->key = code;
            return;
        }
    }
}

// The parser's callback, run once for each entry. Sections other than "client" and "controls" are
// recorded but not applied.
static int config_read_key(void* user, const char* section, const char* name, const char* value) {
    (void)user;
    struct config_file_entry e = {};
    buffer_copy_text(e.section, section, sizeof(e.section));
    buffer_copy_text(e.name, name, sizeof(e.name));
    buffer_copy_text(e.value, value, sizeof(e.value));
    // Recorded before anything is applied or limited, so the record holds the text as the file
    // gave it, cut only to the size of its fields.
    list_add(&config_file, &e);

    if(!strcmp(section, "client"))
        config_apply_client(name, value);
    else if(!strcmp(section, "controls"))
        config_apply_control(name, value);
    // Nonzero tells the parser that the entry was handled.
    return 1;
}

// Lets a reload reuse the lists of the one before. When the list exists element_size is not looked
// at, so a list must be given the same record type every time.
static void config_clear_or_create(struct list* l, int element_size) {
    if(list_created(l))
        list_clear(l);
    else
        list_create(l, element_size);
}

// Stores the address in value, not the number behind it, so it must point at something that
// outlives the list, as the fields of settings_tmp do. The choices in defaults must fit the array
// in config_setting; the longest list passed here has seven.
static void config_add_setting(void* value, int type, int max, const char* name, const char* help,
                               std::initializer_list<int> defaults, int show = CONFIG_SHOW_NUMBER) {
    struct config_setting s = {};
    s.value = value;
    s.type = type;
    s.max = max;
    s.show = show;
    buffer_copy_text(s.name, name, sizeof(s.name));
    buffer_copy_text(s.help, help, sizeof(s.help));
    for(int d : defaults)
        s.defaults[s.defaults_count++] = d;
    list_add(&config_settings, &s);
}

// The rows past the classic ten: the options players of such games ask for.
static void config_build_option_rows(void) {
    // The maximum of the field of view, UI scale and crosshair rows repeats the upper bound in
    // config_limit. If one changes, the other has to follow, or a value picked in the menu is cut
    // at the next load.
    config_add_setting(&settings_tmp.fov, CONFIG_TYPE_INT, 120, "Field of view", "degrees, up and down",
                       {60, 70, 80, 90, 100, 110, 120});
    config_add_setting(&settings_tmp.ui_scale, CONFIG_TYPE_FLOAT, 3, "UI scale", "size of HUD and menus", {});
    config_add_setting(&settings_tmp.raw_mouse, CONFIG_TYPE_INT, 1, "Raw mouse", "no pointer acceleration", {});
    config_add_setting(&settings_tmp.invert_y, CONFIG_TYPE_INT, 1, "Invert mouse Y", "", {});
    config_add_setting(&settings_tmp.scope_hold, CONFIG_TYPE_INT, 1, "Hold to aim", "off: a click toggles", {});
    config_add_setting(&settings_tmp.crosshair_style, CONFIG_TYPE_INT, CROSSHAIR_DOT, "Crosshair", "", {},
                       CONFIG_SHOW_CROSSHAIR);
    config_add_setting(&settings_tmp.crosshair_color, CONFIG_TYPE_INT, 0xFFFFFF, "Crosshair color", "",
                       {0x000000, 0x00FF00, 0x00FFFF, 0xFF0000, 0xFF00FF, 0xFFFF00, 0xFFFFFF}, CONFIG_SHOW_COLOR);
    config_add_setting(&settings_tmp.crosshair_size, CONFIG_TYPE_INT, 64, "Crosshair size", "",
                       {8, 12, 16, 24, 32, 48, 64});
    config_add_setting(&settings_tmp.show_timing, CONFIG_TYPE_INT, 1, "Frame timing", "time of each frame's parts",
                       {});
    config_add_setting(&settings_tmp.record_demos, CONFIG_TYPE_INT, 1, "Record matches", "every match into demos/",
                       {});
}

// Rebuilds the rows from nothing on each reload; the order of the calls is the order of the rows
// in the list.
static void config_build_settings_rows(void) {
    const int unlimited = 2147483647;
    config_clear_or_create(&config_settings, sizeof(struct config_setting));
    config_add_setting(settings_tmp.name, CONFIG_TYPE_STRING, 15, "Name", "your name in the game", {});
    // The row carries no useful maximum of its own; config_limit cuts the value to
    // CONFIG_SENSITIVITY_MAX when a file is read.
    config_add_setting(&settings_tmp.mouse_sensitivity, CONFIG_TYPE_FLOAT, unlimited, "Mouse sensitivity", "", {});
    config_add_setting(&settings_tmp.volume, CONFIG_TYPE_INT, 10, "Volume", "", {});
    // Width and height in one row: the arrows step through common window
    // sizes (hud_settings), typing takes "WIDTHxHEIGHT".
    config_add_setting(&settings_tmp.xres, CONFIG_TYPE_INT, unlimited, "Resolution", "window size in pixels", {},
                       CONFIG_SHOW_RESOLUTION);
    // The frame cap choices: 0 no cap, 1 v-sync, else frames per second.
    config_add_setting(&settings_tmp.vsync, CONFIG_TYPE_INT, unlimited, "V-Sync", "frames a second at most",
                       {0, 1, 30, 60, 120, 144, 240}, CONFIG_SHOW_FRAME_CAP);
    config_add_setting(&settings_tmp.fullscreen, CONFIG_TYPE_INT, 1, "Fullscreen", "", {});
    // multisamples is an 8-bit field: config_setting_get_int knows it.
    config_add_setting(&settings_tmp.multisamples, CONFIG_TYPE_INT, 16, "Multisamples", "smooth out block edges",
                       {0, 1, 2, 4, 8, 16});
    config_add_setting(&settings_tmp.show_fps, CONFIG_TYPE_INT, 1, "Show fps", "frames a second and ping", {});
    config_add_setting(&settings_tmp.show_news, CONFIG_TYPE_INT, 1, "Show news", "opens the news page on exit", {});
    config_build_option_rows();
}

// The modules that apply a setting as soon as it is read (config_listen).
static struct {
    void (*listeners[CONFIG_LISTENERS])(void);
    int count;
} config_readers;

// Adding the same function twice has no effect, so a module may call this on every start. The
// function is not called here, only at the end of the next config_reload_from; past
// CONFIG_LISTENERS it is logged and dropped.
void config_listen(void (*read)(void)) {
    for(int k = 0; k < config_readers.count; k++)
        if(config_readers.listeners[k] == read)
            return;
    if(config_readers.count < CONFIG_LISTENERS)
        config_readers.listeners[config_readers.count++] = read;
    else
        log_error("too many settings listeners");
}

void config_reload_from(const char* path) {
    config_clear_or_create(&config_file, sizeof(struct config_file_entry));
    config_clear_or_create(&config_keys, sizeof(struct config_key));
    config_register_defaults();
    // The result is not looked at. If the file cannot be opened, settings stay as they were, the
    // bindings are the defaults and config_file is empty, so a later save writes a complete new
    // file.
    ini_parse(path, config_read_key, nullptr);
    config_limit(&settings);
    config_build_settings_rows();
    // Last, so that listeners see values already limited; they run in the order they registered.
    for(int k = 0; k < config_readers.count; k++)
        config_readers.listeners[k]();
}

// The same reading from memory, but the menu rows are not rebuilt and no listener is called. It
// also replaces the config_file records, so a later save builds on this text and not on the file
// read before.
void config_apply_text(const char* text, size_t length) {
    config_clear_or_create(&config_file, sizeof(struct config_file_entry));
    config_clear_or_create(&config_keys, sizeof(struct config_key));
    config_register_defaults();
    ini_parse_string(text, (unsigned long)length, config_read_key, nullptr);
    config_limit(&settings);
}

// What a save killed midway left beside the settings file.
static void config_sweep(const char* path) {
    // Splits the path into folder and file name: "conf/config.ini" gives "conf" and "config.ini",
    // "config.ini" gives "." and itself, and "/config.ini" gives "/" and "config.ini".
    char folder[PATHS_MAX];
    buffer_copy_text(folder, path, sizeof(folder));
    char* slash = strrchr(folder, '/');
    // Taken from path and not from folder, because folder is cut at the slash below.
    const char* name = slash ? path + (slash - folder) + 1 : path;
    if(!slash)
        buffer_copy_text(folder, ".", sizeof(folder));
    else if(slash == folder)
        slash[1] = '\0';
    else
        *slash = '\0';
    file_sweep_temporaries(folder, name);
}

void config_reload(void) {
    config_sweep(paths_config_file());
    config_reload_from(paths_config_file());
}

// Records of one section lie together, so a key the file lacked goes after
// the last record of its section (or at the end when the section is new).
static void config_insert_value(const char* section, const char* name, const char* value) {
    // Starts at the end, which is where a new section belongs. With the sections client, client,
    // controls, a new client key gets at = 2.
    int at = list_size(&config_file);
    for(int k = 0; k < list_size(&config_file); k++)
        if(!strcmp(((struct config_file_entry*)list_at(&config_file, k))->section, section))
            at = k + 1;
    struct config_file_entry e = {};
    buffer_copy_text(e.section, section, sizeof(e.section));
    buffer_copy_text(e.name, name, sizeof(e.name));
    buffer_copy_text(e.value, value, sizeof(e.value));
    list_add(&config_file, &e);
    // Moves the appended record up by swapping neighbours, which keeps the order of those it
    // passes. With at = 2 and four records, one swap of 3 and 2 is enough; for a new section at is
    // already the last index and nothing moves.
    for(int k = list_size(&config_file) - 1; k > at; k--) {
        auto* later = (struct config_file_entry*)list_at(&config_file, k);
        auto* earlier = (struct config_file_entry*)list_at(&config_file, k - 1);
        std::swap(*later, *earlier);
    }
}

// The first record of that name, in any section, gets the value; a key the
// file lacked is added, so that nothing the player set is lost on a save.
static void config_set_value(const char* section, const char* name, const char* value) {
    for(int k = 0; k < list_size(&config_file); k++) {
        struct config_file_entry* e = (struct config_file_entry*)list_at(&config_file, k);
        if(!strcmp(e->name, name)) {
            buffer_copy_text(e->value, value, sizeof(e->value));
            return;
        }
    }
    config_insert_value(section, name, value);
}

static void config_set_int(const char* name, int value) {
    char text[32];
    snprintf(text, sizeof(text), "%i", value);
    config_set_value("client", name, text);
}

static void config_set_float(const char* name, float value) {
    // Room for the longest finite float: a sign, 39 digits, the point, six decimals and the
    // terminator make 48.
    char text[48];
    snprintf(text, sizeof(text), "%0.6f", value);
    config_set_value("client", name, text);
}

// Changes only the records in memory, and has to run before config_render for a save to contain
// the current values.
static void config_store_settings(void) {
    config_set_value("client", "name", settings.name);
    config_set_int("xres", settings.xres);
    config_set_int("yres", settings.yres);
    config_set_int("windowed", !settings.fullscreen);
    config_set_int("multisamples", settings.multisamples);
    config_set_int("greedy_meshing", settings.greedy_meshing);
    config_set_int("vsync", settings.vsync);
    config_set_float("mouse_sensitivity", settings.mouse_sensitivity);
    config_set_int("show_news", settings.show_news);
    config_set_int("vol", settings.volume);
    config_set_int("show_fps", settings.show_fps);
    config_set_value("client", "news_url", settings.news_url);
    config_set_value("client", "download_url", settings.download_url);
    config_set_value("client", "master_host", settings.master_host);
    config_set_value("client", "version_host", settings.version_host);
    config_set_value("client", "lan_address", settings.lan_address);
    config_set_value("client", "last_address", settings.last_address);
    config_set_float("ui_scale", settings.ui_scale);
    for(const auto& entry : config_int_options)
        config_set_int(entry.key, settings.*entry.field);
    // Written only once chosen, so that the shipped file stays as it is.
    if(settings.classic_countdown)
        config_set_int("classic_countdown", 1);
    char color[16];
    // Six digits with leading zeros, so green is "0x00FF00"; config_int reads the 0x prefix back
    // as hexadecimal.
    snprintf(color, sizeof(color), "0x%06X", (unsigned)settings.crosshair_color & 0xFFFFFFu);
    config_set_value("client", "crosshair_color", color);
}

static void config_store_bindings(void) {
    for(int k = 0; k < list_size(&config_keys); k++) {
        struct config_key* key = (struct config_key*)list_at(&config_keys, k);
        // A binding without a name has no key in the file under which it could be read back.
        if(!key->name[0])
            continue;
        char text[32];
        snprintf(text, sizeof(text), "%i", key->key);
        config_set_value("controls", key->name, text);
    }
}

// "path: reason" of the last failed save, cut to fit. config_save_to empties it before each
// attempt.
static char config_failure[320];

// Always returns false, so that a caller can report and leave in one statement.
static bool config_fail(const char* path, const char* reason) {
    snprintf(config_failure, sizeof(config_failure), "%s: %s", path, reason);
    log_error("Could not save %s", config_failure);
    return false;
}

// The whole file as text, in the layout the reader takes back.
static std::string config_render(void) {
    std::string out;
    // Entries that stand before any section header have an empty section, so they are written
    // first without a header.
    const char* section = "";
    char line[sizeof(struct config_file_entry) + 16];
    for(int k = 0; k < list_size(&config_file); k++) {
        struct config_file_entry* e = (struct config_file_entry*)list_at(&config_file, k);
        if(strcmp(e->section, section)) {
            snprintf(line, sizeof(line), "\r\n[%s]\r\n", e->section);
            out += line;
            // Points into the record itself, which is fine as long as the loop does not change
            // config_file. A header is written whenever the section changes, which is why
            // config_insert_value keeps sections together.
            section = e->section;
        }
        snprintf(line, sizeof(line), "%-31s= %s\r\n", e->name, e->value);
        out += line;
    }
    return out;
}

static bool config_write_all(int fd, const std::string& text) {
    size_t done = 0;
    // write may take only part of the text, so the loop goes on from where it stopped.
    while(done < text.size()) {
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if(n < 0 && errno == EINTR)
            continue;
        // A return of 0 counts as failure too; otherwise the loop could spin without progress.
        if(n <= 0)
            return false;
        done += (size_t)n;
    }
    return true;
}

// Writes text to `temp`, with the old file's permissions, and makes it
// durable before anyone renames it into place.
static bool config_write_temp(const char* temp, const std::string& text, mode_t mode) {
    // O_NOFOLLOW makes the open fail if the temporary name is a link, so nothing is written
    // through it. The 0644 is subject to the umask; fchmod below sets the exact mode.
    int fd = open(temp, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if(fd < 0)
        return false;
    // Each step runs only if the one before it succeeded. Without fsync, a crash after the rename
    // could leave the new name with incomplete contents.
    bool ok = fchmod(fd, mode) == 0 && config_write_all(fd, text) && fsync(fd) == 0;
    // Kept because close and unlink may change errno, and config_write turns errno into the
    // message for the player. An error from close replaces it only when everything before went
    // well.
    int error = errno;
    if(close(fd) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if(!ok) {
        unlink(temp);
        errno = error;
    }
    return ok;
}

// A config.ini that is a link is written where it points, so that the link
// stays. Falls back to the path itself.
static std::string config_target(const char* path) {
    // lstat looks at the link itself; stat would follow it and never report one.
    struct stat st;
    if(lstat(path, &st) == 0 && S_ISLNK(st.st_mode)) {
        char* real = realpath(path, nullptr);
        if(real) {
            std::string target = real;
            // realpath allocates the result when its second argument is null, so it is freed here
            // once copied.
            free(real);
            return target;
        }
    }
    return path;
}

static bool config_write(const char* path) {
    std::string target = config_target(path);
    mode_t mode = 0644;
    struct stat st;
    // A file that does not exist yet is no error: the checks are skipped and it is created with
    // mode 0644.
    if(stat(target.c_str(), &st) == 0) {
        if(!S_ISREG(st.st_mode))
            return config_fail(path, "not a regular file");
        // A file the player made read-only stays as it is, even for root,
        // whom the permission bits would not stop.
        if(access(target.c_str(), W_OK) != 0 || !(st.st_mode & 0222))
            return config_fail(path, "the file is read-only");
        // Drops the file type and keeps the permission bits: a st_mode of 0100600 gives 0600, so a
        // private file stays private.
        mode = st.st_mode & 07777;
    }
    // The writer's process id in the name: a start sweeps the ones whose
    // writer was killed, never a running client's.
    std::string temp = target + "." + std::to_string((long)getpid()) + ".tmp";
    if(!config_write_temp(temp.c_str(), config_render(), mode))
        return config_fail(path, strerror(errno));
    // The temporary file lies in the target's own folder, since rename does not work across file
    // systems. It replaces the old file in one step, so a reader finds either the old contents or
    // the new, never a part.
    if(rename(temp.c_str(), target.c_str()) != 0) {
        int saved = errno;
        unlink(temp.c_str());
        return config_fail(path, strerror(saved));
    }
    return true;
}

// The records are updated before the write, and stay updated if it fails, so a later attempt
// starts from them.
bool config_save_to(const char* path) {
    config_store_settings();
    config_store_bindings();
    config_failure[0] = '\0';
    if(!config_write(path))
        return false;
    log_info("Saved %s", path);
    return true;
}

bool config_save(void) {
    return config_save_to(paths_config_file());
}

// Empty after a successful save. The text lives in a static buffer that the next save overwrites.
const char* config_save_failure(void) {
    return config_failure;
}

int config_setting_get_int(const struct config_setting* s) {
    // Recognised by its address: reading an int32_t there would take in the three bytes after the
    // 8-bit field. Meant for integer rows only; a float or text row would be misread.
    if(s->value == &settings_tmp.multisamples)
        return settings_tmp.multisamples;
    return *(int32_t*)s->value;
}

// Stores the value as given; s->max is not applied here, so the caller keeps it in range.
void config_setting_set_int(const struct config_setting* s, int value) {
    if(s->value == &settings_tmp.multisamples)
        settings_tmp.multisamples = (uint8_t)value;
    else
        *(int32_t*)s->value = value;
}

// Writes the whole settings file at once, with every other current setting. A failure is not
// returned, but config_save_failure has the reason.
void config_remember_address(const char* text) {
    buffer_copy_text(settings.last_address, text, sizeof(settings.last_address));
    config_save();
}

// Direction 0 turns a key code into a binding id, anything else turns an id into its key code. The
// first match wins, and -1 means there is none.
int config_key_translate(int value, int direction) {
    for(int k = 0; k < list_size(&config_keys); k++) {
        struct config_key* key = (struct config_key*)list_at(&config_keys, k);
        if(direction == 0 && key->key == value)
            return key->id;
        if(direction != 0 && key->id == value)
            return key->key;
    }
    return -1;
}

// Gives the first record of that id, or null. The pointer leads into config_keys, which a reload
// clears, so it must not be kept across one.
struct config_key* config_key_find(int id) {
    for(int k = 0; k < list_size(&config_keys); k++) {
        struct config_key* key = (struct config_key*)list_at(&config_keys, k);
        if(key->id == id)
            return key;
    }
    return nullptr;
}

// Switches off only bindings that flip on a press, such as view_map; the state of keys that count
// while held is left alone.
void config_key_reset_togglestates(void) {
    for(int k = 0; k < list_size(&config_keys); k++) {
        struct config_key* key = (struct config_key*)list_at(&config_keys, k);
        if(key->toggle)
            binding_state[key->id] = 0;
    }
}
