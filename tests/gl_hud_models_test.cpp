// The in-game 3D overlay drawn by the real screen callback: the tool bar
// with its four rotating models (fewer when tools run out) and the aim it
// drops, the two team figures of the team choice, the three guns of the
// weapon choice, the carried intel and the territory in reach in the upper
// left, and nothing during a map transfer. Pictures are kept under
// build/artifacts/hud3d_<name>.png.
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <lodepng.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "camera.h"
#include "config.h"
#include "display.h"
#include "font.h"
#include "glwindow.h"
#include "glx.h"
#include "handlers.h"
#include "hud.h"
#include "hud_layout.h"
#include "hud_models.h"
#include "map.h"
#include "match.h"
#include "matrix.h"
#include "model.h"
#include "network.h"
#include "player.h"
#include "weapon.h"

namespace {

constexpr int W = 800, H = 600;

double fake_now = 10.0;
double fake_clock(void) {
    return fake_now;
}

struct Window : ::testing::Environment {
    void SetUp() override {
        gl_test_window(W, H);
        glx_init();
        font_init();
        map_init();
        ASSERT_EQ(chdir(CUBEWARD_RUN_DIR), 0);
        kv6_init();
        gamestate.team_1 = {"Blue", 30, 60, 230};
        gamestate.team_2 = {"Green", 40, 210, 40};
        kv6_team_color(0, 30, 60, 230);
        kv6_team_color(1, 40, 210, 40);
        player_clock = fake_clock;
    }
};
const auto* window_env = ::testing::AddGlobalTestEnvironment(new Window);

// The clear colour, which no model uses.
bool is_background(const unsigned char* p) {
    return p[0] == 255 && p[1] == 0 && p[2] == 255;
}
bool is_team_1(const unsigned char* p) {
    return p[2] > p[0] + 40 && p[2] > p[1] + 25;
}
bool is_team_2(const unsigned char* p) {
    return p[1] > p[0] + 40 && p[1] > p[2] + 40;
}

struct Picture {
    std::vector<unsigned char> rgba = std::vector<unsigned char>((size_t)W * H * 4);
    const unsigned char* at(int x, int y) const { return &rgba[((size_t)y * W + x) * 4]; }
    int count(int x0, int y0, int x1, int y1, const std::function<bool(const unsigned char*)>& pick) const {
        int n = 0;
        for(int y = std::max(y0, 0); y < std::min(y1, H); y++)
            for(int x = std::max(x0, 0); x < std::min(x1, W); x++)
                n += pick(at(x, y));
        return n;
    }
    int drawn(int x0, int y0, int x1, int y1) const {
        return count(x0, y0, x1, y1, [](const unsigned char* p) { return !is_background(p); });
    }
    // Runs of columns holding drawn pixels, joined across gaps below `gap`.
    int groups(int gap) const {
        int n = 0, last = -1000;
        for(int x = 0; x < W; x++) {
            if(!drawn(x, 0, x + 1, H))
                continue;
            if(x - last >= gap)
                n++;
            last = x;
        }
        return n;
    }
};

// The world's frame as display() leaves it (a cleared picture with depth
// testing on), then the screen's 3D overlay, twice: the first draw of a
// model only builds its meshes.
Picture draw(const char* name) {
    for(int k = 0; k < 2; k++) {
        glViewport(0, 0, W, H);
        glClearColor(1, 0, 1, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glEnable(GL_DEPTH_TEST);
        glEnable(GL_CULL_FACE);
        const float light[4] = {0.0F, -1.0F, 1.0F, 0.0F};
        glLightfv(GL_LIGHT0, GL_POSITION, light);
        hud_ingame.render_3D();
    }
    glFinish();
    Picture pic;
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, W, H, GL_RGBA, GL_UNSIGNED_BYTE, pic.rgba.data());
    std::vector<unsigned char> flipped(pic.rgba.size());
    for(int y = 0; y < H; y++)
        memcpy(&flipped[(size_t)(H - 1 - y) * W * 4], &pic.rgba[(size_t)y * W * 4], (size_t)W * 4);
    const std::string dir = std::string(CUBEWARD_RUN_DIR) + "/../artifacts";
    mkdir(dir.c_str(), 0755);
    EXPECT_EQ(lodepng::encode(dir + "/hud3d_" + name + ".png", flipped, W, H), 0u);
    GLfloat range[2];
    glGetFloatv(GL_DEPTH_RANGE, range);
    EXPECT_EQ(range[1], 1.0F) << "the depth range is left as the world wants it";
    return pic;
}

struct HudModels : ::testing::Test {
    void SetUp() override {
        players_clear_all();
        local_player_id = 3;
        me().connected = me().alive = 1;
        me().team = TEAM_FIRST;
        me().weapon = GUN_RIFLE;
        me().held_item = ITEM_GUN;
        me().block_color = {200, 30, 30};
        local_player_blocks = 50;
        local_player_grenades = 3;
        local_player_magazine = 10;
        local_player_reserve = 50;
        camera_mode = VIEW_FIRST_PERSON;
        screen_state = SCREEN_NONE;
        network_map_loading = 0;
        gamestate.gamemode = GAMEMODE_CTF;
        gamestate.gamemode_ctf = {};
        me().pos = {300.0F, 30.0F, 300.0F};
        me().toolbar_visible = 0;
        me().buttons = 0;
    }
    static struct player& me() { return players[local_player_id]; }
};

TEST_F(HudModels, ToolBarShowsEveryToolInHandAndDropsTheAim) {
    me().toolbar_visible = 1;
    me().buttons = BUTTON_SECONDARY;
    Picture all = draw("toolbar");
    EXPECT_EQ(all.groups(12), 4) << "spade, block, gun and grenade";
    EXPECT_EQ(me().buttons & BUTTON_SECONDARY, 0) << "no aiming while the bar shows";
    // The bar sits in the lower half, left of the gun's column end.
    EXPECT_EQ(all.drawn(0, H / 2 + 40, W, H), 0);
    // The block is shown in the player's colour.
    auto block_red = [](const unsigned char* p) { return p[0] > 90 && p[0] > 2 * p[1] && p[0] > 2 * p[2]; };
    EXPECT_GT(all.count(0, 0, W, H, block_red), 50);

    local_player_blocks = 0;
    local_player_magazine = local_player_reserve = 0;
    local_player_grenades = 0;
    Picture spade = draw("toolbar_spade");
    EXPECT_EQ(spade.groups(12), 1) << "only the spade without blocks, ammunition or grenades";
    unsigned char tools[4];
    EXPECT_EQ(hud_toolbar_tools(tools), 1);

    me().toolbar_visible = 0;
    EXPECT_EQ(draw("toolbar_hidden").drawn(0, 0, W, H), 0);
}

TEST_F(HudModels, HeldToolIsLargerAndLower) {
    me().toolbar_visible = 1;
    local_player_blocks = 0;
    local_player_grenades = 0;
    me().held_item = ITEM_SPADE;
    Picture held = draw("toolbar_held_spade");
    me().held_item = ITEM_GUN;
    Picture other = draw("toolbar_held_gun");
    // Same spade column, bigger when in hand.
    EXPECT_GT(held.drawn(0, 0, W / 2, H), other.drawn(0, 0, W / 2, H) * 3 / 2);
}

TEST_F(HudModels, TeamChoiceShowsBothTeamFigures) {
    screen_state = SCREEN_TEAM_SELECT;
    camera_mode = VIEW_OVERVIEW;
    Picture pic = draw("team_choice");
    EXPECT_GT(pic.count(0, 0, W / 2, H, is_team_1), 200) << "team 1 on the left";
    EXPECT_GT(pic.count(W / 2, 0, W, H, is_team_2), 200) << "team 2 on the right";
    EXPECT_LT(pic.count(W / 2, 0, W, H, is_team_1), 20);
    EXPECT_LT(pic.count(0, 0, W / 2, H, is_team_2), 20);
}

TEST_F(HudModels, WeaponChoiceShowsThreeGuns) {
    screen_state = SCREEN_GUN_SELECT;
    camera_mode = VIEW_OVERVIEW;
    Picture pic = draw("weapon_choice");
    // Left, middle and right thirds each hold a gun below the centre.
    for(int k = 0; k < 3; k++)
        EXPECT_GT(pic.drawn(k * W / 3, 0, (k + 1) * W / 3, H / 2), 300) << k;
    EXPECT_EQ(pic.drawn(0, H / 2 + 60, W, H), 0);
}

// The carried objective turns in its slot beside the minimap, in the upper
// right, and nowhere else.
void expect_in_marker_slot(const Picture& pic) {
    const layout_box slot = hud_places_now()->marker;
    EXPECT_GT(slot.x0, W / 2);
    EXPECT_GT(slot.y0, H / 2);
    int inside = pic.drawn((int)slot.x0, (int)slot.y0, (int)slot.x1 + 1, (int)slot.y1 + 1);
    EXPECT_GT(inside, 100);
    EXPECT_EQ(pic.drawn(0, 0, W, H), inside) << "nothing outside the slot";
}

TEST_F(HudModels, CarriedIntelShowsInItsSlotForTheCarrierOnly) {
    camera_mode = VIEW_FOLLOW;
    gamestate.gamemode_ctf.intels = 2; // team 2's intel is carried
    gamestate.gamemode_ctf.team_2_intel_location.carrier = 3;
    Picture carrier = draw("intel_carrier");
    expect_in_marker_slot(carrier);

    gamestate.gamemode_ctf.team_2_intel_location.carrier = 5; // a teammate carries it
    EXPECT_EQ(draw("intel_teammate").drawn(0, 0, W, H), 0);
}

TEST_F(HudModels, TerritoryInReachShowsItsPost) {
    gamestate.gamemode = GAMEMODE_TC;
    gamestate.gamemode_tc = {};
    gamestate.gamemode_tc.territory_count = 2;
    gamestate.gamemode_tc.territory[0] = {{100.0F, 100.0F, 40.0F}, 0};
    gamestate.gamemode_tc.territory[1] = {{300.0F, 310.0F, 33.0F}, 1};
    Picture near = draw("territory_near");
    expect_in_marker_slot(near);
    EXPECT_GT(near.count(W / 2, H / 2, W, H, is_team_2), 30) << "the second territory, team 2's";
    struct kv6_model* model;
    int team;
    ASSERT_TRUE(hud_objective_indicator(&model, &team));
    EXPECT_EQ(model, &model_cp);
    EXPECT_EQ(team, 1);

    me().pos = {300.0F, 30.0F, 331.0F};
    EXPECT_EQ(draw("territory_far").drawn(0, 0, W, H), 0);
}

TEST_F(HudModels, NothingDuringAMapTransfer) {
    network_map_loading = 1;
    me().toolbar_visible = 1;
    screen_state = SCREEN_GUN_SELECT;
    gamestate.gamemode_ctf.intels = 2;
    gamestate.gamemode_ctf.team_2_intel_location.carrier = 3;
    EXPECT_EQ(draw("loading").drawn(0, 0, W, H), 0);
}

} // namespace
