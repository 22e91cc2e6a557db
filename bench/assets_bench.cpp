// Start-up cost of the assets: texture_init (27 PNG decodes and uploads,
// the palette, minimap and fog gradient) and font_init with the atlases a
// first screen bakes. Needs a display (run under Xvfb) and the run
// directory built.
#include <benchmark/benchmark.h>

#include <GL/gl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "chunk.h"
#include "config.h"
#include "display.h"
#include "font.h"
#include "log.h"
#include "main.h"
#include "match.h"
#include "texture.h"
#include "window.h"

namespace {

void open_window(void) {
    static bool open;
    if(open)
        return;
    open = true;
    log_set_level(LOG_WARN);
    config_defaults(&settings);
    settings.multisamples = 0;
    window_init();
    window_set_input(&main_input);
    if(chdir(CUBEWARD_RUN_DIR) != 0) {
        fprintf(stderr, "no run directory %s\n", CUBEWARD_RUN_DIR);
        exit(1);
    }
    chunk_minimap_init();
    font_init();
}

void BM_TextureInit(benchmark::State& state) {
    open_window();
    for(auto _ : state)
        texture_init(map_minimap, fog_color);
}
BENCHMARK(BM_TextureInit)->Unit(benchmark::kMillisecond);

// The sizes the server browser bakes on its first frame at 800 x 600.
void BM_FontFirstScreen(benchmark::State& state) {
    open_window();
    const float sizes[] = {36, 20, 18, 24, 16};
    for(auto _ : state) {
        font_reset();
        for(float size : sizes)
            benchmark::DoNotOptimize(font_find(size));
    }
}
BENCHMARK(BM_FontFirstScreen)->Unit(benchmark::kMillisecond);

// One atlas at a size: small HUD text to the 1080p headline size.
void BM_FontBake(benchmark::State& state) {
    open_window();
    float size = (float)state.range(0);
    for(auto _ : state) {
        font_reset();
        benchmark::DoNotOptimize(font_find(size));
    }
}
BENCHMARK(BM_FontBake)->Arg(16)->Arg(53)->Arg(96)->Unit(benchmark::kMillisecond);

// Drawing a line of text: layout into the buffers and one draw call.
void BM_FontRender(benchmark::State& state) {
    open_window();
    font_find(20);
    for(auto _ : state)
        benchmark::DoNotOptimize(font_render(10, 300, 20, "Server list 0123456789 The quick brown fox"));
    glFinish();
}
BENCHMARK(BM_FontRender);

} // namespace
