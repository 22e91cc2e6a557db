// A hostile server's flood of block lines against the client in a match,
// frame by frame on a real 800 x 600 window: the scripted server on
// loopback greets the client with the realistic generated map, and once
// every chunk is drawn it sends 10,000 PacketBlockLine messages a second
// for CUBEWARD_FLOOD_SECONDS (10 by default), over the whole map (every
// chunk made stale again and again) or over 16 columns (one chunk).
// Counters:
//   fps_before, fps_flood, fps_after_2s  frames a second before, during and
//                                        in the first 2 s after the flood
//   recovery_s    from the flood's end to the end of the last frame that is
//                 still slow (longer than twice the slowest tenth of the
//                 frames before the flood, and at least 20 ms)
//   drained_s     from the flood's end until nothing of it is left: the
//                 server has sent everything and every message was
//                 acknowledged, the client's backlog is empty, every chunk
//                 rebuilt
//   rss_growth_mib  the peak resident size during and after the flood over
//                   the size before it
//   backlog_max_kib, chunk_queue_max  the largest received-message backlog
//                                     and rebuild queue seen at a frame
// Needs a display (xvfb-run).
#include <benchmark/benchmark.h>

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_client.h"
#include "bench_map.h"
#include "chunk.h"
#include "hud.h"
#include "hud_serverlist.h"
#include "log.h"
#include "map.h"
#include "network.h"
#include "testserver.h"
#include "window.h"

namespace {

double resident_mib() {
    long pages = 0, resident = 0;
    FILE* f = fopen("/proc/self/statm", "r");
    if(!f)
        return 0.0;
    if(fscanf(f, "%ld %ld", &pages, &resident) != 2)
        resident = 0;
    fclose(f);
    return (double)resident * (double)sysconf(_SC_PAGESIZE) / (1024.0 * 1024.0);
}

struct Frame {
    double end, length;
};

// The frame loop's clock of the last frame.
float last_frame;

// Runs frames until `done` or `seconds` have passed; the frames are added
// to `frames`.
template <typename F> bool run_frames(std::vector<Frame>* frames, double seconds, F done) {
    float& last = last_frame;
    if(last == 0.0F)
        last = (float)window_time();
    double until = window_time() + seconds;
    while(window_time() < until) {
        double start = window_time();
        main_frame(&last);
        double end = window_time();
        frames->push_back({end, end - start});
        if(done())
            return true;
    }
    return false;
}

double fps_between(const std::vector<Frame>& frames, double from, double to) {
    long n = std::count_if(frames.begin(), frames.end(), [&](const Frame& f) { return f.end > from && f.end <= to; });
    return to > from ? (double)n / (to - from) : 0.0;
}

// A folder of its own for the map cache (every join a first one), with
// the run directory's other entries linked in (the fonts are read when
// text is first drawn).
bool enter_folder() {
    static char folder[] = "/tmp/cubeward-flood-XXXXXX";
    if(folder[21] != 'X')
        return chdir(folder) == 0;
    if(!mkdtemp(folder))
        return false;
    // The links and the cache go with the process.
    atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    });
    DIR* run = opendir(CUBEWARD_RUN_DIR);
    while(struct dirent* entry = run ? readdir(run) : nullptr) {
        std::string name = entry->d_name;
        if(name != "." && name != ".." && name != "cache" && name != "logs")
            if(symlink((CUBEWARD_RUN_DIR "/" + name).c_str(), (std::string(folder) + "/" + name).c_str()) != 0)
                perror("symlink");
    }
    if(run)
        closedir(run);
    return chdir(folder) == 0;
}

bool join(TestServer& server) {
    server.run(testserver_greeting(TestServerGreeting{}, bench_realistic_vxl()));
    hud_change(&hud_serverlist);
    std::string address = "cbx://127.0.0.1:" + std::to_string(server.port());
    network_map_total = 0;
    serverlist_join_address(address.c_str(), "Scripted", nullptr);
    std::vector<Frame> frames;
    return run_frames(&frames, 60.0, [] {
        return hud_active == &hud_ingame && !network_map_loading && network_map_total > 0 && chunk_all_done();
    });
}

void flood_block_lines(benchmark::State& state, int spread) {
    if(!bench_client_start(128.0F)) {
        state.SkipWithError("no display");
        return;
    }
    log_set_level(LOG_INFO); // as the client's main sets it: no line per message
    if(!enter_folder()) {
        state.SkipWithError("no folder for the cache");
        return;
    }
    const char* env = getenv("CUBEWARD_FLOOD_SECONDS");
    double seconds = env ? atof(env) : 10.0;
    if(!(seconds > 0.0 && seconds <= 600.0))
        seconds = 10.0;
    for(auto _ : state) {
        TestServer server;
        if(!server.start(0) || !join(server)) {
            state.SkipWithError("the join did not finish");
            return;
        }
        std::vector<Frame> before, flood, after;
        run_frames(&before, 2.0, [] { return false; });
        std::vector<double> lengths;
        for(const Frame& f : before)
            lengths.push_back(f.length);
        std::sort(lengths.begin(), lengths.end());
        double slow = std::max(0.020, 2.0 * lengths[lengths.size() * 9 / 10]);
        double rss_before = resident_mib(), rss_peak = rss_before;
        size_t backlog_max = 0;
        int queue_max = 0;
        auto watch = [&] {
            static int n;
            if(++n % 8 == 0)
                rss_peak = std::max(rss_peak, resident_mib());
            backlog_max = std::max(backlog_max, network_backlog());
            queue_max = std::max(queue_max, chunk_queue_length());
        };
        double begun = window_time();
        server.run({testserver_flood(testserver_block_lines(4096, spread, 7), 10000.0, seconds)});
        run_frames(&flood, seconds + 30.0, [&] {
            watch();
            return window_time() - begun > 0.5 && !server.flooding();
        });
        double ended = window_time();
        long sent = server.flood_sent();
        double drained = -1.0;
        run_frames(&after, 30.0, [&] {
            watch();
            if(drained < 0.0 && server.idle() && network_backlog() == 0 && chunk_all_done())
                drained = window_time() - ended;
            return drained >= 0.0 && window_time() - ended > 5.0;
        });
        double recovery = 0.0;
        for(const Frame& f : after)
            if(f.length > slow)
                recovery = f.end - ended;
        state.counters["fps_before"] = fps_between(before, before.front().end, before.back().end);
        state.counters["fps_flood"] = fps_between(flood, begun, ended);
        state.counters["fps_after_2s"] = fps_between(after, ended, ended + 2.0);
        state.counters["recovery_s"] = recovery;
        state.counters["drained_s"] = drained;
        state.counters["rss_growth_mib"] = rss_peak - rss_before;
        state.counters["backlog_max_kib"] = (double)backlog_max / 1024.0;
        state.counters["chunk_queue_max"] = queue_max;
        state.counters["sent_per_s"] = (double)sent / (ended - begun);
        network_disconnect();
        hud_change(&hud_serverlist);
        network_cache_wait();
    }
}

} // namespace

BENCHMARK_CAPTURE(flood_block_lines, whole_map, 512)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK_CAPTURE(flood_block_lines, one_chunk, 16)->Unit(benchmark::kSecond)->Iterations(1);
