// The client binary joins the test server on loopback from the command
// line, receives the map, caches it, and draws it.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "harness.h"
#include "packet.h"
#include "testmap.h"
#include "testserver.h"

namespace {

std::vector<uint8_t> realistic_vxl() {
    std::string bundled = read_file(CUBEWARD_RUN_DIR "/maps/hills.vxl");
    if(!bundled.empty())
        return std::vector<uint8_t>(bundled.begin(), bundled.end());
    return testmap_vxl(testmap_generate(1, 8));
}

// A scripted server that sends `vxl` as the map "hills" (best compression)
// and a capture-the-flag state to every client, and the client started
// against it from the command line in a 640 x 480 window.
::testing::AssertionResult serve_map_and_start(TestServer& server, ClientRun& client, const std::vector<uint8_t>& vxl) {
    std::vector<TestServerAction> actions = testserver_map(testmap_zlib(vxl, 9), 8192, true, testmap_crc32(vxl), "hills");
    actions.push_back(testserver_packet(testserver_state(GAMEMODE_CTF, 0)));
    server.on_connect(actions);
    if(!server.start(0))
        return ::testing::AssertionFailure() << "the scripted server did not start";
    if(!client.xvfb.ok())
        return ::testing::AssertionFailure() << "no display for the client";
    write_file(client.run.file("config.ini"), "[client]\nxres = 640\nyres = 480\nwindowed = 1\n");
    if(!client.start({"-cbx://127.0.0.1:" + std::to_string(server.port())}))
        return ::testing::AssertionFailure() << "the client did not start";
    return ::testing::AssertionSuccess();
}

// Pixels that are neither black nor the sky's colour, and how many
// different colours they have: terrain is many shades.
void terrain_pixels(const Png& png, int* count, size_t* shades) {
    std::set<uint32_t> colours;
    *count = 0;
    for(unsigned y = 0; y < png.height; y += 4) {
        for(unsigned x = 0; x < png.width; x += 4) {
            auto p = png.pixel(x, y);
            bool black = p[0] < 8 && p[1] < 8 && p[2] < 8;
            bool sky = std::abs(p[0] - 128) < 6 && std::abs(p[1] - 232) < 6 && p[2] > 248;
            if(black || sky)
                continue;
            (*count)++;
            colours.insert((uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16);
        }
    }
    *shades = colours.size();
}

TEST(E2eNetwork, JoinsFromTheCommandLineReceivesAndDrawsTheMap) {
    std::vector<uint8_t> vxl = realistic_vxl();
    uint32_t crc = testmap_crc32(vxl);
    TestServer server;
    ClientRun client(800, 600);
    ASSERT_TRUE(serve_map_and_start(server, client, vxl));
    ASSERT_TRUE(client.wait_log("Connection to cbx://127\\.0\\.0\\.1:[0-9]+ successful")) << client.log();
    ASSERT_TRUE(client.wait_log("map data was [0-9]+ bytes")) << client.log();

    // The map went to the cache under its CRC-32, and the server heard that
    // it was not cached before.
    char name[32];
    snprintf(name, sizeof(name), "cache/%08X.vxl", crc);
    ASSERT_TRUE(wait_for_file(client.run.file(name))) << client.log();
    ASSERT_TRUE(server.wait_until(
        [&] {
            for(auto& m : server.messages())
                if(m.id == PACKET_MAP_CACHED)
                    return true;
            return false;
        },
        HARNESS_TIMEOUT));

    ASSERT_TRUE(client.find_window()) << client.log();
    // Let the chunk workers mesh the map, then take screenshots until one
    // shows terrain (meshing a whole map takes a while under the sanitizers).
    int count = 0;
    size_t shades = 0;
    Png png;
    bool drawn = client.screenshot_until(
        [&](const Png& shot) {
            terrain_pixels(shot, &count, &shades);
            return count > 2000 && shades > 20;
        },
        &png);
    EXPECT_TRUE(drawn) << "terrain pixels " << count << ", shades " << shades << "\n" << client.log();

    ASSERT_TRUE(client.close_window());
    int status = -1;
    ASSERT_TRUE(client.wait_exit(&status)) << client.log();
    EXPECT_EQ(status, 0) << client.log();
    // Closing the client disconnects it properly.
    EXPECT_TRUE(server.wait_until(
        [&] {
            for(auto& e : server.events())
                if(e.kind == TestServerEvent::DISCONNECT)
                    return true;
            return false;
        },
        HARNESS_TIMEOUT));
}

// Pixels where two screenshots of the same size differ, in the rows above
// the team choice's turning figures (the lower two fifths of the screen).
int differing_pixels(const Png& a, const Png& b) {
    int n = 0;
    size_t end = std::min(a.rgba.size(), b.rgba.size()) / a.height * (a.height * 55 / 100);
    for(size_t k = 0; k + 3 < end; k += 4)
        n += memcmp(&a.rgba[k], &b.rgba[k], 3) != 0;
    return n;
}

// The whole map is on screen the moment the client says so: the overview it
// shows once a map has arrived (straight down on the map's middle, as far as
// the render distance reaches) is, pixel for pixel, the overview of every
// screenshot over the next seconds (above the team choice's figures). The client's report comes a fraction of
// a second after the map in an optimised build; how long it takes is the
// benchmarks' business, so the first screenshot waits for the report rather
// than for a time (sanitizer builds take several seconds).
TEST(E2eNetwork, TheOverviewWhenTheMapIsReportedOnScreenIsTheOverviewSecondsLater) {
    std::vector<uint8_t> vxl = realistic_vxl();
    TestServer server;
    ClientRun client(800, 600);
    ASSERT_TRUE(serve_map_and_start(server, client, vxl));
    ASSERT_TRUE(client.find_window()) << client.log();
    ASSERT_TRUE(client.wait_log("map data was [0-9]+ bytes")) << client.log();
    std::vector<std::string> report;
    ASSERT_TRUE(client.wait_log("Map on screen: every chunk meshed and uploaded ([0-9.]+) s after it arrived "
                                "\\(([0-9]+) frames\\)",
                                HARNESS_TIMEOUT, &report))
        << client.log();
    RecordProperty("seconds_to_map_on_screen", report[1]);
    RecordProperty("frames_to_map_on_screen", report[2]);
    Png first;
    ASSERT_TRUE(client.screenshot(&first)) << client.log();
    ASSERT_GT(first.width, 0u);

    auto start = std::chrono::steady_clock::now();
    int later = 0;
    bool waited = wait_until([&] {
        Png shot;
        if(!client.screenshot(&shot, 20))
            return false;
        later++;
        EXPECT_EQ(differing_pixels(first, shot), 0) << "screenshot " << later << "\n" << client.log();
        return std::chrono::steady_clock::now() - start > std::chrono::seconds(3);
    });
    EXPECT_TRUE(waited) << client.log();
    EXPECT_GE(later, 2);
    ASSERT_TRUE(client.close_window());
    int status = -1;
    ASSERT_TRUE(client.wait_exit(&status)) << client.log();
    EXPECT_EQ(status, 0) << client.log();
}

} // namespace
