// The end of a map transfer for the realistic generated map: from the
// PacketStateData that follows the last chunk to the decoded map (inflate
// and decode; the cache file is written beside it), split into its parts,
// next to libdeflate's plain inflate of the same stream into a buffer of the
// exact size.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include <libdeflate.h>

#include "log.h"
#include "map.h"
#include "network.h"
#include "player.h"

namespace {

struct Stream {
    std::vector<uint8_t> vxl;
    std::vector<uint8_t> zlib;
    bool ok = false;
};

std::vector<uint8_t> read_binary(const char* path) {
    std::vector<uint8_t> out;
    FILE* f = fopen(path, "rb");
    if(!f)
        return out;
    uint8_t buffer[65536];
    size_t n;
    while((n = fread(buffer, 1, sizeof(buffer), f)) > 0)
        out.insert(out.end(), buffer, buffer + n);
    fclose(f);
    return out;
}

const Stream& realistic_stream() {
    static Stream s;
    if(s.ok || !s.vxl.empty())
        return s;
    s.vxl = read_binary(CUBEWARD_RUN_DIR "/maps/hills.vxl");
    if(s.vxl.empty())
        return s;
    struct libdeflate_compressor* c = libdeflate_alloc_compressor(9);
    s.zlib.resize(libdeflate_zlib_compress_bound(c, s.vxl.size()));
    s.zlib.resize(libdeflate_zlib_compress(c, s.vxl.data(), s.vxl.size(), s.zlib.data(), s.zlib.size()));
    libdeflate_free_compressor(c);
    s.ok = !s.zlib.empty();
    return s;
}

// The realistic stream, or nullptr with the benchmark marked skipped.
const Stream* stream_or_skip(benchmark::State& state) {
    const Stream& s = realistic_stream();
    if(s.ok)
        return &s;
    state.SkipWithError("no maps/hills.vxl in the run directory");
    return nullptr;
}

// The PacketStateData that ends a transfer: a capture-the-flag match.
size_t state_data_payload(uint8_t* payload) {
    PacketStateData data{};
    data.gamemode = GAMEMODE_CTF;
    return packet_write(&data, payload);
}

void start_once() {
    static bool started = false;
    if(started)
        return;
    started = true;
    log_set_level(LOG_WARN);
    char scratch[] = "/tmp/cubeward-network-bench-XXXXXX";
    if(!mkdtemp(scratch) || chdir(scratch) != 0)
        abort();
    map_init();
    players_clear_all();
    network_init();
}

void send_packet(uint8_t id, const uint8_t* payload, size_t length) {
    std::vector<uint8_t> packet(1 + length);
    packet[0] = id;
    if(length)
        memcpy(packet.data() + 1, payload, length);
    network_dispatch(packet.data(), packet.size());
}

// Map start (short form: no cache lookup) and the chunks, untimed.
void deliver_chunks(const Stream& s) {
    uint8_t start[4];
    uint32_t size = (uint32_t)s.zlib.size();
    memcpy(start, &size, 4);
    send_packet(PACKET_MAP_START, start, 4);
    for(size_t offset = 0; offset < s.zlib.size(); offset += 8192) {
        size_t n = std::min<size_t>(8192, s.zlib.size() - offset);
        send_packet(PACKET_MAP_CHUNK, s.zlib.data() + offset, n);
    }
}

void BM_TransferEnd(benchmark::State& state) {
    start_once();
    const Stream* stream = stream_or_skip(state);
    if(!stream)
        return;
    const Stream& s = *stream;
    uint8_t payload[PACKET_PAYLOAD_MAX];
    size_t length = state_data_payload(payload);
    for(auto _ : state) {
        state.PauseTiming();
        network_cache_wait(); // the last iteration's cache write
        deliver_chunks(s);
        state.ResumeTiming();
        send_packet(PACKET_STATE_DATA, payload, length);
    }
    network_cache_wait();
    state.counters["compressed_MiB"] = s.zlib.size() / 1048576.0;
    state.counters["map_MiB"] = s.vxl.size() / 1048576.0;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The last chunk -> map shown against its floor in the same run: each
// iteration times the end of a transfer (PacketStateData in, the map in the
// store and every chunk queued) and then a plain inflate into a warm buffer
// of the exact size followed by the decode. The time reported is the
// transfer's; shown_per_floor is the ratio of the two sums.
void BM_TransferEndOverInflateAndDecode(benchmark::State& state) {
    start_once();
    const Stream* stream = stream_or_skip(state);
    if(!stream)
        return;
    const Stream& s = *stream;
    uint8_t payload[PACKET_PAYLOAD_MAX];
    size_t length = state_data_payload(payload);
    std::vector<uint8_t> out(s.vxl.size());
    struct libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    double shown = 0, floor = 0;
    for(auto _ : state) {
        network_cache_wait();
        deliver_chunks(s);
        auto start = std::chrono::steady_clock::now();
        send_packet(PACKET_STATE_DATA, payload, length);
        double t = seconds_since(start);
        state.SetIterationTime(t);
        shown += t;
        network_cache_wait();
        start = std::chrono::steady_clock::now();
        size_t n = 0;
        libdeflate_zlib_decompress(d, s.zlib.data(), s.zlib.size(), out.data(), out.size(), &n);
        map_vxl_load_world(out.data(), n);
        floor += seconds_since(start);
    }
    libdeflate_free_decompressor(d);
    state.counters["shown_per_floor"] = shown / floor;
}

// What the client does: one call into an output sized for the largest map,
// freshly allocated (its pages are touched as the stream fills them).
void BM_InflateAsTheClient(benchmark::State& state) {
    const Stream* stream = stream_or_skip(state);
    if(!stream)
        return;
    const Stream& s = *stream;
    const size_t bound = MAP_VXL_MAX_BYTES;
    struct libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    for(auto _ : state) {
        uint8_t* out = (uint8_t*)malloc(bound);
        size_t n = 0;
        libdeflate_zlib_decompress(d, s.zlib.data(), s.zlib.size(), out, bound, &n);
        benchmark::DoNotOptimize(out);
        free(out);
        if(n != s.vxl.size())
            state.SkipWithError("inflate failed");
    }
    libdeflate_free_decompressor(d);
    state.SetBytesProcessed(state.iterations() * s.vxl.size());
}

// libdeflate on its own: the exact output size, a warm reused buffer.
void BM_InflatePlain(benchmark::State& state) {
    const Stream* stream = stream_or_skip(state);
    if(!stream)
        return;
    const Stream& s = *stream;
    std::vector<uint8_t> out(s.vxl.size());
    struct libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    for(auto _ : state) {
        size_t n = 0;
        libdeflate_zlib_decompress(d, s.zlib.data(), s.zlib.size(), out.data(), out.size(), &n);
        benchmark::DoNotOptimize(out.data());
    }
    libdeflate_free_decompressor(d);
    state.SetBytesProcessed(state.iterations() * s.vxl.size());
}

void BM_Decode(benchmark::State& state) {
    start_once();
    const Stream* stream = stream_or_skip(state);
    if(!stream)
        return;
    const Stream& s = *stream;
    for(auto _ : state)
        benchmark::DoNotOptimize(map_vxl_load_world(s.vxl.data(), s.vxl.size()));
    state.SetBytesProcessed(state.iterations() * s.vxl.size());
}

void BM_Crc32(benchmark::State& state) {
    const Stream* stream = stream_or_skip(state);
    if(!stream)
        return;
    const Stream& s = *stream;
    for(auto _ : state)
        benchmark::DoNotOptimize(libdeflate_crc32(0, s.vxl.data(), s.vxl.size()));
    state.SetBytesProcessed(state.iterations() * s.vxl.size());
}

BENCHMARK(BM_TransferEnd)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TransferEndOverInflateAndDecode)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InflateAsTheClient)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InflatePlain)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Decode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Crc32)->Unit(benchmark::kMillisecond);

} // namespace
