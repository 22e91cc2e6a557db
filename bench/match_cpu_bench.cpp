// Processor time of the client binary while nobody plays: the server
// browser on screen with an empty list, the browser's window unmapped,
// and a practice match (realistic generated map, two bots, team and gun
// chosen) on screen and unmapped. Each view settles for a few seconds and
// is then measured over five seconds of wall time; the counter cpu_pct is
// the client's user and system time over that wall time in percent of one
// core (so two busy cores read 200). 800 x 600 under its own Xvfb, OpenAL's
// null output. Needs Xvfb and xdotool; one iteration each.
//
// CUBEWARD_BASELINE_CLIENT, when set, names another client binary; every
// view then also runs with it (the "baseline" runs), so that an older build
// and this one are measured side by side in one run.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "bench_baseline.h"
#include "harness.h"

namespace {

enum view { BROWSER, BROWSER_UNMAPPED, MATCH, MATCH_UNMAPPED };

// utime + stime of a process in seconds, or -1.
double cpu_seconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t close = text.rfind(')');
    if(close == std::string::npos)
        return -1.0;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    // After the name: state is field 3, utime field 14 and stime field 15.
    for(int k = 3; k <= 15 && fields >> field; k++) {
        if(k == 14)
            utime = std::stoull(field);
        if(k == 15)
            stime = std::stoull(field);
    }
    return (double)(utime + stime) / (double)sysconf(_SC_CLK_TCK);
}

// Percent of one core the process used over `seconds` of wall time.
double cpu_percent(pid_t pid, double seconds) {
    auto start = std::chrono::steady_clock::now();
    double before = cpu_seconds(pid);
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    double after = cpu_seconds(pid);
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return before < 0.0 || after < 0.0 ? -1.0 : 100.0 * (after - before) / wall;
}

bool join_match(ClientRun& client, ChildProcess& server, std::string* why) {
    SpawnOptions options;
    options.cwd = client.run.path();
    options.output_path = client.run.file("practice.log");
    std::vector<std::string> port;
    if(!server.start({client.run.file("practice"), "--port", "0", "--bots", "2", "--map", "maps/hills.vxl"},
                     options) ||
       !server.wait_output("port ([0-9]+):", HARNESS_TIMEOUT, &port)) {
        *why = "the practice server did not start";
        return false;
    }
    if(!client.start({"-cbx://127.0.0.1:" + port[1]}) || !client.wait_log("map data was [0-9]+ bytes") ||
       !client.find_window() || !client.key("1") || !client.key("1") ||
       !server.wait_output("joins team 0 with weapon 0") || !client.wait_log("Map on screen")) {
        *why = "the client did not join";
        return false;
    }
    return true;
}

void idle_cpu(benchmark::State& state, view shown, bool baseline) {
    for(auto _ : state) {
        ClientRun client(800, 600);
        if(!client.xvfb.ok()) {
            state.SkipWithError("no Xvfb");
            return;
        }
        if(baseline && !bench_use_baseline(client.run)) {
            state.SkipWithError("CUBEWARD_BASELINE_CLIENT names no client");
            return;
        }
        write_file(client.run.file("config.ini"), "[client]\nxres = 800\nyres = 600\nwindowed = 1\n");
        ChildProcess server;
        std::string why;
        bool match = shown == MATCH || shown == MATCH_UNMAPPED;
        if(match ? !join_match(client, server, &why) : !(client.start() && client.find_window())) {
            state.SkipWithError(why.empty() ? "the client did not start" : why.c_str());
            return;
        }
        if((shown == BROWSER_UNMAPPED || shown == MATCH_UNMAPPED) && !client.xdotool({"windowunmap", client.window})) {
            state.SkipWithError("xdotool could not unmap the window");
            return;
        }
        std::this_thread::sleep_for(std::chrono::seconds(3));
        state.counters["cpu_pct"] = cpu_percent(client.process.pid, 5.0);
        if(shown == BROWSER_UNMAPPED || shown == MATCH_UNMAPPED)
            client.xdotool({"windowmap", client.window});
        client.close_window();
        int status;
        client.wait_exit(&status);
        server.stop();
    }
}

} // namespace

BENCHMARK_CAPTURE(idle_cpu, browser, BROWSER, false)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(idle_cpu, browser_baseline, BROWSER, true)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(idle_cpu, browser_unmapped, BROWSER_UNMAPPED, false)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(idle_cpu, browser_unmapped_baseline, BROWSER_UNMAPPED, true)
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(idle_cpu, match, MATCH, false)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(idle_cpu, match_baseline, MATCH, true)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(idle_cpu, match_unmapped, MATCH_UNMAPPED, false)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(idle_cpu, match_unmapped_baseline, MATCH_UNMAPPED, true)->Iterations(1)->Unit(benchmark::kSecond);
