// What actually comes out of the speakers: OpenAL Soft's wave writer records
// the mixed output to a file, which the test reads back while the device
// runs. Checks that world sounds are placed on the side the camera sees them
// and fade out at their maximum distance.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "camera.h"
#include "config.h"
#include "harness.h"
#include "player.h"
#include "sound.h"
#include "sound_helpers.h"

namespace {

TempDir* dir;

struct RenderEnvironment : ::testing::Environment {
    void SetUp() override {
        dir = new TempDir;
        write_file(dir->file("alsoft.conf"), "[general]\nchannels = stereo\nsample-type = int16\nfrequency = 44100\n"
                                             "hrtf = false\nstereo-mode = speakers\n[wave]\nfile = "
                                                 + dir->file("out.wav") + "\n");
        setenv("ALSOFT_DRIVERS", "wave", 1);
        setenv("ALSOFT_CONF", dir->file("alsoft.conf").c_str(), 1);
        ASSERT_EQ(chdir(CUBEWARD_RUN_DIR), 0);
        settings.volume = 10;
        sound_init();
        ASSERT_TRUE(sound_enabled);
    }
    // The device may go on writing into the unlinked file until exit.
    void TearDown() override { delete dir; }
};
::testing::Environment* const environment = ::testing::AddGlobalTestEnvironment(new RenderEnvironment);

long output_size() {
    struct stat st;
    return stat(dir->file("out.wav").c_str(), &st) == 0 ? (long)st.st_size : 0;
}

struct Energy {
    double left, right;
};

struct SoundRenderTest : ::testing::Test {
    static struct sound_wav tone;
    long data_start = 0;

    static void SetUpTestSuite() {
        write_file(dir->file("tone.wav"), wav_tone(0.25F));
        sound_load(&tone, dir->file("tone.wav").c_str(), 0.1F, 32.0F);
    }

    void SetUp() override {
        ASSERT_NE(tone.buffer, 0u);
        camera_x = 256.0F;
        camera_y = 40.0F;
        camera_z = 256.0F;
        camera_rot_x = 1.5707964F; // level
        camera_rot_y = 0.0F; // looking along +z: screen right is -x
        camera_publish();
        sound_update(player_sound_place);
        // The header is written at once; find where the samples begin.
        ASSERT_TRUE(sound_eventually([this] {
            std::string bytes = read_file(dir->file("out.wav"));
            size_t at = bytes.find("data");
            data_start = at == std::string::npos ? 0 : (long)at + 8;
            return data_start > 0;
        }));
    }

    long frame_aligned(long offset) const { return data_start + (offset - data_start) / 4 * 4; }

    // Plays the tone at camera + (dx, 0, dz), waits until it is over and a
    // quarter second more has been written, and sums the squared samples of
    // what was written meanwhile.
    Energy record(enum sound_kind kind, float dx, float dz) {
        long from = frame_aligned(output_size());
        struct sound_source* s = sound_create(nullptr, kind, &tone, camera_x + dx, camera_y, camera_z + dz);
        EXPECT_TRUE(sound_is_channel(s));
        int channel = (int)(s - sound_sources);
        EXPECT_TRUE(sound_eventually([channel] { return sound_source_free[channel] == 1; }));
        long stopped = output_size();
        EXPECT_TRUE(sound_eventually([stopped] { return output_size() > stopped + 44100 * 4 / 4; }));
        std::string bytes = read_file(dir->file("out.wav"));
        long to = frame_aligned((long)bytes.size());
        Energy e = {0.0, 0.0};
        for(long at = from; at + 4 <= to; at += 4) {
            int16_t l, r;
            memcpy(&l, bytes.data() + at, 2);
            memcpy(&r, bytes.data() + at + 2, 2);
            e.left += (double)l * l;
            e.right += (double)r * r;
        }
        return e;
    }
};
struct sound_wav SoundRenderTest::tone;

TEST_F(SoundRenderTest, SoundOnTheRightIsHeardOnTheRight) {
    Energy e = record(SOUND_WORLD, -6.0F, 0.0F);
    EXPECT_GT(e.left + e.right, 1e9);
    EXPECT_GT(e.right, e.left * 2.0) << e.left << " " << e.right;
}

TEST_F(SoundRenderTest, SoundOnTheLeftIsHeardOnTheLeft) {
    camera_rot_y = 3.1415927F; // turned round: looking along -z, screen right is +x
    camera_publish();
    sound_update(player_sound_place);
    Energy e = record(SOUND_WORLD, -6.0F, 0.0F);
    EXPECT_GT(e.left + e.right, 1e9);
    EXPECT_GT(e.left, e.right * 2.0) << e.left << " " << e.right;
}

TEST_F(SoundRenderTest, FadesLinearlyToSilenceAtMaximumDistance) {
    Energy near = record(SOUND_WORLD, 0.0F, 4.0F);
    Energy mid = record(SOUND_WORLD, 0.0F, 20.0F);
    Energy beyond = record(SOUND_WORLD, 0.0F, 40.0F); // max distance 32, yet inside 128: played, unheard
    double n = near.left + near.right, m = mid.left + mid.right, b = beyond.left + beyond.right;
    EXPECT_GT(n, 1e9);
    // Gain 1 - (d - ref) / (max - ref), all scaled by 0.6: 0.878 at 4, 0.376
    // at 20; the energy goes with its square.
    EXPECT_NEAR(m / n, 0.183, 0.03);
    EXPECT_LT(b, n * 1e-4);
}

TEST_F(SoundRenderTest, LocalSoundIsCentredAndFollowsTheVolume) {
    Energy loud = record(SOUND_LOCAL, 0.0F, 0.0F);
    EXPECT_GT(loud.left, 1e9);
    EXPECT_NEAR(loud.left / loud.right, 1.0, 0.05);
    sound_volume(0.0F);
    Energy muted = record(SOUND_LOCAL, 0.0F, 0.0F);
    sound_volume(1.0F);
    EXPECT_LT(muted.left + muted.right, (loud.left + loud.right) * 1e-4);
}

} // namespace
