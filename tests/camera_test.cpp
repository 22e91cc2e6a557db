/*
 * Drives the camera through global state: a test writes held keys, mouse buttons, players and map
 * blocks, calls run_camera, and reads back the camera position, the player's input bits, the view
 * matrix or the frustum planes. CameraTest resets that state before each test, and the fixtures
 * for first person, free flight, following and the frustum run its SetUp first and then lay their
 * own start over it. The frustum tests need the matrices built before the planes are extracted,
 * except the one that writes its planes by hand. Terrain is placed with fill and cleared again
 * with AIR in most tests that use it.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "camera.h"
#include "config.h"
#include "hud.h"
#include "map.h"
#include "match.h"
#include "matrix.h"
#include "player.h"
#include "weapon.h"

namespace {

const uint32_t SOLID = 0x00406080u;
const uint32_t AIR = MAP_AIR;

// Time moves when a test adds to it, so time stamps can be compared exactly. SetUp does not put it
// back to 50, so expectations are written relative to fake_now.
double fake_now = 50.0;
double fake_clock(void) {
    return fake_now;
}

// Both corners are included: x 302 to 303, y 38 to 42, z 298 to 303 sets 2 x 5 x 6 blocks. The
// first corner must be the smaller on each axis, or a loop runs zero times and nothing is set.
// Passing AIR clears the same region.
void fill(int x0, int y0, int z0, int x1, int y1, int z1, uint32_t color) {
    for(int x = x0; x <= x1; x++)
        for(int z = z0; z <= z1; z++)
            for(int y = y0; y <= y1; y++)
                map_set(x, y, z, color);
}

void release_all_keys(void) {
    for(int& b : binding_state)
        b = 0;
    button_map[0] = button_map[1] = button_map[2] = 0;
}

// The view the renderer would build for this frame.
void run_camera(float dt) {
    // The view matrix is selected and reset before the camera runs; otherwise the last frame's
    // view would still be in it. A mode that builds no view therefore leaves the identity, which
    // UnknownModeDoesNothing checks.
    matrix_select(matrix_view);
    matrix_identity();
    camera_frame(dt);
}

// The camera, players and settings are globals that outlive a test, so whatever a test depends on
// has to be set here or in a derived SetUp.
struct CameraTest : ::testing::Test {
    void SetUp() override {
        player_clock = fake_clock;
        map_init();
        release_all_keys();
        chat_input_mode = 0;
        for(struct player& q : players)
            q = {};
        players_clear_all();
        local_player_id = 0;
        camera_mode = VIEW_FREE;
        // Pitch is measured from straight up, so about pi / 2 is a level view.
        camera_rot_x = 1.57F;
        camera_rot_y = 1.0F;
        camera_fov = 70.0F;
        settings.mouse_sensitivity = 5.0F;
    }
};

struct AngleCase {
    float rot_x, rot_y, want_x, want_y;
};

// Pitch is clamped to 0.005 .. 3.14, just short of straight up and straight down, while azimuth
// wraps. The wanted values fit a turn of 6.283: 6.3 - 6.283 = 0.017 and -0.1 + 6.283 = 6.183. With
// more digits of 2 pi the results would be about 0.00019 off, outside the tolerance of 0.0001.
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

// Aiming takes a gun in hand, the secondary button and no sprint; dropping any one of the three
// brings back the full 70 degrees. Fields are set directly because no camera frame runs here to
// derive them from keys.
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

    // Moving the mouse right lowers the azimuth, hence start minus result. Unaimed, 100 counts
    // give 100 * 5 * 0.0004 = 0.2 radians; aimed, 0.1. The azimuth goes back to 1 in between so
    // both turns are measured from the same start.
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

// At pitch 0.005 the direction's y is cos(0.005), about 0.99999, so up is +y. With a level pitch,
// azimuth 0 looks along +z; the later fixtures use pi / 2 for +x.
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
    // Each row is a, b, c, d with the inside where a * x + b * y + c * z + d > 0: {-1, 0, 0, 10}
    // keeps x < 10.
    const float planes[6][4] = {
        {1, 0, 0, 0}, {-1, 0, 0, 10}, {0, 1, 0, 0}, {0, -1, 0, 10}, {0, 0, 1, 0}, {0, 0, -1, 10},
    };
    for(int k = 0; k < 6; k++)
        for(int i = 0; i < 4; i++)
            frustum[k][i] = planes[k][i];
}

// The test answers 0 for outside, 1 for partly inside and 2 for wholly inside. The box reaches up
// from y by its height: 9 + 2 = 11 passes the top at 10, -1.5 + 2 = 0.5 gets in from below, -3.5 +
// 2 = -1.5 does not. The enclosing box has no corner inside the frustum and must still count as
// visible.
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

namespace {

// Where the view matrix sends a world point (eye space: -z is forward).
struct vec3f to_eye(float x, float y, float z) {
    // The matrix is stored by columns, so the translation sits in elements 12 to 14.
    const float* m = matrix_view;
    return {m[0] * x + m[4] * y + m[8] * z + m[12], m[1] * x + m[5] * y + m[9] * z + m[13],
            m[2] * x + m[6] * y + m[10] * z + m[14]};
}

TEST_F(CameraTest, OverviewLooksStraightDownOnTheCentre) {
    camera_mode = VIEW_OVERVIEW;
    // Starts non-zero so that the check below shows the overview frame clearing it.
    listener_velocity = {1, 2, 3};
    run_camera(0.016F);
    EXPECT_FLOAT_EQ(camera_x, 256.0F);
    EXPECT_FLOAT_EQ(camera_y, 125.0F);
    EXPECT_FLOAT_EQ(camera_z, 256.0F);
    EXPECT_FLOAT_EQ(listener_velocity.x, 0.0F);
    struct vec3f centre = to_eye(256, 0, 256);
    EXPECT_NEAR(centre.x, 0.0F, 1e-3);
    EXPECT_NEAR(centre.y, 0.0F, 1e-3);
    // The eye hangs at y = 125 over the middle of the 512 wide map, so the ground point at y = 0
    // lies 125 straight ahead, which is -125 in eye space.
    EXPECT_NEAR(centre.z, -125.0F, 1e-3);
}

TEST_F(CameraTest, UnknownModeDoesNothing) {
    camera_mode = 7;
    camera_x = 1.0F;
    run_camera(0.016F);
    EXPECT_FLOAT_EQ(camera_x, 1.0F);
    EXPECT_FLOAT_EQ(matrix_view[0], 1.0F);
    EXPECT_FLOAT_EQ(matrix_view[12], 0.0F);
}

struct FirstPersonTest : CameraTest {
    // Points into the global array, whose entries SetUp overwrites in place, so the pointer stays
    // valid after the reset.
    struct player* p = &players[0];
    void SetUp() override {
        CameraTest::SetUp();
        camera_mode = VIEW_FIRST_PERSON;
        p->smooth_pos = p->pos = {100.5F, 40.0F, 200.5F};
        p->orientation = p->orientation_lagged = {1, 0, 0};
        p->held_item = ITEM_SPADE;
        p->in_air = 0;
        // An empty gun would be switched away from at once.
        local_player_magazine = 10;
    }
};

TEST_F(FirstPersonTest, KeysBecomeInputBits) {
    struct Case {
        int binding;
        uint8_t bit;
    };
    const Case cases[] = {
        {BINDING_MOVE_FORWARD, INPUT_UP}, {BINDING_MOVE_BACKWARD, INPUT_DOWN}, {BINDING_MOVE_LEFT, INPUT_LEFT},
        {BINDING_MOVE_RIGHT, INPUT_RIGHT}, {BINDING_SPRINT, INPUT_SPRINT}, {BINDING_JUMP, INPUT_JUMP},
        {BINDING_SNEAK, INPUT_SNEAK}, {BINDING_CROUCH, INPUT_CROUCH},
    };
    for(const Case& c : cases) {
        release_all_keys();
        // Cleared for each key because the crouch bit can outlast its key: standing up depends on
        // room above the head, as StandsUpOnlyWithRoomAboveTheHead shows.
        p->input = 0;
        binding_state[c.binding] = 1;
        run_camera(0.016F);
        EXPECT_EQ(p->input, c.bit) << c.binding;
    }
    release_all_keys();
    run_camera(0.016F);
    EXPECT_EQ(p->input, 0);
    EXPECT_EQ(p->connected, 1);
    EXPECT_EQ(p->alive, 1);
}

// Standing, the eye is 1.1 above the position: 40 + 1.1 = 41.1. With crouch held the frame gives
// 40 + 1.05; the 0.9 drop of the body is not part of it and comes from player_local_step.
TEST_F(FirstPersonTest, CameraSitsAtTheEye) {
    run_camera(0.016F);
    EXPECT_FLOAT_EQ(camera_x, 100.5F);
    EXPECT_FLOAT_EQ(camera_y, 41.1F);
    EXPECT_FLOAT_EQ(camera_z, 200.5F);
    binding_state[BINDING_CROUCH] = 1;
    run_camera(0.016F);
    EXPECT_FLOAT_EQ(camera_y, 41.05F);
}

// The key stays down through both frames, so in_air alone decides whether the jump is requested.
TEST_F(FirstPersonTest, JumpIsRequestedOnlyOnTheGround) {
    binding_state[BINDING_JUMP] = 1;
    p->in_air = 1;
    run_camera(0.016F);
    EXPECT_EQ(p->jump_requested, 0);
    p->in_air = 0;
    run_camera(0.016F);
    EXPECT_EQ(p->jump_requested, 1);
}

TEST_F(FirstPersonTest, ChatInputStopsThePlayer) {
    binding_state[BINDING_MOVE_FORWARD] = 1;
    button_map[0] = 1;
    run_camera(0.016F);
    EXPECT_EQ(p->input, INPUT_UP);
    EXPECT_EQ(p->buttons, BUTTON_PRIMARY);
    // The key and the button are still held, so the second frame has to clear bits that the first
    // one set, not merely refrain from setting them.
    chat_input_mode = 1;
    run_camera(0.016F);
    EXPECT_EQ(p->input, 0);
    EXPECT_EQ(p->buttons, 0);
}

TEST_F(FirstPersonTest, MouseButtonsBecomeButtonBits) {
    button_map[0] = 1;
    button_map[1] = 1;
    run_camera(0.016F);
    EXPECT_EQ(p->buttons, BUTTON_PRIMARY | BUTTON_SECONDARY);
    // With a gun the aim bit belongs to the right-click toggle.
    p->held_item = ITEM_GUN;
    // Drops the aim bit left by the spade frame. The right button is still down, so its absence
    // afterwards shows that holding the button does not set it for a gun.
    p->buttons = 0;
    run_camera(0.016F);
    EXPECT_EQ(p->buttons, BUTTON_PRIMARY);
    button_map[0] = button_map[1] = 0;
    // The reverse case: the aim bit is set with no button down, and the frame must keep it.
    p->buttons = BUTTON_SECONDARY;
    run_camera(0.016F);
    EXPECT_EQ(p->buttons, BUTTON_SECONDARY);
}

// While sprinting, tool_switch_time follows the clock. Once the key is released it stays at the
// last sprinting frame, 0.1 s back, while the toolbar shows again and takes the current time.
TEST_F(FirstPersonTest, SprintKeepsTheToolLockedAndTheBarHidden) {
    binding_state[BINDING_SPRINT] = 1;
    run_camera(0.016F);
    EXPECT_FLOAT_EQ(p->tool_switch_time, (float)fake_now);
    EXPECT_EQ(p->toolbar_visible, 0);
    binding_state[BINDING_SPRINT] = 0;
    fake_now += 0.1;
    run_camera(0.016F);
    EXPECT_FLOAT_EQ(p->tool_switch_time, (float)(fake_now - 0.1));
    EXPECT_EQ(p->toolbar_visible, 1);
    EXPECT_FLOAT_EQ(p->toolbar_time, (float)fake_now);
}

TEST_F(FirstPersonTest, OrientationTrailsTheView) {
    camera_rot_x = 1.5707963F;
    camera_rot_y = 0.0F; // looking along +z
    run_camera(1.0F / 60.0F);
    // One frame at 60 fps: 0.3 of the way, then normalised.
    float lx = 0.7F, lz = 0.3F;
    // From (1, 0) towards (0, 1) by 0.3 gives (0.7, 0.3), of length about 0.762. The lagged vector
    // keeps that shorter length and orientation is its unit version, about (0.919, 0.394).
    float n = std::sqrt(lx * lx + lz * lz);
    EXPECT_NEAR(p->orientation_lagged.x, lx, 1e-5);
    EXPECT_NEAR(p->orientation_lagged.z, lz, 1e-5);
    EXPECT_NEAR(p->orientation.x, lx / n, 1e-5);
    EXPECT_NEAR(p->orientation.z, lz / n, 1e-5);
    for(int k = 0; k < 120; k++)
        run_camera(1.0F / 60.0F);
    EXPECT_NEAR(p->orientation.z, 1.0F, 1e-4);
    // The view looks along the camera angles at once.
    struct vec3f ahead = to_eye(camera_x, camera_y, camera_z + 10.0F);
    EXPECT_NEAR(ahead.z, -10.0F, 1e-3);
}

TEST_F(FirstPersonTest, StandsUpOnlyWithRoomAboveTheHead) {
    fill(90, 0, 190, 110, 31, 210, SOLID);
    // Crouched on the floor of top block 31.
    p->pos = p->smooth_pos = {100.5F, 32.35F, 200.5F};
    // The bit is set while the key is up, so each frame below tries to stand the player up. The
    // blocks at y 34 stop the first try; with them gone the second succeeds.
    p->input = INPUT_CROUCH;
    fill(98, 34, 198, 102, 34, 202, SOLID);
    run_camera(0.016F);
    EXPECT_EQ(p->input & INPUT_CROUCH, INPUT_CROUCH);
    fill(98, 34, 198, 102, 34, 202, AIR);
    run_camera(0.016F);
    EXPECT_EQ(p->input & INPUT_CROUCH, 0);
    // Standing up lifts the position by the same 0.9 that crouching takes off: 32.35 + 0.9 =
    // 33.25.
    EXPECT_NEAR(p->pos.y, 33.25F, 1e-5);
    fill(90, 0, 190, 110, 31, 210, AIR);
}

TEST_F(FirstPersonTest, LocalStepDropsIntoACrouch) {
    fill(90, 0, 190, 110, 31, 210, SOLID);
    p->pos = p->smooth_pos = {100.5F, 33.25F, 200.5F};
    // player_local_step runs here before any first-person camera frame, which is what otherwise
    // marks the player connected and alive.
    p->connected = p->alive = 1;
    for(int k = 0; k < 30; k++)
        player_local_step(1.0F / 60.0F);
    // Half a second of steps lets the player settle on the floor. The drop below is measured from
    // this resting height, so going on while still falling would make it meaningless.
    ASSERT_EQ(p->in_air, 0);
    float standing = p->pos.y;
    EXPECT_NEAR(local_player_body_height, p->smooth_pos.y - p->velocity.y * 0.4F, 1e-6);
    binding_state[BINDING_CROUCH] = 1;
    player_local_step(1.0F / 60.0F);
    EXPECT_NEAR(p->pos.y, standing - 0.9F, 0.01F);
    // The camera frame records the crouch in the input bits, and those are how the next step knows
    // the drop has already happened.
    run_camera(1.0F / 60.0F);
    EXPECT_EQ(p->input & INPUT_CROUCH, INPUT_CROUCH);
    // Already crouched: no second drop.
    player_local_step(1.0F / 60.0F);
    EXPECT_NEAR(p->pos.y, standing - 0.9F, 0.01F);
    fill(90, 0, 190, 110, 31, 210, AIR);
}

struct FreeCameraTest : CameraTest {
    void SetUp() override {
        CameraTest::SetUp();
        camera_mode = VIEW_FREE;
        // The velocity is a global and would otherwise carry the glide of an earlier test into
        // this one.
        camera_free_velocity = {0, 0, 0};
        camera_x = 300.5F;
        camera_y = 40.0F;
        camera_z = 300.5F;
        camera_rot_x = 1.5707963F;
        camera_rot_y = 1.5707963F; // along +x
    }
};

TEST_F(FreeCameraTest, FliesAtItsSpeedAndGlidesToAStop) {
    const float dt = 1.0F / 60.0F;
    // The damping leaves 0.0025 of the speed after one second, whatever the frame rate. For a 60th
    // of a second that is a factor of about 0.905, so the first frame moves 32 / 60 * 0.905, about
    // 0.483.
    const float damping = std::pow(0.0025F, dt);
    binding_state[BINDING_MOVE_FORWARD] = 1;
    run_camera(dt);
    // 32 units per second, damped in the same frame.
    EXPECT_NEAR(camera_x, 300.5F + 32.0F * dt * damping, 1e-4);
    EXPECT_FLOAT_EQ(listener_velocity.x, camera_free_velocity.x);
    binding_state[BINDING_MOVE_FORWARD] = 0;
    float v = camera_free_velocity.x;
    run_camera(dt);
    EXPECT_NEAR(camera_free_velocity.x, v * damping, 1e-6);
    for(int k = 0; k < 600; k++)
        run_camera(dt);
    EXPECT_LT(std::fabs(camera_free_velocity.x), 1e-4);
}

// At 0.1 s a frame the damping factor is about 0.55. Damping that is only right for short frames
// would show up here as a glide that does not die out or changes sign.
TEST_F(FreeCameraTest, StopsAtLowFrameRatesToo) {
    binding_state[BINDING_MOVE_FORWARD] = 1;
    run_camera(0.1F); // 3.2 units a frame
    binding_state[BINDING_MOVE_FORWARD] = 0;
    for(int k = 0; k < 100; k++)
        run_camera(0.1F);
    EXPECT_LT(std::fabs(camera_free_velocity.x), 1e-3);
}

TEST_F(FreeCameraTest, CollidesWithTerrainAndTheMapBounds) {
    fill(302, 38, 298, 303, 42, 303, SOLID);
    binding_state[BINDING_MOVE_FORWARD] = 1;
    for(int k = 0; k < 60; k++)
        run_camera(0.016F);
    // The wall's near face is at x = 302 and the camera's box reaches 0.4 ahead of its centre, so
    // the centre must stop near 301.6. Unhindered, the 60 frames would carry it well past the
    // wall.
    EXPECT_LT(camera_x, 302.0F - 0.4F + 0.01F);
    fill(302, 38, 298, 303, 42, 303, AIR);
    // Down through the bottom of the map: stops above 0.
    binding_state[BINDING_MOVE_FORWARD] = 0;
    camera_y = 1.0F;
    binding_state[BINDING_CROUCH] = 1;
    for(int k = 0; k < 60; k++)
        run_camera(0.016F);
    EXPECT_GE(camera_y, 0.0F);
    // Up: no limit.
    binding_state[BINDING_CROUCH] = 0;
    binding_state[BINDING_JUMP] = 1;
    camera_y = 70.0F;
    for(int k = 0; k < 60; k++)
        run_camera(0.016F);
    EXPECT_GT(camera_y, 90.0F);
    // Sideways out of the map: stops at the edge.
    binding_state[BINDING_JUMP] = 0;
    binding_state[BINDING_MOVE_FORWARD] = 1;
    camera_x = 510.0F;
    for(int k = 0; k < 60; k++)
        run_camera(0.016F);
    EXPECT_LE(camera_x, 512.0F);
    // Three quarters of a turn, so forward is now -x and the same key tests the opposite edge at
    // 0.
    camera_rot_y = 4.712389F;
    camera_x = 2.0F;
    for(int k = 0; k < 60; k++)
        run_camera(0.016F);
    EXPECT_GE(camera_x, 0.0F);
}

// A server puts a spectator where a player would stand: on the ground's
// surface (map z 30.99976 over a top block at map z 31), the camera's box
// in the ground; or just touching it. Every key that leads along or out of
// the ground moves it; down it goes no deeper.
TEST_F(FreeCameraTest, ASpectatorPutOnTheGroundMovesOnEveryKey) {
    fill(280, 0, 280, 320, 32, 320, SOLID); // top block: world cell 32, map z 31
    // Map z counts downwards, with y = 63 - z. The first height is 32.00024, almost a block below
    // the surface at y = 33; the second rests the box's lower side exactly on that surface.
    const float heights[] = {63.0F - 30.99976F, 33.0F + camera_box_height / 2.0F};
    const int keys[] = {BINDING_MOVE_FORWARD, BINDING_MOVE_BACKWARD, BINDING_MOVE_LEFT, BINDING_MOVE_RIGHT,
                        BINDING_JUMP};
    for(float height : heights) {
        for(int key : keys) {
            camera_x = 300.5F, camera_y = height, camera_z = 300.5F;
            camera_free_velocity = {0, 0, 0};
            release_all_keys();
            binding_state[key] = 1;
            for(int k = 0; k < 10; k++)
                run_camera(1.0F / 60.0F);
            // The distance is summed over the axes because each key leads a different way. Ten
            // frames at full speed cover nearly 5 units, so 1 tells real movement from a nudge.
            float moved = std::fabs(camera_x - 300.5F) + std::fabs(camera_y - height) + std::fabs(camera_z - 300.5F);
            EXPECT_GT(moved, 1.0F) << "key " << key << " at height " << height;
            EXPECT_GE(camera_y, height - 1e-4F) << "key " << key << " at height " << height;
        }
        // Down is the one direction that leads deeper, so it is tested apart: the camera may stay
        // or rise but not sink.
        camera_x = 300.5F, camera_y = height, camera_z = 300.5F;
        camera_free_velocity = {0, 0, 0};
        release_all_keys();
        binding_state[BINDING_CROUCH] = 1;
        for(int k = 0; k < 10; k++)
            run_camera(1.0F / 60.0F);
        EXPECT_GE(camera_y, height - 1e-4F) << "no deeper into the ground at " << height;
    }
    // Out of the ground, it collides again: it does not sink back in.
    camera_x = 300.5F, camera_y = 40.0F, camera_z = 300.5F;
    camera_free_velocity = {0, 0, 0};
    release_all_keys();
    binding_state[BINDING_CROUCH] = 1;
    for(int k = 0; k < 120; k++)
        run_camera(1.0F / 60.0F);
    EXPECT_GE(camera_y, 33.0F + camera_box_height / 2.0F - 1e-3F);
    release_all_keys();
}

TEST_F(FreeCameraTest, ChatInputDoesNotStopIt) {
    chat_input_mode = 1;
    binding_state[BINDING_MOVE_FORWARD] = 1;
    run_camera(0.1F);
    // In contrast to first person, open chat leaves free flight running: 0.1 s at 32 units per
    // second, damped by about 0.55, moves it about 1.76.
    EXPECT_GT(camera_x, 301.0F);
}

struct FollowTest : CameraTest {
    void SetUp() override {
        CameraTest::SetUp();
        camera_mode = VIEW_FOLLOW;
        players[0].team = TEAM_FIRST;
        players[0].connected = 1;
        camera_follow_id = 0;
        camera_follow_distance = 0.0F;
        camera_rot_x = 1.5707963F;
        camera_rot_y = 1.5707963F; // along +x
        for(int id : {3, 9}) {
            players[id].connected = 1;
            players[id].alive = 1;
            players[id].team = TEAM_FIRST;
            players[id].pos = {350.5F, 40.0F, 350.5F};
        }
        // Replaces the 1 set above: the local player's own slot is not connected, leaving 3 and 9
        // as the players set up to be followed. Its team still matters, since
        // NobodyToFollowKeepsTheId rules both out by changing theirs.
        players[0].connected = 0;
    }
};

// Id 1 cannot be followed, so the search goes up to 3. The distance grows by 8 units per second,
// 0.8 in the first frame, and is capped at 5, which the next 20 frames more than reach. The camera
// looks along +x and so backs off towards -x.
TEST_F(FollowTest, PicksTheNextFollowablePlayerAndBacksOffGently) {
    camera_follow_id = 1;
    run_camera(0.1F);
    EXPECT_EQ(camera_follow_id, 3);
    EXPECT_NEAR(camera_follow_distance, 0.8F, 1e-5);
    EXPECT_NEAR(camera_x, 350.5F - 0.8F, 1e-4);
    for(int k = 0; k < 20; k++)
        run_camera(0.1F);
    EXPECT_FLOAT_EQ(camera_follow_distance, 5.0F);
    struct vec3f target = to_eye(350.5F, 40.0F, 350.5F);
    EXPECT_NEAR(target.x, 0.0F, 1e-3);
    EXPECT_NEAR(target.z, -5.0F, 1e-3);
}

TEST_F(FollowTest, NobodyToFollowKeepsTheId) {
    players[3].team = players[9].team = TEAM_SECOND;
    camera_follow_id = 5;
    run_camera(0.1F);
    EXPECT_EQ(camera_follow_id, 5);
}

TEST_F(FollowTest, SnapsCloserBeforeAWallAndLooksFromInFrontWhenBuried) {
    camera_follow_id = 3;
    camera_follow_distance = 5.0F;
    // A wall 2 units behind the target.
    fill(348, 35, 345, 348, 45, 355, SOLID);
    // The wall's near face is at x = 349, 1.5 behind the target at 350.5. Coming closer happens in
    // a single frame: at the backing-off rate of 0.8 a frame, 5 could not fall below 2 here.
    run_camera(0.1F);
    EXPECT_GT(camera_follow_distance, 0.5F);
    EXPECT_LT(camera_follow_distance, 2.0F);
    EXPECT_GT(camera_x, 349.0F);
    fill(348, 35, 345, 348, 45, 355, AIR);
    // Head inside a block: the camera goes in front, looking back.
    fill(350, 39, 350, 351, 41, 351, SOLID);
    run_camera(0.1F);
    // A negative distance puts the camera on the far side of the target, here at a larger x.
    EXPECT_LT(camera_follow_distance, 0.0F);
    EXPECT_GT(camera_x, 350.5F);
    fill(350, 39, 350, 351, 41, 351, AIR);
}

TEST_F(FollowTest, DeadTargetIsWatchedOneHigher) {
    camera_follow_id = 3;
    players[3].alive = 0;
    camera_rot_x = 1.5707963F;
    run_camera(0.1F);
    // The view is level, so backing off does not change the height and the whole difference from
    // 40 is the raise of 1.
    EXPECT_NEAR(camera_y, 41.0F, 1e-4);
}

// A real projection and view: 90 degrees, square, from (256, 40, 256)
// looking along +x.
struct FrustumTest : CameraTest {
    void SetUp() override {
        CameraTest::SetUp();
        matrix_select(matrix_projection);
        matrix_identity();
        matrix_perspective(90.0F, 1.0F, 0.1F, 128.0F);
        matrix_select(matrix_model);
        matrix_identity();
        camera_mode = VIEW_FREE;
        camera_x = 256.0F;
        camera_y = 40.0F;
        camera_z = 256.0F;
        camera_rot_x = 1.5707963F;
        camera_rot_y = 1.5707963F;
        camera_free_velocity = {0, 0, 0};
        // A time step of 0 builds the view without moving the eye. The planes come last because
        // they are extracted from the matrices as they stand at that moment.
        run_camera(0.0F);
        frustum_update();
    }
};

TEST_F(FrustumTest, PlanesAreUnitAndPointInwards) {
    for(int k = 0; k < 6; k++) {
        float n = std::sqrt(frustum[k][0] * frustum[k][0] + frustum[k][1] * frustum[k][1]
                            + frustum[k][2] * frustum[k][2]);
        // With unit normals, a plane's value at a point is its true distance from the plane, which
        // a box test can compare with box sizes.
        EXPECT_NEAR(n, 1.0F, 1e-5);
        // A point straight ahead is inside every plane.
        EXPECT_GT(frustum[k][0] * 266.0F + frustum[k][1] * 40.0F + frustum[k][2] * 256.0F + frustum[k][3], 0.0F);
    }
}

TEST_F(FrustumTest, BoxesInAndOutOfView) {
    struct Case {
        const char* what;
        float x, y, z;
        int want;
    };
    // At 90 degrees the side planes run where the sideways offset equals the distance ahead: (280,
    // 270) is 24 ahead and 14 aside, so inside; (270, 270) is 14 and 14, on the plane; (270, 290)
    // is 14 and 34, outside. The far plane lies at x = 256 + 128 = 384.
    const Case cases[] = {
        {"ahead", 280, 39, 256, 2},
        {"ahead, off to the side but inside 45 degrees", 280, 39, 270, 2},
        {"behind", 230, 39, 256, 0},
        {"far beyond the far plane", 400, 39, 256, 0},
        {"outside the side plane", 270, 39, 290, 0},
        {"on the side plane", 270, 39, 270, 1},
        {"straddling the near plane", 256, 39, 256, 1},
        {"far above", 270, 80, 256, 0},
        {"across the far plane", 384, 39, 256, 1},
    };
    for(const Case& c : cases)
        EXPECT_EQ(frustum_box_test(c.x, c.y, c.z, 1.0F, 2.0F), c.want) << c.what;
}

} // namespace
