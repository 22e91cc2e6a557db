// The in-game 2D overlay drawn by the real screen callback into a real
// window: the loading screen, the team and weapon choices, the match HUD at
// 800 x 600 and at 1920 x 1080, the follow camera's prompts. Each frame is
// kept as build/artifacts/hud_<name>.png and checked for its elements at
// the places the layout gives them, by sampling pixels and regions.
//
// The window gets a private X server large enough for 1920 x 1080.
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <lodepng.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "aabb.h"
#include "camera.h"
#include "chunk.h"
#include "config.h"
#include "font.h"
#include "handlers.h"
#include "glwindow.h"
#include "harness.h"
#include "hud.h"
#include "hud_rec.h"
#include "frametime.h"
#include "hud_chat.h"
#include "hud_map.h"
#include "hud_overlay.h"
#include "hud_score.h"
#include "hud_layout.h"
#include "layout.h"
#include "main.h"
#include "map.h"
#include "match.h"
#include "model.h"
#include "network.h"
#include "player.h"
#include "sound.h"
#include "texture.h"
#include "tracer.h"
#include "weapon.h"
#include "window.h"

namespace {

double fake_now = 100.0;
double fake_clock(void) {
    return fake_now;
}

// The clear colour under the overlay: dark blue, which no element uses.
constexpr uint8_t BG[3] = {0, 0, 64};

struct Display : ::testing::Environment {
    void SetUp() override {
        xvfb = new Xvfb(2000, 1200);
        ASSERT_TRUE(xvfb->ok());
        setenv("DISPLAY", xvfb->display.c_str(), 1);
        config_defaults(&settings);
        settings.xres = 800;
        settings.yres = 600;
        settings.multisamples = 0;
        settings.vsync = 0;
        window_init();
        window_set_input(&main_input);
        ASSERT_EQ(chdir(CUBEWARD_RUN_DIR), 0);
        // The countdown's beeps are read back from the channels.
        setenv("ALSOFT_DRIVERS", "null", 1);
        sound_init();
        ASSERT_TRUE(sound_enabled);
        font_init();
        chunk_minimap_init();
        texture_init(map_minimap, fog_color);
    }
    void TearDown() override {
        window_deinit();
        delete xvfb;
    }
    Xvfb* xvfb = nullptr;
};
const auto* display_env = ::testing::AddGlobalTestEnvironment(new Display);

// One frame read back, GL orientation: (0, 0) is the bottom-left pixel.
struct Frame {
    int w = 0, h = 0;
    std::vector<unsigned char> rgba;
    const unsigned char* at(int x, int y) const { return &rgba[((size_t)y * w + x) * 4]; }
    // Pixels of [x0, x1) x [y0, y1) (clipped) for which pick holds.
    int count(float x0, float y0, float x1, float y1, const std::function<bool(const unsigned char*)>& pick) const {
        int n = 0;
        for(int y = std::max(0, (int)y0); y < std::min(h, (int)y1); y++)
            for(int x = std::max(0, (int)x0); x < std::min(w, (int)x1); x++)
                n += pick(at(x, y));
        return n;
    }
    // Left-to-right runs of columns holding a picked pixel within the band,
    // joined across gaps narrower than `gap`: {first, last} column each.
    std::vector<std::pair<int, int>> clusters(float y0, float y1, int gap,
                                              const std::function<bool(const unsigned char*)>& pick) const {
        std::vector<std::pair<int, int>> out;
        for(int x = 0; x < w; x++) {
            if(!count((float)x, y0, (float)x + 1, y1, pick))
                continue;
            if(!out.empty() && x - out.back().second < gap)
                out.back().second = x;
            else
                out.push_back({x, x});
        }
        return out;
    }
};

bool is_red(const unsigned char* p) {
    return p[0] > 180 && p[1] < 70 && p[2] < 70;
}
bool is_yellow(const unsigned char* p) {
    return p[0] > 180 && p[1] > 180 && p[2] < 110;
}
bool is_white(const unsigned char* p) {
    return p[0] > 200 && p[1] > 200 && p[2] > 200;
}
bool is_background(const unsigned char* p) {
    return p[0] == BG[0] && p[1] == BG[1] && p[2] == BG[2];
}
bool not_background(const unsigned char* p) {
    return !is_background(p);
}

using Pick = std::function<bool(const unsigned char*)>;

enum Align { CENTRED, RIGHT, LEFT };

// The text is drawn in the picked colour with its top at y and its pen
// span (from the real font metrics) placed by the alignment at x: ink near
// both ends of the span, none just outside it.
void expect_text(const Frame& f, const char* text, float size, float x, float top, Align align, const Pick& pick,
                 int font = FONT_FIXEDSYS) {
    SCOPED_TRACE(text);
    font_select(font);
    float length = font_length(size, text);
    font_select(FONT_FIXEDSYS);
    float x0 = align == CENTRED ? x - length / 2 : align == RIGHT ? x - length : x;
    float x1 = x0 + length;
    float scale = font == FONT_TERMINAL ? 1.5F : 1.0F;
    float y0 = top - size * scale, y1 = top + 1;
    float reach = size * scale * 0.6F;
    EXPECT_GT(f.count(x0, y0, x0 + reach, y1, pick), 0) << "no ink at the start";
    EXPECT_GT(f.count(x1 - reach, y0, x1, y1, pick), 0) << "no ink at the end";
    EXPECT_EQ(f.count(x0 - 5, y0, x0 - 1, y1, pick), 0) << "ink before the start";
    EXPECT_EQ(f.count(x1 + 2, y0, x1 + 6, y1, pick), 0) << "ink after the end";
}

// The part the layout reported under `name` in the frame just drawn: text
// in the picked colour inside its box, with ink near both ends and none
// just beside it. Returns the box.
layout_box expect_part(const Frame& f, const char* name, const Pick& pick) {
    SCOPED_TRACE(name);
    const layout_entry* e = layout_find(name);
    EXPECT_NE(e, nullptr) << "not reported";
    if(!e)
        return {};
    layout_box b = e->box;
    float reach = std::max(3.0F, (b.y1 - b.y0) * 0.6F);
    EXPECT_GT(f.count(b.x0, b.y0, b.x0 + reach, b.y1 + 1, pick), 0) << "no ink at the start";
    EXPECT_GT(f.count(b.x1 - reach, b.y0, b.x1, b.y1 + 1, pick), 0) << "no ink at the end";
    EXPECT_EQ(f.count(b.x0 - 5, b.y0, b.x0 - 1, b.y1, pick), 0) << "ink before the start";
    EXPECT_EQ(f.count(b.x1 + 2, b.y0, b.x1 + 6, b.y1, pick), 0) << "ink after the end";
    return b;
}

layout_box part(const char* name) {
    const layout_entry* e = layout_find(name);
    EXPECT_NE(e, nullptr) << name << " not reported";
    return e ? e->box : layout_box{};
}

// Team colours and red system lines are lifted towards white for contrast.
bool is_light_blue(const unsigned char* p) {
    return p[2] > 200 && p[2] > p[0] + 60 && p[2] > p[1] + 60;
}
bool is_light_red(const unsigned char* p) {
    return p[0] > 200 && p[0] > p[1] + 80 && p[0] > p[2] + 80;
}

void resize(int w, int h) {
    settings.xres = w;
    settings.yres = h;
    window_fromsettings();
    // The framebuffer event brings the new size back into settings.
    for(int k = 0; k < 2000; k++) {
        window_update();
        GLint viewport[4];
        glGetIntegerv(GL_VIEWPORT, viewport);
        if(viewport[2] == w && viewport[3] == h && settings.xres == w && settings.yres == h)
            return;
        usleep(1000);
    }
    FAIL() << "the window did not become " << w << "x" << h;
}

// The 2D pass exactly as the frame renderer sets it up, then read back and
// kept as an artifact.
Frame draw(const char* name, const uint8_t* bg = BG) {
    glClearColor(bg[0] / 255.0F, bg[1] / 255.0F, bg[2] / 255.0F, 1.0F);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glDisable(GL_DEPTH_TEST);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0.0, settings.xres, 0.0, settings.yres, -1.0, 1.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    layout_begin((float)settings.xres, (float)settings.yres);
    hud_ingame.render_2D(settings.xres * 0.00125F, settings.yres * 0.0016666667F);
    Frame f;
    f.w = settings.xres;
    f.h = settings.yres;
    f.rgba = gl_read_frame(f.w, f.h);
    EXPECT_TRUE(gl_save_artifact(std::string("hud_") + name, f.rgba, f.w, f.h)) << name;
    return f;
}

struct HudOverlayTest : ::testing::Test {
    void SetUp() override {
        resize(800, 600);
        player_clock = fake_clock;
        fake_now = 100.0;
        for(int& b : binding_state)
            b = 0;
        for(struct player& q : players)
            q = {};
        players_clear_all();
        local_player_id = 2;
        me().connected = me().alive = 1;
        me().team = TEAM_FIRST;
        local_player_health = 100;
        local_player_blocks = 50;
        local_player_grenades = 3;
        local_player_magazine = 0;
        local_player_reserve = 0;
        gun_last_shot = -100.0F;
        // Pure team colours, so the samples can tell them apart.
        gamestate.team_1 = {"Blue", 0, 0, 255};
        gamestate.team_2 = {"Green", 0, 255, 0};
        kv6_team_color(0, 0, 0, 255);
        kv6_team_color(1, 0, 255, 0);
        network_map_loading = 0;
        screen_state = SCREEN_NONE;
        camera_mode = VIEW_FIRST_PERSON;
        exit_confirm = 0;
        chat_input_mode = 0;
        aim_part = -1;
        notice = {};
        settings.show_fps = 0;
        memset(chat, 0, sizeof(chat));
        memset(chat_timer, 0, sizeof(chat_timer));
        network_connected = network_logged_in = 0;
        gamestate.gamemode = GAMEMODE_CTF;
        gamestate.gamemode_ctf = {};
        gamestate.progressbar = {};
        // Far from every objective unless a case moves it.
        camera_x = me().pos.x = 300.0F, camera_z = me().pos.z = 300.0F;
        me().pos.y = 30.0F;
        tracer_init();
    }
    static struct player& me() { return players[local_player_id]; }
};

// Three prompts in a row in the lower part of the overview, left to right
// at a quarter, half and three quarters of the window, each text the width
// of the one asked for;
// nothing red above them.
void expect_prompts(const Frame& f, const char* const texts[3]) {
    static const char* const names[3] = {"choice/prompt1", "choice/prompt2", "choice/prompt3"};
    float top = 0.0F;
    for(int k = 0; k < 3; k++) {
        layout_box b = expect_part(f, names[k], is_red);
        EXPECT_NEAR(b.x1 - b.x0, font_length(18, texts[k]), 1.0F) << texts[k];
        EXPECT_NEAR((b.x0 + b.x1) / 2, f.w * (k + 1.0F) / 4.0F, f.w / 40.0F) << texts[k];
        EXPECT_LT(b.y1, f.h / 2.0F) << texts[k];
        top = std::max(top, b.y1);
    }
    EXPECT_EQ(f.count(0, top + 2, f.w, f.h, is_red), 0);
}

TEST_F(HudOverlayTest, TeamChoicePromptsSitUnderTheOverview) {
    camera_mode = VIEW_OVERVIEW;
    screen_state = SCREEN_TEAM_SELECT;
    Frame f = draw("team_choice");
    const char* const texts[3] = {"Press 1 to join Blue", "Press 3 to spectate", "Press 2 to join Green"};
    const char* const ordered[3] = {texts[0], texts[1], texts[2]};
    expect_prompts(f, ordered);
    // The controls help over the prompts: the title, and the rows'
    // actions ending at the centre line with their keys one space after
    // it, all shrunk alike to fit over the choice, but legible: the
    // picture above them gives way first.
    layout_box title = expect_part(f, "controls/title", is_yellow);
    layout_box rows = part("controls/rows");
    layout_box prompt = part("choice/prompt1");
    EXPECT_GT(rows.y0, prompt.y1) << "the help clears the choice";
    float k = (title.x1 - title.x0) / font_length(27, "CONTROLS");
    EXPECT_GE(18 * k, 12.0F) << "rows at least 12 px high";
    EXPECT_LE(k, 1.01F);
    EXPECT_EQ(layout_find("controls/splash"), nullptr) << "no room for the picture over the choice";
    float first = title.y0 - 4 * k;
    expect_text(f, "Movement", 18 * k, 400, first, RIGHT, is_yellow);
    expect_text(f, "Quit", 18 * k, 400, first - 18 * k * 21, RIGHT, is_yellow);
    expect_text(f, "ESC", 18 * k, 400 + font_length(18 * k, " "), first - 18 * k * 21, LEFT, is_yellow);
    // The rows of bindings after the classic ones name the key bound now.
    expect_text(f, "Last Tool", 18 * k, 400, first - 18 * k * 17, RIGHT, is_yellow);
    expect_text(f, "F8", 18 * k, 400 + font_length(18 * k, " "), first - 18 * k * 18, LEFT, is_yellow);
    if(!config_key_find(BINDING_RECORD_DEMO)) {
        // The shipped bindings, the settings kept as the fixture set them.
        render_options kept = settings;
        config_reload_from("/nonexistent/config.ini");
        settings = kept;
    }
    struct config_key* record = config_key_find(BINDING_RECORD_DEMO);
    ASSERT_NE(record, nullptr);
    int bound = record->key;
    record->key = 299; // F10
    Frame rebound = draw("team_choice_rebound");
    record->key = bound;
    expect_text(rebound, "F10", 18 * k, 400 + font_length(18 * k, " "), first - 18 * k * 18, LEFT, is_yellow);
    EXPECT_TRUE(hud_ingame.render_localplayer) << "the overview shows the own body";
    // Without the choice there is room for the picture above the help.
    screen_state = SCREEN_NONE;
    Frame overview = draw("overview_help");
    layout_box splash = part("controls/splash");
    EXPECT_GT(overview.count(splash.x0, splash.y0, splash.x1, splash.y1, not_background),
              (splash.x1 - splash.x0) * (splash.y1 - splash.y0) * 0.6F);
    layout_box alone = expect_part(overview, "controls/title", is_yellow);
    EXPECT_LE(alone.y1, splash.y0) << "the picture above the title";
}

// Team names of ten characters, the longest a state can carry: the prompts
// make room for each other at 800 x 600, and in a narrow window they go one
// under the other. Each prompt's red lies in its own box; the boxes are
// apart; nothing red lies between them.
TEST_F(HudOverlayTest, TeamPromptsWithLongNamesNeverOverlap) {
    snprintf(gamestate.team_1.name, sizeof(gamestate.team_1.name), "Blue Squad");
    snprintf(gamestate.team_2.name, sizeof(gamestate.team_2.name), "Green Crew");
    camera_mode = VIEW_OVERVIEW;
    screen_state = SCREEN_TEAM_SELECT;
    const char* const texts[3] = {"Press 1 to join Blue Squad", "Press 3 to spectate", "Press 2 to join Green Crew"};
    for(auto [w, h] : {std::pair{800, 600}, {1024, 600}, {640, 600}}) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        resize(w, h);
        Frame f = draw(("team_choice_long_" + std::to_string(w)).c_str());
        static const char* const names[3] = {"choice/prompt1", "choice/prompt2", "choice/prompt3"};
        layout_box box[3];
        for(int k = 0; k < 3; k++) {
            box[k] = part(names[k]);
            EXPECT_GE(box[k].x0, 0.0F) << texts[k];
            EXPECT_LE(box[k].x1, (float)w) << texts[k];
            EXPECT_GT(f.count(box[k].x0, box[k].y0, box[k].x1, box[k].y1, is_red), 20) << texts[k];
        }
        for(int a = 0; a < 3; a++)
            for(int b = a + 1; b < 3; b++)
                EXPECT_FALSE(layout_intersect(box[a], box[b])) << texts[a] << " / " << texts[b];
        int red = f.count(0, 0, (float)w, (float)h, is_red), inside = 0;
        for(int k = 0; k < 3; k++)
            inside += f.count(box[k].x0 - 1, box[k].y0 - 1, box[k].x1 + 1, box[k].y1 + 1, is_red);
        EXPECT_EQ(red, inside) << "every red pixel belongs to one prompt";
    }
    // The layout keeps the places it is given where the texts fit.
    resize(800, 600);
    const float narrow[3] = {100, 100, 100};
    struct hud_prompt_place at[3];
    hud_prompt_row_layout(800, 61, 20, narrow, 9, at);
    EXPECT_FLOAT_EQ(at[0].x, 200);
    EXPECT_FLOAT_EQ(at[1].x, 400);
    EXPECT_FLOAT_EQ(at[2].x, 600);
    EXPECT_FLOAT_EQ(at[2].y, 61);
}

TEST_F(HudOverlayTest, WeaponChoicePromptsMatchTheThreeGuns) {
    camera_mode = VIEW_OVERVIEW;
    screen_state = SCREEN_GUN_SELECT;
    Frame f = draw("weapon_choice");
    const char* const texts[3] = {"Press 1: Rifle", "Press 2: SMG", "Press 3: Shotgun"};
    expect_prompts(f, texts);
    // Each gun's figures from the weapon table under its prompt.
    expect_part(f, "choice/detail1_1", is_white);
    expect_part(f, "choice/detail3_2", is_white);
    char line[2][64];
    gun_describe(GUN_SHOTGUN, line[0], sizeof(line[0]), line[1], sizeof(line[1]));
    EXPECT_STREQ(line[0], "8 x 27 damage, 6 rounds");
    EXPECT_STREQ(line[1], "1 shot a second");
    gun_describe(GUN_RIFLE, line[0], sizeof(line[0]), line[1], sizeof(line[1]));
    EXPECT_STREQ(line[0], "49 damage, 10 rounds");
    EXPECT_STREQ(line[1], "2 shots a second");
    EXPECT_NEAR(part("choice/detail1_1").x1 - part("choice/detail1_1").x0, font_length(14, line[0]), 1.0F);
}

// The match HUD in first person with the gun: crosshair, health, the empty
// gun's red counter, the aimed-at teammate, the frame-rate corner.
void set_match(void) {
    settings.show_fps = 1;
    players[4].connected = players[4].alive = 1;
    players[4].team = TEAM_FIRST;
    snprintf(players[4].name, sizeof(players[4].name), "%s", "Deadeye");
    aim_player_id = 4;
    aim_part = HITPART_HEAD;
}

void expect_match(const Frame& f) {
    float s = f.h / 600.0F, W = (float)f.w, H = (float)f.h;
    // The crosshair at the centre, 16 pixels whatever the window.
    EXPECT_GT(f.count(W / 2 - 8, H / 2 - 8, W / 2 + 8, H / 2 + 8, not_background), 10);
    EXPECT_EQ(f.count(W / 2 - 40, H / 2 - 40, W / 2 - 12, H / 2 + 40, not_background), 0);
    // Health: white digits ending at the centre line, the icon right of it.
    expect_text(f, "100", 53 * s, W / 2, 53 * s, RIGHT, is_white);
    EXPECT_GT(f.count(W / 2, 12 * s, W / 2 + 32 * s, 44 * s, not_background), 100 * s * s);
    // The empty gun's counter "0-0" is red and ends at W - 44s, its icon
    // after it.
    expect_text(f, "0-0", 53 * s, W - 44 * s, 53 * s, RIGHT, is_red);
    EXPECT_GT(f.count(W - 44 * s, 12 * s, W - 12 * s, 44 * s, not_background), 50 * s * s);
    // The aimed-at teammate's name in the team's (lifted) colour, centred
    // under the crosshair.
    layout_box aim = expect_part(f, "centre/aim", is_light_blue);
    EXPECT_NEAR((aim.x0 + aim.x1) / 2, W / 2, 1.0F);
    EXPECT_LT(aim.y1, H / 2 - 8);
    font_select(FONT_TERMINAL);
    EXPECT_NEAR(aim.x1 - aim.x0, font_length(11 * s, "Deadeye's head"), 1.0F);
    font_select(FONT_FIXEDSYS);
    // The corner statistics at the left of the bottom row.
    layout_box ping = expect_part(f, "corner/ping", is_white);
    layout_box rate = expect_part(f, "corner/fps", is_white);
    EXPECT_FLOAT_EQ(ping.x0, 11 * s);
    EXPECT_LE(ping.y1, 64 * s);
    EXPECT_LE(rate.y1, ping.y0 + 0.5F);
}

// A living player's team choice warns under the prompts that a change
// costs a respawn, legibly and clear of them; the overview's choice (not
// yet playing) does not.
TEST_F(HudOverlayTest, AChoiceWhileAliveWarnsThatAChangeCostsARespawn) {
    set_match();
    me().connected = me().alive = 1;
    me().team = TEAM_FIRST;
    camera_mode = VIEW_FIRST_PERSON;
    screen_state = SCREEN_TEAM_SELECT;
    Frame f = draw("team_choice_alive");
    layout_box warning = expect_part(f, "choice/warning", is_yellow);
    EXPECT_GE(warning.y1 - warning.y0, 12.0F) << "legible at 800 x 600";
    for(const char* prompt : {"choice/prompt1", "choice/prompt2", "choice/prompt3"})
        EXPECT_LE(warning.y1, part(prompt).y0 + 0.5F) << "under " << prompt;
    screen_state = SCREEN_GUN_SELECT;
    draw("gun_choice_alive");
    EXPECT_NE(layout_find("choice/warning"), nullptr);
    camera_mode = VIEW_OVERVIEW;
    draw("gun_choice_overview");
    EXPECT_EQ(layout_find("choice/warning"), nullptr);
}

TEST_F(HudOverlayTest, MatchHudAt800x600) {
    set_match();
    Frame f = draw("match_800x600");
    expect_match(f);
    EXPECT_TRUE(hud_ingame.render_localplayer);
}

// While a recording is written a red "REC" stays at the right end of the
// corner; a replay has no link, so the corner shows no ping.
TEST_F(HudOverlayTest, RecordingShowsRecAndAReplayShowsNoPing) {
    set_match();
    hud_rec_show(true);
    network_set_playback(true);
    Frame f = draw("match_recording_replay");
    hud_rec_show(false);
    network_set_playback(false);
    // The sign at the right end of the corner; the fps line alone at its
    // left, on the corner's top line, with no ping line.
    layout_box rec = part("corner/rec");
    layout_box corner = hud_places_now()->corner;
    EXPECT_NEAR(rec.x1, corner.x1, 1.0F);
    EXPECT_GT(f.count(rec.x0, rec.y0, rec.x0 + 14, rec.y1, is_red), 100) << "the dot";
    EXPECT_GT(f.count(rec.x0 + 20, rec.y0, rec.x1, rec.y1, is_red), 30) << "the letters";
    EXPECT_EQ(layout_find("corner/ping"), nullptr) << "no ping line";
    layout_box rate = expect_part(f, "corner/fps", is_white);
    EXPECT_FLOAT_EQ(rate.x0, 11);
    EXPECT_LE(rate.x1, rec.x0);
}

// In a match the frame timing overlay stands whole under the minimap: the
// phases' lines in their colours over the graph's bars, inside the box it
// reports.
TEST_F(HudOverlayTest, TimingOverlayShowsThePhasesAndTheGraphUnderTheMinimap) {
    set_match();
    // Thirty frames whose world phase works 5 ms: bars 5 units high.
    for(int k = 0; k < 30; k++) {
        frametime_begin(FRAMETIME_WORLD);
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(5);
        while(std::chrono::steady_clock::now() < until) {
        }
        frametime_end(FRAMETIME_WORLD);
        frametime_frame(k);
    }
    settings.show_timing = 1;
    glClearColor(BG[0] / 255.0F, BG[1] / 255.0F, BG[2] / 255.0F, 1.0F);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0.0, settings.xres, 0.0, settings.yres, -1.0, 1.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    layout_begin((float)settings.xres, (float)settings.yres);
    struct hud* active = hud_active;
    hud_active = &hud_ingame;
    hud_ingame.render_2D(settings.xres * 0.00125F, settings.yres * 0.0016666667F);
    hud_timing_render(settings.yres * 0.0016666667F);
    hud_active = active;
    settings.show_timing = 0;
    Frame f;
    f.w = settings.xres;
    f.h = settings.yres;
    f.rgba = gl_read_frame(f.w, f.h);
    EXPECT_TRUE(gl_save_artifact("hud_timing", f.rgba, f.w, f.h));
    auto timing_green = [](const unsigned char* p) { return p[0] < 110 && p[1] > 200 && p[2] < 110; };
    layout_box t = part("timing"), map = hud_places_now()->minimap;
    EXPECT_LE(t.y1, map.y0) << "under the minimap";
    float middle = (t.y0 + t.y1) / 2;
    EXPECT_GT(f.count(t.x0, middle, t.x1, t.y1, timing_green), 20) << "the world phase's line";
    EXPECT_GT(f.count(t.x0, t.y0, t.x1, middle, timing_green), 20) << "the graph's bars";
    EXPECT_EQ(f.count(0, 0, (float)f.w, map.y0, timing_green), f.count(t.x0, t.y0, t.x1, t.y1 + 1, timing_green))
        << "nothing of it outside its box";
}

TEST_F(HudOverlayTest, MatchHudAt1920x1080ScalesWithTheHeight) {
    set_match();
    Frame small = draw("match_800x600");
    auto small_digits = small.clusters(1, 53, 10, is_white);
    resize(1920, 1080);
    Frame big = draw("match_1920x1080");
    expect_match(big);
    // Text and icons grow with the height (s = 1.8); the crosshair does not.
    auto big_digits = big.clusters(1, 53 * 1.8F, 18, is_white);
    ASSERT_FALSE(small_digits.empty());
    ASSERT_FALSE(big_digits.empty());
    float ratio = (float)(big_digits[0].second - big_digits[0].first) / (small_digits[0].second - small_digits[0].first);
    EXPECT_NEAR(ratio, 1.8F, 0.2F);
    EXPECT_GT(big.count(952, 532, 968, 548, not_background), 10);
    EXPECT_EQ(big.count(960 - 30, 540 - 30, 960 - 10, 540 + 30, not_background), 0);
}

TEST_F(HudOverlayTest, ALoadedGunCountsInYellowAndTheScopeGrowsAfterAShot) {
    local_player_magazine = 7;
    local_player_reserve = 50;
    Frame f = draw("gun_loaded");
    expect_text(f, "7-50", 53, 800 - 44, 53, RIGHT, is_yellow);
    // Just after a rifle shot the sight is drawn 25 percent larger: the
    // black surround above the sight's circle gives way to the circle.
    me().buttons = BUTTON_SECONDARY;
    Frame rest = draw("scope_rest");
    gun_last_shot = (float)fake_now;
    Frame kicked = draw("scope_kicked");
    auto dark = [](const unsigned char* p) { return p[0] + p[1] + p[2] < 30; };
    EXPECT_TRUE(dark(rest.at(430, 592)));
    EXPECT_FALSE(dark(kicked.at(430, 592)));
    EXPECT_TRUE(dark(kicked.at(5, 5))) << "the corners stay covered";
    // Once the rifle's delay between shots has passed it is back at rest.
    fake_now += 0.5;
    Frame settled = draw("scope_settled");
    EXPECT_TRUE(dark(settled.at(430, 592)));
}

TEST_F(HudOverlayTest, HealthTurnsRedBelow31) {
    for(int health : {30, 31}) {
        local_player_health = (uint8_t)health;
        me().held_item = ITEM_SPADE;
        Frame f = draw("health");
        int red = f.count(300, 1, 400, 53, is_red);
        int white = f.count(300, 1, 400, 53, is_white);
        EXPECT_EQ(red > 100, health == 30) << health;
        EXPECT_EQ(white > 100, health == 31) << health;
    }
}

TEST_F(HudOverlayTest, BlockInHandShowsThePaletteWithABlinkingFrame) {
    me().held_item = ITEM_BLOCK;
    uint32_t c = texture_block_color(0, 0);
    me().block_color = {(uint8_t)c, (uint8_t)(c >> 8), (uint8_t)(c >> 16)};
    exit_confirm = 1;
    notice_show("NOTICE", 5.0F);
    notice.start = (float)fake_now;
    fake_now = 100.25; // trunc(401) is odd: the frame is white
    Frame f = draw("block_exit_notice");
    // The palette fills the bottom-right 64 x 64; the frame shows as a
    // white line left of the first cell.
    EXPECT_GT(f.count(736, 0, 800, 64, not_background), 2000);
    EXPECT_TRUE(is_white(f.at(735, 60)));
    // The block counter (yellow) moved left by 64 to make room.
    expect_text(f, "50", 53, 800 - 44 - 64, 53, RIGHT, is_yellow);
    // Over the crosshair: the exit prompt, the time played under it, the
    // notice under that, all red and centred, none touching the minimap.
    layout_box exit = expect_part(f, "centre/exit", is_red);
    layout_box time = expect_part(f, "centre/exit_time", is_red);
    layout_box note = expect_part(f, "centre/notice", is_red);
    // Shrunk alike, a little, to keep clear of the crosshair.
    float k = (exit.x1 - exit.x0) / font_length(53, "Leave the match? Y/N");
    EXPECT_GT(k, 0.7F);
    EXPECT_LE(k, 1.001F);
    EXPECT_NEAR((time.x1 - time.x0) / font_length(27, "Playing for 1m40s"), k, 0.03F);
    EXPECT_GE(exit.y0, time.y1);
    EXPECT_GE(time.y0, note.y1);
    EXPECT_GT(note.y0, 300);
    for(layout_box b : {exit, time, note}) {
        EXPECT_NEAR((b.x0 + b.x1) / 2, 400, 1.0F);
        EXPECT_FALSE(layout_intersect(b, part("minimap")));
    }

    fake_now = 100.5; // even: the frame is black
    Frame dark = draw("block_frame_dark");
    EXPECT_FALSE(is_white(dark.at(735, 60)));
    EXPECT_FALSE(is_background(dark.at(735, 60)));
    // A colour from the map is in no cell: the palette without a frame.
    me().block_color = {1, 2, 3};
    Frame none = draw("block_no_frame");
    EXPECT_TRUE(is_background(none.at(735, 60)));
    EXPECT_GT(none.count(736, 0, 800, 64, not_background), 2000);
}

TEST_F(HudOverlayTest, AimingDrawsTheScopeOverTheWholeHeight) {
    me().buttons = BUTTON_SECONDARY;
    Frame f = draw("scope");
    // The black surround of the sight at the corners, no crosshair.
    for(auto [x, y] : {std::pair{5, 5}, {794, 594}, {5, 594}}) {
        const unsigned char* p = f.at(x, y);
        EXPECT_LT(p[0] + p[1] + p[2], 30) << x << "," << y;
    }
    EXPECT_FALSE(is_white(f.at(400, 300)) && is_background(f.at(380, 300)));
    // The empty magazine's counter is red while aiming too.
    EXPECT_FALSE(f.clusters(1, 53, 10, is_red).empty());
}

TEST_F(HudOverlayTest, FollowCameraNamesThePlayerAndOffersTheSwitch) {
    camera_mode = VIEW_FOLLOW;
    players[4].connected = players[4].alive = 1;
    players[4].team = TEAM_SECOND;
    snprintf(players[4].name, sizeof(players[4].name), "%s", "Watched");
    camera_follow_id = 4;
    Frame f = draw("follow");
    layout_box click = expect_part(f, "centre/switch", is_yellow);
    auto green = [](const unsigned char* p) { return p[1] > 180 && p[0] < 60 && p[2] < 60; };
    layout_box name = expect_part(f, "centre/watched", green);
    EXPECT_GT(click.y0, name.y1);
    EXPECT_NEAR((click.x0 + click.x1) / 2, 400, 1.0F);
    EXPECT_NEAR((name.x0 + name.x1) / 2, 400, 1.0F);
    EXPECT_TRUE(hud_ingame.render_localplayer) << "drawn in third person";
}

// The beeps a frame started: channels taken during it that play beep1/2.
int beeps_during(const std::function<void()>& frame, const struct sound_wav* wav) {
    uint8_t before[SOUND_CHANNELS];
    memcpy(before, sound_source_free, sizeof(before));
    frame();
    int n = 0;
    for(int c = 0; c < SOUND_CHANNELS; c++)
        n += !sound_source_free[c] && before[c] && sound_sources[c].wav == wav;
    return n;
}

TEST_F(HudOverlayTest, RespawnCountdownShowsEachSecondAndBeepsTheLastThreeOnce) {
    camera_mode = VIEW_FOLLOW;
    camera_follow_id = local_player_id;
    me().alive = 0;
    local_player_death_time = 100.0F;
    local_player_respawn_time = 5;
    respawn_countdown_last = 255;
    const struct {
        double now;
        int shown; // -1: no countdown
        int beep1, beep2;
    } frames[] = {
        {100.0, 5, 0, 0}, {100.6, 5, 0, 0}, {101.1, 4, 0, 0}, {102.0, 3, 0, 1}, {102.5, 3, 0, 0},
        {103.3, 2, 0, 1}, {104.2, 1, 1, 0}, {104.9, 1, 0, 0}, {105.2, -1, 0, 0},
    };
    for(auto c : frames) {
        fake_now = c.now;
        Frame f;
        int b2 = 0;
        int b1 = beeps_during([&] { b2 = beeps_during([&] { f = draw("countdown"); }, &sound_beep2); }, &sound_beep1);
        EXPECT_EQ(b1, c.beep1) << c.now;
        EXPECT_EQ(b2, c.beep2) << c.now;
        if(c.shown < 0) {
            EXPECT_EQ(layout_find("centre/respawn"), nullptr) << c.now;
            EXPECT_EQ(f.count(0, 0, 800, 600, is_red), 0) << c.now;
            continue;
        }
        char text[32];
        snprintf(text, sizeof(text), "Respawn in %i", c.shown);
        layout_box b = expect_part(f, "centre/respawn", is_red);
        EXPECT_NEAR(b.x1 - b.x0, font_length(53, text), 1.0F) << text;
        EXPECT_NEAR((b.x0 + b.x1) / 2, 400, 1.0F);
    }
}

// What killed the player stands over the countdown; the classic text is an
// option; a spectator waits for nothing.
TEST_F(HudOverlayTest, DeathSaysWhatKilledThePlayer) {
    camera_mode = VIEW_FOLLOW;
    camera_follow_id = local_player_id;
    me().alive = 0;
    local_player_death_time = 100.0F;
    local_player_respawn_time = 5;
    snprintf(local_player_death_text, sizeof(local_player_death_text), "Killed by Bot5 (Rifle)");
    Frame f = draw("death_text");
    layout_box why = expect_part(f, "centre/death", is_white);
    layout_box count = part("centre/respawn");
    EXPECT_NEAR(why.x1 - why.x0, font_length(27, "Killed by Bot5 (Rifle)"), 1.0F);
    EXPECT_GE(why.y0, count.y1);

    settings.classic_countdown = 1;
    draw("death_classic");
    EXPECT_NEAR(part("centre/respawn").x1 - part("centre/respawn").x0, font_length(53, "INSERT COIN:5"), 1.0F);
    settings.classic_countdown = 0;

    me().team = TEAM_SPECTATORS;
    draw("death_spectator");
    EXPECT_EQ(layout_find("centre/respawn"), nullptr);
    EXPECT_EQ(layout_find("centre/death"), nullptr);
}

// The own hit shows four white strokes around the crosshair for a moment;
// a kill shows larger red ones for longer; both leave the crosshair's own
// middle alone.
TEST_F(HudOverlayTest, HitAndKillMarkersFrameTheCrosshair) {
    me().held_item = ITEM_SPADE;
    auto white = [](const unsigned char* p) { return p[0] > 200 && p[1] > 200 && p[2] > 200; };
    auto red = [](const unsigned char* p) { return p[0] > 200 && p[1] < 90 && p[2] < 90; };
    // The diagonal corners around the centre, outside a 16-pixel crosshair.
    auto corners = [](const Frame& f, const Pick& pick, float inner, float outer) {
        int n = 0;
        for(int q = 0; q < 4; q++) {
            float dx = q & 1 ? 1 : -1, dy = q & 2 ? 1 : -1;
            float x0 = 400 + dx * inner, x1 = 400 + dx * outer, y0 = 300 + dy * inner, y1 = 300 + dy * outer;
            n += f.count(std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1), pick) > 3;
        }
        return n;
    };
    Frame none = draw("marker_none");
    EXPECT_EQ(corners(none, white, 9, 15), 0);
    gun_last_hit = (float)fake_now - 0.1F;
    Frame hit = draw("marker_hit");
    EXPECT_EQ(corners(hit, white, 9, 15), 4) << "four strokes";
    EXPECT_EQ(corners(hit, red, 9, 24), 0);
    fake_now += 0.3;
    EXPECT_EQ(corners(draw("marker_hit_gone"), white, 9, 15), 0) << "gone after 0.3 s";
    local_player_last_kill_time = (float)fake_now - 0.4F;
    Frame kill = draw("marker_kill");
    EXPECT_EQ(corners(kill, red, 12, 22), 4) << "the kill's larger red strokes";
    fake_now += 0.3;
    EXPECT_EQ(corners(draw("marker_kill_gone"), red, 12, 22), 0);
    local_player_last_kill_time = -1e9F;
    gun_last_hit = -1e9F;
}

TEST_F(HudOverlayTest, DamageDirectionPointsTowardsTheSourceForHalfASecond) {
    me().orientation = {1.0F, 0.0F, 0.0F}; // facing +x; +z is to the right
    camera_x = 100.0F, camera_z = 100.0F;
    local_player_last_damage_time = 99.8F;
    auto red = [](const unsigned char* p) { return p[0] > 150 && p[1] < 90 && p[2] < 90; };
    const struct {
        float x, z;
        float x0, y0, x1, y1; // where the arc must be, in the 200 x 200 box
        const char* name;
    } cases[] = {
        {110, 100, 340, 360, 460, 400, "ahead: top"},
        {90, 100, 340, 200, 460, 240, "behind: bottom"},
        {100, 90, 300, 240, 340, 360, "left"},
        {100, 110, 460, 240, 500, 360, "right"},
    };
    for(auto c : cases) {
        local_player_last_damage_x = c.x;
        local_player_last_damage_z = c.z;
        Frame f = draw("damage");
        EXPECT_GT(f.count(c.x0, c.y0, c.x1, c.y1, red), 200) << c.name;
        EXPECT_LT(f.count(300, 200, 500, 400, red), 2 * f.count(c.x0, c.y0, c.x1, c.y1, red) + 50) << c.name;
    }
    fake_now = 100.31;
    EXPECT_EQ(draw("damage_gone").count(300, 200, 500, 400, red), 0);
}

TEST_F(HudOverlayTest, LoadingScreenShowsTheTransferSoFar) {
    network_map_loading = 1;
    network_map_total = 200000;
    network_map_received = 50000;
    binding_state[BINDING_HIDE_HUD] = 1; // no effect on the loading screen
    Frame f = draw("loading");
    // Bar: 440 wide, centred; the first quarter yellow, the rest grey.
    layout_box bar = part("loading/bar");
    EXPECT_FLOAT_EQ(bar.x1 - bar.x0, 440);
    EXPECT_FLOAT_EQ(bar.x0, 180);
    int mid = (int)(bar.y0 + bar.y1) / 2;
    const unsigned char* done = f.at((int)bar.x0 + 50, mid);
    EXPECT_EQ(done[0], 255);
    EXPECT_EQ(done[1], 255);
    EXPECT_EQ(done[2], 50);
    const unsigned char* todo = f.at((int)bar.x0 + 300, mid);
    EXPECT_EQ(todo[0], 68);
    EXPECT_EQ(todo[1], 68);
    EXPECT_EQ(todo[2], 68);
    EXPECT_TRUE(is_background(f.at((int)bar.x1 + 5, mid)));
    EXPECT_TRUE(is_background(f.at((int)bar.x0 - 5, mid)));
    // "Loading Map 48KB/195KB" in light grey, readable on black, under the
    // bar.
    auto grey = [](const unsigned char* p) { return p[0] == 200 && p[1] == 200 && p[2] == 200; };
    layout_box text = expect_part(f, "loading/text", grey);
    EXPECT_NEAR(text.x1 - text.x0, font_length(27, "Loading Map 48KB/195KB"), 1.0F);
    EXPECT_LE(text.y1, bar.y0);
    // The credit in yellow at the bottom; the splash above the bar, clear
    // of it.
    layout_box credit = expect_part(f, "loading/credit", is_yellow);
    EXPECT_LE(credit.y1, text.y0);
    layout_box splash = part("loading/splash");
    EXPECT_GE(splash.y0, bar.y1);
    EXPECT_GT(f.count(splash.x0, splash.y0, splash.x1, splash.y1, not_background),
              (splash.x1 - splash.x0) * (splash.y1 - splash.y0) * 0.5F);
}

TEST_F(HudOverlayTest, LoadingWithNothingAnnouncedShowsAnEmptyBar) {
    network_map_loading = 1;
    network_map_total = 0;
    network_map_received = 0;
    Frame f = draw("loading_empty");
    layout_box bar = part("loading/bar");
    for(int x : {185, 400, 615}) {
        const unsigned char* p = f.at(x, (int)(bar.y0 + bar.y1) / 2);
        EXPECT_EQ(p[0], 68) << x;
        EXPECT_EQ(p[2], 68) << x;
    }
}

TEST_F(HudOverlayTest, LoadingMoreThanAnnouncedKeepsTheBarInItsFrame) {
    network_map_loading = 1;
    network_map_total = 10000;
    network_map_received = 30000;
    Frame f = draw("loading_over");
    layout_box bar = part("loading/bar");
    int mid = (int)(bar.y0 + bar.y1) / 2;
    const unsigned char* full = f.at(615, mid);
    EXPECT_EQ(full[0], 255);
    EXPECT_EQ(full[2], 50);
    EXPECT_TRUE(is_background(f.at(625, mid)));
}

TEST_F(HudOverlayTest, HideHudDrawsNothingNotEvenTheCorner) {
    set_match();
    binding_state[BINDING_HIDE_HUD] = 1;
    Frame f = draw("hidden");
    EXPECT_EQ(f.count(0, 0, f.w, f.h, not_background), 0);
}

TEST_F(HudOverlayTest, OwnBodyIsHiddenForSpectatorsAndUnderAChoiceInFirstPerson) {
    const struct {
        uint8_t team, mode;
        int32_t state;
        bool want;
    } cases[] = {
        {TEAM_FIRST, VIEW_FIRST_PERSON, SCREEN_NONE, true},
        {TEAM_FIRST, VIEW_FIRST_PERSON, SCREEN_TEAM_SELECT, false},
        {TEAM_SECOND, VIEW_FREE, SCREEN_GUN_SELECT, true},
        {TEAM_SPECTATORS, VIEW_FIRST_PERSON, SCREEN_NONE, false},
        {TEAM_SPECTATORS, VIEW_FOLLOW, SCREEN_NONE, false},
        {TEAM_SPECTATORS, VIEW_OVERVIEW, SCREEN_NONE, false},
    };
    for(auto c : cases) {
        me().team = c.team;
        camera_mode = c.mode;
        screen_state = c.state;
        draw("localplayer");
        EXPECT_EQ((bool)hud_ingame.render_localplayer, c.want) << (int)c.team << " " << (int)c.mode;
    }
}

// Score view, capture bar, map views, chat ----------------------------------

// The 2D pass's frame at 800 x 600, for the layout functions.
const struct hud_frame frame800 = {800, 600, 1, 100};

bool is_blue(const unsigned char* p) {
    return p[2] > 180 && p[0] < 60 && p[1] < 60;
}
bool is_green(const unsigned char* p) {
    return p[1] > 180 && p[0] < 60 && p[2] < 60;
}
bool is_cyan(const unsigned char* p) {
    return p[0] < 60 && p[1] > 180 && p[2] > 180;
}
// The orange tail of a tracer's streak.
bool is_tracer(const unsigned char* p) {
    return p[0] > 200 && p[2] < 180 && p[1] > 120;
}

void set_tracer(float x, float z) {
    tracers[0] = {{x, 30.0F, z}, {1.0F, 0.0F, 0.0F}, 0, (float)fake_now, 1};
}

// Players of both teams and a spectator, with their scores.
void set_roster(void) {
    const struct {
        int id;
        uint8_t team;
        int score;
        const char* name;
    } roster[] = {{2, TEAM_FIRST, 5, "Me"}, {4, TEAM_FIRST, 9, "Ace"}, {7, TEAM_SECOND, 3, "Bob"},
                  {9, TEAM_SPECTATORS, 0, "Eye"}};
    for(auto r : roster) {
        struct player& q = players[r.id];
        q.connected = q.alive = 1;
        q.team = r.team;
        q.score = r.score;
        snprintf(q.name, sizeof(q.name), "%s", r.name);
    }
}

// One row of a column: the name right-aligned at the column's anchor (its
// widest name from the left of the reported list), "#id" and the score
// after it, rows 18 apart from the list's top.
void expect_row(const Frame& f, const char* list, const char* widest, int row, const char* name, const char* id,
                const char* score) {
    layout_box b = part(list);
    float x0 = b.x0 + font_length(18, widest), y = b.y1 - 18.0F * row;
    expect_text(f, name, 18, x0, y, RIGHT, is_white);
    expect_text(f, id, 18, x0 + 8.82F, y, LEFT, is_white);
    if(score)
        expect_text(f, score, 18, x0 + 44.1F, y, LEFT, is_white);
}

TEST_F(HudOverlayTest, ScoreViewShowsPingTeamScoresAndSortedColumns) {
    set_roster();
    network_connected = network_logged_in = 1;
    gamestate.gamemode_ctf.team_1_score = 2;
    gamestate.gamemode_ctf.team_2_score = 1;
    gamestate.gamemode_ctf.capture_limit = 10;
    me().held_item = ITEM_SPADE;
    binding_state[BINDING_VIEW_SCORE] = 1;
    Frame f = draw("score_ctf");
    // The ping over the middle column, the team scores over their columns
    // at the left and right thirds, under the minimap's row.
    layout_box ping = expect_part(f, "score/ping", is_red);
    EXPECT_NEAR((ping.x0 + ping.x1) / 2, 400, 1.0F);
    layout_box first = expect_part(f, "score/team1/score", is_blue);
    layout_box second = expect_part(f, "score/team2/score", is_green);
    EXPECT_NEAR(first.x1 - first.x0, font_length(53, "2-10"), 1.0F);
    EXPECT_NEAR(second.x1 - second.x0, font_length(53, "1-10"), 1.0F);
    EXPECT_LT(first.x1, 800 / 3.0F);
    EXPECT_GT(second.x0, 800 * 2 / 3.0F);
    EXPECT_LT(first.y1, part("minimap").y0);
    // Highest score first in each column; the spectator has no score.
    expect_row(f, "score/team1/players", "Ace", 0, "Ace", "#4", "9");
    expect_row(f, "score/team1/players", "Ace", 1, "Me", "#2", "5");
    expect_row(f, "score/team2/players", "Bob", 0, "Bob", "#7", "3");
    expect_row(f, "score/others/players", "Eye", 0, "Eye", "#9", nullptr);
    layout_box others = part("score/others/players");
    float after_id = others.x0 + font_length(18, "Eye") + 8.82F + font_length(18, "#9");
    EXPECT_EQ(f.count(after_id + 4, others.y0, others.x1, others.y1, is_white), 0) << "no score in the spectator column";

    binding_state[BINDING_VIEW_SCORE] = 0;
    EXPECT_EQ(draw("score_off").count(150, 380, 650, 440, is_white), 0);
    EXPECT_EQ(layout_find("score"), nullptr);
}

TEST_F(HudOverlayTest, TerritoryScoresCountTheOwnedTerritories) {
    gamestate.gamemode = GAMEMODE_TC;
    gamestate.gamemode_tc = {};
    gamestate.gamemode_tc.territory_count = 3;
    gamestate.gamemode_tc.territory[0].team = 0;
    gamestate.gamemode_tc.territory[1].team = 0;
    gamestate.gamemode_tc.territory[2].team = 2;
    me().held_item = ITEM_SPADE;
    binding_state[BINDING_VIEW_SCORE] = 1;
    Frame f = draw("score_tc");
    layout_box first = expect_part(f, "score/team1/score", is_blue);
    layout_box second = expect_part(f, "score/team2/score", is_green);
    EXPECT_NEAR(first.x1 - first.x0, font_length(53, "2-3"), 1.0F);
    EXPECT_NEAR(second.x1 - second.x0, font_length(53, "0-3"), 1.0F);
}

TEST_F(HudOverlayTest, ListOfTenEqualScoresSplitsIntoColumnsFromTheTop) {
    for(int id = 10; id < 20; id++) {
        players[id].connected = 1;
        players[id].team = id % 2 ? TEAM_SECOND : TEAM_FIRST;
        snprintf(players[id].name, sizeof(players[id].name), "P%i", id);
    }
    snprintf(me().name, sizeof(me().name), "%s", "Me");
    struct hud_score_row rows[PLAYER_SLOTS];
    EXPECT_EQ(hud_score_rows(rows), 11);
    me().held_item = ITEM_SPADE;
    camera_mode = VIEW_FOLLOW;
    camera_follow_id = local_player_id;
    binding_state[BINDING_VIEW_SCORE] = 1;
    Frame f = draw("score_ten");
    // Five of team 0 plus the local player at the left, five at the right.
    layout_box left = part("score/team1/players"), right = part("score/team2/players");
    for(int row = 0; row < 6; row++)
        EXPECT_GT(f.count(left.x0, left.y1 - 18 * row - 14, left.x1, left.y1 - 18 * row, is_white), 0) << row;
    EXPECT_EQ(f.count(left.x0, left.y1 - 18 * 6 - 14, left.x1, left.y1 - 18 * 6, is_white), 0);
    for(int row = 0; row < 5; row++)
        EXPECT_GT(f.count(right.x0, right.y1 - 18 * row - 14, right.x1, right.y1 - 18 * row, is_white), 0) << row;
    EXPECT_EQ(f.count(right.x0, right.y1 - 18 * 5 - 14, right.x1, right.y1 - 18 * 5, is_white), 0);
    EXPECT_NEAR(left.y1 - left.y0, 18 * 6, 0.5F);
    EXPECT_NEAR(right.y1 - right.y0, 18 * 5, 0.5F);
}

// The capture bar: 440 wide from x = 180 with its top at 150, the
// capturing team's part on the left.
TEST_F(HudOverlayTest, CaptureBarShowsTheProgressNearTheTerritory) {
    gamestate.gamemode = GAMEMODE_TC;
    gamestate.gamemode_tc = {};
    gamestate.gamemode_tc.territory_count = 1;
    gamestate.gamemode_tc.territory[0] = {{100.0F, 200.0F, 40.0F}, 0};
    me().held_item = ITEM_SPADE;
    const struct {
        const char* name;
        float progress, rate, age; // age: seconds since the update
        float x, y;                // local player, world x and z
        float shown;               // fraction, or -1 for no bar
    } cases[] = {
        {"a quarter", 0.25F, 0.0F, 0.0F, 100, 200, 0.25F},
        {"grown with the rate", 0.25F, 2.0F, 2.5F, 100, 210, 0.5F},
        {"complete", 1.0F, 0.0F, 0.0F, 100, 200, -1},
        {"below zero is all owner", -0.5F, 0.0F, 0.0F, 100, 200, 0.0F},
        {"too far away", 0.25F, 0.0F, 0.0F, 100, 221, -1},
    };
    for(auto c : cases) {
        SCOPED_TRACE(c.name);
        gamestate.progressbar = {TEAM_SECOND, 0, c.progress, c.rate, (float)fake_now - c.age};
        me().pos = {c.x, 63.0F - 40.0F, c.y};
        EXPECT_NEAR(hud_capture_fraction((float)fake_now), c.shown, 1e-4);
        Frame f = draw("capture_bar");
        if(c.shown < 0) {
            EXPECT_EQ(layout_find("centre/capture"), nullptr);
            layout_box band = hud_places_now()->centre;
            EXPECT_EQ(f.count(band.x0, band.y0, band.x1, band.y1, [](const unsigned char* p) { return is_green(p) || is_blue(p); }), 0);
            continue;
        }
        // 440 wide and centred, 20 high, under the crosshair.
        layout_box bar = part("centre/capture");
        EXPECT_FLOAT_EQ(bar.x0, 180);
        EXPECT_FLOAT_EQ(bar.x1, 620);
        EXPECT_FLOAT_EQ(bar.y1 - bar.y0, 20);
        EXPECT_LT(bar.y1, 300);
        float lo = bar.y0 + 1, hi = bar.y1 - 1;
        float split = 180 + 440 * c.shown;
        int green = f.count(180, lo, split - 1, hi, is_green), blue = f.count(split + 1, lo, 620, hi, is_blue);
        EXPECT_GT(blue, (int)((620 - split - 2) * 17)) << "the owner's part";
        EXPECT_NEAR(green, (int)(std::max(0.0F, split - 181) * 18), 18 * 3) << "the capturers' part";
    }
    // The capturers owning it already: no bar.
    gamestate.progressbar = {TEAM_FIRST, 0, 0.5F, 0.0F, (float)fake_now};
    EXPECT_LT(hud_capture_fraction((float)fake_now), 0.0F);
}

TEST_F(HudOverlayTest, MinimapShowsTheWindowAroundTheCameraWithMarkers) {
    camera_x = me().pos.x = 100.0F, camera_z = me().pos.z = 200.0F;
    players[4].connected = players[4].alive = 1;
    players[4].team = TEAM_FIRST;
    players[4].pos = {110.0F, 30.0F, 210.0F};
    players[4].orientation = {1.0F, 0.0F, 0.0F};
    players[7] = players[4];
    players[7].team = TEAM_SECOND;
    players[7].pos = {90.0F, 30.0F, 190.0F};
    // Team 2's base far to the +x side: drawn on the right edge.
    gamestate.gamemode_ctf.team_2_base = {400.0F, 200.0F, 40.0F};
    gamestate.gamemode_ctf.team_1_base = {100.0F, 150.0F, 40.0F};
    gamestate.gamemode_ctf.intels = 3;
    me().held_item = ITEM_SPADE;
    set_tracer(130.0F, 200.0F);
    Frame f = draw("minimap");
    // The frame and the map image in the corner.
    EXPECT_GT(f.count(657, 457, 785, 585, is_white), 128 * 128 / 2);
    float x, y;
    ASSERT_TRUE(hud_minimap_point(&frame800, 100, 200, 100, 200, &x, &y));
    EXPECT_FLOAT_EQ(x, 800 - 143 + 64);
    EXPECT_FLOAT_EQ(y, 585 - 64);
    EXPECT_GT(f.count(x - 6, y - 6, x + 6, y + 6, is_cyan), 12) << "the local player at the centre";
    EXPECT_GT(f.count(x + 4, y - 16, x + 16, y - 4, is_blue), 12) << "the teammate";
    EXPECT_EQ(f.count(x - 16, y + 4, x - 4, y + 16, is_green), 0) << "no enemy outside the free camera";
    EXPECT_GT(f.count(x + 30 - 9, y - 9, x + 30 + 9, y + 9, is_tracer), 5) << "the tracer";
    // Bases: team 2's clamped to the right edge, team 1's inside, darkened.
    auto dark_green = [](const unsigned char* p) { return p[1] > 200 && p[1] < 250 && p[0] < 30 && p[2] < 30; };
    EXPECT_GT(f.count(785 - 7, y - 6, 785 + 7, y + 6, dark_green), 5);
    auto dark_blue = [](const unsigned char* p) { return p[2] > 200 && p[2] < 250 && p[0] < 30 && p[1] < 30; };
    EXPECT_GT(f.count(x - 7, y + 50 - 7, x + 7, y + 50 + 7, dark_blue), 5);

    camera_mode = VIEW_FREE;
    Frame free = draw("minimap_free");
    EXPECT_GT(free.count(x - 16, y + 4, x - 4, y + 16, is_green), 12) << "both teams in the free camera";
    // A dead local player has no marker on the minimap.
    camera_mode = VIEW_FIRST_PERSON;
    me().alive = 0;
    EXPECT_EQ(draw("minimap_dead").count(x - 6, y - 6, x + 6, y + 6, is_cyan), 0);
}

// Near the map's edge the minimap's window runs over it and shows the far
// side there: the texture repeats.
TEST_F(HudOverlayTest, MinimapWrapsAtTheMapEdge) {
    // The last 16 columns of the map red in the image.
    for(int z = 0; z < map_size_z; z++)
        for(int x = map_size_x - 16; x < map_size_x; x++)
            memcpy(map_minimap + ((size_t)z * map_size_x + x) * 4, "\xFF\x00\x00\xFF", 4);
    texture_create(&texture_minimap, map_size_x, map_size_z, (uint32_t*)map_minimap);
    camera_x = me().pos.x = 10.0F, camera_z = me().pos.z = 200.0F;
    me().held_item = ITEM_SPADE;
    Frame f = draw("minimap_wrap");
    // Window x from -54: its columns -16..-1 are the map's 496..511.
    float left = 800 - 143;
    EXPECT_GT(f.count(left + 40, 470, left + 52, 570, is_red), 12 * 90);
    EXPECT_EQ(f.count(left + 58, 470, left + 120, 570, is_red), 0);
    memset(map_minimap, 0xFF, (size_t)map_size_x * map_size_z * 4);
    texture_create(&texture_minimap, map_size_x, map_size_z, (uint32_t*)map_minimap);
}

TEST_F(HudOverlayTest, FullMapShowsTheWholeMapWithLabelsAndTheOwnMarker) {
    camera_x = me().pos.x = 100.0F, camera_z = me().pos.z = 200.0F;
    me().alive = 0; // drawn even while dead
    binding_state[BINDING_VIEW_MAP] = 1;
    me().held_item = ITEM_SPADE;
    set_tracer(300.0F, 400.0F);
    Frame f = draw("bigmap");
    // The whole map with its labels between the bottom row and the top,
    // shrunk to fit (k pixels a block), centred.
    float left, top, k = hud_bigmap_scale(&frame800);
    hud_bigmap_origin(&frame800, &left, &top);
    EXPECT_NEAR(k, (600 - 64 - 16) / (512.0F + 18), 0.001F);
    EXPECT_NEAR(left, (800 - 512 * k) / 2.0F, 0.01F);
    layout_box map = part("bigmap");
    EXPECT_FLOAT_EQ(map.y1, top + 18 * k);
    EXPECT_GE(map.y0, 64 + 8 - 0.01F);
    EXPECT_LE(map.y1, 600 - 8 + 0.01F);
    EXPECT_GT(f.count(left + 20 * k, top - 500 * k, left + 500 * k, top - 20 * k, is_white), 400 * 400 * k * k);
    EXPECT_GT(f.count(left + 100 * k - 6, top - 200 * k - 6, left + 100 * k + 6, top - 200 * k + 6, is_cyan), 12);
    EXPECT_GT(f.count(left + 300 * k - 9, top - 400 * k - 9, left + 300 * k + 9, top - 400 * k + 9, is_tracer), 5)
        << "the tracer";
    // The grid letters above the map over the middle of each 64-block
    // column, the digits left of it beside each row; nothing between.
    for(int c = 0; c < 8; c++) {
        float off = (32.0F + 64.0F * c) * k;
        EXPECT_GT(f.count(left + off - 6, top + 1, left + off + 6, top + 8 * k + 3, is_white), 3) << c;
        EXPECT_EQ(f.count(left + off + 16, top + 1, left + off + 48 * k, top + 8, is_white), 0) << c;
        EXPECT_GT(f.count(left - 14, top - off - 6, left - 2, top - off + 4, is_white), 3) << c;
    }
    // The chat and the minimap give way to it.
    EXPECT_EQ(layout_find("minimap"), nullptr);
    EXPECT_EQ(layout_find("chat"), nullptr);
}

// Chat lines in the chat's region above the bottom row, kill lines at the
// top left, both in the small-print face at 11 units (16.5 pixels at
// 800 x 600) with their dark colours lifted.
TEST_F(HudOverlayTest, ChatAndKillLinesShowForTenSecondsAndChatWhileTyping) {
    me().held_item = ITEM_SPADE;
    chat_add(0, 0x0000FF, "hello there");
    chat_add(1, 0x00FF00, "Ace killed Bob");
    fake_now += 9.9;
    Frame f = draw("chat_fresh");
    layout_box line = expect_part(f, "chat/line1", is_light_red);
    layout_box kill = expect_part(f, "killfeed/line1", is_green);
    font_select(FONT_TERMINAL);
    EXPECT_NEAR(line.x1 - line.x0, font_length(11, "hello there"), 1.0F);
    EXPECT_NEAR(kill.x1 - kill.x0, font_length(11, "Ace killed Bob"), 1.0F);
    font_select(FONT_FIXEDSYS);
    EXPECT_GE(line.y1 - line.y0, 12) << "legible at 800 x 600";
    EXPECT_FLOAT_EQ(line.x0, 11);
    EXPECT_GE(line.y0, 64) << "above the bottom row";
    EXPECT_GT(kill.y0, 500) << "at the top";
    layout_box region = hud_places_now()->chat;
    EXPECT_EQ(f.count(region.x0, region.y0, region.x1, region.y1, is_red), 0) << "no pure red over the ground";

    fake_now += 0.2;
    Frame old = draw("chat_old");
    EXPECT_EQ(layout_find("chat/line1"), nullptr);
    EXPECT_EQ(layout_find("killfeed/line1"), nullptr);
    EXPECT_EQ(old.count(line.x0, line.y0, line.x1, line.y1, is_light_red), 0);
    EXPECT_EQ(old.count(kill.x0, kill.y0, kill.x1, kill.y1, is_green), 0);

    // Typing brings the chat back (not the kill feed), under the label.
    hud_chat_open(2, "");
    main_character('o');
    main_character('k');
    Frame typing = draw("chat_typing");
    layout_box label = expect_part(typing, "chat/label", is_white);
    layout_box input = expect_part(typing, "chat/input", is_white);
    layout_box back = expect_part(typing, "chat/line1", is_light_red);
    EXPECT_FLOAT_EQ(label.x0, 11);
    EXPECT_GE(input.x0, label.x1 - 0.5F);
    EXPECT_GE(label.y0, back.y1 - 0.5F) << "the input line over the newest line";
    EXPECT_EQ(layout_find("killfeed/line1"), nullptr);
}

// A server's status line (chat kind 3) stands among the centred texts
// over the crosshair for a few seconds, pale yellow, and is gone after
// them.
TEST_F(HudOverlayTest, AServerStatusLineShowsCentredForAFewSeconds) {
    me().held_item = ITEM_SPADE;
    snprintf(server_status.text, sizeof(server_status.text), "Next map");
    server_status.start = (float)fake_now;
    auto pale = [](const unsigned char* p) { return p[0] > 200 && p[1] > 190 && p[2] > 120 && p[2] < 210; };
    Frame f = draw("server_status");
    layout_box line = expect_part(f, "centre/status", pale);
    EXPECT_NEAR(line.x1 - line.x0, font_length(20, "Next map"), 1.0F);
    EXPECT_NEAR((line.x0 + line.x1) / 2, 400, 1.0F);
    EXPECT_GT(line.y0, 300);
    fake_now += HANDLERS_STATUS_SECONDS + 0.1;
    Frame later = draw("server_status_gone");
    EXPECT_EQ(layout_find("centre/status"), nullptr);
    EXPECT_EQ(later.count(line.x0, line.y0, line.x1, line.y1, pale), 0);
    server_status = {};
}

// Six lines at most, newest on top, each a pitch under the one before;
// a line too long for the region wraps onto the next row.
TEST_F(HudOverlayTest, ChatShowsOnlyTheSixNewestLines) {
    me().held_item = ITEM_SPADE;
    for(int k = 0; k < 9; k++)
        chat_add(0, 0x0000FF, "line");
    Frame f = draw("chat_six");
    const hud_places* p = hud_places_now();
    for(int i = 1; i <= 6; i++) {
        std::string name = "chat/line" + std::to_string(i);
        layout_box b = expect_part(f, name.c_str(), is_light_red);
        EXPECT_NEAR(b.y1, part("chat/line1").y1 - p->pitch * (i - 1), 0.5F) << i;
    }
    EXPECT_EQ(layout_find("chat/line7"), nullptr);

    memset(chat, 0, sizeof(chat));
    std::string longer;
    for(int k = 0; k < 20; k++)
        longer += "wrapping words ";
    chat_add(0, 0x0000FF, longer.c_str());
    draw("chat_wrapped");
    layout_box first = part("chat/line1"), second = part("chat/line2");
    EXPECT_LE(first.x1, p->chat.x1 + 0.5F);
    EXPECT_NEAR(second.y1, first.y1 - p->pitch, 0.5F);
}

// The recorder's note (where it records) stands among the chat's lines by
// its time, as one of them, for ten seconds, but stays out of the line
// store a recording plays back: older lines go under it, newer ones over
// it, and six newer lines leave it no row.
TEST_F(HudOverlayTest, TheRecordersNoteStandsAmongTheChatLinesOutsideTheStore) {
    me().held_item = ITEM_SPADE;
    chat_add(0, 0x0000FF, "first");
    chat_add(0, 0x0000FF, "second");
    fake_now += 1.0;
    hud_chat_note(0x0000FF, "Recording to demos/match.demo");
    Frame f = draw("chat_note");
    const hud_places* p = hud_places_now();
    layout_box note = expect_part(f, "chat/note1", is_light_red);
    EXPECT_FLOAT_EQ(note.x0, 11);
    EXPECT_NEAR(part("chat/line2").y1, note.y1 - p->pitch, 0.5F) << "the older lines under it";
    EXPECT_NEAR(part("chat/line3").y1, note.y1 - 2 * p->pitch, 0.5F);
    EXPECT_EQ(chat[0][3][0], 0) << "not in the store";
    fake_now += 1.0;
    chat_add(0, 0x0000FF, "newer");
    draw("chat_note_newer");
    EXPECT_NEAR(part("chat/note1").y1, part("chat/line1").y1 - p->pitch, 0.5F) << "under a newer line";
    for(int k = 0; k < 5; k++)
        chat_add(0, 0x0000FF, "more");
    draw("chat_note_full");
    EXPECT_NE(layout_find("chat/line6"), nullptr);
    EXPECT_EQ(layout_find("chat/note1"), nullptr) << "six newer lines leave it no row";
    memset(chat, 0, sizeof(chat));
    fake_now += 8.8; // 9.8 s after the note
    draw("chat_note_late");
    EXPECT_NE(layout_find("chat/note1"), nullptr) << "fresh for ten seconds";
    fake_now += 0.3;
    Frame gone = draw("chat_note_gone");
    EXPECT_EQ(layout_find("chat/note1"), nullptr);
    EXPECT_EQ(gone.count(p->chat.x0, p->chat.y0, p->chat.x1, p->chat.y1, is_light_red), 0);
    hud_chat_note(0x0000FF, "Recording to demos/match.demo");
    hud_chat_note(0, nullptr);
    draw("chat_note_cleared");
    EXPECT_EQ(layout_find("chat/note1"), nullptr) << "cleared";
}

// White text on a white background still reads: its dark outline shows
// around it, and the text itself keeps its place.
TEST_F(HudOverlayTest, TextOverTheWorldHasADarkOutline) {
    const uint8_t snow[3] = {255, 255, 255};
    me().held_item = ITEM_SPADE;
    auto dark = [](const unsigned char* p) { return p[0] + p[1] + p[2] < 120; };
    Frame f = draw("outline_snow", snow);
    // The health digits "100" end at the centre line, 53 high.
    EXPECT_GT(f.count(300, 0, 399, 54, dark), 200);
    Frame plain = draw("outline_blue");
    expect_text(plain, "100", 53, 400, 53, RIGHT, is_white);
    // The loading screen draws on black and keeps its exact colours.
    network_map_loading = 1;
    Frame loading = draw("outline_loading", snow);
    layout_box text = part("loading/text");
    EXPECT_EQ(loading.count(text.x0, text.y0, text.x1, text.y1, dark), 0);
}

} // namespace
