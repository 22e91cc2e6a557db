// What recording a match costs. A typical frame at 60 frames a second
// against a busy server: the frame record, a 769-byte world update and two
// small messages, two cursor moves and a key, written through the live
// hooks and flushed to a file, as the frame loop does. Compare with the
// frame time of the standard view (frame_bench). Also the one-off costs (the
// snapshot that begins a mid-match recording, a cached map compressed into
// the file) and how fast a recording reads back.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "../tools/mapgen.h"
#include "config.h"
#include "demo_file.h"
#include "demo_record.h"
#include "demo_snapshot.h"
#include "map.h"
#include "network.h"
#include "packet.h"
#include "player.h"

namespace {

// A scratch folder as the working directory for demos/.
struct ScratchDir {
    ScratchDir() {
        char pattern[] = "/tmp/cubeward-bench-XXXXXX";
        path = mkdtemp(pattern) ? pattern : "/tmp";
        if(chdir(path.c_str()) != 0)
            path.clear();
    }
    ~ScratchDir() {
        std::string command = "rm -rf '" + path + "'";
        if(path.rfind("/tmp/cubeward-bench-", 0) == 0 && system(command.c_str()) != 0)
            fprintf(stderr, "could not remove %s\n", path.c_str());
    }
    std::string path;
};

void load_realistic_map(void) {
    static bool loaded = false;
    if(loaded)
        return;
    loaded = true;
    map_init();
    std::vector<uint32_t> store((size_t)map_size_x * map_size_y * map_size_z);
    mapgen_generate(1, MAPGEN_REALISTIC, store.data());
    size_t length = 0;
    uint8_t* vxl = map_vxl_encode(store.data(), &length);
    map_vxl_load_world(vxl, length);
    free(vxl);
}

void record_frames(benchmark::State& state) {
    ScratchDir dir;
    settings.record_demos = 1;
    network_connected = 1; // the recorder starts only for a connection
    demo_record_connected("127.0.0.1", 32887);
    network_connected = 0;
    if(!demo_recording()) {
        state.SkipWithError("no recording started");
        return;
    }
    std::vector<uint8_t> update(769, 0x41), orientation(13, 0x42), input(3, 0x43);
    update[0] = PACKET_PLAYER_MOTION;
    double clock = 10.0;
    for(auto _ : state) {
        clock += 1.0 / 60.0;
        demo_record_frame(clock, 1.0F / 60.0F);
        demo_record_packet(update.data(), update.size());
        demo_record_packet(orientation.data(), orientation.size());
        demo_record_packet(input.data(), input.size());
        demo_record_cursor(400.0 + clock, 300.0);
        demo_record_cursor(401.0 + clock, 299.0);
        demo_record_key(87, 25, 0, 0);
    }
    demo_record_stop();
    settings.record_demos = 0;
    state.SetBytesProcessed((int64_t)state.iterations() * (5 * 7 + 12 + 769 + 13 + 3 + 16 * 2 + 16));
}

// The frame loop with the recorder idle: the hooks' test of one flag.
void idle_hooks(benchmark::State& state) {
    std::vector<uint8_t> update(769, 0x41);
    double clock = 10.0;
    for(auto _ : state) {
        clock += 1.0 / 60.0;
        demo_record_frame(clock, 1.0F / 60.0F);
        for(int k = 0; k < 3; k++)
            demo_record_packet(update.data(), update.size());
        demo_record_cursor(400.0, 300.0);
        demo_record_cursor(401.0, 299.0);
        demo_record_key(87, 25, 0, 0);
        benchmark::ClobberMemory();
    }
}

// What starting a recording in the middle of a match costs once: the map
// as it stands encoded and compressed, the match state and the players.
void snapshot(benchmark::State& state) {
    load_realistic_map();
    ScratchDir dir;
    struct demo_header h = {};
    for(auto _ : state) {
        struct demo_writer* w = demo_writer_create("snapshot.demo", &h);
        demo_snapshot_write(w);
        state.counters["bytes"] = (double)demo_writer_size(w);
        demo_writer_flush(w);
        state.counters["bytes"] = (double)demo_writer_size(w);
        demo_writer_close(w);
        unlink("snapshot.demo");
    }
}

// A minute of the recorded frames above, read back record by record.
void read_back(benchmark::State& state) {
    ScratchDir dir;
    struct demo_header h = {};
    struct demo_writer* w = demo_writer_create("minute.demo", &h);
    std::vector<uint8_t> frame(DEMO_FRAME_SIZE), update(769, 0x41), cursor(DEMO_CURSOR_SIZE);
    const int frames = 60 * 60;
    for(int k = 0; k < frames; k++) {
        demo_writer_add(w, DEMO_FRAME, frame.data(), frame.size());
        demo_writer_add(w, DEMO_PACKET, update.data(), update.size());
        demo_writer_add(w, DEMO_PACKET, update.data(), 13);
        demo_writer_add(w, DEMO_CURSOR, cursor.data(), cursor.size());
    }
    demo_writer_close(w);
    int64_t records = 0;
    for(auto _ : state) {
        char error[128];
        struct demo_reader* r = demo_reader_open("minute.demo", &h, error, sizeof(error));
        struct demo_record record;
        while(demo_reader_next(r, &record) == 1)
            records++;
        demo_reader_close(r);
    }
    state.SetItemsProcessed(records);
    state.counters["frames_per_s"] =
        benchmark::Counter((double)state.iterations() * frames, benchmark::Counter::kIsRate);
}

} // namespace

BENCHMARK(record_frames)->Unit(benchmark::kMicrosecond);
BENCHMARK(idle_hooks)->Unit(benchmark::kNanosecond);
BENCHMARK(snapshot)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(read_back)->Unit(benchmark::kMillisecond);
