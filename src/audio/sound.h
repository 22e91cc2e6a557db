#pragma once
// Sound effects: the 40 sounds of the game loaded into OpenAL buffers at
// start-up, played once each from a fixed pool of 256 channels, either
// relative to the listener (SOUND_LOCAL) or at a point in the world with
// linear distance attenuation (SOUND_WORLD). Once per frame sound_update
// moves the listener to the camera, moves sounds attached to players and
// gives finished channels back.
//
// If no audio device can be opened, every operation is a no-op and
// sound_create returns a dummy record. The same holds before sound_init has
// run, so code that plays sounds works in programs that never open one.
//
// Main thread only. Only sound.cpp talks to OpenAL.
//
// For a video of a replay the sounds can be mixed offline instead
// (sound_offline_begin): then they go to a device that mixes only when
// asked, as many samples as the caller wants, at the recording's clock.

#include <cstddef>
#include <cstdint>

// Every position, velocity and distance given to OpenAL is the world-axes
// value times this.
#define SOUND_SCALE 0.6F

#define SOUND_CHANNELS 256
#define SOUND_FILE_COUNT 42

enum sound_kind {
    SOUND_WORLD = 0, // at a world point, attenuated with distance
    SOUND_LOCAL = 1, // relative to the listener, coordinates ignored
};

// One loaded sound file. buffer 0 means the file could not be loaded: the
// sound stays silent.
struct sound_wav {
    uint32_t buffer; // OpenAL buffer id, mono 16-bit samples
    float reference_distance; // full gain up to here (world units)
    float max_distance; // faded to silence here (world units)
};

// One playback channel.
struct sound_source {
    uint32_t source; // OpenAL source, created when taken, deleted when released
    uint8_t active; // 1 while playing
    uint8_t local; // 1 for a SOUND_LOCAL sound
    int32_t player; // id of the player the sound follows, -1 for none
    const struct sound_wav* wav; // what it plays (lets tests see what started)
};

extern struct sound_source sound_sources[SOUND_CHANNELS];
extern uint8_t sound_source_free[SOUND_CHANNELS]; // 1 = free
// Cleared when no device or context could be opened.
extern uint8_t sound_enabled;

extern struct sound_wav sound_footstep1, sound_footstep2, sound_footstep3, sound_footstep4;
extern struct sound_wav sound_wade1, sound_wade2, sound_wade3, sound_wade4;
extern struct sound_wav sound_jump, sound_land, sound_waterjump, sound_waterland;
extern struct sound_wav sound_explode, sound_waterexplode, sound_grenadebounce, sound_pin;
extern struct sound_wav sound_fallhurt, sound_pickup, sound_horn;
extern struct sound_wav sound_semishoot, sound_semireload, sound_smgshoot, sound_smgreload;
extern struct sound_wav sound_shotgunshoot, sound_shotgunreload, sound_cock;
extern struct sound_wav sound_hitground, sound_hitplayer, sound_build, sound_woosh, sound_whack;
extern struct sound_wav sound_death, sound_beep1, sound_beep2, sound_switch, sound_empty;
// The own shot hit a player; the own shot killed one.
extern struct sound_wav sound_hitmark, sound_killmark;
extern struct sound_wav sound_intro, sound_debris, sound_bounce, sound_impact;

// The table sound_init loads, in load order. path is relative to the
// working directory ("wav/footstep1.wav"); name is the file's base name.
struct sound_file {
    struct sound_wav* wav;
    const char* name;
    const char* path;
    float max_distance;
};
extern const struct sound_file sound_files[SOUND_FILE_COUNT];

// Opens the default device (OpenAL Soft honours ALSOFT_DRIVERS), sets the
// listener gain from settings.volume (and again whenever a settings file is
// read: config_listen) and loads every file of sound_files. Call once, after
// the configuration is read. A missing device or context is a warning and
// leaves the game silent.
void sound_init(void);

// Loads one WAV file into sound (any channel count is mixed down to mono).
// A file that is missing, corrupt or truncated to nothing is logged as an
// error and leaves the sound empty (buffer 0). Does nothing when sound is
// off. Meant to be called once per record.
void sound_load(struct sound_wav* sound, const char* path, float reference_distance, float max_distance);

// Decoded samples, mixed down to mono. samples is malloc'd; the caller frees
// it.
struct sound_pcm {
    int16_t* samples;
    int32_t count; // mono samples (= frames of the file)
    int32_t rate; // samples per second
    int32_t channels; // channel count of the file before the mixdown
};
// Decodes a RIFF WAVE file (or one in memory) with PCM or float samples to
// mono 16-bit samples: frame i of the result is the mean of the frame's
// channels, truncated toward zero. Returns 1 on success; 0, after an error
// line saying why, for a file that is unreadable, not a WAV file, corrupt or
// empty. Reads at most 2^24 samples (minutes of sound).
int sound_decode(const char* path, struct sound_pcm* pcm);
int sound_decode_memory(const void* data, size_t size, struct sound_pcm* pcm);

// Plays sound once. A SOUND_WORLD sound farther than 128 units horizontally
// from the camera is not played. Returns the channel record, or a dummy
// record when nothing plays; either may have its player field set to attach
// the sound to a player (the dummy ignores it). Set it at once: the channel
// may be given to another sound at the next sound_update, or by a later
// sound_create when the pool is full. When out is given the record is also
// copied there (not when the dummy is returned).
struct sound_source* sound_create(struct sound_source* out, enum sound_kind kind, const struct sound_wav* sound,
                                  float x, float y, float z);
// The same with an initial velocity, world units per second (ignored for
// SOUND_LOCAL).
struct sound_source* sound_create_moving(struct sound_source* out, enum sound_kind kind,
                                         const struct sound_wav* sound, float x, float y, float z, float vx,
                                         float vy, float vz);

// Where the listener stands and looks, in world axes: the camera's place,
// its angles (from straight up and the azimuth, radians, as camera.h keeps
// them) and its movement this frame.
struct sound_listener {
    float x, y, z;
    float rot_x, rot_y;
    float velocity[3];
};
// The camera hands its place over whenever it moves (camera_publish); it
// counts for the culling of the next sound_create and the next
// sound_update. Until the first call: the camera's start.
void sound_listener_place(const struct sound_listener* listener);

// Where the player a sound is attached to is now (world axes, velocity in
// units per 1/32 s as the player record keeps it): false when the slot is
// not in use. The player module gives one (player_sound_place).
typedef bool (*sound_follow)(int32_t id, float pos[3], float velocity[3]);
// Once per frame: the listener is placed where sound_listener_place put it,
// sounds attached to players follow them through `follow` (and stop when the
// player leaves, or at once when follow is nullptr), finished channels are
// freed.
void sound_update(sound_follow follow);

// Listener gain; callers pass settings.volume * 0.1. Kept for the speakers
// while the sounds are mixed offline.
void sound_volume(float gain);

// Offline mixing ----------------------------------------------------------------

#define SOUND_OFFLINE_RATE 48000
#define SOUND_OFFLINE_CHANNELS 2 // left, right

// From here on every sound is mixed by OpenAL Soft's loopback device, at
// SOUND_OFFLINE_RATE in stereo at the full gain (a video has its own
// volume control; the game's volume starts at 0), with every sound file
// loaded into it, until sound_offline_end. What played on the speakers
// stops. Works without any other audio device. False, after a log line
// saying why, when this OpenAL has no loopback device or refuses the
// format; nothing changes then.
bool sound_offline_begin(void);
// 1 between a successful sound_offline_begin and sound_offline_end.
int sound_offline_active(void);
// Mixes the next `frames` sample frames (interleaved left, right, floats
// in -1..1) into out. Sounds started since the last call start at its
// first sample. With out null the samples are mixed and thrown away, or
// not mixed at all while nothing plays (the time before a video's start).
void sound_offline_render(float* out, int frames);
// Back to the speakers (or to silence without a device): the offline
// sounds stop, their buffers go, the speakers' buffers and volume return.
void sound_offline_end(void);
