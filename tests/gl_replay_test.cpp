// Playback of recordings in the client's own process, on a real window:
// a recording of a server with the habits met in the field plays to its
// end through the real handlers; the same recording gives the same state
// digests frame for frame drawn and undrawn; damaged, cut and foreign files
// play up to the damage or are refused, never a crash; pause, speed and
// the free camera leave the recorded view as it was.
#include <gtest/gtest.h>

#include <GLFW/glfw3.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <cmath>
#include <cstdint>
#include <ostream>
#include <limits>
#include <utility>
#include <string>
#include <vector>

#include "camera.h"
#include "config.h"
#include "chunk.h"
#include "demo_digest.h"
#include "demo_file.h"
#include "demo_instant.h"
#include "demo_play.h"
#include "demo_timeline.h"
#include "demowriter.h"
#include "file.h"
#include "display.h"
#include "file.h"
#include "handlers.h"
#include "glwindow.h"
#include "harness.h"
#include "font.h"
#include "hud.h"
#include "paths.h"
#include "hud_chat.h"
#include "hud_demos.h"
#include "hud_menu.h"
#include "hud_serverlist.h"
#include "main.h"
#include "layout.h"
#include "map.h"
#include "match.h"
#include "offscreen.h"
#include "network.h"
#include "player.h"
#include "testmap.h"
#include "testserver.h"
#include "tracer.h"
#include "grenade.h"
#include "window.h"

namespace {

struct Client : ::testing::Environment {
    void SetUp() override {
        ASSERT_EQ(chdir(CUBEWARD_RUN_DIR), 0);
        // The shipped key bindings, for the real keys the playback reads.
        config_reload_from("config.ini");
        config_defaults(&settings);
        settings.xres = 320;
        settings.yres = 240;
        settings.multisamples = 0;
        settings.vsync = 0;
        settings.lan_address[0] = '\0';
        window_init();
        window_set_input(&main_input);
        init();
        window_swapping(0);
    }
};
const auto* client_env = ::testing::AddGlobalTestEnvironment(new Client);

const std::vector<uint8_t>& field_map() {
    static std::vector<uint8_t> vxl = testmap_vxl(testmap_generate(7, 8));
    return vxl;
}

// A match as a server with every habit of the field greets a client (a
// short map start, the version request, two players there before, the
// 104-byte state, a system line, world updates 60 times a second), then a
// block placed and a chat line.
std::vector<TestServerAction> field_match() {
    std::vector<TestServerAction> actions = testserver_greeting(testserver_field_greeting(0), field_map());
    actions.push_back(testserver_wait(0.5));
    struct PacketBlockAction build = {1, 0, {256, 256, 2}};
    actions.push_back(testserver_packet(build));
    actions.push_back(testserver_system_chat("the match goes on"));
    actions.push_back(testserver_wait(0.5));
    return actions;
}

struct FrameDigest {
    uint64_t players, blocks, hud;
    bool operator==(const FrameDigest&) const = default;
};

// Plays the whole recording undrawn; the digests after each frame (the
// block store every tenth frame: a full pass is slow under the sanitizers).
std::vector<FrameDigest> play_undrawn(const std::string& path) {
    std::vector<FrameDigest> out;
    if(!demo_play_open(path.c_str()))
        return out;
    while(demo_play_step_undrawn()) {
        FrameDigest d = {demo_digest_players(), 0, demo_digest_hud()};
        if(out.size() % 10 == 0)
            d.blocks = demo_digest_blocks();
        out.push_back(d);
    }
    demo_play_stop(nullptr);
    return out;
}

struct Replay : ::testing::Test {
    TempDir dir;
    std::string path = dir.file("match.demo");
    void SetUp() override { ASSERT_TRUE(demo_script_write(path, field_match())); }
    void TearDown() override { demo_play_stop(nullptr); }
};

TEST_F(Replay, AFieldServersMatchPlaysThroughTheRealHandlers) {
    char cached[64];
    snprintf(cached, sizeof(cached), "cache/%08X.vxl", testmap_crc32(field_map()));
    remove(cached);
    ASSERT_TRUE(demo_play_open(path.c_str())) << demo_play_error();
    EXPECT_TRUE(demo_play_active());
    EXPECT_EQ(hud_active, &hud_ingame);
    int frames = 0;
    while(demo_play_step_undrawn())
        frames++;
    EXPECT_GT(frames, 60);
    EXPECT_EQ(demo_play_status().frames, (uint64_t)frames);
    // The map arrived and was decoded, the state and the players are there,
    // the built block stands and the chat line is shown.
    EXPECT_EQ(network_map_loading, 0);
    EXPECT_NE(map_get(256, 63 - 2, 256), MAP_AIR) << "the block of the build message";
    EXPECT_TRUE(players[1].connected);
    EXPECT_TRUE(players[2].connected);
    EXPECT_STREQ(chat[0][1], "the match goes on");
    EXPECT_EQ(network_connected, 1) << "the recorded link, with nobody behind it";
    network_cache_wait();
    EXPECT_FALSE(file_exists(cached)) << "the map cache is for live matches";
    demo_play_stop("End of the recording");
    EXPECT_FALSE(demo_play_active());
    EXPECT_EQ(hud_active, &hud_demos);
    EXPECT_EQ(network_connected, 0);
    EXPECT_STREQ(notice.text, "End of the recording");
}

TEST_F(Replay, TheSameRecordingGivesTheSameDigestsFrameForFrame) {
    std::vector<FrameDigest> first = play_undrawn(path);
    std::vector<FrameDigest> second = play_undrawn(path);
    ASSERT_FALSE(first.empty());
    ASSERT_EQ(first.size(), second.size());
    for(size_t k = 0; k < first.size(); k++)
        ASSERT_EQ(first[k], second[k]) << "frame " << k + 1;
}

// The digest lines of the frame loop's own playback (drawn, several
// recorded frames per shown frame) equal those of the undrawn one: drawing
// moves nothing of the game.
TEST_F(Replay, DrawnPlaybackEqualsUndrawnPlayback) {
    std::string drawn_digests = dir.file("drawn.txt"), undrawn_digests = dir.file("undrawn.txt");
    ASSERT_TRUE(demo_digest_open(undrawn_digests.c_str()));
    ASSERT_TRUE(demo_play_open(path.c_str()));
    while(demo_play_step_undrawn()) {
    }
    demo_play_stop(nullptr);
    ASSERT_TRUE(demo_digest_open(drawn_digests.c_str()));
    ASSERT_TRUE(demo_play_open(path.c_str()));
    demo_play_change_speed(DEMO_PLAY_SPEEDS);
    float last = (float)window_time();
    ASSERT_TRUE(wait_until([&] {
        main_frame(&last);
        return !demo_play_active();
    }));
    demo_digest_open("/dev/null");
    std::string undrawn = read_file(undrawn_digests);
    EXPECT_GT(undrawn.size(), 1000u);
    EXPECT_EQ(read_file(drawn_digests), undrawn);
    EXPECT_STREQ(notice.text, "End of the recording");
}

// Seeking -----------------------------------------------------------------------

// A match that keeps changing what is seen and known: a block built every
// second, a system line every five, a kill every ten.
std::vector<TestServerAction> long_match(int seconds) {
    std::vector<TestServerAction> actions = testserver_greeting(testserver_field_greeting(0), field_map());
    for(int second = 0; second < seconds; second++) {
        actions.push_back(testserver_wait(1.0));
        struct PacketBlockAction build = {1, 0, {(uint16_t)(250 + second), 256, 2}};
        actions.push_back(testserver_packet(build));
        if(second % 5 == 0)
            actions.push_back(testserver_system_chat("second " + std::to_string(second)));
        if(second % 10 == 0) {
            struct PacketKillAction kill = {2, 1, 0, 5};
            actions.push_back(testserver_packet(kill));
        }
    }
    return actions;
}

struct Moment {
    double position = -1.0;
    uint64_t players = 0, blocks = 0, hud = 0;
    std::vector<uint8_t> pixels;
    bool operator==(const Moment&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Moment& m) {
    size_t lit = 0;
    for(uint8_t v : m.pixels)
        lit += v;
    return out << "at " << m.position << " s, players " << m.players << ", blocks " << m.blocks << ", hud " << m.hud
               << ", pixel sum " << lit;
}

// What the frame just run shows and holds.
Moment moment_now() {
    Moment m = {demo_play_status().position, demo_digest_players(), demo_digest_blocks(), demo_digest_hud(), {}};
    offscreen_read(settings.xres, settings.yres, &m.pixels);
    return m;
}

// Plays from the start, every frame drawn, up to the first frame at or
// after `seconds`, drawn when every chunk queued before it is meshed (as
// a saved frame is).
Moment straight_to(const std::string& path, double seconds) {
    EXPECT_TRUE(demo_play_open(path.c_str()));
    double next = 0.0;
    while(demo_play_next_position(&next) && next < seconds)
        demo_play_step(true);
    chunk_settle(30.0);
    demo_play_step(true);
    return moment_now();
}

struct Seek : ::testing::Test {
    static inline TempDir dir;
    static inline std::string path;
    static void SetUpTestSuite() {
        path = dir.file("long.demo");
        ASSERT_TRUE(demo_script_write(path, long_match(12)));
    }
    void TearDown() override { demo_play_stop(nullptr); }
};

// A jump to 8 s, forward from the start or after jumps back and forth: the
// same picture and digests as playing straight through to 8 s.
TEST_F(Seek, AJumpShowsWhatStraightPlaybackShowsThere) {
    Moment straight = straight_to(path, 8.0);
    ASSERT_GE(straight.position, 8.0);
    ASSERT_LT(straight.position, 8.1);
    demo_play_stop(nullptr);

    ASSERT_TRUE(demo_play_open(path.c_str()));
    demo_play_seek(8.0);
    EXPECT_EQ(moment_now(), straight) << "forward from the start";
    for(double t : {11.0, 3.0, 10.0})
        demo_play_seek(t);
    demo_play_seek(8.0);
    EXPECT_EQ(moment_now(), straight) << "after jumps back and forth";
}

// Past the end the jump stops at the last frame, and the playback ends as
// it does at the end; a jump before the start lands on the first frame.
TEST_F(Seek, JumpsStopAtTheEnds) {
    ASSERT_TRUE(demo_play_open(path.c_str()));
    demo_play_seek(-5.0);
    EXPECT_EQ(demo_play_status().frames, 1u);
    demo_play_seek(1e6);
    double next = 0.0;
    EXPECT_FALSE(demo_play_next_position(&next));
    EXPECT_GT(demo_play_status().position, 12.0);
    float last = (float)window_time();
    ASSERT_TRUE(wait_until([&] {
        main_frame(&last);
        return !demo_play_active();
    }));
    EXPECT_STREQ(notice.text, "End of the recording");
}

// The timeline reads the recording's length and its kills (at 0 s and
// 10 s) on the side; a click on its bar jumps there, a drag where it is let
// go.
TEST_F(Seek, TheTimelineKnowsTheLengthAndTheKillsAndTakesClicks) {
    ASSERT_TRUE(demo_play_open(path.c_str()));
    ASSERT_TRUE(wait_until([] { return demo_timeline_scan(0.01); }));
    EXPECT_NEAR(demo_timeline_length(), 12.0, 1.0);
    ASSERT_EQ(demo_timeline_mark_count(), 2);
    EXPECT_EQ(demo_timeline_mark_at(0)->kind, DEMO_MARK_KILL);
    EXPECT_NEAR(demo_timeline_mark_at(1)->at, demo_timeline_mark_at(0)->at + 10.0, 0.1);

    float last = (float)window_time();
    main_frame(&last);
    const struct layout_entry* found = layout_find("replay timeline");
    ASSERT_NE(found, nullptr);
    // A copy: the registry is filled afresh by every frame drawn, the
    // jumps' included.
    const struct layout_box bar = found->box;
    auto point = [&](float along) {
        float x = bar.x0 + along * (bar.x1 - bar.x0);
        demo_play_real_cursor(x, settings.yres - (bar.y0 + bar.y1) / 2.0F);
    };
    auto button = [](int action) { demo_play_real_button(GLFW_MOUSE_BUTTON_LEFT, action, 0); };
    point(0.5F);
    button(GLFW_PRESS);
    button(GLFW_RELEASE);
    EXPECT_NEAR(demo_play_status().position, demo_timeline_length() * 0.5, 0.1);
    point(0.25F);
    button(GLFW_PRESS);
    point(0.75F);
    button(GLFW_RELEASE);
    EXPECT_NEAR(demo_play_status().position, demo_timeline_length() * 0.75, 0.1);
}

// Following: the cycle reaches every player there is and comes back to the
// recorded view; through a player's eyes the view stands at that player's
// eyes in every shown frame, from behind it stands behind them; and the
// recording plays on as recorded (the same digests as undrawn playback).
TEST_F(Seek, FollowingShowsAPlayersViewAndLeavesTheRecordingAlone) {
    ASSERT_TRUE(demo_play_open(path.c_str()));
    demo_play_seek(1.0);
    std::vector<int> expected, cycled;
    for(int id = 0; id < PLAYER_SLOTS; id++)
        if(players[id].connected && id != local_player_id && players[id].team != TEAM_SPECTATORS)
            expected.push_back(id);
    ASSERT_FALSE(expected.empty());
    for(demo_play_follow_next(); demo_play_following().id != DEMO_PLAY_RECORDED_VIEW; demo_play_follow_next())
        cycled.push_back(demo_play_following().id);
    EXPECT_EQ(cycled, expected);

    demo_play_follow_next();
    int id = demo_play_following().id;
    float last = (float)window_time();
    int shown = 0;
    while(demo_play_status().position < 3.0 && shown < 100000) {
        main_frame(&last);
        shown++;
        const struct player* q = &players[id];
        struct demo_play_follow f = demo_play_following();
        ASSERT_EQ(f.eye_x, q->smooth_pos.x);
        ASSERT_EQ(f.eye_y, q->smooth_pos.y + player_eye_offset(q));
        ASSERT_EQ(f.eye_z, q->smooth_pos.z);
    }
    demo_play_follow_behind(true);
    main_frame(&last);
    struct demo_play_follow behind = demo_play_following();
    const struct player* q = &players[id];
    EXPECT_GT(std::hypot(behind.eye_x - q->pos.x, behind.eye_y - q->pos.y, behind.eye_z - q->pos.z), 1.0F);
    uint64_t frames = demo_play_status().frames, digest = demo_digest_players();
    demo_play_stop(nullptr);

    ASSERT_TRUE(demo_play_open(path.c_str()));
    while(demo_play_status().frames < frames && demo_play_step_undrawn()) {
    }
    EXPECT_EQ(demo_digest_players(), digest);
}

TEST_F(Replay, PauseHoldsTheFramesAndTheFreeCameraGivesTheViewBack) {
    ASSERT_TRUE(demo_play_open(path.c_str()));
    for(int k = 0; k < 80; k++)
        ASSERT_TRUE(demo_play_step_undrawn());
    float x = camera_x, y = camera_y, z = camera_z, rot_x = camera_rot_x, rot_y = camera_rot_y;
    uint8_t mode = camera_mode;
    uint64_t frames = demo_play_status().frames;
    demo_play_toggle_pause();
    EXPECT_TRUE(demo_play_status().paused);
    EXPECT_EQ(camera_mode, VIEW_FREE);
    // The free camera flies and turns while the recording stands still.
    float last = (float)window_time();
    binding_state[BINDING_MOVE_FORWARD] = 1;
    for(int k = 0; k < 5; k++) {
        camera_mouse_look(40, 10);
        main_frame(&last);
    }
    binding_state[BINDING_MOVE_FORWARD] = 0;
    EXPECT_EQ(demo_play_status().frames, frames);
    EXPECT_NE(camera_rot_y, rot_y);
    demo_play_toggle_pause();
    EXPECT_EQ(camera_mode, mode);
    EXPECT_EQ(camera_x, x);
    EXPECT_EQ(camera_y, y);
    EXPECT_EQ(camera_z, z);
    EXPECT_EQ(camera_rot_x, rot_x);
    EXPECT_EQ(camera_rot_y, rot_y);
    // The real keys (the window system's codes) steer the playback only:
    // P pauses, the movement keys fly the free camera, - and = set the
    // speed.
    const int KEY_P = 80, KEY_W = 87, KEY_MINUS = 45, KEY_EQUAL = 61, PRESS = 1, RELEASE = 0;
    demo_play_real_key(KEY_P, 0, PRESS, 0);
    EXPECT_TRUE(demo_play_status().paused);
    demo_play_real_key(KEY_W, 0, PRESS, 0);
    EXPECT_EQ(binding_state[BINDING_MOVE_FORWARD], 1);
    demo_play_real_key(KEY_W, 0, RELEASE, 0);
    demo_play_real_key(KEY_P, 0, RELEASE, 0);
    demo_play_real_key(KEY_P, 0, PRESS, 0);
    EXPECT_FALSE(demo_play_status().paused);
    demo_play_real_key(KEY_W, 0, PRESS, 0);
    EXPECT_EQ(binding_state[BINDING_MOVE_FORWARD], 0) << "the recording walks, not the real keys";
    demo_play_real_key(KEY_MINUS, 0, PRESS, 0);
    EXPECT_FLOAT_EQ(demo_play_status().speed, 0.5F);
    demo_play_real_key(KEY_EQUAL, 0, PRESS, 0);
    demo_play_real_key(KEY_EQUAL, 0, PRESS, 0);
    EXPECT_FLOAT_EQ(demo_play_status().speed, 2.0F);
    // Speeds stay within their range whatever is asked.
    demo_play_change_speed(-100);
    EXPECT_FLOAT_EQ(demo_play_status().speed, 0.25F);
    demo_play_change_speed(100);
    EXPECT_FLOAT_EQ(demo_play_status().speed, 8.0F);
}

// Damage of every kind: playback goes as far as the file does and ends
// like a finished one.
TEST_F(Replay, DamagedAndCutRecordingsPlayUpToTheDamage) {
    std::string bytes = read_file(path);
    ASSERT_GT(bytes.size(), 4096u);
    struct demo_header header;
    char error[128];
    struct demo_reader* reader = demo_reader_open(path.c_str(), &header, error, sizeof(error));
    ASSERT_NE(reader, nullptr);
    size_t body = demo_reader_offset(reader);
    demo_reader_close(reader);

    struct Case {
        const char* what;
        std::string data;
    };
    std::vector<Case> cases;
    for(size_t cut : {body + 3, bytes.size() / 3, bytes.size() / 2 + 1, bytes.size() - 5})
        cases.push_back({"cut", bytes.substr(0, cut)});
    // A record length far beyond any record, and one past the end.
    std::string huge = bytes;
    huge[body + 1] = '\xFF', huge[body + 2] = '\xFF', huge[body + 3] = '\xFF', huge[body + 4] = '\x7F';
    cases.push_back({"huge length", huge});
    // Bytes scattered over the match after the map: packets of any content
    // reach the handlers, which check them as they check live ones.
    uint32_t seed = 12345;
    for(int variant = 0; variant < 4; variant++) {
        std::string noisy = bytes;
        for(size_t k = bytes.size() * 3 / 4; k < noisy.size(); k += 61 + variant * 13) {
            seed = seed * 1103515245u + 12345u;
            noisy[k] = (char)(seed >> 16);
        }
        cases.push_back({"noise", noisy});
    }
    for(const Case& c : cases) {
        std::string damaged = dir.file("damaged.demo");
        write_file(damaged, c.data);
        ASSERT_TRUE(demo_play_open(damaged.c_str())) << c.what << ": " << demo_play_error();
        int frames = 0;
        while(demo_play_step_undrawn() && frames < 100000)
            frames++;
        demo_play_stop(nullptr);
        EXPECT_FALSE(demo_play_active()) << c.what;
        EXPECT_EQ(hud_active, &hud_demos) << c.what;
    }
}

// One shown frame through the frame loop; its seconds.
double timed_frame() {
    double t0 = window_time();
    float last = (float)t0;
    main_frame(&last);
    return window_time() - t0;
}

uint64_t frames_in(const std::string& path) {
    struct demo_header header;
    char error[128];
    struct demo_reader* reader = demo_reader_open(path.c_str(), &header, error, sizeof(error));
    uint64_t frames = 0;
    struct demo_record r;
    while(reader && demo_reader_next(reader, &r) == 1)
        frames += r.kind == DEMO_FRAME;
    demo_reader_close(reader);
    return frames;
}

// Plays the zero-filled recording in demos/ of the current folder to its
// end and measures it as the Recordings tab does; the slowest shown
// frame's seconds.
double play_and_list_zeros(const std::string& zeros) {
    double slowest = 0.0;
    EXPECT_EQ(mkdir("demos", 0755), 0);
    write_file("demos/zeros.demo", zeros);
    EXPECT_TRUE(demo_play_open("demos/zeros.demo")) << demo_play_error();
    demo_play_change_speed(100);
    for(int k = 0; k < 2000 && demo_play_active(); k++)
        slowest = std::max(slowest, timed_frame());
    EXPECT_FALSE(demo_play_active());
    EXPECT_STREQ(notice.text, "The recording is damaged here: played up to the damage");
    EXPECT_EQ(hud_demos_measure("demos/zeros.demo"), -2.0);
    return slowest;
}

// A recording whose tail is tiny records: zeros (empty records of an
// unknown kind) and a later version's one-byte records. Every shown frame
// stays short, so the window answers: Escape leaves at once, the zeros end
// as damage, and the Recordings tab's measure calls the zero-filled file
// damaged.
TEST_F(Replay, TinyRecordsKeepTheWindowAnsweringAndMarkTheFileDamaged) {
    std::string bytes = read_file(path);
    std::string tiny = bytes;
    for(int k = 0; k < 1000000; k++)
        tiny.append("\xC8\x01\x00\x00\x00\x07", 6);
    std::string tiny_path = dir.file("tiny.demo");
    write_file(tiny_path, tiny);
    uint64_t recorded = frames_in(path);
    ASSERT_TRUE(demo_play_open(tiny_path.c_str())) << demo_play_error();
    demo_play_change_speed(100);
    double slowest = 0.0;
    for(int k = 0; k < 2000 && demo_play_active() && demo_play_status().frames < recorded; k++)
        slowest = std::max(slowest, timed_frame());
    for(int k = 0; k < 3; k++)
        slowest = std::max(slowest, timed_frame());
    ASSERT_TRUE(demo_play_active()) << "the tiny records take many frames";
    const int KEY_ESCAPE = 256, PRESS = 1;
    demo_play_real_key(KEY_ESCAPE, 0, PRESS, 0);
    EXPECT_FALSE(demo_play_active()) << "Escape leaves at once";
    EXPECT_LT(slowest, 3.0) << "one shown frame held the window";
    {
        TempDir run;
        InRunDir in(run.path);
        EXPECT_LT(play_and_list_zeros(bytes + std::string((size_t)32 << 20, '\0')), 3.0);
    }
    notice = {};
    hud_demos_scan(); // the client's own folder again
}

// A map the recorded client had in its cache comes with the recording: it
// is in the store from the announcement on, as it was live, whatever this
// machine's cache holds.
TEST(ReplayCachedMap, TheRecordedMapIsDecodedAtItsAnnouncement) {
    std::vector<uint32_t> store = testmap_generate(11, 8);
    std::vector<uint8_t> vxl = testmap_vxl(store);
    std::vector<TestServerAction> transfer = testserver_map(testmap_zlib(vxl, 6), 8192, true, testmap_crc32(vxl), "cached");
    std::vector<TestServerAction> actions = {transfer.front(), testserver_wait(0.5),
                                             testserver_state_sized(GAMEMODE_CTF, 0, 0), testserver_wait(0.5)};
    DemoScriptOptions options;
    options.cached_map = testmap_zlib(vxl, 6);
    TempDir dir;
    std::string path = dir.file("cached.demo");
    ASSERT_TRUE(demo_script_write(path, actions, options));
    map_init();
    ASSERT_TRUE(demo_play_open(path.c_str()));
    ASSERT_TRUE(demo_play_step_undrawn());
    EXPECT_EQ(network_map_loading, 1);
    EXPECT_EQ(network_map_cached, 1);
    size_t differ = 0;
    for(int z = 0; z < map_size_z; z += 7)
        for(int x = 0; x < map_size_x; x += 7)
            for(int y = 0; y < map_size_y; y++)
                differ += (map_get(x, y, z) == MAP_AIR) != (store[map_index(x, y, z)] == MAP_AIR);
    EXPECT_EQ(differ, 0u);
    while(demo_play_step_undrawn()) {
    }
    EXPECT_EQ(network_map_loading, 0);
    demo_play_stop(nullptr);
}

std::vector<uint8_t> doubles(double a, double b) {
    std::vector<uint8_t> out(16);
    demo_put_f64(demo_put_f64(out.data(), a), b);
    return out;
}

std::vector<uint8_t> ints(std::vector<int32_t> values) {
    std::vector<uint8_t> out(values.size() * 4);
    uint8_t* at = out.data();
    for(int32_t v : values)
        at = demo_put_i32(at, v);
    return out;
}

// Input no window system sends, as a damaged or made-up recording may hold
// it: skipped or taken as harmless, never undefined arithmetic or a crash.
TEST(ReplayInput, ImpossibleInputRecordsAreHarmless) {
    double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
    DemoScriptOptions options;
    int frame = 2;
    for(auto [x, y] : std::vector<std::pair<double, double>>{{nan, 0}, {0, inf}, {1e300, -1e300}, {5, 5}})
        options.extra.push_back({frame++, DEMO_CURSOR, doubles(x, y)});
    options.extra.push_back({frame++, DEMO_SCROLL, doubles(nan, inf)});
    for(auto size : std::vector<std::vector<int32_t>>{{-5, 100}, {1000000, 1000000}, {0, 0}})
        options.extra.push_back({frame++, DEMO_RESIZE, ints(size)});
    options.extra.push_back({frame++, DEMO_KEY, ints({-12345, 7, 77, -1})});
    options.extra.push_back({frame++, DEMO_BUTTON, ints({999, 5, -3})});
    options.extra.push_back({frame++, DEMO_CHAR, ints({-1})});
    options.extra.push_back({frame++, DEMO_CHAT_LINE, ints({0x00FFFFFF})});
    TempDir dir;
    std::string path = dir.file("input.demo");
    std::vector<TestServerAction> actions = testserver_greeting(TestServerGreeting{}, field_map());
    actions.push_back(testserver_wait(0.5));
    ASSERT_TRUE(demo_script_write(path, actions, options));
    int xres = settings.xres, yres = settings.yres;
    ASSERT_TRUE(demo_play_open(path.c_str()));
    float last = (float)window_time();
    while(demo_play_active())
        main_frame(&last);
    EXPECT_GE(settings.xres, 0);
    EXPECT_LE(settings.xres, WINDOW_SIZE_MAX);
    window_framebuffer_event(xres, yres);
}

// The recorder's first cursor record is where it found the cursor; a
// cursor event before the first frame (the window's first place, handled
// late) moved over the connecting screen, not the view, and is no place the
// match screen took the cursor from: the later turn is the same with it.
TEST(ReplayInput, CursorEventsBeforeTheFirstFrameTurnNoView) {
    TempDir dir;
    auto write = [&](const std::string& name, const std::vector<std::pair<double, double>>& early) {
        DemoScriptOptions options;
        for(auto [x, y] : early)
            options.extra.push_back({0, DEMO_CURSOR, doubles(x, y)});
        options.extra.push_back({3, DEMO_CURSOR, doubles(360, 252)});
        std::string path = dir.file(name);
        EXPECT_TRUE(demo_script_write(path, field_match(), options));
        return path;
    };
    std::vector<FrameDigest> plain = play_undrawn(write("plain.demo", {{320, 240}}));
    std::vector<FrameDigest> late = play_undrawn(write("late.demo", {{320, 240}, {400, 300}}));
    ASSERT_GT(plain.size(), 3u);
    ASSERT_EQ(late.size(), plain.size());
    for(size_t k = 0; k < plain.size(); k++)
        ASSERT_EQ(late[k].players, plain[k].players) << "frame " << k + 1;
}

// The recorded player's window keys (screenshot F5, full screen F11, timing
// overlay F7, each pressed and let go) acted on that player's window and
// files: a playback takes no screenshot, keeps its window and overlay as
// they were and says nothing about them.
TEST(ReplayInput, TheRecordedPlayersWindowKeysAreNotPlayed) {
    DemoScriptOptions options;
    int frame = 2;
    for(int key : {294, 300, 296}) {
        options.extra.push_back({frame++, DEMO_KEY, ints({key, 0, 1, 0})});
        options.extra.push_back({frame++, DEMO_KEY, ints({key, 0, 0, 0})});
    }
    TempDir dir;
    std::string path = dir.file("window_keys.demo");
    std::vector<TestServerAction> actions = testserver_greeting(TestServerGreeting{}, field_map());
    actions.push_back(testserver_wait(0.5));
    ASSERT_TRUE(demo_script_write(path, actions, options));
    size_t shots = list_files(paths_screenshot_dir()).size();
    int fullscreen = settings.fullscreen, timing = settings.show_timing;
    ASSERT_TRUE(demo_play_open(path.c_str()));
    float last = (float)window_time();
    while(demo_play_active())
        main_frame(&last);
    EXPECT_EQ(list_files(paths_screenshot_dir()).size(), shots) << "no screenshot taken";
    EXPECT_EQ(settings.fullscreen, fullscreen);
    EXPECT_EQ(settings.show_timing, timing);
    EXPECT_EQ(std::string(hud_chat_note_text()).find("screenshot"), std::string::npos);
}

TEST(ReplayRefusal, AFileThatIsNotARecordingIsRefusedWithTheReason) {
    TempDir dir;
    std::string foreign = dir.file("notes.txt");
    write_file(foreign, "these are not the frames you are looking for\n");
    hud_change(&hud_serverlist);
    for(const std::string& path : {foreign, dir.path, dir.file("missing.demo")}) {
        EXPECT_FALSE(demo_play_open(path.c_str())) << path;
        if(path == foreign) {
            EXPECT_NE(std::string(demo_play_error()).find("Not a recording"), std::string::npos) << demo_play_error();
        }
        EXPECT_FALSE(demo_play_active());
        EXPECT_EQ(hud_active, &hud_demos);
        EXPECT_NE(std::string(demo_play_error()), "") << path;
        EXPECT_STREQ(notice.text, demo_play_error());
    }
}

} // namespace

namespace {

void set_modified(const std::string& path, time_t when) {
    struct timespec times[2] = {{when, 0}, {when, 0}};
    utimensat(AT_FDCWD, path.c_str(), times, 0);
}

// The browser's list of demos/: recordings only, newest first, with their
// recorded length; a listed one plays.
TEST(Recordings, TheListShowsRecordingsNewestFirstAndPlaysOne) {
    TempDir run;
    {
        InRunDir in(run.path);
        ASSERT_EQ(mkdir("demos", 0755), 0);
        ASSERT_TRUE(demo_script_write("demos/older.demo", {testserver_wait(2.0)}));
        ASSERT_TRUE(demo_script_write("demos/newer.demo", {testserver_wait(1.0)}));
        write_file("demos/notes.txt", "not listed");
        write_file("demos/broken.demo", "not a recording");
        ASSERT_EQ(mkdir("demos/folder.demo", 0755), 0);
        set_modified("demos/older.demo", 1000000000);
        set_modified("demos/newer.demo", 1000000500);
        set_modified("demos/broken.demo", 900000000);
        hud_demos_scan();
        ASSERT_EQ(hud_demos_count(), 3);
        EXPECT_EQ(hud_demos_entry(0)->name, "newer.demo");
        EXPECT_EQ(hud_demos_entry(1)->name, "older.demo");
        EXPECT_EQ(hud_demos_entry(2)->name, "broken.demo");
        EXPECT_EQ(hud_demos_entry(3), nullptr);
        // One second of frames after the first and the last one's clock.
        EXPECT_NEAR(hud_demos_measure("demos/newer.demo"), 2.0, 0.02);
        EXPECT_NEAR(hud_demos_measure("demos/older.demo"), 3.0, 0.02);
        EXPECT_LT(hud_demos_measure("demos/broken.demo"), 0.0);
        EXPECT_FALSE(hud_demos_play(2));
        EXPECT_EQ(hud_active, &hud_demos);
        ASSERT_TRUE(hud_demos_play(1));
        EXPECT_TRUE(demo_play_active());
        demo_play_stop(nullptr);
    }
    // In the client's own folder: the screen draws the row, and a click on
    // it plays the recording.
    bool made = mkdir("demos", 0755) == 0;
    std::string name = "demos/zz_replay_test_" + std::to_string(getpid()) + ".demo";
    ASSERT_TRUE(demo_script_write(name, {testserver_wait(1.0)}));
    // The screen reads the lengths itself, a few milliseconds a frame, a
    // long recording over several frames: the same figures as a whole read.
    std::string long_name = "demos/zz_replay_test_long_" + std::to_string(getpid()) + ".demo";
    ASSERT_TRUE(demo_script_write(long_name, {testserver_wait(600.0)}));
    set_modified(long_name, 800000000);
    hud_change(&hud_demos);
    ASSERT_GE(hud_demos_count(), 2);
    auto all_measured = [] {
        for(int i = 0; i < hud_demos_count(); i++)
            if(hud_demos_entry(i)->length < 0.0 && hud_demos_entry(i)->length > -1.5)
                return false;
        return true;
    };
    for(int k = 0; k < 10000 && !all_measured(); k++)
        display(0.0F);
    ASSERT_TRUE(all_measured());
    for(int i = 0; i < hud_demos_count(); i++) {
        std::string path = std::string("demos/") + hud_demos_entry(i)->name;
        if(path == name || path == long_name) {
            EXPECT_EQ(hud_demos_entry(i)->length, hud_demos_measure(path.c_str())) << path;
        }
    }
    unlink(long_name.c_str());
    hud_demos_scan();
    ASSERT_GE(hud_demos_count(), 1);
    int row = 0;
    while(row < hud_demos_count() && "demos/" + hud_demos_entry(row)->name != name)
        row++;
    ASSERT_LT(row, hud_demos_count());
    float last = (float)window_time();
    for(int k = 0; k < 3; k++)
        main_frame(&last);
    display(0.0F);
    // The keys' help under the list, whole at its full size within the
    // table's width: on two lines here, the second under the first and
    // above the window's bottom.
    float s = display_ui_unit(), left = hud_menu_left(s);
    const layout_entry* hint = layout_find("hint1");
    const layout_entry* more = layout_find("hint2");
    ASSERT_NE(hint, nullptr);
    ASSERT_NE(more, nullptr);
    font_select(FONT_FIXEDSYS);
    layout_box full = layout_text_box(0, 0, 16.0F * s, "On a row:");
    for(const layout_entry* e : {hint, more}) {
        EXPECT_GE(e->box.x0, left - 0.5F) << e->name;
        EXPECT_LE(e->box.x1, left + 600.0F * s + 0.5F) << e->name;
        EXPECT_NEAR(e->box.y1 - e->box.y0, full.y1 - full.y0, 0.5F) << e->name << " at full size";
    }
    EXPECT_LE(more->box.y1, hint->box.y0 + 0.5F);
    EXPECT_GE(more->box.y0, 0.0F);
    // The row's band (y up) between the table's left edge and the length.
    float bottom = (450.0F - (row + 2.0F) * 20.0F) * s;
    std::vector<unsigned char> frame = gl_read_frame(settings.xres, settings.yres);
    int bright = 0;
    for(int y = (int)bottom; y < (int)(bottom + 20.0F * s); y++)
        for(int x = (int)left; x < (int)(left + 370.0F * s); x++)
            bright += frame[((size_t)y * settings.xres + x) * 4] > 200;
    EXPECT_GT(bright, 10) << "the row's name is drawn";
    window_cursor_event(left + 50.0F * s, settings.yres - (bottom + 10.0F * s));
    window_mouse_button_event(0, 1, 0);
    EXPECT_TRUE(demo_play_active()) << "a click on the row plays it";
    demo_play_stop(nullptr);
    unlink(name.c_str());
    if(made)
        rmdir("demos");
    EXPECT_EQ(hud_active, &hud_demos);
}

// The list shows the map the server named and the server; a recording is
// renamed (never over another one, never out of its folder), exported as a
// video beside it and deleted.
TEST(Recordings, RowsShowMapAndServerAndCanBeRenamedAndDeleted) {
    TempDir run;
    InRunDir in(run.path);
    ASSERT_EQ(mkdir("demos", 0755), 0);
    std::vector<TestServerAction> named = testserver_map({0x78, 0x9c, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01}, 8192, true,
                                                         0x12345678, "hills");
    named.push_back(testserver_wait(1.0));
    ASSERT_TRUE(demo_script_write("demos/first.demo", named));
    ASSERT_TRUE(demo_script_write("demos/second.demo", {testserver_wait(1.0)}));
    hud_change(&hud_demos);
    ASSERT_EQ(hud_demos_count(), 2);
    for(int k = 0; k < 1000 && (hud_demos_entry(0)->length < 0.0 || hud_demos_entry(1)->length < 0.0); k++)
        display(0.0F);
    int first = hud_demos_entry(0)->name == "first.demo" ? 0 : 1;
    EXPECT_EQ(hud_demos_entry(first)->map, "hills");
    EXPECT_EQ(hud_demos_entry(first)->server, "cbx://127.0.0.1:32887");
    EXPECT_EQ(hud_demos_entry(1 - first)->map, "");

    char error[160] = "";
    const struct {
        const char* name;
        bool renamed;
    } cases[] = {
        {"../outside", false}, {"second", false}, {"", false}, {".hidden", false}, {"a/b", false},
        {"Final round 3", true},
    };
    for(const auto& c : cases) {
        int index = hud_demos_entry(0)->name == "first.demo" ? 0 : 1;
        EXPECT_EQ(hud_demos_rename(index, c.name, error, sizeof(error)), c.renamed) << c.name << ": " << error;
    }
    EXPECT_TRUE(file_exists("demos/Final round 3.demo"));
    EXPECT_TRUE(file_exists("demos/second.demo"));
    EXPECT_FALSE(file_exists("outside.demo"));

    // A video beside the recording, at the window's size; a second export
    // takes the next free name.
    int second = hud_demos_entry(0)->name == "second.demo" ? 0 : 1;
    std::string video;
    ASSERT_TRUE(hud_demos_export(second, &video, error, sizeof(error))) << error;
    EXPECT_EQ(video, "demos/second.mp4");
    std::string probe;
    ASSERT_EQ(run_command({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries", "stream=width,height",
                           "-of", "csv=p=0", video},
                          &probe),
              0);
    EXPECT_EQ(probe, std::to_string(settings.xres) + "," + std::to_string(settings.yres) + "\n");
    // With the replay's sound beside the picture.
    ASSERT_EQ(run_command({"ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries",
                           "stream=codec_name,sample_rate,channels", "-of", "csv=p=0", video},
                          &probe),
              0);
    EXPECT_EQ(probe, "aac,48000,2\n");
    second = hud_demos_entry(0)->name == "second.demo" ? 0 : 1;
    ASSERT_TRUE(hud_demos_export(second, &video, error, sizeof(error))) << error;
    EXPECT_EQ(video, "demos/second_2.mp4");
    EXPECT_FALSE(file_exists("demos/second.mp4.part"));
    EXPECT_EQ(hud_active, &hud_demos);

    second = hud_demos_entry(0)->name == "second.demo" ? 0 : 1;
    ASSERT_TRUE(hud_demos_delete(second));
    ASSERT_EQ(hud_demos_count(), 1);
    EXPECT_EQ(hud_demos_entry(0)->name, "Final round 3.demo");
    EXPECT_FALSE(file_exists("demos/second.demo"));
    hud_change(&hud_serverlist);
}

// Instant replay of a death in a live match ------------------------------------

// The live match for the instant replay: the scripted server greets the
// client as player 0 beside Player1, spawns both, and Player1 turns round
// on the spot (one world update a frame) before killing the client.
struct InstantReplay : ::testing::Test {
    TestServer server;
    XInput input;
    float last = 0.0F;
    static constexpr int killer = 1;
    // Where the two stand, in map axes (z down): a little apart, 3 above
    // the flat top (world height 31) around the middle column.
    float ground_z = 29.0F;

    void SetUp() override {
        ASSERT_TRUE(server.start(0));
        TestServerGreeting g;
        g.existing = {testserver_existing_player(killer)};
        // Player1 has a place from the start, as world updates give one.
        std::vector<TestServerAction> greeting = testserver_greeting(g, field_map());
        std::vector<TestServerAction> placed = turning(1.0 / 60.0);
        greeting.insert(greeting.end(), placed.begin(), placed.end());
        server.on_connect(greeting);
        ASSERT_TRUE(network_connect(("cbx://127.0.0.1:" + std::to_string(server.port())).c_str()));
        hud_change(&hud_ingame);
        ASSERT_NE(map_get(256, 30, 256), MAP_AIR);
        ASSERT_EQ(map_get(256, 31, 256), MAP_AIR);
        struct PacketCreatePlayer self = {0, GUN_RIFLE, 0, {256.0F, 253.0F, ground_z}, "Watcher"};
        struct PacketCreatePlayer other = {killer, GUN_RIFLE, 1, {256.0F, 259.0F, ground_z}, "Player1"};
        server.run({testserver_packet(self), testserver_packet(other)});
        ASSERT_TRUE(frames_until([] { return players[0].alive && players[killer].alive; }));
        input.display = getenv("DISPLAY") ? getenv("DISPLAY") : "";
        ASSERT_TRUE(input.find_window("Cubeward"));
    }
    void TearDown() override {
        demo_instant_stop();
        network_disconnect();
        hud_change(&hud_serverlist);
        frames_until([] { return !network_connected; });
    }
    // Live frames until cond holds.
    bool frames_until(const std::function<bool()>& cond) {
        return wait_until([&] {
            main_frame(&last);
            return cond();
        });
    }
    // Player1 turning a full circle over `seconds`, facing the client at
    // the end, one world update every 1/60 s.
    std::vector<TestServerAction> turning(double seconds) {
        std::vector<TestServerAction> out;
        int steps = (int)(seconds * 60.0);
        for(int k = 1; k <= steps; k++) {
            float a = 6.2831853F * (float)k / (float)steps;
            uint8_t payload[32 * 24] = {};
            float record[6] = {256.0F, 259.0F, ground_z, -sinf(a), -cosf(a), 0.0F};
            memcpy(payload + 24 * killer, record, sizeof(record));
            out.push_back(testserver_send(PACKET_PLAYER_MOTION, payload, sizeof(payload)));
            out.push_back(testserver_wait(1.0 / 60.0));
        }
        return out;
    }
    // The replay's picture as it stands, read back before the swap.
    static std::vector<uint8_t> replay_picture() {
        demo_instant_draw(0.0F);
        std::vector<uint8_t> pixels;
        offscreen_read(settings.xres, settings.yres, &pixels);
        return pixels;
    }
};

// Killed by Player1, the key shows the seconds before the kill through
// Player1's eyes under the cause of death; the match runs on underneath
// (a block built and a chat line arrive meanwhile), the mouse and the keys
// reach neither the live view nor the server, and any key gives the match
// back with the block in place.
TEST_F(InstantReplay, TheKeyShowsTheKillersViewWhileTheMatchGoesOn) {
    // Turning round, then firing at the client for the last of it.
    std::vector<TestServerAction> actions = turning(2.0);
    struct PacketWeaponInput fire = {killer, BUTTON_PRIMARY};
    actions.insert(actions.end() - 20, testserver_packet(fire));
    server.run(actions);
    ASSERT_TRUE(frames_until([&] { return server.idle(); }));
    struct PacketKillAction kill = {0, killer, 0, 30};
    server.run({testserver_packet(kill)});
    ASSERT_TRUE(frames_until([] { return !players[0].alive; }));
    main_frame(&last);
    ASSERT_NE(layout_find("centre/death_replay"), nullptr) << "the death text offers the replay";
    struct demo_instant_held held = demo_instant_held();
    int most_shots = 0;
    static struct tracer flying[TRACER_POOL];
    for(double at = held.oldest; at <= held.newest; at += 1.0 / 60.0)
        most_shots = std::max(most_shots, demo_instant_shots_at(at, flying, TRACER_POOL));
    EXPECT_GT(most_shots, 0) << "Player1's shots are kept for the replay";

    float rot_x = camera_rot_x, rot_y = camera_rot_y;
    server.clear_messages();
    ASSERT_TRUE(input.key("i"));
    ASSERT_TRUE(frames_until([] { return demo_instant_active(); }));
    EXPECT_EQ(demo_instant_killer(), killer);
    EXPECT_GT(demo_instant_before_kill(), 1.5) << "from when Player1 was there";
    std::vector<uint8_t> early = replay_picture();
    struct vec3f eye = demo_instant_eye();
    EXPECT_NEAR(eye.x, 256.0F, 0.5F) << "through Player1's eyes";
    EXPECT_NEAR(eye.z, 259.0F, 0.5F);
    EXPECT_NEAR(eye.y, 31.0F + 2.5F, 1.5F) << "at eye height over the ground";
    EXPECT_STREQ(demo_instant_banner(), "Killed by Player1 (Rifle)");
    EXPECT_NE(std::string(demo_instant_banner_second()).find("Player1"), std::string::npos);
    EXPECT_NE(layout_find("banner"), nullptr) << "the banner is drawn";
    ASSERT_TRUE(input.mouse_move_relative(80, 40));

    // Built while the replay plays (map axes z down: world y 63 - z).
    int bx = 250, by = 250, bz = (int)ground_z - 4;
    ASSERT_EQ(map_get(bx, 63 - bz, by), MAP_AIR);
    struct PacketBlockAction build = {killer, 0, {bx, by, bz}};
    server.run({testserver_packet(build), testserver_system_chat("built meanwhile")});
    ASSERT_TRUE(frames_until([&] { return map_get(bx, 63 - bz, by) != MAP_AIR || !demo_instant_active(); }));
    EXPECT_TRUE(demo_instant_active()) << "the block came in during the replay";
    EXPECT_EQ(camera_rot_x, rot_x) << "the mouse did not turn the live view";
    EXPECT_EQ(camera_rot_y, rot_y);
    // The client respawns underneath.
    struct PacketCreatePlayer respawn = {0, GUN_RIFLE, 0, {256.0F, 253.0F, ground_z}, "Watcher"};
    server.run({testserver_packet(respawn)});
    ASSERT_TRUE(frames_until([&] { return players[0].alive || !demo_instant_active(); }));
    EXPECT_TRUE(demo_instant_active()) << "the respawn came in during the replay";
    main_frame(&last);
    EXPECT_NE(std::string(demo_instant_banner_second()).find("you are back in the match"), std::string::npos);
    EXPECT_EQ(demo_instant_held().newest, held.newest) << "the seconds shown stay while they are shown";
    ASSERT_TRUE(frames_until([] { return demo_instant_before_kill() < 0.25 || !demo_instant_active(); }));
    ASSERT_TRUE(demo_instant_active());
    std::vector<uint8_t> late = replay_picture();
    EXPECT_NE(early, late) << "the killer's view turned";

    ASSERT_TRUE(input.key("w"));
    ASSERT_TRUE(frames_until([] { return !demo_instant_active(); }));
    main_frame(&last);
    EXPECT_NE(map_get(bx, 63 - bz, by), MAP_AIR) << "the block built meanwhile is there";
    bool chat_seen = false;
    for(int line = 0; line < 10; line++)
        chat_seen = chat_seen || std::string(chat[0][line]).find("built meanwhile") != std::string::npos;
    EXPECT_TRUE(chat_seen) << "the chat line was handled underneath";
    EXPECT_EQ(binding_state[BINDING_MOVE_FORWARD], 0) << "the key that ended the replay is not the game's";
    // What the game sends on its own: its place and view, and its colour
    // at a spawn.
    for(const TestServerMessage& m : server.messages())
        EXPECT_TRUE(m.id == PACKET_POSITION_DATA || m.id == PACKET_ORIENTATION_DATA || m.id == PACKET_SET_COLOR)
            << "message " << (int)m.id << " sent while watching";
}

// Where there is nothing to show the death text offers nothing and the key
// says why, starting nothing: alive, a fall, the player's own grenade, a
// killer who has left since.
TEST_F(InstantReplay, WithoutAKillerStillThereTheKeySaysWhyAndDoesNothing) {
    struct PacketCreatePlayer respawn = {0, GUN_RIFLE, 0, {256.0F, 253.0F, ground_z}, "Watcher"};
    struct PacketPlayerLeft left = {killer};
    struct Case {
        const char* what;
        struct PacketKillAction death;
        std::vector<TestServerAction> after;
        const char* says;
    };
    const Case cases[] = {
        {"alive", {}, {}, "Nothing to replay: the replay shows your last death while you wait to respawn"},
        {"a fall", {0, 0, 4, 30}, {}, "Nothing to replay: no other player killed you"},
        {"own grenade", {0, 0, 3, 30}, {}, "Nothing to replay: no other player killed you"},
        {"the killer left", {0, killer, 0, 30}, {testserver_packet(left)},
         "Nothing to replay: the player who killed you has left"},
    };
    for(const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if(c.death.kind || c.death.killer_id) {
            std::vector<TestServerAction> actions = {testserver_packet(respawn), testserver_packet(c.death)};
            actions.insert(actions.end(), c.after.begin(), c.after.end());
            server.run(actions);
            ASSERT_TRUE(frames_until([&] { return server.idle() && !players[0].alive; }));
            ASSERT_TRUE(frames_until([&] { return c.after.empty() || !players[killer].connected; }));
        }
        main_frame(&last);
        EXPECT_EQ(layout_find("centre/death_replay"), nullptr) << "no offer";
        EXPECT_FALSE(demo_instant_start());
        EXPECT_FALSE(demo_instant_active());
        EXPECT_STREQ(notice.text, c.says);
    }
}

// The Controls tab lists the binding with every row it had.
TEST(InstantReplayKey, TheControlsTabListsItBesideEveryOtherRow) {
    hud_change(&hud_controls);
    display(0.0F);
    EXPECT_NE(layout_find("binding:Death replay"), nullptr);
    for(const char* row : {"binding:Record", "binding:Fire / aim", "binding:Tools", "binding:Team chat"})
        EXPECT_NE(layout_find(row), nullptr) << row;
    hud_change(&hud_serverlist);
}

// A match without a server: the link reads as connected and 40 players
// stand in the table (more than a sample keeps), alive, in the two teams.
struct InstantSamples : ::testing::Test {
    int connected = 0;
    double clock = 1000.0;
    void SetUp() override {
        connected = network_connected;
        network_connected = 1;
        for(int id = 0; id < 40; id++) {
            players[id].connected = 1;
            players[id].alive = 1;
            players[id].team = (uint8_t)(id % 2);
        }
        demo_instant_reset();
    }
    void TearDown() override {
        tracer_init();
        for(int id = 0; id < 40; id++)
            players[id].connected = 0;
        network_connected = connected;
        demo_instant_frame(clock);
    }
    // Frames at 60 a second, with what moves in each before it.
    void frames(int n, const std::function<void(int)>& move = nullptr) {
        for(int frame = 0; frame < n; frame++, clock += 1.0 / 60.0) {
            match_frame_start(clock);
            if(move)
                move(frame);
            demo_instant_frame(clock);
        }
    }
};

// Over a long match (half an hour of frames at 60 a second) the ring holds the
// last 12 s and the process grows by no more than the ring's own size; a
// death keeps the seconds before it until the respawn, and the ring is
// emptied with the link.
TEST_F(InstantSamples, HalfAnHourOfSamplesStaysInTheRing) {
    EXPECT_LE(DEMO_INSTANT_BYTES, (size_t)2 << 20) << "the bound stated for the ring";
    auto resident = [] {
        long pages = 0, rss = 0;
        FILE* f = fopen("/proc/self/statm", "r");
        if(f && fscanf(f, "%ld %ld", &pages, &rss) != 2)
            rss = 0;
        if(f)
            fclose(f);
        return (size_t)rss * (size_t)sysconf(_SC_PAGESIZE);
    };
    size_t before = resident();
    frames(1800 * 60, [](int frame) { players[frame % 40].pos.x = (float)frame; });
    struct demo_instant_held held = demo_instant_held();
    EXPECT_EQ(held.samples, DEMO_INSTANT_SAMPLES);
    EXPECT_LE(held.newest - held.oldest, (double)DEMO_INSTANT_HELD_SECONDS);
    EXPECT_GE(held.newest - held.oldest, DEMO_INSTANT_SECONDS);
    EXPECT_LE(resident(), before + DEMO_INSTANT_BYTES + ((size_t)1 << 20));

    local_player_death_time = (float)clock;
    players[local_player_id].alive = 0;
    frames(1200);
    EXPECT_EQ(demo_instant_held().newest, held.newest) << "nothing taken while dead";
    players[local_player_id].alive = 1;
    frames(1);
    EXPECT_GT(demo_instant_held().newest, held.newest) << "sampling again once alive";

    network_connected = 0;
    frames(1);
    EXPECT_EQ(demo_instant_held().samples, 0) << "emptied with the link";
    // Emptied, the rings hold no page; the next link samples again.
    struct demo_instant_rings rings = demo_instant_rings();
    EXPECT_EQ(resident_whole_pages(rings.samples, rings.sample_bytes), 0) << "the samples";
    EXPECT_EQ(resident_whole_pages(rings.shots, rings.shot_bytes), 0) << "the shots";
    network_connected = 1;
    frames(120, [](int frame) { players[frame % 40].pos.x = (float)frame; });
    held = demo_instant_held();
    EXPECT_EQ(held.samples, 120);
    EXPECT_NEAR(held.newest - held.oldest, 119.0 / 60.0, 0.05);
}

// A sample takes room for the players present only: a full ring of a
// 2-player match touches a small part of what 32 would, and still shows
// both of them at every sample.
TEST_F(InstantSamples, TwoPlayersFillAFractionOfTheRing) {
    for(int id = 2; id < 40; id++)
        players[id].connected = 0;
    frames(DEMO_INSTANT_SAMPLES + 60, [](int frame) { players[frame % 2].pos.x = (float)frame; });
    struct demo_instant_held held = demo_instant_held();
    EXPECT_EQ(held.samples, DEMO_INSTANT_SAMPLES);
    struct demo_instant_rings rings = demo_instant_rings();
    long pages = resident_whole_pages(rings.samples, rings.sample_bytes);
    EXPECT_GT(pages, 0);
    EXPECT_LE((size_t)pages * (size_t)sysconf(_SC_PAGESIZE), rings.sample_bytes / 10);
    static struct demo_instant_sample pose;
    for(double at : {held.oldest, (held.oldest + held.newest) / 2.0, held.newest}) {
        ASSERT_TRUE(demo_instant_pose(at, &pose));
        ASSERT_EQ(pose.count, 2) << at;
        EXPECT_EQ(pose.bodies[0].id, 0);
        EXPECT_EQ(pose.bodies[1].id, 1);
    }
}

// Between two samples a body is shown on its way from one place and view
// to the next; a jump (a spawn) and the pause while dead are not blended.
TEST_F(InstantSamples, APoseBetweenSamplesIsOnItsWay) {
    const int walker = 3;
    frames(60, [&](int frame) {
        players[walker].pos = {100.0F + 0.1F * (float)frame, 30.0F, 200.0F};
        players[walker].smooth_pos = players[walker].pos;
        players[walker].orientation = frame < 59 ? vec3f{1.0F, 0.0F, 0.0F} : vec3f{0.0F, 0.0F, 1.0F};
    });
    struct demo_instant_held held = demo_instant_held();
    auto walker_at = [&](double at) {
        static struct demo_instant_sample pose;
        EXPECT_TRUE(demo_instant_pose(at, &pose));
        for(int k = 0; k < pose.count; k++)
            if(pose.bodies[k].id == walker)
                return pose.bodies[k];
        ADD_FAILURE() << "the walker is in every sample";
        return demo_instant_body{};
    };
    double step = 1.0 / 60.0;
    EXPECT_NEAR(walker_at(held.newest - 1.5 * step).pos.x, 100.0F + 0.1F * 57.5F, 1e-3F) << "halfway";
    struct demo_instant_body turning = walker_at(held.newest - 0.5 * step);
    EXPECT_NEAR(turning.orientation.x, std::sqrt(0.5F), 1e-3F) << "the view turns on its way, kept of unit length";
    EXPECT_NEAR(turning.orientation.z, std::sqrt(0.5F), 1e-3F);
    EXPECT_NEAR(walker_at(held.oldest - 1.0).pos.x, 100.0F, 1e-3F) << "before the first: the first";
    EXPECT_NEAR(walker_at(held.newest + 1.0).pos.x, 100.0F + 5.9F, 1e-3F) << "after the last: the last";

    frames(1, [&](int) { players[walker].pos.x = 300.0F; });
    EXPECT_NEAR(walker_at(demo_instant_held().newest - 0.5 * step).pos.x, 105.9F, 1e-3F) << "a jump is not blended";

    local_player_death_time = (float)clock;
    players[local_player_id].alive = 0;
    frames(60);
    players[local_player_id].alive = 1;
    double dead_from = demo_instant_held().newest;
    frames(1, [&](int) { players[walker].pos.x = 301.0F; });
    EXPECT_NEAR(walker_at(dead_from + 0.5).pos.x, 300.0F, 1e-3F) << "not blended across the pause while dead";
}

// A tracer is kept from where it was made, shown moving on along its shot
// until it ended (a block) or for half a second at most.
TEST_F(InstantSamples, ShotsFlyAsTheyFlewUntilTheyEnded) {
    tracer_init();
    frames(10);
    static struct tracer out[TRACER_POOL];
    auto flying_at = [&](double at) { return demo_instant_shots_at(at, out, TRACER_POOL); };
    match_frame_start(clock);
    double fired = (float)clock; // the tracer keeps its time as a float
    tracer_spawn(1, 100.0F, 30.0F, 200.0F, 2.0F, 0.0F, 0.0F);
    frames(6);
    tracer_init(); // it met a block
    double ended = clock; // noted by the next frame
    frames(6);
    match_frame_start(clock);
    double second = (float)clock;
    tracer_spawn(2, 50.0F, 30.0F, 50.0F, 0.0F, 0.0F, 1.0F);
    frames(60);

    EXPECT_EQ(flying_at(fired - 0.01), 0) << "not before it was made";
    ASSERT_EQ(flying_at(fired + 0.05), 1);
    EXPECT_NEAR(out[0].pos.x, 100.5F + 2.0F * 32.0F * 0.05F, 0.01F) << "on its way";
    EXPECT_EQ(out[0].kind, 1);
    EXPECT_EQ(out[0].active, 1);
    EXPECT_EQ(flying_at(ended + 0.01), 0) << "gone where it ended";
    ASSERT_EQ(flying_at(second + 0.4), 1) << "the other flies on";
    EXPECT_NEAR(out[0].pos.z, 50.25F + 32.0F * 0.4F, 0.01F);
    EXPECT_EQ(flying_at(second + 0.55), 0) << "half a second at most";
}

// The grenades in flight are in the samples where they were.
TEST_F(InstantSamples, GrenadesAreKeptWhereTheyFlew) {
    grenade_clear_all();
    frames(5);
    struct grenade* g = grenade_spawn();
    g->fuse = 3.0F;
    g->velocity = {0.0F, 0.0F, 0.5F};
    frames(10, [&](int frame) { g->pos = {10.0F, 40.0F, 20.0F + (float)frame}; });
    grenade_clear_all();
    frames(5);
    static struct demo_instant_sample pose;
    double newest = demo_instant_held().newest;
    ASSERT_TRUE(demo_instant_pose(newest - 4.5 / 60.0, &pose));
    ASSERT_EQ(pose.grenade_count, 1);
    EXPECT_EQ(pose.grenades[0].pos.z, 29.0F) << "its last place";
    EXPECT_EQ(pose.grenades[0].velocity.z, 0.5F);
    ASSERT_TRUE(demo_instant_pose(newest, &pose));
    EXPECT_EQ(pose.grenade_count, 0) << "gone once it went off";
}

// The Recordings tab itself, measuring a frame at a time within its
// budget, marks a zero-filled recording "damaged" (length -2) instead of
// reading its zeros for minutes. Last in this file: it leaves the tab.
TEST(RecordingsDamaged, TheTabMarksAZeroFilledRecordingDamaged) {
    TempDir run;
    {
        InRunDir in(run.path);
        ASSERT_EQ(mkdir("demos", 0755), 0);
        ASSERT_TRUE(demo_script_write("demos/zeros.demo", {testserver_wait(1.0)}));
        std::string bytes = read_file("demos/zeros.demo") + std::string((size_t)8 << 20, '\0');
        write_file("demos/zeros.demo", bytes);
        hud_change(&hud_demos);
        ASSERT_EQ(hud_demos_count(), 1);
        for(int k = 0; k < 2000 && hud_demos_entry(0)->length == -1.0; k++)
            display(0.0F);
        EXPECT_EQ(hud_demos_entry(0)->length, -2.0) << "shown as damaged";
        hud_change(&hud_serverlist);
    }
    hud_demos_scan(); // the client's own folder again
}

} // namespace
