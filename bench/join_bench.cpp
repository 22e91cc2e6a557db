// A join as the player makes it, frame by frame on a real 800 x 600 window:
// the scripted server on loopback greets the client with the realistic
// generated map (its transfer, the state, the team choice's overview) and
// the frame loop runs from the click until every chunk is meshed and
// uploaded, and a few frames more: the overview with nothing left to
// upload, whose picture is then kept for the frames after it. Counters: the
// longest frame of the whole join and of the map's arrival and after it
// (those few frames included: the first keeping of the picture is one of
// the join's frames), the time from the last map chunk (the state message
// that ends the transfer) until the whole map is drawn, and the longest of
// the few frames after that. Needs a display (xvfb-run).
#include <benchmark/benchmark.h>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench_client.h"
#include "bench_map.h"
#include "chunk.h"
#include "frametime.h"
#include "hud.h"
#include "hud_connecting.h"
#include "hud_serverlist.h"
#include "map.h"
#include "network.h"
#include "testserver.h"
#include "window.h"

namespace {

// With CUBEWARD_JOIN_TRACE set, the longest frames of every join are
// printed with their phases as the frame timing records them (without its
// glFinish, the renderer's drawing counts under "rest", where the swap
// waits for it); with CUBEWARD_JOIN_TRACE=all, every frame from the
// connecting screen on. Where the time of a long frame went.
struct join_frame {
    double at, length, phase[FRAMETIME_PHASES], rest;
    int uploads;
    char stage; // b browser, c connecting, l map loading, i in the match, o after all is drawn
};

static std::vector<join_frame> join_trace;

static char join_stage(void) {
    if(hud_active == &hud_ingame)
        return network_map_loading ? 'l' : 'i';
    return hud_active == &hud_serverlist ? 'b' : 'c';
}

static void join_trace_frame(double began, double start, double frame, char stage) {
    if(!getenv("CUBEWARD_JOIN_TRACE"))
        return;
    join_frame f = {start - began, frame, {}, frametime_last_rest(), chunk_upload_count(), stage};
    for(int p = 0; p < FRAMETIME_PHASES; p++)
        f.phase[p] = frametime_last(p);
    join_trace.push_back(f);
}

static void join_trace_line(const join_frame& f) {
    fprintf(stderr, "  %7.1f %5.1f %c: %5.1f %5.1f %5.1f %5.1f %5.1f %5.1f  %d\n", f.at * 1000.0, f.length * 1000.0, f.stage,
            f.phase[FRAMETIME_WORLD], f.phase[FRAMETIME_UPLOAD], f.phase[FRAMETIME_OVERLAY_3D], f.phase[FRAMETIME_PASS_2D],
            f.phase[FRAMETIME_NETWORK], f.rest, f.uploads);
}

static void join_trace_print(void) {
    if(join_trace.empty())
        return;
    fprintf(stderr, "%zu frames; at ms, frame ms, stage (c connecting, l loading, i match, o all drawn): world upload 3d "
                    "2d network rest, meshes uploaded so far\n",
            join_trace.size());
    if(strcmp(getenv("CUBEWARD_JOIN_TRACE"), "all") == 0) {
        for(const join_frame& f : join_trace)
            if(f.stage != 'b')
                join_trace_line(f);
    } else {
        std::vector<join_frame> longest = join_trace;
        std::sort(longest.begin(), longest.end(),
                  [](const join_frame& a, const join_frame& b) { return a.length > b.length; });
        longest.resize(std::min<size_t>(longest.size(), 6));
        for(const join_frame& f : longest)
            join_trace_line(f);
    }
    join_trace.clear();
}

struct join_times {
    double longest, longest_after_transfer, to_drawn, total, overview;
    bool done;
};

join_times join_once(TestServer& server, bool keep_cache) {
    join_times t = {0.0, 0.0, 0.0, 0.0, 0.0, false};
    server.run(testserver_greeting(TestServerGreeting{}, bench_realistic_vxl()));
    hud_change(&hud_serverlist);
    float last = (float)window_time();
    main_frame(&last);
    std::string address = "cbx://127.0.0.1:" + std::to_string(server.port());
    double began = window_time(), transfer_end = 0.0;
    network_map_total = 0; // as before any map: the transfer's end is seen
    serverlist_join_address(address.c_str(), "Scripted", nullptr);
    while(window_time() - began < 60.0) {
        double start = window_time();
        bool loading = network_map_loading || network_map_total == 0;
        main_frame(&last);
        double now = window_time(), frame = now - start;
        t.longest = std::max(t.longest, frame);
        join_trace_frame(began, start, frame, join_stage());
        if(transfer_end > 0.0)
            t.longest_after_transfer = std::max(t.longest_after_transfer, frame);
        // The frame in which the last chunk's state message came.
        if(loading && hud_active == &hud_ingame && !network_map_loading && network_map_total > 0) {
            transfer_end = start;
            t.longest_after_transfer = frame;
        }
        if(transfer_end > 0.0 && chunk_all_done()) {
            t.to_drawn = now - transfer_end;
            t.total = now - began;
            t.done = true;
            for(int k = 0; k < 4; k++) {
                double before = window_time();
                main_frame(&last);
                double frame = window_time() - before;
                t.overview = std::max(t.overview, frame);
                t.longest = std::max(t.longest, frame);
                t.longest_after_transfer = std::max(t.longest_after_transfer, frame);
                join_trace_frame(began, before, frame, 'o');
            }
            break;
        }
    }
    if(!t.done)
        fprintf(stderr, "not done: %.1f s, screen %s, loading %d total %u connected %d phase %d transfer_end %f chunks %d\n",
                window_time() - began, hud_active == &hud_ingame ? "ingame" : "other", network_map_loading,
                network_map_total, network_connected, network_connect_phase(), transfer_end, chunk_all_done());
    join_trace_print();
    network_disconnect();
    hud_change(&hud_serverlist);
    network_cache_wait();
    // The browser hands the store's memory back a second after a match.
    map_release();
    if(keep_cache)
        return t;
    // Every join is a first one: the map is not taken from the cache.
    DIR* cache = opendir("cache");
    while(struct dirent* entry = cache ? readdir(cache) : nullptr)
        if(entry->d_name[0] != '.')
            unlinkat(dirfd(cache), entry->d_name, 0);
    if(cache)
        closedir(cache);
    return t;
}

// The joins of one benchmark: first ones (nothing in the map cache), or
// joins again to a map the cache holds (one join before them fills it).
void join_realistic(benchmark::State& state, bool cached) {
    if(!bench_client_start(128.0F)) {
        state.SkipWithError("no display");
        return;
    }
    // The map cache of the joins in a folder of their own.
    static char folder[] = "/tmp/cubeward-join-XXXXXX";
    if(!folder[0] || (folder[20] == 'X' && !mkdtemp(folder)) || chdir(folder) != 0) {
        state.SkipWithError("no folder for the cache");
        return;
    }
    TestServer server;
    if(!server.start(0)) {
        state.SkipWithError("no server");
        return;
    }
    if(cached && !join_once(server, true).done) {
        state.SkipWithError("the join that fills the cache did not finish");
        return;
    }
    double longest = 0.0, after = 0.0, to_drawn = 0.0, overview = 0.0;
    for(auto _ : state) {
        join_times t = join_once(server, cached);
        if(!t.done) {
            state.SkipWithError("the join did not finish");
            return;
        }
        state.SetIterationTime(t.total);
        longest = std::max(longest, t.longest);
        after = std::max(after, t.longest_after_transfer);
        to_drawn = std::max(to_drawn, t.to_drawn);
        overview = std::max(overview, t.overview);
    }
    state.counters["longest_frame_ms"] = longest * 1000.0;
    state.counters["longest_from_last_chunk_ms"] = after * 1000.0;
    state.counters["last_chunk_to_drawn_ms"] = to_drawn * 1000.0;
    state.counters["overview_frame_ms"] = overview * 1000.0;
}

void join_realistic_map(benchmark::State& state) {
    join_realistic(state, false);
}

void join_cached_map(benchmark::State& state) {
    join_realistic(state, true);
}

} // namespace

BENCHMARK(join_realistic_map)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(join_cached_map)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
