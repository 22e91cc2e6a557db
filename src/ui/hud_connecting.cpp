#include "hud_connecting.h"

#include <GL/gl.h>

#include <cstdio>
#include <cstring>

#include "config.h"
#include "display.h"
#include "file.h"
#include "font.h"
#include "hud.h"
#include "hud_button.h"
#include "hud_menu.h"
#include "hud_serverlist.h"
#include "layout.h"
#include "log.h"
#include "match.h"
#include "network.h"
#include "redraw.h"
#include "texture.h"
#include "textline.h"
#include "window.h"

static struct {
    char address[256];
    char label[256];
    char remember[256];
    // A join with no browser behind it (connecting_begin_alone), and
    // where its failure stands: the window time it failed at (negative
    // while none did), and whether the player has seen enough of it.
    bool alone;
    double failed_at;
    bool dismissed;
    const char* reason;
} connecting = {"", "", "", false, -1.0, false, ""};

#define CANCEL_LABEL "Cancel (Esc)"
#define CLOSE_LABEL "Close (Esc)"

// Where the Cancel button is in a window of this size and unit.
static bool connecting_failed_here(void) {
    return connecting.alone && connecting.failed_at >= 0.0;
}

static const char* connecting_button_label(void) {
    return connecting_failed_here() ? CLOSE_LABEL : CANCEL_LABEL;
}

static struct hud_rect connecting_cancel_rect(float s) {
    return hud_button_place((float)settings.xres / 2.0F, (float)settings.yres / 2.0F - 90.0F * s, 20.0F * s,
                            connecting_button_label());
}

// The label cut (with "...") to what fits in `width` at `size`.
static void connecting_fit(char* out, size_t out_size, const char* text, float size, float width) {
    snprintf(out, out_size, "Connecting to %s...", text);
    size_t length = strlen(text);
    while(length > 0 && font_length(size, out) > width) {
        length--;
        snprintf(out, out_size, "Connecting to %.*s....", (int)length, text);
    }
}

static const char* connecting_step_text(void) {
    switch(network_connect_phase()) {
        case NETWORK_JOIN_RESOLVING: return "Looking up the name";
        case NETWORK_JOIN_WAITING: return "Waiting for the server to answer";
        default: return "Joining";
    }
}

// A failed join of the command line: why, in place of the wait sign and
// the step, until the client closes.
static void connecting_render_failure(float s, float w, float h) {
    char line[320];
    snprintf(line, sizeof(line), "Could not join %s", connecting.label);
    float size = 22.0F * s;
    while(size > 8.0F * s && font_length(size, line) > 600.0F * s)
        size -= 1.0F * s;
    glColor3f(1.0F, 1.0F, 1.0F);
    font_centered(w / 2.0F, h / 2.0F - 10.0F * s, size, line);
    layout_add_text_centred("connecting_line", w / 2.0F, h / 2.0F - 10.0F * s, size, line);
    glColor3f(1.0F, 0.35F, 0.3F);
    font_centered(w / 2.0F, h / 2.0F - 44.0F * s, 16.0F * s, connecting.reason);
    layout_add_text_centred("connecting_step", w / 2.0F, h / 2.0F - 44.0F * s, 16.0F * s, connecting.reason);
}

static void connecting_render_2D(float scalex, float scalef) {
    (void)scalex;
    float s = scalef, w = (float)settings.xres, h = (float)settings.yres;
    float now = (float)window_time();
    hud_menu_frame("Server list", s);
    if(connecting_failed_here()) {
        connecting_render_failure(s, w, h);
        struct hud_rect close = connecting_cancel_rect(s);
        hud_button_draw("connecting_cancel", &close, 20.0F * s, CLOSE_LABEL, hud_rect_hovered(&close));
        return;
    }
    glColor3f(1.0F, 1.0F, 1.0F);
    texture_draw_rotated(&texture_ui_wait, w / 2.0F, h / 2.0F + 40.0F * s, 48.0F * s, 48.0F * s, -5.0F * now);
    redraw_animate();
    // The sign turns inside the circle its corners draw.
    float r = 34.0F * s;
    layout_add("connecting_wait", w / 2.0F - r, h / 2.0F + 40.0F * s - r, w / 2.0F + r, h / 2.0F + 40.0F * s + r);
    char line[320];
    connecting_fit(line, sizeof(line), connecting.label, 22.0F * s, 600.0F * s);
    font_centered(w / 2.0F, h / 2.0F - 10.0F * s, 22.0F * s, line);
    layout_add_text_centred("connecting_line", w / 2.0F, h / 2.0F - 10.0F * s, 22.0F * s, line);
    glColor3f(0.7F, 0.7F, 0.7F);
    font_centered(w / 2.0F, h / 2.0F - 44.0F * s, 16.0F * s, connecting_step_text());
    layout_add_text_centred("connecting_step", w / 2.0F, h / 2.0F - 44.0F * s, 16.0F * s, connecting_step_text());
    struct hud_rect cancel = connecting_cancel_rect(s);
    hud_button_draw("connecting_cancel", &cancel, 20.0F * s, CANCEL_LABEL, hud_rect_hovered(&cancel));
}

static void connecting_cancel(void);

// What Escape or the button does: give the join up, or close the failure.
static void connecting_button(void) {
    if(connecting_failed_here())
        connecting.dismissed = true;
    else
        connecting_cancel();
}

static void connecting_back(void) {
    hud_change(&hud_serverlist);
    // The text stays on the line, to be mended and tried again.
    if(connecting.remember[0]) {
        struct textline line = match_chat_line();
        textline_set(&line, connecting.remember);
    }
}

static void connecting_cancel(void) {
    log_info("Cancelled joining %s", connecting.address);
    network_connect_cancel();
    connecting_back();
}

static void connecting_keyboard(int key, int action, int mods, int raw_key) {
    (void)mods;
    (void)raw_key;
    if(action == 1 && key == BINDING_QUIT_GAME)
        connecting_button();
}

static void connecting_mouseclick(int button, int action, int mods) {
    (void)mods;
    if(action != WINDOW_PRESS || button != WINDOW_MOUSE_LMB)
        return;
    struct hud_rect cancel = connecting_cancel_rect(display_ui_unit());
    if(hud_rect_hovered(&cancel))
        connecting_button();
}

// The network module's word that the join ended, one way or the other.
static void connecting_ended(int phase) {
    if(hud_active != &hud_connecting)
        return;
    if(phase == NETWORK_JOIN_JOINED) {
        log_info("Joined %s", connecting.address);
        if(connecting.alone)
            log_info("Connection to %s successful", connecting.address);
        if(connecting.remember[0])
            config_remember_address(connecting.remember);
        hud_change(&hud_ingame);
        return;
    }
    log_warn("Could not join %s", connecting.address);
    if(connecting.alone) {
        connecting.failed_at = window_time();
        connecting.reason = network_connect_failure();
        redraw_invalidate();
        return;
    }
    connecting_back();
    serverlist_show_failure(network_connect_failure());
}

static void connecting_init(void) {
    window_mousemode(1);
    chat_input_mode = 0;
}

static void connecting_start(const char* address, const char* label, const char* remember, bool alone) {
    connecting.alone = alone;
    connecting.failed_at = -1.0;
    connecting.dismissed = false;
    connecting.reason = "";
    buffer_copy_text(connecting.address, address, sizeof(connecting.address));
    buffer_copy_text(connecting.label, label && label[0] ? label : address, sizeof(connecting.label));
    buffer_copy_text(connecting.remember, remember ? remember : "", sizeof(connecting.remember));
    network_set_join_listener(connecting_ended);
    hud_change(&hud_connecting);
    network_connect_start(address);
}

void connecting_begin(const char* address, const char* label, const char* remember) {
    connecting_start(address, label, remember, false);
}

bool connecting_begin_alone(const char* address) {
    connecting_start(address, address, nullptr, true);
    // A failure at once (no address, a name no lookup could find) has
    // reached connecting_ended already.
    return network_connect_phase() != NETWORK_JOIN_FAILED;
}

bool connecting_alone_failed(void) {
    return connecting_failed_here();
}

bool connecting_alone_failure_shown(void) {
    return connecting_failed_here() &&
           (connecting.dismissed || window_time() - connecting.failed_at >= CONNECTING_FAILURE_SHOWN);
}

struct hud hud_connecting = {
    connecting_init, nullptr, connecting_render_2D, connecting_keyboard, nullptr, connecting_mouseclick, nullptr, 0, 0,
};
