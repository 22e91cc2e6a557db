/*
 * Holds the settings and key bindings in memory and carries them between an ini file, the game and
 * the settings screen. A load empties the lists, registers the default bindings and then has the
 * parser hand over each entry, which is stored in config_file and applied to settings or to a
 * binding. A save runs the other way: current values are put into the stored entries, and those
 * are written out. So config_file decides which lines a saved file has and in what order. The rows
 * for the settings screen are rebuilt at the end of each load.
 */
#include "config.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "file.h"
#include "ini.h"
#include "log.h"
#include "main.h"
#include "sound.h"

struct render_options settings;
struct render_options settings_tmp;
struct list config_keys;
struct list config_file;
struct list config_settings;

void config_defaults(struct render_options* s) {
    // Clearing the whole record first leaves the addresses that are not set below empty, which
    // means off.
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
}

// Appends without looking for an equal id or key, so one action can have several keys and one key
// several actions. The lookups below return the first match, which makes the order of registration
// count.
void config_register_key(int id, int key, const char* name, int toggle, const char* display) {
    struct config_key k = {};
    k.id = id;
    k.key = key;
    k.toggle = toggle;
    buffer_copy_text(k.name, name, sizeof(k.name));
    buffer_copy_text(k.display, display, sizeof(k.display));
    list_add(&config_keys, &k);
}

static void config_register_defaults(void) {
    // Order matters where a key or id repeats. Key 86 serves both BINDING_SNEAK and BINDING_PASTE,
    // and translating it gives BINDING_SNEAK because that row comes first. Rows with an empty name
    // are left out when the bindings are saved.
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
    };
    for(const struct config_key& k : defaults)
        config_register_key(k.id, k.key, k.name, k.toggle, k.display);
}

// A name that matches nothing here changes no setting, but its entry is already in config_file and
// so survives a save. Text that is not a number reads as 0 through atoi and atof.
static void config_apply_client(const char* name, const char* value) {
    if(!strcmp(name, "name")) {
        buffer_copy_text(settings.name, value, sizeof(settings.name));
    } else if(!strcmp(name, "xres")) {
        settings.xres = atoi(value);
    } else if(!strcmp(name, "yres")) {
        settings.yres = atoi(value);
    } else if(!strcmp(name, "windowed")) {
        // The file stores the opposite of the field: "windowed = 0" sets fullscreen to 1.
        // config_save_to inverts it again.
        settings.fullscreen = atoi(value) == 0;
    } else if(!strcmp(name, "multisamples")) {
        settings.multisamples = (uint8_t)atoi(value);
    } else if(!strcmp(name, "greedy_meshing")) {
        settings.greedy_meshing = atoi(value);
    } else if(!strcmp(name, "vsync")) {
        settings.vsync = atoi(value);
    } else if(!strcmp(name, "mouse_sensitivity")) {
        settings.mouse_sensitivity = (float)atof(value);
    } else if(!strcmp(name, "show_news")) {
        settings.show_news = atoi(value);
    } else if(!strcmp(name, "vol")) {
        int volume = atoi(value);
        // Limits the volume to 0..10, so the gain passed on stays within 0..1: 15 becomes 10 and
        // gain 1.0, -3 becomes 0. Passing it on here makes a reload audible at once.
        settings.volume = volume < 0 ? 0 : (volume > 10 ? 10 : volume);
        sound_volume(settings.volume * 0.1F);
    } else if(!strcmp(name, "show_fps")) {
        settings.show_fps = atoi(value);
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
    }
}

// Changes only bindings that are already registered; an unknown name is ignored. This is why the
// defaults have to be in config_keys before the file is parsed.
static void config_apply_control(const char* name, const char* value) {
    for(int k = 0; k < list_size(&config_keys); k++) {
        struct config_key* key = (struct config_key*)list_at(&config_keys, k);
        if(!strcmp(key->name, name)) {
            // Base 0 lets the prefix choose the number system: "87" and "0x57" both give 87, while
            // a leading zero means octal, so "010" gives 8.
            int code = (int)strtol(value, nullptr, 0);
            log_debug("found override for %s, from %i to %i", key->name, key->key, code);
            key->key = code;
            return;
        }
    }
}

// Called by ini_parse for each entry. The entry is recorded before its section is looked at, so
// entries of sections the game does not use are also kept for the next save.
static int config_read_key(void* user, const char* section, const char* name, const char* value) {
    (void)user;
    struct config_file_entry e = {};
    buffer_copy_text(e.section, section, sizeof(e.section));
    buffer_copy_text(e.name, name, sizeof(e.name));
    buffer_copy_text(e.value, value, sizeof(e.value));
    list_add(&config_file, &e);

    if(!strcmp(section, "client"))
        config_apply_client(name, value);
    else if(!strcmp(section, "controls"))
        config_apply_control(name, value);
    // Nonzero tells the parser that the entry was accepted.
    return 1;
}

// Makes l an empty list whether or not it existed before, so a load can be repeated. element_size
// counts only on creation: a list must be used with the same element type every time.
static void config_clear_or_create(struct list* l, int element_size) {
    if(list_created(l))
        list_clear(l);
    else
        list_create(l, element_size);
}

// Appends one row to the settings screen. The address in value is kept, so it must outlive the
// row. Give at most eight defaults, the size of s.defaults; the longest lists below have six.
static void config_add_setting(void* value, int type, int max, const char* name, const char* help,
                               std::initializer_list<int> defaults) {
    struct config_setting s = {};
    s.value = value;
    s.type = type;
    s.max = max;
    buffer_copy_text(s.name, name, sizeof(s.name));
    buffer_copy_text(s.help, help, sizeof(s.help));
    for(int d : defaults)
        s.defaults[s.defaults_count++] = d;
    list_add(&config_settings, &s);
}

// The rows point into settings_tmp, so an edit made through a row leaves settings untouched until
// the record is copied over. The limit of 15 for the name leaves room for the terminating zero in
// its 16 bytes.
static void config_build_settings_rows(void) {
    // The largest 32-bit int, so a row with this max has no practical upper limit.
    const int unlimited = 2147483647;
    config_clear_or_create(&config_settings, sizeof(struct config_setting));
    config_add_setting(settings_tmp.name, CONFIG_TYPE_STRING, 15, "Name", "ingame player name", {});
    config_add_setting(&settings_tmp.mouse_sensitivity, CONFIG_TYPE_FLOAT, unlimited, "Mouse sensitivity", "", {});
    config_add_setting(&settings_tmp.volume, CONFIG_TYPE_INT, 10, "Volume", "", {});
    config_add_setting(&settings_tmp.xres, CONFIG_TYPE_INT, unlimited, "Game width", "",
                       {640, 800, 854, 1024, 1280, 1920});
    config_add_setting(&settings_tmp.yres, CONFIG_TYPE_INT, unlimited, "Game height", "",
                       {480, 600, 720, 768, 1024, 1080});
    config_add_setting(&settings_tmp.vsync, CONFIG_TYPE_INT, unlimited, "V-Sync", "limits your game's fps",
                       {0, 1, 60, 120, 240});
    config_add_setting(&settings_tmp.fullscreen, CONFIG_TYPE_INT, 1, "Fullscreen", "", {});
    // multisamples is an 8-bit field: the settings screen edits it as such.
    config_add_setting(&settings_tmp.multisamples, CONFIG_TYPE_INT, 16, "Multisamples", "smooth out block edges",
                       {0, 1, 2, 4, 8, 16});
    config_add_setting(&settings_tmp.show_fps, CONFIG_TYPE_INT, 1, "Show fps", "show your current fps and ping", {});
    config_add_setting(&settings_tmp.show_news, CONFIG_TYPE_INT, 1, "Show news", "opens the kvo news on exit", {});
}

// The order matters: the default bindings must be registered before parsing, since the file can
// only override existing ones. Clearing both lists first keeps a second load from doubling their
// contents. config_defaults is not called here, so a setting the file does not name keeps its
// present value. If the file cannot be opened, the default bindings stand and config_file stays
// empty.
void config_reload_from(const char* path) {
    config_clear_or_create(&config_file, sizeof(struct config_file_entry));
    config_clear_or_create(&config_keys, sizeof(struct config_key));
    config_register_defaults();
    ini_parse(path, config_read_key, nullptr);
    config_build_settings_rows();
}

void config_reload(void) {
    config_reload_from("config.ini");
}

// Replaces the value of the first entry with this name, whatever its section. A name that was not
// in the file is not added, so a save never grows the list of lines.
static void config_set_value(const char* name, const char* value) {
    for(int k = 0; k < list_size(&config_file); k++) {
        struct config_file_entry* e = (struct config_file_entry*)list_at(&config_file, k);
        if(!strcmp(e->name, name)) {
            buffer_copy_text(e->value, value, sizeof(e->value));
            return;
        }
    }
}

static void config_set_int(const char* name, int value) {
    char text[32];
    snprintf(text, sizeof(text), "%i", value);
    config_set_value(name, text);
}

static void config_write(const char* path) {
    // Binary mode keeps the "\r\n" written below as it is; text mode on Windows would turn it into
    // "\r\r\n". Opening also empties an existing file.
    FILE* f = fopen(path, "wb");
    if(!f)
        return;
    // Starting from the empty name means that entries outside any section are written first
    // without a header, if they come first in the list. After that a header appears each time the
    // section differs from the entry before.
    const char* section = "";
    for(int k = 0; k < list_size(&config_file); k++) {
        struct config_file_entry* e = (struct config_file_entry*)list_at(&config_file, k);
        if(strcmp(e->section, section)) {
            fprintf(f, "\r\n[%s]\r\n", e->section);
            section = e->section;
        }
        // Pads the name to 31 characters, the longest that fits in e->name, so the equals signs
        // line up: "xres" is followed by 27 spaces.
        fprintf(f, "%-31s= %s\r\n", e->name, e->value);
    }
    fclose(f);
}

// Brings the stored entries up to date with settings and config_keys, then writes them. Each call
// below takes effect only if the loaded file had a line of that name.
void config_save_to(const char* path) {
    char text[32];
    config_set_value("name", settings.name);
    config_set_int("xres", settings.xres);
    config_set_int("yres", settings.yres);
    config_set_int("windowed", !settings.fullscreen);
    config_set_int("multisamples", settings.multisamples);
    config_set_int("greedy_meshing", settings.greedy_meshing);
    config_set_int("vsync", settings.vsync);
    // Six fixed decimals, so 5 is saved as "5.000000".
    snprintf(text, sizeof(text), "%0.6f", settings.mouse_sensitivity);
    config_set_value("mouse_sensitivity", text);
    config_set_int("show_news", settings.show_news);
    config_set_int("vol", settings.volume);
    config_set_int("show_fps", settings.show_fps);
    config_set_value("news_url", settings.news_url);
    config_set_value("download_url", settings.download_url);
    config_set_value("master_host", settings.master_host);
    config_set_value("version_host", settings.version_host);
    config_set_value("lan_address", settings.lan_address);

    for(int k = 0; k < list_size(&config_keys); k++) {
        struct config_key* key = (struct config_key*)list_at(&config_keys, k);
        // Bindings without a name have no line in the file. Codes are written in decimal, so an
        // override read as "0x57" comes back as 87.
        if(key->name[0])
            config_set_int(key->name, key->key);
    }
    config_write(path);
}

void config_save(void) {
    config_save_to("config.ini");
}

// The two directions need not be inverse. With the default bindings the keys 89 and 90 both give
// BINDING_YES, but BINDING_YES gives only 89, the first one registered.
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

// Returns the record inside config_keys, not a copy, so writing to its key field rebinds the
// action. Do not hold the pointer across a reload, which clears the list. The result is nullptr
// for an id that is not registered.
struct config_key* config_key_find(int id) {
    for(int k = 0; k < list_size(&config_keys); k++) {
        struct config_key* key = (struct config_key*)list_at(&config_keys, k);
        if(key->id == id)
            return key;
    }
    return nullptr;
}

// Switches off the bindings that latch, by default the map, the hidden HUD and the last tool. The
// state of the other bindings is left alone.
void config_key_reset_togglestates(void) {
    for(int k = 0; k < list_size(&config_keys); k++) {
        struct config_key* key = (struct config_key*)list_at(&config_keys, k);
        if(key->toggle)
            binding_state[key->id] = 0;
    }
}
