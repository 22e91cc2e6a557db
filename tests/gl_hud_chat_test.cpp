// Chat typed with real keys (xdotool on a private X display, through the
// window system's callbacks) into the in-game screen of a client connected
// to the scripted test server on loopback: opening, typing, backspace (a
// held one repeats), paste, enter and escape, and the exact bytes of the
// PacketChatMessage the server receives for global and team chat.
#include <gtest/gtest.h>

#include <GLFW/glfw3.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "config.h"
#include "harness.h"
#include "hud.h"
#include "main.h"
#include "match.h"
#include "netclient.h"
#include "network.h"
#include "packet.h"
#include "player.h"
#include "window.h"

namespace {

struct Display : ::testing::Environment {
    void SetUp() override {
        xvfb = new Xvfb(800, 600);
        ASSERT_TRUE(xvfb->ok());
        setenv("DISPLAY", xvfb->display.c_str(), 1);
        config_defaults(&settings);
        config_reload_from(dir.file("config.ini").c_str());
        settings.xres = 640;
        settings.yres = 480;
        window_init();
        window_set_input(&main_input);
        input.display = xvfb->display;
        ASSERT_TRUE(input.find_window("Cubeward"));
    }
    void TearDown() override {
        window_deinit();
        delete xvfb;
    }
    Xvfb* xvfb = nullptr;
    TempDir dir;
    XInput input;
};
Display* display_env = (Display*)::testing::AddGlobalTestEnvironment(new Display);

struct HudChatKeys : NetworkTest {
    void SetUp() override {
        NetworkTest::SetUp();
        ASSERT_TRUE(network_connect(address().c_str()));
        local_player_id = 3;
        hud_change(&hud_ingame);
    }
    void TearDown() override {
        chat_input_mode = 0;
        hud_change(&hud_serverlist);
        NetworkTest::TearDown();
    }
    static XInput& input() { return display_env->input; }
    // Window events and the network, until cond holds.
    static bool pump(const std::function<bool()>& cond) {
        return wait_until([&] {
            window_update();
            network_update();
            return cond();
        });
    }
    static bool line_is(const std::string& text) {
        return pump([&] { return std::string(chat[0][0]) == text; });
    }
    static bool mode_is(int mode) {
        return pump([&] { return chat_input_mode == mode; });
    }
    // The payloads of every chat message the server got, once there are n.
    std::vector<std::vector<uint8_t>> chats(size_t n) {
        std::vector<std::vector<uint8_t>> out;
        pump([&] { return sent(PACKET_CHAT_MESSAGE).size() >= n; });
        for(auto& m : sent(PACKET_CHAT_MESSAGE))
            out.push_back(m.payload);
        return out;
    }
};

std::vector<uint8_t> chat_bytes(uint8_t id, uint8_t kind, const std::string& text) {
    // Sized once: growing a two-byte vector trips a false array-bounds
    // warning in GCC 12's inlined copy at -O3.
    std::vector<uint8_t> bytes(text.size() + 3, 0);
    bytes[0] = id;
    bytes[1] = kind;
    std::copy(text.begin(), text.end(), bytes.begin() + 2);
    return bytes;
}

TEST_F(HudChatKeys, GlobalAndTeamLinesReachTheServerByteForByte) {
    ASSERT_TRUE(input().key("t"));
    ASSERT_TRUE(mode_is(1)) << "T opens global chat";
    EXPECT_TRUE(line_is("")) << "the T itself is not typed";
    ASSERT_TRUE(input().type("gx"));
    ASSERT_TRUE(line_is("gx"));
    ASSERT_TRUE(input().key("BackSpace"));
    ASSERT_TRUE(line_is("g"));
    ASSERT_TRUE(input().type("g"));
    glfwSetClipboardString(glfwGetCurrentContext(), " well\nplayed");
    // xdotool lets go of control before V, as people often do.
    ASSERT_TRUE(input().key("ctrl+v"));
    ASSERT_TRUE(line_is("gg well")) << "paste stops at the line break";
    ASSERT_TRUE(input().key("Return"));
    ASSERT_TRUE(mode_is(0));
    auto got = chats(1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], chat_bytes(3, 0, "gg well"));

    ASSERT_TRUE(input().key("y"));
    ASSERT_TRUE(mode_is(2)) << "Y opens team chat";
    ASSERT_TRUE(input().type("hi"));
    ASSERT_TRUE(line_is("hi"));
    ASSERT_TRUE(input().key("Return"));
    got = chats(2);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[1], chat_bytes(3, 1, "hi"));
}

TEST_F(HudChatKeys, EmptyAndEscapedLinesSendNothing) {
    ASSERT_TRUE(input().key("t"));
    ASSERT_TRUE(mode_is(1));
    ASSERT_TRUE(input().key("Return"));
    ASSERT_TRUE(mode_is(0)) << "enter on an empty line closes it";
    ASSERT_TRUE(input().key("t"));
    ASSERT_TRUE(mode_is(1));
    ASSERT_TRUE(input().type("no"));
    ASSERT_TRUE(line_is("no"));
    ASSERT_TRUE(input().key("Escape"));
    ASSERT_TRUE(mode_is(0));
    EXPECT_EQ(exit_confirm, 0) << "escape closed the chat, not the match";
    // A line sent afterwards is the first the server sees: messages arrive
    // in order, so nothing came before it.
    ASSERT_TRUE(input().key("t"));
    ASSERT_TRUE(mode_is(1));
    ASSERT_TRUE(input().type("ok"));
    ASSERT_TRUE(line_is("ok"));
    ASSERT_TRUE(input().key("Return"));
    auto got = chats(1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], chat_bytes(3, 0, "ok"));
}

// The window system's own events for a held key: one press, repeats, one
// release. The press does nothing; every repeat and the release delete.
TEST_F(HudChatKeys, HeldBackspaceDeletesOnEveryRepeat) {
    ASSERT_TRUE(input().key("t"));
    ASSERT_TRUE(mode_is(1));
    ASSERT_TRUE(input().type("abcde"));
    ASSERT_TRUE(line_is("abcde"));
    window_key_event(GLFW_KEY_BACKSPACE, 0, GLFW_PRESS, 0);
    EXPECT_EQ(std::string(chat[0][0]), "abcde");
    window_key_event(GLFW_KEY_BACKSPACE, 0, GLFW_REPEAT, 0);
    window_key_event(GLFW_KEY_BACKSPACE, 0, GLFW_REPEAT, 0);
    EXPECT_EQ(std::string(chat[0][0]), "abc");
    window_key_event(GLFW_KEY_BACKSPACE, 0, GLFW_RELEASE, 0);
    EXPECT_EQ(std::string(chat[0][0]), "ab");
    EXPECT_EQ(chat_input_mode, 1);
}

} // namespace
