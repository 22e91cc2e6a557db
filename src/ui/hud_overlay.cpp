#include "hud_overlay.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "aabb.h"
#include "camera.h"
#include "config.h"
#include "font.h"
#include "handlers.h"
#include "hud.h"
#include "hud_chat.h"
#include "hud_layout.h"
#include "hud_map.h"
#include "hud_models.h"
#include "hud_rec.h"
#include "hud_score.h"
#include "layout.h"
#include "match.h"
#include "layout.h"
#include "network.h"
#include "player.h"
#include "sound.h"
#include "texture.h"
#include "weapon.h"
#include "window.h"

const char* const hud_loading_credit = "Cubeward - written by the Cubeward developers";

static const char* const hit_part_names[4] = {"torso", "head", "arms", "legs"};

#define CONTROLS_ROWS 22
static const char* const controls_help[CONTROLS_ROWS][2] = {
    {"Movement", "W S A D"},      {"Fire", "L. Mouse"},          {"Gunsight", "R. Mouse"},
    {"Weapons", "1-4/Wheel"},     {"Reload", "R"},               {"Jump", "Space"},
    {"Crouch", "CTRL"},           {"Sneak", "V"},                {"Sprint", "SHIFT"},
    {"View Score", "TAB"},        {"Map", "M"},                  {"Change Team", ","},
    {"Change Weapon", "."},       {"Global Chat", "T"},          {"Team Chat", "Y"},
    {"Color Select", "Arrow Keys"}, {"Grab Color", "E"},         {"Last Tool", "Q"},
    {"Record", "F8"},             {"Screenshot", "F5"},          {"Hide HUD", "F6"},
    {"Quit", "ESC"},
};

// The rows after the classic ones name the key bound now (the text above
// is the default's, shown when a key has no name).
static const struct {
    const char* action;
    int binding;
} controls_bound[] = {
    {"Last Tool", BINDING_LAST_TOOL},
    {"Record", BINDING_RECORD_DEMO},
    {"Screenshot", BINDING_SCREENSHOT},
    {"Hide HUD", BINDING_HIDE_HUD},
};

static const char* controls_key(int row) {
    for(const auto& b : controls_bound) {
        if(strcmp(b.action, controls_help[row][0]) != 0)
            continue;
        const struct config_key* key = config_key_find(b.binding);
        const char* name = key ? window_key_name(key->key) : nullptr;
        return name ? name : controls_help[row][1];
    }
    return controls_help[row][1];
}

// The red of prompts and warnings: strong, but not the pure red that
// vanishes on dark ground.
static void color_warning(void) {
    glColor3f(1.0F, 0.25F, 0.2F);
}

// Text drawn and reported: the line's top at `top`, centred on x.
static struct layout_box text_centred(const char* name, float x, float top, float size, const char* text) {
    font_centered(x, top, size, text);
    return layout_add_text_centred(name, x, top, size, text);
}

static struct layout_box text_left(const char* name, float x, float top, float size, const char* text) {
    font_render(x, top, size, text);
    return layout_add_text(name, x, top, size, text);
}

static struct layout_box text_right(const char* name, float x, float top, float size, const char* text) {
    hud_font_right(x, top, size, text);
    return layout_add_text_right(name, x, top, size, text);
}

// The line top that puts the top of the text's box at `box_top`.
static float line_top_for(float box_top, float size) {
    struct layout_box b = layout_text_box(0.0F, 0.0F, size, "");
    return box_top - b.y1;
}

// Loading screen --------------------------------------------------------------

// From the bottom: the credit, the transfer's text, its bar, and the splash
// picture filling what is left, never behind any of them.
static void overlay_loading(const struct hud_frame* f) {
    const struct hud_places* p = hud_places_now();
    float s = f->s, m = p->margin;

    font_select(FONT_TERMINAL);
    float credit_size = hud_text_fit(8.0F * s, hud_loading_credit, f->w - 2.0F * m);
    float credit_top = line_top_for(m + hud_text_height(credit_size), credit_size);
    glColor3f(1.0F, 1.0F, 0.0F);
    struct layout_box credit = text_centred("loading/credit", f->w / 2.0F, credit_top, credit_size, hud_loading_credit);
    font_select(FONT_FIXEDSYS);

    char text[64];
    snprintf(text, sizeof(text), "Loading Map %iKB/%iKB", network_map_received / 1024,
             (int)(network_map_total / 1024));
    float size = hud_text_fit(27.0F * s, text, f->w - 2.0F * m);
    float text_top = line_top_for(std::max(credit.y1, p->bottom.y1) + m + hud_text_height(size), size);
    // Light grey on the black: readable, and quieter than the bar.
    glColor3ub(200, 200, 200);
    struct layout_box line = text_centred("loading/text", f->w / 2.0F, text_top, size, text);

    float fraction = 0.0F;
    if(network_map_total >= 1)
        fraction = (float)network_map_received / (float)network_map_total;
    // A server that sends more than it announced still gets a full bar,
    // not one that runs off its frame.
    fraction = fraction < 0.0F ? 0.0F : fraction > 1.0F ? 1.0F : fraction;
    float bar_w = std::min(440.0F * s, f->w - 2.0F * m), left = (f->w - bar_w) / 2.0F;
    float top = line.y1 + m + 20.0F * s;
    glColor3ub(68, 68, 68);
    texture_draw(&texture_white, left + fraction * bar_w, top, (1.0F - fraction) * bar_w, 20.0F * s);
    glColor3ub(255, 255, 50);
    texture_draw(&texture_white, left, top, fraction * bar_w, 20.0F * s);
    layout_add("loading/bar", left, top - 20.0F * s, left + bar_w, top);

    // The splash keeps its 4:3 shape in the room above the bar.
    float room_w = f->w - 2.0F * m, room_h = f->h - m - (top + m);
    float pic_h = std::max(0.0F, std::min(room_h, room_w * 0.75F)), pic_w = pic_h / 0.75F;
    float pic_top = f->h - m - (room_h - pic_h) / 2.0F;
    glColor3f(1.0F, 1.0F, 1.0F);
    texture_draw(&texture_splash, (f->w - pic_w) / 2.0F, pic_top, pic_w, pic_h);
    layout_add("loading/splash", (f->w - pic_w) / 2.0F, pic_top - pic_h, (f->w + pic_w) / 2.0F, pic_top);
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

// The texts of the open choice: three prompts, and under each gun's prompt
// its name and figures.
struct choice_texts {
    char prompt[3][64];
    char detail[3][2][64];
    bool details;
    // A living player is killed by a change of team or gun: said first.
    bool warning;
};

static const char* const choice_warning = "Changing costs you a respawn";
// Its size in units: near the prompts', so the warning is read with them.
#define CHOICE_WARNING_SIZE 16.0F

static void choice_texts_fill(struct choice_texts* t) {
    t->details = screen_state == SCREEN_GUN_SELECT;
    const struct player* me = &players[local_player_id];
    t->warning = me->connected && me->alive && me->team != TEAM_SPECTATORS && camera_mode != VIEW_OVERVIEW;
    if(screen_state == SCREEN_TEAM_SELECT) {
        snprintf(t->prompt[0], sizeof(t->prompt[0]), "Press 1 to join %s", gamestate_team_name(TEAM_FIRST));
        snprintf(t->prompt[1], sizeof(t->prompt[1]), "Press 3 to spectate");
        snprintf(t->prompt[2], sizeof(t->prompt[2]), "Press 2 to join %s", gamestate_team_name(TEAM_SECOND));
        return;
    }
    for(int k = 0; k < 3; k++) {
        snprintf(t->prompt[k], sizeof(t->prompt[k]), "Press %i: %s", k + 1, gun_name(k));
        gun_describe(k, t->detail[k][0], sizeof(t->detail[k][0]), t->detail[k][1], sizeof(t->detail[k][1]));
    }
}

// The three prompts (and gun lines) of a choice in the band `band`, with
// their tops from `top` down; returns the lowest point reached.
static float choice_prompts(const struct layout_box band, float top, float k, const struct choice_texts* t) {
    float w = band.x1 - band.x0, size = 18.0F * k;
    float widths[3];
    for(int i = 0; i < 3; i++)
        widths[i] = font_length(size, t->prompt[i]);
    struct hud_prompt_place places[3];
    float line = hud_text_height(size) + 2.0F * k;
    hud_prompt_row_layout(w, top, line, widths, font_length(size, " "), places);
    bool row = places[1].y == places[0].y;
    float lowest = top;
    static const char* const names[3] = {"choice/prompt1", "choice/prompt2", "choice/prompt3"};
    static const char* const details[3] = {"choice/detail1", "choice/detail2", "choice/detail3"};
    for(int i = 0; i < 3; i++) {
        color_warning();
        float x = band.x0 + places[i].x;
        struct layout_box b = text_centred(names[i], x, places[i].y, hud_text_fit(size, t->prompt[i], w), t->prompt[i]);
        lowest = std::min(lowest, b.y0);
    }
    if(t->warning) {
        glColor3f(1.0F, 1.0F, 0.4F);
        float wsize = hud_text_fit(CHOICE_WARNING_SIZE * k, choice_warning, w);
        struct layout_box b =
            text_centred("choice/warning", band.x0 + w / 2.0F, line_top_for(lowest - 2.0F * k, wsize), wsize, choice_warning);
        lowest = b.y0;
    }
    if(!t->details)
        return lowest;
    // The gun's two lines: under their prompts in a row, else one pair
    // under the other.
    float detail_size = 14.0F * k, column = row ? w / 3.0F - 4.0F * k : w;
    float pitch = hud_text_height(detail_size) + 2.0F * k;
    float detail_top = line_top_for(lowest - 2.0F * k, detail_size);
    glColor3f(1.0F, 1.0F, 1.0F);
    char name[40];
    for(int i = 0; i < 3; i++)
        for(int j = 0; j < 2; j++) {
            float fitted = hud_text_fit(detail_size, t->detail[i][j], column);
            float x = row ? band.x0 + w * (i + 0.5F) / 3.0F : band.x0 + w / 2.0F;
            float y = detail_top - (float)(row ? j : i * 2 + j) * pitch;
            snprintf(name, sizeof(name), "%s_%i", details[i], j + 1);
            struct layout_box b = text_centred(name, x, y, fitted, t->detail[i][j]);
            lowest = std::min(lowest, b.y0);
        }
    return lowest;
}

// Height of the prompts and gun lines at factor k (measured by laying
// them out off screen through the same code path's arithmetic).
static float choice_text_height(float w, float k, const struct choice_texts* t) {
    float size = 18.0F * k;
    float widths[3];
    for(int i = 0; i < 3; i++)
        widths[i] = font_length(size, t->prompt[i]);
    struct hud_prompt_place places[3];
    float line = hud_text_height(size) + 2.0F * k;
    hud_prompt_row_layout(w, 0.0F, line, widths, font_length(size, " "), places);
    bool row = places[1].y == places[0].y;
    float height = (row ? 1.0F : 3.0F) * line;
    if(t->warning)
        height += hud_text_height(CHOICE_WARNING_SIZE * k) + 2.0F * k;
    if(t->details)
        height += (row ? 2.0F : 6.0F) * (hud_text_height(14.0F * k) + 2.0F * k) + 2.0F * k;
    return height;
}

// The choice in `band`: the model slots (filled by the 3D pass) over the
// prompts.
static void choice_render(struct layout_box band, float s) {
    struct choice_texts t;
    choice_texts_fill(&t);
    float w = band.x1 - band.x0, room = band.y1 - band.y0;
    float k = s, text_h = choice_text_height(w, k, &t);
    // The texts shrink only when even the models' least room is gone.
    if(text_h > room * 0.6F)
        k = s * std::max(0.1F, room * 0.6F / std::max(text_h, 1.0F));
    text_h = choice_text_height(w, k, &t);
    struct layout_box slots[3];
    int n = hud_choice_slots(band, text_h, s, slots);
    static const char* const names[3] = {"choice/model1", "choice/model2", "choice/model3"};
    for(int i = 0; i < n; i++)
        layout_add_box(names[i], slots[i]);
    choice_prompts(band, line_top_for(band.y0 + text_h, 18.0F * k), k, &t);
    glColor3f(1.0F, 1.0F, 1.0F);
}

int hud_choice_slots(struct layout_box band, float text_height, float s, struct layout_box out[3]) {
    int n = screen_state == SCREEN_GUN_SELECT ? 3 : screen_state == SCREEN_TEAM_SELECT ? 2 : 0;
    float w = band.x1 - band.x0;
    float side = std::min({160.0F * s, band.y1 - band.y0 - text_height - 4.0F * s, w / 4.0F - 8.0F * s});
    side = std::max(side, 0.0F);
    float bottom = band.y0 + text_height + 4.0F * s;
    for(int i = 0; i < n; i++) {
        // Over the prompts' places in a row (a quarter, the middle, three
        // quarters); the two team figures over the outer prompts.
        int column = n == 2 ? i * 2 : i;
        float cx = band.x0 + w * (column + 1.0F) / 4.0F;
        out[i] = {cx - side / 2.0F, bottom, cx + side / 2.0F, bottom + side};
    }
    return n;
}

struct layout_box hud_choice_band(void) {
    const struct hud_places* p = hud_places_now();
    if(camera_mode == VIEW_OVERVIEW) {
        // The lower part of the overview: its upper part holds the lists.
        struct layout_box v = p->view;
        return {v.x0, v.y0, v.x1, v.y0 + (v.y1 - v.y0) * 0.42F};
    }
    return p->centre;
}

float hud_choice_text_height(void) {
    struct choice_texts t;
    choice_texts_fill(&t);
    struct layout_box band = hud_choice_band();
    float s = hud_places_now()->s, w = band.x1 - band.x0, room = band.y1 - band.y0;
    float k = s, text_h = choice_text_height(w, k, &t);
    if(text_h > room * 0.6F)
        k = s * std::max(0.1F, room * 0.6F / std::max(text_h, 1.0F));
    return choice_text_height(w, k, &t);
}

// The centre band ------------------------------------------------------------------

// One centred text of the band: its name, colour, face, size and text.
struct centre_item {
    const char* name;
    float r, g, b;
    int face;
    float size;
    char text[300];
};

#define CENTRE_ITEMS 10
struct centre_list {
    struct centre_item items[CENTRE_ITEMS];
    int count;
};

static struct centre_item* centre_add(struct centre_list* l, const char* name, int face, float size) {
    if(l->count >= CENTRE_ITEMS)
        return nullptr;
    struct centre_item* it = &l->items[l->count++];
    it->name = name;
    it->r = it->g = it->b = 1.0F;
    it->face = face;
    it->size = size;
    it->text[0] = 0;
    return it;
}

static void item_color(struct centre_item* it, float r, float g, float b) {
    it->r = r, it->g = g, it->b = b;
}

// A team's colour, lifted as the chat lifts dark colours.
static void item_team_color(struct centre_item* it, uint32_t color) {
    color = hud_chat_readable(color);
    item_color(it, (color & 0xFF) / 255.0F, ((color >> 8) & 0xFF) / 255.0F, ((color >> 16) & 0xFF) / 255.0F);
}

static void items_follow(struct centre_list* l, const struct hud_frame* f) {
    if(camera_mode != VIEW_FOLLOW)
        return;
    struct centre_item* it = centre_add(l, "switch", FONT_FIXEDSYS, 18.0F * f->s);
    if(it) {
        item_color(it, 1.0F, 1.0F, 0.0F);
        snprintf(it->text, sizeof(it->text), "Click to switch players");
    }
}

static void items_notice(struct centre_list* l, const struct hud_frame* f) {
    if(f->now - notice.start >= notice.duration)
        return;
    struct centre_item* it = centre_add(l, "notice", FONT_FIXEDSYS, 53.0F * f->s);
    if(it) {
        item_color(it, 1.0F, 0.25F, 0.2F);
        snprintf(it->text, sizeof(it->text), "%s", notice.text);
    }
}

static void items_exit(struct centre_list* l, const struct hud_frame* f) {
    if(!exit_confirm)
        return;
    struct centre_item* it = centre_add(l, "exit", FONT_FIXEDSYS, 53.0F * f->s);
    if(it) {
        item_color(it, 1.0F, 0.25F, 0.2F);
        snprintf(it->text, sizeof(it->text), "Leave the match? Y/N");
    }
    it = centre_add(l, "exit_time", FONT_FIXEDSYS, 27.0F * f->s);
    if(it) {
        item_color(it, 1.0F, 0.25F, 0.2F);
        int seconds = (int)f->now;
        snprintf(it->text, sizeof(it->text), "Playing for %im%is", seconds / 60, seconds % 60);
    }
}

// The server's status line while it is fresh.
static void items_status(struct centre_list* l, const struct hud_frame* f) {
    float age = f->now - server_status.start;
    if(!server_status.text[0] || age < 0.0F || age >= HANDLERS_STATUS_SECONDS)
        return;
    struct centre_item* it = centre_add(l, "status", FONT_FIXEDSYS, 20.0F * f->s);
    if(it) {
        item_color(it, 1.0F, 0.95F, 0.7F);
        snprintf(it->text, sizeof(it->text), "%s", server_status.text);
    }
}

// Under the cause of death, while the killer is still there: the key that
// shows how it happened.
static void items_replay_offer(struct centre_list* l, const struct hud_frame* f) {
    int k = local_player_killer;
    const struct config_key* binding = config_key_find(BINDING_INSTANT_REPLAY);
    const char* key = binding ? window_key_name(binding->key) : nullptr;
    if(k < 0 || k >= PLAYER_SLOTS || k == local_player_id || !players[k].connected || !key)
        return;
    struct centre_item* it = centre_add(l, "death_replay", FONT_FIXEDSYS, 16.0F * f->s);
    if(it)
        snprintf(it->text, sizeof(it->text), "Press %s to watch how you died", key);
}

// The respawn wait: what killed the player, then the seconds left (not
// for a spectator, who never respawns); beeps on the last three.
static void items_respawn(struct centre_list* l, const struct hud_frame* f) {
    if(camera_mode != VIEW_FOLLOW || players[local_player_id].team == TEAM_SPECTATORS)
        return;
    float since = f->now - local_player_death_time;
    int delay = local_player_respawn_time;
    if(since > (float)delay)
        return;
    struct centre_item* it;
    if(local_player_death_text[0] && (it = centre_add(l, "death", FONT_FIXEDSYS, 27.0F * f->s))) {
        snprintf(it->text, sizeof(it->text), "%s", local_player_death_text);
    }
    items_replay_offer(l, f);
    int n = delay - (int)since;
    if((it = centre_add(l, "respawn", FONT_FIXEDSYS, 53.0F * f->s))) {
        item_color(it, 1.0F, 0.25F, 0.2F);
        if(settings.classic_countdown)
            snprintf(it->text, sizeof(it->text), "INSERT COIN:%i", n);
        else
            snprintf(it->text, sizeof(it->text), "Respawn in %i", n);
    }
    if(n != respawn_countdown_last) {
        if(n >= 1 && n <= 3)
            sound_create(nullptr, SOUND_LOCAL, n == 1 ? &sound_beep1 : &sound_beep2, 0.0F, 0.0F, 0.0F);
        respawn_countdown_last = (uint8_t)n;
    }
}

static void items_watched(struct centre_list* l, const struct hud_frame* f) {
    if(camera_mode != VIEW_FOLLOW || camera_follow_id == local_player_id || camera_follow_id < 0 ||
       camera_follow_id >= PLAYER_SLOTS)
        return;
    const struct player* q = &players[camera_follow_id];
    struct centre_item* it = centre_add(l, "watched", FONT_TERMINAL, 11.0F * f->s);
    if(!it)
        return;
    uint32_t color;
    if(gamestate_team_color(q->team, &color))
        item_team_color(it, color);
    snprintf(it->text, sizeof(it->text), "%s", q->name);
}

static void items_aim(struct centre_list* l, const struct hud_frame* f) {
    if(aim_part < 0 || aim_part > 3)
        return;
    const struct player* target = &players[aim_player_id];
    uint8_t own = players[local_player_id].team;
    if(own != TEAM_SPECTATORS && own != target->team)
        return;
    struct centre_item* it = centre_add(l, "aim", FONT_TERMINAL, 11.0F * f->s);
    if(!it)
        return;
    uint32_t color;
    if(gamestate_team_color(target->team, &color))
        item_team_color(it, color);
    snprintf(it->text, sizeof(it->text), "%s's %s", target->name, hit_part_names[aim_part]);
}

// The band's texts split around the crosshair: notices and prompts above
// it, the respawn wait and names under it.
static void centre_column(struct layout_box band, const struct centre_list* l, float gap, bool capture) {
    float w = band.x1 - band.x0;
    float sizes[CENTRE_ITEMS];
    struct hud_stack st;
    hud_stack_begin(&st, band, gap);
    for(int i = 0; i < l->count; i++) {
        font_select(l->items[i].face);
        sizes[i] = hud_text_fit(l->items[i].size, l->items[i].text, w);
        hud_stack_add(&st, hud_text_height(sizes[i]));
    }
    if(capture)
        hud_stack_add(&st, 20.0F * hud_places_now()->s);
    float k = hud_stack_fit(&st);
    char name[40];
    // Small sizes do not shrink quite in proportion: each item also starts
    // under the one drawn before it.
    float floor = band.y1;
    for(int i = 0; i < l->count; i++) {
        const struct centre_item* it = &l->items[i];
        font_select(it->face);
        float size = k < 1.0F ? hud_size_step(sizes[i] * k) : sizes[i], top = std::min(hud_stack_next(&st), floor);
        glColor3f(it->r, it->g, it->b);
        snprintf(name, sizeof(name), "centre/%s", it->name);
        if(size >= FONT_SIZE_MIN) {
            struct layout_box b = text_centred(name, (band.x0 + band.x1) / 2.0F, line_top_for(top, size), size, it->text);
            floor = b.y0 - gap * k;
        }
    }
    font_select(FONT_FIXEDSYS);
    if(capture) {
        float top = std::min(hud_stack_next(&st), floor), height = 20.0F * hud_places_now()->s * k;
        hud_capture_bar_render(band, top, std::min(height, std::max(0.0F, top - band.y0)));
    }
    glColor3f(1.0F, 1.0F, 1.0F);
}

// The height a column of the items needs at full size.
static float centre_need(const struct centre_list* l, struct layout_box band, bool capture) {
    float need = 0.0F, gap = 4.0F * hud_places_now()->s;
    for(int i = 0; i < l->count; i++) {
        font_select(l->items[i].face);
        need += hud_text_height(hud_text_fit(l->items[i].size, l->items[i].text, band.x1 - band.x0)) + gap;
    }
    font_select(FONT_FIXEDSYS);
    return need + (capture ? 20.0F * hud_places_now()->s + gap : 0.0F);
}

static void overlay_centre(const struct hud_frame* f) {
    const struct hud_places* p = hud_places_now();
    struct layout_box band = p->centre;
    // The choice takes the lower part of the band in first person.
    if(screen_state != SCREEN_NONE && camera_mode != VIEW_OVERVIEW) {
        struct layout_box lower = {band.x0, band.y0, band.x1, band.y0 + (band.y1 - band.y0) * 0.5F};
        choice_render(lower, f->s);
        band.y0 = lower.y1 + p->margin;
    }
    struct centre_list above = {}, below = {};
    items_follow(&above, f);
    items_exit(&above, f);
    items_status(&above, f);
    items_notice(&above, f);
    items_respawn(&below, f);
    items_watched(&below, f);
    items_aim(&below, f);
    bool capture = hud_capture_fraction(f->now) >= 0.0F;
    // Clear of the crosshair where both halves hold their texts; else (and
    // always without a crosshair) the band is shared by what each needs.
    float keep = 24.0F * f->s, mid = f->h / 2.0F;
    struct layout_box upper = {band.x0, std::max(band.y0, mid + keep), band.x1, band.y1};
    struct layout_box lower = {band.x0, band.y0, band.x1, std::min(band.y1, mid - keep)};
    float need_up = centre_need(&above, band, false), need_down = centre_need(&below, band, capture);
    // (A little shrinking is better than texts over the crosshair.)
    bool cramped = need_up * 0.7F > upper.y1 - upper.y0 || need_down * 0.7F > lower.y1 - lower.y0;
    if(camera_mode != VIEW_FIRST_PERSON || cramped) {
        float share = need_up + need_down > 0.0F ? need_down / (need_up + need_down) : 0.5F;
        float split = band.y0 + (band.y1 - band.y0) * share;
        upper = {band.x0, split + p->margin / 2.0F, band.x1, band.y1};
        lower = {band.x0, band.y0, band.x1, split - p->margin / 2.0F};
    }
    centre_column(upper, &above, 4.0F * f->s, false);
    centre_column(lower, &below, 4.0F * f->s, capture);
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

// Seconds a hit or kill marker stays.
#define HIT_MARKER_SECONDS 0.3F

// Four short diagonal strokes around the crosshair when the own shot hit a
// player; larger, red and longer-lived for a kill.
static void overlay_hit_marker(const struct hud_frame* f) {
    float since_kill = f->now - local_player_last_kill_time, since_hit = f->now - gun_last_hit;
    bool kill = since_kill >= 0.0F && since_kill < 2.0F * HIT_MARKER_SECONDS;
    bool hit = since_hit >= 0.0F && since_hit < HIT_MARKER_SECONDS;
    if(!kill && !hit)
        return;
    float s = f->s, inner = (kill ? 10.0F : 7.0F) * s, outer = (kill ? 22.0F : 14.0F) * s;
    float thick = std::max(1.0F, (kill ? 3.0F : 2.0F) * s);
    if(kill)
        glColor3f(1.0F, 0.2F, 0.15F);
    else
        glColor3f(1.0F, 1.0F, 1.0F);
    float cx = f->w / 2.0F, cy = f->h / 2.0F, mid = (inner + outer) / 2.0F, length = (outer - inner) * 1.41421F;
    for(int q = 0; q < 4; q++) {
        float dx = q & 1 ? 1.0F : -1.0F, dy = q & 2 ? 1.0F : -1.0F;
        float angle = dx * dy > 0.0F ? -0.785398F : 0.785398F;
        texture_draw_empty_rotated(cx + dx * mid, cy + dy * mid, thick, length, angle);
    }
    glColor3f(1.0F, 1.0F, 1.0F);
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
    text_right("bottom/health", f->w / 2.0F, 53.0F * s, 53.0F * s, text);
    glColor3f(1.0F, 1.0F, 1.0F);
    texture_draw(&texture_health, f->w / 2.0F, 44.0F * s, 32.0F * s, 32.0F * s);
    layout_add("bottom/health_icon", f->w / 2.0F, 12.0F * s, f->w / 2.0F + 32.0F * s, 44.0F * s);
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
    layout_add("bottom/tool_icon", f->w - 44.0F * s - m, 12.0F * s, f->w - 12.0F * s - m, 44.0F * s);
    text_right("bottom/tool", f->w - 44.0F * s - m, 53.0F * s, 53.0F * s, text);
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
    layout_add("bottom/palette", f->w - 65.0F * s, 0.0F, f->w, 65.0F * s);
}

static void overlay_first_person(const struct hud_frame* f) {
    const struct player* p = &players[local_player_id];
    glColor3f(1.0F, 1.0F, 1.0F);
    if(p->held_item == ITEM_GUN && (p->buttons & BUTTON_SECONDARY))
        overlay_scope(f, p);
    else
        overlay_crosshair(f);
    overlay_hit_marker(f);
    glColor3f(1.0F, 1.0F, 1.0F);
    overlay_damage_direction(f, p);
    overlay_health(f);
    overlay_tool_counter(f, p);
    if(p->held_item == ITEM_BLOCK)
        overlay_palette(f, p);
}

// Overview: the controls help in the middle of the lists ----------------------------

// The help block (picture when `splash`, title, rows) at factor k: its
// width and height.
static void controls_measure(float k, bool splash, float* width, float* height) {
    float gap = font_length(18.0F * k, " "), left = 0.0F, right = 0.0F;
    for(int r = 0; r < CONTROLS_ROWS; r++) {
        left = std::max(left, font_length(18.0F * k, controls_help[r][0]));
        right = std::max(right, font_length(18.0F * k, controls_key(r)));
    }
    *width = std::max({2.0F * std::max(left, right + gap), splash ? 240.0F * k : 0.0F, font_length(27.0F * k, "CONTROLS")});
    *height = (splash ? 184.0F * k : 0.0F) + hud_text_height(27.0F * k) + 4.0F * k + CONTROLS_ROWS * 18.0F * k;
}

// The rows are drawn at least this many pixels high when the room allows:
// the picture above them gives way first.
#define CONTROLS_LEGIBLE_PX 12.0F

// The factor that fits the block into `room` (at most s), and whether the
// picture is shown.
static float controls_fit(struct layout_box room, float s, bool* splash) {
    auto fit = [&](bool with) {
        float width, height;
        controls_measure(s, with, &width, &height);
        return s * std::min({1.0F, (room.x1 - room.x0) / std::max(width, 1.0F), (room.y1 - room.y0) / std::max(height, 1.0F)});
    };
    float k = fit(true);
    *splash = 18.0F * k >= CONTROLS_LEGIBLE_PX;
    return *splash ? k : fit(false);
}

struct layout_box hud_controls_box(struct layout_box room, float s) {
    bool splash;
    float k = controls_fit(room, s, &splash), width, height;
    controls_measure(k, splash, &width, &height);
    float cx = (room.x0 + room.x1) / 2.0F;
    return {cx - width / 2.0F, room.y1 - height, cx + width / 2.0F, room.y1};
}

static void overlay_controls(struct layout_box room, float s) {
    struct layout_box box = hud_controls_box(room, s);
    bool splash;
    float k = controls_fit(room, s, &splash);
    float cx = (box.x0 + box.x1) / 2.0F, top = box.y1;
    glColor3f(1.0F, 1.0F, 1.0F);
    if(splash) {
        texture_draw(&texture_splash, cx - 120.0F * k, top, 240.0F * k, 180.0F * k);
        layout_add("controls/splash", cx - 120.0F * k, top - 180.0F * k, cx + 120.0F * k, top);
        top -= 184.0F * k;
    }
    glColor3f(1.0F, 1.0F, 0.0F);
    struct layout_box title = text_centred("controls/title", cx, line_top_for(top, 27.0F * k), 27.0F * k, "CONTROLS");
    float gap = font_length(18.0F * k, " "), y = title.y0 - 4.0F * k;
    for(int r = 0; r < CONTROLS_ROWS; r++) {
        hud_font_right(cx, y, 18.0F * k, controls_help[r][0]);
        font_render(cx + gap, y, 18.0F * k, controls_key(r));
        y -= 18.0F * k;
    }
    layout_add("controls/rows", box.x0, y, box.x1, title.y0 - 4.0F * k);
}

// The overview: the choice (when open) in its lower part, the controls
// help in the middle of the upper part with the team lists at its sides.
static void overlay_overview(const struct hud_frame* f) {
    const struct hud_places* p = hud_places_now();
    struct layout_box upper = p->view;
    if(screen_state != SCREEN_NONE) {
        struct layout_box band = hud_choice_band();
        choice_render(band, f->s);
        upper.y0 = band.y1 + p->margin;
    }
    // The exit prompt and notices take the help's place while they show.
    struct centre_list above = {};
    items_exit(&above, f);
    items_status(&above, f);
    items_notice(&above, f);
    if(above.count) {
        centre_column(upper, &above, 4.0F * f->s, false);
        return;
    }
    struct layout_box help = hud_controls_box(upper, f->s);
    overlay_controls(upper, f->s);
    struct layout_box left = {upper.x0, upper.y0, help.x0 - p->margin, upper.y1};
    struct layout_box right = {help.x1 + p->margin, upper.y0, upper.x1, upper.y1};
    hud_score_columns(f, left, right, upper, false);
}

// Corner --------------------------------------------------------------------------

static void overlay_corner(const struct hud_frame* f) {
    if(!settings.show_fps)
        return;
    const struct hud_places* p = hud_places_now();
    char ping[32], rate[32];
    // A recording has no link to measure.
    if(network_playback())
        ping[0] = 0;
    else
        snprintf(ping, sizeof(ping), "PING: %ims", network_ping());
    snprintf(rate, sizeof(rate), "FPS: %i", fps);
    font_select(FONT_FIXEDSYS);
    float width = p->corner.x1 - p->corner.x0;
    float size = std::min(hud_text_fit(20.0F * f->s, ping, width), hud_text_fit(20.0F * f->s, "FPS: 9999", width));
    size = std::min(size, (p->corner.y1 - p->corner.y0) / 2.0F / std::max(hud_text_height(1.0F), 0.5F));
    glColor3f(1.0F, 1.0F, 1.0F);
    float top = line_top_for(p->corner.y1, size);
    float next = top;
    if(ping[0])
        next = line_top_for(text_left("corner/ping", p->corner.x0, top, size, ping).y0, size);
    text_left("corner/fps", p->corner.x0, next, size, rate);
}

// The match's heads-up display.
static void overlay_match(const struct hud_frame* f) {
    const struct hud_places* p = hud_places_now();
    bool score = window_key_down(BINDING_VIEW_SCORE) && !exit_confirm;
    bool bigmap = window_key_down(BINDING_VIEW_MAP) && !exit_confirm;
    if(camera_mode == VIEW_OVERVIEW) {
        overlay_overview(f);
        return;
    }
    if(camera_mode == VIEW_FIRST_PERSON)
        overlay_first_person(f);
    // The score view and the big map cover the chat, the kill feed and the
    // centre's texts while they are open.
    if(bigmap) {
        hud_map_render(f);
        return;
    }
    if(score) {
        hud_score_render(f, p->view);
    } else {
        hud_chat_render(f);
        overlay_centre(f);
    }
    glColor3f(1.0F, 1.0F, 1.0F);
    hud_map_render(f);
    // The 3D pass drew the carried objective into its slot.
    struct kv6_model* model;
    int team;
    if(hud_objective_indicator(&model, &team))
        layout_add_box("marker", p->marker);
}

void hud_ingame_render_2D(float scalex, float scalef) {
    (void)scalex;
    hud_ingame.render_localplayer = hud_ingame_show_localplayer();
    hud_places_update(scalef);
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
