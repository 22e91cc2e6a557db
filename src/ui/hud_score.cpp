#include "hud_score.h"

#include <GL/gl.h>

#include <algorithm>
#include <cstdio>

#include "font.h"
#include "handlers.h"
#include "hud.h"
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
    std::stable_sort(rows, rows + n,
                     [](const hud_score_row& a, const hud_score_row& b) { return a.score > b.score; });
    return n;
}

static int territories_of(const struct gamestate_tc* tc, int team) {
    int count = std::min((int)tc->territory_count, GAMESTATE_TERRITORIES), n = 0;
    for(int k = 0; k < count; k++)
        n += tc->territory[k].team == team;
    return n;
}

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

static void score_ping(const struct hud_frame* f) {
    if(!network_connected || !network_logged_in)
        return;
    char text[32];
    snprintf(text, sizeof(text), "PING: %ims", network_ping());
    font_select(FONT_TERMINAL);
    glColor3f(1.0F, 0.0F, 0.0F);
    font_centered(f->w / 2.0F, 0.92F * f->h, 8.0F * f->s, text);
    font_select(FONT_FIXEDSYS);
}

static void score_teams(const struct hud_frame* f) {
    char first[16], second[16];
    if(!hud_score_texts(first, second, sizeof(first)))
        return;
    hud_color_rgb(hud_team_color(TEAM_FIRST));
    font_centered(f->w / 4.0F, 487.0F * f->s, 53.0F * f->s, first);
    hud_color_rgb(hud_team_color(TEAM_SECOND));
    font_centered(f->w * 3.0F / 4.0F, 487.0F * f->s, 53.0F * f->s, second);
}

// Team 0 at the left quarter, team 1 at the right, everybody else (the
// spectators) in the middle without a score.
static void score_players(const struct hud_frame* f) {
    struct hud_score_row rows[PLAYER_SLOTS];
    int n = hud_score_rows(rows);
    int next_row[3] = {0, 0, 0};
    const float columns[3] = {f->w / 4.0F, f->w * 3.0F / 4.0F, f->w / 2.0F};
    float s = f->s;
    char text[32];
    glColor3f(1.0F, 1.0F, 1.0F);
    for(int k = 0; k < n; k++) {
        const struct player* p = &players[rows[k].id];
        int column = p->team == TEAM_FIRST ? 0 : p->team == TEAM_SECOND ? 1 : 2;
        float x0 = columns[column], y = (427.0F - 18.0F * next_row[column]++) * s;
        hud_font_right(x0, y, 18.0F * s, p->name);
        snprintf(text, sizeof(text), "#%i", rows[k].id);
        font_render(x0 + 8.82F * s, y, 18.0F * s, text);
        if(column == 2)
            continue;
        snprintf(text, sizeof(text), "%i", rows[k].score);
        font_render(x0 + 44.1F * s, y, 18.0F * s, text);
    }
}

void hud_score_render(const struct hud_frame* f) {
    score_ping(f);
    score_teams(f);
    score_players(f);
}

float hud_capture_fraction(float now) {
    if(gamestate.gamemode != GAMEMODE_TC)
        return -1.0F;
    const struct gamestate_tc* tc = &gamestate.gamemode_tc;
    const struct gamestate_progressbar* bar = &gamestate.progressbar;
    int count = std::min((int)tc->territory_count, GAMESTATE_TERRITORIES);
    if(bar->territory >= count || tc->territory[bar->territory].team == bar->team)
        return -1.0F;
    float p = bar->progress + bar->rate * 0.05F * (now - bar->update_time);
    if(!(p < 1.0F))
        return -1.0F;
    const struct player* me = &players[local_player_id];
    struct packet_vec3 at = tc->territory[bar->territory].pos;
    float dx = at.x - me->pos.x, dy = at.y - me->pos.z, dz = at.z - (63.0F - me->pos.y);
    if(!(dx * dx + dy * dy + dz * dz < CAPTURE_NEAR2))
        return -1.0F;
    return std::max(p, 0.0F);
}

void hud_capture_bar_render(const struct hud_frame* f) {
    float fraction = hud_capture_fraction(f->now);
    if(fraction < 0.0F)
        return;
    const struct gamestate_tc* tc = &gamestate.gamemode_tc;
    float s = f->s, left = (f->w - 440.0F * s) / 2.0F, top = 0.25F * f->h;
    hud_color_rgb(hud_team_color(tc->territory[gamestate.progressbar.territory].team));
    texture_draw(&texture_white, left + fraction * 440.0F * s, top, (1.0F - fraction) * 440.0F * s, 20.0F * s);
    hud_color_rgb(hud_team_color(gamestate.progressbar.team));
    texture_draw(&texture_white, left, top, fraction * 440.0F * s, 20.0F * s);
    glColor3f(1.0F, 1.0F, 1.0F);
}
