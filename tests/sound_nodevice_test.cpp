// With no audio device the game runs silently: every sound operation is a
// no-op and sound_create hands out the dummy record. The device is made
// unavailable by naming an audio driver that does not exist.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "camera.h"
#include "harness.h"
#include "player.h"
#include "sound.h"
#include "sound_helpers.h"

namespace {

TEST(SoundNoDevice, RunsSilently) {
    setenv("ALSOFT_DRIVERS", "no-such-driver", 1);
    ASSERT_EQ(chdir(CUBEWARD_RUN_DIR), 0);
    testing::internal::CaptureStderr();
    sound_init();
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("Could not open sound device!"), std::string::npos) << log;
    EXPECT_EQ(sound_enabled, 0);
    for(const struct sound_file& f : sound_files)
        EXPECT_EQ(f.wav->buffer, 0u) << f.path;

    TempDir dir;
    write_file(dir.file("a.wav"), wav_tone(0.1F));
    struct sound_wav wav = {};
    sound_load(&wav, dir.file("a.wav").c_str(), 0.1F, 32.0F);
    EXPECT_EQ(wav.buffer, 0u);

    players_clear_all();
    players[2].connected = 1;
    struct sound_source out = {};
    out.player = 42;
    struct sound_source* kinds[] = {
        sound_create(&out, SOUND_LOCAL, &sound_jump, 0, 0, 0),
        sound_create(&out, SOUND_WORLD, &sound_jump, camera_x, camera_y, camera_z),
        sound_create_moving(&out, SOUND_WORLD, &sound_explode, camera_x, camera_y, camera_z, 1, 2, 3),
    };
    for(struct sound_source* s : kinds) {
        ASSERT_NE(s, nullptr);
        EXPECT_FALSE(sound_is_channel(s));
        EXPECT_EQ(s->active, 0);
        s->player = 2; // allowed, and without effect
    }
    EXPECT_EQ(out.player, 42);
    sound_update(player_sound_place);
    sound_volume(0.5F);
    for(int k = 0; k < SOUND_CHANNELS; k++) {
        EXPECT_EQ(sound_sources[k].active, 0);
        EXPECT_EQ(sound_sources[k].player, 0);
    }
}

// The offline mix needs no device: the loopback device mixes what it is
// asked for, every sound file loads into it, and the sounds start at the
// first sample after they were started, on the side the listener hears
// them, at the full gain whatever the game's volume. At its end the game
// is silent again.
TEST(SoundNoDevice, MixesOfflineAtTheCallersClock) {
    setenv("ALSOFT_DRIVERS", "no-such-driver", 1);
    ASSERT_EQ(chdir(CUBEWARD_RUN_DIR), 0);
    sound_init();
    ASSERT_EQ(sound_enabled, 0);
    ASSERT_TRUE(sound_offline_begin());
    EXPECT_EQ(sound_offline_active(), 1);
    for(const struct sound_file& f : sound_files)
        EXPECT_NE(f.wav->buffer, 0u) << f.path;
    sound_volume(0.0F); // the speakers' volume: the mix keeps its own

    const int frames = 72000; // 1.5 s: the rifle's shot lasts 1.05 s
    std::vector<float> mix((size_t)frames * SOUND_OFFLINE_CHANNELS);
    sound_offline_render(mix.data(), frames);
    EXPECT_EQ(*std::max_element(mix.begin(), mix.end()), 0.0F) << "sound where nothing plays";

    camera_x = 256.0F, camera_y = 40.0F, camera_z = 256.0F;
    camera_rot_x = 1.5707964F; // level
    camera_rot_y = 0.0F; // looking along +z: the right is -x
    camera_publish();
    sound_update(nullptr);
    const struct {
        enum sound_kind kind;
        float dx;
        double right_over_left; // at least this (above 1) or at most its inverse
    } cases[] = {{SOUND_LOCAL, 0.0F, 1.0}, {SOUND_WORLD, -6.0F, 2.0}, {SOUND_WORLD, 6.0F, 0.5}};
    for(const auto& c : cases) {
        SCOPED_TRACE(c.dx);
        struct sound_source* s = sound_create(nullptr, c.kind, &sound_semishoot, camera_x + c.dx, camera_y, camera_z);
        ASSERT_TRUE(sound_is_channel(s));
        sound_offline_render(mix.data(), frames);
        EXPECT_GT(std::fabs(mix[0]) + std::fabs(mix[1]) + std::fabs(mix[2]) + std::fabs(mix[3]), 0.0F)
            << "the sound did not start at the first sample";
        double left = 0.0, right = 0.0;
        for(size_t k = 0; k + 1 < mix.size(); k += 2) {
            left += (double)mix[k] * mix[k];
            right += (double)mix[k + 1] * mix[k + 1];
        }
        EXPECT_GT(left + right, 100.0);
        if(c.right_over_left == 1.0)
            EXPECT_NEAR(right / left, 1.0, 0.05);
        else if(c.right_over_left > 1.0)
            EXPECT_GT(right, left * c.right_over_left);
        else
            EXPECT_LT(right, left * c.right_over_left);
        sound_update(nullptr);
        EXPECT_EQ(sound_source_free[s - sound_sources], 1) << "still playing after 1.5 s";
    }
    // Nothing plays: thrown-away samples cost nothing and change nothing.
    sound_offline_render(nullptr, 1 << 30);

    sound_offline_end();
    EXPECT_EQ(sound_offline_active(), 0);
    for(const struct sound_file& f : sound_files)
        EXPECT_EQ(f.wav->buffer, 0u) << f.path;
    EXPECT_FALSE(sound_is_channel(sound_create(nullptr, SOUND_LOCAL, &sound_jump, 0, 0, 0)));
}

} // namespace
