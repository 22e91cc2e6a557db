#pragma once
// Turning a recording into a video: the recording plays with its own
// clock, not the wall clock, and the picture at every video frame's time
// is drawn off-screen at the video's size and encoded as H.264 in an MP4
// file, so the video runs smoothly however slow the machine is. The sounds
// the replay plays are mixed offline at the same clock (the listener where
// the picture's camera is) into an AAC stream of 48000 Hz stereo beside the
// picture. Main thread only, with the GL context current.

#include <cstddef>
#include <cstdint>

struct demo_export_options {
    double from = 0.0; // recorded seconds from the first frame
    double to = -1.0;  // ... up to here; below 0: the end of the recording
    int width = 0;     // the picture's size; 0: the window's
    int height = 0;
    int fps = 30;
    // false: picture only. Without OpenAL's loopback device or FFmpeg's AAC
    // encoder the video is picture only too, after a log line.
    bool sound = true;
    // Called after each video frame with the frames written and the frames
    // the range holds (0 while unknown); false stops the export (nothing is
    // written). May be null.
    bool (*progress)(int written, int total) = nullptr;
};

#define DEMO_EXPORT_FPS_MAX 120
#define DEMO_EXPORT_SIZE_MAX 4096

// Checks the options (even sizes of at least 16 up to DEMO_EXPORT_SIZE_MAX,
// 1 to DEMO_EXPORT_FPS_MAX frames a second, a range that starts before it
// ends); false with the reason in `error`.
bool demo_export_check(const struct demo_export_options* options, char* error, size_t error_size);

// Plays `recording` from its start, undrawn up to `from`, and writes the
// video to `out` (first as "<out>.part", renamed once whole, so a failed
// or stopped export never leaves a cut file under the asked name). Returns
// the frames written, or -1 with the reason in `error` and the log. While
// it runs the real keys only stop it (Escape), through the progress
// callback's answer.
int demo_export_run(const char* recording, const char* out, const struct demo_export_options* options, char* error,
                    size_t error_size);

// The encoder alone: frames of RGBA pixels (top row first) and, with
// `sound`, stereo samples (SOUND_OFFLINE_RATE) in, an MP4 file out. For
// tests and the benchmark.
struct demo_export_encoder;
struct demo_export_encoder* demo_export_encoder_open(const char* path, int width, int height, int fps, bool sound,
                                                     char* error, size_t error_size);
bool demo_export_encoder_add(struct demo_export_encoder* e, const uint8_t* rgba);
// Whether the file has a sound stream (asked for, and the AAC encoder
// opened).
bool demo_export_encoder_sound(const struct demo_export_encoder* e);
// `frames` interleaved left, right sample frames, after those given
// before; kept until they fill the codec's frames. Without a sound stream
// nothing is done.
bool demo_export_encoder_add_sound(struct demo_export_encoder* e, const float* interleaved, int frames);
// Flushes and closes; false when the file could not be finished. Frees `e`
// either way.
bool demo_export_encoder_close(struct demo_export_encoder* e);
