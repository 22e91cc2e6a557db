// Meshing the whole realistic generated map: both builders on one thread
// (the copy and the build, the build alone, the copy alone), on three
// threads at once, and the whole pipeline from a map's arrival until every
// chunk is uploaded, with the frames it takes. Counters: us_per_chunk and
// quads_per_chunk; frames and the frame time of the same view as the
// reference for the arrival. The arrival needs a display (Xvfb). And the
// visibility test's own cost per frame in a few views.
#include <benchmark/benchmark.h>

#include <GL/gl.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "bench_client.h"
#include "bench_map.h"
#include "camera.h"
#include "chunk.h"
#include "chunk_merged.h"
#include "display.h"
#include "frustum.h"
#include "frametime.h"
#include "hud.h"
#include "map.h"
#include "matrix.h"
#include "visibility.h"

namespace {

// The client's view of the map: decoded, so hidden blocks carry the
// decoder's underground colours.
// In the store layout of the client (compact), or of the benchmark's
// argument (0 compact, 1 dense) for the two side by side.
void load_realistic_map_in(enum map_layout layout) {
    static bool loaded = false;
    map_reserve();
    if(map_layout_current() != layout) {
        map_release();
        map_layout_select(layout);
    }
    if(loaded && !map_store_blank)
        return;
    map_init();
    map_vxl_load_world(bench_realistic_vxl().data(), bench_realistic_vxl().size());
    loaded = true;
}

void load_realistic_map(void) {
    load_realistic_map_in(MAP_LAYOUT_COMPACT);
}

void load_realistic_map_as(benchmark::State& state) {
    bench_store_layout(state);
    load_realistic_map_in(map_layout_current());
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
    load_realistic_map_as(state);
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
    load_realistic_map_as(state);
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
// three workers without the hand-over.
void mesh_map_three_threads(benchmark::State& state, chunk_builder builder) {
    load_realistic_map_as(state);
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

// A reference for the per-chunk figures on this machine in this run:
// reading the chunk's 64 KiB of blocks once, as a plain copy with no locks
// out of a dense copy of the map.
void BM_CopyReference(benchmark::State& state) {
    load_realistic_map();
    static std::vector<uint32_t> world((size_t)map_size_x * map_size_y * map_size_z);
    map_copy_world(world.data());
    std::vector<uint32_t> out((size_t)CHUNK_SIZE * CHUNK_SIZE * map_size_y);
    Tally tally;
    for(auto _ : state) {
        for(int k = 0; k < CHUNK_COUNT; k++) {
            int x = k % CHUNKS_PER_SIDE * CHUNK_SIZE, z = k / CHUNKS_PER_SIDE * CHUNK_SIZE;
            for(int lz = 0; lz < CHUNK_SIZE; lz++)
                memcpy(&out[(size_t)lz * CHUNK_SIZE * map_size_y], &world[map_index(x, 0, z + lz)],
                       sizeof(uint32_t) * CHUNK_SIZE * map_size_y);
            benchmark::DoNotOptimize(out.data());
        }
    }
    tally.report(state);
}

struct hud world_only = {};

// One frame of the client's loop while a map is on screen: the overview
// camera the client shows once a map has arrived, the world drawn.
// Returns the milliseconds it spent uploading meshes.
double overview_frame(void) {
    display(1.0F / 60.0F);
    window_update();
    glFinish();
    frametime_frame(chunk_upload_count());
    return frametime_last(FRAMETIME_UPLOAD);
}

// From the moment a decoded map is handed to the mesher (chunk_rebuild_all,
// as the map loaders do) until every chunk's mesh is uploaded, with the
// workers meshing and the main thread drawing frames and uploading within
// its budget. Manual time: the decode before each run is not counted.
void map_arrival_to_all_uploaded(benchmark::State& state, int greedy) {
    if(!bench_client_start(128.0F)) {
        state.SkipWithError("needs a display");
        return;
    }
    world_only.render_world = 1;
    hud_active = &world_only;
    settings.greedy_meshing = greedy;
    camera_mode = VIEW_OVERVIEW;
    const std::vector<uint8_t>& vxl = bench_realistic_vxl();
    long frames = 0;
    double upload_ms = 0.0;
    for(auto _ : state) {
        map_vxl_load_world(vxl.data(), vxl.size());
        auto start = std::chrono::steady_clock::now();
        chunk_rebuild_all();
        for(; !chunk_all_done(); frames++)
            upload_ms += overview_frame();
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    state.counters["frames"] = (double)frames / (double)state.iterations();
    state.counters["upload_us_per_chunk"] = upload_ms * 1000.0 / ((double)state.iterations() * CHUNK_COUNT);
    // The reference: the same view's frame time once every chunk is there.
    auto start = std::chrono::steady_clock::now();
    const int reference_frames = 20;
    for(int k = 0; k < reference_frames; k++)
        overview_frame();
    state.counters["frame_ms"] =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() / reference_frames;
}

// The visibility test's own cost per frame, without GL: every chunk's
// record measured once from the realistic map, then per frame the buffer
// started for the view and the chunks in the frustum and the render
// distance, nearest first, tested and (where not hidden) their slabs drawn,
// as chunk_draw_visible does. Views: on the ground across the hills, over
// a tower looking down across the map, and straight down from the team
// choice's height (where the slabs hide next to nothing and rest), also
// moving there so that they never rest. Counters: chunks tested, hidden,
// slabs and buffer pixels drawn in the last frame.
enum { STILL, MOVING };

void visibility_decision(benchmark::State& state, float x, float y, float z, float rot_x, float rot_y, int moving) {
    load_realistic_map();
    static std::vector<struct visibility_chunk> records;
    if(records.empty()) {
        records.resize(CHUNK_COUNT);
        struct chunk_worker w = {};
        for(int k = 0; k < CHUNK_COUNT; k++) {
            w.x = k % CHUNKS_PER_SIDE * CHUNK_SIZE;
            w.z = k / CHUNKS_PER_SIDE * CHUNK_SIZE;
            chunk_build(&w, chunk_generate_naive);
            records[k] = w.visibility;
        }
        chunk_worker_free(&w);
    }
    float render_distance = 128.0F;
    matrix_select(matrix_projection);
    matrix_identity();
    matrix_perspective(camera_fov, 4.0F / 3.0F, 0.1F, render_distance + 192.0F);
    matrix_select(matrix_model);
    matrix_identity();
    std::vector<std::pair<float, int>> order;
    struct visibility_counts counts = {};
    long frame = 0;
    for(auto _ : state) {
        float ex = x + (moving && frame++ % 2 ? 3.0F : 0.0F);
        float dx = sinf(rot_x) * sinf(rot_y), dy = cosf(rot_x), dz = sinf(rot_x) * cosf(rot_y);
        matrix_select(matrix_view);
        matrix_identity();
        matrix_lookAt(ex, y, z, ex + dx, y + dy, z + dz, 0.0, 1.0, 0.0);
        matrix_select(matrix_model);
        frustum_update();
        order.clear();
        for(int k = 0; k < CHUNK_COUNT; k++) {
            float cx = (float)(k % CHUNKS_PER_SIDE * CHUNK_SIZE), cz = (float)(k / CHUNKS_PER_SIDE * CHUNK_SIZE);
            float d2 = (cx + 8.0F - ex) * (cx + 8.0F - ex) + (cz + 8.0F - z) * (cz + 8.0F - z);
            if(d2 < (render_distance + 16.0F) * (render_distance + 16.0F) &&
               frustum_box_test(cx + 8.0F, 0.0F, cz + 8.0F, 8.0F, (float)records[k].high[1]))
                order.push_back({d2, k});
        }
        std::sort(order.begin(), order.end());
        if(visibility_begin(ex, y, z, render_distance - 8.0F)) {
            for(const auto& [distance, k] : order) {
                int cx = k % CHUNKS_PER_SIDE, cz = k / CHUNKS_PER_SIDE;
                if(visibility_hidden(&records[k], cx * CHUNK_SIZE, cz * CHUNK_SIZE, 0.0F, 0.0F))
                    continue;
                const struct visibility_chunk* around[3][3];
                for(int j = 0; j < 3; j++)
                    for(int i = 0; i < 3; i++)
                        around[j][i] = &records[(cz + j - 1 + CHUNKS_PER_SIDE) % CHUNKS_PER_SIDE * CHUNKS_PER_SIDE +
                                                (cx + i - 1 + CHUNKS_PER_SIDE) % CHUNKS_PER_SIDE];
                visibility_occlude(around, cx * CHUNK_SIZE, cz * CHUNK_SIZE, 0.0F, 0.0F);
            }
        }
        counts = visibility_last_counts();
        benchmark::DoNotOptimize(counts);
    }
    state.counters["chunks"] = (double)order.size();
    state.counters["tested"] = counts.tested;
    state.counters["hidden"] = counts.hidden;
    state.counters["slabs"] = counts.slabs;
    state.counters["pixels"] = (double)counts.pixels;
}

} // namespace

BENCHMARK_CAPTURE(mesh_map_one_thread, naive, chunk_generate_naive)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(mesh_map_one_thread, greedy, chunk_generate_greedy)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(mesh_map_one_thread, merged, chunk_generate_merged)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(mesh_from_copies, naive, chunk_generate_naive)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(mesh_from_copies, greedy, chunk_generate_greedy)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(mesh_from_copies, merged, chunk_generate_merged)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopyChunks)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopyReference)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(mesh_map_three_threads, naive, chunk_generate_naive)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(mesh_map_three_threads, greedy, chunk_generate_greedy)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(mesh_map_three_threads, merged, chunk_generate_merged)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
// The default builder: merged where the driver has a second texture unit.
BENCHMARK_CAPTURE(map_arrival_to_all_uploaded, default, 0)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK_CAPTURE(map_arrival_to_all_uploaded, greedy, 1)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK_CAPTURE(visibility_decision, ground, 200.5F, 37.5F, 180.5F, 1.62F, 0.6F, STILL)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(visibility_decision, over_tower, 300.0F, 64.6F, 300.0F, 2.3F, 0.7F, STILL)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(visibility_decision, team_choice, 256.0F, 125.0F, 256.0F, 3.14F, 0.0F, STILL)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(visibility_decision, team_choice_moving, 256.0F, 125.0F, 256.0F, 3.14F, 0.0F, MOVING)
    ->Unit(benchmark::kMicrosecond);
