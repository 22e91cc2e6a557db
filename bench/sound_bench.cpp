// Cost of the per-frame sound work on OpenAL Soft's null output: one
// sound_update over a full pool, and starting a sound (channel search,
// source set-up) with the pool nearly full.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>

#include "camera.h"
#include "player.h"
#include "sound.h"

namespace {

bool sound_ready() {
    static bool ready = [] {
        setenv("ALSOFT_DRIVERS", "null", 1);
        if(chdir(CUBEWARD_RUN_DIR) != 0)
            return false;
        sound_init();
        return sound_enabled && sound_intro.buffer;
    }();
    return ready;
}

// Fills channels [0, n) with the longest sound, attached to players.
void fill_pool(int n) {
    for(int k = 0; k < SOUND_CHANNELS; k++)
        sound_sources[k].player = 4000; // no such player: released below
    sound_update(player_sound_place);
    players_clear_all();
    for(int k = 0; k < n; k++) {
        struct sound_source* s = sound_create(nullptr, SOUND_WORLD, &sound_explode, camera_x, camera_y, camera_z);
        players[k % PLAYER_SLOTS].connected = 1;
        s->player = k % 32;
    }
}

void BM_SoundUpdateFullPool(benchmark::State& state) {
    if(!sound_ready()) {
        state.SkipWithError("no sound device");
        return;
    }
    fill_pool(SOUND_CHANNELS);
    for(auto _ : state)
        sound_update(player_sound_place);
}
BENCHMARK(BM_SoundUpdateFullPool);

void BM_SoundCreateLastFreeChannel(benchmark::State& state) {
    if(!sound_ready()) {
        state.SkipWithError("no sound device");
        return;
    }
    fill_pool(SOUND_CHANNELS - 1);
    for(auto _ : state) {
        struct sound_source* s = sound_create(nullptr, SOUND_WORLD, &sound_jump, camera_x, camera_y, camera_z);
        benchmark::DoNotOptimize(s);
        state.PauseTiming();
        s->player = 4000; // released by the next update
        sound_update(player_sound_place);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_SoundCreateLastFreeChannel);

void BM_SoundCreateCulled(benchmark::State& state) {
    if(!sound_ready()) {
        state.SkipWithError("no sound device");
        return;
    }
    for(auto _ : state)
        benchmark::DoNotOptimize(sound_create(nullptr, SOUND_WORLD, &sound_jump, camera_x + 200.0F, 0, camera_z));
}
BENCHMARK(BM_SoundCreateCulled);

} // namespace
