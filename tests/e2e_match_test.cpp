// A short scripted match against the client binary on loopback: it joins
// the test server with real key presses, is spawned, walks forward with a
// held key, sees two other players spawn and move from PacketPlayerMotion
// in both record forms, sees a block built and a marker block destroyed by
// the server, reads a chat line, watches a remote kill and then dies
// itself; the player types a chat line with real keys, and the kill feed
// shows the kill. Every stage is checked on a screenshot, which is kept under
// build/artifacts/e2e_match_<stage>.png. The record key records the match
// from the spawn on, and the file holds what the client saw.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "demo_file.h"
#include "harness.h"
#include "match.h"
#include "map.h"
#include "matchplay.h"
#include "packet.h"
#include "testmap.h"
#include "testserver.h"

namespace {

const uint8_t LOCAL = 3, FOE = 7, PAL = 9;
const int GROUND_TOP = 20;                 // highest solid world height of the flat map
const uint32_t GROUND = 0x00406080u;       // brown
const uint32_t MARKER = 0x0000E0F0u;       // yellow
const int MARKER_X = 290, MARKER_Z = 256;  // world block on the ground far ahead of the spawn

std::vector<uint8_t> flat_map_vxl() {
    std::vector<uint32_t> store((size_t)map_size_x * map_size_y * map_size_z, MAP_AIR);
    for(int y = 0; y <= GROUND_TOP; y++)
        for(int z = 0; z < map_size_z; z++)
            for(int x = 0; x < map_size_x; x++)
                store[map_index(x, y, z)] = GROUND;
    store[map_index(MARKER_X, GROUND_TOP + 1, MARKER_Z)] = MARKER;
    return testmap_vxl(store);
}

struct packet_vec3 last_position(TestServer& server) {
    struct packet_vec3 v = {0, 0, 0};
    auto all = messages_with(server, PACKET_POSITION_DATA);
    if(!all.empty() && all.back().payload.size() >= 12)
        memcpy(&v, all.back().payload.data(), 12);
    return v;
}

size_t occurrences(const std::string& text, const std::string& needle) {
    size_t n = 0;
    for(size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
        n++;
    return n;
}

// Pixel classes of the scene.
bool is_red_block(const std::array<uint8_t, 4>& p) {
    return p[0] > 120 && p[1] < 60 && p[2] < 60;
}
// Also through some fog.
bool is_yellow(const std::array<uint8_t, 4>& p) {
    return p[0] > 120 && p[1] > 100 && p[2] + 100 < p[0];
}
// The red of the respawn countdown and the other centred warnings.
bool is_warning_red(const std::array<uint8_t, 4>& p) {
    return p[0] > 240 && p[1] > 50 && p[1] < 80 && p[2] > 38 && p[2] < 66;
}
// Team colours of the match: blue and green, far apart from the sky, the
// ground and each other even when shaded.
bool is_team_blue(const std::array<uint8_t, 4>& p) {
    return p[2] > 40 && p[2] > 2 * p[0] && p[2] > 1.8 * p[1];
}
bool is_team_green(const std::array<uint8_t, 4>& p) {
    return p[1] > 40 && p[1] > 2 * p[0] && p[1] > 2 * p[2];
}

struct Region {
    int count = 0;
    double x = 0, y = 0; // centroid
};

// Pixels of `shot` that differ from `base` and fall in the class.
template <typename Class> Region changed(const Png& base, const Png& shot, Class in_class) {
    Region r;
    for(unsigned y = 0; y < shot.height; y++)
        for(unsigned x = 0; x < shot.width; x++) {
            auto a = base.pixel(x, y), b = shot.pixel(x, y);
            int d = std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]);
            if(d > 40 && in_class(b)) {
                r.count++;
                r.x += x;
                r.y += y;
            }
        }
    if(r.count) {
        r.x /= r.count;
        r.y /= r.count;
    }
    return r;
}

// Changed pixels inside [x0, x1) x [y0, y1).
int changed_in(const Png& base, const Png& shot, unsigned x0, unsigned x1, unsigned y0, unsigned y1) {
    int n = 0;
    for(unsigned y = y0; y < y1 && y < shot.height; y++)
        for(unsigned x = x0; x < x1 && x < shot.width; x++) {
            auto a = base.pixel(x, y), b = shot.pixel(x, y);
            n += std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]) > 40;
        }
    return n;
}

// The bottom rows hold the health and ammunition counters (in red, white
// and yellow); the world is counted above them.
const unsigned HUD_TOP = 400;
// The chat's lines (the client's own "Saved screenshot" lines in a light
// red) lie above the bottom row at the left, over the world's lower part:
// the world's counts leave that corner out.
bool in_chat(unsigned x, unsigned y) {
    return x < 345 && y >= 300 && y < 425;
}

// The red recording sign (from the record key on) at the right end of the
// bottom row's corner is no part of the world: its place (at 640 x 480,
// columns 170 to 245, rows 424 to 462 from the top, with room for the
// outline) is left out of every count.
bool in_rec_sign(unsigned x, unsigned y) {
    return x >= 170 && x < 245 && y >= 424 && y < 462;
}

template <typename Class> int count(const Png& shot, Class in_class, unsigned y0 = 0, unsigned y1 = HUD_TOP) {
    int n = 0;
    for(unsigned y = y0; y < shot.height && y < y1; y++)
        for(unsigned x = 0; x < shot.width; x++)
            n += !in_rec_sign(x, y) && !in_chat(x, y) && in_class(shot.pixel(x, y));
    return n;
}

// How wide the pixels of the class spread in the rows from y0 on.
template <typename Class> int spread(const Png& shot, Class in_class, unsigned y0) {
    int low = (int)shot.width, high = -1;
    for(unsigned y = y0; y < shot.height; y++)
        for(unsigned x = 0; x < shot.width; x++)
            if(in_class(shot.pixel(x, y))) {
                low = std::min(low, (int)x);
                high = std::max(high, (int)x);
            }
    return high - low;
}

// Pixels that differ outside the chat lines at the bottom left: every
// screenshot adds a "Saved screenshot as" line there, so that corner never
// settles.
int difference(const Png& a, const Png& b) {
    return changed(a, b, [](const std::array<uint8_t, 4>&) { return true; }).count;
}

int world_difference(const Png& a, const Png& b) {
    return difference(a, b) - changed_in(a, b, 0, b.width / 2, b.height * 3 / 4, b.height);
}

struct Match {
    TestServer server;
    ClientRun client{800, 600};
    std::string artifacts = std::string(CUBEWARD_RUN_DIR) + "/../artifacts";

    // F5, then the picture the client reports; kept under the stage's name.
    bool shoot(const std::string& stage, Png* png) {
        size_t saved = occurrences(client.log(), "Saved screenshot as ");
        if(!client.key("F5"))
            return false;
        if(!wait_until([&] { return occurrences(client.log(), "Saved screenshot as ") > saved; }, 30))
            return false;
        std::string log = client.log();
        size_t at = log.rfind("Saved screenshot as ") + strlen("Saved screenshot as ");
        std::string path = client.run.file(log.substr(at, log.find_first_of("\r\n", at) - at));
        if(!wait_for_file(path) || !png->load(path))
            return false;
        mkdir(artifacts.c_str(), 0755);
        write_file(artifacts + "/e2e_match_" + stage + ".png", read_file(path));
        return true;
    }
    // Screenshots until two in a row agree: whatever was sent has been
    // handled and everything that falls has landed.
    bool settle(const std::string& stage, Png* png) {
        Png previous;
        if(!shoot(stage, &previous))
            return false;
        return wait_until(
            [&] {
                if(!shoot(stage, png))
                    return false;
                bool same = world_difference(previous, *png) < 30;
                previous = *png;
                return same;
            },
            HARNESS_TIMEOUT);
    }
    // Screenshots until one satisfies the check.
    template <typename Check> bool shoot_until(const std::string& stage, Png* png, Check check) {
        return wait_until([&] { return shoot(stage, png) && check(*png); }, HARNESS_TIMEOUT);
    }
};

struct PacketCreatePlayer spawn(uint8_t id, uint8_t team, const char* name, struct packet_vec3 pos) {
    struct PacketCreatePlayer m = {};
    m.player_id = id;
    m.weapon = 0;
    m.team = team;
    m.pos = pos;
    snprintf(m.name, sizeof(m.name), "%s", name);
    return m;
}

// Map axes: x forward from the spawn, y sideways, z down.
struct packet_vec3 standing(float x, float y) {
    return {x, y, 63.0F - GROUND_TOP - 4.0F};
}

// What the client binary recorded from its live call sites: frames with a
// growing clock, the real key presses of the walk, the server's messages
// (the kill among them), and the snapshot of a recording started mid-match.
void expect_recorded_match(const std::string& path) {
    demo_header h;
    char error[256];
    demo_reader* reader = demo_reader_open(path.c_str(), &h, error, sizeof(error));
    ASSERT_NE(reader, nullptr) << error;
    int frames = 0, client_states = 0, kills = 0, w_presses = 0, w_releases = 0;
    double clock = -1.0;
    bool clock_grows = true;
    demo_record r;
    int result;
    while((result = demo_reader_next(reader, &r)) == 1) {
        if(r.kind == DEMO_FRAME) {
            frames++;
            clock_grows = clock_grows && demo_get_f64(r.data) >= clock;
            clock = demo_get_f64(r.data);
        }
        client_states += r.kind == DEMO_CLIENT_STATE;
        kills += r.kind == DEMO_PACKET && r.data[0] == PACKET_KILL_ACTION;
        if(r.kind == DEMO_KEY && demo_get_i32(r.data) == 87) { // W
            w_presses += demo_get_i32(r.data + 8) == 0;
            w_releases += demo_get_i32(r.data + 8) == 1;
        }
    }
    demo_reader_close(reader);
    EXPECT_EQ(result, 0);
    EXPECT_GT(frames, 10);
    EXPECT_TRUE(clock_grows);
    EXPECT_EQ(client_states, 1) << "started mid-match: one snapshot";
    EXPECT_GE(kills, 2) << "the remote kill and the own death";
    EXPECT_GE(w_presses, 1);
    EXPECT_GE(w_releases, 1);
}

TEST(E2eMatch, JoinsWalksSeesPlayersMoveBlocksChangeAndDies) {
    std::vector<uint8_t> vxl = flat_map_vxl();
    struct PacketStateData state = testserver_state(GAMEMODE_CTF, LOCAL);
    state.team_1_red = 30, state.team_1_green = 60, state.team_1_blue = 220;
    state.team_2_red = 40, state.team_2_green = 200, state.team_2_blue = 40;
    std::vector<TestServerAction> actions = match_map(vxl, "flat");
    actions.push_back(testserver_packet(state));
    Match m;
    m.server.on_connect(actions);
    ASSERT_TRUE(m.server.start(0));

    // Team 1 and the rifle with real keys; the server spawns the player
    // above the middle of the map, facing +x.
    ASSERT_TRUE(match_join(m.client, m.server, "[client]\nname = Walker\nxres = 640\nyres = 480\nwindowed = 1\n"));
    m.server.run({testserver_packet(spawn(LOCAL, 0, "Walker", standing(256.5F, 256.5F)))});
    ASSERT_TRUE(m.client.wait_log("Walker joined the Blue team")) << m.client.log();
    ASSERT_TRUE(m.server.wait_until([&] { return !messages_with(m.server, PACKET_POSITION_DATA).empty(); },
                                    HARNESS_TIMEOUT));
    Png png;
    ASSERT_TRUE(m.settle("spawned", &png)) << m.client.log();
    EXPECT_GT(count(png, is_yellow), 20) << "the marker block ahead";

    // The record key starts a recording of the rest of the match.
    std::vector<std::string> recording;
    ASSERT_TRUE(m.client.key("F8"));
    ASSERT_TRUE(m.client.wait_log("recording to (demos/[^ ]+\\.demo)", HARNESS_TIMEOUT, &recording))
        << m.client.log();

    // Walk forward with the key held until the server hears the move.
    float start_x = last_position(m.server).x;
    ASSERT_TRUE(m.client.key_down("w"));
    bool walked =
        m.server.wait_until([&] { return last_position(m.server).x > start_x + 1.0F; }, HARNESS_TIMEOUT);
    ASSERT_TRUE(m.client.key_up("w"));
    ASSERT_TRUE(walked) << m.client.log();
    Png baseline;
    ASSERT_TRUE(m.settle("walked", &baseline));
    // The marker came nearer: it covers more of the picture.
    EXPECT_GT(count(baseline, is_yellow), count(png, is_yellow));
    // Where the player stands now: the next position the client reports,
    // sent after he stopped.
    size_t reports = messages_with(m.server, PACKET_POSITION_DATA).size();
    ASSERT_TRUE(m.server.wait_until(
        [&] { return messages_with(m.server, PACKET_POSITION_DATA).size() > reports; }, HARNESS_TIMEOUT));
    struct packet_vec3 me = last_position(m.server);

    // Two other players spawn ahead, one to each side.
    m.server.run({testserver_packet(spawn(FOE, 1, "Foe", standing(me.x + 7.0F, me.y - 3.0F))),
                  testserver_packet(spawn(PAL, 0, "Pal", standing(me.x + 7.0F, me.y + 3.0F)))});
    ASSERT_TRUE(m.client.wait_log("Foe joined the Green team")) << m.client.log();
    ASSERT_TRUE(m.client.wait_log("Pal joined the Blue team")) << m.client.log();
    Png others;
    ASSERT_TRUE(m.settle("others", &others));
    Region foe = changed(baseline, others, is_team_green), pal = changed(baseline, others, is_team_blue);
    ASSERT_GT(foe.count, 30) << "the green player is drawn";
    ASSERT_GT(pal.count, 30) << "the blue player is drawn";
    EXPECT_GT(std::fabs(foe.x - pal.x), 60) << "on opposite sides";

    // PacketPlayerMotion with records naming their players: only Foe moves,
    // across to Pal's far side.
    struct PacketPlayerMotion motion = {};
    motion.record_size = 25;
    motion.count = 2;
    motion.records[0] = {FOE, standing(me.x + 7.0F, me.y + 6.0F), {-1, 0, 0}};
    motion.records[1] = {PAL, standing(me.x + 7.0F, me.y + 3.0F), {-1, 0, 0}};
    m.server.run({testserver_packet(motion)});
    Png moved;
    ASSERT_TRUE(m.shoot_until("foe_moved", &moved, [&](const Png& shot) {
        Region f = changed(baseline, shot, is_team_green);
        return f.count > 30 && std::fabs(f.x - foe.x) > 60;
    }));
    Region foe_moved = changed(baseline, moved, is_team_green), pal_stayed = changed(baseline, moved, is_team_blue);
    EXPECT_GT((foe_moved.x - foe.x) * (pal.x - foe.x), 0) << "Foe moved towards and past Pal";
    EXPECT_NEAR(pal_stayed.x, pal.x, 15) << "Pal did not move";

    // The 24-byte form (record i is player i): Pal moves back to Foe's
    // first place; the record of the local player does not move him.
    motion = {};
    motion.record_size = 24;
    motion.count = PAL + 1;
    for(int i = 0; i < motion.count; i++)
        motion.records[i] = {(uint8_t)i, {10.0F, 10.0F, 10.0F}, {1, 0, 0}};
    motion.records[FOE] = {FOE, standing(me.x + 7.0F, me.y + 6.0F), {-1, 0, 0}};
    motion.records[PAL] = {PAL, standing(me.x + 7.0F, me.y - 3.0F), {-1, 0, 0}};
    m.server.run({testserver_packet(motion)});
    Png swapped;
    ASSERT_TRUE(m.shoot_until("pal_moved", &swapped, [&](const Png& shot) {
        Region p = changed(baseline, shot, is_team_blue);
        return p.count > 30 && std::fabs(p.x - foe.x) < 20;
    }));
    EXPECT_GT(count(swapped, is_yellow), 20) << "the local player still stands where he was";

    // A block built by Pal in red, in front of the player.
    EXPECT_LT(count(swapped, is_red_block), 5);
    m.server.run({testserver_packet(PacketSetColor{PAL, 230, 20, 20}),
                  testserver_packet(PacketBlockAction{PAL, 0, {(int32_t)me.x + 6, (int32_t)me.y + 1, 63 - GROUND_TOP - 1}})});
    Png built;
    ASSERT_TRUE(m.shoot_until("built", &built, [](const Png& shot) { return count(shot, is_red_block) > 100; }));

    // The yellow marker destroyed by the server.
    ASSERT_GT(count(built, is_yellow), 20);
    m.server.run({testserver_packet(PacketBlockAction{FOE, 1, {MARKER_X, MARKER_Z, 63 - GROUND_TOP - 1}})});
    Png destroyed;
    ASSERT_TRUE(m.shoot_until("destroyed", &destroyed, [](const Png& shot) { return count(shot, is_yellow) < 5; }));
    EXPECT_GT(count(destroyed, is_red_block), 100) << "the built block stays";

    // A chat line from Foe reaches the chat (which logs it).
    struct PacketChatMessage chat = {FOE, 0, "gg"};
    m.server.run({testserver_packet(chat)});
    ASSERT_TRUE(m.client.wait_log("Foe \\(Green\\): gg")) << m.client.log();

    // The player answers with real keys: T opens the line, Enter sends it.
    ASSERT_TRUE(m.client.key("t"));
    ASSERT_TRUE(m.client.type("gg all"));
    ASSERT_TRUE(m.client.key("Return"));
    ASSERT_TRUE(m.server.wait_until(
        [&] { return !messages_read<PacketChatMessage>(m.server).empty(); }, HARNESS_TIMEOUT));
    auto said = messages_read<PacketChatMessage>(m.server);
    EXPECT_EQ(said[0].player_id, LOCAL);
    EXPECT_EQ(said[0].kind, 0);
    EXPECT_STREQ(said[0].text, "gg all");

    // Foe kills Pal: the kill feed shows it at the top left in the killer's
    // colour, and his figure falls into a corpse.
    auto feed = [](const Png& shot) {
        int n = 0;
        for(unsigned y = 0; y < 40; y++)
            for(unsigned x = 0; x < 250; x++)
                n += is_team_green(shot.pixel(x, y));
        return n;
    };
    EXPECT_EQ(feed(destroyed), 0);
    m.server.run({testserver_packet(PacketKillAction{PAL, FOE, 1, 5})});
    Png corpse;
    ASSERT_TRUE(m.shoot_until("remote_kill", &corpse, [&](const Png& shot) {
        return feed(shot) > 30 && difference(destroyed, shot) > 50 &&
               changed(baseline, shot, is_team_blue).y > pal.y;
    }));

    // Foe kills the local player: the camera watches the own corpse and
    // the respawn countdown ("Respawn in 5") shows in the warnings' red,
    // centred, far wider than anything else of that colour.
    EXPECT_LT(spread(corpse, is_warning_red, 0), 100);
    m.server.run({testserver_packet(PacketKillAction{LOCAL, FOE, 0, 5})});
    Png dead;
    ASSERT_TRUE(m.shoot_until("local_kill", &dead,
                              [&](const Png& shot) { return spread(shot, is_warning_red, 0) > 150; }))
        << m.client.log();
    // Over the countdown, in white, what killed him: "Killed by Foe
    // (Rifle)", centred in the middle of the window.
    auto white_text = [](const Png& shot) {
        int n = 0, low = (int)shot.width, high = -1;
        for(unsigned y = 150; y < 260; y++)
            for(unsigned x = 120; x < shot.width - 120; x++) {
                auto p = shot.pixel(x, y);
                bool crosshair = std::abs((int)x - (int)shot.width / 2) < 14 && std::abs((int)y - (int)shot.height / 2) < 14;
                if(p[0] > 240 && p[1] > 240 && p[2] > 240 && !in_chat(x, y) && !crosshair) {
                    n++;
                    low = std::min(low, (int)x), high = std::max(high, (int)x);
                }
            }
        return std::pair{n, (low + high) / 2};
    };
    EXPECT_LT(white_text(corpse).first, 30);
    auto [ink, middle] = white_text(dead);
    EXPECT_GT(ink, 150);
    EXPECT_NEAR(middle, (int)dead.width / 2, 30);

    ASSERT_TRUE(m.client.key("F8"));
    ASSERT_TRUE(m.client.wait_log("Recording saved: " + recording[1])) << m.client.log();

    ASSERT_TRUE(m.client.close_window());
    int status = -1;
    ASSERT_TRUE(m.client.wait_exit(&status)) << m.client.log();
    EXPECT_EQ(status, 0) << m.client.log();
    expect_recorded_match(m.client.run.file(recording[1]));
}

} // namespace
