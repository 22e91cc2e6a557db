#include "hud_namebox.h"

#include <GL/gl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>

#include "config.h"
#include "file.h"
#include "font.h"
#include "hud_button.h"
#include "hud_menu.h"
#include "layout.h"
#include "log.h"
#include "display.h"
#include "match.h"
#include "textline.h"

// The address line's text while the box borrows the typed line.
static struct {
    bool open;
    char address[sizeof(chat[0][0])];
    char suggestion[NAMEBOX_LIMIT + 1];
} namebox;

bool namebox_open(void) {
    return namebox.open;
}

const char* namebox_address(void) {
    return namebox.open ? namebox.address : chat[0][0];
}

void namebox_suggest(char* out, unsigned long size) {
    // Two newcomers starting at once still differ: the clock's fine part
    // and the process id.
    auto ticks = (unsigned long)std::chrono::steady_clock::now().time_since_epoch().count();
    unsigned digits = (unsigned)((ticks / 1000 ^ (unsigned long)getpid() * 2654435761UL) % 9000UL) + 1000;
    snprintf(out, size, "Player%u", digits);
}

void namebox_start(void) {
    if(namebox.open || settings.name[0])
        return;
    buffer_copy_text(namebox.address, chat[0][0], sizeof(namebox.address));
    namebox_suggest(namebox.suggestion, sizeof(namebox.suggestion));
    struct textline line = match_chat_line();
    textline_set(&line, "");
    namebox.open = true;
    log_info("Asking for a name (suggested %s)", namebox.suggestion);
}

// The typed line, cut to a name's length, with spaces at either end gone.
static void namebox_typed(char* out, size_t size) {
    const char* text = chat[0][0];
    while(*text == ' ')
        text++;
    size_t length = strnlen(text, NAMEBOX_LIMIT);
    while(length > 0 && text[length - 1] == ' ')
        length--;
    snprintf(out, size, "%.*s", (int)length, text);
}

static void namebox_accept(void) {
    char name[NAMEBOX_LIMIT + 1];
    namebox_typed(name, sizeof(name));
    if(!name[0])
        buffer_copy_text(name, namebox.suggestion, sizeof(name));
    buffer_copy_text(settings.name, name, sizeof(settings.name));
    config_save();
    log_info("Name set to %s", settings.name);
    struct textline line = match_chat_line();
    textline_set(&line, namebox.address);
    namebox.open = false;
}

// The box's geometry in a window of this unit: 360 s by 130 s, centred.
struct namebox_place {
    float x, top, w, h, centre;
};

static struct namebox_place namebox_place_now(float s) {
    struct namebox_place p;
    p.w = 360.0F * s;
    p.h = 130.0F * s;
    p.centre = (float)settings.xres / 2.0F;
    p.x = p.centre - p.w / 2.0F;
    p.top = ((float)settings.yres + p.h) / 2.0F;
    return p;
}

static struct hud_rect namebox_ok_rect(float s) {
    struct namebox_place p = namebox_place_now(s);
    return hud_button_place(p.centre, p.top - p.h + 36.0F * s, 18.0F * s, "OK (Enter)");
}

void namebox_draw(float s) {
    if(!namebox.open)
        return;
    // The line holds no more than a name.
    if(strlen(chat[0][0]) > NAMEBOX_LIMIT)
        chat[0][0][NAMEBOX_LIMIT] = '\0';
    struct namebox_place p = namebox_place_now(s);
    hud_menu_box(p.x, p.top, p.w, p.h, 0.05F, 0.05F, 0.1F, 0.95F);
    layout_add("namebox", p.x, p.top - p.h, p.x + p.w, p.top);
    glColor3f(1.0F, 1.0F, 0.0F);
    font_centered(p.centre, p.top - 12.0F * s, 20.0F * s, "Your name in the game");
    layout_add_text_centred("namebox/title", p.centre, p.top - 12.0F * s, 20.0F * s, "Your name in the game");
    glColor3f(1.0F, 1.0F, 1.0F);
    hud_menu_input_box(p.x + 20.0F * s, p.top - 40.0F * s, p.w - 56.0F * s, s);
    layout_add("namebox/line", p.x + 20.0F * s, p.top - 72.0F * s, p.x + p.w - 20.0F * s, p.top - 40.0F * s);
    char shown[NAMEBOX_LIMIT + 2];
    // The suggestion stands in the empty line, greyed, until typing
    // replaces it.
    bool empty = !chat[0][0][0];
    snprintf(shown, sizeof(shown), "%.*s_", NAMEBOX_LIMIT, empty ? namebox.suggestion : chat[0][0]);
    if(empty)
        glColor3f(0.6F, 0.6F, 0.6F);
    font_render(p.x + 30.0F * s, p.top - 44.0F * s, 22.0F * s, shown);
    glColor3f(1.0F, 1.0F, 1.0F);
    struct hud_rect ok = namebox_ok_rect(s);
    hud_button_draw("namebox/ok", &ok, 18.0F * s, "OK (Enter)", hud_rect_hovered(&ok));
}

bool namebox_key(int key, int action, int mods, int raw_key) {
    if(!namebox.open)
        return false;
    if(action == 0)
        return true;
    struct textline line = match_chat_line();
    int result = textline_key(&line, key, mods, raw_key);
    // Escape keeps the line as it is too: the box never leaves the
    // player without a name.
    if(result == TEXTLINE_SUBMIT || result == TEXTLINE_CANCEL)
        namebox_accept();
    return true;
}

bool namebox_click(double x, double y) {
    if(!namebox.open)
        return false;
    struct hud_rect ok = namebox_ok_rect(display_ui_unit());
    if(hud_rect_hit(&ok, x, y))
        namebox_accept();
    return true;
}
