/*
 * Turns the player table and the game state into the score view and the capture bar. For the score
 * view, the connected players are sorted once into a row list, and each column picks its own
 * team's rows from it, measures them, and shrinks until they fit its box. The capture bar first
 * asks for a fraction, where a negative value means there is nothing to draw. Text is measured and
 * drawn in the currently selected font, so that must be set before the columns are drawn.
 */
#include "hud_score.h"

#include <GL/gl.h>

#include <algorithm>
#include <cstdio>

#include "font.h"
#include "handlers.h"
#include "hud.h"
#include "hud_layout.h"
#include "layout.h"
#include "network.h"
#include "player.h"
#include "texture.h"

// A capture shows only to players this close (squared, map axes).
#define CAPTURE_NEAR2 400.0F

int hud_score_rows(struct hud_score_row* rows) {
    int n = 0;
    for(int id = 0; id < PLAYER_SLOTS; id++)
        if(players[id].connected)
            rows[n++] = {(uint8_t)id, players[id].score};
    // Rows were gathered in slot order, and the stable sort keeps that order among equal scores.
    std::stable_sort(rows, rows + n,
                     [](const hud_score_row& a, const hud_score_row& b) { return a.score > b.score; });
    return n;
}

static int territories_of(const struct gamestate_tc* tc, int team) {
    // Stops at GAMESTATE_TERRITORIES even if territory_count is larger, so the index stays
    // bounded.
    int count = std::min((int)tc->territory_count, GAMESTATE_TERRITORIES), n = 0;
    for(int k = 0; k < count; k++)
        n += tc->territory[k].team == team;
    return n;
}

// In other modes both buffers are left unwritten, so the texts may be used only after a true
// result.
bool hud_score_texts(char* first, char* second, int size) {
    if(gamestate.gamemode == GAMEMODE_CTF) {
        const struct gamestate_ctf* ctf = &gamestate.gamemode_ctf;
        snprintf(first, size, "%i-%i", ctf->team_1_score, ctf->capture_limit);
        snprintf(second, size, "%i-%i", ctf->team_2_score, ctf->capture_limit);
        return true;
    }
    if(gamestate.gamemode == GAMEMODE_TC) {
        const struct gamestate_tc* tc = &gamestate.gamemode_tc;
        snprintf(first, size, "%i-%i", territories_of(tc, 0), tc->territory_count);
        snprintf(second, size, "%i-%i", territories_of(tc, 1), tc->territory_count);
        return true;
    }
    return false;
}

// One team's column in `box`: its score on top (when the mode has one),
// then its players, name right-aligned at the anchor, "#id" and the score
// after it; everything shrinks together until the longest row and the
// whole list fit the box.
static void score_column(const char* name, struct layout_box box, int column, const char* score_text, uint32_t color,
                         const struct hud_score_row* rows, int n, float s) {
    char text[32], part[48];
    int count = 0;
    float name_w = 0.0F, tail_w = 0.0F;
    for(int k = 0; k < n; k++) {
        const struct player* p = &players[rows[k].id];
        // Column 2 takes everyone who is on neither team.
        int c = p->team == TEAM_FIRST ? 0 : p->team == TEAM_SECOND ? 1 : 2;
        if(c != column)
            continue;
        count++;
        name_w = std::max(name_w, font_length(18.0F * s, p->name));
        // Room for "#id" up to the score's offset of 44.1 units, then for five digits, so the
        // width does not follow the actual scores.
        tail_w = std::max(tail_w, 44.1F * s + font_length(18.0F * s, "99999"));
    }
    float head = score_text ? hud_text_height(53.0F * s) + 6.0F * s : 0.0F;
    float need_h = head + 18.0F * s * (float)count, need_w = std::max(name_w + tail_w, score_text ? font_length(53.0F * s, score_text) : 0.0F);
    // Capped at 1, so a column shrinks but never grows; the floors of 1 prevent division by zero
    // when it is empty. With s = 1 and no score text, 20 players need 360 in height, so a box 180
    // high gives k = 0.5.
    float k = std::min({1.0F, (box.y1 - box.y0) / std::max(need_h, 1.0F), (box.x1 - box.x0) / std::max(need_w, 1.0F)});
    float scaled = s * k, top = box.y1;
    // Centres the whole block and puts the anchor where the names end. In a box from 0 to 300 with
    // name_w and tail_w both 100 and k = 1, the block starts at 50 and the anchor is 150.
    float anchor = box.x0 + (box.x1 - box.x0 - need_w * k) / 2.0F + name_w * k;
    if(score_text) {
        hud_color_rgb(color);
        float size = 53.0F * scaled;
        // Measured at the origin, b.y1 is the offset of the text's top edge from its line
        // position; subtracting it below puts that edge at the box's top.
        struct layout_box b = layout_text_box(0.0F, 0.0F, size, score_text);
        float cx = (box.x0 + box.x1) / 2.0F;
        font_centered(cx, top - b.y1, size, score_text);
        snprintf(part, sizeof(part), "%s/score", name);
        layout_add_text_centred(part, cx, top - b.y1, size, score_text);
        top -= head * k;
    }
    glColor3f(1.0F, 1.0F, 1.0F);
    float size = 18.0F * scaled, y = top;
    float rows_top = y;
    for(int i = 0; i < n; i++) {
        const struct player* p = &players[rows[i].id];
        int c = p->team == TEAM_FIRST ? 0 : p->team == TEAM_SECOND ? 1 : 2;
        if(c != column)
            continue;
        hud_font_right(anchor, y, size, p->name);
        snprintf(text, sizeof(text), "#%i", rows[i].id);
        font_render(anchor + 8.82F * scaled, y, size, text);
        if(column != 2) {
            snprintf(text, sizeof(text), "%i", rows[i].score);
            font_render(anchor + 44.1F * scaled, y, size, text);
        }
        y -= 18.0F * scaled;
    }
    if(count) {
        snprintf(part, sizeof(part), "%s/players", name);
        layout_add(part, anchor - name_w * k, y, anchor + tail_w * k, rows_top);
    }
}

void hud_score_columns(const struct hud_frame* f, struct layout_box first, struct layout_box second,
                       struct layout_box middle, bool spectators) {
    struct hud_score_row rows[PLAYER_SLOTS];
    int n = hud_score_rows(rows);
    char a[16], b[16];
    bool scores = hud_score_texts(a, b, sizeof(a));
    // The outer box takes its left edge from first and its right edge from second, so first must
    // be the left one; middle counts even when spectators are not drawn.
    layout_add_box("score", {std::min(first.x0, middle.x0), std::min({first.y0, second.y0, middle.y0}),
                             std::max(second.x1, middle.x1), std::max({first.y1, second.y1, middle.y1})});
    score_column("score/team1", first, 0, scores ? a : nullptr, hud_team_color(TEAM_FIRST), rows, n, f->s);
    score_column("score/team2", second, 1, scores ? b : nullptr, hud_team_color(TEAM_SECOND), rows, n, f->s);
    if(spectators)
        score_column("score/others", middle, 2, nullptr, 0, rows, n, f->s);
}

// The ping over the middle column, the teams at its sides.
void hud_score_render(const struct hud_frame* f, struct layout_box view) {
    // With s = 1 and a view from 0 to 900, the columns span 0 to 296, 304 to 596 and 604 to 900.
    float third = (view.x1 - view.x0) / 3.0F, gap = 4.0F * f->s;
    struct layout_box middle = {view.x0 + third + gap, view.y0, view.x1 - third - gap, view.y1};
    if(network_connected && network_logged_in) {
        char text[32];
        snprintf(text, sizeof(text), "PING: %ims", network_ping());
        font_select(FONT_TERMINAL);
        float size = hud_text_fit(8.0F * f->s, text, middle.x1 - middle.x0);
        struct layout_box b = layout_text_box(0.0F, 0.0F, size, text);
        glColor3f(1.0F, 0.3F, 0.25F);
        float cx = (middle.x0 + middle.x1) / 2.0F;
        font_centered(cx, middle.y1 - b.y1, size, text);
        layout_add_text_centred("score/ping", cx, middle.y1 - b.y1, size, text);
        // The columns select no font themselves, so the one used for the ping must be replaced
        // before they are measured.
        font_select(FONT_FIXEDSYS);
        middle.y1 -= (b.y1 - b.y0) + gap;
    }
    hud_score_columns(f, {view.x0, view.y0, view.x0 + third - gap, view.y1},
                      {view.x1 - third + gap, view.y0, view.x1, view.y1}, middle, true);
}

float hud_capture_fraction(float now) {
    if(gamestate.gamemode != GAMEMODE_TC)
        return -1.0F;
    const struct gamestate_tc* tc = &gamestate.gamemode_tc;
    const struct gamestate_progressbar* bar = &gamestate.progressbar;
    int count = std::min((int)tc->territory_count, GAMESTATE_TERRITORIES);
    // The range test comes first because it guards the array access after it.
    if(bar->territory >= count || tc->territory[bar->territory].team == bar->team)
        return -1.0F;
    // Continues the bar from the last update: progress 0.4 at rate 2, with now 3 past update_time,
    // gives 0.4 + 2 * 0.05 * 3 = 0.7.
    float p = bar->progress + bar->rate * 0.05F * (now - bar->update_time);
    // Written as a negated comparison so that NaN hides the bar too; the distance test below does
    // the same.
    if(!(p < 1.0F))
        return -1.0F;
    const struct player* me = &players[local_player_id];
    struct packet_vec3 at = tc->territory[bar->territory].pos;
    // Player positions have y as height, while the territory has z growing downwards: player z is
    // compared with map y, and a player y of 33 becomes map z 30.
    float dx = at.x - me->pos.x, dy = at.y - me->pos.z, dz = at.z - (63.0F - me->pos.y);
    if(!(dx * dx + dy * dy + dz * dz < CAPTURE_NEAR2))
        return -1.0F;
    // A negative rate can carry the estimate below zero, which callers would take for "no bar".
    return std::max(p, 0.0F);
}

void hud_capture_bar_render(struct layout_box band, float top, float height) {
    float fraction = hud_capture_fraction((float)player_clock());
    if(fraction < 0.0F)
        return;
    // A fraction of zero or more proves that the mode is territory control and the territory index
    // is in range, so both are used below unchecked.
    const struct gamestate_tc* tc = &gamestate.gamemode_tc;
    // Keeps a 440 to 20 shape, cut to the band's width: a height of 10 gives at most 220.
    float width = std::min(440.0F * height / 20.0F, band.x1 - band.x0), left = (band.x0 + band.x1 - width) / 2.0F;
    hud_color_rgb(hud_team_color(tc->territory[gamestate.progressbar.territory].team));
    // The owner's colour fills the right part and the capturers' grows from the left: at fraction
    // 0.25 and width 440, they get 330 and 110.
    texture_draw(&texture_white, left + fraction * width, top, (1.0F - fraction) * width, height);
    hud_color_rgb(hud_team_color(gamestate.progressbar.team));
    texture_draw(&texture_white, left, top, fraction * width, height);
    layout_add("centre/capture", left, top - height, left + width, top);
    glColor3f(1.0F, 1.0F, 1.0F);
}
