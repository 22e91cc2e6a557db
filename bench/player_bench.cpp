// The movement step of 32 players over 1,000 frames of 1/60 s, walking on
// rough ground with steps to climb; the body hit test a shot runs for every
// player near its line (posing without drawing), for a ray that hits and one
// that misses.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <random>

#include "aabb.h"
#include "log.h"
#include "map.h"
#include "model.h"
#include "player.h"

namespace {

const uint32_t SOLID = 0x00406080u;

double bench_now = 100.0;
double bench_clock(void) {
    return bench_now;
}

void build_ground(void) {
    map_init();
    std::mt19937 rng(7);
    for(int x = 192; x < 320; x++)
        for(int z = 192; z < 320; z++) {
            int h = 30 + (rng() % 8 == 0 ? 1 : 0);
            for(int y = 0; y <= h; y++)
                map_set(x, y, z, SOLID);
        }
}

void spawn_players(std::mt19937& rng) {
    for(int id = 0; id < 32; id++) {
        struct player* p = &players[id];
        *p = {};
        player_clear(p);
        p->connected = 1;
        p->alive = 1;
        p->pos = p->smooth_pos = {200.5F + (id % 8) * 14, 36.0F, 200.5F + (id / 8) * 28};
        float a = (rng() % 6283) * 0.001F;
        p->orientation = {cosf(a), 0.0F, sinf(a)};
    }
}

void BM_PlayerStep32x1000(benchmark::State& state) {
    build_ground();
    player_clock = bench_clock;
    std::mt19937 rng(11);
    const uint8_t inputs[] = {INPUT_UP, INPUT_UP | INPUT_LEFT, INPUT_UP | INPUT_SPRINT, INPUT_DOWN | INPUT_CROUCH,
                              INPUT_RIGHT};
    for(auto _ : state) {
        state.PauseTiming();
        spawn_players(rng);
        state.ResumeTiming();
        for(int frame = 0; frame < 1000; frame++) {
            bench_now += 1.0 / 60.0;
            for(int id = 0; id < 32; id++) {
                struct player* p = &players[id];
                p->input = inputs[(frame / 60 + id) % 5];
                if(frame % 90 == id)
                    p->jump_requested = 1;
                player_step(p, 1.0F / 60.0F, id);
            }
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 32 * 1000);
}
BENCHMARK(BM_PlayerStep32x1000)->Unit(benchmark::kMillisecond);

void load_models(void) {
    static bool done = false;
    if(done)
        return;
    if(chdir(CUBEWARD_RUN_DIR) != 0)
        abort();
    log_set_quiet(1);
    kv6_init();
    done = true;
}

// A walking player facing +z at (100, 30, 200), shot at from 10 units in
// front at chest height (hit) or half a unit above the head (miss).
void BM_PlayerHitTest(benchmark::State& state) {
    load_models();
    player_clock = bench_clock;
    struct player p = {};
    player_clear(&p);
    p.connected = p.alive = 1;
    p.pos = p.smooth_pos = {100.0F, 30.0F, 200.0F};
    p.orientation = p.orientation_lagged = {0.0F, 0.0F, 1.0F};
    p.velocity = {0.05F, 0.0F, 0.2F};
    p.stride_time = (float)bench_now - 0.1F;
    float y = state.range(0) ? 30.5F : 32.0F;
    struct ray r = {{100.0F, y, 210.0F}, {0.0F, 0.0F, -1.0F}};
    int bits = 0;
    for(auto _ : state) {
        bits |= player_draw(&p, 5, &r, false);
        benchmark::DoNotOptimize(bits);
    }
    if((bits != 0) != (state.range(0) != 0))
        state.SkipWithError("the ray did not do what it should");
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PlayerHitTest)->Arg(1)->Arg(0)->Unit(benchmark::kNanosecond);

} // namespace
