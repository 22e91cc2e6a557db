// Players drawn for real: standing and crouched figures in both team
// colours, name tags only over players in the free camera, the first-person
// view of the own tool (the gun, the aimed gun, the block in its colour, the
// pause after a switch), and the aim target found while drawing. Pictures
// are kept under build/artifacts/.
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <lodepng.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "glwindow.h"
#include "aabb.h"
#include "camera.h"
#include "config.h"
#include "font.h"
#include "glx.h"
#include "handlers.h"
#include "hud.h"
#include "map.h"
#include "matrix.h"
#include "model.h"
#include "player.h"
#include "weapon.h"
#include "window.h"

namespace {

constexpr int W = 800, H = 600;

double fake_now = 50.0;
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
        gamestate.team_1 = {"Blue", 40, 90, 230};
        gamestate.team_2 = {"Green", 40, 200, 40};
        kv6_team_color(0, 40, 90, 230);
        kv6_team_color(1, 40, 200, 40);
        player_clock = fake_clock;
    }
};
const auto* window_env = ::testing::AddGlobalTestEnvironment(new Window);

struct rgb {
    int r, g, b;
};

bool is_team_1(rgb c) {
    return c.b > c.r + 40 && c.b > c.g + 25;
}
bool is_team_2(rgb c) {
    return c.g > c.r + 40 && c.g > c.b + 40;
}
const rgb SKY = {255, 255, 255};
bool is_sky(rgb c) {
    return c.r == SKY.r && c.g == SKY.g && c.b == SKY.b;
}

// The frame as the game sets it up for the world: depth test, back faces
// culled, the view from `eye` towards `at`, light 0 along (0, -1, 1).
void frame(struct vec3f eye, struct vec3f at) {
    glViewport(0, 0, W, H);
    glClearColor(1, 1, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
    glDepthRange(0.0, 1.0);
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    glFrontFace(GL_CCW);
    matrix_select(matrix_projection);
    matrix_identity();
    matrix_perspective(camera_fov, (float)W / H, 0.1F, 320.0F);
    matrix_upload_p();
    matrix_select(matrix_view);
    matrix_identity();
    matrix_lookAt(eye.x, eye.y, eye.z, at.x, at.y, at.z, 0, 1, 0);
    matrix_select(matrix_model);
    matrix_identity();
    matrix_upload();
    const float light[4] = {0.0F, -1.0F, 1.0F, 0.0F};
    glLightfv(GL_LIGHT0, GL_POSITION, light);
    // The camera globals the drawing reads (name tags, the aim ray).
    camera_x = eye.x, camera_y = eye.y, camera_z = eye.z;
    float dx = at.x - eye.x, dy = at.y - eye.y, dz = at.z - eye.z;
    float len = std::sqrt(dx * dx + dy * dy + dz * dz);
    camera_rot_x = std::acos(dy / len);
    camera_rot_y = std::atan2(dx, dz);
    frustum_update();
}

// Meshes are built by the first draw of each model, so every picture is
// drawn twice and the second one is kept.
void draw_twice(struct vec3f eye, struct vec3f at, const std::function<void()>& draw) {
    for(int k = 0; k < 2; k++) {
        frame(eye, at);
        draw();
    }
    glFinish();
}

struct Picture {
    std::vector<unsigned char> rgba = std::vector<unsigned char>((size_t)W * H * 4);
    // (x, y) with y = 0 the bottom row, as GL reads.
    rgb at(int x, int y) const {
        const unsigned char* p = &rgba[((size_t)y * W + x) * 4];
        return {p[0], p[1], p[2]};
    }
    int count(int x0, int y0, int x1, int y1, bool (*test)(rgb)) const {
        int n = 0;
        for(int y = std::max(y0, 0); y <= std::min(y1, H - 1); y++)
            for(int x = std::max(x0, 0); x <= std::min(x1, W - 1); x++)
                n += test(at(x, y));
        return n;
    }
    // Highest and lowest rows in a column band that are not sky; -1 if none.
    int top(int x0, int x1) const {
        for(int y = H - 1; y >= 0; y--)
            for(int x = x0; x <= x1; x++)
                if(!is_sky(at(x, y)))
                    return y;
        return -1;
    }
    int bottom(int x0, int x1) const {
        for(int y = 0; y < H; y++)
            for(int x = x0; x <= x1; x++)
                if(!is_sky(at(x, y)))
                    return y;
        return -1;
    }
};

bool not_sky(rgb c) {
    return !is_sky(c);
}

Picture read_picture(const char* artifact) {
    Picture pic;
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, W, H, GL_RGBA, GL_UNSIGNED_BYTE, pic.rgba.data());
    // PNG rows run top to bottom.
    std::vector<unsigned char> flipped(pic.rgba.size());
    for(int y = 0; y < H; y++)
        memcpy(&flipped[(size_t)(H - 1 - y) * W * 4], &pic.rgba[(size_t)y * W * 4], (size_t)W * 4);
    const std::string dir = std::string(CUBEWARD_RUN_DIR) + "/../artifacts";
    mkdir(dir.c_str(), 0755);
    EXPECT_EQ(lodepng::encode(dir + "/" + artifact, flipped, W, H), 0u) << artifact;
    return pic;
}

// The screen position of a world point in the current frame.
void project(struct vec3f v, int* sx, int* sy) {
    float* previous = matrix_current;
    matrix_select(matrix_model);
    matrix_push();
    matrix_identity();
    matrix_multiply(matrix_view);
    matrix_multiply(matrix_projection);
    float p[4] = {v.x, v.y, v.z, 1.0F};
    matrix_vector(p);
    matrix_pop();
    matrix_select(previous);
    *sx = (int)((p[0] * 0.5F + 0.5F) * W);
    *sy = (int)((p[1] * 0.5F + 0.5F) * H);
}

struct player figure(uint8_t team, bool crouched, float x) {
    struct player p = {};
    player_clear(&p);
    p.alive = 1;
    p.connected = 1;
    p.team = team;
    strcpy(p.name, "Deuce");
    p.pos = p.smooth_pos = {x, 30.0F, 200.0F};
    p.orientation = p.orientation_lagged = {0, 0, 1}; // facing the camera
    p.input = crouched ? INPUT_CROUCH : 0;
    p.held_item = ITEM_GUN;
    p.stride_time = (float)fake_now;
    p.spade_swing_time = -FLT_MAX;
    return p;
}

struct PlayerGL : ::testing::Test {
    void SetUp() override {
        players_clear_all();
        local_player_id = 0;
        camera_mode = VIEW_FOLLOW;
        glx_disable_sphericalfog();
    }
};

const struct vec3f EYE = {99.0F, 30.3F, 207.0F};
const struct vec3f AT = {99.0F, 30.3F, 200.0F};

// Team 1 standing and crouched, team 2 standing and crouched, left to right.
TEST_F(PlayerGL, StandingAndCrouchedInBothTeamColours) {
    struct {
        uint8_t team;
        bool crouched;
        float x;
    } row[4] = {{TEAM_FIRST, false, 96}, {TEAM_FIRST, true, 98}, {TEAM_SECOND, false, 100}, {TEAM_SECOND, true, 102}};
    // All hold the spade: the rifle's blue lens would pass for team 1's colour.
    for(int i = 0; i < 4; i++) {
        players[i + 1] = figure(row[i].team, row[i].crouched, row[i].x);
        players[i + 1].held_item = ITEM_SPADE;
    }
    draw_twice(EYE, AT, [] {
        for(int i = 1; i <= 4; i++)
            player_draw(&players[i], i, nullptr, true);
    });
    Picture pic = read_picture("player_figures.png");

    int tops[4], bottoms[4];
    for(int i = 0; i < 4; i++) {
        int sx, sy;
        // The chest, between the arms and the belt.
        project({row[i].x, 30.0F + 0.85F - 0.45F, 200.2F}, &sx, &sy);
        bool (*own)(rgb) = row[i].team == TEAM_FIRST ? is_team_1 : is_team_2;
        bool (*other)(rgb) = row[i].team == TEAM_FIRST ? is_team_2 : is_team_1;
        int box = 12;
        EXPECT_GT(pic.count(sx - box, sy - box, sx + box, sy + box, own), box * box) << "figure " << i;
        EXPECT_EQ(pic.count(sx - 40, sy - 80, sx + 40, sy + 80, other), 0) << "figure " << i;
        tops[i] = pic.top(sx - 8, sx + 8);
        bottoms[i] = pic.bottom(sx - 30, sx + 30);
        ASSERT_GT(tops[i], 0) << "figure " << i;
    }
    // The crouched head sits 0.05 lower; the crouched feet far higher.
    for(int i : {0, 2}) {
        EXPECT_GE(tops[i] - tops[i + 1], 2) << "figure " << i;
        EXPECT_LE(tops[i] - tops[i + 1], 6) << "figure " << i;
        EXPECT_GT(bottoms[i + 1] - bottoms[i], 30) << "figure " << i;
    }
}

// The intel case hangs on the carrier's back in the colour of the team it
// belongs to; seen from behind.
TEST_F(PlayerGL, ACarriedIntelHangsOnTheBack) {
    struct Case {
        uint8_t team;
        bool crouched;
        uint8_t intels;
        const char* artifact;
        bool (*intel_colour)(rgb);
    } cases[] = {
        {TEAM_FIRST, false, 2, "player_intel_standing.png", is_team_2},
        {TEAM_FIRST, true, 2, "player_intel_crouched.png", is_team_2},
        {TEAM_SECOND, false, 1, "player_intel_team1.png", is_team_1},
        {TEAM_FIRST, false, 0, "player_intel_none.png", is_team_2},
    };
    const struct vec3f behind = {100.0F, 30.8F, 195.0F}, at = {100.0F, 30.0F, 200.0F};
    for(const Case& c : cases) {
        players[1] = figure(c.team, c.crouched, 100);
        players[1].held_item = ITEM_SPADE;
        gamestate.gamemode = GAMEMODE_CTF;
        gamestate.gamemode_ctf.intels = c.intels;
        gamestate.gamemode_ctf.team_1_intel_location.carrier = 1;
        gamestate.gamemode_ctf.team_2_intel_location.carrier = 1;
        draw_twice(behind, at, [] { player_draw(&players[1], 1, nullptr, true); });
        Picture pic = read_picture(c.artifact);
        int intel = pic.count(0, 0, W - 1, H - 1, c.intel_colour);
        if(c.intels)
            EXPECT_GT(intel, 500) << c.artifact;
        else
            EXPECT_EQ(intel, 0) << c.artifact;
        // Another carrier's intel is not on this back.
        gamestate.gamemode_ctf.team_1_intel_location.carrier = 2;
        gamestate.gamemode_ctf.team_2_intel_location.carrier = 2;
        draw_twice(behind, at, [] { player_draw(&players[1], 1, nullptr, true); });
        EXPECT_EQ(read_picture("player_intel_other.png").count(0, 0, W - 1, H - 1, c.intel_colour), 0)
            << c.artifact;
    }
    gamestate.gamemode_ctf.intels = 0;
}

// Above the head, where the tag floats: only players in view of the free
// camera get one, and spectators never do.
TEST_F(PlayerGL, NameTagsOnlyInTheFreeCameraAndNeverForSpectators) {
    struct Case {
        uint8_t mode;
        uint8_t team;
        bool tag;
    } cases[] = {{VIEW_FREE, TEAM_FIRST, true},      {VIEW_FREE, TEAM_SECOND, true},
                 {VIEW_FREE, TEAM_SPECTATORS, false}, {VIEW_FOLLOW, TEAM_FIRST, false},
                 {VIEW_OVERVIEW, TEAM_SECOND, false}};
    for(const Case& c : cases) {
        players[1] = figure(c.team, false, 98);
        camera_mode = c.mode;
        draw_twice(EYE, AT, [] { player_draw(&players[1], 1, nullptr, true); });
        const char* name = c.tag ? (c.team == TEAM_FIRST ? "player_name_tag_team1.png" : "player_name_tag_team2.png")
                                 : "player_name_tag_none.png";
        Picture pic = read_picture(name);
        int x0, y0, x1, y1;
        // From the figure's x to the right, above the head (30 + 1.45).
        project({98.0F, 31.55F, 200.0F}, &x0, &y0);
        project({100.0F, 32.5F, 200.0F}, &x1, &y1);
        bool (*team_colour)(rgb) = c.team == TEAM_SECOND ? is_team_2 : is_team_1;
        int text = pic.count(x0, y0, x1, y1, not_sky);
        if(c.tag) {
            EXPECT_GT(text, 100) << (int)c.mode << "/" << (int)c.team;
            EXPECT_GT(pic.count(x0, y0, x1, y1, team_colour), text / 2) << (int)c.mode << "/" << (int)c.team;
        } else {
            EXPECT_EQ(text, 0) << (int)c.mode << "/" << (int)c.team;
        }
    }
}

// The own view: the local player stands at the camera, looking along -z.
struct FirstPerson : PlayerGL {
    struct player* me = &players[0];
    struct hud screen = {};
    void SetUp() override {
        PlayerGL::SetUp();
        *me = figure(TEAM_SECOND, false, 100);
        me->orientation = me->orientation_lagged = {0, 0, -1};
        me->tool_switch_time = me->tool_raise_time = (float)fake_now - 5;
        camera_mode = VIEW_FIRST_PERSON;
        local_player_body_height = me->smooth_pos.y;
        screen.render_localplayer = 1;
        hud_active = &screen;
        local_player_magazine = 10;
    }
    Picture view(const char* artifact) {
        struct vec3f eye = {100.0F, 30.0F + player_eye_offset(me), 200.0F};
        draw_twice(eye, {eye.x, eye.y, eye.z - 1}, [] { player_draw_local(hud_active->render_localplayer); });
        return read_picture(artifact);
    }
};

TEST_F(FirstPerson, OnlyTheToolIsDrawn) {
    Picture pic = view("player_first_person_gun.png");
    // The gun in the lower right, nothing of the body anywhere else.
    int gun = pic.count(W / 2, 0, W - 1, H / 2, not_sky);
    EXPECT_GT(gun, 1000);
    EXPECT_EQ(pic.count(0, 0, W - 1, H - 1, not_sky), gun);
    EXPECT_EQ(pic.count(0, 0, W - 1, H - 1, is_team_2), 0);
    GLfloat range[2];
    glGetFloatv(GL_DEPTH_RANGE, range);
    EXPECT_FLOAT_EQ(range[1], 1.0F) << "depth range back to 0..1";
    EXPECT_EQ(matrix_current, matrix_model);
}

TEST_F(FirstPerson, TheAimedGunIsNotDrawn) {
    me->buttons = BUTTON_SECONDARY;
    Picture pic = view("player_first_person_aimed.png");
    EXPECT_EQ(pic.count(0, 0, W - 1, H - 1, not_sky), 0);
}

TEST_F(FirstPerson, TheBlockTakesTheBlockColour) {
    me->held_item = ITEM_BLOCK;
    me->block_color = {220, 30, 30};
    Picture pic = view("player_first_person_block.png");
    auto reddish = [](rgb c) { return c.r > 120 && c.g < c.r / 2 && c.b < c.r / 2; };
    int block = pic.count(W / 2, 0, W - 1, H / 2, not_sky);
    EXPECT_GT(block, 500);
    EXPECT_GT(pic.count(W / 2, 0, W - 1, H / 2, reddish), block / 2);
}

TEST_F(FirstPerson, NothingForAMomentAfterAToolSwitch) {
    me->tool_switch_time = (float)fake_now - 0.1F;
    Picture pic = view("player_first_person_switch.png");
    EXPECT_EQ(pic.count(0, 0, W - 1, H - 1, not_sky), 0);
    EXPECT_FLOAT_EQ(me->tool_raise_time, (float)fake_now);
}

TEST_F(FirstPerson, TheScreenDecidesWhetherTheOwnBodyShows) {
    screen.render_localplayer = 0;
    Picture pic = view("player_first_person_hidden.png");
    EXPECT_EQ(pic.count(0, 0, W - 1, H - 1, not_sky), 0);
    // Nor is anything drawn for a local slot nobody has spawned in yet.
    screen.render_localplayer = 1;
    me->connected = 0;
    pic = view("player_first_person_unspawned.png");
    EXPECT_EQ(pic.count(0, 0, W - 1, H - 1, not_sky), 0);
}

// Two remote players straight ahead: the nearer one is the aim target, with
// the part the camera ray rests on.
TEST_F(PlayerGL, TheNearerPlayerUnderTheCrosshairIsTheAimTarget) {
    local_player_id = 0;
    players[0] = figure(TEAM_FIRST, false, 0);
    players[0].connected = 1;
    players[3] = figure(TEAM_SECOND, false, 99.0F);
    players[3].pos.z = players[3].smooth_pos.z = 190.0F;
    players[7] = figure(TEAM_SECOND, false, 99.0F);
    players[7].pos.z = players[7].smooth_pos.z = 195.0F;
    // The chest of both, from in front.
    const struct vec3f eye = {99.0F, 30.3F, 207.0F}, at = {99.0F, 30.3F, 190.0F};
    frame(eye, at);
    players_frame(0.001F);
    EXPECT_EQ(aim_player_id, 7);
    EXPECT_EQ(aim_part, HITPART_TORSO);
    EXPECT_NEAR(aim_distance, 12.0F, 0.05F);
    // Looking past both, no one.
    frame(eye, {110.0F, 30.3F, 190.0F});
    players_frame(0.001F);
    EXPECT_EQ(aim_part, -1);
    EXPECT_FLOAT_EQ(aim_distance, 1024.0F);
}

} // namespace
