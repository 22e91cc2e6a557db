/*
 * Draws the settings and controls screens and turns clicks and keys on them into changed
 * configuration. Both screens share one static `menu` state: the row being typed, the binding
 * waiting for a key, the page and the note of the last save. On the settings screen a click steps,
 * toggles or opens a value for typing in the chat line buffer `chat[0][0]`; typed text goes
 * through hud_settings_commit, and hud_settings_apply copies `settings_tmp` to `settings` and
 * saves. The controls screen has no such step: a captured key is stored and saved at once. Drawing
 * and hit tests repeat the same layout numbers, so they must change together.
 */
#include "hud_settings.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "camera.h"
#include "config.h"
#include "display.h"
#include "file.h"
#include "font.h"
#include "hud.h"
#include "hud_layout.h"
#include "hud_menu.h"
#include "layout.h"
#include "log.h"
#include "match.h"
#include "sound.h"
#include "textline.h"
#include "texture.h"
#include "window.h"

// Static storage starts zeroed, which is a valid idle state: nothing being edited, first page, no
// note. It outlives a change of screen, so the page and the note are still there on return.
static struct {
    // Null when nothing is typed. draw_row compares this pointer with its row to decide which one
    // is drawn as edited.
    const struct config_setting* settings_edit; // row whose value is being typed
    // Null when no capture is running. While it is set, controls_keyboard takes the next key as
    // the binding instead of as a command.
    struct config_key* controls_edit;           // binding waiting for a key
    // Counted from 0. The first row on the page is page * HUD_SETTINGS_PAGE_ROWS, both when
    // drawing and when clicking.
    int page;
    // The outcome of the last save from these screens, shown under Apply
    // and under the bindings: "" before any.
    char save_status[352];
    bool save_failed;
} menu;

// The same table is used to draw the tabs and to test clicks on them, so the two cannot drift
// apart. Its length is passed as a plain 2 in the calls, which has to follow any change here.
static const struct hud_menu_tab settings_tabs[2] = {
    {"Controls", 210.0F, &hud_controls},
    {"Server list", 320.0F, &hud_serverlist},
};

static const struct hud_menu_tab controls_tabs[2] = {
    {"Server list", 225.0F, &hud_serverlist},
    {"Settings", 340.0F, &hud_settings},
};

float hud_settings_unit(void) {
    return display_ui_unit();
}

int hud_settings_page(void) {
    return menu.page;
}

// Commit and arrow rules --------------------------------------------------

static bool all_digits(const char* text) {
    // Empty text is refused here, since the loop below would accept it. A sign is refused too, so
    // a negative number cannot be typed.
    if(!*text)
        return false;
    for(const char* c = text; *c; c++)
        if(*c < '0' || *c > '9')
            return false;
    return true;
}

// Digits with at most one '.', either side may be empty, but one digit at
// least: a lone "." is no number.
static bool float_text(const char* text) {
    int dots = 0, digits = 0;
    for(const char* c = text; *c; c++) {
        if(*c == '.')
            dots++;
        else if(*c >= '0' && *c <= '9')
            digits++;
        else
            return false;
    }
    // ".5" and "5." pass, "1.2.3" fails on its dots and "" on having no digit.
    return dots <= 1 && digits > 0;
}

// Takes a long long so that a value past the range of int is compared before it is narrowed; the
// cast is reached only for 0 to max.
static int clamp_int(long long value, int max) {
    return value < 0 ? 0 : (value > max ? max : (int)value);
}

// Any change of a value makes the note of the last save stale.
static void menu_changed(void) {
    menu.save_status[0] = '\0';
}

// Window sizes ------------------------------------------------------------
// The resolution row steps through common sizes, smallest first, with the
// desktop's own size among them; from the last it wraps to the first.

static const int resolution_sizes[][2] = {
    {640, 480},   {800, 600},   {1024, 768},  {1280, 720},  {1366, 768},  {1280, 1024},
    {1600, 900},  {1680, 1050}, {1920, 1080}, {1920, 1200}, {2560, 1440}, {3840, 2160},
};
// Callers add 1 to this for their arrays, to leave room for the desktop's own size.
#define RESOLUTION_COMMON ((int)(sizeof(resolution_sizes) / sizeof(resolution_sizes[0])))

// Orders by pixel count, then by width when the counts are equal. So 1366x768 (1,049,088 pixels)
// comes before 1280x1024 (1,310,720) although it is wider. The table above must stay in this
// order, because the merge and the stepping rely on it.
static bool resolution_smaller(int w, int h, int other_w, int other_h) {
    return w * h != other_w * other_h ? w * h < other_w * other_h : w < other_w;
}

// Merges the desktop's size into the sorted table and returns how many entries were written, never
// more than `capacity`. A 1440x900 desktop (1,296,000 pixels) lands between 1366x768 and
// 1280x1024.
int hud_settings_resolutions(int sizes[][2], int capacity) {
    int count = 0, desktop_w = 0, desktop_h = 0, refresh = 0;
    // From here on `desktop` means "still to be placed": it is cleared once the size is written or
    // found in the table, and is false from the start when no usable video mode is reported.
    bool desktop = window_video_mode(&desktop_w, &desktop_h, &refresh) && desktop_w > 0 && desktop_h > 0;
    for(int k = 0; k < RESOLUTION_COMMON && count < capacity; k++) {
        // The desktop's size goes in its place in the order.
        if(desktop && resolution_smaller(desktop_w, desktop_h, resolution_sizes[k][0], resolution_sizes[k][1])) {
            sizes[count][0] = desktop_w;
            sizes[count++][1] = desktop_h;
            desktop = false;
            // The insertion may have used the last slot, and the common size below would then be
            // written past the end.
            if(count >= capacity)
                break;
        }
        // A desktop of a common size is listed once, by the table's own entry.
        if(desktop && desktop_w == resolution_sizes[k][0] && desktop_h == resolution_sizes[k][1])
            desktop = false;
        sizes[count][0] = resolution_sizes[k][0];
        sizes[count++][1] = resolution_sizes[k][1];
    }
    // Still unplaced after the loop means it is larger than every common size, so it goes last.
    if(desktop && count < capacity) {
        sizes[count][0] = desktop_w;
        sizes[count++][1] = desktop_h;
    }
    return count;
}

// The next size after the current one in `direction`, wrapping; a size
// not in the list moves to the nearest one that way.
static void resolution_step(int direction) {
    int sizes[RESOLUTION_COMMON + 1][2];
    int count = hud_settings_resolutions(sizes, RESOLUTION_COMMON + 1);
    // Starts from the pending size in settings_tmp, so repeated presses keep moving before Apply.
    int w = settings_tmp.xres, h = settings_tmp.yres, next = -1;
    // Walks the sorted list in the direction of travel, so the first size beyond the current one
    // is also the nearest. From a typed 1000x700 (700,000 pixels), up gives 1024x768 and down
    // gives 800x600, unless the desktop's size lies between.
    for(int k = 0; k < count && next < 0; k++) {
        int i = direction > 0 ? k : count - 1 - k;
        bool beyond = direction > 0 ? resolution_smaller(w, h, sizes[i][0], sizes[i][1])
                                    : resolution_smaller(sizes[i][0], sizes[i][1], w, h);
        if(beyond)
            next = i;
    }
    // Nothing lies beyond, so it wraps: up goes to the smallest, down to the largest.
    if(next < 0)
        next = direction > 0 ? 0 : count - 1;
    settings_tmp.xres = sizes[next][0];
    settings_tmp.yres = sizes[next][1];
}

// "1280x720", "1280 x 720": both numbers, each at least 1.
static bool resolution_commit(const char* text) {
    int w = 0, h = 0, used = 0;
    // A blank in the format matches any run of blanks, even none. %n stores the number of
    // characters read and does not count in the result, so 2 means that both numbers were found
    // and `used` is set.
    if(sscanf(text, "%d x %d%n", &w, &h, &used) != 2 && sscanf(text, "%dx%d%n", &w, &h, &used) != 2)
        return false;
    // Text left after the second number, as in "1280x720p", makes the whole entry invalid.
    if(text[used] != '\0' || w < 1 || h < 1)
        return false;
    settings_tmp.xres = w;
    settings_tmp.yres = h;
    return true;
}

// Parses typed text by the row's type and stores it, limited to the row's range. On false the old
// value stays as it was, but the note of the last save is cleared either way.
bool hud_settings_commit(const struct config_setting* row, const char* text) {
    menu_changed();
    if(row->show == CONFIG_SHOW_RESOLUTION)
        return resolution_commit(text);
    if(row->type == CONFIG_TYPE_STRING) {
        // `max` is the longest text without its terminator, hence the + 1.
        buffer_copy_text((char*)row->value, text, (size_t)row->max + 1);
        return true;
    }
    if(row->type == CONFIG_TYPE_INT) {
        if(!all_digits(text))
            return false;
        // Long runs of digits saturate instead of overflowing.
        long long value = 0;
        // Stops as soon as the value passes the maximum: with a maximum of 100, "99999" is read as
        // 9, 99, 999 and then limited to 100.
        for(const char* c = text; *c && value <= row->max; c++)
            value = value * 10 + (*c - '0');
        config_setting_set_int(row, clamp_int(value, row->max));
        return true;
    }
    if(!float_text(text))
        return false;
    // float_text has already refused signs, exponents and words such as "inf", which strtof would
    // accept.
    float value = strtof(text, nullptr);
    *(float*)row->value = std::fmin(std::fmax(value, 0.0F), (float)row->max);
    return true;
}

// The nearest suggested value beyond `value` in `direction`; past the last
// the list wraps to its other end.
static int next_suggested(const struct config_setting* row, int value, int direction) {
    int best = value;
    bool found = false;
    // Reads the first suggestion before any loop, so the row must have at least one;
    // hud_settings_arrow checks that.
    int lowest = row->defaults[0], highest = row->defaults[0];
    for(int k = 1; k < row->defaults_count; k++) {
        lowest = std::min(lowest, row->defaults[k]);
        highest = std::max(highest, row->defaults[k]);
    }
    // The suggestions need no order: the whole list is searched for the closest one strictly
    // beyond the value. With 30, 60 and 120, going up from 75 gives 120 and going down gives 60.
    for(int k = 0; k < row->defaults_count; k++) {
        int d = row->defaults[k];
        bool beyond = direction > 0 ? d > value : d < value;
        bool closer = !found || (direction > 0 ? d < best : d > best);
        if(beyond && closer) {
            best = d;
            found = true;
        }
    }
    // Nothing was beyond the value, so it continues from the other end: with the same list, up
    // from 120 gives 30.
    if(!found && (direction > 0 ? value >= highest : value <= lowest))
        return direction > 0 ? lowest : highest;
    return best;
}

// One press of an arrow, positive `direction` for up. Resolutions and rows with suggestions move
// through a list and wrap; floats move by 0.1 and other integers by 1, stopping at 0 and the
// maximum. Strings have no step.
void hud_settings_arrow(const struct config_setting* row, int direction) {
    menu_changed();
    if(row->show == CONFIG_SHOW_RESOLUTION) {
        resolution_step(direction);
        return;
    }
    if(row->type == CONFIG_TYPE_FLOAT) {
        float* value = (float*)row->value;
        if(direction > 0)
            *value = std::fmin(*value + 0.1F, (float)row->max);
        else
            *value = *value > 0.1F ? *value - 0.1F : 0.0F;
        return;
    }
    if(row->type != CONFIG_TYPE_INT)
        return;
    // Wider than int, so that adding 1 to a value at the int limit cannot overflow before
    // clamp_int.
    long long value = config_setting_get_int(row);
    if(row->defaults_count > 0)
        value = next_suggested(row, (int)value, direction);
    else
        value += direction > 0 ? 1 : -1;
    // The named crosshairs are a list too: past either end, the other.
    if(row->show == CONFIG_SHOW_CROSSHAIR && (value < 0 || value > row->max))
        value = value < 0 ? row->max : 0;
    // The wrapped crosshair value is already in range here; for a plain integer this is what stops
    // it at either end.
    config_setting_set_int(row, clamp_int(value, row->max));
}

// The text for display only. settings_start_edit builds its own, because names such as "V-Sync"
// and the "#0000FF" form of a colour would be refused by hud_settings_commit.
void hud_settings_value_text(const struct config_setting* row, char* out, size_t size) {
    static const char* const crosshairs[3] = {"Image", "Cross", "Dot"};
    if(row->type == CONFIG_TYPE_STRING) {
        snprintf(out, size, "%s", (const char*)row->value);
        return;
    }
    if(row->type == CONFIG_TYPE_FLOAT) {
        snprintf(out, size, "%0.2f", *(const float*)row->value);
        return;
    }
    int value = config_setting_get_int(row);
    if(row->show == CONFIG_SHOW_RESOLUTION)
        snprintf(out, size, "%ix%i", settings_tmp.xres, settings_tmp.yres);
    else if(row->show == CONFIG_SHOW_FRAME_CAP && (value == 0 || value == 1))
        snprintf(out, size, "%s", value ? "V-Sync" : "Off");
    else if(row->show == CONFIG_SHOW_CROSSHAIR && value >= 0 && value <= 2)
        snprintf(out, size, "%s", crosshairs[value]);
    else if(row->show == CONFIG_SHOW_COLOR)
        snprintf(out, size, "#%06X", (unsigned)value & 0xFFFFFFu);
    else
        snprintf(out, size, "%i", value);
}

// Saving ------------------------------------------------------------------

static void menu_save(void) {
    // The flag picks both the wording here and the colour in menu_save_status: red for a failure,
    // green otherwise.
    menu.save_failed = !config_save();
    if(menu.save_failed)
        snprintf(menu.save_status, sizeof(menu.save_status), "Could not save %s", config_save_failure());
    else
        snprintf(menu.save_status, sizeof(menu.save_status), "Saved to config.ini");
}

static void menu_save_status(float y, float s) {
    if(!menu.save_status[0])
        return;
    if(menu.save_failed)
        glColor3f(1.0F, 0.3F, 0.3F);
    else
        glColor3f(0.5F, 1.0F, 0.5F);
    font_centered(settings.xres / 2.0F, y, 14.0F * s, menu.save_status);
    layout_add_text_centred("save_status", settings.xres / 2.0F, y, 14.0F * s, menu.save_status);
    glColor3f(1.0F, 1.0F, 1.0F);
}

// The pieces the settings take effect through, then the file.
void hud_settings_apply(void) {
    // Limits come first, so that the live settings, the window and the sound all receive the
    // corrected values.
    config_limit(&settings_tmp);
    // Until this copy, values in settings_tmp are only pending. The lines below read the new
    // `settings`.
    settings = settings_tmp;
    camera_fov = (float)settings.fov;
    window_fromsettings();
    // The setting counts in tenths: 7 becomes 0.7.
    sound_volume(settings.volume * 0.1F);
    menu_save();
    log_info("Settings applied");
}

// Settings screen -----------------------------------------------------------

// A press on one of the two tabs opens its screen (true). Otherwise the
// mouse position (y up) and the size unit for the rest of the click.
static bool menu_click_tabs(const struct hud_menu_tab* tabs, float* x, float* y, float* s) {
    // The tab test takes the window's own position with y down, so y is flipped only after it.
    // When a tab was hit, x and y stay unset and the caller must return.
    double mx, my;
    window_mouse_event_position(&mx, &my);
    *s = hud_settings_unit();
    if(hud_menu_tab_click(tabs, 2, mx, my, *s))
        return true;
    *x = (float)mx;
    *y = settings.yres - (float)my;
    return false;
}

// Settings are typed in the chat's text line. Its text is read back directly from chat[0][0] by
// the drawing and commit code.
static struct textline menu_line(void) {
    return match_chat_line();
}

static int settings_page_count(void) {
    int rows = list_size(&config_settings);
    // Rounds up, so a partly filled last page counts: 23 rows at 10 a page give (23 + 9) / 10 = 3.
    return (rows + HUD_SETTINGS_PAGE_ROWS - 1) / HUD_SETTINGS_PAGE_ROWS;
}

static void settings_init(void) {
    // Starts again from the live settings, which drops changes to settings_tmp that were never
    // applied.
    settings_tmp = settings;
    chat_input_mode = 1;
    chat[0][0][0] = '\0';
    window_mousemode(1);
}

// An integer that can only be 0 or 1 has no arrows and no typing: a click toggles it.
static bool is_check_box(const struct config_setting* row) {
    return row->type == CONFIG_TYPE_INT && row->max == 1;
}

static void draw_arrows(float left, float e, float s) {
    texture_draw(&texture_ui_arrow, left + 274.0F * s, (e + 16.0F) * s, 32.0F * s, 32.0F * s);
    // The left arrow is the same picture turned by half a circle. It is placed by its centre: 190
    // with a width of 32 covers 174 to 206, the range settings_row_click tests.
    texture_draw_rotated(&texture_ui_arrow, left + 190.0F * s, e * s, 32.0F * s, 32.0F * s, 3.1415F);
}

// A colour row shows the colour itself; typing shows the typed number.
static void draw_color_swatch(const struct config_setting* row, float left, float e, float s) {
    uint32_t c = (uint32_t)config_setting_get_int(row);
    // A white square of 28 units under the coloured one of 24 leaves a border of 2 on each side,
    // so dark colours stay visible.
    glColor3f(1.0F, 1.0F, 1.0F);
    texture_draw_empty(left + 226.0F * s, (e + 14.0F) * s, 28.0F * s, 28.0F * s);
    glColor3ub((c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF);
    texture_draw_empty(left + 228.0F * s, (e + 12.0F) * s, 24.0F * s, 24.0F * s);
    glColor3f(1.0F, 1.0F, 1.0F);
}

// The value between the two arrows: a long one ("1920 x 1080") is drawn
// smaller, on the same middle line, so that it stays clear of them.
static void draw_value(const struct config_setting* row, float x, float y, float size, bool edited) {
    char text[64];
    const char* shown = chat[0][0];
    if(edited) {
        glColor3f(1.0F, 0.0F, 0.0F);
    } else {
        hud_settings_value_text(row, text, sizeof(text));
        shown = text;
    }
    // `size` is already scaled, so this is 64 units at the normal size of 20, a little less than
    // the 68 between the arrows (206 to 274).
    float room = 64.0F * size / 20.0F, fitted = size;
    // The floor keeps an overlong text readable and ends the loop.
    while(fitted > 8.0F && font_length(fitted, shown) > room)
        fitted -= 1.0F;
    font_centered(x, y - (size - fitted) / 2.0F, fitted, shown);
    glColor3f(1.0F, 1.0F, 1.0F);
}

static void draw_text_entry(const struct config_setting* row, float left, float e, float s, bool edited) {
    hud_menu_input_box(left + 174.0F * s, (e + 16.0F) * s, 200.0F * s, s);
    if(edited)
        glColor3f(1.0F, 0.0F, 0.0F);
    font_render(left + 182.0F * s, (e + 10.0F) * s, 20.0F * s, edited ? chat[0][0] : (const char*)row->value);
    glColor3f(1.0F, 1.0F, 1.0F);
}

// The row's name, its control (from the left arrow, or the box, to the
// right arrow or the entry's end) and its help, each reported.
static void report_row(const struct config_setting* row, float left, float e, float s) {
    // Names past the registry's length are cut; these stay well within.
    char name[96];
    snprintf(name, sizeof(name), "setting:%s", row->name);
    layout_add_text(name, left, (e + 10.0F) * s, 16.0F * s, row->name);
    // In units from the row's left edge, matching what is drawn: arrows from 174 to 306, a check
    // box from 224 to 256.
    float x0 = 174.0F, x1 = 306.0F;
    if(is_check_box(row))
        x0 = 224.0F, x1 = 256.0F;
    else if(row->type == CONFIG_TYPE_STRING)
        x1 = 390.0F;
    snprintf(name, sizeof(name), "setting:%s:control", row->name);
    layout_add(name, left + x0 * s, (e - 16.0F) * s, left + x1 * s, (e + 16.0F) * s);
    if(row->help[0]) {
        snprintf(name, sizeof(name), "setting:%s:help", row->name);
        layout_add_text(name, left + 400.0F * s, (e + 6.0F) * s, 12.0F * s, row->help);
    }
}

static void draw_row(const struct config_setting* row, int i, float left, float s) {
    // The row's middle line in unscaled units, y up, 40 apart: row 2 is at 370. settings_row_click
    // computes the same line.
    float e = 450.0F - 40.0F * i;
    bool edited = menu.settings_edit == row;
    glColor3f(1.0F, 1.0F, 1.0F);
    font_render(left, (e + 10.0F) * s, 16.0F * s, row->name);
    if(row->help[0]) {
        glColor3f(0.6F, 0.6F, 0.6F);
        font_render(left + 400.0F * s, (e + 6.0F) * s, 12.0F * s, row->help);
        glColor3f(1.0F, 1.0F, 1.0F);
    }
    report_row(row, left, e, s);
    if(is_check_box(row)) {
        struct texture* box = config_setting_get_int(row) ? &texture_ui_box_check : &texture_ui_box_empty;
        texture_draw(box, left + 224.0F * s, (e + 16.0F) * s, 32.0F * s, 32.0F * s);
    } else if(row->type == CONFIG_TYPE_STRING) {
        draw_text_entry(row, left, e, s, edited);
    } else {
        draw_arrows(left, e, s);
        // While a colour is being edited its number must be visible, so the swatch gives way to
        // the text.
        if(row->show == CONFIG_SHOW_COLOR && !edited)
            draw_color_swatch(row, left, e, s);
        else
            draw_value(row, left + 240.0F * s, (e + 10.0F) * s, 20.0F * s, edited);
    }
}

// "More" leads to the next page and from the last back to the first.
static const char* settings_page_label(void) {
    return menu.page + 1 < settings_page_count() ? "More >" : "< Back";
}

static void settings_render_2D(float scalex, float s) {
    (void)scalex;
    hud_menu_frame("Settings", s);
    float left = hud_menu_left(s);
    glColor3f(1.0F, 1.0F, 0.0F);
    font_centered(left + 174.0F * s, 70.0F * s, 30.0F * s, "Apply");
    layout_add_text_centred("apply", left + 174.0F * s, 70.0F * s, 30.0F * s, "Apply");
    if(settings_page_count() > 1) {
        glColor3f(0.5F, 0.5F, 0.5F);
        font_centered(left + 450.0F * s, 64.0F * s, 20.0F * s, settings_page_label());
        layout_add_text_centred("page", left + 450.0F * s, 64.0F * s, 20.0F * s, settings_page_label());
    }
    glColor3f(1.0F, 1.0F, 1.0F);
    hud_menu_tabs(settings_tabs, 2, s);
    int first = menu.page * HUD_SETTINGS_PAGE_ROWS;
    for(int i = 0; i < HUD_SETTINGS_PAGE_ROWS && first + i < list_size(&config_settings); i++)
        draw_row((const struct config_setting*)list_at(&config_settings, first + i), i, left, s);
    menu_save_status(32.0F * s, s);
}

static void settings_commit_pending(void) {
    // An empty line keeps the old value, and text that does not parse is only logged. In each case
    // the edit ends.
    if(menu.settings_edit && chat[0][0][0]) {
        if(!hud_settings_commit(menu.settings_edit, chat[0][0]))
            log_info("'%s' is not a value for %s", chat[0][0], menu.settings_edit->name);
    }
    menu.settings_edit = nullptr;
}

static void settings_start_edit(const struct config_setting* row) {
    // Toggles at once without opening the text line, so the note of the last save has to be
    // cleared here.
    if(is_check_box(row)) {
        config_setting_set_int(row, config_setting_get_int(row) ? 0 : 1);
        menu_changed();
        return;
    }
    char text[64];
    if(row->show == CONFIG_SHOW_RESOLUTION)
        snprintf(text, sizeof(text), "%ix%i", settings_tmp.xres, settings_tmp.yres);
    else if(row->type == CONFIG_TYPE_INT)
        snprintf(text, sizeof(text), "%i", config_setting_get_int(row));
    else if(row->type == CONFIG_TYPE_FLOAT)
        snprintf(text, sizeof(text), "%0.2f", *(const float*)row->value);
    else
        snprintf(text, sizeof(text), "%s", (const char*)row->value);
    struct textline line = menu_line();
    textline_set(&line, text);
    menu.settings_edit = row;
}

// The row under the mouse (y up): its value field, or an arrow.
static void settings_row_click(float x, float y, float left, float s) {
    int first = menu.page * HUD_SETTINGS_PAGE_ROWS;
    for(int i = 0; i < HUD_SETTINGS_PAGE_ROWS && first + i < list_size(&config_settings); i++) {
        const struct config_setting* row = (const struct config_setting*)list_at(&config_settings, first + i);
        float g = (450.0F - 40.0F * i) * s;
        // Each row reacts 16 units above and below its middle line. Rows are 40 apart, so a click
        // in the 8 units between two of them does nothing.
        if(y < g - 16.0F * s || y >= g + 16.0F * s)
            continue;
        if(x >= left + 206.0F * s && x < left + 274.0F * s)
            settings_start_edit(row);
        else if(!is_check_box(row) && x >= left + 274.0F * s && x < left + 306.0F * s)
            hud_settings_arrow(row, 1);
        else if(!is_check_box(row) && x >= left + 174.0F * s && x < left + 206.0F * s)
            hud_settings_arrow(row, -1);
        return;
    }
}

static bool within_word(float x, float y, float cx, float bottom, float size, const char* word) {
    // The word is centred on cx, so its clickable width follows the font. `bottom` is the drawing
    // position less the size: Apply is drawn at 70 with size 30, so its callers pass 40.
    float half = font_length(size, word) * 0.5F;
    return y >= bottom && y < bottom + size && x >= cx - half && x < cx + half;
}

static void settings_mouseclick(int button, int action, int mods) {
    (void)button;
    (void)mods;
    if(action != WINDOW_PRESS)
        return;
    // Has to come before everything else: a click on Apply then includes the value still being
    // typed, and no edit stays open when a tab leaves the screen.
    settings_commit_pending();
    float x, y, s;
    if(menu_click_tabs(settings_tabs, &x, &y, &s))
        return;
    float left = hud_menu_left(s);
    if(within_word(x, y, left + 174.0F * s, 40.0F * s, 30.0F * s, "Apply")) {
        hud_settings_apply();
        return;
    }
    if(settings_page_count() > 1 && within_word(x, y, left + 450.0F * s, 44.0F * s, 20.0F * s, settings_page_label())) {
        // Goes back to page 0 after the last one. The check for more than one page also keeps the
        // divisor from being 0.
        menu.page = (menu.page + 1) % settings_page_count();
        return;
    }
    settings_row_click(x, y, left, s);
}

static void settings_keyboard(int key, int action, int mods, int raw_key) {
    if(action == 0)
        return;
    // The quit key leaves only when nothing is being typed, and only on a press, not on a repeat.
    // During an edit, keys go to the text line instead.
    if(!menu.settings_edit) {
        if(key == BINDING_QUIT_GAME && action == 1)
            hud_change(&hud_serverlist);
        return;
    }
    struct textline line = menu_line();
    int result = textline_key(&line, key, mods, raw_key);
    if(result == TEXTLINE_SUBMIT) {
        settings_commit_pending();
    } else if(result == TEXTLINE_CANCEL) {
        // Dropping the row before any commit is what keeps the old value.
        menu.settings_edit = nullptr;
        chat[0][0][0] = '\0';
    }
}

// Controls screen -----------------------------------------------------------

// The bindings the screen lists, in table order.
static int controls_listed(struct config_key** out, int capacity) {
    // Entries with an empty display text are skipped. Drawing and clicking both use the position
    // in this list as the grid position, so both must build it the same way.
    int n = 0;
    for(int k = 0; k < list_size(&config_keys) && n < capacity; k++) {
        struct config_key* key = (struct config_key*)list_at(&config_keys, k);
        if(key->display[0])
            out[n++] = key;
    }
    return n;
}

// One row of the grid (11 rows a column, 200 s apart): the action's name
// (fitted to its 106 s), then the key in its box; each part reported.
static void draw_binding_row(const char* label, const char* key_name, int index, float left, float s, bool editing,
                             bool fixed) {
    // Fills a column before starting the next: index 14 is row 3 of column 1, 200 units to the
    // right and at height 340.
    int r = index % 11, c = index / 11;
    float x = left + 200.0F * c * s;
    float y = (460.0F - 40.0F * r) * s;
    char name[64];
    glColor3f(1.0F, 1.0F, 1.0F);
    float label_size = hud_text_fit(16.0F * s, label, 106.0F * s);
    font_render(x, y, label_size, label);
    snprintf(name, sizeof(name), "binding:%s", label);
    layout_add_text(name, x, y, label_size, label);
    if(fixed)
        glColor3f(0.6F, 0.6F, 0.6F);
    hud_menu_input_box(x + 110.0F * s, (466.0F - 40.0F * r) * s, 64.0F * s, s);
    snprintf(name, sizeof(name), "binding:%s:key", label);
    layout_add(name, x + 110.0F * s, (434.0F - 40.0F * r) * s, x + 190.0F * s, (466.0F - 40.0F * r) * s);
    // Long names ("Right Shift") shrink to fit their box.
    float size = 20.0F * s;
    float width = font_length(size, key_name);
    // Scales by the exact ratio: a name 95 units wide at size 20 is drawn at 20 * 76 / 95 = 16.
    if(width > 76.0F * s)
        size *= 76.0F * s / width;
    if(editing)
        glColor3f(1.0F, 0.0F, 0.0F);
    font_centered(x + 150.0F * s, y, size, key_name);
    glColor3f(1.0F, 1.0F, 1.0F);
}

static void draw_binding(const struct config_key* key, int index, float left, float s) {
    const char* name = window_key_name(key->key);
    if(!name)
        name = "?";
    draw_binding_row(key->display, name, index, left, s, menu.controls_edit == key, false);
}

// What the player uses that is not a key to rebind here: shown after the
// bindings, greyed, so that the list is complete (the grid holds 33: fire
// and aim share a row).
static const char* const controls_fixed[][2] = {
    {"Fire / aim", "L./R. Mouse"},
    {"Tools", "1-4/Wheel"},
    {"Team chat", "Y"},
};

static void controls_render_2D(float scalex, float s) {
    (void)scalex;
    hud_menu_frame("Controls", s);
    hud_menu_tabs(controls_tabs, 2, s);
    struct config_key* listed[64];
    int n = controls_listed(listed, 64);
    float left = hud_menu_left(s);
    for(int k = 0; k < n; k++)
        draw_binding(listed[k], k, left, s);
    int fixed = (int)(sizeof(controls_fixed) / sizeof(controls_fixed[0]));
    // Fixed rows continue the numbering after the bindings and are left out once the 33 places are
    // used. controls_mouseclick loops over the bindings only, so these rows cannot be selected.
    for(int k = 0; k < fixed && n + k < 33; k++)
        draw_binding_row(controls_fixed[k][0], controls_fixed[k][1], n + k, left, s, false, true);
    menu_save_status(32.0F * s, s);
}

static void controls_mouseclick(int button, int action, int mods) {
    (void)button;
    (void)mods;
    if(action != WINDOW_PRESS)
        return;
    // Any press ends a running capture first, so clicking beside the boxes cancels it and clicking
    // another box moves it there.
    menu.controls_edit = nullptr;
    float x, y, s;
    if(menu_click_tabs(controls_tabs, &x, &y, &s))
        return;
    float left = hud_menu_left(s);
    struct config_key* listed[64];
    int n = controls_listed(listed, 64);
    for(int k = 0; k < n; k++) {
        int r = k % 11, c = k / 11;
        float bx = left + 200.0F * c * s;
        // The same box that draw_binding_row reports to the layout: 80 units wide and 32 high.
        if(x >= bx + 110.0F * s && x < bx + 190.0F * s && y >= (434.0F - 40.0F * r) * s
           && y < (466.0F - 40.0F * r) * s) {
            menu.controls_edit = listed[k];
            return;
        }
    }
}

static void controls_keyboard(int key, int action, int mods, int raw_key) {
    (void)mods;
    // With no capture running, only the quit key has a meaning here. During a capture that key is
    // bound like any other and does not leave the screen.
    if(!menu.controls_edit) {
        if(key == BINDING_QUIT_GAME && action == 1)
            hud_change(&hud_serverlist);
        return;
    }
    // Keys the window system cannot name by code cannot be bound.
    if(raw_key < 0)
        return;
    // Stores the raw code, not the translated `key`, which stands for a game action such as
    // BINDING_QUIT_GAME.
    menu.controls_edit->key = raw_key;
    log_info("Bound %s to key %i", menu.controls_edit->name, raw_key);
    menu.controls_edit = nullptr;
    // Rebinding takes effect and is written at once; there is no Apply on this screen.
    menu_save();
}

// Filled by position, so the order must follow the members of struct hud.
struct hud hud_settings = {
    settings_init, nullptr, settings_render_2D, settings_keyboard, nullptr, settings_mouseclick, nullptr, 0, 0,
};

// Has no init function, unlike the settings screen, so opening it leaves settings_tmp and the chat
// line untouched.
struct hud hud_controls = {
    nullptr, nullptr, controls_render_2D, controls_keyboard, nullptr, controls_mouseclick, nullptr, 0, 0,
};
