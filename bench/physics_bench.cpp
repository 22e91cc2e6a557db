// The floating-block search on a 20,000-block structure, next to a plain
// breadth-first flood fill over the same blocks: a slab that floats (the
// search walks it all) and the same slab standing on a pillar at its far
// corner (the search walks until it finds the pillar). Counter: blocks
// found. Also one physics step of a full particle pool over the slab.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "bench_map.h"
#include "map.h"
#include "map_physics.h"
#include "particle.h"

namespace {

const uint32_t STONE = 0x00808080u;
const int X0 = 100, Z0 = 100, W = 200, D = 100, Y = 30;

// In the store layout of the benchmark's argument (0 compact, the
// client's; 1 dense), built again when the layout changes.
void build(benchmark::State& state, bool pillar) {
    static bool made = false;
    if(bench_store_layout(state) || !made) {
        map_init();
        for(int z = Z0; z < Z0 + D; z++)
            for(int x = X0; x < X0 + W; x++)
                map_set(x, Y, z, STONE);
        made = true;
    }
    for(int y = 0; y < Y; y++)
        map_set(X0 + W - 1, y, Z0 + D - 1, pillar ? STONE : MAP_AIR);
}

// Connected solid blocks from (x, y, z), breadth first, with a visited
// array over the slab's bounding box.
int flood_fill(int x, int y, int z) {
    std::vector<uint8_t> seen((size_t)W * D * Y + (size_t)W * D, 0);
    auto index = [](int cx, int cy, int cz) { return ((size_t)cy * D + (size_t)(cz - Z0)) * W + (size_t)(cx - X0); };
    std::vector<struct map_cell> queue = {{x, y, z}};
    seen[index(x, y, z)] = 1;
    static const int steps[6][3] = {{0, -1, 0}, {0, 1, 0}, {1, 0, 0}, {-1, 0, 0}, {0, 0, 1}, {0, 0, -1}};
    for(size_t k = 0; k < queue.size(); k++) {
        struct map_cell c = queue[k];
        for(const int* d : steps) {
            int nx = c.x + d[0], ny = c.y + d[1], nz = c.z + d[2];
            if(nx < X0 || nx >= X0 + W || nz < Z0 || nz >= Z0 + D || ny < 0 || ny > Y)
                continue;
            if(seen[index(nx, ny, nz)] || map_get_main(nx, ny, nz) == MAP_AIR)
                continue;
            seen[index(nx, ny, nz)] = 1;
            queue.push_back({nx, ny, nz});
        }
    }
    return (int)queue.size();
}

void floating_search(benchmark::State& state, bool pillar) {
    build(state, pillar);
    int count = 0;
    for(auto _ : state) {
        bool floats = map_physics_search(X0, Y, Z0, &count);
        benchmark::DoNotOptimize(floats);
    }
    state.counters["blocks"] = pillar ? 0 : count;
}

void flood(benchmark::State& state, bool pillar) {
    build(state, pillar);
    int count = 0;
    for(auto _ : state)
        benchmark::DoNotOptimize(count = flood_fill(X0, Y, Z0));
    state.counters["blocks"] = count;
}

// A full pool bursting above the slab, half of it resting on it: one
// frame's step, refilled as particles fade.
void particle_step(benchmark::State& state) {
    build(state, false);
    particle_init();
    for(auto _ : state) {
        particle_spawn_burst(STONE, X0 + 50.5F, Y + 1.5F, Z0 + 50.5F, 4.0F, 1.0F, PARTICLE_POOL, 0.1F, 0.3F);
        particle_step_all(1.0F / 60.0F);
    }
    state.counters["particles"] = particle_count_active();
    particle_init();
}

} // namespace

BENCHMARK_CAPTURE(floating_search, floats, false)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(flood, floats, false)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(floating_search, far_pillar, true)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(flood, far_pillar, true)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(particle_step)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
