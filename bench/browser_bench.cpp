// One frame of the server browser (800 x 600): with 1,000 listed servers
// (the first rows shown, the rest scrolled past) next to an empty list, in
// the same run. Needs a display (run it under Xvfb).
#include <benchmark/benchmark.h>

#include <GL/gl.h>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include "bench_client.h"
#include "config.h"
#include "display.h"
#include "hud.h"
#include "main.h"
#include "match.h"
#include "serverlist.h"
#include "window.h"

namespace {

void fill_list(int count) {
    hud_change(&hud_serverlist);
    for(int k = 0; k < count; k++) {
        struct server_entry e = {};
        e.players_current = k % 33;
        e.players_max = 32;
        e.ping = 20 + k % 300;
        snprintf(e.name, sizeof(e.name), "Server number %i", k);
        snprintf(e.map, sizeof(e.map), "map%i", k % 17);
        snprintf(e.game_mode, sizeof(e.game_mode), k % 2 ? "ctf" : "tc");
        snprintf(e.identifier, sizeof(e.identifier), "cbx://10.0.%i.%i:32887", k / 256, k % 256);
        snprintf(e.country, sizeof(e.country), "DE");
        serverlist_on_result(&e, 0.0F, nullptr);
    }
}

void browser_frame(benchmark::State& state) {
    if(!bench_client_start(128.0F)) {
        state.SkipWithError("no display");
        return;
    }
    fill_list((int)state.range(0));
    for(auto _ : state) {
        display(0.016F);
        glFinish();
    }
    state.counters["servers"] = (double)serverlist_count;
    state.counters["fps"] = benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(browser_frame)->Arg(0)->Arg(1000)->Unit(benchmark::kMillisecond);

} // namespace
