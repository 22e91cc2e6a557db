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
#include "camera.h"
#include "chunk.h"
#include "config.h"
#include "hud.h"
#include "main.h"
#include "map.h"
#include "window.h"

namespace {

struct hud world_only = {};

bool start_client(void) {
    static int started = 0;
    if(started)
        return started > 0;
    started = -1;
    if(!getenv("DISPLAY") || chdir(CUBEWARD_RUN_DIR) != 0)
        return false;
    config_defaults(&settings);
    settings.xres = 800;
    settings.yres = 600;
    settings.vsync = 0;
    settings.render_distance = 128.0F;
    window_init();
    init();
    window_swapping(0);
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

} // namespace

BENCHMARK_CAPTURE(standard_view, naive, 0)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
BENCHMARK_CAPTURE(standard_view, greedy, 1)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
