// Start-up cost of the models (reading and decoding the 21 files) and the
// cost of filling their meshes, the CPU part of the first kv6_render: all
// 21 models in the three team variants.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include <GL/gl.h>

#include "config.h"
#include "display.h"
#include "glx.h"
#include "log.h"
#include "main.h"
#include "model.h"
#include "window.h"

static void in_run_dir(void) {
    static bool done = false;
    if(!done) {
        if(chdir(CUBEWARD_RUN_DIR) != 0)
            abort();
        log_set_quiet(1);
        done = true;
    }
}

static void BM_kv6_init(benchmark::State& state) {
    in_run_dir();
    for(auto _ : state)
        kv6_init();
}
BENCHMARK(BM_kv6_init)->Unit(benchmark::kMicrosecond);

static void BM_kv6_mesh_fill_all(benchmark::State& state) {
    in_run_dir();
    kv6_init();
    int most = 1;
    for(const auto& e : kv6_models)
        most = std::max(most, e.model->voxel_count);
    const size_t room = (size_t)most * KV6_VERTICES_PER_VOXEL;
    std::vector<uint8_t> colors(room * 8);
    std::vector<float> vertices(room * 3);
    std::vector<int8_t> normals(room * 3);
    int64_t vertex_total = 0;
    for(auto _ : state) {
        for(const auto& e : kv6_models)
            for(int v = 0; v < 3; v++)
                vertex_total += kv6_mesh_fill(e.model, 200, 100, 40, colors.data(), vertices.data(), normals.data());
        benchmark::ClobberMemory();
    }
    state.counters["vertices"] = benchmark::Counter((double)vertex_total, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_kv6_mesh_fill_all)->Unit(benchmark::kMicrosecond);

// The whole first kv6_render of every model: filling and handing the three
// variants to GL. Needs a display (skipped without one).
static void drop_meshes(struct kv6_model* m) {
    if(!m->has_display_list)
        return;
    if(m->colorize) {
        free(m->colors);
        free(m->vertices);
        free(m->normals);
    } else {
        for(auto& d : m->display_list)
            glx_displaylist_destroy(&d);
    }
    m->has_display_list = 0;
}

static void BM_kv6_render_build_all(benchmark::State& state) {
    if(!getenv("DISPLAY")) {
        state.SkipWithError("no display");
        return;
    }
    in_run_dir();
    static bool window = false;
    if(!window) {
        config_defaults(&settings);
        settings.xres = 64;
        settings.yres = 64;
        window_init();
        window_set_input(&main_input);
        glx_init();
        window = true;
    }
    kv6_init();
    for(auto _ : state) {
        for(const auto& e : kv6_models) {
            drop_meshes(e.model);
            kv6_render(e.model, 0);
        }
        glFinish();
    }
}
BENCHMARK(BM_kv6_render_build_all)->Unit(benchmark::kMicrosecond);
