/*
 * Keeps the current screen in hud_active and switches screens through hud_change, which runs the
 * new screen's init. Start-up registers a lost-connection callback first, then opens the server
 * list or the game; that callback leads back to the server list. The rest is the in-game screen's
 * callback table and small colour and text helpers.
 */
#include "hud.h"

#include <GL/gl.h>

#include "camera.h"
#include "font.h"
#include "handlers.h"
#include "config.h"
#include "hud_input.h"
#include "hud_menu.h"
#include "hud_models.h"
#include "hud_overlay.h"
#include "match.h"
#include "network.h"
#include "player.h"
#include "redraw.h"
#include "texture.h"
#include "window.h"

struct hud* hud_active;

int32_t exit_confirm;
uint8_t pending_team;
uint8_t blockline_active;
int32_t blockline_start[3];

void hud_change(struct hud* next) {
    config_key_reset_togglestates();
    // Set before init runs, so code called from there already sees the new screen as current.
    hud_active = next;
    redraw_invalidate();
    if(next->init)
        next->init();
}

static void hud_link_lost(void) {
    hud_change(&hud_serverlist);
}

void hud_init(void) {
    network_set_lost_listener(hud_link_lost);
}

void hud_startup(bool browser) {
    hud_init();
    hud_change(browser ? &hud_serverlist : &hud_ingame);
}

// In-game screen ---------------------------------------------------------

static void hud_ingame_init(void) {
    chat_input_mode = 0;
    exit_confirm = 0;
    window_mousemode(0);
    hud_ingame_cursor_taken();
}

// False for spectators, and in first person while screen_state is anything but SCREEN_NONE.
bool hud_ingame_show_localplayer(void) {
    if(players[local_player_id].team == TEAM_SPECTATORS)
        return false;
    return screen_state == SCREEN_NONE || camera_mode != VIEW_FIRST_PERSON;
}

// Scans row by row and the first match wins; without one, row and shade stay unwritten.
bool hud_palette_cell(uint32_t color, int* row, int* shade) {
    for(int i = 0; i < 8; i++)
        for(int j = 0; j < 8; j++)
            if(texture_block_color(j, i) == color) {
                *row = i;
                *shade = j;
                return true;
            }
    return false;
}

// Red sits in the low byte: 0xFF8040 gives red 64, green 128, blue 255.
void hud_color_rgb(uint32_t color) {
    glColor3ub(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF);
}

void hud_font_right(float x, float y, float size, const char* text) {
    font_render(x - font_length(size, text), y, size, text);
}

uint32_t hud_team_color(int team) {
    uint32_t color = 0;
    // A failed lookup yields 0, which draws as black.
    if(!gamestate_team_color(team, &color))
        color = 0;
    return color;
}

void hud_team_color_dark(int team) {
    uint32_t c = hud_team_color(team);
    glColor3f((c & 0xFF) / 255.0F * 0.94F, ((c >> 8) & 0xFF) / 255.0F * 0.94F, ((c >> 16) & 0xFF) / 255.0F * 0.94F);
}

struct hud hud_ingame = {
    hud_ingame_init,
    hud_ingame_render_3D,
    hud_ingame_render_2D,
    hud_ingame_keyboard,
    hud_ingame_mouselocation,
    hud_ingame_mouseclick,
    hud_ingame_mousescroll,
    1,
    0,
};

// The settings and controls screens live in hud_settings.cpp.
