/*
 * Loads the game's WAV files into OpenAL buffers and plays them on a fixed set of channels. A file
 * is decoded to 16-bit mono and uploaded by sound_load, and a play request takes a channel and
 * gives it a fresh source. sound_update must run regularly: it moves the listener and the followed
 * sources, and gives back the channels that have finished. The same channels and sound table serve
 * either the speakers or an offline loopback mix; starting and ending the mix stops every channel
 * and swaps the buffers.
 */
#include "sound.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#include <AL/efx.h>
#include <sndfile.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

#include "config.h"
#include "file.h"
#include "log.h"

// Parallel to sound_source_free: an entry describes a live sound only while its free flag is 0.
struct sound_source sound_sources[SOUND_CHANNELS];
uint8_t sound_source_free[SOUND_CHANNELS];
uint8_t sound_enabled = 1;

struct sound_wav sound_footstep1, sound_footstep2, sound_footstep3, sound_footstep4;
struct sound_wav sound_wade1, sound_wade2, sound_wade3, sound_wade4;
struct sound_wav sound_jump, sound_land, sound_waterjump, sound_waterland;
struct sound_wav sound_explode, sound_waterexplode, sound_grenadebounce, sound_pin;
struct sound_wav sound_fallhurt, sound_pickup, sound_horn;
struct sound_wav sound_semishoot, sound_semireload, sound_smgshoot, sound_smgreload;
struct sound_wav sound_shotgunshoot, sound_shotgunreload, sound_cock;
struct sound_wav sound_hitground, sound_hitplayer, sound_build, sound_woosh, sound_whack;
struct sound_wav sound_death, sound_beep1, sound_beep2, sound_switch, sound_empty;
struct sound_wav sound_hitmark, sound_killmark;
struct sound_wav sound_intro, sound_debris, sound_bounce, sound_impact;

// One id yields the variable, the name and the path: SOUND_FILE(jump, 32) becomes {&sound_jump,
// "jump", "wav/jump.wav", 32}. The id is only pasted and quoted, so even the keyword switch works
// here.
#define SOUND_FILE(id, max) {&sound_##id, #id, "wav/" #id ".wav", max}
const struct sound_file sound_files[SOUND_FILE_COUNT] = {
    SOUND_FILE(footstep1, 32),     SOUND_FILE(footstep2, 32),     SOUND_FILE(footstep3, 32),
    SOUND_FILE(footstep4, 32),     SOUND_FILE(wade1, 32),         SOUND_FILE(wade2, 32),
    SOUND_FILE(wade3, 32),         SOUND_FILE(wade4, 32),         SOUND_FILE(jump, 32),
    SOUND_FILE(land, 32),          SOUND_FILE(waterjump, 32),     SOUND_FILE(waterland, 32),
    SOUND_FILE(explode, 53),       SOUND_FILE(waterexplode, 53),  SOUND_FILE(grenadebounce, 48),
    SOUND_FILE(pin, 48),           SOUND_FILE(fallhurt, 32),      SOUND_FILE(pickup, 1024),
    SOUND_FILE(horn, 1024),        SOUND_FILE(semishoot, 96),     SOUND_FILE(semireload, 16),
    SOUND_FILE(smgshoot, 96),      SOUND_FILE(smgreload, 16),     SOUND_FILE(shotgunshoot, 96),
    SOUND_FILE(shotgunreload, 16), SOUND_FILE(cock, 16),          SOUND_FILE(hitground, 32),
    SOUND_FILE(hitplayer, 32),     SOUND_FILE(build, 32),         SOUND_FILE(woosh, 32),
    SOUND_FILE(whack, 32),         SOUND_FILE(death, 24),         SOUND_FILE(beep1, 1024),
    SOUND_FILE(beep2, 1024),       SOUND_FILE(switch, 1024),      SOUND_FILE(empty, 1024),
    SOUND_FILE(hitmark, 1024),     SOUND_FILE(killmark, 1024),
    SOUND_FILE(intro, 1024),       SOUND_FILE(debris, 53),        SOUND_FILE(bounce, 32),
    SOUND_FILE(impact, 53),
};
#undef SOUND_FILE

// Returned when nothing plays, so callers may write its player field freely.
static struct sound_source sound_dummy;
// Set once a device and context are open; until then (and forever when
// sound_enabled is cleared) every operation is a no-op.
static ALCdevice* sound_device;
static ALCcontext* sound_context;

#define SOUND_CULL_DISTANCE_SQUARED 16384.0F // 128 units
#define SOUND_MAX_CHANNELS 8
#define SOUND_MAX_RATE 384000
#define SOUND_MAX_SAMPLES (1 << 24) // over all channels: minutes of sound, 32 MB
#define SOUND_READ_BLOCK 4096

// The loopback device while sounds are mixed offline, with the speakers'
// buffers of every sound file kept aside (buffers belong to a device).
static struct {
    ALCdevice* device;
    ALCcontext* context;
    LPALCRENDERSAMPLESSOFT render;
    // Indexed like sound_files: kept[k] is the speakers' buffer of sound_files[k].
    ALuint kept[SOUND_FILE_COUNT];
    // Where sound_init found the files: a test may have changed the
    // working directory since.
    char directory[4096];
} sound_offline;

// A running offline mix counts even with no speakers open, so sounds can be mixed on a machine
// where sound_init found no device.
static int sound_active(void) {
    return sound_offline.context || (sound_enabled && sound_context);
}

// Where the camera stood when it last moved (camera_publish); the
// camera's start until then.
static struct sound_listener sound_listener = {256.0F, 60.0F, 256.0F, 1.79F, 2.04F, {0.0F, 0.0F, 0.0F}};

void sound_listener_place(const struct sound_listener* listener) {
    // Culling uses the new place at once; OpenAL hears of it at the next sound_update_listener.
    sound_listener = *listener;
}

// Averages the channels of each frame into a new block that the caller frees. A stereo frame of
// 100 and 50 becomes 75.
static int16_t* sound_mixdown(const int16_t* frames, sf_count_t count, int channels) {
    // At least one sample is asked for, because malloc(0) may return null and would look like a
    // failed allocation.
    int16_t* mono = (int16_t*)malloc((size_t)(count > 0 ? count : 1) * sizeof(int16_t));
    CHECK_ALLOCATION_ERROR(mono);
    for(sf_count_t i = 0; i < count; i++) {
        // 32 bits are needed for the sum: eight channels at -32768 add up to -262144.
        int32_t sum = 0;
        for(int c = 0; c < channels; c++)
            sum += frames[i * channels + c];
        mono[i] = (int16_t)(sum / channels); // truncates toward zero
    }
    return mono;
}

// Reads every frame (up to the limit) in blocks, so a header that lies about
// the length costs nothing.
static int16_t* sound_read_frames(SNDFILE* file, int channels, sf_count_t* count) {
    // Capacity, total and limit count frames, not samples, hence the factor of channels in each
    // size and offset.
    sf_count_t capacity = SOUND_READ_BLOCK;
    int16_t* frames = (int16_t*)malloc((size_t)capacity * channels * sizeof(int16_t));
    CHECK_ALLOCATION_ERROR(frames);
    sf_count_t total = 0;
    // The sample limit is shared among the channels: a stereo file may have 8388608 frames, one
    // with eight channels 2097152.
    sf_count_t limit = SOUND_MAX_SAMPLES / channels;
    while(total < limit) {
        // Room for a whole block is made before reading. Capacity never falls below one block or
        // below total, so one doubling is enough: with 4096 frames read and room for 4096, it
        // grows to 8192.
        if(total + SOUND_READ_BLOCK > capacity) {
            capacity *= 2;
            frames = (int16_t*)realloc(frames, (size_t)capacity * channels * sizeof(int16_t));
            CHECK_ALLOCATION_ERROR(frames);
        }
        sf_count_t want = limit - total < SOUND_READ_BLOCK ? limit - total : SOUND_READ_BLOCK;
        sf_count_t got = sf_readf_short(file, frames + total * channels, want);
        // A short block does not end the loop; only a read that yields nothing, or an error, does.
        // Frames read before that are kept.
        if(got <= 0)
            break;
        total += got;
    }
    *count = total;
    return frames;
}

// Only plain RIFF WAVE files get as far as libsndfile, which would otherwise
// parse any of the many formats it knows.
static int sound_is_wave(const uint8_t* header, size_t size) {
    // The size test comes first so that shorter data is never read past its end. Bytes 4 to 7, the
    // RIFF length field, are not compared.
    return size >= 12 && !memcmp(header, "RIFF", 4) && !memcmp(header + 8, "WAVE", 4);
}

static int sound_plain_encoding(int format) {
    // The mask drops the container and byte-order bits and leaves the sample encoding. Compressed
    // encodings such as ADPCM fall through to the default and are refused.
    switch(format & SF_FORMAT_SUBMASK) {
        case SF_FORMAT_PCM_U8:
        case SF_FORMAT_PCM_16:
        case SF_FORMAT_PCM_24:
        case SF_FORMAT_PCM_32:
        case SF_FORMAT_FLOAT:
        case SF_FORMAT_DOUBLE: return 1;
        default: return 0;
    }
}

// Takes over the open file and closes it on every path. On success pcm->samples is a malloc'd mono
// block that the caller frees; on failure pcm is not written.
static int sound_decode_open(SNDFILE* file, const SF_INFO* info, const char* what, struct sound_pcm* pcm) {
    if(!file) {
        // With no handle to ask, libsndfile reports the error of the failed open through a null
        // argument.
        log_error("Could not load sound %s: %s", what, sf_strerror(nullptr));
        return 0;
    }
    if(!sound_plain_encoding(info->format)) {
        log_error("Could not load sound %s: unsupported encoding 0x%x", what, info->format);
        sf_close(file);
        return 0;
    }
    // Checked before any frame is read: the channel count divides the sample limit and scales the
    // allocations, so zero or a huge value must not get through.
    if(info->channels < 1 || info->channels > SOUND_MAX_CHANNELS || info->samplerate < 1
       || info->samplerate > SOUND_MAX_RATE) {
        log_error("Could not load sound %s: %d channels at %d Hz", what, info->channels, info->samplerate);
        sf_close(file);
        return 0;
    }
    sf_count_t count = 0;
    int16_t* frames = sound_read_frames(file, info->channels, &count);
    sf_close(file);
    if(count == 0) {
        log_error("Could not load sound %s: no samples", what);
        // The block exists even when nothing was read into it.
        free(frames);
        return 0;
    }
    // Mono frames are handed over as they are; other layouts are mixed into a second block and the
    // first is freed.
    if(info->channels == 1) {
        pcm->samples = frames;
    } else {
        pcm->samples = sound_mixdown(frames, count, info->channels);
        free(frames);
    }
    // The cast cannot overflow, since sound_read_frames stops at 16777216 frames.
    pcm->count = (int32_t)count;
    pcm->rate = info->samplerate;
    // The file's own channel count, although the samples are mono by now.
    pcm->channels = info->channels;
    return 1;
}


// A read-only view of a block of memory for libsndfile.
struct sound_memory {
    const uint8_t* data;
    sf_count_t size;
    // Stays between 0 and size: seeks outside that range are refused and reads are cut at the end.
    sf_count_t at;
};

static sf_count_t sound_memory_length(void* user) {
    return ((struct sound_memory*)user)->size;
}

static sf_count_t sound_memory_seek(sf_count_t offset, int whence, void* user) {
    struct sound_memory* m = (struct sound_memory*)user;
    // Anything but SEEK_CUR and SEEK_END counts from the start. In a block of 100 bytes, SEEK_END
    // with -10 leads to 90.
    sf_count_t base = whence == SEEK_CUR ? m->at : (whence == SEEK_END ? m->size : 0);
    sf_count_t to = base + offset;
    // Standing exactly at the end is allowed; a refused seek leaves the position where it was.
    if(to < 0 || to > m->size)
        return -1;
    m->at = to;
    return m->at;
}

static sf_count_t sound_memory_read(void* out, sf_count_t count, void* user) {
    struct sound_memory* m = (struct sound_memory*)user;
    // Near the end only the rest is delivered: at 96 of 100 bytes, a request for 8 gets 4, and the
    // next one gets 0.
    sf_count_t left = m->size - m->at;
    if(count > left)
        count = left;
    if(count > 0)
        memcpy(out, m->data + m->at, (size_t)count);
    m->at += count;
    return count;
}

// Fills the write slot of the callback table; the data is opened with SFM_READ only.
static sf_count_t sound_memory_write(const void*, sf_count_t, void*) {
    return 0;
}

static sf_count_t sound_memory_tell(void* user) {
    return ((struct sound_memory*)user)->at;
}

// `what` names the data in log lines.
static int sound_decode_bytes(const void* data, size_t size, const char* what, struct sound_pcm* pcm) {
    // Cleared first, so that every failure leaves samples null and count 0.
    memset(pcm, 0, sizeof(*pcm));
    if(!sound_is_wave((const uint8_t*)data, size)) {
        log_error("Could not load sound %s: not a WAV file", what);
        return 0;
    }
    SF_VIRTUAL_IO io = {sound_memory_length, sound_memory_seek, sound_memory_read, sound_memory_write,
                        sound_memory_tell};
    // Can live on the stack, because sound_decode_open closes the file before this function
    // returns.
    struct sound_memory memory = {(const uint8_t*)data, (sf_count_t)size, 0};
    SF_INFO info = {};
    SNDFILE* file = sf_open_virtual(&io, SFM_READ, &info, &memory);
    return sound_decode_open(file, &info, what, pcm);
}

// On success the caller frees pcm->samples.
int sound_decode_memory(const void* data, size_t size, struct sound_pcm* pcm) {
    return sound_decode_bytes(data, size, "(in memory)", pcm);
}

// The whole file is read first, through the one safe way of opening files.
int sound_decode(const char* path, struct sound_pcm* pcm) {
    // Cleared here as well, since a refused file returns before sound_decode_bytes is reached.
    memset(pcm, 0, sizeof(*pcm));
    size_t size = 0;
    void* data = file_read(path, FILE_LIMIT_SOUND, &size);
    if(!data) {
        log_error("Could not load sound %s: the file was refused", path);
        return 0;
    }
    int decoded = sound_decode_bytes(data, size, path, pcm);
    free(data);
    return decoded;
}

void sound_load(struct sound_wav* sound, const char* path, float reference_distance, float max_distance) {
    if(!sound_active())
        return;
    // A sound that fails to load keeps buffer 0, which sound_start treats as nothing to play. The
    // old buffer is not deleted here, so whoever reloads a sound must save or delete it first, as
    // sound_offline_begin does.
    sound->buffer = 0;
    sound->reference_distance = reference_distance;
    sound->max_distance = max_distance;
    struct sound_pcm pcm;
    if(!sound_decode(path, &pcm))
        return;
    // Clears an older error, so that the check below speaks only for these buffer calls.
    alGetError();
    ALuint buffer = 0;
    alGenBuffers(1, &buffer);
    alBufferData(buffer, AL_FORMAT_MONO16, pcm.samples, pcm.count * (ALsizei)sizeof(int16_t), pcm.rate);
    // alBufferData has copied the samples by now.
    free(pcm.samples);
    if(alGetError() != AL_NO_ERROR) {
        log_error("Could not load sound %s: the audio device refused it", path);
        alDeleteBuffers(1, &buffer);
        return;
    }
    sound->buffer = buffer;
}

// Call it only for a taken channel and with the context current that made its source, since source
// names belong to a context.
static void sound_release(int channel) {
    struct sound_source* s = sound_sources + channel;
    alSourceStop(s->source);
    alDeleteSources(1, &s->source);
    s->source = 0;
    s->active = 0;
    s->player = -1;
    sound_source_free[channel] = 1;
}

// Closing the device at exit lets the mixer thread end cleanly instead of
// OpenAL complaining about a device left open.
static void sound_close(void) {
    // Comes first: it restores the speakers' buffers and context, which the steps below work on.
    // Sources then go before buffers, because OpenAL refuses to delete a buffer that a source
    // still uses.
    sound_offline_end();
    for(int k = 0; k < SOUND_CHANNELS; k++)
        if(!sound_source_free[k])
            sound_release(k);
    for(const struct sound_file& f : sound_files)
        if(f.wav->buffer)
            alDeleteBuffers(1, &f.wav->buffer);
    // A context must not be current when it is destroyed, and the device can close only after its
    // context is gone.
    alcMakeContextCurrent(nullptr);
    alcDestroyContext(sound_context);
    alcCloseDevice(sound_device);
    sound_context = nullptr;
    sound_device = nullptr;
}

// The volume of a settings file read while the device is open.
static void sound_settings_read(void) {
    // A setting of 10 gives gain 1.0, and 5 gives 0.5.
    sound_volume(settings.volume * 0.1F);
}

void sound_init(void) {
    // Taken before the device is tried, because an offline mix may need the directory even when no
    // device opens.
    if(!getcwd(sound_offline.directory, sizeof(sound_offline.directory)))
        sound_offline.directory[0] = 0;
    sound_device = alcOpenDevice(nullptr);
    if(!sound_device) {
        sound_enabled = 0;
        log_warn("Could not open sound device!");
        return;
    }
    // No effects are used: without auxiliary sends the context is 0.8 MB
    // smaller. The number of sources does not change its size (measured:
    // 16, 64 and 256 sources all take 8.7 MB), so the default pool stays.
    const ALCint attributes[] = {ALC_MAX_AUXILIARY_SENDS, 0, 0};
    ALCcontext* context = alcCreateContext(sound_device, attributes);
    if(!context || !alcMakeContextCurrent(context)) {
        // Clearing the flag and the device leaves the state sound_active reads as silent, so the
        // rest of the game can go on calling.
        sound_enabled = 0;
        log_warn("Could not enter sound device context!");
        if(context)
            alcDestroyContext(context);
        alcCloseDevice(sound_device);
        sound_device = nullptr;
        return;
    }
    // Must be set before the sounds are loaded: sound_load does nothing while sound_active is
    // false.
    sound_context = context;
    config_listen(sound_settings_read);
    // Full gain up to the reference distance, then a straight fall to silence at the maximum. With
    // 0.1 and 32, a sound 16.05 away plays at half gain.
    alDistanceModel(AL_LINEAR_DISTANCE_CLAMPED);
    alListenerf(AL_GAIN, settings.volume * 0.1F);
    for(const struct sound_file& f : sound_files)
        sound_load(f.wav, f.path, 0.1F, f.max_distance);
    // The flags start as zero, which means taken, so every channel has to be freed once before
    // use.
    for(int k = 0; k < SOUND_CHANNELS; k++)
        sound_source_free[k] = 1;
    // Registered only after full success, so sound_close can count on an open device and context.
    atexit(sound_close);
    log_info("Sound device: %s", alcGetString(sound_device, ALC_DEVICE_SPECIFIER));
}

// The lowest free channel; with none free, channel 0 is stopped and reused so
// that the newest sound is heard.
static int sound_take_channel(void) {
    // The channel is only chosen here; sound_start marks it taken once a source exists, so a
    // failed source leaves it free.
    for(int k = 0; k < SOUND_CHANNELS; k++)
        if(sound_source_free[k])
            return k;
    log_warn("Could not find free sound channel!");
    // A pointer some caller still holds to channel 0 will describe the new sound from here on.
    sound_release(0);
    return 0;
}

static void sound_place(ALuint source, enum sound_kind kind, const struct sound_wav* sound, const float pos[3],
                        const float velocity[3]) {
    alSourcef(source, AL_PITCH, 1.0F);
    alSourcef(source, AL_GAIN, 1.0F);
    // A local sound sits at the listener's own position and turns with it. At distance 0 with
    // reference 0 its gain is 1, and pos and velocity are ignored.
    if(kind == SOUND_LOCAL) {
        alSourcef(source, AL_REFERENCE_DISTANCE, 0.0F);
        alSourcef(source, AL_MAX_DISTANCE, 2048.0F);
        alSource3f(source, AL_POSITION, 0.0F, 0.0F, 0.0F);
        alSource3f(source, AL_VELOCITY, 0.0F, 0.0F, 0.0F);
        alSourcei(source, AL_SOURCE_RELATIVE, AL_TRUE);
    } else {
        // Distances are scaled by the same factor as positions, so the fall-off matches the world
        // units of the sound table.
        alSourcef(source, AL_REFERENCE_DISTANCE, sound->reference_distance * SOUND_SCALE);
        alSourcef(source, AL_MAX_DISTANCE, sound->max_distance * SOUND_SCALE);
        alSource3f(source, AL_POSITION, pos[0] * SOUND_SCALE, pos[1] * SOUND_SCALE, pos[2] * SOUND_SCALE);
        alSource3f(source, AL_VELOCITY, velocity[0] * SOUND_SCALE, velocity[1] * SOUND_SCALE,
                   velocity[2] * SOUND_SCALE);
        alSourcei(source, AL_SOURCE_RELATIVE, AL_FALSE);
    }
    alSourcei(source, AL_LOOPING, AL_FALSE);
    alSourcei(source, AL_BUFFER, (ALint)sound->buffer);
}

// Judged once, at the start, and on the ground plane only; height does not count. An offset of 128
// and 0 is still heard, while 100 and 100 give 20000 and are dropped.
static int sound_culled(enum sound_kind kind, float x, float z) {
    if(kind != SOUND_WORLD)
        return 0;
    float dx = x - sound_listener.x;
    float dz = z - sound_listener.z;
    return dx * dx + dz * dz > SOUND_CULL_DISTANCE_SQUARED;
}

// Returns the live channel, or the dummy when nothing plays. `out` receives a copy on success and
// is untouched otherwise; setting the player in that copy does not make the channel follow anyone,
// only the returned pointer does.
static struct sound_source* sound_start(struct sound_source* out, enum sound_kind kind,
                                        const struct sound_wav* sound, const float pos[3],
                                        const float velocity[3]) {
    // An earlier caller may have written a player into the dummy.
    sound_dummy.player = -1;
    if(!sound_active() || !sound || !sound->buffer || sound_culled(kind, pos[0], pos[2]))
        return &sound_dummy;
    // Taken only after the checks above, so a sound that would not play never pushes out the one
    // on channel 0.
    int channel = sound_take_channel();
    ALuint source = 0;
    alGetError();
    alGenSources(1, &source);
    if(alGetError() != AL_NO_ERROR) {
        log_warn("Could not create a sound source");
        return &sound_dummy;
    }
    struct sound_source* s = sound_sources + channel;
    sound_source_free[channel] = 0;
    *s = {source, 1, (uint8_t)(kind == SOUND_LOCAL), -1, sound};
    sound_place(source, kind, sound, pos, velocity);
    alSourcePlay(source);
    if(out)
        *out = *s;
    return s;
}

struct sound_source* sound_create(struct sound_source* out, enum sound_kind kind, const struct sound_wav* sound,
                                  float x, float y, float z) {
    const float pos[3] = {x, y, z};
    const float still[3] = {0.0F, 0.0F, 0.0F};
    return sound_start(out, kind, sound, pos, still);
}

// The velocity only feeds the Doppler shift; OpenAL does not move a source by it. The position
// changes later only if the channel is given a player to follow.
struct sound_source* sound_create_moving(struct sound_source* out, enum sound_kind kind,
                                         const struct sound_wav* sound, float x, float y, float z, float vx,
                                         float vy, float vz) {
    const float pos[3] = {x, y, z};
    const float velocity[3] = {vx, vy, vz};
    return sound_start(out, kind, sound, pos, velocity);
}

// Listener state belongs to the current context, so it is sent again whenever the offline mix
// starts or ends.
static void sound_update_listener(void) {
    const struct sound_listener* l = &sound_listener;
    alListener3f(AL_POSITION, l->x * SOUND_SCALE, l->y * SOUND_SCALE, l->z * SOUND_SCALE);
    alListener3f(AL_VELOCITY, l->velocity[0] * SOUND_SCALE, l->velocity[1] * SOUND_SCALE,
                 l->velocity[2] * SOUND_SCALE);
    // The view direction, then the up vector. rot_x is measured from straight up and rot_y turns
    // around the vertical: rot_x of a quarter turn with rot_y 0 looks along +z.
    const float orientation[6] = {
        sinf(l->rot_y) * sinf(l->rot_x), cosf(l->rot_x), cosf(l->rot_y) * sinf(l->rot_x),
        0.0F,
        1.0F,
        0.0F,
    };
    alListenerfv(AL_ORIENTATION, orientation);
}

static void sound_update_channel(int channel, sound_follow follow) {
    struct sound_source* s = sound_sources + channel;
    ALint state = AL_STOPPED;
    alGetSourcei(s->source, AL_SOURCE_STATE, &state);
    // The natural end of a sound: its channel becomes free here and nowhere earlier. A paused
    // source keeps its channel.
    if(state != AL_PLAYING && state != AL_PAUSED) {
        sound_release(channel);
        return;
    }
    // Follows nobody: the source stays where it was started.
    if(s->player == -1)
        return;
    float pos[3], velocity[3];
    // A player that can no longer be placed ends the sound, and so does a missing callback. Local
    // sounds are asked too, although their position is not used.
    if(!follow || !follow(s->player, pos, velocity)) {
        sound_release(channel);
        return;
    }
    if(!s->local) {
        alSource3f(s->source, AL_POSITION, pos[0] * SOUND_SCALE, pos[1] * SOUND_SCALE, pos[2] * SOUND_SCALE);
        alSource3f(s->source, AL_VELOCITY, velocity[0] * SOUND_SCALE, velocity[1] * SOUND_SCALE,
                   velocity[2] * SOUND_SCALE);
    }
}

void sound_update(sound_follow follow) {
    if(!sound_active())
        return;
    sound_update_listener();
    for(int k = 0; k < SOUND_CHANNELS; k++)
        if(!sound_source_free[k])
            sound_update_channel(k, follow);
}

void sound_volume(float gain) {
    // During an offline mix the loopback context is the current one and its gain must stay at 1;
    // sound_offline_end applies the setting again.
    if(sound_active() && !sound_offline.context)
        alListenerf(AL_GAIN, gain);
}

// Offline mixing ----------------------------------------------------------------

// Every channel stopped and given back, on the current context.
static void sound_release_all(void) {
    // Without a usable context only the table is reset. That matters when no device ever opened,
    // since the free flags then still hold their initial zeros.
    if(sound_active())
        for(int k = 0; k < SOUND_CHANNELS; k++)
            if(!sound_source_free[k])
                sound_release(k);
    for(int k = 0; k < SOUND_CHANNELS; k++) {
        sound_sources[k] = {0, 0, 0, -1, nullptr};
        sound_source_free[k] = 1;
    }
}

// A sound that has ended still counts until sound_update releases its channel.
static int sound_playing(void) {
    for(int k = 0; k < SOUND_CHANNELS; k++)
        if(!sound_source_free[k])
            return 1;
    return 0;
}

// A loopback device and a context that mixes stereo floats; null after a
// log line when there is none.
static ALCcontext* sound_offline_open(ALCdevice** device_out) {
    if(!alcIsExtensionPresent(nullptr, "ALC_SOFT_loopback")) {
        log_warn("Could not mix the sound offline: OpenAL has no loopback device");
        return nullptr;
    }
    // Extension functions are looked up by name at run time.
    auto open = (LPALCLOOPBACKOPENDEVICESOFT)alcGetProcAddress(nullptr, "alcLoopbackOpenDeviceSOFT");
    auto supported = (LPALCISRENDERFORMATSUPPORTEDSOFT)alcGetProcAddress(nullptr, "alcIsRenderFormatSupportedSOFT");
    sound_offline.render = (LPALCRENDERSAMPLESSOFT)alcGetProcAddress(nullptr, "alcRenderSamplesSOFT");
    // One missing function is handled like a device that did not open.
    ALCdevice* device = open && supported && sound_offline.render ? open(nullptr) : nullptr;
    if(!device) {
        log_warn("Could not mix the sound offline: the loopback device did not open");
        return nullptr;
    }
    if(!supported(device, SOUND_OFFLINE_RATE, ALC_STEREO_SOFT, ALC_FLOAT_SOFT)) {
        log_warn("Could not mix the sound offline: %d Hz stereo is refused", SOUND_OFFLINE_RATE);
        alcCloseDevice(device);
        return nullptr;
    }
    // Plain stereo panning: an HRTF filter would colour a video made for
    // speakers as much as for headphones.
    const ALCint attributes[] = {ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT, ALC_FORMAT_TYPE_SOFT, ALC_FLOAT_SOFT,
                                 ALC_FREQUENCY, SOUND_OFFLINE_RATE, ALC_MAX_AUXILIARY_SENDS, 0,
                                 ALC_HRTF_SOFT, ALC_FALSE, 0};
    ALCcontext* context = alcCreateContext(device, attributes);
    if(!context) {
        log_warn("Could not mix the sound offline: the loopback device has no context");
        alcCloseDevice(device);
        return nullptr;
    }
    *device_out = device;
    // Context and device now belong to the caller; on every failure above, nothing stays open.
    return context;
}

bool sound_offline_begin(void) {
    if(sound_offline.context)
        return true;
    ALCdevice* device = nullptr;
    // Opened before anything is stopped, so a machine without loopback keeps its running sounds.
    ALCcontext* context = sound_offline_open(&device);
    if(!context)
        return false;
    // Has to happen while the old context is still current, because the sources belong to it.
    sound_release_all();
    if(!alcMakeContextCurrent(context)) {
        log_warn("Could not mix the sound offline: the loopback context was refused");
        alcMakeContextCurrent(sound_context);
        alcDestroyContext(context);
        alcCloseDevice(device);
        return false;
    }
    sound_offline.device = device;
    // From here sound_active is true whatever the speakers' state, which the sound_load calls
    // below depend on.
    sound_offline.context = context;
    // A new context starts with default settings. The gain is fixed at 1, so the player's volume
    // setting does not reach the mix.
    alDistanceModel(AL_LINEAR_DISTANCE_CLAMPED);
    alListenerf(AL_GAIN, 1.0F);
    sound_update_listener();
    for(int k = 0; k < SOUND_FILE_COUNT; k++) {
        // Saved before sound_load overwrites the handle.
        sound_offline.kept[k] = sound_files[k].wav->buffer;
        char path[sizeof(sound_offline.directory) + 64];
        if(sound_offline.directory[0])
            snprintf(path, sizeof(path), "%s/%s", sound_offline.directory, sound_files[k].path);
        else
            snprintf(path, sizeof(path), "%s", sound_files[k].path);
        sound_load(sound_files[k].wav, path, 0.1F, sound_files[k].max_distance);
    }
    log_info("Mixing the sound offline at %d Hz in stereo", SOUND_OFFLINE_RATE);
    return true;
}

int sound_offline_active(void) {
    return sound_offline.context != nullptr;
}

#define SOUND_OFFLINE_BLOCK 1024

// Advances the mix by `frames`, each holding SOUND_OFFLINE_CHANNELS floats, so `out` needs room
// for that product. With null the time passes but the result is thrown away, in blocks: 2500
// frames run as 1024, 1024 and 452.
void sound_offline_render(float* out, int frames) {
    if(!sound_offline.context || frames <= 0)
        return;
    if(out) {
        sound_offline.render(sound_offline.device, out, frames);
        return;
    }
    static float scratch[SOUND_OFFLINE_BLOCK * SOUND_OFFLINE_CHANNELS];
    // With no channel taken there is nothing to advance, so the work is skipped. No channel is
    // freed inside the loop.
    while(frames > 0 && sound_playing()) {
        int n = frames < SOUND_OFFLINE_BLOCK ? frames : SOUND_OFFLINE_BLOCK;
        sound_offline.render(sound_offline.device, scratch, n);
        frames -= n;
    }
}

void sound_offline_end(void) {
    if(!sound_offline.context)
        return;
    // Sources first, then the buffers they used, both while the loopback context is still current.
    sound_release_all();
    for(int k = 0; k < SOUND_FILE_COUNT; k++) {
        if(sound_files[k].wav->buffer)
            alDeleteBuffers(1, &sound_files[k].wav->buffer);
        sound_files[k].wav->buffer = sound_offline.kept[k];
    }
    // With no speakers open this is null, which simply leaves no context current.
    alcMakeContextCurrent(sound_context);
    alcDestroyContext(sound_offline.context);
    alcCloseDevice(sound_offline.device);
    // Cleared before sound_volume, which ignores calls while this is set.
    sound_offline.context = nullptr;
    sound_offline.device = nullptr;
    sound_volume(settings.volume * 0.1F);
    if(sound_active())
        sound_update_listener();
}
