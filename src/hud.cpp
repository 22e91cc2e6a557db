#include "hud.h"

#include <GL/gl.h>

#include "config.h"
#include "main.h"
#include "window.h"

struct hud* hud_active;

int32_t screen_state;
int32_t exit_confirm;
uint8_t pending_team;
uint8_t button_map[3];

void hud_change(struct hud* next) {
    config_key_reset_togglestates();
    hud_active = next;
    if(next->init)
        next->init();
}

void hud_startup(void) {
    hud_change(&hud_serverlist);
}

// Screens without a world under them show the clear colour display() set.
static void hud_clear_render_2D(float scalex, float scalef) {
    (void)scalex;
    (void)scalef;
    glClear(GL_COLOR_BUFFER_BIT);
}

static void hud_ignore_keyboard(int key, int action, int mods, int raw_key) {
    (void)key;
    (void)action;
    (void)mods;
    (void)raw_key;
}

static void hud_ignore_mouseclick(int button, int action, int mods) {
    (void)button;
    (void)action;
    (void)mods;
}

static void hud_ignore_mouselocation(double x, double y) {
    (void)x;
    (void)y;
}

static void hud_ignore_mousescroll(double yoffset) {
    (void)yoffset;
}

static void hud_nothing(void) {
}

// In-game screen ---------------------------------------------------------

static void hud_ingame_init(void) {
    chat_input_mode = 0;
    exit_confirm = 0;
    window_mousemode(0);
}

static void hud_ingame_render_3D(void) {
}

static void hud_ingame_render_2D(float scalex, float scalef) {
    (void)scalex;
    (void)scalef;
    // render_localplayer: the local player's team is not TEAM_SPECTATORS
    // and (screen_state is SCREEN_NONE or camera_mode is not
    // VIEW_FIRST_PERSON). Computed here once the player table and the
    // camera exist; until then there is no body to draw.
    hud_ingame.render_localplayer = 0;
}

struct hud hud_ingame = {
    hud_ingame_init,
    hud_ingame_render_3D,
    hud_ingame_render_2D,
    hud_ignore_keyboard,
    hud_ignore_mouselocation,
    hud_ignore_mouseclick,
    hud_ignore_mousescroll,
    1,
    0,
};

// Server browser -----------------------------------------------------------

struct hud hud_serverlist = {
    hud_nothing,
    nullptr,
    hud_clear_render_2D,
    hud_ignore_keyboard,
    nullptr,
    hud_ignore_mouseclick,
    hud_ignore_mousescroll,
    0,
    0,
};

// Settings -----------------------------------------------------------------

struct hud hud_settings = {
    hud_nothing,
    nullptr,
    hud_clear_render_2D,
    hud_ignore_keyboard,
    nullptr,
    hud_ignore_mouseclick,
    nullptr,
    0,
    0,
};

// Controls -----------------------------------------------------------------

struct hud hud_controls = {
    nullptr,
    nullptr,
    hud_clear_render_2D,
    hud_ignore_keyboard,
    nullptr,
    hud_ignore_mouseclick,
    nullptr,
    0,
    0,
};
