// The client binary against a hostile server on loopback that floods it with
// messages whose work once ran until the flood ended: the window keeps
// answering while the flood lasts, and the log stays small.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness.h"
#include "matchplay.h"
#include "packet.h"
#include "testmap.h"
#include "testserver.h"

namespace {

size_t occurrences(const std::string& text, const std::string& what) {
    size_t n = 0;
    for(size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        n++;
    return n;
}

// Fog colours (a 512 x 512 repaint each, once) and block builds (a sound
// each: more than there are channels) in turn.
std::vector<TestServerAction> flood_packets() {
    std::vector<TestServerAction> packets;
    for(int k = 0; k < 64; k++) {
        packets.push_back(testserver_packet(PacketFogColor{(uint8_t)(k * 4), 128, (uint8_t)(255 - k * 4)}));
        packets.push_back(testserver_packet(PacketBlockAction{0, 0, {200 + k, 256, 20}}));
    }
    return packets;
}

TEST(E2eHostile, FloodOfFogAndBuildsKeepsTheWindowAnsweringAndTheLogSmall) {
    std::string bundled = read_file(CUBEWARD_RUN_DIR "/maps/hills.vxl");
    std::vector<uint8_t> vxl(bundled.begin(), bundled.end());
    if(vxl.empty())
        vxl = testmap_vxl(testmap_generate(1, 8));
    TestServer server;
    std::vector<TestServerAction> actions = match_map(vxl, "hills");
    actions.push_back(testserver_packet(testserver_state(GAMEMODE_CTF, 0)));
    server.on_connect(actions);
    ASSERT_TRUE(server.start(0));

    ClientRun client(800, 600);
    ASSERT_TRUE(client.xvfb.ok());
    write_file(client.run.file("config.ini"), "[client]\nxres = 640\nyres = 480\nwindowed = 1\n");
    ASSERT_TRUE(client.start({"-cbx://127.0.0.1:" + std::to_string(server.port())}));
    ASSERT_TRUE(client.wait_log("map data was [0-9]+ bytes")) << client.log();
    ASSERT_TRUE(client.find_window()) << client.log();

    // Ten thousand a second for up to a minute; the test ends it sooner.
    server.run({testserver_flood(flood_packets(), 10000, 60)});
    ASSERT_TRUE(wait_until([&] { return server.flood_sent() > 20000; })) << "the flood did not start";
    Png png;
    EXPECT_TRUE(client.screenshot(&png, 30)) << "no screenshot while flooded:\n" << client.log().substr(0, 4000);
    EXPECT_TRUE(server.flooding()) << "the window answered only after the flood";
    long sent = server.flood_sent();
    server.stop_flood();

    std::string log = client.log();
    // Eight a second and one count line, however long the flood ran on a
    // loaded machine (once, one per message: tens of thousands).
    size_t seconds = (size_t)(sent / 10000) + 2;
    EXPECT_LE(occurrences(log, "Could not find free sound channel!"), 9 * seconds) << sent << " messages sent";
    EXPECT_LT(log.size(), 64u * 1024) << log.substr(0, 4000);
    EXPECT_TRUE(client.process.running()) << log.substr(0, 4000);
}

} // namespace
