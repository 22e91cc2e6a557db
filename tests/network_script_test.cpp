// The test server driven by a script, as the practice server program runs
// it: every command reaches the client, and lines it cannot understand are
// named.

#include <gtest/gtest.h>

#include <cstring>

#include "harness.h"
#include "match.h"
#include "player.h"
#include "map.h"
#include "netclient.h"
#include "network.h"

namespace {

TEST(NetworkScript, BadLinesAreNamed) {
    struct {
        const char* script;
        const char* error;
    } cases[] = {
        {"refuse 3\n", "line 1"},
        {"# fine\nwait 1\nfly away\n", "line 3: cannot understand 'fly away'"},
        {"send 300 00\n", "line 1"},
        {"send 17 0\n", "line 1"}, // odd number of hex digits
        {"await 256\n", "line 1"},
        {"echo zz\n", "line 1"},
        {"state koth 0\n", "line 1"},
        {"map 1 8 8192 medium\n", "line 1"},
        {"mapfile /nonexistent 8192 long x\n", "line 1"},
        {"state ctf 0 big\n", "line 1"},
        {"players 40\n", "line 1"},
        {"worldupdates 0\n", "line 1"},
        {"flood lines 0 5\n", "line 1"},
        {"flood rain 100 5\n", "line 1"},
        {"flood chat 100\n", "line 1"},
    };
    for(const auto& c : cases) {
        TestServer server;
        std::string error;
        EXPECT_FALSE(testserver_script(&server, c.script, &error)) << c.script;
        EXPECT_NE(error.find(c.error), std::string::npos) << c.script << " -> " << error;
    }
}

// The floods a script can start, and the block lines they send: within
// the square asked for, in the air, each a line of at least two blocks.
TEST(NetworkScript, FloodsOfBlockLinesChatAndWorldUpdates) {
    TestServer server;
    std::string error;
    EXPECT_TRUE(testserver_script(&server, "flood lines 1000 0.5 16\nflood chat 50 1\nflood world 60 1\n", &error))
        << error;
    for(int spread : {1, 16, 512}) {
        std::vector<TestServerAction> lines = testserver_block_lines(500, spread, 9);
        ASSERT_EQ(lines.size(), 500u);
        for(const TestServerAction& a : lines) {
            PacketBlockLine m;
            ASSERT_EQ(a.packet[0], PACKET_BLOCK_LINE);
            ASSERT_TRUE(packet_read(a.packet.data() + 1, a.packet.size() - 1, &m));
            EXPECT_GE(m.start.x, 256 - spread / 2);
            EXPECT_LT(m.start.x, 256 - spread / 2 + spread);
            EXPECT_GE(m.start.y, 256 - spread / 2);
            EXPECT_LT(m.start.y, 256 - spread / 2 + spread);
            EXPECT_TRUE(m.start.z >= 4 && m.end.z <= 19);
            EXPECT_FALSE(m.start.x == m.end.x && m.start.y == m.end.y && m.start.z == m.end.z);
            EXPECT_TRUE(m.end.x >= 0 && m.end.x < 512 && m.end.y >= 0 && m.end.y < 512);
        }
    }
    EXPECT_EQ(testserver_block_lines(10, 512, 4)[7].packet, testserver_block_lines(10, 512, 4)[7].packet);
}

TEST_F(NetworkTest, ScriptPlaysEveryCommandToTheClient) {
    const char* script = "refuse 3 3\n"
                         "# a small map in the old short form, then the state\n"
                         "map 2 8 65536 short\n"
                         "state tc 4\n"
                         "echo 01 02 0a0b\n"
                         "clientinfo\n"
                         "send 29 0102\n"
                         // A disconnecting server drops what still comes in,
                         // and the client may still be inflating the map.
                         "await 32\n"
                         "await 34\n"
                         // The replies came after the client's connect, so
                         // this ends past the connect procedure's first second.
                         "wait 1.2\n"
                         "disconnect 10\n";
    std::string error;
    ASSERT_TRUE(testserver_script(&server, script, &error)) << error;
    LogCapture log;
    ASSERT_TRUE(network_connect(address().c_str()));
    ASSERT_TRUE(pump_until([] { return !network_connected; }, 60));
    EXPECT_STREQ(notice.text, "Kicked");
    EXPECT_TRUE(log.contains("map data was"));
    EXPECT_TRUE(log.contains("Invalid packet id 29, length: 2"));
    EXPECT_EQ(map_get(256, 0, 256) != MAP_AIR, true) << "the map arrived";
    auto echo = sent(PACKET_ECHO_REPLY);
    ASSERT_EQ(echo.size(), 1u);
    EXPECT_EQ(echo[0].payload, (std::vector<uint8_t>{1, 2, 10, 11}));
    EXPECT_EQ(sent(PACKET_CLIENT_INFO).size(), 1u);
    EXPECT_TRUE(sent(PACKET_MAP_CACHED).empty()) << "short form";
    auto events = server.events();
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events[0].kind, TestServerEvent::REFUSE);
}

// The habits of servers in the field, as script lines: the greeting of the
// field server through the script.
TEST_F(NetworkTest, ScriptSpeaksTheFieldServersHabits) {
    const char* script = "map 3 4 65536 short\n"
                         "clientinfo\n"
                         "players 2\n"
                         "state ctf 0 104\n"
                         "syschat Welcome, all\n"
                         "worldupdates 60\n";
    std::string error;
    ASSERT_TRUE(testserver_script(&server, script, &error)) << error;
    memset(chat, 0, sizeof(chat));
    ASSERT_TRUE(network_connect(address().c_str()));
    ASSERT_TRUE(pump_until([] { return players[2].connected && players[2].pos.x == 120.0F; }, 60));
    EXPECT_STREQ(players[1].name, "Player1");
    EXPECT_EQ(local_player_id, 0);
    EXPECT_TRUE(pump_until([] { return !strcmp(chat[0][1], "Welcome, all"); }, 10)) << chat[0][1];
    EXPECT_TRUE(pump_until([&] { return sent(PACKET_CLIENT_INFO).size() == 1; }, 10));
}

// The practice server program names what the client sends as a client
// sends it: the cache answer is PacketMapCached, not the echo request that
// shares its id.
TEST_F(NetworkTest, PracticeServerPrintsClientMessagesByTheirOwnNames) {
    server.stop(); // the program is the server here
    write_file(dir.file("greet.txt"), "map 1 4 65536 long named\nstate ctf 0\n");
    ChildProcess program;
    SpawnOptions options;
    options.output_path = dir.file("printout.txt");
    ASSERT_TRUE(program.start({CUBEWARD_TOOLS_DIR "/testserver", "--script", dir.file("greet.txt")}, options));
    std::vector<std::string> port;
    ASSERT_TRUE(program.wait_output("listening on 127\\.0\\.0\\.1:([0-9]+)", 30, &port)) << program.output();
    ASSERT_TRUE(network_connect(("cbx://127.0.0.1:" + port[1]).c_str()));
    EXPECT_TRUE(program.wait_output(" PacketMapCached 31 1 00\n", 30)) << program.output();
    EXPECT_EQ(program.output().find("PacketEchoRequest"), std::string::npos) << program.output();
}

} // namespace
