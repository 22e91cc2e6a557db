// The player pose without drawing and without a GL context: which body
// parts a ray crosses for standing, crouched, turned, walking and dead
// players, the muzzle, the spade swing and tool offsets, and the local
// player's own step while a tool is being switched. The generated models are
// loaded from the run directory.
#include <gtest/gtest.h>


#include <cfloat>
#include <cmath>
#include <string>

#include "aabb.h"
#include "camera.h"
#include "harness.h"
#include "hud.h"
#include "matrix.h"
#include "model.h"
#include "player.h"
#include "weapon.h"
#include "window.h"

namespace {

double fake_now = 10.0;
double fake_clock(void) {
    return fake_now;
}

struct DrawTest : ::testing::Test {
    static void SetUpTestSuite() {
        {
            InRunDir here(CUBEWARD_RUN_DIR);
            kv6_init();
        }
        ASSERT_GT(model_playertorso.voxel_count, 0) << "generated models missing in " CUBEWARD_RUN_DIR;
    }
    void SetUp() override {
        player_clock = fake_clock;
        fake_now = 10.0;
        camera_mode = VIEW_FOLLOW;
        local_player_id = 0;
        players_clear_all();
    }
    void TearDown() override { player_clock = window_time; }
};

// A living remote player standing at (100, 30, 200), looking along +z,
// holding the rifle, at rest.
struct player figure(bool crouched, struct vec3f look = {0, 0, 1}) {
    struct player p = {};
    player_clear(&p);
    p.alive = 1;
    p.connected = 1;
    p.team = TEAM_FIRST;
    p.pos = p.smooth_pos = {100.0F, 30.0F, 200.0F};
    p.orientation = p.orientation_lagged = look;
    p.input = crouched ? INPUT_CROUCH : 0;
    p.stride_time = (float)fake_now;
    p.spade_swing_time = -FLT_MAX;
    return p;
}

int hits(struct player* p, struct vec3f origin, struct vec3f dir, int id = 5) {
    struct ray r = {origin, dir};
    return player_draw(p, id, &r, false);
}

const struct vec3f FROM_FRONT = {0, 0, -1}; // for a figure looking along +z
const struct vec3f FROM_BEHIND = {0, 0, 1};
const struct vec3f FROM_LEFT = {-1, 0, 0}; // from +x, the figure's left
const struct vec3f FROM_RIGHT = {1, 0, 0};
const struct vec3f FROM_ABOVE = {0, -1, 0};

struct RayCase {
    const char* what;
    bool crouched;
    struct vec3f look;
    struct vec3f origin;
    struct vec3f dir;
    int want;
};

// Standing: the neck is 0.85 above the position, the head 0.6 above that,
// the torso 0.9 below it, the legs 1.2 further down on either side of the
// middle, the arms at chest height reaching forward. Crouched: everything
// hangs from 0.8, the legs fold to end 0.35 below the position.
const RayCase RAY_CASES[] = {
    {"standing, head from the front", false, {0, 0, 1}, {100, 31.2F, 210}, FROM_FRONT, HITBIT_HEAD},
    {"standing, chest below the arms", false, {0, 0, 1}, {100, 30.3F, 210}, FROM_FRONT, HITBIT_TORSO},
    {"standing, arms in front of the chest", false, {0, 0, 1}, {100, 30.65F, 210}, FROM_FRONT,
     HITBIT_TORSO | HITBIT_ARMS},
    {"standing, one leg from the front", false, {0, 0, 1}, {100.25F, 29.3F, 210}, FROM_FRONT, HITBIT_LEGS},
    {"standing, both legs from the side", false, {0, 0, 1}, {90, 29.3F, 200}, FROM_RIGHT, HITBIT_LEGS},
    {"standing, head from the left", false, {0, 0, 1}, {110, 31.2F, 200}, FROM_LEFT, HITBIT_HEAD},
    {"standing, back", false, {0, 0, 1}, {100, 30.3F, 190}, FROM_BEHIND, HITBIT_TORSO},
    {"standing, top of the head", false, {0, 0, 1}, {100, 31.43F, 210}, FROM_FRONT, HITBIT_HEAD},
    {"standing, straight down through one leg", false, {0, 0, 1}, {100.25F, 40, 200}, FROM_ABOVE,
     HITBIT_HEAD | HITBIT_TORSO | HITBIT_ARMS | HITBIT_LEGS},
    {"standing, steeply down through head, arms and chest", false, {0, 0, 1}, {100, 32, 200.3F}, {0, -1, -0.2F},
     HITBIT_HEAD | HITBIT_TORSO | HITBIT_ARMS},
    {"standing, above the head", false, {0, 0, 1}, {100, 31.6F, 210}, FROM_FRONT, 0},
    {"standing, beside the chest", false, {0, 0, 1}, {101, 30.3F, 210}, FROM_FRONT, 0},
    {"standing, between the legs", false, {0, 0, 1}, {100, 29.3F, 210}, FROM_FRONT, 0},
    {"standing, ray pointing away", false, {0, 0, 1}, {100, 30.3F, 210}, FROM_BEHIND, 0},
    {"standing, below the feet", false, {0, 0, 1}, {100.25F, 28.6F, 210}, FROM_FRONT, 0},
    {"turned to +x, one leg from the front", false, {1, 0, 0}, {110, 29.3F, 200.25F}, FROM_LEFT, HITBIT_LEGS},
    {"turned to +x, between the legs", false, {1, 0, 0}, {110, 29.3F, 200}, FROM_LEFT, 0},
    {"turned to +x, arms reach forward", false, {1, 0, 0}, {100.9F, 40, 200}, FROM_ABOVE, HITBIT_ARMS},
    {"crouched, head from the front", true, {0, 0, 1}, {100, 31.2F, 210}, FROM_FRONT, HITBIT_HEAD},
    {"crouched, 0.05 lower: the standing head top misses", true, {0, 0, 1}, {100, 31.43F, 210}, FROM_FRONT, 0},
    {"crouched, chest", true, {0, 0, 1}, {100, 30.5F, 210}, FROM_FRONT, HITBIT_TORSO},
    {"crouched, folded legs", true, {0, 0, 1}, {100.25F, 29.8F, 210}, FROM_FRONT, HITBIT_LEGS},
    {"crouched, where standing shins would be", true, {0, 0, 1}, {100.25F, 29.2F, 210}, FROM_FRONT, 0},
    {"crouched, head from behind", true, {0, 0, 1}, {100, 31.2F, 190}, FROM_BEHIND, HITBIT_HEAD},
    {"crouched, legs from the side", true, {0, 0, 1}, {90, 29.8F, 199.7F}, FROM_RIGHT, HITBIT_LEGS},
};

TEST_F(DrawTest, RaysReportTheBodyPartsTheyCross) {
    for(const RayCase& c : RAY_CASES) {
        struct player p = figure(c.crouched, c.look);
        EXPECT_EQ(hits(&p, c.origin, c.dir), c.want) << c.what;
    }
}

TEST_F(DrawTest, WithoutARayNothingIsHit) {
    struct player p = figure(false);
    EXPECT_EQ(player_draw(&p, 5, nullptr, false), 0);
}

TEST_F(DrawTest, ACorpseIsNeverHit) {
    struct player p = figure(false);
    p.alive = 0;
    p.muzzle_pos = {1, 2, 3};
    // Through where it stood, and through where it lies.
    EXPECT_EQ(hits(&p, {100, 30.3F, 210}, FROM_FRONT), 0);
    EXPECT_EQ(hits(&p, {100, 40, 200}, FROM_ABOVE), 0);
    EXPECT_FLOAT_EQ(p.muzzle_pos.x, 1.0F); // only the living have a muzzle
}

TEST_F(DrawTest, TheCallersMatricesDoNotMoveTheHitTest) {
    struct player p = figure(false);
    matrix_select(matrix_model);
    matrix_identity();
    matrix_translate(50, 50, 50);
    matrix_select(matrix_view);
    EXPECT_EQ(hits(&p, {100, 31.2F, 210}, FROM_FRONT), HITBIT_HEAD);
    EXPECT_EQ(matrix_current, matrix_view);
    EXPECT_FLOAT_EQ(matrix_model[12], 50.0F);
}

TEST_F(DrawTest, TheLocalPlayerSeesNoOwnBody) {
    struct player* p = &players[0];
    *p = figure(false);
    camera_mode = VIEW_FIRST_PERSON;
    EXPECT_EQ(hits(p, {100, 30.3F, 210}, FROM_FRONT, 0), 0);
    EXPECT_EQ(hits(p, {100, 40, 200}, FROM_ABOVE, 0), 0);
    // Seen from outside the body is there, hung from the eye height.
    camera_mode = VIEW_FOLLOW;
    EXPECT_EQ(hits(p, {100, 31.55F, 210}, FROM_FRONT, 0), HITBIT_HEAD);
}

// The leg swing, tested where the toe of a straight leg does not reach: a
// ray across the figure 0.15 in front of the feet.
TEST_F(DrawTest, LegsSwingOnlyWithHorizontalSpeed) {
    const struct vec3f before_toes = {90, 29.0F, 200.45F};
    for(uint8_t phase : {0, 1}) {
        for(float since : {0.0F, 0.25F, 0.375F, 0.5F}) {
            struct player p = figure(false);
            p.stride_phase = phase;
            p.stride_time = (float)fake_now - since;
            p.velocity = {0, -0.3F, 0}; // falling does not swing the legs
            EXPECT_EQ(hits(&p, before_toes, FROM_RIGHT), 0) << (int)phase << " " << since;
            p.velocity = {0, 0, 0.2F};
            EXPECT_EQ(hits(&p, before_toes, FROM_RIGHT), since == 0.25F ? 0 : HITBIT_LEGS)
                << "walking forward, phase " << (int)phase << " after " << since;
        }
    }
    // Sideways walking swings the legs out to the side.
    struct player p = figure(false);
    const struct vec3f beside_feet = {100.5F, 29.2F, 210};
    EXPECT_EQ(hits(&p, beside_feet, FROM_FRONT), 0);
    p.velocity = {0.2F, 0, 0};
    EXPECT_EQ(hits(&p, beside_feet, FROM_FRONT), HITBIT_LEGS);
}

TEST_F(DrawTest, TheMuzzleSitsAtTheRightHandAndPointsAcross) {
    for(struct vec3f look : {vec3f{0, 0, 1}, vec3f{1, 0, 0}, vec3f{0.6F, 0, -0.8F}}) {
        struct player p = figure(false, look);
        player_draw(&p, 5, nullptr, false);
        // Ahead of the body at chest height...
        float ahead = (p.muzzle_pos.x - 100) * look.x + (p.muzzle_pos.z - 200) * look.z;
        EXPECT_NEAR(ahead, 0.7F, 0.01F);
        EXPECT_NEAR(p.muzzle_pos.y, 30.65F, 0.01F);
        // ... and off to the right, where the casings fly out.
        struct vec3f right = {-look.z, 0, look.x};
        EXPECT_NEAR((p.muzzle_pos.x - 100) * right.x + (p.muzzle_pos.z - 200) * right.z, 0.24F, 0.01F);
        EXPECT_NEAR(p.muzzle_dir.x, right.x, 1e-4F);
        EXPECT_NEAR(p.muzzle_dir.y, 0.0F, 1e-4F);
        EXPECT_NEAR(p.muzzle_dir.z, right.z, 1e-4F);
    }
}

struct SwingCase {
    const char* what;
    bool local_fp;
    uint8_t kind;
    uint8_t buttons;
    float t;
    float x, y;
};

const SwingCase SWING_CASES[] = {
    {"remote hit, quarter way", false, 1, BUTTON_PRIMARY, 0.1F, 30, 0},
    {"remote hit, past the middle", false, 1, BUTTON_PRIMARY, 0.15F, 45, 0},
    {"remote hit, over", false, 1, BUTTON_PRIMARY, 0.25F, 0, 0},
    {"remote dig, slow rock", false, 2, BUTTON_SECONDARY, 0.5F, 30, 0},
    {"remote dig, over", false, 2, BUTTON_SECONDARY, 1.01F, 0, 0},
    {"remote, no button", false, 2, 0, 0.5F, 0, 0},
    {"own hit, from 90 down", true, 1, BUTTON_PRIMARY, 0.1F, 45, 0},
    {"own dig, wind-up", true, 2, BUTTON_SECONDARY, 0.2F, 30, -11.25F},
    {"own dig, held", true, 2, BUTTON_SECONDARY, 0.5F, 60, -22.5F},
    {"own dig, coming back", true, 2, BUTTON_SECONDARY, 0.85F, 30, -14.0625F},
    {"own dig, over", true, 2, BUTTON_SECONDARY, 1.1F, 0, 0},
    {"own, no swing", true, 0, BUTTON_PRIMARY, 0.1F, 0, 0},
};

TEST_F(DrawTest, SpadeSwingAngles) {
    for(const SwingCase& c : SWING_CASES) {
        struct player* p = &players[c.local_fp ? 0 : 5];
        *p = figure(false);
        camera_mode = VIEW_FIRST_PERSON;
        p->held_item = ITEM_SPADE;
        p->spade_swing_kind = c.kind;
        p->buttons = c.buttons;
        p->spade_swing_time = (float)fake_now - c.t;
        struct player_swing sw = spade_swing_angles(p);
        EXPECT_NEAR(sw.x, c.x, 0.01F) << c.what;
        EXPECT_NEAR(sw.y, c.y, 0.01F) << c.what;
    }
}

TEST_F(DrawTest, ToolOffsetsInTheFirstPersonView) {
    struct player* p = &players[0];
    *p = figure(false);
    camera_mode = VIEW_FIRST_PERSON;
    p->tool_raise_time = (float)fake_now - 2;

    p->held_item = ITEM_GRENADE;
    p->buttons = BUTTON_PRIMARY;
    p->primary_start = (float)fake_now - 1;
    struct vec3f off = tool_anim_offset(p);
    EXPECT_NEAR(off.x, -1.3F, 1e-3F);
    EXPECT_NEAR(off.y, 1.3F, 1e-3F);
    EXPECT_FLOAT_EQ(off.z, 0.0F);
    p->buttons = 0;
    EXPECT_FLOAT_EQ(tool_anim_offset(p).x, 0.0F);

    // The gun slides back on a shot and returns over the fire delay, unless
    // that shot emptied the magazine.
    p->held_item = ITEM_GUN;
    struct GunCase {
        uint8_t weapon, magazine;
        float since, z;
    };
    for(const GunCase& c : {GunCase{GUN_RIFLE, 5, 0.25F, -0.15F}, GunCase{GUN_RIFLE, 5, 0.0F, -0.3F},
                            GunCase{GUN_RIFLE, 5, 0.6F, 0.0F}, GunCase{GUN_RIFLE, 0, 0.25F, 0.0F},
                            GunCase{GUN_SMG, 29, 0.05F, -0.0625F}, GunCase{GUN_SHOTGUN, 1, 0.5F, -0.375F}}) {
        p->weapon = c.weapon;
        local_player_magazine = c.magazine;
        gun_last_shot = (float)fake_now - c.since;
        EXPECT_NEAR(tool_anim_offset(p).z, c.z, 1e-3F) << (int)c.weapon << " after " << c.since;
    }

    p->held_item = ITEM_SPADE;
    p->spade_swing_kind = 2;
    for(auto [t, z] : {std::pair{0.3F, 0.0F}, {0.55F, 0.4F}, {0.85F, 0.4F}, {1.2F, 0.0F}}) {
        p->spade_swing_time = (float)fake_now - t;
        EXPECT_NEAR(tool_anim_offset(p).z, z, 1e-3F) << "dig at " << t;
    }

    // Still rising after a switch, or not the own first-person view: still.
    p->spade_swing_time = (float)fake_now - 0.55F;
    p->tool_raise_time = (float)fake_now - 0.2F;
    EXPECT_FLOAT_EQ(tool_anim_offset(p).z, 0.0F);
    p->tool_raise_time = (float)fake_now - 2;
    camera_mode = VIEW_FOLLOW;
    EXPECT_FLOAT_EQ(tool_anim_offset(p).z, 0.0F);
    camera_mode = VIEW_FIRST_PERSON;
    players[5] = *p;
    EXPECT_FLOAT_EQ(tool_anim_offset(&players[5]).z, 0.0F);
}

// Within 0.3 s of a switch nothing is drawn (so no GL is needed here): the
// tool keeps rising from now, a held grenade pin restarts, aiming stops.
TEST_F(DrawTest, JustAfterAToolSwitchTheOwnViewOnlyRestartsTheRise) {
    struct player* p = &players[0];
    *p = figure(false);
    camera_mode = VIEW_FIRST_PERSON;
    p->tool_switch_time = (float)fake_now - 0.29F;
    p->tool_raise_time = 3;
    p->primary_start = 4;
    p->buttons = BUTTON_PRIMARY | BUTTON_SECONDARY;
    hud_active = &hud_ingame;
    player_draw_local(hud_active->render_localplayer);
    EXPECT_FLOAT_EQ(p->tool_raise_time, (float)fake_now);
    EXPECT_FLOAT_EQ(p->primary_start, (float)fake_now);
    EXPECT_EQ(p->buttons, BUTTON_PRIMARY);

    p->buttons = 0;
    p->primary_start = 4;
    player_draw_local(hud_active->render_localplayer);
    EXPECT_FLOAT_EQ(p->primary_start, 4.0F);
}

} // namespace
