// The settings and controls screens driven by real clicks and keys on the
// client binary: from the server browser to the settings, the resolution
// and the volume changed with the arrows and applied (the window takes the
// size, config.ini holds the new values and every other one as it was), a
// save refused by a read-only file said on screen, and back to the browser
// with Escape; the Fullscreen check box applied live and F11 back to the
// window's size; on the controls screen jump rebound with a click and a key,
// saved, and the new key jumping in a match after a restart.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <array>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "harness.h"
#include "matchplay.h"
#include "packet.h"
#include "player.h"
#include "testmap.h"
#include "testserver.h"

namespace {

// The client's window is 800 x 600 (the shipped config.ini): the layout
// unit s is 1 and the left edge L of the menus is (800 - 600) / 2.
const int L = 100;

// Clicks at layout positions (y up, origin at the bottom left, as the
// screens are drawn) on one client's window. The pointer moves only when it
// is elsewhere: a synchronous move to where it already is waits for motion
// that never comes.
struct Mouse {
    ClientRun& client;
    int x = -1, y = -1;
    bool click(int to_x, int y_up, int height = 600) {
        int to_y = height - y_up;
        if((to_x != x || to_y != y) && !client.mouse_move(to_x, to_y))
            return false;
        x = to_x;
        y = to_y;
        return client.click(1);
    }
};

std::string shipped_config() {
    return read_file(CUBEWARD_SOURCE_DIR "/resources/config.ini");
}

// The shipped file with one key's value replaced, in the saved layout.
std::string with_value(std::string text, const std::string& key, const std::string& value) {
    std::string prefix = "\r\n" + key + std::string(31 - key.size(), ' ') + "= ";
    size_t at = text.find(prefix);
    EXPECT_NE(at, std::string::npos) << key;
    if(at == std::string::npos)
        return text;
    at += prefix.size();
    return text.replace(at, text.find("\r\n", at) - at, value);
}

bool is_yellow(const std::array<uint8_t, 4>& p) {
    return p[0] > 200 && p[1] > 200 && p[2] < 80;
}
bool is_reddish(const std::array<uint8_t, 4>& p) {
    return p[0] > 200 && p[1] < 110 && p[2] < 110;
}

// Pixels of the class within [x0, x1) x [y0, y1) of the picture (y down).
int count(const Png& png, int x0, int y0, int x1, int y1, bool (*in_class)(const std::array<uint8_t, 4>&)) {
    int n = 0;
    for(int y = y0; y < y1; y++)
        for(int x = x0; x < x1; x++)
            n += in_class(png.pixel((unsigned)x, (unsigned)y));
    return n;
}

// The yellow "Apply" under the settings rows: centred at L + 174, 70 up.
bool shows_apply(const Png& png) {
    int top = (int)png.height - 72;
    return count(png, L + 130, top, L + 220, top + 32, is_yellow) > 40;
}

// The browser's yellow title "Server list" reaches further right than
// "Settings" or "Controls" (at 800 x 600, top 65 pixels down, 36 high).
bool shows_browser(const Png& png) {
    return count(png, L + 160, 65, L + 200, 100, is_yellow) > 20;
}

bool shows_controls(const Png& png) {
    return !shows_browser(png) && !shows_apply(png);
}

// The client has saved its settings `n` times (the name's save is the
// first).
bool saved_times(ClientRun& client, int n) {
    return wait_until([&] {
        std::string log = client.log();
        int count = 0;
        for(size_t at = log.find("Saved config.ini"); at != std::string::npos; at = log.find("Saved config.ini", at + 1))
            count++;
        return count >= n;
    });
}

// The shipped settings hold no name: the first start asks for one over
// the browser. The suggestion is replaced by "Tester" and kept.
::testing::AssertionResult answer_name(ClientRun& client) {
    if(!client.wait_log("Asking for a name \\(suggested Player[0-9]{4}\\)"))
        return ::testing::AssertionFailure() << "no name asked:\n" << client.log();
    for(int k = 0; k < 10; k++)
        if(!client.key("BackSpace"))
            return ::testing::AssertionFailure() << "no key";
    if(!client.type("Tester") || !client.key("Return") || !client.wait_log("Name set to Tester") ||
       !saved_times(client, 1))
        return ::testing::AssertionFailure() << "the name was not taken:\n" << client.log();
    return ::testing::AssertionSuccess();
}

// The shipped file as the first start saves it, with the name given.
std::string named_config() {
    return with_value(shipped_config(), "name", "Tester");
}

// Starts the client, answers the name, waits for the browser and clicks
// its tab centred at L + tab_x (77..97 pixels from the top) until the
// screen `shown` is up.
::testing::AssertionResult open_from_browser(ClientRun& client, Mouse& mouse, int tab_x,
                                             bool (*shown)(const Png&)) {
    Png png;
    if(!client.xvfb.ok() || !client.start())
        return ::testing::AssertionFailure() << "no client";
    if(!client.wait_log("Version: ") || !client.find_window())
        return ::testing::AssertionFailure() << "no window:\n" << client.log();
    ::testing::AssertionResult named = answer_name(client);
    if(!named)
        return named;
    if(!client.screenshot_until(shows_browser, &png, HARNESS_TIMEOUT))
        return ::testing::AssertionFailure() << "no browser:\n" << client.log();
    // The pointer stays on the tab until the screen has changed.
    if(!mouse.click(L + tab_x, 600 - 87) || !client.screenshot_until(shown, &png, HARNESS_TIMEOUT))
        return ::testing::AssertionFailure() << "the tab did not open its screen:\n" << client.log();
    return ::testing::AssertionSuccess();
}

TEST(E2eSettings, ArrowsAndApplyResizeTheWindowSaveAndFailOnAReadOnlyFile) {
    ClientRun client;
    Mouse mouse{client};
    ASSERT_TRUE(open_from_browser(client, mouse, 250, shows_apply));
    Png png;

    // Rows from the top: Name 450, Mouse sensitivity 410, Volume 370,
    // Resolution 330; the left arrow at L + 174 .. L + 206, the right one
    // at L + 274 .. L + 306.
    ASSERT_TRUE(mouse.click(L + 290, 370)); // volume 5 -> 6
    ASSERT_TRUE(mouse.click(L + 290, 370)); // -> 7
    ASSERT_TRUE(mouse.click(L + 190, 330)); // 800 x 600 -> 640 x 480
    ASSERT_TRUE(mouse.click(L + 174, 55));  // Apply
    ASSERT_TRUE(saved_times(client, 2)) << client.log();
    EXPECT_TRUE(wait_until([&] {
        int w = 0, h = 0;
        return client.window_size(&w, &h) && w == 640 && h == 480;
    })) << "the window takes the new size at once";
    std::string expected = with_value(with_value(with_value(named_config(), "vol", "7"), "xres", "640"),
                                      "yres", "480");
    EXPECT_EQ(read_file(client.run.file("config.ini")), expected) << "the new values and every other unchanged";

    // The layout follows the new size (s = 480 / 600): a read-only file
    // refuses the next save, and the screen says so in red.
    ASSERT_EQ(chmod(client.run.file("config.ini").c_str(), 0444), 0);
    const int W = 640, H = 480;
    const float s = 480.0F / 600.0F;
    const int left = (int)((W - 600 * s) / 2);
    ASSERT_TRUE(mouse.click(left + (int)(290 * s), (int)(370 * s), H)); // volume -> 8
    ASSERT_TRUE(mouse.click(left + (int)(174 * s), (int)(55 * s), H));  // Apply
    ASSERT_TRUE(client.wait_log("Could not save config.ini: the file is read-only")) << client.log();
    EXPECT_EQ(read_file(client.run.file("config.ini")), expected) << "the old file stays whole";
    ASSERT_TRUE(client.screenshot_until(
        [&](const Png& shot) { return count(shot, 0, H - (int)(40 * s), W, H - (int)(14 * s), is_reddish) > 30; },
        &png, HARNESS_TIMEOUT))
        << "the failure is on screen";
    // A change makes the note stale: it goes.
    ASSERT_TRUE(mouse.click(left + (int)(290 * s), (int)(370 * s), H)); // volume -> 9
    ASSERT_TRUE(client.screenshot_until(
        [&](const Png& shot) { return count(shot, 0, H - (int)(40 * s), W, H - (int)(14 * s), is_reddish) == 0; },
        &png, HARNESS_TIMEOUT))
        << "the note is gone once a value changed";

    // Escape leads back to the browser (its title at the new size).
    ASSERT_TRUE(client.key("Escape"));
    ASSERT_TRUE(client.screenshot_until(
        [&](const Png& shot) { return count(shot, left + (int)(160 * s), (int)(65 * s), left + (int)(200 * s), (int)(100 * s), is_yellow) > 20; },
        &png, HARNESS_TIMEOUT));
    chmod(client.run.file("config.ini").c_str(), 0644);
}

bool window_is(ClientRun& client, int width, int height) {
    return wait_until([&] {
        int w = 0, h = 0;
        return client.window_size(&w, &h) && w == width && h == height;
    });
}

// The Fullscreen check box and Apply switch live; F11 then returns to the
// size the window had, not a fixed one.
TEST(E2eSettings, FullscreenCheckBoxAppliesLiveAndF11ReturnsToTheWindowSize) {
    ClientRun client(1024, 768);
    Mouse mouse{client};
    ASSERT_TRUE(open_from_browser(client, mouse, 250, shows_apply));
    ASSERT_TRUE(mouse.click(L + 240, 250)); // Fullscreen: row 5
    ASSERT_TRUE(mouse.click(L + 174, 55));  // Apply
    ASSERT_TRUE(saved_times(client, 2)) << client.log();
    EXPECT_TRUE(window_is(client, 1024, 768)) << "fullscreen on the 1024 x 768 screen";
    EXPECT_NE(read_file(client.run.file("config.ini")).find("windowed                       = 0\r\n"),
              std::string::npos);
    ASSERT_TRUE(client.key("F11"));
    EXPECT_TRUE(window_is(client, 800, 600)) << "back to the configured size";
}

// A first-person spawn of the local player, standing in the air above the
// generated map (jumping is sent whether or not he stands).
struct PacketCreatePlayer local_spawn(uint8_t id) {
    struct PacketCreatePlayer m = {};
    m.player_id = id;
    m.team = 0;
    m.pos = {256.5F, 256.5F, 2.0F};
    snprintf(m.name, sizeof(m.name), "%s", "Jumper");
    return m;
}

bool jumped(TestServer& server) {
    for(const auto& input : messages_read<PacketInputData>(server))
        if(input.input & INPUT_JUMP)
            return true;
    return false;
}

TEST(E2eSettings, JumpReboundOnTheControlsScreenJumpsInAMatchAfterARestart) {
    std::string saved;
    {
        ClientRun client;
        Mouse mouse{client};
        ASSERT_TRUE(open_from_browser(client, mouse, 340, shows_controls));
        // Jump is the fifth binding: row 4 of the first column, its box at
        // L + 110 .. L + 190 and 274 .. 306 up.
        ASSERT_TRUE(mouse.click(L + 150, 290));
        ASSERT_TRUE(client.key("j"));
        ASSERT_TRUE(client.wait_log("Bound jump to key 74")) << client.log();
        ASSERT_TRUE(saved_times(client, 2)) << client.log();
        saved = read_file(client.run.file("config.ini"));
        EXPECT_EQ(saved, with_value(named_config(), "jump", "74"));
        ASSERT_TRUE(client.key("Escape"));
        ASSERT_TRUE(client.close_window());
        int status = -1;
        ASSERT_TRUE(client.wait_exit(&status)) << client.log();
        EXPECT_EQ(status, 0);
    }

    TestServer server;
    std::vector<TestServerAction> actions = match_map(testmap_vxl(testmap_generate(3, 8)), "hills");
    actions.push_back(testserver_packet(testserver_state(GAMEMODE_CTF, 5)));
    server.on_connect(actions);
    ASSERT_TRUE(server.start(0));
    ClientRun client;
    ASSERT_TRUE(match_join(client, server, saved));
    server.run({testserver_packet(local_spawn(5))});
    ASSERT_TRUE(client.wait_log("Jumper joined")) << client.log();
    ASSERT_TRUE(client.key_down("j"));
    EXPECT_TRUE(server.wait_until([&] { return jumped(server); }, HARNESS_TIMEOUT)) << client.log();
    ASSERT_TRUE(client.key_up("j"));
}

} // namespace
