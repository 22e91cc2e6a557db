// With no audio device the game runs silently: every sound operation is a
// no-op and sound_create hands out the dummy record. The device is made
// unavailable by naming an audio driver that does not exist.
#include <gtest/gtest.h>
#include <unistd.h>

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

} // namespace
