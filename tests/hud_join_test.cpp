// What the in-game screen's input sends, as the scripted test server on
// loopback receives it: the join request after the team and weapon choice,
// the team and weapon changes once in the match, the colour, block lines
// and grenades.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "camera.h"
#include "config.h"
#include "hud.h"
#include "map.h"
#include "match.h"
#include "netclient.h"
#include "network.h"
#include "player.h"
#include "texture.h"
#include "window.h"

namespace {

// The clock for fuse and tool times in this file. The unnamed namespace keeps it apart from other
// variables of the same name in the test program.
double fake_now = 200.0;
double fake_clock(void) {
    return fake_now;
}

using Bytes = std::vector<uint8_t>;

struct HudJoinTest : NetworkTest {
    void SetUp() override {
        NetworkTest::SetUp();
        player_clock = fake_clock;
        fake_now = 200.0;
        hud_active = &hud_ingame;
        exit_confirm = 0;
        chat_input_mode = 0;
        snprintf(settings.name, sizeof(settings.name), "%s", "Tester");
        // A failed connection ends SetUp here, and the framework then skips the test body, which
        // would otherwise wait for packets that cannot come.
        ASSERT_TRUE(network_connect(address().c_str()));
        local_player_id = 7;
        // Three different values, so a wrong channel order shows in the packet; on the wire they
        // go blue, green, red.
        players[7].block_color = {10, 20, 30};
        camera_mode = VIEW_OVERVIEW;
        screen_state = SCREEN_TEAM_SELECT;
    }
    void TearDown() override {
        // Puts the real clock back, so tests that run later do not read this file's frozen time.
        player_clock = window_time;
        NetworkTest::TearDown();
    }
    // Every payload of this id the server got once `count` of them came.
    std::vector<Bytes> wait_sent(uint8_t id, size_t count) {
        // Returns what has come so far, counted from the start of the test, and fewer than count
        // if the wait runs out. Callers therefore check the size before they index.
        std::vector<Bytes> out;
        pump_until([&] { return sent(id).size() >= count; }, 10);
        for(auto& m : sent(id))
            out.push_back(m.payload);
        return out;
    }
};

void release(int key) {
    hud_ingame.keyboard(key, 0, 0, 0);
}

// The payload begins with the player id; the colour comes as 30, 20, 10, that is blue first, and
// the name closes it with a zero byte. For "Tester" that makes 18 bytes.
Bytes join_request(uint8_t team, uint8_t weapon) {
    Bytes b = {7, team, weapon, 2, 0, 0, 0, 0, 30, 20, 10};
    for(const char* c = "Tester"; *c; c++)
        b.push_back((uint8_t)*c);
    b.push_back(0);
    return b;
}

// The team key sends nothing and just leads to the weapon choice; the weapon key sends both
// together. The three rounds share one connection, so the expected count grows by one each time
// and the newest request is the last.
TEST_F(HudJoinTest, TeamThenWeaponSendsOneJoinRequest) {
    const struct {
        int team_key, weapon_key;
        uint8_t team, weapon;
    } cases[] = {
        {BINDING_TOOL1, BINDING_TOOL1, 0, 0},
        {BINDING_TOOL2, BINDING_TOOL2, 1, 1},
        {BINDING_TOOL1, BINDING_TOOL3, 0, 2},
    };
    size_t count = 0;
    for(auto c : cases) {
        screen_state = SCREEN_TEAM_SELECT;
        release(c.team_key);
        EXPECT_EQ(screen_state, SCREEN_GUN_SELECT);
        release(c.weapon_key);
        EXPECT_EQ(screen_state, SCREEN_NONE);
        std::vector<Bytes> got = wait_sent(PACKET_PLAYER_INFO, ++count);
        ASSERT_EQ(got.size(), count);
        EXPECT_EQ(got.back(), join_request(c.team, c.weapon));
    }
    // Before the login a choice belongs to the join request, so no separate change may go out.
    EXPECT_TRUE(sent(PACKET_CHANGE_TEAM).empty());
    EXPECT_TRUE(sent(PACKET_CHANGE_WEAPON).empty());
}

// No weapon key follows, so the request has to leave on the team key itself, with weapon 0 filled
// in.
TEST_F(HudJoinTest, SpectatingJoinsAtOnceWithTeam255AndTheRifle) {
    release(BINDING_TOOL3);
    EXPECT_EQ(screen_state, SCREEN_NONE);
    std::vector<Bytes> got = wait_sent(PACKET_PLAYER_INFO, 1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], join_request(255, 0));
}

TEST_F(HudJoinTest, InTheMatchTheChoicesSendChanges) {
    network_logged_in = 1;
    release(BINDING_TOOL2);
    EXPECT_EQ(screen_state, SCREEN_NONE);
    // The team change closed the choice without going on to the weapons, so the test opens that
    // screen itself.
    screen_state = SCREEN_GUN_SELECT;
    release(BINDING_TOOL3);
    EXPECT_EQ(screen_state, SCREEN_NONE);
    std::vector<Bytes> team = wait_sent(PACKET_CHANGE_TEAM, 1);
    std::vector<Bytes> weapon = wait_sent(PACKET_CHANGE_WEAPON, 1);
    ASSERT_EQ(team.size(), 1u);
    ASSERT_EQ(weapon.size(), 1u);
    // A change carries the player id and the new value: the second team is 1, the third weapon 2.
    EXPECT_EQ(team[0], (Bytes{7, 1}));
    EXPECT_EQ(weapon[0], (Bytes{7, 2}));
    EXPECT_TRUE(sent(PACKET_PLAYER_INFO).empty());
}

// A step left from shade 1 in row 2 gives shade 0. The packed colour has red in its low byte while
// the packet wants blue first, so the bytes are expected from the top down.
TEST_F(HudJoinTest, PaletteStepAndColourPickSendTheColour) {
    camera_mode = VIEW_FIRST_PERSON;
    screen_state = SCREEN_NONE;
    players[7].held_item = ITEM_BLOCK;
    uint32_t c = texture_block_color(1, 2);
    players[7].block_color = {(uint8_t)c, (uint8_t)(c >> 8), (uint8_t)(c >> 16)};
    release(BINDING_CUBE_COLOR_LEFT);
    uint32_t want = texture_block_color(0, 2);
    std::vector<Bytes> got = wait_sent(PACKET_SET_COLOR, 1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], (Bytes{7, (uint8_t)(want >> 16), (uint8_t)(want >> 8), (uint8_t)want}));
}

TEST_F(HudJoinTest, BlockLineGoesOutInMapAxes) {
    camera_mode = VIEW_FIRST_PERSON;
    players[7].held_item = ITEM_BLOCK;
    local_player_blocks = 50;
    players[7].tool_raise_time = 0.0F;
    for(int z = 90; z < 120; z++)
        map_set(110, 5, z, 0x00808080);
    camera_x = 107.5F, camera_y = 5.5F, camera_z = 100.5F;
    camera_rot_x = 1.5708F, camera_rot_y = 1.5708F;
    players[7].pos = {107.5F, 4.4F, 100.5F}; // the eyes are the camera: the cells are in reach
    hud_ingame.mouseclick(WINDOW_MOUSE_RMB, WINDOW_PRESS, 0);
    // The camera and the player move together by two cells, so the line covers z = 100, 101 and
    // 102 and takes three blocks: 50 becomes 47.
    camera_z = 102.5F;
    players[7].pos.z = 102.5F;
    hud_ingame.mouseclick(WINDOW_MOUSE_RMB, WINDOW_RELEASE, 0);
    // The blocks go before the first ASSERT, as a failed one would return at once and leave them
    // in the map for other tests.
    for(int z = 90; z < 120; z++)
        map_set(110, 5, z, MAP_AIR);
    EXPECT_EQ(local_player_blocks, 47);
    std::vector<Bytes> got = wait_sent(PACKET_BLOCK_LINE, 1);
    ASSERT_EQ(got.size(), 1u);
    // (109, 5, 100) .. (109, 5, 102) in world axes is x 109, y 100..102,
    // z 58 on the wire.
    Bytes want = {7};
    // World height turns into wire z as 63 - 5 = 58, and world z becomes wire y. Each number takes
    // four bytes, lowest first: 109 is 6D 00 00 00.
    for(int32_t v : {109, 100, 58, 109, 102, 58})
        for(int k = 0; k < 4; k++)
            want.push_back((uint8_t)(v >> (8 * k)));
    EXPECT_EQ(got[0], want);
}

// Copies the bytes because the floats start at offset 1 and are not aligned for a direct read. The
// caller must have checked that four bytes are there.
float float_at(const Bytes& b, size_t offset) {
    float f;
    memcpy(&f, b.data() + offset, 4);
    return f;
}

TEST_F(HudJoinTest, GrenadeCarriesTheFuseLeftAndTheThrowInMapAxes) {
    camera_mode = VIEW_FIRST_PERSON;
    struct player& p = players[7];
    p.held_item = ITEM_GRENADE;
    p.tool_raise_time = 0.0F;
    p.pos = {100.0F, 40.0F, 200.0F};
    // Of length 1, so the throw is simply this plus the player's velocity: (0.1, 0.6, 0.8), which
    // in map axes is (0.1, 0.8, -0.6).
    p.orientation = {0.0F, 0.6F, 0.8F};
    p.velocity = {0.1F, 0.0F, 0.0F};
    local_player_grenades = 3;
    hud_ingame.mouseclick(WINDOW_MOUSE_LMB, WINDOW_PRESS, 0);
    fake_now = 201.0;
    hud_ingame.mouseclick(WINDOW_MOUSE_LMB, WINDOW_RELEASE, 0);
    // Held five seconds: dropped where the player stands, fuse 0.
    fake_now = 210.0;
    hud_ingame.mouseclick(WINDOW_MOUSE_LMB, WINDOW_PRESS, 0);
    fake_now = 215.0;
    hud_ingame.mouseclick(WINDOW_MOUSE_LMB, WINDOW_RELEASE, 0);
    EXPECT_EQ(local_player_grenades, 1);

    std::vector<Bytes> got = wait_sent(PACKET_GRENADE, 2);
    ASSERT_EQ(got.size(), 2u);
    // Fuse, position, velocity. One second in the hand leaves 2 of the 3 seconds, and height 40
    // becomes 63 - 40 = 23.
    const float thrown[7] = {2.0F, 100.0F, 200.0F, 23.0F, 0.1F, 0.8F, -0.6F};
    // Five seconds outlast the fuse, which stops at 0 and does not go to -2. Not even the player's
    // own 0.1 of velocity is passed on.
    const float dropped[7] = {0.0F, 100.0F, 200.0F, 23.0F, 0.0F, 0.0F, 0.0F};
    for(int g = 0; g < 2; g++) {
        // One byte of player id and seven floats of four bytes; checked first so float_at stays
        // inside the payload.
        ASSERT_EQ(got[g].size(), 29u);
        EXPECT_EQ(got[g][0], 7);
        for(int k = 0; k < 7; k++)
            EXPECT_NEAR(float_at(got[g], 1 + 4 * k), (g ? dropped : thrown)[k], 1e-5) << g << " field " << k;
    }
}

TEST_F(HudJoinTest, YesAtTheExitPromptLeavesTheServerForTheBrowser) {
    network_logged_in = 1;
    screen_state = SCREEN_NONE;
    release(BINDING_QUIT_GAME);
    EXPECT_EQ(exit_confirm, 1);
    release(BINDING_YES);
    EXPECT_EQ(hud_active, &hud_serverlist);
    EXPECT_FALSE(network_connected);
    EXPECT_FALSE(network_logged_in);
    // The flags above show just the client's side. The server notices the departure a little
    // later, so the test waits for its event, looking through the whole list for it.
    EXPECT_TRUE(server.wait_until(
        [&] {
            for(auto& e : server.events())
                if(e.kind == TestServerEvent::DISCONNECT)
                    return true;
            return false;
        },
        10));
    EXPECT_TRUE(sent(PACKET_CHAT_MESSAGE).empty()) << "yes did not open team chat";
}

} // namespace
