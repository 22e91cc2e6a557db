#include "hud_overlay.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "aabb.h"
#include "camera.h"
#include "config.h"
#include "font.h"
#include "handlers.h"
#include "hud.h"
#include "hud_chat.h"
#include "hud_map.h"
#include "hud_rec.h"
#include "hud_score.h"
#include "layout.h"
#include "match.h"
#include "network.h"
#include "player.h"
#include "sound.h"
#include "texture.h"
#include "weapon.h"
#include "window.h"

const char* const hud_loading_credit = "Cubeward - written by the Cubeward developers";

static const char* const hit_part_names[4] = {"torso", "head", "arms", "legs"};

static const char* const controls_help[18][2] = {
    {"Movement", "W S A D"},    {"Fire", "L. Mouse"},       {"Gunsight", "R. Mouse"},
    {"Weapons", "1-4/Wheel"},   {"Reload", "R"},            {"Jump", "Space"},
    {"Crouch", "CTRL"},         {"Sneak", "V"},             {"Sprint", "SHIFT"},
    {"View Score", "TAB"},      {"Map", "M"},               {"Change Team", ","},
    {"Change Weapon", "."},     {"Global Chat", "T"},       {"Team Chat", "Y"},
    {"Color Select", "Arrow Keys"}, {"Grab Color", "E"},    {"Quit", "ESC"},
};

// Loading screen --------------------------------------------------------------

static void overlay_loading(const struct hud_frame* f) {
    float s = f->s;
    glColor3f(1.0F, 1.0F, 1.0F);
    texture_draw(&texture_splash, (f->w - 0.93333334F * f->h) / 2.0F, 560.0F * s, 0.93333334F * f->h, 0.7F * f->h);

    float fraction = 0.0F;
    if(network_map_total >= 1)
        fraction = (float)network_map_received / (float)network_map_total;
    // A server that sends more than it announced still gets a full bar,
    // not one that runs off its frame.
    fraction = fraction < 0.0F ? 0.0F : fraction > 1.0F ? 1.0F : fraction;
    float left = (f->w - 440.0F * s) / 2.0F;
    float top = 0.25F * f->h;
    glColor3ub(68, 68, 68);
    texture_draw(&texture_white, left + fraction * 440.0F * s, top, (1.0F - fraction) * 440.0F * s, 20.0F * s);
    glColor3ub(255, 255, 50);
    texture_draw(&texture_white, left, top, fraction * 440.0F * s, 20.0F * s);

    char text[64];
    snprintf(text, sizeof(text), "Loading Map %iKB/%iKB", network_map_received / 1024,
             (int)(network_map_total / 1024));
    glColor3ub(69, 69, 69);
    font_centered(f->w / 2.0F, 130.0F * s, 27.0F * s, text);

    font_select(FONT_TERMINAL);
    glColor3f(1.0F, 1.0F, 0.0F);
    font_render(0.0F, 8.0F * s, 8.0F * s, hud_loading_credit);
    font_select(FONT_FIXEDSYS);
}

// Choices ---------------------------------------------------------------------

void hud_prompt_row_layout(float w, float top, float line, const float widths[3], float gap,
                           struct hud_prompt_place out[3]) {
    float half[3] = {widths[0] / 2.0F, widths[1] / 2.0F, widths[2] / 2.0F};
    // The outer prompts make room for the middle one, but stay inside.
    float left = std::max(std::min(w / 4.0F, w / 2.0F - half[1] - gap - half[0]), half[0]);
    float right = std::min(std::max(w * 3.0F / 4.0F, w / 2.0F + half[1] + gap + half[2]), w - half[2]);
    bool fits = left + half[0] + gap <= w / 2.0F - half[1] + 0.01F && w / 2.0F + half[1] + gap <= right - half[2] + 0.01F;
    if(fits) {
        out[0] = {left, top}, out[1] = {w / 2.0F, top}, out[2] = {right, top};
        return;
    }
    // Too narrow for one row: one prompt under the other, in their order.
    for(int k = 0; k < 3; k++)
        out[k] = {w / 2.0F, top - k * line};
}

// Three prompts of one choice, left to right: centred at W/4, W/2 and 3W/4
// under y = 61s where they fit, never over each other.
static void overlay_prompt_row(const struct hud_frame* f, const char* const texts[3]) {
    float size = 18.0F * f->s;
    float widths[3];
    for(int k = 0; k < 3; k++)
        widths[k] = font_length(size, texts[k]);
    struct hud_prompt_place places[3];
    hud_prompt_row_layout(f->w, 61.0F * f->s, 20.0F * f->s, widths, font_length(size, " "), places);
    glColor3f(1.0F, 0.0F, 0.0F);
    for(int k = 0; k < 3; k++)
        font_centered(places[k].x, places[k].y, size, texts[k]);
    glColor3f(1.0F, 1.0F, 1.0F);
}

static void overlay_team_choice(const struct hud_frame* f) {
    char first[64], second[64];
    snprintf(first, sizeof(first), "Press 1 to join %s", gamestate_team_name(TEAM_FIRST));
    snprintf(second, sizeof(second), "Press 2 to join %s", gamestate_team_name(TEAM_SECOND));
    const char* const texts[3] = {first, "Press 3 to spectate", second};
    overlay_prompt_row(f, texts);
}

static void overlay_weapon_choice(const struct hud_frame* f) {
    static const char* const texts[3] = {"Press 1 to select", "Press 2 to select", "Press 3 to select"};
    overlay_prompt_row(f, texts);
}

// Follow camera -----------------------------------------------------------------

static void overlay_respawn_countdown(const struct hud_frame* f) {
    float since = f->now - local_player_death_time;
    int delay = local_player_respawn_time;
    if(since > (float)delay)
        return;
    int n = delay - (int)since;
    char text[32];
    snprintf(text, sizeof(text), "INSERT COIN:%i", n);
    glColor3f(1.0F, 0.0F, 0.0F);
    font_centered(f->w / 2.0F, 53.0F * f->s, 53.0F * f->s, text);
    if(n != respawn_countdown_last) {
        if(n >= 1 && n <= 3)
            sound_create(nullptr, SOUND_LOCAL, n == 1 ? &sound_beep1 : &sound_beep2, 0.0F, 0.0F, 0.0F);
        respawn_countdown_last = (uint8_t)n;
    }
}

static void overlay_follow(const struct hud_frame* f) {
    float s = f->s;
    if(camera_follow_id != local_player_id && camera_follow_id >= 0 && camera_follow_id < PLAYER_SLOTS) {
        const struct player* q = &players[camera_follow_id];
        uint32_t color;
        if(gamestate_team_color(q->team, &color))
            hud_color_rgb(color);
        font_select(FONT_TERMINAL);
        font_centered(f->w / 2.0F, 0.25F * f->h, 8.0F * s, q->name);
        font_select(FONT_FIXEDSYS);
    }
    glColor3f(1.0F, 1.0F, 0.0F);
    font_centered(f->w / 2.0F, f->h, 18.0F * s, "Click to switch players");
    overlay_respawn_countdown(f);
    glColor3f(1.0F, 1.0F, 1.0F);
}

// First person ------------------------------------------------------------------

static struct texture* scope_texture(int weapon) {
    if(weapon == GUN_SMG)
        return &texture_zoom_smg;
    if(weapon == GUN_SHOTGUN)
        return &texture_zoom_shotgun;
    return &texture_zoom_semi;
}

static void overlay_scope(const struct hud_frame* f, const struct player* p) {
    float delay = gun_fire_delay(p->weapon);
    // Right after a shot the scope is larger and raised, settling back over
    // the delay between shots.
    float r = delay > 0.0F ? ((gun_last_shot - f->now) / delay + 1.0F) * 0.25F : 0.0F;
    float h = 1.0F, t = 2.0F;
    if(r > 0.0F) {
        h = 1.0F + r;
        t = 2.0F + r;
    }
    float height = h * f->h;
    float width = 1.3333334F * height;
    texture_draw(scope_texture(p->weapon), (f->w - width) / 2.0F, t * f->h / 2.0F, width, height);
}

// The crosshair as the player set it up: the image, a cross or a dot, in
// their colour and size (pixels at UI scale 1, centred on the window).
static void overlay_crosshair(const struct hud_frame* f) {
    uint32_t c = (uint32_t)settings.crosshair_color;
    glColor3ub((c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF);
    float size = (float)settings.crosshair_size * settings.ui_scale;
    float cx = f->w / 2.0F, cy = f->h / 2.0F;
    if(settings.crosshair_style == CROSSHAIR_CROSS) {
        float thick = fmaxf(1.0F, roundf(size / 8.0F));
        float gap = roundf(size / 6.0F);
        float arm = size / 2.0F - gap;
        texture_draw_empty(cx - size / 2.0F, cy + thick / 2.0F, arm, thick);
        texture_draw_empty(cx + gap, cy + thick / 2.0F, arm, thick);
        texture_draw_empty(cx - thick / 2.0F, cy + size / 2.0F, thick, arm);
        texture_draw_empty(cx - thick / 2.0F, cy - gap, thick, arm);
    } else if(settings.crosshair_style == CROSSHAIR_DOT) {
        float dot = fmaxf(2.0F, roundf(size / 4.0F));
        texture_draw_empty(cx - dot / 2.0F, cy + dot / 2.0F, dot, dot);
    } else {
        texture_draw(&texture_target, cx - size / 2.0F, cy + size / 2.0F, size, size);
    }
}

static void overlay_damage_direction(const struct hud_frame* f, const struct player* p) {
    if(f->now - local_player_last_damage_time > 0.5F)
        return;
    float angle = atan2f(p->orientation.z, p->orientation.x) + 3.1415F -
                  atan2f(camera_z - local_player_last_damage_z, camera_x - local_player_last_damage_x);
    texture_draw_rotated(&texture_indicator, f->w / 2.0F, f->h / 2.0F, 200.0F, 200.0F, angle);
}

static void overlay_health(const struct hud_frame* f) {
    float s = f->s;
    char text[16];
    snprintf(text, sizeof(text), "%i", local_player_health);
    if(local_player_health < 31)
        glColor3f(1.0F, 0.0F, 0.0F);
    else
        glColor3f(1.0F, 1.0F, 1.0F);
    hud_font_right(f->w / 2.0F, 53.0F * s, 53.0F * s, text);
    glColor3f(1.0F, 1.0F, 1.0F);
    texture_draw(&texture_health, f->w / 2.0F, 44.0F * s, 32.0F * s, 32.0F * s);
}

static struct texture* ammo_texture(int weapon) {
    if(weapon == GUN_SMG)
        return &texture_ammo_smg;
    if(weapon == GUN_SHOTGUN)
        return &texture_ammo_shotgun;
    return &texture_ammo_semi;
}

static void overlay_tool_counter(const struct hud_frame* f, const struct player* p) {
    float s = f->s;
    char text[32];
    struct texture* icon;
    float m = 0.0F;
    glColor3f(1.0F, 1.0F, 0.0F);
    if(p->held_item == ITEM_GUN) {
        snprintf(text, sizeof(text), "%i-%i", local_player_magazine, local_player_reserve);
        icon = ammo_texture(p->weapon);
        if(local_player_magazine == 0)
            glColor3f(1.0F, 0.0F, 0.0F);
    } else if(p->held_item == ITEM_GRENADE) {
        snprintf(text, sizeof(text), "%i", local_player_grenades);
        icon = &texture_grenade;
    } else {
        snprintf(text, sizeof(text), "%i", local_player_blocks);
        icon = &texture_block;
        // The block counter makes room for the palette.
        if(p->held_item == ITEM_BLOCK)
            m = truncf(64.0F * s);
    }
    texture_draw(icon, f->w - 44.0F * s - m, 44.0F * s, 32.0F * s, 32.0F * s);
    hud_font_right(f->w - 44.0F * s - m, 53.0F * s, 53.0F * s, text);
    glColor3f(1.0F, 1.0F, 1.0F);
}

static void overlay_palette(const struct hud_frame* f, const struct player* p) {
    float s = f->s;
    uint32_t value = p->block_color.red | (uint32_t)p->block_color.green << 8 | (uint32_t)p->block_color.blue << 16;
    int i, j;
    if(hud_palette_cell(value, &i, &j)) {
        // The frame behind the chosen cell blinks four times a second.
        float grey = ((int)(f->now * 4.0F)) % 2 ? 1.0F : 0.0F;
        glColor3f(grey, grey, grey);
        texture_draw_empty(f->w + (8.0F * j - 65.0F) * s, (65.0F - 8.0F * i) * s, 8.0F * s, 8.0F * s);
    }
    glColor3f(1.0F, 1.0F, 1.0F);
    texture_draw(&texture_color_selection, f->w - 64.0F * s, 64.0F * s, 64.0F * s, 64.0F * s);
}

static void overlay_first_person(const struct hud_frame* f) {
    const struct player* p = &players[local_player_id];
    glColor3f(1.0F, 1.0F, 1.0F);
    if(p->held_item == ITEM_GUN && (p->buttons & BUTTON_SECONDARY))
        overlay_scope(f, p);
    else
        overlay_crosshair(f);
    glColor3f(1.0F, 1.0F, 1.0F);
    overlay_damage_direction(f, p);
    overlay_health(f);
    overlay_tool_counter(f, p);
    if(p->held_item == ITEM_BLOCK)
        overlay_palette(f, p);
}

// Overview, aim target, prompts, corner ---------------------------------------------

static void overlay_controls(const struct hud_frame* f) {
    float s = f->s;
    glColor3f(1.0F, 1.0F, 1.0F);
    texture_draw(&texture_splash, (f->w - 240.0F * s) / 2.0F, 599.0F * s, 240.0F * s, 180.0F * s);
    glColor3f(1.0F, 1.0F, 0.0F);
    font_centered(f->w / 2.0F, 420.0F * s, 27.0F * s, "CONTROLS");
    float gap = font_length(18.0F * s, " ");
    for(int r = 0; r < 18; r++) {
        float y = (393.0F - 18.0F * r) * s;
        hud_font_right(f->w / 2.0F, y, 18.0F * s, controls_help[r][0]);
        font_render(f->w / 2.0F + gap, y, 18.0F * s, controls_help[r][1]);
    }
}

static void overlay_aim_target(const struct hud_frame* f) {
    if(aim_part < 0 || aim_part > 3)
        return;
    const struct player* target = &players[aim_player_id];
    uint8_t own = players[local_player_id].team;
    if(own != TEAM_SPECTATORS && own != target->team)
        return;
    uint32_t color;
    if(gamestate_team_color(target->team, &color))
        hud_color_rgb(color);
    else
        glColor3f(1.0F, 1.0F, 1.0F);
    char text[64];
    snprintf(text, sizeof(text), "%s's %s", target->name, hit_part_names[aim_part]);
    font_select(FONT_TERMINAL);
    font_centered(f->w / 2.0F, 0.2F * f->h, 8.0F * f->s, text);
    font_select(FONT_FIXEDSYS);
}

static void overlay_exit_prompt(const struct hud_frame* f) {
    float s = f->s;
    const char* prompt = "Leave the match? Y/N";
    glColor3f(1.0F, 0.0F, 0.0F);
    font_render((f->w - font_length(53.0F * s, prompt)) / 2.0F, 0.5F * f->h + 53.0F * s, 53.0F * s, prompt);
    int seconds = (int)f->now;
    char text[48];
    snprintf(text, sizeof(text), "Playing for %im%is", seconds / 60, seconds % 60);
    hud_font_right(f->w, f->h, 27.0F * s, text);
}

static void overlay_notice(const struct hud_frame* f) {
    if(f->now - notice.start >= notice.duration)
        return;
    glColor3f(1.0F, 0.0F, 0.0F);
    font_centered(f->w / 2.0F, 0.5F * f->h, 53.0F * f->s, notice.text);
}

// The server's status line, centred above the notice while it is fresh.
static void overlay_server_status(const struct hud_frame* f) {
    float age = f->now - server_status.start;
    if(!server_status.text[0] || age < 0.0F || age >= HANDLERS_STATUS_SECONDS)
        return;
    glColor3f(1.0F, 0.95F, 0.7F);
    font_centered(f->w / 2.0F, 0.68F * f->h, 20.0F * f->s, server_status.text);
    layout_add_text_centred("server_status", f->w / 2.0F, 0.68F * f->h, 20.0F * f->s, server_status.text);
}

static void overlay_corner(const struct hud_frame* f) {
    if(!settings.show_fps)
        return;
    float s = f->s;
    char text[32];
    font_select(FONT_FIXEDSYS);
    glColor3f(1.0F, 1.0F, 1.0F);
    // A recording has no link to measure.
    if(!network_playback()) {
        snprintf(text, sizeof(text), "PING: %ims", network_ping());
        font_render(11.0F * s, 0.33F * f->h, 20.0F * s, text);
    }
    snprintf(text, sizeof(text), "FPS: %i", fps);
    font_render(11.0F * s, 0.33F * f->h - 20.0F * s, 20.0F * s, text);
}

// The match's heads-up display, steps 4 to 15 of the pass.
static void overlay_match(const struct hud_frame* f) {
    if(screen_state == SCREEN_TEAM_SELECT)
        overlay_team_choice(f);
    if(screen_state == SCREEN_GUN_SELECT)
        overlay_weapon_choice(f);
    if(window_key_down(BINDING_VIEW_SCORE) || camera_mode == VIEW_OVERVIEW)
        hud_score_render(f);
    if(camera_mode == VIEW_FOLLOW)
        overlay_follow(f);
    if(camera_mode == VIEW_FIRST_PERSON)
        overlay_first_person(f);
    if(camera_mode == VIEW_OVERVIEW)
        overlay_controls(f);
    else
        hud_chat_render(f);
    glColor3f(1.0F, 1.0F, 1.0F);
    hud_capture_bar_render(f);
    if(camera_mode != VIEW_OVERVIEW)
        hud_map_render(f);
    overlay_aim_target(f);
    if(exit_confirm)
        overlay_exit_prompt(f);
    overlay_server_status(f);
    overlay_notice(f);
    glColor3f(1.0F, 1.0F, 1.0F);
}

void hud_ingame_render_2D(float scalex, float scalef) {
    (void)scalex;
    hud_ingame.render_localplayer = hud_ingame_show_localplayer();
    struct hud_frame f = {(float)settings.xres, (float)settings.yres, scalef, (float)player_clock()};
    if(network_map_loading) {
        overlay_loading(&f);
        overlay_corner(&f);
        return;
    }
    if(window_key_down(BINDING_HIDE_HUD))
        return;
    // Text over the world gets a dark outline one pixel (at 600 lines) wide,
    // so that white letters stay readable on snow and sky.
    font_outline(f.s);
    overlay_match(&f);
    overlay_corner(&f);
    hud_rec_draw(&f);
    font_outline(0.0F);
}
