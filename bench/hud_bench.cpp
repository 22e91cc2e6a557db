// The in-game 2D pass on an 800 x 600 window: the plain first-person HUD
// next to the same with everything the views add at once (six chat lines,
// six kill lines, the score view of 32 players in both teams and the full
// map with their markers); and 40 lines of text with and without the dark
// outline, for the outline's cost. Needs a display (run it under Xvfb).
#include <benchmark/benchmark.h>

#include <GL/gl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "bench_client.h"
#include "camera.h"
#include "config.h"
#include "display.h"
#include "font.h"
#include "handlers.h"
#include "hud.h"
#include "match.h"
#include "player.h"
#include "window.h"

namespace {

void set_match(bool busy) {
    players_clear_all();
    local_player_id = 0;
    camera_mode = VIEW_FIRST_PERSON;
    screen_state = SCREEN_NONE;
    gamestate.gamemode = GAMEMODE_CTF;
    for(int id = 0; id < 32; id++) {
        struct player* p = &players[id];
        p->connected = p->alive = 1;
        p->team = id % 2 ? TEAM_SECOND : TEAM_FIRST;
        p->score = id * 3 % 17;
        p->pos = {16.0F * id, 30.0F, 8.0F * id};
        p->orientation = {1.0F, 0.0F, 0.0F};
        snprintf(p->name, sizeof(p->name), "Player%02i", id);
    }
    memset(chat, 0, sizeof(chat));
    binding_state[BINDING_VIEW_SCORE] = busy;
    binding_state[BINDING_VIEW_MAP] = busy;
    if(!busy)
        return;
    for(int k = 0; k < 6; k++) {
        chat_add(0, 0xFFFFFF, "Player07 (Green): a line of chat about as long as most of them are");
        chat_add(1, 0x00FF00, "Player07 killed Player12 (Headshot)");
    }
}

void pass(benchmark::State& state, bool busy) {
    if(!bench_client_start(128.0F)) {
        state.SkipWithError("needs a display");
        return;
    }
    set_match(busy);
    for(auto _ : state) {
        glClear(GL_COLOR_BUFFER_BIT);
        hud_ingame.render_2D(1.0F, 1.0F);
        glFinish();
    }
}

void BM_HudPassPlain(benchmark::State& state) {
    pass(state, false);
}
BENCHMARK(BM_HudPassPlain)->Unit(benchmark::kMicrosecond);

void BM_HudPassFull(benchmark::State& state) {
    pass(state, true);
}
BENCHMARK(BM_HudPassFull)->Unit(benchmark::kMicrosecond);

// The text alone, drawn as the HUD draws it: 40 lines with and without the
// outline, so the outline's cost per line can be read off.
void text_lines(benchmark::State& state, float outline) {
    if(!bench_client_start(128.0F)) {
        state.SkipWithError("needs a display");
        return;
    }
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0.0, 800.0, 0.0, 600.0, -1.0, 1.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    font_outline(outline);
    for(auto _ : state) {
        glClear(GL_COLOR_BUFFER_BIT);
        for(int k = 0; k < 40; k++)
            font_render(10.0F, 590.0F - 14.0F * k, 12.0F, "Player07 killed Player12 (Headshot)");
        glFinish();
    }
    font_outline(0.0F);
}

void BM_TextLines(benchmark::State& state) {
    text_lines(state, 0.0F);
}
BENCHMARK(BM_TextLines)->Unit(benchmark::kMicrosecond);

void BM_TextLinesOutlined(benchmark::State& state) {
    text_lines(state, 1.0F);
}
BENCHMARK(BM_TextLinesOutlined)->Unit(benchmark::kMicrosecond);

} // namespace
