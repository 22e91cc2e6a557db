// The client binary fights on the scripted test server with real input: it
// joins on team 1 with the rifle, holds the left mouse button on a player
// standing in front of a wall until the server hears the head shot, shoots
// the wall once the player is gone until the block breaks, digs the wall
// with the spade held on the right button, and reloads with R.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "harness.h"
#include "map.h"
#include "matchplay.h"
#include "packet.h"
#include "testmap.h"
#include "testserver.h"

namespace {

const uint32_t GROUND = 0x00306040u;
const uint32_t BRICK = 0x002040A0u;

// Flat ground up to world height 10 everywhere and a wall two blocks in
// front of the spawn point (256.5, 256.5), across the way to +x.
std::vector<uint32_t> arena() {
    std::vector<uint32_t> store((size_t)map_size_x * map_size_y * map_size_z, MAP_AIR);
    auto at = [&](int x, int y, int z) -> uint32_t& { return store[map_index(x, y, z)]; };
    for(int y = 0; y < 10; y++)
        for(int z = 0; z < map_size_z; z++)
            for(int x = 0; x < map_size_x; x++)
                at(x, y, z) = GROUND;
    for(int y = 10; y < 17; y++)
        for(int z = 250; z <= 262; z++)
            at(260, y, z) = BRICK;
    return store;
}

bool block_action_sent(TestServer& server, uint8_t action, PacketBlockAction* found) {
    for(const PacketBlockAction& a : messages_read<PacketBlockAction>(server)) {
        if(a.action == action) {
            *found = a;
            return true;
        }
    }
    return false;
}

struct PacketCreatePlayer spawn_of(uint8_t id, uint8_t team, float x, const char* name) {
    struct PacketCreatePlayer spawn = {};
    spawn.player_id = id;
    spawn.weapon = 0;
    spawn.team = team;
    spawn.pos = {x, 256.5F, 63.0F - 14.0F}; // a little above the ground: both fall onto it
    snprintf(spawn.name, sizeof(spawn.name), "%s", name);
    return spawn;
}

TEST(E2eWeapon, ShootsAPlayerBreaksAndDigsTheWallAndReloads) {
    std::vector<uint8_t> vxl = testmap_vxl(arena());
    TestServer server;
    std::vector<TestServerAction> actions = match_map(vxl, "arena");
    actions.push_back(testserver_packet(testserver_state(GAMEMODE_CTF, 3)));
    server.on_connect(actions);
    ASSERT_TRUE(server.start(0));

    ClientRun client(800, 600);
    ASSERT_TRUE(match_join(client, server, "[client]\nname = Shooter\nxres = 640\nyres = 480\nwindowed = 1\n"));

    // A target on the other team between the spawn and the wall, facing
    // the shooter; then the shooter, looking along +x at head height.
    server.run({testserver_packet(spawn_of(7, 1, 258.8F, "Target")), testserver_packet(spawn_of(3, 0, 256.5F, "Shooter"))});
    // The second position (a second after the first) comes when both have
    // landed on the ground.
    ASSERT_TRUE(server.wait_until([&] { return messages_with(server, PACKET_POSITION_DATA).size() >= 2; },
                                  HARNESS_TIMEOUT))
        << client.log();

    // Hold the trigger until the server hears the hit.
    ASSERT_TRUE(client.mouse_down(1));
    bool hit = server.wait_until([&] { return !messages_read<PacketHit>(server).empty(); }, HARNESS_TIMEOUT);
    ASSERT_TRUE(client.mouse_up(1));
    ASSERT_TRUE(hit) << client.log();
    PacketHit h = messages_read<PacketHit>(server)[0];
    EXPECT_EQ(h.player_id, 7);
    EXPECT_EQ(h.hit_kind, 1) << "the eye is level with the target's head";
    EXPECT_FALSE(messages_read<PacketWeaponInput>(server).empty()) << "the trigger went out with the shot";
    EXPECT_FALSE(messages_with(server, PACKET_ORIENTATION_DATA).empty());

    // The target leaves: the next shots go into the wall until a block of
    // it breaks (two rifle hits).
    const uint8_t gone[] = {7};
    server.run({testserver_send(PACKET_PLAYER_LEFT, gone, 1)});
    ASSERT_TRUE(client.wait_log("Target disconnected")) << client.log();
    PacketBlockAction broken = {};
    ASSERT_TRUE(client.mouse_down(1));
    bool destroyed = server.wait_until([&] { return block_action_sent(server, 1, &broken); }, HARNESS_TIMEOUT);
    ASSERT_TRUE(client.mouse_up(1));
    ASSERT_TRUE(destroyed) << client.log();
    EXPECT_EQ(broken.player_id, 3);
    EXPECT_EQ(broken.block.x, 260);
    EXPECT_EQ(broken.block.y, 256);
    // The eye stands at world height 12.35 and every shot kicks the view up
    // a little: a wall cell at eye level or one above.
    EXPECT_GE(broken.block.z, 63 - 13);
    EXPECT_LE(broken.block.z, 63 - 12);

    // The spade (key 1) dug into the same wall on the held right button:
    // the server is asked to remove a column of three.
    ASSERT_TRUE(client.key("1"));
    PacketBlockAction dug = {};
    ASSERT_TRUE(client.mouse_down(3));
    bool digging = server.wait_until([&] { return block_action_sent(server, 2, &dug); }, HARNESS_TIMEOUT);
    ASSERT_TRUE(client.mouse_up(3));
    ASSERT_TRUE(digging) << client.log();
    EXPECT_EQ(dug.player_id, 3);
    EXPECT_EQ(dug.block.x, 260);
    EXPECT_EQ(dug.block.y, 256);
    EXPECT_GE(dug.block.z, 63 - 16) << "a cell of the wall";
    EXPECT_LE(dug.block.z, 63 - 10);

    // Back to the gun (key 3) and R: the reload goes out with what is left.
    ASSERT_TRUE(client.key("3"));
    bool reloaded = server.wait_until(
        [&] {
            client.key("r");
            return !messages_read<PacketWeaponReload>(server).empty();
        },
        HARNESS_TIMEOUT);
    ASSERT_TRUE(reloaded) << client.log();
    PacketWeaponReload r = messages_read<PacketWeaponReload>(server)[0];
    EXPECT_EQ(r.player_id, 3);
    EXPECT_LT(r.magazine, 10) << "at least a hit and two shots into the wall";
    EXPECT_GT(r.magazine, 0);
    EXPECT_EQ(r.reserve, 50);

    ASSERT_TRUE(client.close_window());
    int status = -1;
    ASSERT_TRUE(client.wait_exit(&status)) << client.log();
    EXPECT_EQ(status, 0) << client.log();
}

} // namespace
