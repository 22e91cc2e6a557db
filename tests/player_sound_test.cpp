// The sounds the movement step starts, on OpenAL Soft's null output with
// the generated sound files: which effect, local or placed in the world,
// and attached to the player for footsteps.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "camera.h"
#include "config.h"
#include "map.h"
#include "player.h"
#include "sound.h"

namespace {

const uint32_t SOLID = 0x00406080u;
const float DT = 1.0F / 60.0F;

// Shared by all tests in this group and not reset in SetUp, so time only moves forward from one
// test to the next.
double fake_now = 100.0;
double fake_clock(void) {
    return fake_now;
}

// Prepares the sound system once, before the first test. The driver variable must be set before
// sound_init opens the device, and the working directory must be changed first because the sound
// files are found relative to it.
struct SoundEnvironment : ::testing::Environment {
    void SetUp() override {
        setenv("ALSOFT_DRIVERS", "null", 1);
        ASSERT_EQ(chdir(CUBEWARD_RUN_DIR), 0);
        sound_init();
        ASSERT_TRUE(sound_enabled);
    }
};
::testing::Environment* const environment = ::testing::AddGlobalTestEnvironment(new SoundEnvironment);

void fill(int x0, int y0, int z0, int x1, int y1, int z1, uint32_t color) {
    for(int x = x0; x <= x1; x++)
        for(int z = z0; z <= z1; z++)
            for(int y = y0; y <= y1; y++)
                map_set(x, y, z, color);
}

// The newest channel that plays wav, or null.
const struct sound_source* playing(const struct sound_wav* wav) {
    // Scans from the highest index down, so if two channels hold the same sound the higher one is
    // returned.
    for(int k = SOUND_CHANNELS - 1; k >= 0; k--)
        if(!sound_source_free[k] && sound_sources[k].wav == wav)
            return &sound_sources[k];
    return nullptr;
}

// A channel taken since `before` (a copy of sound_source_free) that plays
// one of the n sounds, or null.
const struct sound_source* started_any(const uint8_t* before, const struct sound_wav* const* wavs, int n) {
    for(int c = 0; c < SOUND_CHANNELS; c++) {
        // Skips channels that are free now and those already busy in the snapshot; a nonzero entry
        // in before means the channel was free then.
        if(sound_source_free[c] || !before[c])
            continue;
        for(int k = 0; k < n; k++)
            if(sound_sources[c].wav == wavs[k])
                return &sound_sources[c];
    }
    return nullptr;
}

// Puts a remote player in slot 4 of an empty map and the listener near the place where drop_from
// starts it. Each test builds a floor, moves the player with player_step and then looks through
// the channel table for the sounds that were started.
struct PlayerSoundTest : ::testing::Test {
    struct player* p = &players[4];
    void SetUp() override {
        player_clock = fake_clock;
        map_init();
        players_clear_all();
        local_player_id = 0;
        camera_mode = VIEW_FREE;
        camera_x = 256.0F;
        camera_y = 40.0F;
        camera_z = 256.0F;
        camera_publish();
        *p = {};
        player_clear(p);
        p->connected = p->alive = 1;
        p->orientation = {1, 0, 0};
        p->climb_time = -10.0F;
        sound_update(player_sound_place);
    }
    // Sets position and air state but keeps velocity and input, so keys held in an earlier loop
    // still act during the fall.
    void drop_from(float y, int frames) {
        p->pos = p->smooth_pos = {256.5F, y, 256.5F};
        p->in_air = 1;
        for(int k = 0; k < frames; k++) {
            fake_now += DT;
            // The last argument is the slot of p; the footstep test later finds it in the
            // channel's player field.
            player_step(p, DT, 4);
        }
    }
};

TEST_F(PlayerSoundTest, HardLandingHurtsInTheWorldOrLocally) {
    fill(230, 0, 230, 280, 31, 280, SOLID);
    // A fall of 55 - 33.25 = 21.75 blocks, which takes about 1.4 of the 3 seconds.
    drop_from(55.0F, 180);
    const struct sound_source* s = playing(&sound_fallhurt);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->local, 0);
    // The local player in first person hears it without position.
    local_player_id = 4;
    // Both settings are changed, slot and view, before the same drop is repeated.
    camera_mode = VIEW_FIRST_PERSON;
    drop_from(55.0F, 180);
    s = playing(&sound_fallhurt);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->local, 1);
}

TEST_F(PlayerSoundTest, JumpAndLandOnGroundAndInWater) {
    struct Case {
        // World height of the highest filled layer. With 31 the player stands on dry ground; with
        // 0 only the bottom layer exists, where a player wades and the water sounds apply.
        int floor_top;
        const struct sound_wav* jump;
        const struct sound_wav* land;
    };
    const Case cases[] = {{31, &sound_jump, &sound_land}, {0, &sound_waterjump, &sound_waterland}};
    for(const Case& c : cases) {
        map_init();
        fill(230, 0, 230, 280, c.floor_top, 280, SOLID);
        drop_from(c.floor_top + 3.0F, 120);
        // Checked first, because the jump below is meant to start from the ground.
        ASSERT_EQ(p->in_air, 0);
        p->jump_requested = 1;
        fake_now += DT;
        player_step(p, DT, 4);
        EXPECT_NE(playing(c.jump), nullptr) << c.floor_top;
        // 1.5 seconds, enough for the jump to come down again.
        for(int k = 0; k < 90; k++) {
            fake_now += DT;
            player_step(p, DT, 4);
        }
        EXPECT_NE(playing(c.land), nullptr) << c.floor_top;
    }
}

TEST_F(PlayerSoundTest, FootstepsFollowThePlayerAndWadeInWater) {
    const struct sound_wav* steps[] = {&sound_footstep1, &sound_footstep2, &sound_footstep3, &sound_footstep4};
    const struct sound_wav* wades[] = {&sound_wade1, &sound_wade2, &sound_wade3, &sound_wade4};
    struct Case {
        int floor_top;
        // Sounds are told apart by their address, so the lists hold pointers that started_any
        // compares with each channel's wav.
        const struct sound_wav* const* want;
        const struct sound_wav* const* not_want;
    };
    const Case cases[] = {{31, steps, wades}, {0, wades, steps}};
    for(const Case& c : cases) {
        map_init();
        fill(230, 0, 230, 280, c.floor_top, 280, SOLID);
        drop_from(c.floor_top + 3.0F, 120);
        // Moves the start back so that 1.5 seconds of walking, about 10 blocks, stays on the
        // platform.
        p->pos.x = 245.5F;
        uint8_t before[SOUND_CHANNELS];
        // Updated before the copy, so the snapshot shows the channels as they stand just before
        // the walk.
        sound_update(player_sound_place);
        memcpy(before, sound_source_free, sizeof(before));
        for(int k = 0; k < 90; k++) {
            p->input = INPUT_UP;
            fake_now += DT;
            player_step(p, DT, 4);
        }
        const struct sound_source* s = started_any(before, c.want, 4);
        ASSERT_NE(s, nullptr) << c.floor_top;
        EXPECT_EQ(s->player, 4);
        // Only channels taken during the walk count, so sounds left over from the previous case
        // cannot fail this one.
        EXPECT_EQ(started_any(before, c.not_want, 4), nullptr) << c.floor_top;
    }
}

} // namespace
