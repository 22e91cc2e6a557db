#include "hud_demos.h"

#include <GL/gl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <sys/stat.h>
#include <vector>

#include "config.h"
#include "demo_file.h"
#include "demo_play.h"
#include "display.h"
#include "font.h"
#include "hud.h"
#include "hud_menu.h"
#include "hud_serverlist.h"
#include "log.h"
#include "match.h"
#include "player.h"
#include "window.h"

// The same table as the server list's, in the unit s.
#define ROW_PITCH 20.0F
#define TABLE_TOP 430.0F
#define TABLE_BOTTOM 50.0F
#define HEADER_Y 450.0F
static const float column_x[3] = {0.0F, 380.0F, 460.0F};
static const char* const column_names[3] = {"Name", "Length", "Recorded"};

// Right of the title, which is longer than the other menus' titles.
static const struct hud_menu_tab demos_tabs[3] = {
    {"Server list", 330.0F, &hud_serverlist},
    {"Settings", 445.0F, &hud_settings},
    {"Controls", 540.0F, &hud_controls},
};

static struct {
    std::vector<struct hud_demo_entry> entries;
    float scroll; // 0 at the top, negative when scrolled down
} demos;

// The list --------------------------------------------------------------------

static bool demo_name(const char* name) {
    size_t n = strlen(name);
    return n > 5 && !strcmp(name + n - 5, ".demo") && name[0] != '.';
}

static void demos_measure_close(void);

void hud_demos_scan(void) {
    demos_measure_close();
    demos.entries.clear();
    DIR* dir = opendir(HUD_DEMOS_DIRECTORY);
    if(!dir)
        return;
    while(struct dirent* e = readdir(dir)) {
        std::string path = std::string(HUD_DEMOS_DIRECTORY) + "/" + e->d_name;
        struct stat st;
        if(!demo_name(e->d_name) || stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
            continue;
        demos.entries.push_back({e->d_name, (int64_t)st.st_mtime, (uint64_t)st.st_size, -1.0});
    }
    closedir(dir);
    std::sort(demos.entries.begin(), demos.entries.end(), [](const hud_demo_entry& a, const hud_demo_entry& b) {
        return a.modified != b.modified ? a.modified > b.modified : a.name > b.name;
    });
}

int hud_demos_count(void) {
    return (int)demos.entries.size();
}

const struct hud_demo_entry* hud_demos_entry(int index) {
    if(index < 0 || index >= hud_demos_count())
        return nullptr;
    return &demos.entries[index];
}

// The frame clocks seen so far in a recording being measured.
struct demo_span {
    double first, last;
    bool seen;
};

static void span_add(struct demo_span* span, const struct demo_record* r) {
    if(r->kind != DEMO_FRAME)
        return;
    span->last = demo_get_f64(r->data);
    if(!span->seen)
        span->first = span->last;
    span->seen = true;
}

static struct demo_reader* span_open(const char* path) {
    struct demo_header header;
    char error[320];
    return demo_reader_open(path, &header, error, sizeof(error));
}

double hud_demos_measure(const char* path) {
    struct demo_reader* reader = span_open(path);
    if(!reader)
        return -1.0;
    struct demo_record r;
    struct demo_span span = {};
    while(demo_reader_next(reader, &r) == 1)
        span_add(&span, &r);
    demo_reader_close(reader);
    return span.last - span.first;
}

void hud_demos_offer(void) {
    serverlist_set_recordings(&hud_demos);
}

bool hud_demos_play(int index) {
    const struct hud_demo_entry* e = hud_demos_entry(index);
    if(!e)
        return false;
    std::string path = std::string(HUD_DEMOS_DIRECTORY) + "/" + e->name;
    return demo_play_open(path.c_str());
}

// Drawing ---------------------------------------------------------------------

static float demos_row_bottom(int i, float s) {
    return HEADER_Y * s - (i + 2.0F) * ROW_PITCH * s - demos.scroll;
}

// The row under the window position (x, y down), or -1.
static int demos_row_at(double x, double y, float s) {
    float left = hud_menu_left(s);
    double up = settings.yres - y;
    if(x < left || x >= left + 600.0F * s || up < TABLE_BOTTOM * s || up >= TABLE_TOP * s)
        return -1;
    for(int i = 0; i < hud_demos_count(); i++) {
        float bottom = demos_row_bottom(i, s);
        if(up >= bottom && up < bottom + ROW_PITCH * s)
            return i;
    }
    return -1;
}

// The recording whose length is being read, a few milliseconds a frame: a
// long match is tens of megabytes, and reading it in one frame would stall
// the list. A rescan closes it (the entries it points into are gone).
#define DEMOS_MEASURE_BUDGET std::chrono::milliseconds(2)
static struct {
    struct demo_reader* reader;
    size_t entry;
    struct demo_span span;
} measuring;

static void demos_measure_close(void) {
    if(measuring.reader)
        demo_reader_close(measuring.reader);
    measuring.reader = nullptr;
}

// Opens the first recording not measured yet; false when there is none.
static bool demos_measure_next(void) {
    for(size_t i = 0; i < demos.entries.size(); i++) {
        struct hud_demo_entry& e = demos.entries[i];
        if(e.length >= 0.0 || e.length < -1.5)
            continue;
        measuring.reader = span_open((std::string(HUD_DEMOS_DIRECTORY) + "/" + e.name).c_str());
        if(!measuring.reader) {
            e.length = -2.0;
            continue;
        }
        measuring.entry = i;
        measuring.span = {};
        return true;
    }
    return false;
}

static void demos_measure_some(void) {
    auto deadline = std::chrono::steady_clock::now() + DEMOS_MEASURE_BUDGET;
    while(std::chrono::steady_clock::now() < deadline) {
        if(!measuring.reader && !demos_measure_next())
            return;
        struct demo_record r;
        for(int k = 0; k < 256; k++) {
            if(demo_reader_next(measuring.reader, &r) != 1) {
                // Damage ends the recording there, as it ends its playback.
                demos.entries[measuring.entry].length = measuring.span.last - measuring.span.first;
                demos_measure_close();
                break;
            }
            span_add(&measuring.span, &r);
        }
    }
}

static void demos_draw_row(const struct hud_demo_entry* e, float left, float y, float s) {
    std::string shown = e->name.substr(0, e->name.size() - 5);
    font_render(left + column_x[0] * s, y, 16.0F * s, shown.c_str());
    char text[48];
    if(e->length < -1.5)
        snprintf(text, sizeof(text), "damaged");
    else if(e->length < 0.0)
        snprintf(text, sizeof(text), "...");
    else
        snprintf(text, sizeof(text), "%d:%02d", (int)e->length / 60, (int)e->length % 60);
    font_render(left + column_x[1] * s, y, 16.0F * s, text);
    time_t when = (time_t)e->modified;
    struct tm local;
    localtime_r(&when, &local);
    strftime(text, sizeof(text), "%Y-%m-%d %H:%M", &local);
    font_render(left + column_x[2] * s, y, 16.0F * s, text);
}

static void demos_draw_rows(float s) {
    float left = hud_menu_left(s);
    double mx, my;
    window_mouseloc(&mx, &my);
    int hover = demos_row_at(mx, my, s);
    for(int i = 0; i < hud_demos_count(); i++) {
        float bottom = demos_row_bottom(i, s);
        if(bottom < TABLE_BOTTOM * s || bottom + ROW_PITCH * s > TABLE_TOP * s)
            continue;
        if(i == hover)
            hud_menu_box(left, bottom + ROW_PITCH * s, 600.0F * s, ROW_PITCH * s, 1.0F, 1.0F, 1.0F, 0.2F);
        demos_draw_row(&demos.entries[i], left, bottom + 17.0F * s, s);
    }
}

static void demos_draw_headers(float s) {
    float left = hud_menu_left(s);
    glColor3f(1.0F, 1.0F, 0.0F);
    for(int k = 0; k < 3; k++)
        font_render(left + column_x[k] * s, HEADER_Y * s + 16.0F * s, 18.0F * s, column_names[k]);
    glColor3f(1.0F, 1.0F, 1.0F);
}

static void demos_draw_empty(float s) {
    if(hud_demos_count() > 0)
        return;
    glColor3f(0.8F, 0.8F, 0.8F);
    font_centered(settings.xres / 2.0F, settings.yres / 2.0F, 18.0F * s, "No recordings yet.");
    font_centered(settings.xres / 2.0F, settings.yres / 2.0F - 24.0F * s, 16.0F * s,
                  "Turn recording on in the settings, or press the record key in a match.");
    glColor3f(1.0F, 1.0F, 1.0F);
}

// Why the last playback ended or could not start, fading out as the
// notice's time runs out.
static void demos_draw_notice(float s) {
    float now = (float)player_clock();
    if(notice.duration <= 0.0F || now - notice.start >= notice.duration || now < notice.start)
        return;
    float w = (float)settings.xres, base = (settings.yres - 60.0F * s) / 2.0F;
    float width = std::max(360.0F * s, font_length(18.0F * s, notice.text) + 40.0F * s);
    hud_menu_box((w - width) / 2.0F, base + 60.0F * s, width, 60.0F * s, 0.1F, 0.1F, 0.4F, 0.9F);
    font_centered(w / 2.0F, base + 38.0F * s, 18.0F * s, notice.text);
}

static void hud_demos_render_2D(float scalex, float s) {
    (void)scalex;
    hud_menu_frame("Recordings", s);
    hud_menu_tabs(demos_tabs, 3, s);
    demos_draw_headers(s);
    demos_draw_rows(s);
    demos_draw_empty(s);
    demos_draw_notice(s);
    demos_measure_some();
}

// Input -----------------------------------------------------------------------

static void hud_demos_keyboard(int key, int action, int mods, int raw_key) {
    (void)mods;
    if(action == 0)
        return;
    if(key == BINDING_CUBE_COLOR_UP)
        demos.scroll += 20.0F;
    else if(key == BINDING_CUBE_COLOR_DOWN)
        demos.scroll -= 20.0F;
    else if(window_key_name(raw_key) && !strcmp(window_key_name(raw_key), "Escape"))
        hud_change(&hud_serverlist);
    demos.scroll = std::min(demos.scroll, 0.0F);
}

static void hud_demos_mousescroll(double yoffset) {
    demos.scroll = std::min(demos.scroll + (float)yoffset * 20.0F, 0.0F);
}

static void hud_demos_mouseclick(int button, int action, int mods) {
    (void)button;
    (void)mods;
    if(action != WINDOW_PRESS)
        return;
    float s = display_ui_unit();
    double x, y;
    window_mouse_event_position(&x, &y);
    int row = demos_row_at(x, y, s);
    if(row >= 0)
        hud_demos_play(row);
    else
        hud_menu_tab_click(demos_tabs, 3, x, y, s);
}

static void hud_demos_init(void) {
    window_mousemode(1);
    chat_input_mode = 0;
    demos.scroll = 0.0F;
    hud_demos_scan();
}

struct hud hud_demos = {
    hud_demos_init,
    nullptr,
    hud_demos_render_2D,
    hud_demos_keyboard,
    nullptr,
    hud_demos_mouseclick,
    hud_demos_mousescroll,
    0,
    0,
};
