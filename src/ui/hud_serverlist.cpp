#include "hud_serverlist.h"

#include <GL/gl.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "chunk.h"
#include "config.h"
#include "desktop.h"
#include "display.h"
#include "file.h"
#include "font.h"
#include "hud.h"
#include "hud_button.h"
#include "hud_connecting.h"
#include "hud_layout.h"
#include "hud_menu.h"
#include "layout.h"
#include "localmap.h"
#include "map_physics.h"
#include "hud_namebox.h"
#include "layout.h"
#include "log.h"
#include "match.h"
#include "network.h"
#include "particle.h"
#include "redraw.h"
#include "serverlist.h"
#include "texture.h"
#include "textline.h"
#include "window.h"

// Layout of the table, in the unit s: header line, row pitch, the clipped
// band rows are drawn in, and where each column starts from L.
#define ROW_PITCH 20.0F
#define TABLE_TOP 430.0F
#define TABLE_BOTTOM 50.0F
#define HEADER_Y 450.0F
static const float column_x[5] = {0.0F, 75.0F, 335.0F, 490.0F, 560.0F};
static const char* const column_names[5] = {"Players", "Name", "Map", "Mode", "Ping"};
static const int column_sorts[5] = {SERVERLIST_SORT_PLAYERS, SERVERLIST_SORT_NAME, SERVERLIST_SORT_MAP,
                                    SERVERLIST_SORT_MODE, SERVERLIST_SORT_PING};

static struct hud_menu_tab browser_tabs[3] = {
    {"Settings", 250.0F, &hud_settings},
    {"Controls", 340.0F, &hud_controls},
    {"Recordings", 440.0F, nullptr},
};

void serverlist_set_recordings(struct hud* screen) {
    browser_tabs[2].target = screen;
}

static struct {
    float scroll; // 0 at the top, negative when scrolled down
    int hover;    // index into shown, -1 for none
    // The rows of this frame, copied under the lock, so that drawing and
    // clicks see one consistent list while the ping thread works.
    std::vector<struct server_entry> shown;
} browser = {0.0F, -1, {}};

// The unit the frame draws this screen with (the UI scale included), so
// that clicks find what is drawn.
static float browser_scale(void) {
    return display_ui_unit();
}

// Filter ------------------------------------------------------------------

bool serverlist_filter_active(const char* text) {
    size_t length = strlen(text);
    if(length == 0 || strstr(text, "cbx://") || strchr(text, '/'))
        return false;
    return !(length >= 4 && !strcmp(text + length - 4, ".vxl"));
}

static bool contains_folded(const char* haystack, const char* needle) {
    size_t n = strlen(needle);
    for(const char* h = haystack; *h; h++) {
        size_t k = 0;
        while(k < n && h[k] && tolower((unsigned char)h[k]) == tolower((unsigned char)needle[k]))
            k++;
        if(k == n)
            return true;
    }
    return n == 0;
}

bool serverlist_filter_match(const struct server_entry* e, const char* text) {
    return contains_folded(e->name, text) || contains_folded(e->map, text) || contains_folded(e->game_mode, text) ||
           contains_folded(e->identifier, text);
}

bool serverlist_submit_target(const char* text, const char* first_shown, char* target, size_t size) {
    if(!text[0])
        return false;
    if(!serverlist_filter_active(text) || file_exists(text)) {
        snprintf(target, size, "%s", text);
    } else if(first_shown) {
        snprintf(target, size, "%s", first_shown);
    } else {
        snprintf(target, size, "cbx://%s", text);
    }
    return true;
}

// The rows the line lets through, in list order, copied under the lock.
static void browser_collect(const char* filter) {
    bool filtering = serverlist_filter_active(filter);
    browser.shown.clear();
    std::lock_guard<std::mutex> guard(serverlist_lock);
    for(int k = 0; k < serverlist_count; k++)
        if(!filtering || serverlist_filter_match(&serverlist_entries[k], filter))
            browser.shown.push_back(serverlist_entries[k]);
}

int serverlist_rows_shown(void) {
    return (int)browser.shown.size();
}

int serverlist_hovered(void) {
    return browser.hover;
}

float serverlist_scroll_offset(void) {
    return browser.scroll;
}

// Joining -------------------------------------------------------------------

void serverlist_join_address(const char* address, const char* label, const char* remember) {
    connecting_begin(address, label, remember);
}

// The box's heading while the notice of a failed join shows; any later
// notice (a disconnect's) has its own.
static float failure_notice_start = -1.0F;

void serverlist_show_failure(const char* reason) {
    notice_show(reason, 10.0F);
    failure_notice_start = notice.start;
}

void serverlist_join(const char* text) {
    if(file_exists(text)) {
        config_remember_address(text);
        if(localmap_open(text)) {
            hud_change(&hud_ingame);
        } else {
            // The notice already says why ("Cannot read the map file ...").
            hud_change(&hud_serverlist);
        }
        return;
    }
    serverlist_join_address(text, text, text);
}

// Drawing ---------------------------------------------------------------------

// The frame's geometry: window size, unit, table edge, centre, and the
// mouse in drawing coordinates (y up).
struct browser_frame {
    float w, h, s, left, centre;
    double mouse_x, mouse_y;
    float now;
};

static void font_right(float x, float y, float size, const char* text) {
    font_render(x - font_length(size, text), y, size, text);
}

void serverlist_count_texts(char* players, size_t players_size, char* servers, size_t servers_size) {
    // Saturating: a master can claim 2^31-1 players on every server.
    int64_t total = 0;
    int rows = (int)browser.shown.size();
    for(const struct server_entry& e : browser.shown)
        total = std::min<int64_t>(total + std::max(e.players_current, 0), INT32_MAX);
    int people = (int)total;
    snprintf(players, players_size, "%i %s", people, people == 1 ? "player" : "players");
    snprintf(servers, servers_size, "on %i %s", rows, rows == 1 ? "server" : "servers");
}

// The counts at the top right: the players on the tabs' line in the room
// right of the last tab (smaller when the number is long), the servers
// under it, right of the join button.
static void browser_draw_counts(const struct browser_frame* f) {
    char line[64], servers[64];
    float s = f->s, right = f->centre + 300.0F * s;
    const char* last = browser_tabs[2].label;
    float tab_end = hud_menu_tab_centre(browser_tabs, 3, 2, s) + font_length(20.0F * s, last) / 2.0F;
    float room = right - tab_end - font_length(20.0F * s, " ");
    glColor3f(1.0F, 1.0F, 0.0F);
    serverlist_count_texts(line, sizeof(line), servers, sizeof(servers));
    float size = hud_text_fit(36.0F * s, line, room);
    // Sized down, it keeps the line of the tabs.
    float top = size < 36.0F * s ? 523.0F * s : 535.0F * s;
    font_right(right, top, size, line);
    layout_add_text_right("counts/players", right, top, size, line);
    snprintf(line, sizeof(line), "%s", servers);
    float join_end = f->centre + 137.0F * s + font_length(18.0F * s, " ");
    size = hud_text_fit(18.0F * s, line, right - join_end);
    font_right(right, 499.0F * s, size, line);
    layout_add_text_right("counts/servers", right, 499.0F * s, size, line);
}

static void browser_draw_address(const struct browser_frame* f) {
    float s = f->s;
    glColor3f(1.0F, 1.0F, 1.0F);
    hud_menu_input_box(f->centre - 300.0F * s, 485.0F * s, 368.0F * s, s);
    layout_add("address", f->centre - 300.0F * s, 453.0F * s, f->centre + 84.0F * s, 485.0F * s);
    texture_draw(&texture_ui_join, f->centre + 105.0F * s, 485.0F * s, 32.0F * s, 32.0F * s);
    layout_add("join", f->centre + 105.0F * s, 453.0F * s, f->centre + 137.0F * s, 485.0F * s);
    char line[sizeof(chat[0][0]) + 1];
    // The caret only where the typing goes: not while the name box is open.
    snprintf(line, sizeof(line), "%s%s", namebox_address(), namebox_open() ? "" : "_");
    font_render(f->left + font_length(24.0F * s, " "), 481.0F * s, 24.0F * s, line);
}

// A filled triangle after the sorted column's name: pointing up while the
// values rise down the table (names A to Z, pings low to high), down while
// they fall. The players column's own order is most first.
static void browser_draw_sort_arrow(const struct browser_frame* f, int k) {
    bool falling = (column_sorts[k] == SERVERLIST_SORT_PLAYERS) != serverlist_sort_reversed();
    float s = f->s, size = 10.0F * s;
    float x = f->left + column_x[k] * s + font_length(18.0F * s, column_names[k]) + 2.0F * s;
    float mid = HEADER_Y * s - 9.0F * s;
    float tip = falling ? mid - size / 2.0F : mid + size / 2.0F, base = falling ? mid + size / 2.0F : mid - size / 2.0F;
    const float corners[6] = {x, base, x + size, base, x + size / 2.0F, tip};
    glEnableClientState(GL_VERTEX_ARRAY);
    glVertexPointer(2, GL_FLOAT, 0, corners);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    glDisableClientState(GL_VERTEX_ARRAY);
    layout_add("browser_sort_arrow", x, mid - size / 2.0F, x + size, mid + size / 2.0F);
}

static void browser_draw_headers(const struct browser_frame* f) {
    for(int k = 0; k < 5; k++) {
        // The column the rows are sorted by stands out, with its direction.
        bool sorted = serverlist_sort_column() == column_sorts[k];
        if(sorted)
            glColor3f(1.0F, 1.0F, 0.0F);
        else
            glColor3f(1.0F, 1.0F, 1.0F);
        font_render(f->left + column_x[k] * f->s, HEADER_Y * f->s, 18.0F * f->s, column_names[k]);
        if(sorted)
            browser_draw_sort_arrow(f, k);
        char name[32];
        snprintf(name, sizeof(name), "header:%s", column_names[k]);
        layout_add_text(name, f->left + column_x[k] * f->s, HEADER_Y * f->s, 18.0F * f->s, column_names[k]);
    }
    glColor3f(1.0F, 1.0F, 1.0F);
}

// Short lists are drawn from the top: the offset runs from 0 down to the
// point where the last row reaches the bottom of the table, and lists that
// fit stay at 0. Returns the marker's fraction (0 top .. 1 bottom).
static float browser_scroll_limit(int n, float s) {
    float lowest = (TABLE_TOP - TABLE_BOTTOM - ROW_PITCH * n) * s;
    if(browser.scroll > 0.0F)
        browser.scroll = 0.0F;
    if(lowest >= 0.0F) {
        browser.scroll = 0.0F;
        return 0.0F;
    }
    if(browser.scroll < lowest)
        browser.scroll = lowest;
    return browser.scroll / lowest;
}

static void browser_draw_marker(const struct browser_frame* f, float fraction) {
    float s = f->s;
    texture_draw_empty(f->left - 20.0F * s, HEADER_Y * s - fraction * 380.0F * s, 10.0F * s, 20.0F * s);
}

static void browser_ping_color(int32_t ping, float b) {
    if(ping < 110)
        glColor3f(0.0F, b, 0.0F);
    else if(ping < 200)
        glColor3f(b, b, 0.0F);
    else
        glColor3f(b, 0.0F, 0.0F);
}

static void browser_draw_flag(const struct server_entry* e, float x, float y, float s) {
    float u, v;
    texture_flag_offset(e->country, &u, &v);
    texture_draw_sector(&texture_ui_flags, x, y, 18.0F * s, 12.0F * s, u, v, TEXTURE_FLAG_CELL_U, TEXTURE_FLAG_CELL_V);
}

// Draws text cut to `width` with "..." at its end when it is longer: a long
// name or number stays in its column.
static void browser_text_fitted(float x, float y, float size, const char* text, float width) {
    if(font_length(size, text) <= width) {
        font_render(x, y, size, text);
        return;
    }
    char cut[64];
    size_t n = strnlen(text, sizeof(cut) - 4);
    for(; n > 0; n--) {
        snprintf(cut, sizeof(cut), "%.*s...", (int)n, text);
        if(font_length(size, cut) <= width)
            break;
    }
    if(n == 0)
        snprintf(cut, sizeof(cut), "...");
    font_render(x, y, size, cut);
}

static void browser_draw_row(const struct browser_frame* f, const struct server_entry* e, int i, bool hovered) {
    float s = f->s, left = f->left;
    float y = HEADER_Y * s - (i + 1) * ROW_PITCH * s - browser.scroll;
    bool open = e->players_current > 0 && e->players_current < e->players_max;
    float b = open || e->players_current < 0 || hovered ? 1.0F : 0.5F;
    glColor3f(b, b, b);
    char text[32];
    if(e->players_current < 0)
        snprintf(text, sizeof(text), "-");
    else
        snprintf(text, sizeof(text), "%i/%i", e->players_current, e->players_max);
    float gap = 6.0F * s;
    browser_text_fitted(left, y, 16.0F * s, text, 55.0F * s - gap);
    browser_draw_flag(e, left + 55.0F * s, y - 2.0F * s, s);
    glColor3f(b, b, b);
    browser_text_fitted(left + column_x[1] * s, y, 16.0F * s, e->name, (column_x[2] - column_x[1]) * s - gap);
    browser_text_fitted(left + column_x[2] * s, y, 16.0F * s, e->map, (column_x[3] - column_x[2]) * s - gap);
    browser_text_fitted(left + column_x[3] * s, y, 16.0F * s, e->game_mode, (column_x[4] - column_x[3]) * s - gap);
    browser_ping_color(e->ping, b);
    if(e->ping < 0)
        snprintf(text, sizeof(text), "?");
    else
        snprintf(text, sizeof(text), "%ims", e->ping);
    // On the light band of a hovered row the ping's colour keeps a dark
    // outline, or green and yellow would fade into it.
    font_outline(hovered ? s : 0.0F);
    browser_text_fitted(left + column_x[4] * s, y, 16.0F * s, text, (600.0F - column_x[4]) * s);
    font_outline(0.0F);
}

// The band of row i (y up): [bottom, bottom + pitch).
static float browser_row_bottom(int i, float s) {
    return HEADER_Y * s - (i + 1.9F) * ROW_PITCH * s - browser.scroll;
}

static bool browser_row_hovered(const struct browser_frame* f, int i) {
    float s = f->s, bottom = browser_row_bottom(i, s);
    if(f->mouse_x < f->left || f->mouse_x >= f->left + 600.0F * s)
        return false;
    if(f->mouse_y < bottom || f->mouse_y >= bottom + ROW_PITCH * s)
        return false;
    return f->mouse_y >= TABLE_BOTTOM * s && f->mouse_y < TABLE_TOP * s;
}

// The shown row under the mouse, or -1.
static int browser_row_at(const struct browser_frame* f) {
    for(int i = 0; i < (int)browser.shown.size(); i++)
        if(browser_row_hovered(f, i))
            return i;
    return -1;
}

static void browser_draw_rows(const struct browser_frame* f) {
    float s = f->s;
    layout_add("table", f->left, TABLE_BOTTOM * s, f->left + 600.0F * s, TABLE_TOP * s);
    glEnable(GL_SCISSOR_TEST);
    glScissor((GLint)f->left, (GLint)(TABLE_BOTTOM * s), (GLsizei)(600.0F * s), (GLsizei)(380.0F * s));
    int hover = -1;
    for(int i = 0; i < (int)browser.shown.size(); i++) {
        float bottom = browser_row_bottom(i, s);
        // Rows outside the table are clipped anyway: skip their drawing.
        if(bottom > TABLE_TOP * s || bottom + 2.0F * ROW_PITCH * s < TABLE_BOTTOM * s)
            continue;
        bool hovered = browser_row_hovered(f, i);
        if(hovered) {
            hover = i;
            hud_menu_box(f->left, bottom + ROW_PITCH * s, 600.0F * s, ROW_PITCH * s, 1.0F, 1.0F, 1.0F, 0.5F);
        }
        browser_draw_row(f, &browser.shown[i], i, hovered);
        // The band of the row's text (a pitch under its line's top); rows
        // wholly in the table are reported, the scissor cuts the rest.
        float top = HEADER_Y * s - (i + 1) * ROW_PITCH * s - browser.scroll;
        if(top - ROW_PITCH * s >= TABLE_BOTTOM * s - 0.5F && top <= TABLE_TOP * s + 0.5F) {
            char name[32];
            snprintf(name, sizeof(name), "table/row%i", i + 1);
            layout_add(name, f->left, top - ROW_PITCH * s + 0.25F, f->left + 600.0F * s, top - 0.25F);
        }
    }
    browser.hover = hover;
    glDisable(GL_SCISSOR_TEST);
    glColor3f(1.0F, 1.0F, 1.0F);
}

// Lists that are empty for want of a master or of answers say how to go
// on instead of showing nothing.
static void browser_draw_empty_hint(const struct browser_frame* f, bool waiting) {
    if(!browser.shown.empty() || waiting)
        return;
    float s = f->s;
    glColor3f(0.7F, 0.7F, 0.7F);
    const char* line = serverlist_filter_active(namebox_address()) && serverlist_count > 0
                           ? "No server matches. Press enter to join the typed address."
                           : "No servers found. Type an address (cbx://host:port) or a map file, then enter.";
    if(serverlist_problem() && serverlist_count == 0)
        line = serverlist_problem();
    // One line when it fits the table's width, else a line a sentence,
    // each shrunk to the width if it must.
    float size = 16.0F * s, width = 600.0F * s, top = (TABLE_TOP - 10.0F) * s;
    char first[160];
    const char* second = nullptr;
    buffer_copy_text(first, line, sizeof(first));
    char* stop = strstr(first, ". ");
    if(font_length(size, first) > width && stop) {
        second = line + (stop - first) + 2;
        stop[1] = '\0';
    }
    float fitted = hud_text_fit(size, first, width);
    font_centered(f->centre, top, fitted, first);
    layout_add_text_centred("table/hint1", f->centre, top, fitted, first);
    if(second) {
        top -= ROW_PITCH * s;
        fitted = hud_text_fit(size, second, width);
        font_centered(f->centre, top, fitted, second);
        layout_add_text_centred("table/hint2", f->centre, top, fitted, second);
    }
    glColor3f(1.0F, 1.0F, 1.0F);
}

static void browser_draw_banner(const struct browser_frame* f) {
    if(!version_outdated)
        return;
    float s = f->s, base = (f->h - 200.0F * s) / 2.0F;
    hud_menu_box((f->w - 350.0F * s) / 2.0F, base + 200.0F * s, 350.0F * s, 200.0F * s, 0.0F, 0.0F, 0.0F, 0.9F);
    glColor3f(1.0F, 1.0F, 0.0F);
    font_centered(f->centre, base + 150.0F * s, 22.0F * s, "NEW CLIENT VERSION AVAILABLE!");
    glColor3f(1.0F, 1.0F, 1.0F);
    font_centered(f->centre, base + 78.0F * s, 16.0F * s, "Your game is outdated and should be");
    font_centered(f->centre, base + 62.0F * s, 16.0F * s, "updated immediately.");
    font_centered(f->centre, base + 46.0F * s, 16.0F * s,
                  settings.download_url[0] ? "Click to head over to the download page." : "Head over to the download page.");
}

// The reason of the last disconnect (or failed join): fades out over the
// last quarter of the notice's time.
static void browser_draw_disconnect(const struct browser_frame* f) {
    if(notice.duration <= 0.0F || f->now - notice.start >= notice.duration || f->now < notice.start)
        return;
    float k = (notice.start - f->now) / notice.duration;
    float box = k <= -0.75F ? 3.6F * (k + 1.0F) : 0.9F;
    if(k <= -0.75F)
        redraw_animate();
    float text = k <= -0.75F ? 4.0F * (k + 1.0F) : 1.0F;
    float s = f->s, base = (f->h - 100.0F * s) / 2.0F;
    hud_menu_box((f->w - 350.0F * s) / 2.0F, base + 100.0F * s, 350.0F * s, 100.0F * s, 1.0F, 0.0F, 0.0F, box);
    glEnable(GL_BLEND);
    glColor4f(1.0F, 1.0F, 1.0F, text);
    bool failed_join = notice.start == failure_notice_start;
    font_centered(f->centre, base + 80.0F * s, 22.0F * s, failed_join ? "Could not join" : "Disconnected from server");
    char line[300];
    snprintf(line, sizeof(line), "Reason: %s.", notice.text);
    font_centered(f->centre, base + 40.0F * s, 22.0F * s, line);
    glDisable(GL_BLEND);
    glColor4f(1.0F, 1.0F, 1.0F, 1.0F);
}

static void browser_draw_wait(const struct browser_frame* f) {
    float s = f->s;
    glColor3f(1.0F, 1.0F, 1.0F);
    texture_draw_rotated(&texture_ui_wait, f->centre, f->h / 2.0F, 48.0F * s, 48.0F * s, -5.0F * f->now);
    redraw_animate();
    font_centered(f->centre, f->h / 2.0F - 24.0F * s, 18.0F * s, "Please wait...");
    double retry_in;
    if(!serverlist_unavailable(&retry_in))
        return;
    char line[96];
    if(retry_in > 0.0)
        snprintf(line, sizeof(line), "The server list is unavailable; trying again in %i s.", (int)ceil(retry_in));
    else
        snprintf(line, sizeof(line), "The server list is unavailable; trying again.");
    glColor3f(1.0F, 0.6F, 0.6F);
    font_centered(f->centre, f->h / 2.0F - 48.0F * s, 16.0F * s, line);
    glColor3f(1.0F, 1.0F, 1.0F);
}

static struct browser_frame browser_frame_now(float s) {
    struct browser_frame f;
    f.w = (float)settings.xres;
    f.h = (float)settings.yres;
    f.s = s;
    f.left = hud_menu_left(s);
    f.centre = f.w / 2.0F;
    double x, y;
    window_mouseloc(&x, &y);
    f.mouse_x = x;
    f.mouse_y = f.h - y;
    f.now = (float)window_time();
    return f;
}

// The buttons along the panel's foot, right-aligned to the table's edge:
// Refresh with the key that does the same, then Quit.
#define BUTTON_SIZE 16.0F
#define BUTTON_TOP 42.0F
#define BUTTON_GAP 10.0F

// The window system's code of F9: the key of the Refresh button (F5, the
// usual one, takes screenshots). A key of the browser, not a binding.
#define BROWSER_REFRESH_KEY 298

static void browser_refresh_label(char* out, size_t size) {
    const char* name = window_key_name(BROWSER_REFRESH_KEY);
    if(name && name[0])
        snprintf(out, size, "Refresh (%s)", name);
    else
        snprintf(out, size, "Refresh");
}

static struct hud_rect browser_quit_rect(float s) {
    return hud_button_place_right(hud_menu_left(s) + 600.0F * s, BUTTON_TOP * s, BUTTON_SIZE * s, "Quit");
}

static struct hud_rect browser_refresh_rect(float s) {
    char label[64];
    browser_refresh_label(label, sizeof(label));
    struct hud_rect quit = browser_quit_rect(s);
    return hud_button_place_right(quit.x - BUTTON_GAP * s, BUTTON_TOP * s, BUTTON_SIZE * s, label);
}

static void browser_draw_buttons(const struct browser_frame* f) {
    char label[64];
    browser_refresh_label(label, sizeof(label));
    struct hud_rect refresh = browser_refresh_rect(f->s), quit = browser_quit_rect(f->s);
    hud_button_draw("browser_refresh", &refresh, BUTTON_SIZE * f->s, label, hud_rect_hovered(&refresh));
    hud_button_draw("browser_quit", &quit, BUTTON_SIZE * f->s, "Quit", hud_rect_hovered(&quit));
}

static void browser_refresh(void) {
    log_info("Refreshing the server list");
    serverlist_refresh();
}

static void hud_serverlist_render_2D(float scalex, float scalef) {
    (void)scalex;
    struct browser_frame f = browser_frame_now(scalef);
    // Polled first: it puts the rows the ping thread changed in order.
    bool waiting = serverlist_poll();
    browser_collect(namebox_address());
    hud_menu_frame("Server list", f.s);
    hud_menu_tabs(browser_tabs, 3, f.s);
    browser_draw_counts(&f);
    browser_draw_address(&f);
    browser_draw_headers(&f);
    float fraction = browser_scroll_limit((int)browser.shown.size(), f.s);
    browser_draw_marker(&f, fraction);
    browser_draw_rows(&f);
    browser_draw_buttons(&f);
    browser_draw_banner(&f);
    browser_draw_disconnect(&f);
    browser_draw_empty_hint(&f, waiting);
    if(waiting)
        browser_draw_wait(&f);
    namebox_draw(f.s);
}

// Input ------------------------------------------------------------------------

static void browser_line_edit(int key, int mods, int raw_key) {
    struct textline line = match_chat_line();
    int result = textline_key(&line, key, mods, raw_key);
    if(result == TEXTLINE_CANCEL) {
        textline_set(&line, "");
    } else if(result == TEXTLINE_SUBMIT) {
        const char* first = browser.shown.empty() ? nullptr : browser.shown[0].identifier;
        char target[sizeof(chat[0][0]) + 8];
        if(!serverlist_submit_target(chat[0][0], first, target, sizeof(target)))
            return;
        serverlist_join(target);
    }
}

// Presses and repeats act; releases do nothing. The arrow keys scroll:
// the letter keys bound to walking type into the line here.
static void hud_serverlist_keyboard(int key, int action, int mods, int raw_key) {
    if(namebox_key(key, action, mods, raw_key) || action == 0)
        return;
    if(raw_key == BROWSER_REFRESH_KEY && action == 1)
        browser_refresh();
    else if(key == BINDING_CUBE_COLOR_UP)
        browser.scroll += 20.0F;
    else if(key == BINDING_CUBE_COLOR_DOWN)
        browser.scroll -= 20.0F;
    else
        browser_line_edit(key, mods, raw_key);
}

static void hud_serverlist_mousescroll(double yoffset) {
    browser.scroll += (float)yoffset * 20.0F;
}

// A click on a column header sorts by it; again reverses the order.
static bool browser_header_click(double x, double y, float s) {
    float left = hud_menu_left(s);
    double top = settings.yres - HEADER_Y * s;
    if(y < top || y >= top + 18.0F * s || x < left || x >= left + 600.0F * s)
        return false;
    int k = 4;
    while(k > 0 && x < left + column_x[k] * s)
        k--;
    bool again = serverlist_sort_column() == column_sorts[k];
    serverlist_sort_by(column_sorts[k], again ? !serverlist_sort_reversed() : false);
    return true;
}

static void hud_serverlist_mouseclick(int button, int action, int mods) {
    (void)button;
    (void)mods;
    if(action != WINDOW_PRESS)
        return;
    double mouse_x, mouse_y;
    window_mouseloc(&mouse_x, &mouse_y);
    if(namebox_click(mouse_x, mouse_y))
        return;
    if(version_outdated) {
        version_outdated = 0;
        if(settings.download_url[0])
            desktop_open_page(settings.download_url);
        return;
    }
    // The row under the cursor now: a click that comes in the same batch
    // of events as the motion to it must not miss the row.
    struct browser_frame f = browser_frame_now(browser_scale());
    int row = browser_row_at(&f);
    if(row >= 0) {
        char address[sizeof(browser.shown[0].identifier)];
        char name[sizeof(browser.shown[0].name)];
        buffer_copy_text(address, browser.shown[row].identifier, sizeof(address));
        buffer_copy_text(name, browser.shown[row].name, sizeof(name));
        serverlist_join_address(address, name, nullptr);
        return;
    }
    double x = f.mouse_x, y = f.h - f.mouse_y;
    struct hud_rect refresh = browser_refresh_rect(f.s), quit = browser_quit_rect(f.s);
    if(hud_rect_hit(&quit, x, y)) {
        log_info("Quit from the server list");
        window_request_close();
    } else if(hud_rect_hit(&refresh, x, y)) {
        browser_refresh();
    } else if(!browser_header_click(x, y, f.s))
        hud_menu_tab_click(browser_tabs, 3, x, y, f.s);
}

static void hud_serverlist_init(void) {
    network_disconnect();
    // The match's meshes, particles and debris are not drawn here; the
    // next map builds its own, and their memory goes back meanwhile.
    chunk_release_all();
    network_map_buffer_release();
    particle_init();
    map_physics_release();
    window_mousemode(1);
    browser.scroll = 0.0F;
    browser.hover = -1;
    browser.shown.clear();
    serverlist_refresh();
    chat_input_mode = 1;
    struct textline line = match_chat_line();
    textline_set(&line, settings.last_address);
    namebox_start();
}

struct hud hud_serverlist = {
    hud_serverlist_init,
    nullptr,
    hud_serverlist_render_2D,
    hud_serverlist_keyboard,
    nullptr,
    hud_serverlist_mouseclick,
    hud_serverlist_mousescroll,
    0,
    0,
};
