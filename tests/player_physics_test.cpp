// Movement physics against small fixture maps built block by block.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

#include "camera.h"
#include "map.h"
#include "player.h"

namespace {

// box_inside_solid tells occupied cells by comparing with AIR, so this colour only has to differ
// from it.
const uint32_t SOLID = 0x00406080u;
const uint32_t AIR = MAP_AIR;
const float DT = 1.0F / 60.0F;

// Simulated time in seconds. SetUp installs fake_clock as player_clock, and time then moves only
// where a test adds to fake_now, so timed effects come out the same on every run.
double fake_now;
double fake_clock(void) {
    return fake_now;
}

// The fixtures build inside this box of the map.
const int AREA_X0 = 224, AREA_X1 = 288, AREA_Z0 = 224, AREA_Z1 = 288;

// Both ends of the ranges are inclusive: y0 = 32, y1 = 32 writes one layer, and y1 below y0 writes
// nothing.
void fill(int x0, int y0, int z0, int x1, int y1, int z1, uint32_t color) {
    for(int x = x0; x <= x1; x++)
        for(int z = z0; z <= z1; z++)
            for(int y = y0; y <= y1; y++)
                map_set(x, y, z, color);
}

// Fixture around one remote player in slot 1. A test builds blocks, calls spawn, lets the body
// settle with step, and then sets keys or velocity and checks the position, velocity and event
// bits left by player_step. Settling comes first because spawn usually puts the body a little
// above the floor, and the fall would otherwise blur the measurement.
struct PhysicsTest : ::testing::Test {
    struct player* p = &players[1];

    void SetUp() override {
        map_init();
        players_clear_all();
        // Slot 0 is the local player and the body under test is slot 1, so the tests exercise the
        // remote case.
        local_player_id = 0;
        camera_mode = VIEW_FREE;
        player_clock = fake_clock;
        fake_now = 100.0;
    }
    // The clock pointer must not stay on fake_clock, whose value depends on the last test that
    // ran; the replacement is a constant 0.
    void TearDown() override { player_clock = window_time_default; }
    static double window_time_default(void) { return 0.0; }

    // A fresh living player standing (after settling) at world (x, floor + 1, z)
    // facing +x.
    void spawn(float x, float y, float z) {
        *p = {};
        player_clear(p);
        p->connected = 1;
        p->alive = 1;
        // Both positions start equal, so no eye smoothing is pending when the first step runs.
        p->pos = p->smooth_pos = {x, y, z};
        p->orientation = p->orientation_lagged = {1.0F, 0.0F, 0.0F};
        p->climb_time = -10.0F;
    }
    // Runs whole frames with the same keys held and returns the union of their event bits, so a
    // caller learns that an event happened but not when or how often. Tests that need the exact
    // frame call player_step themselves. The clock moves before the step, as the step compares
    // stored times with it.
    int step(int frames, uint8_t input = 0) {
        int events = 0;
        for(int k = 0; k < frames; k++) {
            p->input = input;
            fake_now += DT;
            events |= player_step(p, DT, 1);
        }
        return events;
    }
    // Leaves out velocity.y, so falling or settling does not count as walking speed.
    float horizontal_speed() const { return std::hypot(p->velocity.x, p->velocity.z); }
    // Flat floor with its top surface at world height 32.
    void flat_floor() { fill(AREA_X0, 0, AREA_Z0, AREA_X1, 31, AREA_Z1, SOLID); }
};

TEST_F(PhysicsTest, SettlesOnFlatGroundWithFeetOnTheFloor) {
    flat_floor();
    spawn(256.5F, 36.0F, 256.5F);
    // Two seconds for a drop of 36 - 33.25 = 2.75 blocks.
    step(120);
    EXPECT_EQ(p->in_air, 0);
    EXPECT_EQ(p->in_water, 0);
    // The feet (2.25 below the reference point) rest where the movement
    // rule first finds the top block: map z 32, world height 31.
    EXPECT_NEAR(p->pos.y - 2.25F, 31.0F, 0.02F);
    // Together with the tolerance above this makes the error one-sided: the feet may stop up to
    // 0.02 above the face but not sink into it.
    EXPECT_GE(p->pos.y - 2.25F, 31.0F);
}

struct SpeedCase {
    const char* what;
    uint8_t input;
    uint8_t buttons;
    uint8_t held_item;
    // 0.25 in this unit is 0.25 * 32 = 8 blocks per second.
    float want; // steady horizontal speed, units per 1/32 s
};

TEST_F(PhysicsTest, SteadyWalkingSpeeds) {
    // On ground: v = (v + k dt) / (1 + 4 dt) settles at k / 4.
    const SpeedCase cases[] = {
        {"walk", INPUT_UP, 0, ITEM_GUN, 0.25F},
        {"back", INPUT_DOWN, 0, ITEM_GUN, 0.25F},
        {"strafe", INPUT_LEFT, 0, ITEM_GUN, 0.25F},
        {"diagonal", INPUT_UP | INPUT_RIGHT, 0, ITEM_GUN, 0.25F},
        {"sprint", INPUT_UP | INPUT_SPRINT, 0, ITEM_GUN, 0.325F},
        {"sneak", INPUT_UP | INPUT_SNEAK, 0, ITEM_GUN, 0.125F},
        {"aim", INPUT_UP, BUTTON_SECONDARY, ITEM_GUN, 0.125F},
        {"secondary without gun", INPUT_UP, BUTTON_SECONDARY, ITEM_SPADE, 0.25F},
        {"crouch", INPUT_UP | INPUT_CROUCH, 0, ITEM_GUN, 0.075F},
        {"crouch beats sprint", INPUT_UP | INPUT_CROUCH | INPUT_SPRINT, 0, ITEM_GUN, 0.075F},
    };
    flat_floor();
    for(const SpeedCase& c : cases) {
        spawn(256.5F, 34.0F, 256.5F);
        step(60);
        // Set after spawn, which zeroes the whole player, and after settling, so buttons and item
        // act only on the measured walk.
        p->buttons = c.buttons;
        p->held_item = c.held_item;
        // Each frame shrinks the distance to the steady speed by 1 / (1 + 4/60) = 0.9375; after
        // 180 frames about 0.00001 of it is left, far inside the 1% tolerance.
        step(180, c.input);
        EXPECT_EQ(p->in_air, 0) << c.what;
        EXPECT_NEAR(horizontal_speed(), c.want, c.want * 0.01F) << c.what;
    }
}

TEST_F(PhysicsTest, DiagonalKeysScaleEachAxis) {
    flat_floor();
    spawn(256.5F, 34.0F, 256.5F);
    step(60);
    // From rest, one step gives v = k dt / (1 + 4 dt), which is proportional to the acceleration
    // k. For a single key that is (1/60) / (64/60) = 0.015625, and with two keys the x part must
    // be 0.70710677 (one over root two) of it, about 0.01105.
    p->velocity = {0, 0, 0};
    step(1, INPUT_UP);
    float single = p->velocity.x;
    spawn(256.5F, 34.0F, 256.5F);
    step(60);
    p->velocity = {0, 0, 0};
    step(1, INPUT_UP | INPUT_LEFT);
    EXPECT_NEAR(p->velocity.x, single * 0.70710677F, 1e-6);
}

TEST_F(PhysicsTest, WalkingMovesAlongTheLookDirection) {
    flat_floor();
    spawn(240.5F, 34.0F, 256.5F);
    step(60);
    float x0 = p->pos.x;
    step(60, INPUT_UP); // one second
    // Steady speed would cover 8 blocks in the second, but building it up from rest costs about 2,
    // so roughly 6 are expected and 5 leaves a margin.
    EXPECT_GT(p->pos.x - x0, 5.0F);
    EXPECT_NEAR(p->pos.z, 256.5F, 1e-3);
    // Left of +x (seen from above, y up) is -z.
    step(60, INPUT_LEFT);
    EXPECT_LT(p->pos.z, 256.0F);
}

// A block in the way at x = 260; the player walks +x from 257.
struct StepCase {
    const char* what;
    // Blocks stacked on the floor, whose top layer is world height 31; a height of 2 fills layers
    // 32 and 33.
    int height;
    uint8_t input;
    struct vec3f orientation;
    // Whether the step must report a climb and lift the player; otherwise the block has to act as
    // a wall.
    bool climbs;
};

TEST_F(PhysicsTest, ClimbsSingleStepsOnly) {
    const StepCase cases[] = {
        {"one block", 1, INPUT_UP, {1, 0, 0}, true},
        {"two blocks", 2, INPUT_UP, {1, 0, 0}, false},
        {"crouched", 1, INPUT_UP | INPUT_CROUCH, {1, 0, 0}, false},
        {"sprinting", 1, INPUT_UP | INPUT_SPRINT, {1, 0, 0}, false},
        {"looking down", 1, INPUT_UP, {0.8F, -0.6F, 0}, false},
    };
    for(const StepCase& c : cases) {
        // Each case needs a fresh map: layer 33 of the two-block case would otherwise still stand
        // in the one-block cases after it.
        map_init();
        flat_floor();
        fill(260, 32, 250, 270, 31 + c.height, 262, SOLID);
        spawn(257.5F, 34.0F, 256.5F);
        step(60);
        float y0 = p->pos.y;
        // Turned only after settling, since spawn resets the view to straight along +x.
        p->orientation = c.orientation;
        int events = step(120, c.input);
        EXPECT_EQ((events & PLAYER_EVENT_CLIMB) != 0, c.climbs) << c.what;
        if(c.climbs) {
            EXPECT_GT(p->pos.x, 260.5F) << c.what;
            EXPECT_NEAR(p->pos.y - y0, 1.0F, 0.05F) << c.what;
        } else {
            // The wall face is at x = 260 and the body reaches 0.45 from its centre, so it stops
            // at 259.55; the extra 0.01 is tolerance. The lower bound below proves that the player
            // did walk up to the wall and was not merely standing at 257.5.
            EXPECT_LT(p->pos.x, 259.56F) << c.what;
            EXPECT_GT(p->pos.x, 258.5F) << c.what;
        }
    }
}

TEST_F(PhysicsTest, ClimbHalvesSpeedRaisesByOneAndSmoothsTheEye) {
    flat_floor();
    fill(260, 32, 250, 270, 32, 262, SOLID);
    spawn(257.5F, 34.0F, 256.5F);
    step(60);
    int events = 0;
    // Steps one frame at a time and stops at the first climb, so the values checked inside belong
    // to exactly that frame. The limit of 200 ends the loop if no climb comes, and the assertion
    // after it reports that.
    for(int k = 0; k < 200 && !(events & PLAYER_EVENT_CLIMB); k++) {
        float y_before = p->pos.y;
        fake_now += DT;
        p->input = INPUT_UP;
        // A full copy, because player_step changes the player in place and the expected speed is
        // worked out from the velocity before it.
        struct player before = *p;
        events = player_step(p, DT, 1);
        if(events & PLAYER_EVENT_CLIMB) {
            EXPECT_FLOAT_EQ(p->pos.y, y_before + 1.0F);
            EXPECT_GT(p->pos.x, before.pos.x);
            // The step's own acceleration and friction, then the halving.
            float v = (before.velocity.x + DT) / (4.0F * DT + 1.0F);
            EXPECT_NEAR(p->velocity.x, v * 0.5F, 1e-6);
            EXPECT_FLOAT_EQ(p->climb_time, (float)fake_now);
            // The body jumps up a whole block at once while the smoothed position stays at the old
            // height, so the view does not jerk.
            EXPECT_NEAR(p->smooth_pos.y, p->pos.y - 1.0F, 1e-5);
        }
    }
    ASSERT_TRUE(events & PLAYER_EVENT_CLIMB);
    float climbed_at = p->climb_time;
    for(int k = 0; k < 6; k++) {
        fake_now += 0.05;
        // With dt = 0 nothing moves, yet the smoothed height must still catch up, because it
        // follows the clock and not the frame length. The lag shrinks linearly over 0.25 s: 0.8
        // after 0.05 s, 0.4 after 0.15 s, and 0 from 0.25 s on.
        player_step(p, 0.0F, 1);
        float elapsed = (float)fake_now - climbed_at;
        float lowered = elapsed < 0.25F ? (0.25F - elapsed) * 4.0F : 0.0F;
        EXPECT_NEAR(p->pos.y - p->smooth_pos.y, lowered, 1e-3) << elapsed;
    }
}

TEST_F(PhysicsTest, MapEdgeIsAWall) {
    // flat_floor does not reach the map's borders, so two platforms are built there, each nine
    // blocks long in x.
    fill(0, 0, 250, 8, 31, 262, SOLID);
    fill(503, 0, 250, 511, 31, 262, SOLID);
    struct Case {
        float x, orient;
        float limit;
    };
    // The limits are the map borders 0 and 512 moved inwards by the body's half width of 0.45.
    const Case cases[] = {{4.5F, -1.0F, 0.45F}, {507.5F, 1.0F, 511.55F}};
    for(const Case& c : cases) {
        spawn(c.x, 34.0F, 256.5F);
        p->orientation = {c.orient, 0, 0};
        // Five seconds of sprinting at about 10 blocks per second is far more than the 4 blocks to
        // the border, so the player ends up pressed against it.
        step(300, INPUT_UP | INPUT_SPRINT);
        EXPECT_NEAR(p->pos.x, c.limit, 0.03F);
        EXPECT_GE(p->pos.x, 0.45F);
        EXPECT_LE(p->pos.x, 511.55F);
    }
}

TEST_F(PhysicsTest, JumpLeavesTheGroundAndLandsWithASound) {
    flat_floor();
    spawn(256.5F, 34.0F, 256.5F);
    step(60);
    float ground = p->pos.y;
    // A jump is a request and not a key here: the step that carries it out clears the flag, so one
    // request gives one jump.
    p->jump_requested = 1;
    fake_now += DT;
    int events = player_step(p, DT, 1);
    EXPECT_TRUE(events & PLAYER_EVENT_JUMP);
    EXPECT_EQ(p->jump_requested, 0);
    // Map z points down while world y points up, which is why the expected speed below is negated:
    // (-0.36 + 1/60) / (1 + 1/60) is about -0.338 in map axes and +0.338 in the world.
    EXPECT_EQ(p->in_air, 1);
    // -0.36 in map axes, then one frame of gravity.
    EXPECT_NEAR(p->velocity.y, -((-0.36F + DT) / (DT + 1.0F)), 1e-6);
    float peak = ground;
    int landed = 0;
    // The mask keeps only the landing bit, so the loop runs until touchdown and other events do
    // not end it.
    for(int k = 0; k < 120 && !landed; k++) {
        fake_now += DT;
        landed = player_step(p, DT, 1) & PLAYER_EVENT_LAND;
        peak = std::max(peak, p->pos.y);
    }
    EXPECT_TRUE(landed);
    EXPECT_EQ(p->in_air, 0);
    EXPECT_GT(peak - ground, 1.0F);
    EXPECT_LT(peak - ground, 2.0F);
    EXPECT_NEAR(p->pos.y, ground, 0.05F);
    // Without the request there is no second jump.
    EXPECT_FALSE(step(60) & PLAYER_EVENT_JUMP);
}

TEST_F(PhysicsTest, FallingFollowsGravityAndDamping) {
    spawn(256.5F, 50.0F, 256.5F);
    // Marked as airborne at once, so the first frame already counts as part of the fall.
    p->in_air = 1;
    float v = 0.0F;
    for(int k = 0; k < 30; k++) {
        step(1);
        // The expected speed is built up beside the player: 1/61 = 0.0164 after one frame and
        // about 0.39 after 30. The rule tends to 1, since (1 + dt) / (1 + dt) stays 1.
        v = (v + DT) / (DT + 1.0F);
        EXPECT_NEAR(-p->velocity.y, v, 1e-5);
    }
}

struct DropCase {
    float height; // from feet to floor
    bool land;
    bool hurt;
};

// By the falling rule these drops land at speeds of about 0.17, 0.42 and 0.70. The landing event
// must therefore start between the first two and the hurt event between the last two.
TEST_F(PhysicsTest, LandingSoundDependsOnFallSpeed) {
    const DropCase cases[] = {
        {0.5F, false, false},
        {4.0F, true, false},
        {16.0F, true, true},
    };
    flat_floor();
    for(const DropCase& c : cases) {
        // Resting, the reference point is at 33.25 over this floor.
        spawn(256.5F, 33.25F + c.height, 256.5F);
        p->in_air = 1;
        // Four seconds; the longest drop takes about 1.2.
        int events = step(240);
        EXPECT_EQ((events & PLAYER_EVENT_LAND) != 0, c.land) << c.height;
        EXPECT_EQ((events & PLAYER_EVENT_FALLHURT) != 0, c.hurt) << c.height;
        EXPECT_EQ(p->in_air, 0);
    }
}

TEST_F(PhysicsTest, LandingHalvesHorizontalSpeed) {
    flat_floor();
    spawn(240.5F, 40.0F, 256.5F);
    p->in_air = 1;
    p->velocity = {0.1F, 0.0F, 0.0F};
    int events = 0;
    float before = 0.0F;
    for(int k = 0; k < 240 && !(events & PLAYER_EVENT_LAND); k++) {
        fake_now += DT;
        // Without keys the air only damps horizontal speed by 1 + dt per frame. Taken before each
        // step, this is the speed the landing step has before it halves it.
        before = p->velocity.x / (DT + 1.0F);
        events = player_step(p, DT, 1);
    }
    ASSERT_TRUE(events & PLAYER_EVENT_LAND);
    EXPECT_NEAR(p->velocity.x, before * 0.5F, 1e-6);
}

TEST_F(PhysicsTest, WadesInTheBottomLayer) {
    // Only world layer 0 is filled, which is map z 63. A walker sinks through that layer to the
    // map's bottom instead of standing on it.
    fill(AREA_X0, 0, AREA_Z0, AREA_X1, 0, AREA_Z1, SOLID);
    spawn(256.5F, 5.0F, 256.5F);
    p->in_air = 1;
    step(120);
    EXPECT_EQ(p->in_air, 0);
    EXPECT_EQ(p->in_water, 1);
    // Feet sink to the bottom of the map (map z 64): z = 61.75 -> world 1.25.
    EXPECT_NEAR(p->pos.y, 1.25F, 0.05F);
    int events = step(240, INPUT_UP);
    // With acceleration 1 the steady speed is 1/6, against 1/4 on dry ground: water slows the
    // walker more.
    EXPECT_NEAR(horizontal_speed(), 1.0F / 6.0F, 0.002F);
    // Compared for equality, so four seconds of wading may report footsteps but no landing, jump
    // or climb.
    EXPECT_EQ(events, PLAYER_EVENT_FOOTSTEP);
    EXPECT_EQ(p->in_water, 1);
}

TEST_F(PhysicsTest, FootstepsNeedSpeedButTheLegsSwingAnyway) {
    flat_floor();
    spawn(256.5F, 34.0F, 256.5F);
    step(60);
    // Into a wall: keys held, no speed.
    fill(257, 32, 250, 257, 40, 262, SOLID);
    // Starts both timers now. Left at the zeros from spawn they would look long overdue, and the
    // half-second wait could not be observed.
    p->stride_time = p->footstep_time = (float)fake_now;
    uint8_t phase = p->stride_phase;
    int events = step(32, INPUT_UP); // a little more than 0.5 s
    EXPECT_FALSE(events & PLAYER_EVENT_FOOTSTEP);
    EXPECT_NE(p->stride_phase, phase);
    fill(257, 32, 250, 257, 40, 262, AIR);
    // Turned away from where the wall stood, to walk freely and gain speed.
    p->orientation = {-1, 0, 0};
    events = step(60, INPUT_UP);
    EXPECT_TRUE(events & PLAYER_EVENT_FOOTSTEP);
    // Steps come about half a second apart, so the latest one cannot be older than that at the
    // end.
    EXPECT_NEAR(p->footstep_time, fake_now, 0.51);
}

TEST_F(PhysicsTest, CorpseFallsAndBounces) {
    flat_floor();
    spawn(256.5F, 33.5F, 256.5F);
    p->alive = 0;
    p->velocity = {0.1F, 0.0F, 0.0F};
    fake_now += DT;
    player_step(p, DT, 1);
    // Unlike a living player, a corpse falls without damping: one frame adds exactly dt, not dt /
    // (1 + dt). The position then moves by the new speed times 32 dt, about 0.0089 blocks.
    EXPECT_FLOAT_EQ(p->velocity.y, -DT);
    EXPECT_NEAR(p->pos.y, 33.5F - DT * 32.0F * DT, 1e-5);
    int bounced = 0;
    for(int k = 0; k < 200 && !bounced; k++) {
        struct vec3f v = p->velocity;
        struct vec3f at = p->pos;
        player_step(p, DT, 1);
        // A step that hits something leaves the position untouched and only changes the velocity,
        // so an unchanged height marks the bounce. Gravity is added before the reflection: hitting
        // at -0.3 gives (-0.3 - 0.0167) * -0.36 = 0.114 upwards.
        if(p->pos.y == at.y) {
            bounced = 1;
            EXPECT_FLOAT_EQ(p->velocity.y, (v.y - DT) * -0.36F);
            EXPECT_FLOAT_EQ(p->velocity.x, v.x * 0.36F);
        }
    }
    EXPECT_TRUE(bounced);
    EXPECT_GE(p->pos.y, 32.0F);
}

struct StandCase {
    const char* what;
    bool in_air;
    int block_y; // a block at this world height over the player, -1 none
    int want;
    // Expected change of both the real and the smoothed height. 0.9 is the difference between the
    // standing and crouched foot distances, 2.25 - 1.35.
    float rise;
};

TEST_F(PhysicsTest, TryStandNeedsRoom) {
    // Crouched on the floor the reference point is at 32.35; standing up
    // puts the head at map z 29.3, the cell of world height 34.
    const StandCase cases[] = {
        {"open sky", false, -1, 1, 0.9F},
        {"low ceiling", false, 34, 0, 0.0F},
        {"ceiling high enough", false, 35, 1, 0.9F},
        {"in the air with room below", true, -1, 1, 0.0F},
        {"in the air, ground too close", true, 31, 1, 0.9F},
    };
    for(const StandCase& c : cases) {
        map_init();
        // The airborne case with block_y -1 gets no floor, so its legs can extend downwards and
        // the height stays. Over the floor the feet would reach 32.35 - 2.25 = 30.1, below the
        // surface at 31, so the body has to rise instead.
        if(!c.in_air || c.block_y == 31)
            flat_floor();
        if(c.block_y > 31)
            fill(250, c.block_y, 250, 262, c.block_y, 262, SOLID);
        spawn(256.5F, 32.35F, 256.5F);
        p->input = INPUT_CROUCH;
        p->in_air = c.in_air;
        float y0 = p->pos.y;
        // Called without a physics step in between, so the input, in_air and height set above are
        // exactly what it sees.
        EXPECT_EQ(player_try_stand(p), c.want) << c.what;
        EXPECT_NEAR(p->pos.y - y0, c.rise, 1e-5) << c.what;
        EXPECT_NEAR(p->smooth_pos.y - y0, c.rise, 1e-5) << c.what;
    }
}

// A slow frame is cut into steps of at most 1/32 s, so a fast fall still
// stops on a floor one block thick.
TEST_F(PhysicsTest, LongFramesDoNotFallThroughThinFloors) {
    fill(AREA_X0, 20, AREA_Z0, AREA_X1, 20, AREA_Z1, SOLID);
    for(float dt : {0.1F, 0.25F, 1.0F, 5.0F}) {
        spawn(256.5F, 60.0F, 256.5F);
        p->in_air = 1;
        // At speed 1 a step of 1/32 s moves one block, so it cannot skip a one-block layer; an
        // undivided frame of 0.1 s would move 3.2 blocks.
        p->velocity = {0.0F, -1.0F, 0.0F}; // already at the falling limit
        for(int k = 0; k < 20; k++) {
            fake_now += dt;
            player_step(p, dt, 1);
        }
        EXPECT_EQ(p->in_air, 0) << dt;
        EXPECT_NEAR(p->pos.y - 2.25F, 20.0F, 0.05F) << dt;
    }
    // A frame of 1/32 s or less is one step exactly as written.
    spawn(256.5F, 40.0F, 256.5F);
    p->in_air = 1;
    player_step(p, 1.0F / 32.0F, 1);
    EXPECT_FLOAT_EQ(-p->velocity.y, (1.0F / 32.0F) / (1.0F / 32.0F + 1.0F));
}

// Random walks over a rough random landscape: whatever the keys, the box
// never ends a step inside a solid cell.
bool box_inside_solid(const struct player* q) {
    // Converts to map axes: the horizontal pair is world x and z, and depth is 63 minus the
    // height. The map_get call below turns a layer back into a height the same way.
    float x = q->pos.x, y = q->pos.z, z = 63.0F - q->pos.y;
    bool crouched = q->input & INPUT_CROUCH;
    float top = z - 0.45F;
    // The body is less than one block wide, so testing its four corners finds the columns it
    // stands in.
    float feet = z + (crouched ? 1.35F : 2.25F);
    // Shrink a little: the box may rest exactly on a face.
    for(float cx : {x - 0.44F, x + 0.44F})
        for(float cy : {y - 0.44F, y + 0.44F})
            for(float cz = top + 0.01F; cz < feet - 0.01F; cz += 0.25F) {
                // Above the top of the map there are no cells to look up.
                if(cz < 0.0F)
                    continue;
                int layer = (int)cz;
                if(layer >= 63)
                    continue; // the wading layer
                if(map_get((int)cx, 63 - layer, (int)cy) != AIR)
                    return true;
            }
    return false;
}

TEST_F(PhysicsTest, PropertyNeverEndsInsideSolid) {
    // A fixed seed makes a failing walker and step number reproducible.
    std::mt19937 rng(12345);
    flat_floor();
    for(int k = 0; k < 300; k++) {
        int x = AREA_X0 + 4 + rng() % 56, z = AREA_Z0 + 4 + rng() % 56;
        int h = rng() % 4;
        fill(x, 32, z, x + rng() % 3, 31 + h, z + rng() % 3, h ? SOLID : AIR);
    }
    // Walls keep the walkers inside the reset area.
    fill(AREA_X0, 32, AREA_Z0, AREA_X1, 40, AREA_Z0 + 1, SOLID);
    fill(AREA_X0, 32, AREA_Z1 - 1, AREA_X1, 40, AREA_Z1, SOLID);
    fill(AREA_X0, 32, AREA_Z0, AREA_X0 + 1, 40, AREA_Z1, SOLID);
    fill(AREA_X1 - 1, 32, AREA_Z0, AREA_X1, 40, AREA_Z1, SOLID);
    int checked = 0;
    for(int walker = 0; walker < 8; walker++) {
        // Dropped from above the tallest walls and hills, so no walker starts inside a block.
        spawn(240.5F + walker * 2, 45.0F, 250.5F);
        p->in_air = 1;
        step(60);
        uint8_t input = 0;
        for(int k = 0; k < 1500; k++) {
            if(k % 20 == 0) {
                // The jump key is masked out because jumps are made through jump_requested below;
                // the other key bits may come in odd combinations on purpose.
                input = rng() & 0xFF & ~INPUT_JUMP;
                float a = (rng() % 6283) * 0.001F;
                // The cast matters: the generator's numbers are unsigned, and subtracting 1000
                // from a smaller one would wrap to a huge value.
                float pitch = ((int)(rng() % 2000) - 1000) * 0.001F;
                // Scaling the horizontal part by sqrt(1 - pitch * pitch) keeps the direction at
                // length 1.
                p->orientation = {cosf(a) * sqrtf(1 - pitch * pitch), pitch, sinf(a) * sqrtf(1 - pitch * pitch)};
                if(!p->in_air && rng() % 3 == 0)
                    p->jump_requested = 1;
            }
            // Standing up goes through the same check the camera uses.
            if((p->input & INPUT_CROUCH) && !(input & INPUT_CROUCH) && !player_try_stand(p))
                input |= INPUT_CROUCH;
            // Frames of 1 to 50 ms, so some exceed 1/32 s and are divided into smaller steps.
            float dt = (1 + rng() % 50) * 0.001F;
            // Assigned only after the check above, which needs the previous keys in p->input to
            // notice that crouch was released.
            p->input = input;
            fake_now += dt;
            player_step(p, dt, 1);
            ASSERT_FALSE(box_inside_solid(p)) << "walker " << walker << " step " << k << " at " << p->pos.x << ","
                                              << p->pos.y << "," << p->pos.z;
            checked++;
        }
    }
    EXPECT_EQ(checked, 8 * 1500);
}

} // namespace

namespace {

// Three players start alike and differ only in slot and connected flag, so whatever separates them
// after a second comes from players_frame choosing whom to simulate.
TEST_F(PhysicsTest, FrameSimulatesRemotePlayersOnly) {
    flat_floor();
    for(int id : {0, 1, 2}) {
        players[id] = {};
        player_clear(&players[id]);
        players[id].pos = players[id].smooth_pos = {250.5F + id * 3, 40.0F, 256.5F};
        players[id].alive = 1;
        players[id].orientation = {0, 0, 1};
        players[id].orientation_lagged = {1, 0, 0};
    }
    players[0].connected = 1; // the local player: left to the camera and display
    players[1].connected = 1;
    players[2].connected = 0; // a free slot
    for(int k = 0; k < 60; k++) {
        fake_now += DT;
        players_frame(DT);
    }
    EXPECT_FLOAT_EQ(players[0].pos.y, 40.0F);
    EXPECT_FLOAT_EQ(players[2].pos.y, 40.0F);
    // Resting height is 33.25, and the drop of 6.75 blocks takes about 0.75 s of the simulated
    // second.
    EXPECT_LT(players[1].pos.y, 34.0F);
    EXPECT_EQ(players[1].in_air, 0);
    // Look smoothing: 0.7^(60 dt) of the old direction per frame, unnormalised.
    EXPECT_NEAR(players[1].orientation_lagged.x, std::pow(0.7F, 60.0F), 1e-5);
    EXPECT_NEAR(players[1].orientation_lagged.z, 1.0F - std::pow(0.7F, 60.0F), 1e-4);
    EXPECT_FLOAT_EQ(players[0].orientation_lagged.x, 1.0F);
}

TEST_F(PhysicsTest, FrameMovesRemotePlayersFromTheirInput) {
    flat_floor();
    spawn(250.5F, 34.0F, 256.5F);
    p->input = INPUT_UP;
    for(int k = 0; k < 60; k++) {
        fake_now += DT;
        players_frame(DT);
    }
    EXPECT_GT(p->pos.x, 255.0F);
    // players_frame reads the held keys but must not clear them, since a remote player keeps
    // walking on the last input received.
    EXPECT_EQ(p->input, INPUT_UP);
}

} // namespace
