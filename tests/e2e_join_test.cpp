// The client binary joins the scripted test server with real key presses:
// team 1 and the rifle, is spawned, walks forward, looks around with real
// mouse motion, then leaves through the exit prompt back to the server
// browser, which gives the world's memory back.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "harness.h"
#include "map.h"
#include "matchplay.h"
#include "packet.h"
#include "testmap.h"
#include "testserver.h"

namespace {

struct packet_vec3 vector_in(const TestServerMessage& m) {
    struct packet_vec3 v = {0, 0, 0};
    if(m.payload.size() >= 12)
        memcpy(&v, m.payload.data(), 12);
    return v;
}

bool disconnected(TestServer& server) {
    for(auto& e : server.events())
        if(e.kind == TestServerEvent::DISCONNECT)
            return true;
    return false;
}

// Resident kB of the process's block store: its one mapping of exactly
// MAP_STORE_SPACE_BYTES (LONG_MAX when there is none).
long store_resident_kb(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/smaps");
    std::string line;
    bool store = false;
    while(std::getline(in, line)) {
        unsigned long start = 0, end = 0;
        if(sscanf(line.c_str(), "%lx-%lx ", &start, &end) == 2 && line.find(':') > 8)
            store = end - start == MAP_STORE_SPACE_BYTES;
        else if(store && line.compare(0, 4, "Rss:") == 0)
            return std::stol(line.substr(4));
    }
    return LONG_MAX;
}

TEST(E2eJoin, ChoosesTeamAndGunIsSpawnedWalksLooksAroundAndLeaves) {
    std::vector<uint8_t> vxl = testmap_vxl(testmap_generate(3, 8));
    TestServer server;
    std::vector<TestServerAction> actions = match_map(vxl, "join");
    actions.push_back(testserver_packet(testserver_state(GAMEMODE_CTF, 3)));
    server.on_connect(actions);
    ASSERT_TRUE(server.start(0));

    // Team 1, then the rifle: one join request with exactly those choices.
    ClientRun client(800, 600);
    ASSERT_TRUE(match_join(client, server,
                           "[client]\nname = Walker\nxres = 640\nyres = 480\nwindowed = 1\nmouse_sensitivity = 5\n"));
    const std::vector<uint8_t> join = messages_with(server, PACKET_PLAYER_INFO)[0].payload;
    const std::vector<uint8_t> want = {3, 0, 0, 2, 0, 0, 0, 0, 111, 111, 111, 'W', 'a', 'l', 'k', 'e', 'r', 0};
    EXPECT_EQ(join, want);

    // Spawned on team 1 above the middle of the map, looking along +x.
    struct PacketCreatePlayer spawn = {};
    spawn.player_id = 3;
    spawn.weapon = 0;
    spawn.team = 0;
    spawn.pos = {256.5F, 256.5F, 2.0F};
    snprintf(spawn.name, sizeof(spawn.name), "Walker");
    server.run({testserver_packet(spawn)});
    // Positions go out only once the player is in the match.
    ASSERT_TRUE(server.wait_until([&] { return !messages_with(server, PACKET_POSITION_DATA).empty(); }, HARNESS_TIMEOUT))
        << client.log();

    // Walk forward until the server has seen the player move along x.
    float start_x = vector_in(messages_with(server, PACKET_POSITION_DATA).back()).x;
    ASSERT_TRUE(client.key_down("w"));
    bool walked = server.wait_until(
        [&] { return vector_in(messages_with(server, PACKET_POSITION_DATA).back()).x > start_x + 1.0F; },
        HARNESS_TIMEOUT);
    ASSERT_TRUE(client.key_up("w"));
    EXPECT_TRUE(walked) << client.log();

    // Real mouse motion turns the view: the orientation the server hears
    // leaves the spawn direction (1, 0, 0).
    auto turned = [&] {
        auto o = vector_in(messages_with(server, PACKET_ORIENTATION_DATA).back());
        return std::fabs(o.y) > 0.3F;
    };
    EXPECT_FALSE(turned());
    bool looked = server.wait_until(
        [&] {
            client.mouse_move_relative(40, 0);
            return turned();
        },
        HARNESS_TIMEOUT);
    EXPECT_TRUE(looked) << client.log();

    // Escape opens the exit prompt, Y answers it: the client leaves the
    // server and shows the browser, still running.
    ASSERT_TRUE(client.key("Escape"));
    ASSERT_TRUE(client.key("y"));
    EXPECT_TRUE(server.wait_until([&] { return disconnected(server); }, HARNESS_TIMEOUT)) << client.log();
    EXPECT_TRUE(client.process.running());
    // The browser gives the world's memory back: the block store's mapping
    // holds (next to) nothing.
    ASSERT_TRUE(client.wait_log("Block store given back")) << client.log();
    EXPECT_LT(store_resident_kb(client.process.pid), 1024L);

    ASSERT_TRUE(client.close_window());
    int status = -1;
    ASSERT_TRUE(client.wait_exit(&status)) << client.log();
    EXPECT_EQ(status, 0) << client.log();
}

} // namespace
