// The frame loop's cap on a real window: the menus, the loading screen and
// a hidden window run at most 60 frames a second even with vsync off, while
// a match keeps the rate the settings ask for. Frames are counted over a
// span with a generous bound; nothing here measures how fast a frame is.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <unistd.h>

#include "config.h"
#include "harness.h"
#include "hud.h"
#include "main.h"
#include "network.h"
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

// 60 a second, with room for a late start and the clock's rounding.
constexpr int CAPPED = MAIN_IDLE_FPS + 12;

TEST(FrameCap, TheBrowserWithVsyncOffRunsAtMost60FramesASecond) {
    ASSERT_EQ(hud_active, &hud_serverlist);
    EXPECT_EQ(main_frame_cap(), 60);
    int frames = frames_in_a_second();
    EXPECT_GT(frames, 0);
    EXPECT_LE(frames, CAPPED);
}

TEST(FrameCap, ScreensWithoutTheWorldAndLoadingAreCapped) {
    struct hud* screens[] = {&hud_serverlist, &hud_settings, &hud_controls};
    for(struct hud* screen : screens) {
        hud_active = screen;
        EXPECT_EQ(main_frame_cap(), 60);
    }
    hud_active = &world_screen;
    EXPECT_EQ(main_frame_cap(), 0) << "a match runs as the settings say";
    network_map_loading = 1;
    EXPECT_EQ(main_frame_cap(), 60) << "the loading screen";
    network_map_loading = 0;
    // A lower cap of the player's own stays; a higher one is held to 60.
    settings.vsync = 30;
    hud_active = &hud_serverlist;
    EXPECT_EQ(main_frame_cap(), 30);
    settings.vsync = 144;
    EXPECT_EQ(main_frame_cap(), 60);
    hud_active = &world_screen;
    EXPECT_EQ(main_frame_cap(), 144);
    settings.vsync = 0;
    hud_active = &hud_serverlist;
}

TEST(FrameCap, AHiddenWindowIsCappedInAMatchToo) {
    XInput x;
    const char* display = getenv("DISPLAY");
    ASSERT_NE(display, nullptr);
    x.display = display;
    ASSERT_TRUE(x.find_window("Cubeward"));
    hud_active = &world_screen;
    ASSERT_TRUE(window_showing());
    ASSERT_TRUE(x.xdotool({"windowunmap", "--sync", x.window}));
    EXPECT_FALSE(window_showing());
    EXPECT_EQ(main_frame_cap(), 60);
    EXPECT_LE(frames_in_a_second(), CAPPED);
    ASSERT_TRUE(x.xdotool({"windowmap", "--sync", x.window}));
    EXPECT_TRUE(window_showing());
    EXPECT_EQ(main_frame_cap(), 0);
    hud_active = &hud_serverlist;
}

} // namespace
