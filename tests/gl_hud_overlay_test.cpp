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
#include "hud_chat.h"
#include "hud_map.h"
#include "hud_overlay.h"
#include "hud_score.h"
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

// Three prompts centred at W/4, W/2 and 3W/4 under y = 61s, nothing red
// above them.
void expect_prompts(const Frame& f, const char* const texts[3]) {
    float s = f.h / 600.0F;
    const float anchors[3] = {f.w / 4.0F, f.w / 2.0F, f.w * 3.0F / 4.0F};
    for(int k = 0; k < 3; k++)
        expect_text(f, texts[k], 18 * s, anchors[k], 61 * s, CENTRED, is_red);
    EXPECT_EQ(f.count(0, 61 * s + 2, f.w, f.h, is_red), 0);
}

TEST_F(HudOverlayTest, TeamChoicePromptsSitUnderTheOverview) {
    camera_mode = VIEW_OVERVIEW;
    screen_state = SCREEN_TEAM_SELECT;
    Frame f = draw("team_choice");
    const char* const texts[3] = {"Press 1 to join Blue", "Press 3 to spectate", "Press 2 to join Green"};
    const char* const ordered[3] = {texts[0], texts[1], texts[2]};
    expect_prompts(f, ordered);
    // The controls help: the title, and each row's action ending at the
    // centre line with its keys one space after it.
    expect_text(f, "CONTROLS", 27, 400, 420, CENTRED, is_yellow);
    expect_text(f, "Movement", 18, 400, 393, RIGHT, is_yellow);
    expect_text(f, "Quit", 18, 400, 393 - 18 * 17, RIGHT, is_yellow);
    expect_text(f, "ESC", 18, 400 + font_length(18, " "), 393 - 18 * 17, LEFT, is_yellow);
    // The splash above the help.
    EXPECT_GT(f.count(280, 420, 520, 599, not_background), 30000);
    EXPECT_TRUE(hud_ingame.render_localplayer) << "the overview shows the own body";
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
    for(auto [w, h] : {std::pair{800, 600}, {1024, 600}, {360, 600}}) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        resize(w, h);
        Frame f = draw(("team_choice_long_" + std::to_string(w)).c_str());
        float s = h / 600.0F, size = 18 * s, gap = font_length(size, " ");
        float widths[3];
        for(int k = 0; k < 3; k++)
            widths[k] = font_length(size, texts[k]);
        struct hud_prompt_place at[3];
        hud_prompt_row_layout((float)w, 61 * s, 20 * s, widths, gap, at);
        float box[3][4]; // x0, y0, x1, y1 (y up)
        for(int k = 0; k < 3; k++) {
            float x0 = at[k].x - widths[k] / 2, y1 = at[k].y;
            box[k][0] = x0, box[k][1] = y1 - size, box[k][2] = x0 + widths[k], box[k][3] = y1;
            EXPECT_GE(box[k][0], 0.0F) << texts[k];
            EXPECT_LE(box[k][2], (float)w) << texts[k];
            EXPECT_GT(f.count(box[k][0], box[k][1], box[k][2], box[k][3], is_red), 20) << texts[k];
        }
        for(int a = 0; a < 3; a++)
            for(int b = a + 1; b < 3; b++) {
                bool apart = box[a][2] + gap <= box[b][0] + 0.5F || box[b][2] + gap <= box[a][0] + 0.5F ||
                             box[a][1] >= box[b][3] || box[b][1] >= box[a][3];
                EXPECT_TRUE(apart) << texts[a] << " / " << texts[b];
            }
        int red = f.count(0, 0, (float)w, (float)h, is_red), inside = 0;
        for(int k = 0; k < 3; k++)
            inside += f.count(box[k][0] - 1, box[k][1] - 1, box[k][2] + 1, box[k][3] + 1, is_red);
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
    const char* const texts[3] = {"Press 1 to select", "Press 2 to select", "Press 3 to select"};
    expect_prompts(f, texts);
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
    // The aimed-at teammate's name in the team's colour at 0.2 H.
    auto blue = [](const unsigned char* p) { return p[2] > 180 && p[0] < 60 && p[1] < 60; };
    expect_text(f, "Deadeye's head", 8 * s, W / 2, 0.2F * H, CENTRED, blue, FONT_TERMINAL);
    // The corner statistics at the left, 0.33 H up.
    expect_text(f, "PING: 0ms", 20 * s, 11 * s, 0.33F * H, LEFT, is_white);
    expect_text(f, "FPS: 0", 20 * s, 11 * s, 0.33F * H - 20 * s, LEFT, is_white);
}

TEST_F(HudOverlayTest, MatchHudAt800x600) {
    set_match();
    Frame f = draw("match_800x600");
    expect_match(f);
    EXPECT_TRUE(hud_ingame.render_localplayer);
}

// While a recording is written a red "REC" stays above the corner's lines;
// a replay has no link, so the corner shows no ping.
TEST_F(HudOverlayTest, RecordingShowsRecAndAReplayShowsNoPing) {
    set_match();
    hud_rec_show(true);
    network_set_playback(true);
    Frame f = draw("match_recording_replay");
    hud_rec_show(false);
    network_set_playback(false);
    const float H = 600;
    expect_text(f, "REC", 20, 11 + 14 + 6, 0.33F * H + 30, LEFT, is_red);
    EXPECT_GT(f.count(11, 0.33F * H + 30 - 17, 25, 0.33F * H + 30 - 3, is_red), 100) << "the dot";
    EXPECT_EQ(f.count(11, 0.33F * H - 20, 200, 0.33F * H + 1, is_white), 0) << "no ping line";
    expect_text(f, "FPS: 0", 20, 11, 0.33F * H - 20, LEFT, is_white);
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
    // The exit prompt above the middle, the notice below it, both red, and
    // the time played at the top right.
    expect_text(f, "Leave the match? Y/N", 53, 400, 353, CENTRED, is_red);
    expect_text(f, "NOTICE", 53, 400, 300, CENTRED, is_red);
    expect_text(f, "Playing for 1m40s", 27, 800, 600, RIGHT, is_red);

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
    expect_text(f, "Click to switch players", 18, 400, 600, CENTRED, is_yellow);
    auto green = [](const unsigned char* p) { return p[1] > 180 && p[0] < 60 && p[2] < 60; };
    expect_text(f, "Watched", 8, 400, 150, CENTRED, green, FONT_TERMINAL);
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
            EXPECT_EQ(f.count(0, 0, 800, 60, is_red), 0) << c.now;
            continue;
        }
        char text[32];
        snprintf(text, sizeof(text), "INSERT COIN:%i", c.shown);
        expect_text(f, text, 53, 400, 53, CENTRED, is_red);
    }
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
    // Bar: 440 wide from x = 180, top at 150; the first quarter yellow.
    const unsigned char* done = f.at(180 + 50, 140);
    EXPECT_EQ(done[0], 255);
    EXPECT_EQ(done[1], 255);
    EXPECT_EQ(done[2], 50);
    const unsigned char* todo = f.at(180 + 300, 135);
    EXPECT_EQ(todo[0], 68);
    EXPECT_EQ(todo[1], 68);
    EXPECT_EQ(todo[2], 68);
    EXPECT_TRUE(is_background(f.at(180 + 445, 135)));
    EXPECT_TRUE(is_background(f.at(175, 135)));
    // "Loading Map 48KB/195KB" in grey, centred under the bar.
    // Exactly (69, 69, 69): the bar's (68, 68, 68) just under the text is
    // not the text.
    auto grey = [](const unsigned char* p) { return p[0] == 69 && p[1] == 69 && p[2] == 69; };
    expect_text(f, "Loading Map 48KB/195KB", 27, 400, 130, CENTRED, grey);
    // The credit in yellow at the bottom left; the splash above the bar.
    expect_text(f, hud_loading_credit, 8, 0, 8, LEFT, is_yellow, FONT_TERMINAL);
    EXPECT_GT(f.count(120, 160, 680, 560, not_background), 100000);
}

TEST_F(HudOverlayTest, LoadingWithNothingAnnouncedShowsAnEmptyBar) {
    network_map_loading = 1;
    network_map_total = 0;
    network_map_received = 0;
    Frame f = draw("loading_empty");
    for(int x : {185, 400, 615}) {
        const unsigned char* p = f.at(x, 135);
        EXPECT_EQ(p[0], 68) << x;
        EXPECT_EQ(p[2], 68) << x;
    }
}

TEST_F(HudOverlayTest, LoadingMoreThanAnnouncedKeepsTheBarInItsFrame) {
    network_map_loading = 1;
    network_map_total = 10000;
    network_map_received = 30000;
    Frame f = draw("loading_over");
    const unsigned char* full = f.at(615, 135);
    EXPECT_EQ(full[0], 255);
    EXPECT_EQ(full[2], 50);
    EXPECT_TRUE(is_background(f.at(625, 135)));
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

// One row of a column: the name right-aligned at x0, "#id" and the score
// after it.
void expect_row(const Frame& f, float x0, int row, const char* name, const char* id, const char* score) {
    float y = 427.0F - 18.0F * row;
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
    expect_text(f, "PING: 0ms", 8, 400, 0.92F * 600, CENTRED, is_red, FONT_TERMINAL);
    expect_text(f, "2-10", 53, 200, 487, CENTRED, is_blue);
    expect_text(f, "1-10", 53, 600, 487, CENTRED, is_green);
    // Highest score first in each column; the spectator has no score.
    expect_row(f, 200, 0, "Ace", "#4", "9");
    expect_row(f, 200, 1, "Me", "#2", "5");
    expect_row(f, 600, 0, "Bob", "#7", "3");
    expect_row(f, 400, 0, "Eye", "#9", nullptr);
    EXPECT_EQ(f.count(440, 400, 480, 428, is_white), 0) << "no score in the spectator column";

    binding_state[BINDING_VIEW_SCORE] = 0;
    EXPECT_EQ(draw("score_off").count(150, 380, 650, 440, is_white), 0);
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
    expect_text(f, "2-3", 53, 200, 487, CENTRED, is_blue);
    expect_text(f, "0-3", 53, 600, 487, CENTRED, is_green);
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
    for(int row = 0; row < 6; row++)
        EXPECT_GT(f.count(150, 427 - 18 * row - 14, 200, 427 - 18 * row, is_white), 0) << row;
    EXPECT_EQ(f.count(150, 427 - 18 * 6 - 14, 200, 427 - 18 * 6, is_white), 0);
    for(int row = 0; row < 5; row++)
        EXPECT_GT(f.count(550, 427 - 18 * row - 14, 600, 427 - 18 * row, is_white), 0) << row;
    EXPECT_EQ(f.count(550, 427 - 18 * 5 - 14, 600, 427 - 18 * 5, is_white), 0);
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
        float split = 180 + 440 * c.shown;
        int green = f.count(180, 131, split - 1, 149, is_green), blue = f.count(split + 1, 131, 620, 149, is_blue);
        if(c.shown < 0) {
            EXPECT_EQ(f.count(180, 131, 620, 149, [](const unsigned char* p) { return is_green(p) || is_blue(p); }), 0);
            continue;
        }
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
    float left, top;
    hud_bigmap_origin(&frame800, &left, &top);
    EXPECT_FLOAT_EQ(left, (800 - 513) / 2.0F);
    EXPECT_FLOAT_EQ(top, 556.5F);
    EXPECT_GT(f.count(left + 20, top - 500, left + 500, top - 20, is_white), 400 * 400);
    EXPECT_GT(f.count(left + 100 - 6, top - 200 - 6, left + 100 + 6, top - 200 + 6, is_cyan), 12);
    EXPECT_GT(f.count(left + 300 - 9, top - 400 - 9, left + 300 + 9, top - 400 + 9, is_tracer), 5) << "the tracer";
    // The grid letters above the map over the middle of each 64-block
    // column, the digits left of it beside each row; nothing between.
    for(int c = 0; c < 8; c++) {
        float off = 32.0F + 64.0F * c;
        EXPECT_GT(f.count(left + off - 6, top + 1, left + off + 6, top + 8, is_white), 3) << c;
        EXPECT_EQ(f.count(left + off + 16, top + 1, left + off + 48, top + 8, is_white), 0) << c;
        EXPECT_GT(f.count(left - 14, top - off - 6, left - 2, top - off + 4, is_white), 3) << c;
    }
}

TEST_F(HudOverlayTest, ChatAndKillLinesShowForTenSecondsAndChatWhileTyping) {
    me().held_item = ITEM_SPADE;
    chat_add(0, 0x0000FF, "hello there");
    chat_add(1, 0x00FF00, "Ace killed Bob");
    fake_now += 9.9;
    Frame f = draw("chat_fresh");
    expect_text(f, "hello there", 8, 11, 90, LEFT, is_red, FONT_TERMINAL);
    expect_text(f, "Ace killed Bob", 8, 11, 578, LEFT, is_green, FONT_TERMINAL);

    fake_now += 0.2;
    Frame old = draw("chat_old");
    EXPECT_EQ(old.count(0, 60, 300, 100, is_red), 0);
    EXPECT_EQ(old.count(0, 540, 300, 590, is_green), 0);

    // Typing brings the chat back (not the kill feed), under the label.
    hud_chat_open(2, "");
    main_character('o');
    main_character('k');
    Frame typing = draw("chat_typing");
    expect_text(typing, "hello there", 8, 11, 90, LEFT, is_red, FONT_TERMINAL);
    expect_text(typing, "Team:", 8, 11, 110, LEFT, is_white, FONT_TERMINAL);
    expect_text(typing, "ok_", 8, 11, 100, LEFT, is_white, FONT_TERMINAL);
    EXPECT_EQ(typing.count(0, 540, 300, 590, is_green), 0);
}

// A server's status line (chat kind 3) stands in the middle of the upper
// half for a few seconds, pale yellow, and is gone after them.
TEST_F(HudOverlayTest, AServerStatusLineShowsCentredForAFewSeconds) {
    me().held_item = ITEM_SPADE;
    snprintf(server_status.text, sizeof(server_status.text), "Next map");
    server_status.start = (float)fake_now;
    auto pale = [](const unsigned char* p) { return p[0] > 200 && p[1] > 190 && p[2] > 120 && p[2] < 210; };
    Frame f = draw("server_status");
    expect_text(f, "Next map", 20, 400, 0.68F * 600 + 1, CENTRED, pale);
    fake_now += HANDLERS_STATUS_SECONDS + 0.1;
    Frame later = draw("server_status_gone");
    EXPECT_EQ(later.count(300, 380, 500, 420, pale), 0);
    server_status = {};
}

TEST_F(HudOverlayTest, ChatShowsOnlyTheSixNewestLines) {
    me().held_item = ITEM_SPADE;
    for(int k = 0; k < 9; k++)
        chat_add(0, 0x0000FF, "line");
    Frame f = draw("chat_six");
    for(int i = 0; i < 6; i++)
        EXPECT_GT(f.count(11, 90 - 10 * i - 10, 40, 90 - 10 * i, is_red), 0) << i;
    EXPECT_EQ(f.count(0, 0, 60, 90 - 10 * 6 + 1, is_red), 0);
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
    EXPECT_EQ(loading.count(250, 95, 550, 131, dark), 0);
}

} // namespace
