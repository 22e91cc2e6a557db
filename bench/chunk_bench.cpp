// Meshing the whole realistic generated map: both builders on one thread
// (with the private copy and without it), and on three threads at once.
// Counters: us_per_chunk and quads_per_chunk.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include "../tools/mapgen.h"
#include "chunk.h"
#include "map.h"

namespace {

// The client's view of the map: generated, encoded and decoded again, so
// hidden blocks carry the decoder's underground colours.
void load_realistic_map(void) {
    static bool loaded = false;
    if(loaded)
        return;
    map_init();
    std::vector<uint32_t> store((size_t)map_size_x * map_size_y * map_size_z);
    mapgen_generate(1, MAPGEN_REALISTIC, store.data());
    size_t length = 0;
    uint8_t* vxl = map_vxl_encode(store.data(), &length);
    map_vxl_load(vxl, length, map_colors);
    free(vxl);
    loaded = true;
}

// Wall time per chunk over the whole run, and the mean mesh size.
struct Tally {
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    long quads = 0;
    void report(benchmark::State& state) const {
        double chunks = (double)state.iterations() * CHUNK_COUNT;
        double us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
        state.counters["us_per_chunk"] = us / chunks;
        state.counters["quads_per_chunk"] = (double)quads / chunks;
    }
};

void mesh_map_one_thread(benchmark::State& state, chunk_builder builder) {
    load_realistic_map();
    struct chunk_worker w = {};
    Tally tally;
    for(auto _ : state) {
        for(int k = 0; k < CHUNK_COUNT; k++) {
            w.x = k % CHUNKS_PER_SIDE * CHUNK_SIZE;
            w.z = k / CHUNKS_PER_SIDE * CHUNK_SIZE;
            chunk_build(&w, builder);
            tally.quads += w.size / 4;
        }
    }
    tally.report(state);
    chunk_worker_free(&w);
}

// The builders alone, from copies made beforehand.
void mesh_from_copies(benchmark::State& state, chunk_builder builder) {
    load_realistic_map();
    static std::vector<struct chunk_copy> copies;
    if(copies.empty()) {
        copies.resize(CHUNK_COUNT);
        struct chunk_worker w = {};
        for(int k = 0; k < CHUNK_COUNT; k++) {
            w.x = k % CHUNKS_PER_SIDE * CHUNK_SIZE;
            w.z = k / CHUNKS_PER_SIDE * CHUNK_SIZE;
            chunk_build(&w, chunk_generate_naive);
            copies[k] = *w.copy;
        }
        chunk_worker_free(&w);
    }
    struct chunk_worker w = {};
    Tally tally;
    for(auto _ : state) {
        for(int k = 0; k < CHUNK_COUNT; k++) {
            w.x = k % CHUNKS_PER_SIDE * CHUNK_SIZE;
            w.z = k / CHUNKS_PER_SIDE * CHUNK_SIZE;
            w.copy = &copies[k];
            builder(&w);
            tally.quads += w.size / 4;
        }
    }
    tally.report(state);
    w.copy = nullptr;
    chunk_worker_free(&w);
}

// The copy alone (a builder that does nothing): what a worker spends under
// column locks.
void BM_CopyChunks(benchmark::State& state) {
    load_realistic_map();
    struct chunk_worker w = {};
    Tally tally;
    for(auto _ : state) {
        for(int k = 0; k < CHUNK_COUNT; k++) {
            w.x = k % CHUNKS_PER_SIDE * CHUNK_SIZE;
            w.z = k / CHUNKS_PER_SIDE * CHUNK_SIZE;
            chunk_build(&w, [](struct chunk_worker*) {});
        }
        benchmark::DoNotOptimize(w.copy);
    }
    tally.report(state);
    chunk_worker_free(&w);
}

// Three threads taking chunks off a shared counter: the meshing work of the
// three workers without their 10 ms polling.
void mesh_map_three_threads(benchmark::State& state, chunk_builder builder) {
    load_realistic_map();
    Tally tally;
    for(auto _ : state) {
        std::atomic<int> next{0};
        std::atomic<long> total{0};
        std::vector<std::thread> threads;
        for(int t = 0; t < CHUNK_WORKERS; t++) {
            threads.emplace_back([&] {
                struct chunk_worker w = {};
                long mine = 0;
                for(int k = next++; k < CHUNK_COUNT; k = next++) {
                    w.x = k % CHUNKS_PER_SIDE * CHUNK_SIZE;
                    w.z = k / CHUNKS_PER_SIDE * CHUNK_SIZE;
                    chunk_build(&w, builder);
                    mine += w.size / 4;
                }
                total += mine;
                chunk_worker_free(&w);
            });
        }
        for(std::thread& t : threads)
            t.join();
        tally.quads += total;
    }
    tally.report(state);
}

} // namespace

BENCHMARK_CAPTURE(mesh_map_one_thread, naive, chunk_generate_naive)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(mesh_map_one_thread, greedy, chunk_generate_greedy)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(mesh_from_copies, naive, chunk_generate_naive)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(mesh_from_copies, greedy, chunk_generate_greedy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopyChunks)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(mesh_map_three_threads, naive, chunk_generate_naive)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(mesh_map_three_threads, greedy, chunk_generate_greedy)->Unit(benchmark::kMillisecond)->UseRealTime();
