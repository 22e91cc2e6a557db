// The client binary joins the test server on loopback from the command
// line, receives the map, caches it, and draws it.

#include <gtest/gtest.h>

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
    std::vector<uint8_t> zlib = testmap_zlib(vxl, 9);
    uint32_t crc = testmap_crc32(vxl);
    TestServer server;
    std::vector<TestServerAction> actions = testserver_map(zlib, 8192, true, crc, "hills");
    actions.push_back(testserver_packet(testserver_state(GAMEMODE_CTF, 0)));
    server.on_connect(actions);
    ASSERT_TRUE(server.start(0));

    ClientRun client(800, 600);
    ASSERT_TRUE(client.xvfb.ok());
    write_file(client.run.file("config.ini"), "[client]\nxres = 640\nyres = 480\nwindowed = 1\n");
    ASSERT_TRUE(client.start({"-cbx://127.0.0.1:" + std::to_string(server.port())}));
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

} // namespace
