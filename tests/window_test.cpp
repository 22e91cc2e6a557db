// The window layer's code conversions and event routing, driven through its
// event entry points with the window system's raw codes (no window needed).
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "config.h"
#include "harness.h"
#include "hud.h"
#include "main.h"
#include "match.h"
#include "window.h"

namespace {

// Raw codes of the window system (GLFW 3).
constexpr int RAW_RELEASE = 0, RAW_PRESS = 1, RAW_REPEAT = 2;
// Key codes as the window system reports them. RAW_KEY_F9 must stay equal to the 298 written into
// the ini text of the rebinding test.
constexpr int RAW_KEY_V = 86, RAW_KEY_W = 87, RAW_KEY_M = 77, RAW_KEY_F9 = 298;
constexpr int RAW_MOD_SHIFT = 0x1, RAW_MOD_CONTROL = 0x2;

// Log of what the screen callbacks received, one entry per call in call order, so comparing a
// whole vector checks the count and order of calls as well as their values. It is global because
// the callbacks are plain functions with no context argument.
struct Seen {
    std::vector<std::vector<int>> keyboard;
    std::vector<std::vector<int>> clicks;
    std::vector<std::vector<double>> moves;
    std::vector<double> scrolls;
} seen;

void on_keyboard(int key, int action, int mods, int raw_key) {
    seen.keyboard.push_back({key, action, mods, raw_key});
}
void on_click(int button, int action, int mods) {
    seen.clicks.push_back({button, action, mods});
}
void on_move(double x, double y) {
    seen.moves.push_back({x, y});
}
void on_scroll(double yoffset) {
    seen.scrolls.push_back(yoffset);
}

// Puts the global settings, key state and active screen into a known condition before each test,
// with all four recording callbacks installed.
struct WindowEvents : ::testing::Test {
    TempDir dir;
    struct hud screen = {};
    void SetUp() override {
        // Defaults are restored before the reload because settings is global, and one test changes
        // a binding in it.
        config_defaults(&settings);
        config_reload_from(dir.file("config.ini").c_str());
        // A key pressed in an earlier test and never released would otherwise still count as held.
        memset(binding_state, 0, sizeof(binding_state));
        chat_input_mode = 0;
        seen = Seen();
        screen.keyboard = on_keyboard;
        screen.mouseclick = on_click;
        screen.mouselocation = on_move;
        screen.mousescroll = on_scroll;
        // GoogleTest builds a new fixture object for each test, so the pointer has to be set again
        // every time.
        hud_active = &screen;
        window_set_input(&main_input);
    }
};

TEST(WindowConvert, ActionsButtonsAndModifiers) {
    EXPECT_EQ(window_convert_action(RAW_RELEASE), WINDOW_RELEASE);
    EXPECT_EQ(window_convert_action(RAW_PRESS), WINDOW_PRESS);
    EXPECT_EQ(window_convert_action(RAW_REPEAT), WINDOW_REPEAT);
    // 7 is none of the three raw actions; an unknown code is expected to come out as a repeat.
    EXPECT_EQ(window_convert_action(7), WINDOW_REPEAT);

    // Pairs of raw button and expected result. Buttons beyond the first three, here 3 and 7, fall
    // back to the left button.
    const int buttons[][2] = {{0, WINDOW_MOUSE_LMB}, {1, WINDOW_MOUSE_RMB}, {2, WINDOW_MOUSE_MMB},
                              {3, WINDOW_MOUSE_LMB}, {7, WINDOW_MOUSE_LMB}};
    for(const auto& b : buttons)
        EXPECT_EQ(window_convert_button(b[0]), b[1]) << b[0];

    EXPECT_EQ(window_convert_mods(0), 0);
    EXPECT_EQ(window_convert_mods(RAW_MOD_SHIFT), 1);
    // The input is 0x23, and only the shift bit survives, giving 1.
    EXPECT_EQ(window_convert_mods(RAW_MOD_SHIFT | RAW_MOD_CONTROL | 0x20), 1);
}

TEST_F(WindowEvents, BoundKeyReachesKeysWithConvertedCodesAndTheScreenWithRawOnes) {
    window_key_event(RAW_KEY_W, 25, RAW_PRESS, RAW_MOD_SHIFT | RAW_MOD_CONTROL);
    EXPECT_EQ(window_key_down(BINDING_MOVE_FORWARD), 1);
    window_key_event(RAW_KEY_W, 25, RAW_REPEAT, 0);
    window_key_event(RAW_KEY_W, 25, RAW_RELEASE, 0);
    EXPECT_EQ(window_key_down(BINDING_MOVE_FORWARD), 0);

    // The screen gets the modifiers unconverted: shift with control arrives as 3, where
    // window_convert_mods would have reduced it to 1. The second event argument, 25, is not passed
    // on.
    std::vector<std::vector<int>> expected = {
        {BINDING_MOVE_FORWARD, RAW_PRESS, RAW_MOD_SHIFT | RAW_MOD_CONTROL, RAW_KEY_W},
        {BINDING_MOVE_FORWARD, RAW_REPEAT, 0, RAW_KEY_W},
        {BINDING_MOVE_FORWARD, RAW_RELEASE, 0, RAW_KEY_W},
    };
    EXPECT_EQ(seen.keyboard, expected);
}

TEST_F(WindowEvents, KeyBoundTwiceReportsTheFirstBindingAndUnboundKeysReportZero) {
    window_key_event(RAW_KEY_V, 0, RAW_PRESS, 0);
    // V is bound to both sneak and paste by default, and only the first match changes state.
    EXPECT_EQ(binding_state[BINDING_SNEAK], 1);
    EXPECT_EQ(binding_state[BINDING_PASTE], 0);

    // Copies the first 64 ints' worth of key state, so binding_state must be at least that large.
    int before[64];
    memcpy(before, binding_state, sizeof(before));
    window_key_event(RAW_KEY_F9, 0, RAW_PRESS, 0);
    EXPECT_EQ(memcmp(before, binding_state, sizeof(before)), 0);

    std::vector<std::vector<int>> expected = {{BINDING_SNEAK, RAW_PRESS, 0, RAW_KEY_V}, {0, RAW_PRESS, 0, RAW_KEY_F9}};
    EXPECT_EQ(seen.keyboard, expected);
}

TEST_F(WindowEvents, RebindingMovesTheIdToTheNewKey) {
    // The new binding takes effect only through the reload, so the file has to be written first.
    write_file(dir.file("config.ini"), "[controls]\nview_map = 298\n");
    config_reload_from(dir.file("config.ini").c_str());
    window_key_event(RAW_KEY_F9, 0, RAW_PRESS, 0);
    window_key_event(RAW_KEY_M, 0, RAW_PRESS, 0);
    EXPECT_EQ(binding_state[BINDING_VIEW_MAP], 1);
    // An ASSERT ends the test here on a wrong count, which keeps the indexing below within bounds.
    ASSERT_EQ(seen.keyboard.size(), 2u);
    EXPECT_EQ(seen.keyboard[0][0], BINDING_VIEW_MAP);
    EXPECT_EQ(seen.keyboard[1][0], 0);
    // The last argument picks the direction: 1 goes from binding to raw key, 0 from raw key to
    // binding. A key without a binding translates to -1, although the screen callback is given 0
    // for it.
    EXPECT_EQ(window_key_translate(BINDING_VIEW_MAP, 1), RAW_KEY_F9);
    EXPECT_EQ(window_key_translate(RAW_KEY_F9, 0), BINDING_VIEW_MAP);
    EXPECT_EQ(window_key_translate(RAW_KEY_M, 0), -1);
}

TEST_F(WindowEvents, MouseEventsReachTheScreenConverted) {
    window_mouse_button_event(1, RAW_PRESS, RAW_MOD_SHIFT);
    window_mouse_button_event(2, RAW_RELEASE, 0);
    window_cursor_event(12.5, 40.0);
    window_scroll_event(0.0, -1.0);
    window_scroll_event(3.0, 0.0); // sideways only

    std::vector<std::vector<int>> clicks = {{WINDOW_MOUSE_RMB, WINDOW_PRESS, 1}, {WINDOW_MOUSE_MMB, WINDOW_RELEASE, 0}};
    EXPECT_EQ(seen.clicks, clicks);
    EXPECT_EQ(seen.moves, (std::vector<std::vector<double>>{{12.5, 40.0}}));
    // Only the vertical offset is forwarded, so the sideways scroll still produces a call, with
    // 0.0.
    EXPECT_EQ(seen.scrolls, (std::vector<double>{-1.0, 0.0}));
}

TEST_F(WindowEvents, AbsentSlotsAreSkipped) {
    // Value initialisation leaves every callback null, so each event below has to check its slot
    // before calling.
    struct hud empty = {};
    hud_active = &empty;
    window_key_event(RAW_KEY_W, 0, RAW_PRESS, 0);
    window_mouse_button_event(0, RAW_PRESS, 0);
    window_cursor_event(1.0, 2.0);
    window_scroll_event(0.0, 1.0);
    EXPECT_EQ(binding_state[BINDING_MOVE_FORWARD], 1) << "keys runs whatever the screen";
    EXPECT_TRUE(seen.keyboard.empty());
    EXPECT_TRUE(seen.clicks.empty());
}

TEST_F(WindowEvents, OperationsWithoutAWindowDoNothing) {
    window_mousemode(0);
    EXPECT_EQ(window_cursor_captured(), 0);
    // Starting from 5 shows that the zero is written by the call and is not left over.
    double x = 5, y = 5;
    window_mouseloc(&x, &y);
    EXPECT_EQ(x, 0.0);
    EXPECT_EQ(window_clipboard(), nullptr);
    EXPECT_NE(window_closed(), 0);
}

} // namespace
