#pragma once
// Shared by the sound tests: WAV files built in memory, the audio driver
// choice, which must be made before sound_init opens the device, and a wait
// that keeps the sound module updating.

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "harness.h"
#include "player.h"
#include "sound.h"

inline void wav_put16(std::string& s, uint32_t v) {
    s += (char)(v & 0xFF);
    s += (char)((v >> 8) & 0xFF);
}

inline void wav_put32(std::string& s, uint32_t v) {
    wav_put16(s, v & 0xFFFF);
    wav_put16(s, v >> 16);
}

// A canonical 16-bit PCM WAV file with the given interleaved samples.
inline std::string wav_bytes(int channels, int rate, const std::vector<int16_t>& samples) {
    std::string s = "RIFF";
    wav_put32(s, 36 + (uint32_t)samples.size() * 2);
    s += "WAVEfmt ";
    wav_put32(s, 16);
    wav_put16(s, 1);
    wav_put16(s, channels);
    wav_put32(s, rate);
    wav_put32(s, rate * channels * 2);
    wav_put16(s, channels * 2);
    wav_put16(s, 16);
    s += "data";
    wav_put32(s, (uint32_t)samples.size() * 2);
    for(int16_t v : samples)
        wav_put16(s, (uint16_t)v);
    return s;
}

// A mono tone of the given length: loud enough to measure, simple to check.
inline std::string wav_tone(float seconds, int rate = 44100) {
    std::vector<int16_t> samples((size_t)(seconds * rate));
    for(size_t i = 0; i < samples.size(); i++)
        samples[i] = (int16_t)((i / 25) % 2 ? 12000 : -12000);
    return wav_bytes(1, rate, samples);
}

inline bool sound_is_channel(const struct sound_source* s) {
    return s >= sound_sources && s < sound_sources + SOUND_CHANNELS;
}

// Polls f, running sound_update in between, until it holds (true) or the
// seconds pass (false).
inline bool sound_eventually(const std::function<bool()>& f, double seconds = 15) {
    return wait_until(
        [&] {
            sound_update(player_sound_place);
            return f();
        },
        seconds);
}
