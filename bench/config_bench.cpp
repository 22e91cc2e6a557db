// What the settings cost: reading the shipped config.ini, a whole safe save
// (temporary file, fsync, rename), and the per-frame bookkeeping of the
// frame timing overlay. No display needed.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "config.h"
#include "frametime.h"
#include "log.h"

namespace {

std::string scratch_dir(void) {
    static std::string dir;
    if(dir.empty()) {
        char pattern[] = "/tmp/config_bench.XXXXXX";
        const char* made = mkdtemp(pattern);
        dir = made ? made : "/tmp";
    }
    return dir;
}

const char* shipped(void) {
    return CUBEWARD_RUN_DIR "/config.ini";
}

void BM_ConfigReloadShipped(benchmark::State& state) {
    log_set_level(LOG_WARN);
    for(auto _ : state) {
        config_defaults(&settings);
        config_reload_from(shipped());
    }
}
BENCHMARK(BM_ConfigReloadShipped);

// One Apply's save: every key replaced, the file written beside, synced to
// the disk and renamed into place.
void BM_ConfigSaveSafely(benchmark::State& state) {
    log_set_level(LOG_WARN);
    config_defaults(&settings);
    config_reload_from(shipped());
    std::string path = scratch_dir() + "/config.ini";
    for(auto _ : state) {
        settings.volume = (settings.volume + 1) % 10;
        if(!config_save_to(path.c_str()))
            state.SkipWithError(config_save_failure());
    }
    unlink(path.c_str());
}
BENCHMARK(BM_ConfigSaveSafely)->Unit(benchmark::kMicrosecond);

// The bookkeeping every frame pays for the timing overlay: five phases and
// the frame's end.
void BM_FrametimeOneFrame(benchmark::State& state) {
    int chunks = 0;
    for(auto _ : state) {
        for(int phase = 0; phase < FRAMETIME_PHASES; phase++) {
            frametime_begin(phase);
            frametime_end(phase);
        }
        frametime_frame(chunks++);
    }
}
BENCHMARK(BM_FrametimeOneFrame);

} // namespace
