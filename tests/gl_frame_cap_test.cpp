// The frame loop's cap on a real window: the menus run at most 30 frames a
// second and draw only when their picture changes, the loading screen at
// most 60, and a hidden window draws nothing and steps a few times a
// second, even with vsync off, while a match keeps the rate the settings
// ask for. Frames are counted over a span with a generous bound; nothing
// here measures how fast a frame is. A join against the scripted server,
// from the click to the whole map meshed, runs frame by frame: no frame
// stalls on the connect, the transfer or the map's arrival (the bound here
// is a generous one against a stall; the benchmarks measure the real
// times).
#include <gtest/gtest.h>

#include <chrono>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>
#include <unistd.h>

#include "chunk.h"
#include "config.h"
#include "display.h"
#include "hud_connecting.h"
#include "hud_serverlist.h"
#include "log.h"
#include "map.h"
#include "testmap.h"
#include "testserver.h"
#include "harness.h"
#include "hud.h"
#include "main.h"
#include "match.h"
#include "network.h"
#include "redraw.h"
#include "window.h"

namespace {

// A screen that asks for the world, as a match does.
struct hud world_screen = {};

struct Client : ::testing::Environment {
    void SetUp() override {
        ASSERT_EQ(chdir(CUBEWARD_RUN_DIR), 0);
        config_defaults(&settings);
        settings.xres = 320;
        settings.yres = 240;
        settings.multisamples = 0;
        settings.vsync = 0;
        window_init();
        window_set_input(&main_input);
        init();
        window_swapping(0);
        world_screen.render_world = 1;
    }
};
const auto* client_env = ::testing::AddGlobalTestEnvironment(new Client);

// Frames the loop runs in one second.
int frames_in_a_second() {
    float last = (float)window_time();
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    int frames = 0;
    for(; std::chrono::steady_clock::now() < end; frames++)
        main_frame(&last);
    return frames;
}

// A cap, with room for a late start and the clock's rounding.
constexpr int SLACK = 12;

TEST(FrameCap, TheBrowserWithVsyncOffRunsAtMost30FramesASecond) {
    ASSERT_EQ(hud_active, &hud_serverlist);
    EXPECT_EQ(display_frame_cap(), 30);
    int frames = frames_in_a_second();
    EXPECT_GT(frames, 0);
    EXPECT_LE(frames, DISPLAY_MENU_FPS + SLACK);
}

// Left alone, a menu is drawn once per step of its background's drift; an
// event makes the very next frame drawn, and input never lifts the rate
// above the menus' cap.
TEST(FrameCap, AMenuDrawsOnlyWhenItsPictureChanges) {
    ASSERT_EQ(hud_active, &hud_serverlist);
    float last = (float)window_time();
    main_frame(&last);
    unsigned long drawn = main_frames_drawn();
    int frames = frames_in_a_second();
    EXPECT_LE(main_frames_drawn() - drawn, (unsigned long)(REDRAW_DRIFT_STEPS + 3));
    EXPECT_LE(frames, DISPLAY_MENU_FPS + SLACK) << "the loop waits for the next change";
    for(int k = 0; k < 5; k++) {
        drawn = main_frames_drawn();
        window_cursor_event(10.0 + k, 10.0);
        main_frame(&last);
        EXPECT_EQ(main_frames_drawn(), drawn + 1) << "an event is shown in the next frame";
    }
    drawn = main_frames_drawn();
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    for(int k = 0; std::chrono::steady_clock::now() < end; k++) {
        window_cursor_event(k % 100, 10.0);
        main_frame(&last);
    }
    EXPECT_LE(main_frames_drawn() - drawn, (unsigned long)(DISPLAY_MENU_FPS + SLACK));
}

TEST(FrameCap, ScreensWithoutTheWorldAndLoadingAreCapped) {
    struct hud* screens[] = {&hud_serverlist, &hud_settings, &hud_controls};
    for(struct hud* screen : screens) {
        hud_active = screen;
        EXPECT_EQ(display_frame_cap(), 30);
    }
    hud_active = &world_screen;
    EXPECT_EQ(display_frame_cap(), 0) << "a match runs as the settings say";
    network_map_loading = 1;
    EXPECT_EQ(display_frame_cap(), 60) << "the loading screen";
    settings.vsync = 144;
    EXPECT_EQ(display_frame_cap(), 60);
    network_map_loading = 0;
    // A lower cap of the player's own stays; a higher one is held to 30.
    settings.vsync = 20;
    hud_active = &hud_serverlist;
    EXPECT_EQ(display_frame_cap(), 20);
    settings.vsync = 144;
    EXPECT_EQ(display_frame_cap(), 30);
    hud_active = &world_screen;
    EXPECT_EQ(display_frame_cap(), 144);
    settings.vsync = 0;
    hud_active = &hud_serverlist;
}

// In a match and in the browser alike.
TEST(FrameCap, AHiddenWindowDrawsNothingAndStepsAFewTimesASecond) {
    XInput x;
    const char* display = getenv("DISPLAY");
    ASSERT_NE(display, nullptr);
    x.display = display;
    ASSERT_TRUE(x.find_window("Cubeward"));
    for(struct hud* screen : {&world_screen, &hud_serverlist}) {
        hud_active = screen;
        ASSERT_TRUE(window_showing());
        ASSERT_TRUE(x.xdotool({"windowunmap", "--sync", x.window}));
        EXPECT_FALSE(window_showing());
        EXPECT_EQ(display_frame_cap(), screen == &world_screen ? 60 : 30);
        // Nothing is drawn, but the game and the network go on a few times
        // a second.
        unsigned long drawn = main_frames_drawn();
        uint64_t begun = match_frames();
        int frames = frames_in_a_second();
        EXPECT_EQ(main_frames_drawn(), drawn);
        EXPECT_EQ(match_frames() - begun, (uint64_t)frames);
        EXPECT_GE(frames, 2);
        EXPECT_LE(frames, (int)(1.0 / MAIN_HIDDEN_WAIT) + 3);
        ASSERT_TRUE(x.xdotool({"windowmap", "--sync", x.window}));
        EXPECT_TRUE(window_showing());
        float last = (float)window_time();
        main_frame(&last);
        EXPECT_EQ(main_frames_drawn(), drawn + 1) << "shown again, the window is drawn at once";
    }
    hud_active = &world_screen;
    EXPECT_EQ(display_frame_cap(), 0);
    hud_active = &hud_serverlist;
}

// The scripted server sends a generated map, and the browser joins it
// after one frame drawn.
void begin_scripted_join(TestServer& server, float* last) {
    server.run(testserver_greeting(TestServerGreeting{}, testmap_vxl(testmap_generate(3, 6))));
    hud_change(&hud_serverlist);
    std::string address = "cbx://127.0.0.1:" + std::to_string(server.port());
    main_frame(last);
    serverlist_join_address(address.c_str(), "Scripted", nullptr);
}

TEST(FrameCap, AJoinNeverStallsAFrame) {
    // A first join: the map is not in this folder's cache.
    TempDir folder;
    InRunDir in_folder(folder.path);
    TestServer server;
    ASSERT_TRUE(server.start(0));
    float last = (float)window_time();
    begin_scripted_join(server, &last);
    EXPECT_EQ(hud_active, &hud_connecting);
    std::vector<double> frames;
    // The join's frames: from the click to the one in which the map
    // reached the store, then those that mesh, upload and draw it until
    // every chunk is in, each logged. The 50 ms aim is the join
    // benchmark's; here a generous bound that a loaded machine keeps.
    double longest = 0.0, longest_drawing = 0.0, began = window_time();
    bool arrived = false;
    ASSERT_TRUE(wait_until([&] {
        double start = window_time();
        main_frame(&last);
        double frame = window_time() - start;
        frames.push_back(frame);
        if(frame > 0.05)
            log_info("join: a frame of %.1f ms (screen %s, loading %d, meshes all in %d)", frame * 1000.0,
                     hud_active == &hud_ingame ? "match" : "other", network_map_loading, (int)chunk_all_done());
        (arrived ? longest_drawing : longest) = std::max(arrived ? longest_drawing : longest, frame);
        arrived = arrived || (hud_active == &hud_ingame && !network_map_loading && network_map_total > 0);
        return arrived && chunk_all_done();
    })) << "joined: " << (hud_active == &hud_ingame);
    log_info("join: %zu frames in %.3f s, the longest %.1f ms until the map was in, %.1f ms while it was drawn",
             frames.size(), window_time() - began, longest * 1000.0, longest_drawing * 1000.0);
    EXPECT_LT(longest, 0.2);
    EXPECT_LT(longest_drawing, 0.2);
    network_disconnect();
    network_cache_wait();
    hud_change(&hud_serverlist);
}

} // namespace

namespace {

// Resident size of this process in MiB.
double resident_mib() {
    long pages = 0, resident = 0;
    FILE* f = fopen("/proc/self/statm", "r");
    if(f && fscanf(f, "%ld %ld", &pages, &resident) != 2)
        resident = 0;
    if(f)
        fclose(f);
    return (double)resident * (double)sysconf(_SC_PAGESIZE) / (1024.0 * 1024.0);
}

// A hostile server floods the match while the client handles one message
// a frame (as far behind as a machine can be): 10,000 block lines a second
// all over the map reach the bound in messages, 2,000 long messages of an
// unknown id a second (as many bytes as ENet carries on loopback without a
// queue of its own at the server) the bound in bytes. The rest of each burst is dropped
// with one warning, the connection goes on and the frames keep coming, and
// memory stays bounded. Once the flood ends the client has caught up
// within a bounded number of frames (what is left is at most the bound),
// and every chunk the flood made stale is rebuilt. Counters, not clocks:
// the benchmark measures the recovery's seconds.
TEST(FrameCap, FloodsAreBoundedAndOverSoonAfter) {
    TempDir folder;
    InRunDir in_folder(folder.path);
    std::string log_path = folder.file("log.txt");
    FILE* log_fp = fopen(log_path.c_str(), "w");
    ASSERT_NE(log_fp, nullptr);
    log_set_fp(log_fp);
    log_set_level(LOG_INFO); // as the client runs: no line per message
    TestServer server;
    ASSERT_TRUE(server.start(0));
    float last = (float)window_time();
    begin_scripted_join(server, &last);
    ASSERT_TRUE(wait_until([&] {
        main_frame(&last);
        return hud_active == &hud_ingame && !network_map_loading && network_map_total > 0 && chunk_all_done();
    }));
    double before = resident_mib(), peak = before;

    std::vector<uint8_t> unknown(1280, 0x5A);
    struct {
        const char* name;
        std::vector<TestServerAction> packets;
        double rate;
        bool by_count; // which bound the flood reaches
    } floods[] = {
        {"block lines", testserver_block_lines(4096, 512, 3), 10000, true},
        {"unknown messages", {testserver_send(200, unknown.data(), unknown.size())}, 2000, false},
    };
    for(auto& flood : floods) {
        SCOPED_TRACE(flood.name);
        network_set_dispatch_budget(0.0);
        server.run({testserver_flood(flood.packets, flood.rate, 60)});
        long frames = 0, full_frames = 0;
        int most_waiting = 0, most_queued = 0;
        size_t most_bytes = 0;
        bool connected = true;
        // Until the bound has held for thirty frames.
        ASSERT_TRUE(wait_until([&] {
            main_frame(&last);
            frames++;
            most_waiting = std::max(most_waiting, network_backlog_messages());
            most_bytes = std::max(most_bytes, network_backlog());
            most_queued = std::max(most_queued, chunk_queue_length());
            connected = connected && network_connected;
            if(network_backlog_messages() >= NETWORK_BACKLOG_MESSAGES - 1
               || network_backlog() + 2 * unknown.size() > NETWORK_BACKLOG_MAX)
                full_frames++;
            if(frames % 16 == 0)
                peak = std::max(peak, resident_mib());
            return full_frames > 30;
        })) << "the flood did not fill the queue: " << network_backlog_messages() << " messages wait";
        long sent_during = server.flood_sent();
        server.stop_flood();
        network_set_dispatch_budget(NETWORK_DISPATCH_BUDGET);
        EXPECT_TRUE(connected);
        EXPECT_GT(frames, 30) << sent_during << " messages came";
        EXPECT_LE(most_waiting, NETWORK_BACKLOG_MESSAGES);
        EXPECT_LE(most_bytes, NETWORK_BACKLOG_MAX);
        // Seen after the frame's one message was handled.
        if(flood.by_count)
            EXPECT_GE(most_waiting, NETWORK_BACKLOG_MESSAGES - 1);
        else
            EXPECT_GE(most_bytes + 2 * unknown.size(), NETWORK_BACKLOG_MAX);
        EXPECT_LE(most_queued, (map_size_x / CHUNK_SIZE) * (map_size_z / CHUNK_SIZE));

        // Caught up: the server's queue acknowledged and every message
        // handled or dropped, in frames of the usual budget; then every
        // chunk rebuilt.
        long after = 0;
        ASSERT_TRUE(wait_until([&] {
            main_frame(&last);
            after++;
            peak = std::max(peak, resident_mib());
            return server.idle() && network_backlog_messages() == 0;
        })) << network_backlog_messages() << " messages still wait";
        EXPECT_LE(after, 1000) << "frames to handle what was left of the flood";
        ASSERT_TRUE(wait_until([&] {
            main_frame(&last);
            return chunk_all_done();
        }));
        EXPECT_TRUE(network_connected);
        log_info("flood of %s: %ld frames during %ld messages, %ld frames to catch up, resident %.1f MiB, peak %.1f "
                 "MiB",
                 flood.name, frames, sent_during, after, before, peak);
    }
#if !defined(__SANITIZE_ADDRESS__)
    // (A sanitizer build keeps freed memory in quarantine: there the bounds
    // above are the check.)
    EXPECT_LT(peak - before, 64.0) << "resident MiB grew from " << before;
#endif
    log_set_fp(nullptr);
    log_set_level(LOG_TRACE);
    fclose(log_fp);
    std::string log = read_file(log_path);
    auto count = [&log](const std::string& what) {
        size_t n = 0;
        for(size_t at = log.find(what); at != std::string::npos; at = log.find(what, at + 1))
            n++;
        return n;
    };
    EXPECT_EQ(count("the rest of the burst is dropped"), 2u) << "one warning a flood\n" << log.substr(0, 4000);
    EXPECT_EQ(count("messages of the server's burst were dropped"), 2u);
    network_disconnect();
    network_cache_wait();
    hud_change(&hud_serverlist);
}

} // namespace
