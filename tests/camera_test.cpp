#include <gtest/gtest.h>

#include <cmath>

#include "camera.h"
#include "config.h"
#include "player.h"

namespace {

struct CameraTest : ::testing::Test {
    void SetUp() override {
        players_clear_all();
        local_player_id = 0;
        camera_mode = VIEW_FREE;
        camera_rot_x = 1.57F;
        camera_rot_y = 1.0F;
        camera_fov = 70.0F;
        settings.mouse_sensitivity = 5.0F;
    }
};

struct AngleCase {
    float rot_x, rot_y, want_x, want_y;
};

TEST_F(CameraTest, LimitAnglesClampsPitchAndWrapsAzimuth) {
    const AngleCase cases[] = {
        {3.2F, 1.0F, 3.14F, 1.0F},
        {-0.1F, 1.0F, 0.005F, 1.0F},
        {1.0F, 6.3F, 1.0F, 0.017F},
        {1.0F, -0.1F, 1.0F, 6.183F},
        {1.0F, 3.0F, 1.0F, 3.0F},
    };
    for(const AngleCase& c : cases) {
        camera_rot_x = c.rot_x;
        camera_rot_y = c.rot_y;
        camera_limit_angles();
        EXPECT_NEAR(camera_rot_x, c.want_x, 1e-4) << c.rot_x;
        EXPECT_NEAR(camera_rot_y, c.want_y, 1e-4) << c.rot_y;
    }
}

TEST_F(CameraTest, AimingZoomsAndHalvesMouseLook) {
    struct player* p = &players[0];
    p->held_item = ITEM_GUN;
    camera_mode = VIEW_FIRST_PERSON;
    EXPECT_FLOAT_EQ(camera_effective_fov(), 70.0F);

    p->buttons = BUTTON_SECONDARY;
    EXPECT_NEAR(camera_effective_fov(), 47.0F, 0.5F);
    p->input = INPUT_SPRINT;
    EXPECT_FLOAT_EQ(camera_effective_fov(), 70.0F);
    p->input = 0;

    camera_mouse_look(100, 0);
    float aimed_turn = 1.0F - camera_rot_y;
    p->buttons = 0;
    camera_rot_y = 1.0F;
    camera_mouse_look(100, 0);
    float plain_turn = 1.0F - camera_rot_y;
    EXPECT_NEAR(plain_turn, 100 * 5.0F * 0.0004F, 1e-5);
    EXPECT_NEAR(aimed_turn * 2.0F, plain_turn, 1e-5);

    p->held_item = ITEM_SPADE;
    p->buttons = BUTTON_SECONDARY;
    EXPECT_FLOAT_EQ(camera_effective_fov(), 70.0F);
}

TEST_F(CameraTest, MouseLookClampsPitch) {
    camera_mouse_look(0, 100000);
    EXPECT_FLOAT_EQ(camera_rot_x, 3.14F);
    camera_mouse_look(0, -100000);
    EXPECT_FLOAT_EQ(camera_rot_x, 0.005F);
}

TEST_F(CameraTest, DirectionFollowsAngles) {
    camera_rot_x = 0.005F;
    EXPECT_NEAR(camera_direction().y, 1.0F, 1e-4);
    camera_rot_x = 1.5707963F;
    camera_rot_y = 0.0F;
    struct vec3f d = camera_direction();
    EXPECT_NEAR(d.x, 0.0F, 1e-6);
    EXPECT_NEAR(d.z, 1.0F, 1e-6);
}

// A box-shaped "frustum" 0 < x < 10, 0 < y < 10, 0 < z < 10 built by hand,
// so the box test is checked apart from the plane extraction.
void set_cube_frustum(void) {
    const float planes[6][4] = {
        {1, 0, 0, 0}, {-1, 0, 0, 10}, {0, 1, 0, 0}, {0, -1, 0, 10}, {0, 0, 1, 0}, {0, 0, -1, 10},
    };
    for(int k = 0; k < 6; k++)
        for(int i = 0; i < 4; i++)
            frustum[k][i] = planes[k][i];
}

TEST_F(CameraTest, FrustumBoxTestTable) {
    set_cube_frustum();
    struct BoxCase {
        float x, y, z, size, height;
        int want;
    };
    const BoxCase cases[] = {
        {5, 5, 5, 1, 2, 2}, // well inside
        {0.5F, 5, 5, 1, 2, 1}, // straddles x = 0
        {5, 9, 5, 1, 2, 1}, // height pokes out of the top
        {5, -1.5F, 5, 1, 2, 1}, // height reaches up into it from below
        {-3, 5, 5, 1, 2, 0}, // left of it
        {5, 5, 12, 1, 2, 0}, // beyond the far side
        {5, -3.5F, 5, 1, 2, 0}, // below, height too short to reach
        {-50, -50, -50, 100, 100, 1}, // encloses it
    };
    for(const BoxCase& c : cases)
        EXPECT_EQ(frustum_box_test(c.x, c.y, c.z, c.size, c.height), c.want) << c.x << "," << c.y << "," << c.z;
}

} // namespace
