// A server with the habits of game servers met in the field, through the real
// link: the old 4-byte map start, the version request between the map and
// the state, the players already there listed before the state, a state
// longer than its layout, a system line without a terminating zero and world
// updates of 32 records 60 times a second, and the list of protocol
// extensions right after the version answer. The client joins such a server
// cleanly, announces only real news, and tells the server its block colour
// at every spawn.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "camera.h"
#include "handlers.h"
#include "hud.h"
#include "map.h"
#include "match.h"
#include "netclient.h"
#include "network.h"
#include "player.h"
#include "testmap.h"

namespace {

const uint8_t ME = 7;

// Every chat line of channel 0, oldest first.
std::vector<std::string> chat_lines() {
    std::vector<std::string> lines;
    for(int k = 9; k >= 1; k--)
        if(chat[0][k][0])
            lines.push_back(chat[0][k]);
    return lines;
}

std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for(const std::string& l : lines)
        text += l + "\n";
    return text;
}

class FieldServerTest : public NetworkTest {
  protected:
    void SetUp() override {
        NetworkTest::SetUp();
        memset(chat, 0, sizeof(chat));
        gamestate.team_1.name[0] = gamestate.team_2.name[0] = 0;
        static const std::vector<uint8_t> vxl = testmap_vxl(testmap_generate(5, 4));
        server.on_connect(testserver_greeting(testserver_field_greeting(ME), vxl));
    }
    // Connects and waits for the match state and the first world updates.
    void join() {
        ASSERT_TRUE(network_connect(address().c_str()));
        ASSERT_TRUE(pump_until([] { return screen_state == SCREEN_TEAM_SELECT && !network_map_loading; }, 60));
        ASSERT_TRUE(pump_until([] { return players[1].pos.x == 110.0F && players[2].pos.x == 120.0F; }, 30))
            << "the world updates place the players already there";
    }
    // Messages the server got from the client, in order, as their ids.
    std::vector<uint8_t> sent_ids() {
        std::vector<uint8_t> ids;
        for(const TestServerMessage& m : server.messages())
            ids.push_back(m.id);
        return ids;
    }
    void spawn(uint8_t id, uint8_t team, const char* name) {
        PacketCreatePlayer create{id, 0, team, {256.5F, 256.5F, 30.0F}, ""};
        snprintf(create.name, sizeof(create.name), "%s", name);
        server.run({testserver_packet(create)});
    }
    size_t color_messages() { return sent(PACKET_SET_COLOR).size(); }
};

TEST_F(FieldServerTest, JoinsAndAnnouncesOnlyNews) {
    LogCapture log;
    join();
    EXPECT_EQ(local_player_id, ME) << "the 104-byte state was read by its layout";
    EXPECT_TRUE(sent(PACKET_MAP_CACHED).empty()) << "the short map start asks nothing about the cache";
    ASSERT_TRUE(pump_until([&] { return !sent(PACKET_CLIENT_INFO).empty(); }, 10));
    // The extensions offered after the version answer are answered with the
    // client's own list.
    ASSERT_TRUE(pump_until([&] { return !sent(PACKET_EXTENSION_INFO).empty(); }, 10));
    EXPECT_EQ(sent(PACKET_EXTENSION_INFO)[0].payload,
              (std::vector<uint8_t>{2, PACKET_EXTENSION_CHAT_TYPES, 1, PACKET_EXTENSION_KICK_REASON, 1}));
    EXPECT_TRUE(network_extension_offered(PACKET_EXTENSION_KICK_REASON));
    EXPECT_STREQ(players[1].name, "Player1");
    EXPECT_TRUE(players[2].connected);

    // The players who were there are no news; the system line is there whole.
    std::vector<std::string> lines = chat_lines();
    EXPECT_EQ(joined(lines).find("joined"), std::string::npos) << joined(lines);
    EXPECT_NE(joined(lines).find("Welcome to the field server\n"), std::string::npos) << joined(lines);

    // Who comes after the state is news, with the team's name.
    spawn(3, TEAM_SECOND, "Newcomer");
    ASSERT_TRUE(pump_until([] { return players[3].connected; }, 10));
    EXPECT_STREQ(chat[0][1], "Newcomer joined the Green team");
    for(const std::string& l : chat_lines())
        EXPECT_EQ(l.find("  "), std::string::npos) << "an empty name in: " << l;
    EXPECT_FALSE(log.contains("Invalid packet id")) << log.text();
}

TEST_F(FieldServerTest, TellsItsBlockColourAtEverySpawn) {
    join();
    ASSERT_TRUE(pump_until([&] { return !sent(PACKET_CLIENT_INFO).empty() && !sent(PACKET_EXTENSION_INFO).empty(); }, 10));
    size_t before = sent_ids().size(); // nothing periodic before the spawn
    players[ME].block_color = {10, 20, 30}; // picked before the spawn: the spawn resets it
    EXPECT_EQ(color_messages(), 0u);
    spawn(ME, TEAM_FIRST, "Me");
    ASSERT_TRUE(pump_until([&] { return color_messages() == 1; }, 10));
    std::vector<uint8_t> payload = sent(PACKET_SET_COLOR)[0].payload;
    EXPECT_EQ(payload, (std::vector<uint8_t>{ME, 111, 111, 111})) << "what the client builds with";
    EXPECT_EQ(sent_ids().at(before), PACKET_SET_COLOR) << "the first thing the spawn sends";

    // A respawn (and a team change, which respawns) tells it again; a
    // spectator builds nothing and tells nothing.
    spawn(ME, TEAM_SECOND, "Me");
    ASSERT_TRUE(pump_until([&] { return color_messages() == 2; }, 10));
    spawn(ME, TEAM_SPECTATORS, "Me");
    ASSERT_TRUE(pump_until([] { return camera_mode == VIEW_FREE; }, 10));
    pump_for(0.2);
    EXPECT_EQ(color_messages(), 2u);
}

} // namespace
