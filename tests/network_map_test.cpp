// Map transfer against the test server: chunks of any size, the decoded
// map equal to the source, the cache under the map's CRC-32 and its lookup,
// the short PacketMapStart, and damaged streams that change nothing.

#include <gtest/gtest.h>

#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <string>
#include <vector>

#include "config.h"
#include "file.h"
#include "map.h"
#include "match.h"
#include "netclient.h"
#include "network.h"
#include "testmap.h"

namespace {

struct TestMap {
    std::vector<uint8_t> vxl;
    std::vector<uint8_t> zlib;
    uint32_t crc;
};

// Generating and compressing takes a while under the sanitizers: once each.
const TestMap& test_map(int which) {
    static TestMap maps[2];
    TestMap& m = maps[which];
    if(m.vxl.empty()) {
        // Map 1 scatters its colours widely, so its stream exceeds 1 MiB.
        m.vxl = testmap_vxl(testmap_generate(which ? 77 : 5, which ? 48 : 8));
        m.zlib = testmap_zlib(m.vxl, 6);
        m.crc = testmap_crc32(m.vxl);
    }
    return m;
}

std::string cache_name(uint32_t crc) {
    char name[32];
    snprintf(name, sizeof(name), "cache/%08X.vxl", crc);
    return name;
}

std::vector<std::string> cache_files() {
    std::vector<std::string> names;
    DIR* d = opendir("cache");
    if(!d)
        return names;
    while(struct dirent* e = readdir(d)) {
        if(e->d_name[0] != '.')
            names.push_back(e->d_name);
    }
    closedir(d);
    return names;
}

// The map store as VXL: equal bytes mean every block is as the source
// (solidity everywhere, colours wherever a block can be seen).
std::vector<uint8_t> current_map() {
    size_t length;
    uint8_t* data = map_vxl_encode_world(&length);
    std::vector<uint8_t> out(data, data + length);
    free(data);
    return out;
}

class NetworkMapTest : public NetworkTest {
  protected:
    void SetUp() override {
        NetworkTest::SetUp();
        map_init(); // all air
    }

    std::vector<TestServerAction> transfer(const TestMap& m, size_t chunk, bool long_form) {
        auto actions = testserver_map(m.zlib, chunk, long_form, m.crc, "testmap");
        actions.push_back(testserver_packet(testserver_state(GAMEMODE_CTF, 3)));
        return actions;
    }

    // Connects, plays the actions and waits until the transfer is over and
    // its cache file written.
    void receive(const std::vector<TestServerAction>& actions) {
        receive_map(actions);
        network_cache_wait();
    }

    // The same up to the map in the store: the cache file may still be on
    // its way.
    void receive_map(const std::vector<TestServerAction>& actions) {
        server.on_connect(actions);
        ASSERT_TRUE(network_connect(address().c_str()));
        ASSERT_TRUE(pump_until([&] { return server.idle() && !network_map_loading; }, 60));
    }
};

// The map is in the store before its cache file is written; the file shows
// up under its name whole or not at all.
TEST_F(NetworkMapTest, CacheFileFollowsTheShownMapAndIsNeverTorn) {
    const TestMap& m = test_map(1);
    std::string name = cache_name(m.crc), whole(m.vxl.begin(), m.vxl.end());
    receive_map(transfer(m, 0, true));
    EXPECT_TRUE(current_map() == m.vxl);
    bool torn = false;
    EXPECT_TRUE(pump_until([&] {
        if(!file_exists(name.c_str()))
            return false;
        torn = read_file(name) != whole;
        return true;
    }, 30));
    EXPECT_FALSE(torn);
    network_cache_wait();
    EXPECT_EQ(cache_files().size(), 1u) << "no temporary file left";
}

// A cache file of `bytes` bytes last used `age` seconds ago.
void cache_file_aged(const std::string& name, size_t bytes, int age) {
    mkdir("cache", 0755);
    write_file("cache/" + name, std::string(bytes, 'x'));
    struct timespec times[2];
    clock_gettime(CLOCK_REALTIME, &times[0]);
    times[0].tv_sec -= age;
    times[1] = times[0];
    utimensat(AT_FDCWD, ("cache/" + name).c_str(), times, 0);
}

bool cached(const std::string& name) {
    return file_exists(("cache/" + name).c_str());
}

// Past the bound the least recently used maps go: a received map is the
// newest, one taken from the cache becomes the newest.
TEST_F(NetworkMapTest, TheCacheKeepsTheMostRecentlyUsedMaps) {
    cache_file_aged("00000001.vxl", 100, 300);
    cache_file_aged("00000002.vxl", 100, 200);
    cache_file_aged("00000003.vxl", 100, 100);
    cache_file_aged("00000004.vxl.123.tmp", 100, 400); // not a map
    settings.map_cache_maps = 3;
    const TestMap& m = test_map(0);
    receive(transfer(m, 0, true));
    settings.map_cache_maps = 32;
    EXPECT_TRUE(file_exists(cache_name(m.crc).c_str()));
    EXPECT_FALSE(cached("00000001.vxl")) << "the oldest went";
    EXPECT_TRUE(cached("00000002.vxl"));
    EXPECT_TRUE(cached("00000003.vxl"));
    EXPECT_TRUE(cached("00000004.vxl.123.tmp")) << "only maps count";

    // Taking a map from the cache makes it the newest: made the oldest
    // first, it outlives 2 once it was used.
    network_disconnect();
    std::string received = cache_name(m.crc);
    struct timespec old[2] = {{time(nullptr) - 500, 0}, {time(nullptr) - 500, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, received.c_str(), old, 0), 0);
    receive(transfer(m, 0, true));
    EXPECT_TRUE(network_map_cached);
    network_cache_trim(2, 1LL << 40);
    EXPECT_FALSE(cached("00000002.vxl"));
    EXPECT_TRUE(cached("00000003.vxl"));
    EXPECT_TRUE(file_exists(cache_name(m.crc).c_str()));

    // The byte bound: the newest stays even alone over it.
    network_cache_trim(32, 10);
    EXPECT_FALSE(cached("00000003.vxl"));
    EXPECT_TRUE(file_exists(cache_name(m.crc).c_str()));
}

// A second map right behind the first inflates into the same buffer the
// first one's cache write reads: it waits for that write, and both files
// hold their own map.
TEST_F(NetworkMapTest, TwoMapsInARowAreBothCachedWhole) {
    const TestMap& first = test_map(0);
    const TestMap& second = test_map(1);
    auto actions = transfer(first, 0, true);
    auto more = transfer(second, 0, true);
    actions.insert(actions.end(), more.begin(), more.end());
    receive(actions);
    EXPECT_TRUE(current_map() == second.vxl);
    EXPECT_TRUE(read_file(cache_name(first.crc)) == std::string(first.vxl.begin(), first.vxl.end()));
    EXPECT_TRUE(read_file(cache_name(second.crc)) == std::string(second.vxl.begin(), second.vxl.end()));
    EXPECT_EQ(cache_files().size(), 2u);
}

TEST_F(NetworkMapTest, ManySmallChunksDecodeToTheSourceAndAreCached) {
    const TestMap& m = test_map(0);
    ASSERT_GT(m.zlib.size() / 1000, 100u) << "many chunks";
    receive(transfer(m, 1000, true));
    EXPECT_EQ(network_map_received, (int)m.zlib.size());
    EXPECT_EQ(network_map_total, (uint32_t)m.zlib.size());
    EXPECT_FALSE(network_map_cached);
    EXPECT_TRUE(current_map() == m.vxl) << "decoded block for block";
    ASSERT_TRUE(file_exists(cache_name(m.crc).c_str()));
    EXPECT_TRUE(read_file(cache_name(m.crc)) == std::string(m.vxl.begin(), m.vxl.end()));
    EXPECT_EQ(cache_files().size(), 1u) << "no temporary file left";
    auto cached = sent(PACKET_MAP_CACHED);
    ASSERT_EQ(cached.size(), 1u);
    EXPECT_EQ(cached[0].payload, std::vector<uint8_t>{0});
}

// A map whose stream inflates to far more than its columns (a tail of
// zeros): the map loads, and the cache file holds the map's own bytes only,
// under the name of what arrived, where the next connection finds it.
TEST_F(NetworkMapTest, AnAmplifiedTailIsNeverCached) {
    TestMap padded;
    padded.vxl = test_map(0).vxl;
    padded.vxl.resize(padded.vxl.size() + ((size_t)16 << 20), 0);
    padded.zlib = testmap_zlib(padded.vxl, 6);
    padded.crc = testmap_crc32(padded.vxl);
    receive(transfer(padded, 8192, true));
    const std::vector<uint8_t>& vxl = test_map(0).vxl;
    EXPECT_TRUE(current_map() == vxl);
    ASSERT_TRUE(file_exists(cache_name(padded.crc).c_str()));
    EXPECT_EQ(read_file(cache_name(padded.crc)).size(), vxl.size()) << "no larger than the map";
    network_disconnect();
    map_init();
    ASSERT_TRUE(network_connect(address().c_str()));
    ASSERT_TRUE(pump_until([&] { return server.idle() && !network_map_loading; }, 60));
    EXPECT_TRUE(network_map_cached);
    EXPECT_TRUE(current_map() == vxl);
}

// A server that keeps the link but stops sending the map: after the
// silence the client leaves with the reason on screen (the silence is
// shortened here; the client's own is NETWORK_MAP_STALL).
TEST_F(NetworkMapTest, AServerThatStopsSendingTheMapIsLeftWithTheReason) {
    const TestMap& m = test_map(0);
    std::vector<TestServerAction> actions = testserver_map(m.zlib, 8192, true, m.crc, "testmap");
    actions.resize(3); // the start and two chunks
    actions.push_back(testserver_wait(30.0));
    network_set_map_stall(1.5); // past the first second that network_connect waits for
    server.on_connect(actions);
    ASSERT_TRUE(network_connect(address().c_str()));
    EXPECT_TRUE(pump_until([] { return !network_connected; }, 20));
    network_set_map_stall(NETWORK_MAP_STALL);
    EXPECT_STREQ(network_disconnect_reason(), NETWORK_REASON_MAP_STALLED);
    EXPECT_STREQ(notice.text, "The server stopped sending the map");
    EXPECT_EQ(network_map_loading, 0);
}

TEST_F(NetworkMapTest, OneChunkOverOneMegabyte) {
    const TestMap& m = test_map(1);
    ASSERT_GT(m.zlib.size(), 1048576u);
    receive(transfer(m, 0, true)); // 0: everything in one chunk
    EXPECT_EQ(network_map_received, (int)m.zlib.size());
    EXPECT_TRUE(current_map() == m.vxl);
    EXPECT_TRUE(file_exists(cache_name(m.crc).c_str()));
}

TEST_F(NetworkMapTest, SecondConnectionFindsTheMapInTheCache) {
    const TestMap& m = test_map(0);
    receive(transfer(m, 4096, true));
    network_disconnect();
    map_init();
    server.clear_messages();
    // The server still sends its chunks: they are stored, not inflated.
    ASSERT_TRUE(network_connect(address().c_str()));
    ASSERT_TRUE(pump_until([&] { return server.idle() && !network_map_loading; }, 60));
    auto cached = sent(PACKET_MAP_CACHED);
    ASSERT_EQ(cached.size(), 1u);
    EXPECT_EQ(cached[0].payload, std::vector<uint8_t>{1});
    EXPECT_TRUE(network_map_cached);
    EXPECT_TRUE(current_map() == m.vxl);
}

TEST_F(NetworkMapTest, ShortMapStartNeverLooksUpTheCache) {
    const TestMap& m = test_map(0);
    // A cache file under the map's name holding another map: a lookup would
    // load it.
    mkdir("cache", 0755);
    std::vector<uint8_t> other = testmap_vxl(std::vector<uint32_t>((size_t)512 * 64 * 512, MAP_AIR));
    write_file(cache_name(m.crc), std::string(other.begin(), other.end()));
    LogCapture log;
    receive(transfer(m, 8192, false));
    EXPECT_TRUE(sent(PACKET_MAP_CACHED).empty());
    EXPECT_FALSE(network_map_cached);
    EXPECT_TRUE(current_map() == m.vxl) << "inflated from the chunks";
    EXPECT_FALSE(log.contains("map crc32"));
}

TEST_F(NetworkMapTest, AnnouncedCrcBytesNameTheCacheFile) {
    // CRC bytes 0A 0B 0C 0D in arrival order look up cache/0A0B0C0D.vxl.
    LogCapture log;
    const uint8_t start[] = {0, 0, 1, 0, 0x0A, 0x0B, 0x0C, 0x0D, 'm', 0};
    server.on_connect({testserver_send(PACKET_MAP_START, start, sizeof(start))});
    ASSERT_TRUE(network_connect(address().c_str()));
    ASSERT_TRUE(pump_until([&] { return !sent(PACKET_MAP_CACHED).empty(); }, 10));
    EXPECT_TRUE(log.contains("cache/0A0B0C0D.vxl"));
    EXPECT_TRUE(log.contains("map crc32: 0x0D0C0B0A"));
    EXPECT_TRUE(log.contains("map name: m"));
    EXPECT_EQ(network_map_total, 65536u);
}

class NetworkDamagedMapTest : public NetworkMapTest, public ::testing::WithParamInterface<int> {};

TEST_P(NetworkDamagedMapTest, KeepsThePreviousMapAndWritesNoCache) {
    const TestMap& good = test_map(0);
    receive(transfer(good, 16384, true));
    ASSERT_TRUE(current_map() == good.vxl);
    ASSERT_EQ(cache_files().size(), 1u);

    const TestMap& next = test_map(1);
    std::vector<uint8_t> damaged = next.zlib;
    if(GetParam() == 0) {
        damaged.resize(damaged.size() / 2); // truncated
    } else if(GetParam() == 1) {
        for(size_t i = 100; i < damaged.size(); i += 997)
            damaged[i] ^= 0x5A; // corrupt
    } else {
        damaged.assign(damaged.size(), 0xFF); // not zlib at all
    }
    TestMap bad{next.vxl, damaged, next.crc};
    server.run(transfer(bad, 32768, true));
    ASSERT_TRUE(pump_until([&] { return network_map_loading; }, 10));
    ASSERT_TRUE(pump_until([&] { return server.idle() && !network_map_loading; }, 60));
    EXPECT_TRUE(current_map() == good.vxl) << "previous map kept";
    EXPECT_EQ(cache_files().size(), 1u) << "nothing written to the cache";
    EXPECT_TRUE(network_connected);
}

INSTANTIATE_TEST_SUITE_P(Streams, NetworkDamagedMapTest, ::testing::Values(0, 1, 2));

// What can lie under a cache entry's name instead of a map: each is refused
// or found damaged with a line naming it, and the map is asked for again.
class NetworkBadCacheTest : public NetworkMapTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(NetworkBadCacheTest, IsAskedForAgain) {
    const TestMap& m = test_map(0);
    std::string name = cache_name(m.crc), kind = GetParam();
    mkdir("cache", 0755);
    if(kind == "fifo")
        ASSERT_EQ(mkfifo(name.c_str(), 0644), 0);
    else if(kind == "directory")
        ASSERT_EQ(mkdir(name.c_str(), 0755), 0);
    else if(kind == "devzero")
        ASSERT_EQ(symlink("/dev/zero", name.c_str()), 0);
    else if(kind == "huge")
        ASSERT_EQ(close(creat(name.c_str(), 0644)) | truncate(name.c_str(), (off_t)1 << 31), 0) << "sparse, 2 GB";
    else
        write_file(name, std::string(m.vxl.begin(), m.vxl.begin() + 1000));
    LogCapture log;
    receive(transfer(m, 65536, true));
    auto cached = sent(PACKET_MAP_CACHED);
    ASSERT_EQ(cached.size(), 1u);
    EXPECT_EQ(cached[0].payload, std::vector<uint8_t>{0});
    EXPECT_TRUE(current_map() == m.vxl);
    EXPECT_TRUE(log.contains(name)) << log.text();
}

INSTANTIATE_TEST_SUITE_P(Kinds, NetworkBadCacheTest,
                         ::testing::Values("fifo", "directory", "devzero", "huge", "truncated"));

// A write killed half way leaves NAME.PID.tmp: removed once its process is
// gone, kept while it may still be writing.
TEST_F(NetworkMapTest, StaleTemporaryCacheFilesAreRemoved) {
    pid_t gone = fork();
    if(gone == 0)
        _exit(0);
    ASSERT_GT(gone, 0);
    ASSERT_EQ(waitpid(gone, nullptr, 0), gone);
    mkdir("cache", 0755);
    std::string dead = "cache/0A0B0C0D.vxl." + std::to_string(gone) + ".tmp";
    std::string alive = "cache/0A0B0C0D.vxl." + std::to_string(getpid()) + ".tmp";
    for(const std::string& name : {dead, alive, std::string("cache/notes.tmp"), std::string("cache/0A0B0C0D.vxl")})
        write_file(name, "partial");
    network_cache_sweep();
    EXPECT_FALSE(file_exists(dead.c_str()));
    EXPECT_TRUE(file_exists(alive.c_str()));
    EXPECT_TRUE(file_exists("cache/notes.tmp"));
    EXPECT_TRUE(file_exists("cache/0A0B0C0D.vxl"));
}

TEST_F(NetworkMapTest, MissingCacheFolderIsCreated) {
    const TestMap& m = test_map(0);
    ASSERT_FALSE(file_exists("cache"));
    receive(transfer(m, 65536, true));
    EXPECT_TRUE(file_exists(cache_name(m.crc).c_str()));
}

TEST_F(NetworkMapTest, UnwritableCacheStillLoadsTheMap) {
    const TestMap& m = test_map(0);
    write_file("cache", "a file where the folder should be");
    receive(transfer(m, 65536, true));
    EXPECT_TRUE(current_map() == m.vxl);
}

TEST(NetworkMapDispatch, ChunkWithoutStartAndStateWithoutTransfer) {
    netclient_start();
    LogCapture log;
    const uint8_t chunk[] = {PACKET_MAP_CHUNK, 1, 2, 3};
    network_dispatch(chunk, sizeof(chunk));
    EXPECT_TRUE(log.contains("without a map transfer"));
    PacketStateData state = testserver_state(GAMEMODE_TC, 1);
    uint8_t packet[1 + PACKET_PAYLOAD_MAX] = {PACKET_STATE_DATA};
    size_t n = packet_write(&state, packet + 1);
    network_dispatch(packet, n + 1);
    EXPECT_TRUE(log.contains("map data was "));
}

} // namespace
