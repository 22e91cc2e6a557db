// Frame time of the standard view: the free camera's start position above
// the realistic generated map, render distance 128, an 800 x 600 window.
// Needs a display (run it under Xvfb). Counters: quads and chunks
// submitted per frame, frames per second.
#include <benchmark/benchmark.h>

#include <GL/gl.h>

#include <cstdlib>
#include <unistd.h>
#include <vector>

#include "../tools/mapgen.h"
#include "bench_client.h"
#include "camera.h"
#include "chunk.h"
#include "config.h"
#include "hud.h"
#include "main.h"
#include "map.h"
#include "particle.h"
#include "tracer.h"
#include "window.h"

namespace {

struct hud world_only = {};

bool start_client(void) {
    static int started = 0;
    if(started)
        return started > 0;
    started = -1;
    if(!bench_client_start(128.0F))
        return false;
    world_only.render_world = 1;
    hud_active = &world_only;

    std::vector<uint32_t> store((size_t)map_size_x * map_size_y * map_size_z);
    mapgen_generate(1, MAPGEN_REALISTIC, store.data());
    size_t length = 0;
    uint8_t* vxl = map_vxl_encode(store.data(), &length);
    map_vxl_load(vxl, length, map_colors);
    free(vxl);
    started = 1;
    return true;
}

void mesh_whole_map(int greedy) {
    settings.greedy_meshing = greedy;
    chunk_rebuild_all();
    while(!chunk_all_done())
        chunk_update_all();
}

void standard_view(benchmark::State& state, int greedy) {
    if(!start_client()) {
        state.SkipWithError("needs a display");
        return;
    }
    mesh_whole_map(greedy);
    camera_mode = VIEW_FREE;
    camera_x = 256.0F;
    camera_y = 60.0F;
    camera_z = 256.0F;
    camera_rot_x = 1.79F;
    camera_rot_y = 2.04F;
    camera_free_velocity = {0, 0, 0};
    for(auto _ : state) {
        display(1.0F / 60.0F);
        window_update();
        glFinish();
    }
    state.counters["quads"] = chunk_drawn_quads();
    state.counters["chunks"] = chunk_drawn_chunks();
    state.counters["fps"] = benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
}

// The standard view with a full particle pool and a full tracer pool in
// front of the camera, refilled before every frame, stepped as the frame
// loop does; `with` bit 0 the particles, bit 1 the tracers.
void effects_view(benchmark::State& state, int with) {
    if(!start_client()) {
        state.SkipWithError("needs a display");
        return;
    }
    mesh_whole_map(1);
    camera_mode = VIEW_FREE;
    camera_x = 256.0F;
    camera_y = 60.0F;
    camera_z = 256.0F;
    camera_rot_x = 1.79F;
    camera_rot_y = 2.04F;
    camera_free_velocity = {0, 0, 0};
    particle_init();
    tracer_init();
    for(auto _ : state) {
        if(with & 1)
            particle_spawn_burst(0x0000FFu, 262.0F, 58.0F, 253.0F, 4.0F, 1.0F, PARTICLE_POOL, 0.1F, 0.3F);
        if(with & 2) {
            for(int k = tracer_count_active(); k < TRACER_POOL; k++)
                tracer_spawn(k % 3, 262.0F, 58.0F + (float)(k % 16) * 0.2F, 250.0F + (float)(k % 40) * 0.2F,
                             0.01F, 0.0F, 0.0F);
        }
        display(1.0F / 60.0F);
        particle_step_all(1.0F / 60.0F);
        window_update();
        glFinish();
    }
    state.counters["particles"] = particle_count_active();
    state.counters["tracers"] = tracer_count_active();
    state.counters["fps"] = benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
    particle_init();
    tracer_init();
}

} // namespace

BENCHMARK_CAPTURE(effects_view, without, 0)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
BENCHMARK_CAPTURE(effects_view, with_8192_particles, 1)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
BENCHMARK_CAPTURE(effects_view, with_1280_tracers, 2)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
BENCHMARK_CAPTURE(effects_view, with_8192_particles_1280_tracers, 3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(3.0);
BENCHMARK_CAPTURE(standard_view, naive, 0)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
BENCHMARK_CAPTURE(standard_view, greedy, 1)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
