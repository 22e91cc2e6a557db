// Record, then replay, with the client binary under Xvfb and real input: a
// match against the scripted server with the field's habits (a 4-byte map
// start, the version request, players already there, the 104-byte state,
// world updates 60 times a second) is recorded by the setting in
// config.ini while the player turns, walks, shoots, chats, sees a block
// built and is killed. `--replay` of the file then gives the same state
// digest (players, view, block store, HUD) at every frame and the same
// pictures, pixel for pixel, at the frames asked for.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "harness.h"
#include "map.h"
#include "matchplay.h"
#include "packet.h"
#include "testmap.h"
#include "testserver.h"

namespace {

const uint8_t LOCAL = 5, FOE = 1;
const int GROUND_TOP = 20;

std::vector<uint8_t> ground_vxl() {
    std::vector<uint32_t> store((size_t)map_size_x * map_size_y * map_size_z, MAP_AIR);
    for(int y = 0; y <= GROUND_TOP; y++)
        for(int z = 0; z < map_size_z; z++)
            for(int x = 0; x < map_size_x; x++)
                store[map_index(x, y, z)] = 0x00406080u + (uint32_t)((x / 8 + z / 8) % 2) * 0x00101010u;
    return testmap_vxl(store);
}

struct packet_vec3 standing(float x, float y) {
    return {x, y, 63.0F - GROUND_TOP - 4.0F};
}

struct PacketCreatePlayer spawn(uint8_t id, uint8_t team, const char* name, struct packet_vec3 pos) {
    struct PacketCreatePlayer m = {};
    m.player_id = id;
    m.team = team;
    m.pos = pos;
    snprintf(m.name, sizeof(m.name), "%s", name);
    return m;
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for(std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

// Frames whose pictures both runs save: every 10th from the 10th, as far
// as a slow machine's match may reach (the first ones show the map
// arriving).
std::vector<std::string> shot_arguments() {
    std::vector<std::string> args;
    for(int frame = 10; frame <= 160; frame += 10)
        args.insert(args.end(), {"--shot", std::to_string(frame)});
    return args;
}

// Plays the recorded match; everything the client is asked to do is
// waited for on the server's side, so the recording holds it.
void play_match(ClientRun& client, TestServer& server) {
    server.run({testserver_packet(spawn(LOCAL, 0, "Walker", standing(256.5F, 256.5F))),
                testserver_packet(spawn(FOE, 1, "Foe", standing(266.5F, 258.5F)))});
    ASSERT_TRUE(client.wait_log("Walker joined")) << client.log();
    ASSERT_TRUE(server.wait_until([&] { return !messages_with(server, PACKET_POSITION_DATA).empty(); },
                                  HARNESS_TIMEOUT));
    // Turn a little, walk forward until the server hears it.
    ASSERT_TRUE(client.mouse_move_relative(40, 12));
    size_t reports = messages_with(server, PACKET_ORIENTATION_DATA).size();
    ASSERT_TRUE(server.wait_until(
        [&] { return messages_with(server, PACKET_ORIENTATION_DATA).size() > reports + 2; }, HARNESS_TIMEOUT));
    ASSERT_TRUE(client.key_down("w"));
    ASSERT_TRUE(server.wait_until([&] { return !messages_with(server, PACKET_INPUT_DATA).empty(); },
                                  HARNESS_TIMEOUT));
    reports = messages_with(server, PACKET_POSITION_DATA).size();
    ASSERT_TRUE(server.wait_until(
        [&] { return messages_with(server, PACKET_POSITION_DATA).size() > reports; }, HARNESS_TIMEOUT));
    ASSERT_TRUE(client.key_up("w"));
    // Shoot while the button is held: the buttons reach the server.
    ASSERT_TRUE(client.mouse_down(1));
    bool fired = server.wait_until([&] { return !messages_with(server, PACKET_WEAPON_INPUT).empty(); },
                                   HARNESS_TIMEOUT);
    ASSERT_TRUE(client.mouse_up(1));
    ASSERT_TRUE(fired);
    // A block built by the foe, a chat line from him, the player's answer.
    server.run({testserver_packet(PacketSetColor{FOE, 230, 20, 20}),
                testserver_packet(PacketBlockAction{FOE, 0, {262, 256, 63 - GROUND_TOP - 1}}),
                testserver_packet(PacketChatMessage{FOE, 0, "gg"})});
    ASSERT_TRUE(client.wait_log(": gg")) << client.log();
    ASSERT_TRUE(client.key("t"));
    ASSERT_TRUE(client.type("wp"));
    ASSERT_TRUE(client.key("Return"));
    ASSERT_TRUE(server.wait_until([&] { return !messages_with(server, PACKET_CHAT_MESSAGE).empty(); },
                                  HARNESS_TIMEOUT));
    // The foe kills the player; a last line after it ends the match.
    server.run({testserver_packet(PacketKillAction{LOCAL, FOE, 0, 5}), testserver_system_chat("match over")});
    ASSERT_TRUE(client.wait_log("match over")) << client.log();
}

bool same_pixels(const Png& a, const Png& b) {
    return a.width == b.width && a.height == b.height && a.rgba == b.rgba;
}

TEST(E2eReplay, ARecordedMatchReplaysFrameForFrame) {
    TestServer server;
    server.on_connect(testserver_greeting(testserver_field_greeting(LOCAL), ground_vxl()));
    ASSERT_TRUE(server.start(0));
    const std::string config = "[client]\nname = Walker\nxres = 640\nyres = 480\nwindowed = 1\nrecord_demos = 1\n";
    ClientRun client{800, 600};
    std::string live = client.run.file("live.txt");
    std::vector<std::string> args = {"--digest", live};
    std::vector<std::string> shots = shot_arguments();
    args.insert(args.end(), shots.begin(), shots.end());
    ASSERT_TRUE(match_join(client, server, config, args));
    play_match(client, server);
    if(HasFatalFailure())
        return;
    ASSERT_TRUE(client.close_window());
    int status = -1;
    ASSERT_TRUE(client.wait_exit(&status)) << client.log();
    std::vector<std::string> demos = list_files(client.run.file("demos"));
    ASSERT_EQ(demos.size(), 1u) << client.log();
    std::string demo = client.run.file("demos/" + demos[0]);
    std::vector<std::string> live_shots = list_files(client.run.file("screenshots"));

    // The replay on a client of its own: another run directory, no cache.
    ClientRun player{800, 600};
    std::string replay = player.run.file("replay.txt");
    write_file(player.run.file("config.ini"), config);
    args = {"--replay", demo, "--digest", replay};
    args.insert(args.end(), shots.begin(), shots.end());
    ASSERT_TRUE(player.start(args));
    ASSERT_TRUE(player.wait_log("End of the recording")) << player.log();
    ASSERT_TRUE(player.find_window());
    ASSERT_TRUE(player.close_window());
    ASSERT_TRUE(player.wait_exit(&status)) << player.log();

    std::vector<std::string> recorded = lines_of(read_file(live)), replayed = lines_of(read_file(replay));
    ASSERT_GT(recorded.size(), 30u);
    // The replaying client goes on drawing its menu after the end.
    ASSERT_GE(replayed.size(), recorded.size());
    for(size_t k = 0; k < recorded.size(); k++)
        ASSERT_EQ(replayed[k], recorded[k]) << "the first frame that differs";
    // The pictures of the frames both runs reached.
    int compared = 0;
    for(const std::string& name : live_shots) {
        Png a, b;
        ASSERT_TRUE(a.load(client.run.file("screenshots/" + name)));
        ASSERT_TRUE(b.load(player.run.file("screenshots/" + name))) << name << " was not saved on replay";
        EXPECT_TRUE(same_pixels(a, b)) << name;
        compared++;
        std::string artifacts = std::string(CUBEWARD_RUN_DIR) + "/../artifacts";
        mkdir(artifacts.c_str(), 0755);
        write_file(artifacts + "/e2e_replay_" + name, read_file(player.run.file("screenshots/" + name)));
    }
    EXPECT_GE(compared, 3);
}

} // namespace

namespace {

// The options that take a value say so when it is missing, before any
// window opens.
TEST(E2eReplayOptions, AnOptionWithoutItsValueIsRefused) {
    for(const char* option : {"--replay", "--digest", "--shot"}) {
        SpawnOptions options;
        TempDir dir;
        options.output_path = dir.file("out.txt");
        int status = run_command({std::string(CUBEWARD_RUN_DIR) + "/client", option}, nullptr, options);
        EXPECT_EQ(status, 1) << option;
        EXPECT_NE(read_file(options.output_path).find("needs a value"), std::string::npos) << option;
    }
}

} // namespace
