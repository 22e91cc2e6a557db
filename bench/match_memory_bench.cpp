// Memory of the client binary in a match: the practice server on the
// realistic generated map with two bots, the client joined by address
// under its own Xvfb, keys 1, 1 choose a team and a gun, and the client
// runs until its resident size stops growing (every chunk meshed and
// uploaded). Counters, in MiB: the peak resident size (VmHWM) and what
// is resident at the end, split by where it lives: the block store, the
// rest of the heap and anonymous memory (where the GL driver keeps its
// copies of the meshes), the driver's compiler library, every other mapped
// file, and the stacks. Needs Xvfb and xdotool; one iteration.
//
// The round trip: the client opens the browser (its peak and resident size
// after it settles), joins the same match by typing the address, plays
// until every chunk is drawn (the peak), leaves (Escape, y) and waits 30 s
// in the browser (what is resident then, and how far above the browser's
// own level, split by mapping class as above). With
// CUBEWARD_BASELINE_CLIENT set, the round trip runs with that binary as
// well (bench_baseline.h).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>

#include "bench_baseline.h"
#include "harness.h"
#include "map.h"

namespace {

constexpr double MIB = 1024.0 * 1024.0;

// A /proc/PID/status field in kB, or -1.
long status_kb(pid_t pid, const char* field) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    size_t n = strlen(field);
    while(std::getline(in, line))
        if(line.compare(0, n, field) == 0 && line[n] == ':')
            return std::stol(line.substr(n + 1));
    return -1;
}

// The class of one mapping of /proc/PID/smaps, from its size, name and
// flags (its VmFlags line).
std::string mapping_class(unsigned long size, const std::string& name, const std::string& flags) {
    if(name.find("libLLVM") != std::string::npos)
        return "llvm";
    if(name == "[stack]")
        return "stack";
    if(!name.empty() && name[0] == '/')
        return "files";
    // The block store: the compact one's space, or the dense one (a client
    // built before the compact store), 64 MiB with the slack of its 2 MiB
    // alignment and offered huge pages ("hg"), which tells it from a thread
    // heap of the same size.
    bool huge = flags.find(" hg") != std::string::npos;
    if(size == MAP_STORE_SPACE_BYTES || (huge && size >= ((size_t)64 << 20) && size <= ((size_t)68 << 20)))
        return "store";
    return "heap";
}

// Resident bytes of every mapping class.
std::map<std::string, double> resident_by_class(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/smaps");
    std::map<std::string, double> out;
    std::string line, current_name;
    unsigned long current_size = 0;
    double current_rss = 0;
    while(std::getline(in, line)) {
        unsigned long start, end;
        char name[512] = "";
        if(sscanf(line.c_str(), "%lx-%lx %*s %*s %*s %*s %511s", &start, &end, name) >= 2 && line.find(':') > 8) {
            current_size = end - start;
            current_name = name;
            current_rss = 0;
        } else if(line.compare(0, 4, "Rss:") == 0) {
            current_rss = std::stod(line.substr(4)) * 1024.0;
        } else if(line.compare(0, 8, "VmFlags:") == 0) {
            // The last line of each mapping.
            out[mapping_class(current_size, current_name, line.substr(8))] += current_rss;
        }
    }
    return out;
}

// Samples the peak until it has stood still for `quiet` seconds (at most
// `limit` seconds in all).
long settled_peak_kb(pid_t pid, double quiet, double limit) {
    using clock = std::chrono::steady_clock;
    auto start = clock::now(), last_rise = start;
    long peak = status_kb(pid, "VmHWM");
    while(std::chrono::duration<double>(clock::now() - start).count() < limit) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        long now = status_kb(pid, "VmHWM");
        if(now < 0)
            break;
        if(now > peak) {
            peak = now;
            last_rise = clock::now();
        }
        if(std::chrono::duration<double>(clock::now() - last_rise).count() >= quiet)
            break;
    }
    return peak;
}

void BM_MatchMemory(benchmark::State& state) {
    for(auto _ : state) {
        ClientRun client(800, 600);
        if(!client.xvfb.ok()) {
            state.SkipWithError("no Xvfb");
            return;
        }
        ChildProcess server;
        SpawnOptions options;
        options.cwd = client.run.path();
        options.output_path = client.run.file("practice.log");
        std::vector<std::string> port;
        if(!server.start({client.run.file("practice"), "--port", "0", "--bots", "2", "--map", "maps/hills.vxl"},
                         options) ||
           !server.wait_output("port ([0-9]+):", HARNESS_TIMEOUT, &port)) {
            state.SkipWithError("the practice server did not start");
            return;
        }
        write_file(client.run.file("config.ini"), "[client]\nxres = 800\nyres = 600\nwindowed = 1\n");
        if(!client.start({"-cbx://127.0.0.1:" + port[1]}) || !client.wait_log("map data was [0-9]+ bytes") ||
           !client.find_window() || !client.key("1") || !client.key("1") ||
           !server.wait_output("joins team 0 with weapon 0")) {
            state.SkipWithError("the client did not join");
            return;
        }
        long peak = settled_peak_kb(client.process.pid, 3.0, 60.0);
        auto parts = resident_by_class(client.process.pid);
        state.counters["peak_MiB"] = peak / 1024.0;
        state.counters["rss_MiB"] = status_kb(client.process.pid, "VmRSS") / 1024.0;
        for(const char* part : {"store", "heap", "llvm", "files", "stack"})
            state.counters[std::string(part) + "_MiB"] = parts[part] / MIB;
        client.close_window();
        int status;
        client.wait_exit(&status);
        server.stop();
    }
}
BENCHMARK(BM_MatchMemory)->Iterations(1)->Unit(benchmark::kSecond);

bool start_practice(ClientRun& client, ChildProcess& server, std::string* port) {
    SpawnOptions options;
    options.cwd = client.run.path();
    options.output_path = client.run.file("practice.log");
    std::vector<std::string> match;
    if(!server.start({client.run.file("practice"), "--port", "0", "--bots", "2", "--map", "maps/hills.vxl"},
                     options) ||
       !server.wait_output("port ([0-9]+):", HARNESS_TIMEOUT, &match))
        return false;
    *port = match[1];
    return true;
}

void match_round_trip(benchmark::State& state, bool baseline) {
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
        ChildProcess server;
        std::string port;
        if(!start_practice(client, server, &port)) {
            state.SkipWithError("the practice server did not start");
            return;
        }
        write_file(client.run.file("config.ini"), "[client]\nxres = 800\nyres = 600\nwindowed = 1\n");
        if(!client.start() || !client.find_window()) {
            state.SkipWithError("the client did not start");
            return;
        }
        pid_t pid = client.process.pid;
        std::this_thread::sleep_for(std::chrono::seconds(3));
        state.counters["browser_peak_MiB"] = status_kb(pid, "VmHWM") / 1024.0;
        double browser = status_kb(pid, "VmRSS") / 1024.0;
        state.counters["browser_rss_MiB"] = browser;
        auto browser_parts = resident_by_class(pid);
        if(!client.key("Escape") || !client.type("127.0.0.1:" + port) || !client.key("Return") ||
           !client.wait_log("map data was [0-9]+ bytes") || !client.key("1") || !client.key("1") ||
           !server.wait_output("joins team 0 with weapon 0") || !client.wait_log("Map on screen")) {
            state.SkipWithError("the client did not join");
            return;
        }
        state.counters["match_peak_MiB"] = settled_peak_kb(pid, 3.0, 60.0) / 1024.0;
        state.counters["match_rss_MiB"] = status_kb(pid, "VmRSS") / 1024.0;
        auto match_parts = resident_by_class(pid);
        state.counters["match_heap_MiB"] = match_parts["heap"] / MIB;
        state.counters["match_store_MiB"] = match_parts["store"] / MIB;
        if(!client.key("Escape") || !client.key("y") || !server.wait_output("\\) left")) {
            state.SkipWithError("the client did not leave");
            return;
        }
        std::this_thread::sleep_for(std::chrono::seconds(30));
        double after = status_kb(pid, "VmRSS") / 1024.0;
        state.counters["after_rss_MiB"] = after;
        state.counters["after_above_browser_MiB"] = after - browser;
        // Where the rise since the browser lives, and the store's share in
        // the browser and the match (given back, it holds nothing).
        auto after_parts = resident_by_class(pid);
        for(const char* part : {"heap", "llvm", "files"})
            state.counters[std::string("after_above_browser_") + part + "_MiB"] =
                (after_parts[part] - browser_parts[part]) / MIB;
        state.counters["browser_store_MiB"] = browser_parts["store"] / MIB;
        state.counters["after_store_MiB"] = after_parts["store"] / MIB;
        client.close_window();
        int status;
        client.wait_exit(&status);
        server.stop();
    }
}
BENCHMARK_CAPTURE(match_round_trip, now, false)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(match_round_trip, baseline, true)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
