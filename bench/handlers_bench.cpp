// The world update of a full match through the dispatcher: PacketPlayerMotion
// for 32 live remote players, in the 24-byte form (record i is player i) and
// the 25-byte form (records name their player), with every player moving
// each time. The 256-record form shows how it scales.

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "log.h"
#include "map.h"
#include "network.h"
#include "packet.h"
#include "player.h"

namespace {

void start_once() {
    static bool started = false;
    if(started)
        return;
    started = true;
    log_set_level(LOG_INFO);
    map_init();
    players_clear_all();
    network_init();
}

void put_float(std::vector<uint8_t>& out, float v) {
    uint8_t b[4];
    memcpy(b, &v, 4);
    out.insert(out.end(), b, b + 4);
}

// Id byte and `players` records, everyone shifted by `offset` blocks.
std::vector<uint8_t> motion_packet(int players_in_update, int record_size, float offset) {
    std::vector<uint8_t> out = {PACKET_PLAYER_MOTION};
    for(int i = 0; i < players_in_update; i++) {
        if(record_size == 25)
            out.push_back((uint8_t)i);
        put_float(out, 100.0F + i + offset);
        put_float(out, 200.0F + offset);
        put_float(out, 30.0F);
        put_float(out, 0.6F);
        put_float(out, 0.8F);
        put_float(out, 0.0F);
    }
    return out;
}

void BM_PlayerMotion(benchmark::State& state) {
    start_once();
    int count = (int)state.range(0);
    int record_size = (int)state.range(1);
    local_player_id = 255;
    for(int i = 0; i < PLAYER_SLOTS; i++) {
        players[i].connected = i < count;
        players[i].alive = i < count;
    }
    // Two updates far enough apart that every position is stored.
    std::vector<uint8_t> a = motion_packet(count, record_size, 0.0F);
    std::vector<uint8_t> b = motion_packet(count, record_size, 1.0F);
    bool flip = false;
    for(auto _ : state) {
        const std::vector<uint8_t>& p = flip ? b : a;
        network_dispatch(p.data(), p.size());
        flip = !flip;
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * count);
    state.SetBytesProcessed(state.iterations() * (int64_t)(a.size() - 1));
}
BENCHMARK(BM_PlayerMotion)->Args({32, 24})->Args({32, 25})->Args({256, 24});

} // namespace
