#pragma once
// Recordings made without a client, for the playback tests and benchmarks:
// a scripted server's actions laid out over frames of a fixed rate, as a
// client running at that rate would have recorded them (each message in
// the frame it arrived in, the world updates at their interval), written
// with the recording format's own writer.

#include <cstdint>
#include <string>
#include <vector>

#include "testserver.h"

struct DemoScriptOptions {
    double fps = 60.0;
    // Frames after the last action (the match going on).
    double seconds_after = 1.0;
    // Key presses and releases at frame numbers (1 = the first frame): raw
    // window-system key codes.
    struct Key {
        int frame, key, action;
    };
    std::vector<Key> keys;
    // Any other records, after the frame's keys: kind and payload as given.
    // Frame 0 puts them (and keys) before the first frame.
    struct Extra {
        int frame;
        uint8_t kind;
        std::vector<uint8_t> payload;
    };
    std::vector<Extra> extra;
    // A zlib map stream written as a DEMO_MAP record right after the first
    // PacketMapStart (a map the recorded client had in its cache).
    std::vector<uint8_t> cached_map;
};

// Writes the recording to `path` (replaced): header, then FRAME, the
// frame's PACKETs and KEYs, and so on. SEND and REPEAT actions become
// packets, WAIT advances the clock; the other kinds have no meaning
// without a client and are skipped. False when it cannot be written.
// No test framework: the benchmarks link it too.
bool demo_script_write(const std::string& path, const std::vector<TestServerAction>& actions,
                       const DemoScriptOptions& options = {});
