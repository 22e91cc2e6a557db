// WAV decoding and mixdown, without an audio device.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "harness.h"
#include "player.h"
#include "sound.h"
#include "sound_helpers.h"

namespace {

// Feeds WAV bytes, mostly built in memory, to the decoder and checks the frame count, rate,
// channel count and mixed-down samples. The decode helper pairs the decoder's return value with
// the record it filled, so a test asserts ok before it reads any sample. After a successful decode
// the test owns the sample array and releases it with free. The last test leaves decoding and
// makes the playback calls with no device opened.
struct Decoded {
    int ok;
    struct sound_pcm pcm;
};

Decoded decode(const std::string& bytes) {
    Decoded d;
    d.ok = sound_decode_memory(bytes.data(), bytes.size(), &d.pcm);
    return d;
}

TEST(SoundDecode, StereoOfThousandFramesBecomesThousandMonoSamples) {
    std::vector<int16_t> samples;
    for(int i = 0; i < 1000; i++) {
        // Left plus right is 4 * i - 2999, which is odd for every i, so each average has a half to
        // drop. The sum is -3 at i = 749 and 1 at i = 750, so both signs are covered.
        samples.push_back((int16_t)(i * 7 - 3000)); // left
        samples.push_back((int16_t)(-i * 3 + 1)); // right
    }
    Decoded d = decode(wav_bytes(2, 22050, samples));
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.pcm.count, 1000);
    // The channel count is that of the file, although the samples are already mixed down to one
    // channel.
    EXPECT_EQ(d.pcm.rate, 22050);
    EXPECT_EQ(d.pcm.channels, 2);
    for(int i = 0; i < 1000; i++)
        ASSERT_EQ(d.pcm.samples[i], (int16_t)((samples[i * 2] + samples[i * 2 + 1]) / 2)) << i;
    free(d.pcm.samples);
}

TEST(SoundDecode, MixdownTruncatesTowardZero) {
    // (-3 + 0) / 2 = -1 (not -2); (32767 + 32767) / 2 does not overflow;
    // (-32768 + -32767) / 2 = -32767.
    Decoded d = decode(wav_bytes(2, 8000, {-3, 0, 3, 0, 32767, 32767, -32768, -32767}));
    ASSERT_TRUE(d.ok);
    ASSERT_EQ(d.pcm.count, 4);
    EXPECT_EQ(d.pcm.samples[0], -1);
    EXPECT_EQ(d.pcm.samples[1], 1);
    EXPECT_EQ(d.pcm.samples[2], 32767);
    EXPECT_EQ(d.pcm.samples[3], -32767);
    free(d.pcm.samples);
}

TEST(SoundDecode, MonoIsKeptAsIs) {
    Decoded d = decode(wav_bytes(1, 44100, {1, -2, 3, -4, 5}));
    ASSERT_TRUE(d.ok);
    ASSERT_EQ(d.pcm.count, 5);
    EXPECT_EQ(d.pcm.channels, 1);
    EXPECT_EQ(std::vector<int16_t>(d.pcm.samples, d.pcm.samples + 5), (std::vector<int16_t>{1, -2, 3, -4, 5}));
    free(d.pcm.samples);
}

TEST(SoundDecode, FourChannelsAreAveraged) {
    // Two frames of four samples: the first averages to (4 + 8 + 12 + 16) / 4 = 10.
    Decoded d = decode(wav_bytes(4, 8000, {4, 8, 12, 16, -1, -1, -1, 0}));
    ASSERT_TRUE(d.ok);
    ASSERT_EQ(d.pcm.count, 2);
    EXPECT_EQ(d.pcm.samples[0], 10);
    EXPECT_EQ(d.pcm.samples[1], 0); // -3 / 4 truncates to 0
    free(d.pcm.samples);
}

TEST(SoundDecode, TruncatedDataKeepsWhatIsThere) {
    std::vector<int16_t> samples(100, 1234);
    std::string bytes = wav_bytes(1, 8000, samples);
    // The 44 header bytes and 200 data bytes shrink to 144, leaving 100 data bytes, or 50 samples.
    bytes.resize(bytes.size() - 100); // 50 samples cut off, header still claims 100
    Decoded d = decode(bytes);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.pcm.count, 50);
    free(d.pcm.samples);
}

TEST(SoundDecode, BadFilesFailCleanly) {
    std::string good = wav_bytes(1, 8000, std::vector<int16_t>(64, 5));
    std::string no_data = wav_bytes(1, 8000, {});
    // Twenty bytes end right after the fmt chunk's size field, before any format data.
    std::string header_only = good.substr(0, 20);
    std::string bad_magic = good;
    bad_magic[0] = 'X';
    std::string zero_channels = good;
    // Byte 22 is the low byte of the channel count; the high byte is already 0 for mono. The
    // sample rate fills bytes 24 to 27.
    zero_channels[22] = 0;
    std::string zero_rate = good;
    memset(&zero_rate[24], 0, 4);
    const std::string cases[] = {"", "RIFF", header_only, bad_magic, no_data, zero_channels, zero_rate,
                                 std::string(200, '\xFF')};
    for(const std::string& bytes : cases) {
        // Left uninitialised, so the null pointer expected below has to be written by the failing
        // decode itself.
        struct sound_pcm pcm;
        EXPECT_FALSE(sound_decode_memory(bytes.data(), bytes.size(), &pcm)) << bytes.size();
        EXPECT_EQ(pcm.samples, nullptr);
    }
}

TEST(SoundDecode, FromFileAndMissingFile) {
    TempDir dir;
    write_file(dir.file("a.wav"), wav_bytes(2, 11025, {10, 20, 30, 40}));
    struct sound_pcm pcm;
    ASSERT_TRUE(sound_decode(dir.file("a.wav").c_str(), &pcm));
    EXPECT_EQ(pcm.count, 2);
    EXPECT_EQ(pcm.samples[0], 15);
    EXPECT_EQ(pcm.samples[1], 35);
    free(pcm.samples);
    EXPECT_FALSE(sound_decode(dir.file("missing.wav").c_str(), &pcm));
}

TEST(SoundDecode, WithoutDeviceEverythingIsANoOp) {
    // sound_init never ran here: nothing plays and nothing crashes.
    struct sound_wav wav = {};
    sound_load(&wav, "/nonexistent.wav", 0.1F, 32.0F);
    EXPECT_EQ(wav.buffer, 0u);
    struct sound_source copy = {};
    // A marker value: it would change if sound_create filled in the record.
    copy.player = 7;
    struct sound_source* s = sound_create(&copy, SOUND_LOCAL, &sound_jump, 0, 0, 0);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(copy.player, 7); // nothing copied: nothing played
    s->player = 3; // allowed, and without effect
    sound_update(player_sound_place);
    sound_volume(0.5F);
    for(int k = 0; k < SOUND_CHANNELS; k++)
        EXPECT_EQ(sound_sources[k].active, 0);
}

} // namespace
