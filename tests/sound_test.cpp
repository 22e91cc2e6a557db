// The sound module on OpenAL Soft's null output: the real device code, the
// real mixer thread, no speakers. The device is opened once for the whole
// executable, as in the game, with the generated sound files.
#include <AL/al.h>
#include <gtest/gtest.h>
#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <vector>

#include "camera.h"
#include "config.h"
#include "harness.h"
#include "player.h"
#include "sound.h"
#include "sound_helpers.h"

namespace {

// The count comes from the sound module's own free flags, where 1 means free and 0 means in use.
// It does not ask OpenAL, so a source that has stopped still counts until the module has given its
// channel back.
int channels_in_use() {
    int n = 0;
    for(int k = 0; k < SOUND_CHANNELS; k++)
        n += !sound_source_free[k];
    return n;
}

// Runs once before the first test, and the order matters. The driver variable must be set before
// sound_init opens a device, and the working directory must be right by then because the sound
// files have relative paths such as wav/footstep1.wav.
struct SoundEnvironment : ::testing::Environment {
    void SetUp() override {
        setenv("ALSOFT_DRIVERS", "null", 1);
        ASSERT_EQ(chdir(CUBEWARD_RUN_DIR), 0);
        // Set before sound_init because the start-up volume comes from here: 7 becomes a listener
        // gain of 0.7, which two tests below compare with.
        settings.volume = 7;
        sound_init();
        ASSERT_TRUE(sound_enabled);
    }
};
::testing::Environment* const environment = ::testing::AddGlobalTestEnvironment(new SoundEnvironment);

struct SoundTest : ::testing::Test {
    static TempDir* dir;
    static struct sound_wav blip; // 20 ms
    static struct sound_wav held; // 3 s: still playing while a test looks at it

    // Writes and loads the two tones once for the suite. A failed load cannot stop the tests from
    // here, so SetUp asserts before each one that both buffers exist.
    static void SetUpTestSuite() {
        dir = new TempDir;
        write_file(dir->file("blip.wav"), wav_tone(0.02F));
        write_file(dir->file("held.wav"), wav_tone(3.0F));
        sound_load(&blip, dir->file("blip.wav").c_str(), 0.1F, 32.0F);
        sound_load(&held, dir->file("held.wav").c_str(), 0.1F, 32.0F);
    }
    static void TearDownTestSuite() { delete dir; }

    // Puts the camera at a known place and empties the player table, so no test inherits an
    // attached player. The camera fields are written first and camera_publish comes after them,
    // the order kept wherever a test here moves the camera.
    void SetUp() override {
        ASSERT_NE(blip.buffer, 0u);
        ASSERT_NE(held.buffer, 0u);
        camera_x = 256.0F;
        camera_y = 40.0F;
        camera_z = 256.0F;
        camera_rot_x = 1.57F;
        camera_rot_y = 0.0F;
        listener_velocity = {0.0F, 0.0F, 0.0F};
        camera_publish();
        players_clear_all();
    }
    // Stops whatever a test left playing, so each starts with a free pool.
    void TearDown() override {
        // Only busy channels are stopped. Stopping the source does not set the free flag; the
        // module does that when it notices, so the wait below is part of the cleanup. Without it
        // the next test could find channel 0 taken, and several tests expect to be given exactly
        // that one.
        for(int k = 0; k < SOUND_CHANNELS; k++)
            if(!sound_source_free[k])
                alSourceStop(sound_sources[k].source);
        EXPECT_TRUE(sound_eventually([] { return channels_in_use() == 0; }));
    }
};
TempDir* SoundTest::dir;
struct sound_wav SoundTest::blip;
struct sound_wav SoundTest::held;

// Compares the table with the named globals at both ends, then walks all its rows. The set of
// pointers shows that no two rows load into the same sound_wav, which would leave one global
// without a buffer.
TEST_F(SoundTest, EveryGeneratedFileLoadsInTableOrder) {
    EXPECT_EQ(sound_files[0].wav, &sound_footstep1);
    EXPECT_STREQ(sound_files[0].path, "wav/footstep1.wav");
    EXPECT_EQ(sound_files[SOUND_FILE_COUNT - 1].wav, &sound_impact);
    std::set<const struct sound_wav*> distinct;
    for(const struct sound_file& f : sound_files) {
        SCOPED_TRACE(f.path);
        distinct.insert(f.wav);
        EXPECT_NE(f.wav->buffer, 0u);
        EXPECT_FLOAT_EQ(f.wav->reference_distance, 0.1F);
        EXPECT_FLOAT_EQ(f.wav->max_distance, f.max_distance);
        // Starts at 0 so that a query that writes nothing fails the check. The buffers must be
        // mono because OpenAL by default places only mono sounds in space and plays stereo ones
        // without position.
        ALint channels = 0;
        alGetBufferi(f.wav->buffer, AL_CHANNELS, &channels);
        EXPECT_EQ(channels, 1);
    }
    EXPECT_EQ(distinct.size(), (size_t)SOUND_FILE_COUNT);
    // These three repeat numbers outside the table, since the loop compares each sound only with
    // its own row and would accept a wrong row.
    EXPECT_FLOAT_EQ(sound_explode.max_distance, 53.0F);
    EXPECT_FLOAT_EQ(sound_semireload.max_distance, 16.0F);
    EXPECT_FLOAT_EQ(sound_death.max_distance, 24.0F);
}

// Each file is what the game expects to ship: 16-bit WAV, mono or stereo,
// short, audible, not clipped flat, and unlike every other.
TEST_F(SoundTest, GeneratedFilesAreShortDistinctEffects) {
    // Holds whole file contents, so two files that are equal byte for byte collapse into one entry
    // and the size at the end falls short.
    std::set<std::string> contents;
    for(const struct sound_file& f : sound_files) {
        SCOPED_TRACE(f.path);
        SF_INFO info = {};
        SNDFILE* file = sf_open(f.path, SFM_READ, &info);
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
        EXPECT_TRUE(info.channels == 1 || info.channels == 2);
        // A frame holds one sample per channel, so a stereo file is not counted as twice its
        // length. The sample vector below does need frames times channels.
        double seconds = (double)info.frames / info.samplerate;
        EXPECT_GE(seconds, 0.04);
        EXPECT_LE(seconds, 3.0);
        std::vector<short> samples((size_t)(info.frames * info.channels));
        EXPECT_EQ(sf_readf_short(file, samples.data(), info.frames), info.frames);
        sf_close(file);
        int peak = 0, at_peak = 0;
        for(short v : samples)
            peak = std::max(peak, std::abs((int)v));
        // Widening to int first lets -32768 become 32768, which a short cannot hold. Both extremes
        // therefore count as full scale. Up to nine such samples pass, while a wave cut flat at
        // the top would have more.
        for(short v : samples)
            at_peak += std::abs((int)v) >= 32767;
        EXPECT_GE(peak, 8000);
        EXPECT_LT(at_peak, 10);
        contents.insert(read_file(f.path));
    }
    EXPECT_EQ(contents.size(), (size_t)SOUND_FILE_COUNT);
}

// The limit is measured across the ground only and includes 128 itself. The row with dy 300 still
// plays, and the diagonal rows compare the squared distance with 128 squared, 16384: 90.5 on both
// axes gives 16380.5 and plays, 90.6 gives 16416.7 and does not.
TEST_F(SoundTest, WorldSoundsBeyond128UnitsAreNotPlayed) {
    struct {
        float dx, dy, dz;
        bool plays;
    } cases[] = {
        {128.0F, 0.0F, 0.0F, true},     {0.0F, 0.0F, -128.0F, true},  {128.1F, 0.0F, 0.0F, false},
        {0.0F, 0.0F, 128.1F, false},    {128.0F, 300.0F, 0.0F, true}, {128.1F, -40.0F, 0.0F, false},
        {90.5F, 0.0F, 90.5F, true}, // 16380.5
        {90.6F, 0.0F, 90.6F, false}, // 16416.7
        {0.0F, 0.0F, 0.0F, true},
    };
    // Moved away from SetUp's 256, with different values for x and z, so that a check made against
    // an old camera or with the axes swapped gives wrong answers.
    camera_x = 200.0F;
    camera_z = 300.0F;
    camera_publish();
    // Nothing is stopped between the cases. Each of the five that play keeps its channel, as the
    // held tone lasts three seconds, and TearDown clears them all.
    for(const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.dx << " " << c.dy << " " << c.dz);
        struct sound_source* s
            = sound_create(nullptr, SOUND_WORLD, &held, camera_x + c.dx, camera_y + c.dy, camera_z + c.dz);
        EXPECT_EQ(sound_is_channel(s), c.plays);
    }
    // Local sounds ignore the coordinates altogether.
    EXPECT_TRUE(sound_is_channel(sound_create(nullptr, SOUND_LOCAL, &held, 9999.0F, 0.0F, 9999.0F)));
}

// World coordinates, velocities and distances reach OpenAL multiplied by 0.6: x 250 becomes 150
// and a velocity of 1 becomes 0.6. A local sound instead sits at zero relative to the listener and
// drops the position and velocity it was given.
TEST_F(SoundTest, WorldAndLocalSoundsAreSetUpForOpenAL) {
    struct sound_source out = {};
    struct sound_source* s = sound_create_moving(&out, SOUND_WORLD, &sound_explode, 250.0F, 10.0F, 260.0F,
                                                 1.0F, 2.0F, 3.0F);
    ASSERT_TRUE(sound_is_channel(s));
    EXPECT_EQ(s, sound_sources + 0); // the lowest free channel
    EXPECT_EQ(out.source, s->source);
    EXPECT_EQ(s->active, 1);
    EXPECT_EQ(s->local, 0);
    // A player of -1 means the sound is attached to nobody; a caller attaches it by writing an id
    // into the returned record.
    EXPECT_EQ(s->player, -1);
    EXPECT_EQ(s->wav, &sound_explode);
    EXPECT_EQ(sound_source_free[0], 0);
    float x, y, z, value;
    alGetSource3f(s->source, AL_POSITION, &x, &y, &z);
    EXPECT_FLOAT_EQ(x, 150.0F);
    EXPECT_FLOAT_EQ(y, 6.0F);
    EXPECT_FLOAT_EQ(z, 156.0F);
    alGetSource3f(s->source, AL_VELOCITY, &x, &y, &z);
    EXPECT_FLOAT_EQ(x, 0.6F);
    EXPECT_FLOAT_EQ(z, 1.8F);
    alGetSourcef(s->source, AL_MAX_DISTANCE, &value);
    // The distances shrink by the same factor as the positions, so the sound still fades out 53
    // game units away although OpenAL is told 31.8.
    EXPECT_FLOAT_EQ(value, 53.0F * 0.6F);
    alGetSourcef(s->source, AL_REFERENCE_DISTANCE, &value);
    EXPECT_FLOAT_EQ(value, 0.1F * 0.6F);
    ALint relative = -1;
    alGetSourcei(s->source, AL_SOURCE_RELATIVE, &relative);
    EXPECT_EQ(relative, AL_FALSE);

    struct sound_source* l = sound_create_moving(nullptr, SOUND_LOCAL, &held, 1.0F, 2.0F, 3.0F, 4.0F, 5.0F, 6.0F);
    // Channel 1 is the lowest free one only while the explosion still holds channel 0, so this
    // must follow the first sound closely.
    ASSERT_EQ(l, sound_sources + 1);
    EXPECT_EQ(l->local, 1);
    alGetSource3f(l->source, AL_POSITION, &x, &y, &z);
    // The coordinates passed in are all positive, so if they had come through, the sum could not
    // cancel out to zero.
    EXPECT_EQ(x + y + z, 0.0F);
    alGetSource3f(l->source, AL_VELOCITY, &x, &y, &z);
    EXPECT_EQ(x + y + z, 0.0F);
    alGetSourcei(l->source, AL_SOURCE_RELATIVE, &relative);
    EXPECT_EQ(relative, AL_TRUE);
    alGetSourcef(l->source, AL_MAX_DISTANCE, &value);
    EXPECT_FLOAT_EQ(value, 2048.0F);
    ALint state = 0;
    alGetSourcei(l->source, AL_SOURCE_STATE, &state);
    EXPECT_EQ(state, AL_PLAYING);
}

TEST_F(SoundTest, FinishedSoundsGiveTheirChannelBack) {
    struct sound_source* s = sound_create(nullptr, SOUND_LOCAL, &blip, 0, 0, 0);
    ASSERT_EQ(s, sound_sources + 0);
    // Copied before the wait so that it can still be checked once the channel is free: the source
    // must be deleted, not merely marked as unused.
    ALuint source = s->source;
    EXPECT_TRUE(sound_eventually([] { return sound_source_free[0] == 1; }));
    EXPECT_EQ(sound_sources[0].active, 0);
    EXPECT_FALSE(alIsSource(source));
}

// Writing the player id after creation is what attaches the sound. From then on each sound_update
// asks player_sound_place for position and velocity. In step 1 the player stands at (251, 29,
// 252), so OpenAL must report (150.6, 17.4, 151.2).
TEST_F(SoundTest, AttachedSoundFollowsPlayerAndStopsWhenHeLeaves) {
    struct player* p = players + 5;
    p->connected = 1;
    p->pos = {250.0F, 30.0F, 250.0F};
    struct sound_source* s = sound_create(nullptr, SOUND_WORLD, &held, p->pos.x, p->pos.y, p->pos.z);
    ASSERT_TRUE(sound_is_channel(s));
    s->player = 5;
    ALuint source = s->source;
    for(int step = 1; step <= 3; step++) {
        p->pos = {250.0F + step, 30.0F - step, 250.0F + 2.0F * step};
        p->velocity = {0.5F * step, 0.0F, -1.0F};
        sound_update(player_sound_place);
        float x, y, z;
        alGetSource3f(source, AL_POSITION, &x, &y, &z);
        EXPECT_FLOAT_EQ(x, p->pos.x * 0.6F);
        EXPECT_FLOAT_EQ(y, p->pos.y * 0.6F);
        EXPECT_FLOAT_EQ(z, p->pos.z * 0.6F);
        alGetSource3f(source, AL_VELOCITY, &x, &y, &z);
        EXPECT_FLOAT_EQ(x, p->velocity.x * 0.6F);
        EXPECT_FLOAT_EQ(z, -0.6F);
    }
    // A disconnected player makes sound_update stop the sound itself. The channel is free as soon
    // as the call returns, so there is no waiting here.
    p->connected = 0;
    sound_update(player_sound_place);
    EXPECT_EQ(sound_source_free[0], 1);
    EXPECT_EQ(sound_sources[0].active, 0);
    EXPECT_FALSE(alIsSource(source));
}

// Attaching must not turn a local sound into a placed one. If the player's position were applied,
// the scaled sum would be 60 + 6 + 60 = 126 instead of 0.
TEST_F(SoundTest, AttachedLocalSoundStaysOnTheListener) {
    players[9].connected = 1;
    players[9].pos = {100.0F, 10.0F, 100.0F};
    struct sound_source* s = sound_create(nullptr, SOUND_LOCAL, &held, 0, 0, 0);
    s->player = 9;
    sound_update(player_sound_place);
    float x, y, z;
    alGetSource3f(s->source, AL_POSITION, &x, &y, &z);
    EXPECT_EQ(x + y + z, 0.0F);
    EXPECT_EQ(s->active, 1);
}

TEST_F(SoundTest, AttachedToAnImpossiblePlayerStops) {
    struct sound_source* s = sound_create(nullptr, SOUND_LOCAL, &held, 0, 0, 0);
    // An id that belongs to no player takes the same way out as a player who has left: one update
    // and the channel is free.
    s->player = 4000;
    sound_update(player_sound_place);
    EXPECT_EQ(sound_source_free[0], 1);
}

// The loop also proves that channels are handed out lowest first. The extra sound is a world sound
// at the camera, so distance cannot be the reason for refusing it.
TEST_F(SoundTest, FullPoolWarnsAndReusesChannelZero) {
    for(int k = 0; k < SOUND_CHANNELS; k++)
        ASSERT_EQ(sound_create(nullptr, SOUND_LOCAL, &held, 0, 0, 0), sound_sources + k);
    ALuint old = sound_sources[0].source;
    ALuint second = sound_sources[1].source;
    testing::internal::CaptureStderr();
    struct sound_source* s = sound_create(nullptr, SOUND_WORLD, &sound_jump, camera_x, camera_y, camera_z);
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("Could not find free sound channel!"), std::string::npos) << log;
    ASSERT_EQ(s, sound_sources + 0);
    EXPECT_EQ(s->wav, &sound_jump);
    EXPECT_EQ(s->local, 0);
    // OpenAL may hand out a deleted id again, so the old id being valid is accepted when it is the
    // new sound's own id.
    EXPECT_FALSE(alIsSource(old) && old != s->source); // the old sound was stopped, not leaked
    ALint state = 0;
    alGetSourcei(s->source, AL_SOURCE_STATE, &state);
    EXPECT_EQ(state, AL_PLAYING);
    EXPECT_EQ(sound_sources[1].source, second);
    EXPECT_EQ(channels_in_use(), SOUND_CHANNELS);
}

// A refused sound returns a record outside the channel array, never null here, so a caller may
// write a player into it unchecked. That write must not attach anything to a real channel or
// survive into the next refused result.
TEST_F(SoundTest, DummyRecordTouchesNoChannel) {
    sound_create(nullptr, SOUND_LOCAL, &held, 0, 0, 0);
    struct sound_source out = {};
    out.player = 77;
    struct sound_source* far = sound_create(&out, SOUND_WORLD, &held, camera_x + 500.0F, 0, camera_z);
    ASSERT_FALSE(sound_is_channel(far));
    EXPECT_EQ(out.player, 77); // nothing copied
    EXPECT_EQ(far->active, 0);
    players[3].connected = 1;
    far->player = 3;
    sound_update(player_sound_place);
    EXPECT_EQ(sound_sources[0].player, -1);
    EXPECT_EQ(channels_in_use(), 1);
    // The next dummy result starts clean again.
    EXPECT_EQ(sound_create(nullptr, SOUND_WORLD, &held, camera_x + 500.0F, 0, camera_z)->player, -1);
}

TEST_F(SoundTest, ListenerFollowsTheCamera) {
    camera_x = 100.0F;
    camera_y = 50.0F;
    camera_z = 200.0F;
    camera_rot_x = 1.5707964F; // level
    camera_rot_y = 1.5707964F; // towards +x
    listener_velocity = {1.0F, -2.0F, 0.5F};
    camera_publish();
    sound_update(player_sound_place);
    float x, y, z;
    alGetListener3f(AL_POSITION, &x, &y, &z);
    EXPECT_FLOAT_EQ(x, 60.0F);
    EXPECT_FLOAT_EQ(y, 30.0F);
    EXPECT_FLOAT_EQ(z, 120.0F);
    alGetListener3f(AL_VELOCITY, &x, &y, &z);
    EXPECT_FLOAT_EQ(x, 0.6F);
    EXPECT_FLOAT_EQ(y, -1.2F);
    EXPECT_FLOAT_EQ(z, 0.3F);
    // OpenAL returns six numbers, the forward direction and then the up direction. Forward is
    // worked out from the camera angles and compared with a tolerance; up is the plain vertical
    // and compared exactly.
    float o[6];
    alGetListenerfv(AL_ORIENTATION, o);
    EXPECT_NEAR(o[0], 1.0F, 1e-6);
    EXPECT_NEAR(o[1], 0.0F, 1e-6);
    EXPECT_NEAR(o[2], 0.0F, 1e-6);
    EXPECT_EQ(o[3], 0.0F);
    EXPECT_EQ(o[4], 1.0F);
    EXPECT_EQ(o[5], 0.0F);
}

// A video's offline mix borrows the sound module and gives the speakers
// back as they were: what played there stops, the same buffers and the
// volume return, and sounds play on them again.
TEST_F(SoundTest, AnOfflineMixGivesTheSpeakersBackAsTheyWere) {
    // Taken before the offline mix begins. Comparing the ids afterwards shows that the sound table
    // refers to the same buffers, so nothing has to look them up again.
    std::vector<ALuint> buffers;
    for(const struct sound_file& f : sound_files)
        buffers.push_back(f.wav->buffer);
    struct sound_source* playing = sound_create(nullptr, SOUND_LOCAL, &held, 0, 0, 0);
    ASSERT_TRUE(sound_is_channel(playing));
    ASSERT_TRUE(sound_offline_begin());
    EXPECT_EQ(channels_in_use(), 0);
    std::vector<float> mix(4800 * SOUND_OFFLINE_CHANNELS);
    sound_create(nullptr, SOUND_LOCAL, &sound_explode, 0, 0, 0);
    sound_offline_render(mix.data(), 4800);
    EXPECT_GT(*std::max_element(mix.begin(), mix.end()), 0.01F);
    sound_offline_end();
    EXPECT_EQ(channels_in_use(), 0);
    for(int k = 0; k < SOUND_FILE_COUNT; k++)
        EXPECT_EQ(sound_files[k].wav->buffer, buffers[k]) << sound_files[k].path;
    ALfloat gain = 0.0F;
    alGetListenerf(AL_GAIN, &gain);
    EXPECT_FLOAT_EQ(gain, 0.7F);
    struct sound_source* again = sound_create(nullptr, SOUND_LOCAL, &sound_explode, 0, 0, 0);
    ASSERT_TRUE(sound_is_channel(again));
    ALint state = AL_STOPPED;
    alGetSourcei(again->source, AL_SOURCE_STATE, &state);
    EXPECT_EQ(state, AL_PLAYING);
}

TEST_F(SoundTest, VolumeSetsListenerGain) {
    float gain = 0.0F;
    alGetListenerf(AL_GAIN, &gain);
    // The gain belongs to the one listener shared by the whole executable, so this holds only
    // while no earlier test has left a different volume behind.
    EXPECT_FLOAT_EQ(gain, 0.7F); // settings.volume 7 at start-up
    sound_volume(0.3F);
    alGetListenerf(AL_GAIN, &gain);
    EXPECT_FLOAT_EQ(gain, 0.3F);
    sound_volume(1.0F);
}

TEST_F(SoundTest, StereoFileBecomesMonoBuffer) {
    std::vector<int16_t> samples;
    for(int i = 0; i < 1000; i++) {
        samples.push_back((int16_t)(i * 20));
        samples.push_back((int16_t)(-i * 10));
    }
    write_file(dir->file("stereo.wav"), wav_bytes(2, 22050, samples));
    struct sound_wav wav = {};
    sound_load(&wav, dir->file("stereo.wav").c_str(), 0.1F, 40.0F);
    ASSERT_NE(wav.buffer, 0u);
    ALint channels = 0, bits = 0, size = 0, rate = 0;
    alGetBufferi(wav.buffer, AL_CHANNELS, &channels);
    alGetBufferi(wav.buffer, AL_BITS, &bits);
    alGetBufferi(wav.buffer, AL_SIZE, &size);
    alGetBufferi(wav.buffer, AL_FREQUENCY, &rate);
    EXPECT_EQ(channels, 1);
    EXPECT_EQ(bits, 16);
    // 1000 frames of one channel at two bytes each. Left as stereo, the same file would take 4000
    // bytes.
    EXPECT_EQ(size, 2000); // 1000 samples
    EXPECT_EQ(rate, 22050);
    EXPECT_FLOAT_EQ(wav.max_distance, 40.0F);
}

// The cuts fall at different depths: nothing at all, 30 bytes, which ends inside the format chunk,
// and 44 bytes, the size of a plain PCM header with no samples after it.
TEST_F(SoundTest, BadFilesLeaveTheSoundSilent) {
    std::string good = wav_tone(0.1F);
    struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"empty.wav", ""},
        {"header.wav", good.substr(0, 30)},
        {"nodata.wav", good.substr(0, 44)},
        {"garbage.wav", std::string(4096, 'x')},
    };
    for(const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(dir->file(c.name), c.bytes);
        // Starts with a made-up buffer id so that the check for 0 proves sound_load clears it on
        // failure. Playing a sound whose buffer is 0 must then take no channel.
        struct sound_wav wav = {12345u, 0.0F, 0.0F};
        testing::internal::CaptureStderr();
        sound_load(&wav, dir->file(c.name).c_str(), 0.1F, 32.0F);
        std::string log = testing::internal::GetCapturedStderr();
        EXPECT_NE(log.find("Could not load sound"), std::string::npos) << log;
        EXPECT_EQ(wav.buffer, 0u);
        EXPECT_FALSE(sound_is_channel(sound_create(nullptr, SOUND_LOCAL, &wav, 0, 0, 0)));
    }
    struct sound_wav missing = {};
    sound_load(&missing, dir->file("missing.wav").c_str(), 0.1F, 32.0F);
    EXPECT_EQ(missing.buffer, 0u);
    EXPECT_EQ(channels_in_use(), 0);
}

} // namespace
