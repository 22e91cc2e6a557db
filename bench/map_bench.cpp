// The map store: decoding the realistic generated map against plain fills
// of a 64 MiB store in the same run, into a store given back, encoding,
// and the reads and edits the meshing workers and the game make; the
// compact store (argument 0) beside the dense one (1).

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "../tools/mapgen.h"
#include "bench_map.h"
#include "file.h"
#include "map.h"

namespace {

constexpr size_t STORE_BLOCKS = (size_t)map_size_x * map_size_y * map_size_z;

// The realistic map from the run directory, or made here when the build has
// not generated it.
const std::vector<uint8_t>& realistic_vxl() {
    static std::vector<uint8_t> vxl;
    if(vxl.empty()) {
        std::string path = std::string(CUBEWARD_RUN_DIR) + "/maps/hills.vxl";
        size_t size = 0;
        if(file_exists(path.c_str())) {
            uint8_t* data = (uint8_t*)file_load_size(path.c_str(), &size);
            vxl.assign(data, data + size);
            free(data);
        } else {
            std::vector<uint32_t> store(STORE_BLOCKS);
            mapgen_generate(1, MAPGEN_REALISTIC, store.data());
            uint8_t* data = map_vxl_encode(store.data(), &size);
            vxl.assign(data, data + size);
            free(data);
        }
    }
    return vxl;
}

// The realistic map in the world's store, in the layout of the benchmark's
// argument.
void realistic_world(benchmark::State& state) {
    static bool loaded;
    if(bench_store_layout(state) || !loaded) {
        const auto& vxl = realistic_vxl();
        map_vxl_load_world(vxl.data(), vxl.size());
        loaded = true;
    }
}

// A private dense store of the map's size, for the plain fills that the
// loads are measured against.
uint32_t* fill_target() {
    static std::vector<uint32_t> blocks(STORE_BLOCKS);
    return blocks.data();
}

// The reference: every block of a dense store written once.
void BM_StoreFill64MiB(benchmark::State& state) {
    uint32_t value = 0;
    for(auto _ : state) {
        uint32_t* blocks = fill_target();
        for(size_t k = 0; k < STORE_BLOCKS; k++)
            blocks[k] = value;
        benchmark::DoNotOptimize(blocks[value & 0xFFFF]);
        benchmark::ClobberMemory();
        value++;
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)(STORE_BLOCKS * 4));
}
BENCHMARK(BM_StoreFill64MiB)->Unit(benchmark::kMillisecond);

// A whole map load as the game does it: into the shared store, under every
// column lock.
void BM_VxlLoadRealisticMap(benchmark::State& state) {
    realistic_world(state);
    const auto& vxl = realistic_vxl();
    for(auto _ : state) {
        bool ok = map_vxl_load_world(vxl.data(), vxl.size());
        benchmark::DoNotOptimize(ok);
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)vxl.size());
    state.counters["vxl_MiB"] = (double)vxl.size() / (1 << 20);
    bench_store_counter(state);
    struct map_store_figures figures;
    map_store_figures_get(&figures);
    state.counters["own_colours"] = (double)figures.colours;
}
BENCHMARK(BM_VxlLoadRealisticMap)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The first map after the browser: the store was given back, so the load
// also takes its 64 MiB from the system again (page faults, zeroed pages).
// Against BM_VxlLoadRealisticMap, which loads into resident pages.
void BM_VxlLoadIntoReleasedStore(benchmark::State& state) {
    realistic_world(state);
    const auto& vxl = realistic_vxl();
    for(auto _ : state) {
        state.PauseTiming();
        map_release();
        state.ResumeTiming();
        bool ok = map_vxl_load_world(vxl.data(), vxl.size());
        benchmark::DoNotOptimize(ok);
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)vxl.size());
}
BENCHMARK(BM_VxlLoadIntoReleasedStore)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Decode against the fill in the same run, alternating: each iteration
// fills the store once and loads the map into it once. The time reported
// is the load's; load_per_fill is the ratio of the two sums.
void BM_VxlLoadOverFill(benchmark::State& state) {
    realistic_world(state);
    const auto& vxl = realistic_vxl();
    double load = 0, fill = 0;
    uint32_t value = 0;
    for(auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        uint32_t* blocks = fill_target();
        for(size_t k = 0; k < STORE_BLOCKS; k++)
            blocks[k] = value;
        benchmark::ClobberMemory();
        fill += seconds_since(start);
        value++;
        start = std::chrono::steady_clock::now();
        bool ok = map_vxl_load_world(vxl.data(), vxl.size());
        benchmark::DoNotOptimize(ok);
        double t = seconds_since(start);
        state.SetIterationTime(t);
        load += t;
    }
    state.counters["load_per_fill"] = load / fill;
}
BENCHMARK(BM_VxlLoadOverFill)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// The same decode into a private store: no column locks to take.
void BM_VxlDecodeRealisticMapPrivately(benchmark::State& state) {
    const auto& vxl = realistic_vxl();
    std::vector<uint32_t> store(STORE_BLOCKS);
    for(auto _ : state) {
        bool ok = map_vxl_load(vxl.data(), vxl.size(), store.data());
        benchmark::DoNotOptimize(ok);
    }
}
BENCHMARK(BM_VxlDecodeRealisticMapPrivately)->Unit(benchmark::kMillisecond);

void BM_VxlEncodeRealisticMap(benchmark::State& state) {
    realistic_world(state);
    for(auto _ : state) {
        size_t length;
        uint8_t* data = map_vxl_encode_world(&length);
        benchmark::DoNotOptimize(data);
        free(data);
    }
}
BENCHMARK(BM_VxlEncodeRealisticMap)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// What a meshing worker copies for one chunk: 16 x 16 columns with a
// one-column border, plus nine rows towards -z for the sunlight.
void BM_CopyChunkWithBorder(benchmark::State& state) {
    realistic_world(state);
    std::vector<uint32_t> copy(18 * 27 * map_size_y);
    int chunk = 0;
    for(auto _ : state) {
        int cx = chunk % 32, cz = chunk / 32 % 32;
        map_copy_columns(cx * 16 - 1, cz * 16 - 10, 18, 27, 1, copy.data());
        benchmark::DoNotOptimize(copy.data());
        chunk += 7;
    }
}
BENCHMARK(BM_CopyChunkWithBorder)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// Random blocks of the realistic map read by `read`.
template<typename Read> void random_reads(benchmark::State& state, Read read) {
    realistic_world(state);
    uint32_t seed = 1;
    for(auto _ : state) {
        seed = seed * 1664525u + 1013904223u;
        benchmark::DoNotOptimize(read((int)(seed >> 23), (int)(seed >> 5) & 63, (int)(seed >> 12) & 511));
    }
}

// Through the column lock.
void BM_MapGetRandom(benchmark::State& state) {
    random_reads(state, map_get);
}
BENCHMARK(BM_MapGetRandom)->Arg(0)->Arg(1);

// The same for the main thread, without the lock, and the solidity alone
// (what the physics' searches ask).
void BM_MapGetMainRandom(benchmark::State& state) {
    random_reads(state, map_get_main);
}
BENCHMARK(BM_MapGetMainRandom)->Arg(0)->Arg(1);

void BM_MapSolidMainRandom(benchmark::State& state) {
    random_reads(state, map_solid_main);
}
BENCHMARK(BM_MapSolidMainRandom)->Arg(0)->Arg(1);

// One block edit as the game makes it (lock, column rebuilt, chunks told):
// a block built on the surface and dug out again.
void BM_MapSetBuildAndDig(benchmark::State& state) {
    realistic_world(state);
    uint32_t seed = 7;
    for(auto _ : state) {
        seed = seed * 1664525u + 1013904223u;
        int x = (int)(seed >> 23), z = (int)(seed >> 12) & 511;
        map_set(x, 63, z, 0x336699u);
        map_set(x, 63, z, MAP_AIR);
    }
}
BENCHMARK(BM_MapSetBuildAndDig)->Arg(0)->Arg(1);

} // namespace
