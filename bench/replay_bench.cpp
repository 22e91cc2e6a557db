// Replaying a recorded 10-minute match as fast as the simulation goes,
// with drawing off: the greeting of a server with the field's habits
// (world updates 60 times a second among them), then a block built every
// second, a chat line every five and a kill every ten, over 36,000 frames
// at 60 a second. The figure that matters is real_time_factor: recorded
// seconds replayed per second of the replay (above 1: faster than the
// match took). A half-minute drawn replay gives the drawing's share. Needs
// a display (run it under Xvfb).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "bench_client.h"
#include "demo_export.h"
#include "demo_instant.h"
#include "demo_play.h"
#include "demowriter.h"
#include "display.h"
#include "network.h"
#include "player.h"
#include "sound.h"
#include "testmap.h"
#include "testserver.h"

namespace {

constexpr double MATCH_SECONDS = 600.0;

std::vector<TestServerAction> match_of(double seconds) {
    std::vector<uint8_t> vxl = testmap_vxl(testmap_generate(3, 8));
    TestServerGreeting greeting = testserver_field_greeting(0);
    std::vector<TestServerAction> actions = testserver_greeting(greeting, vxl);
    for(int second = 0; second < (int)seconds; second++) {
        actions.push_back(testserver_wait(1.0));
        struct PacketBlockAction build = {1, 0, {(uint16_t)(100 + second % 300), 200, 20}};
        actions.push_back(testserver_packet(build));
        if(second % 5 == 0)
            actions.push_back(testserver_system_chat("second " + std::to_string(second)));
        if(second % 10 == 0) {
            struct PacketKillAction kill = {2, 1, 0, 5};
            actions.push_back(testserver_packet(kill));
        }
    }
    return actions;
}

// The recordings written, removed with their folders when the process ends.
struct Written {
    std::vector<std::string> dirs;
    ~Written() {
        for(const std::string& dir : dirs) {
            unlink((dir + "/match.demo").c_str());
            rmdir(dir.c_str());
        }
    }
} written;

// The recording of a match of that many seconds in a folder of its own.
std::string match_file(double seconds) {
    char dir[] = "/tmp/cubeward-replay-XXXXXX";
    if(!mkdtemp(dir))
        return "";
    written.dirs.push_back(dir);
    std::string file = std::string(dir) + "/match.demo";
    return demo_script_write(file, match_of(seconds)) ? file : "";
}

// Replays the whole recording each iteration; recorded seconds per second.
void replay(benchmark::State& state, const std::string& path, double seconds, bool draw) {
    if(path.empty()) {
        state.SkipWithError("could not write the recording");
        return;
    }
    uint64_t frames = 0;
    for(auto _ : state) {
        if(!demo_play_open(path.c_str())) {
            state.SkipWithError("the recording did not open");
            return;
        }
        while(demo_play_step(draw))
            frames++;
        demo_play_stop(nullptr);
    }
    state.counters["frames"] = benchmark::Counter((double)frames, benchmark::Counter::kAvgIterations);
    state.counters["real_time_factor"] =
        benchmark::Counter(seconds * (double)state.iterations(), benchmark::Counter::kIsRate);
}

void replay_ten_minutes_undrawn(benchmark::State& state) {
    if(!bench_client_start(128.0F)) {
        state.SkipWithError("no display");
        return;
    }
    static std::string path = match_file(MATCH_SECONDS);
    replay(state, path, MATCH_SECONDS, false);
}
BENCHMARK(replay_ten_minutes_undrawn)->Unit(benchmark::kSecond)->Iterations(2)->UseRealTime();

// For reference, the same kind of match drawn frame by frame at 800 x 600
// (render distance 128): what the pictures cost beside the simulation.
void replay_half_minute_drawn(benchmark::State& state) {
    if(!bench_client_start(128.0F)) {
        state.SkipWithError("no display");
        return;
    }
    static std::string path = match_file(30.0);
    replay(state, path, 30.0, true);
}
BENCHMARK(replay_half_minute_drawn)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

// Export of the same half minute as a 1280 x 720 video at 30 frames a
// second, against the drawn replay above: video frames written per second
// (the replay's own pace is 30), with the sound mixed offline and encoded
// beside the picture (sound:1) and picture only (sound:0).
void export_half_minute_720p(benchmark::State& state) {
    if(!bench_client_start(128.0F)) {
        state.SkipWithError("no display");
        return;
    }
    static std::string path = match_file(30.0);
    std::string video = path + ".mp4";
    struct demo_export_options options;
    options.width = 1280;
    options.height = 720;
    options.sound = state.range(0) != 0;
    int frames = 0;
    for(auto _ : state) {
        char error[256] = "";
        int written = demo_export_run(path.c_str(), video.c_str(), &options, error, sizeof(error));
        if(written < 0) {
            state.SkipWithError(error);
            return;
        }
        frames += written;
    }
    unlink(video.c_str());
    state.counters["video_fps"] = benchmark::Counter((double)frames, benchmark::Counter::kIsRate);
}
BENCHMARK(export_half_minute_720p)->ArgName("sound")->Arg(0)->Arg(1)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

// The sound's share of an export alone: half a minute mixed offline (a
// rifle shot every second, the rest silence, as matches mostly are) and
// encoded as AAC beside a single picture. audio_seconds: seconds of sound
// made per second (the export needs 1 per recorded second).
void export_sound_half_minute(benchmark::State& state) {
    if(!bench_client_start(128.0F)) {
        state.SkipWithError("no display");
        return;
    }
    static std::string path = match_file(1.0);
    std::string video = path + ".sound.mp4";
    const int total = 30 * SOUND_OFFLINE_RATE, block = 1024;
    std::vector<float> mix((size_t)block * SOUND_OFFLINE_CHANNELS);
    std::vector<uint8_t> picture(16 * 16 * 4, 0);
    for(auto _ : state) {
        char error[256] = "";
        struct demo_export_encoder* e = nullptr;
        if(!sound_offline_begin() || !(e = demo_export_encoder_open(video.c_str(), 16, 16, 30, true, error, sizeof(error)))) {
            sound_offline_end();
            state.SkipWithError(error[0] ? error : "no offline mix");
            return;
        }
        demo_export_encoder_add(e, picture.data());
        for(int mixed = 0; mixed < total; mixed += block) {
            if(mixed % SOUND_OFFLINE_RATE < block)
                sound_create(nullptr, SOUND_LOCAL, &sound_semishoot, 0.0F, 0.0F, 0.0F);
            int n = std::min(block, total - mixed);
            sound_offline_render(mix.data(), n);
            demo_export_encoder_add_sound(e, mix.data(), n);
            sound_update(nullptr);
        }
        bool whole = demo_export_encoder_close(e);
        sound_offline_end();
        if(!whole) {
            unlink(video.c_str());
            state.SkipWithError("the file was not finished");
            return;
        }
    }
    unlink(video.c_str());
    state.counters["audio_seconds"] = benchmark::Counter(30.0 * (double)state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(export_sound_half_minute)->Unit(benchmark::kMillisecond)->Iterations(3);

// A jump to the middle of the ten-minute match, from its start and back
// from its end (which replays from the start of the file), against the
// undrawn replay of the same five minutes above.
void seek_five_minutes(benchmark::State& state) {
    if(!bench_client_start(128.0F)) {
        state.SkipWithError("no display");
        return;
    }
    static std::string path = match_file(MATCH_SECONDS);
    bool backwards = state.range(0) != 0;
    for(auto _ : state) {
        state.PauseTiming();
        if(!demo_play_open(path.c_str())) {
            state.SkipWithError("the recording did not open");
            return;
        }
        if(backwards)
            demo_play_seek(MATCH_SECONDS);
        state.ResumeTiming();
        demo_play_seek(MATCH_SECONDS / 2.0);
        state.PauseTiming();
        demo_play_stop(nullptr);
        state.ResumeTiming();
    }
}
BENCHMARK(seek_five_minutes)->ArgName("backwards")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(2);

// What a live frame pays for the instant replay's ring: one sample of 32
// players (every call is a frame 1/60 s after the last, so each takes
// one), beside the frame's own milliseconds. No display needed.
void instant_sample_32_players(benchmark::State& state) {
    int connected = network_connected;
    network_connected = 1;
    for(int id = 0; id < 32; id++) {
        players[id].connected = 1;
        players[id].alive = 1;
        players[id].team = (uint8_t)(id % 2);
    }
    demo_instant_reset();
    double clock = 1000.0;
    for(auto _ : state) {
        players[0].pos.x = (float)clock;
        demo_instant_frame(clock);
        clock += 1.0 / 60.0;
    }
    benchmark::DoNotOptimize(demo_instant_held());
    for(int id = 0; id < 32; id++)
        players[id].connected = 0;
    network_connected = connected;
    demo_instant_reset();
}
BENCHMARK(instant_sample_32_players);

} // namespace
