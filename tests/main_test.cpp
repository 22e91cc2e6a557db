// The process-wide handlers and services that need no window: key bindings
// and toggles, the chat store, the notice, the generator, chat typing, the
// frame cap and screen switching.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "config.h"
#include "display.h"
#include "harness.h"
#include "hud.h"
#include "lcg.h"
#include "main.h"
#include "match.h"
#include "window.h"

namespace {

// The state these tests touch is global to the process, so it is reset before each test, whatever
// the one before left behind. hud_active, notice and exit_confirm are not reset here; tests that
// check them set them first.
struct MainTest : ::testing::Test {
    TempDir dir;
    void SetUp() override {
        config_defaults(&settings);
        config_reload_from(dir.file("config.ini").c_str());
        memset(binding_state, 0, sizeof(binding_state));
        memset(chat, 0, sizeof(chat));
        // An open chat line stops toggle bindings and lets main_character write, so tests start
        // with it closed and open it themselves.
        chat_input_mode = 0;
    }
};

// Must stay the first use of the generator in this process.
TEST(LcgRand, FollowsTheLinearCongruentialSequenceFromSeedOne) {
    // With the step state * 214013 + 2531011 and bits 16 to 30 as the result, seed 1 gives the
    // state 2745024, and 2745024 >> 16 is 41. Any earlier draw in the process would shift the
    // whole list.
    const int expected[] = {41, 18467, 6334, 26500, 19169, 15724, 11478, 29358};
    for(int value : expected)
        EXPECT_EQ(lcg_rand(), value);
    // The result has 15 bits, so 32767 is the highest value allowed.
    for(int k = 0; k < 10000; k++) {
        int r = lcg_rand();
        ASSERT_GE(r, 0);
        ASSERT_LE(r, 32767);
    }
}

TEST_F(MainTest, PlainBindingFollowsPressAndReleaseAndIgnoresRepeat) {
    keys(BINDING_MOVE_FORWARD, 0, WINDOW_PRESS, 0);
    EXPECT_EQ(window_key_down(BINDING_MOVE_FORWARD), 1);
    keys(BINDING_MOVE_FORWARD, 0, WINDOW_REPEAT, 0);
    EXPECT_EQ(window_key_down(BINDING_MOVE_FORWARD), 1);
    keys(BINDING_MOVE_FORWARD, 0, WINDOW_RELEASE, 1);
    EXPECT_EQ(window_key_down(BINDING_MOVE_FORWARD), 0);
    // The repeat while the key was held could not show a difference, as the state was already 1.
    // This one comes after the release and proves that a repeat is not taken for a press.
    keys(BINDING_MOVE_FORWARD, 0, WINDOW_REPEAT, 0);
    EXPECT_EQ(window_key_down(BINDING_MOVE_FORWARD), 0);
}

TEST_F(MainTest, ToggleBindingFlipsOnPressOnlyWhileNoChatLineIsOpen) {
    keys(BINDING_VIEW_MAP, 0, WINDOW_PRESS, 0);
    EXPECT_EQ(binding_state[BINDING_VIEW_MAP], 1);
    keys(BINDING_VIEW_MAP, 0, WINDOW_RELEASE, 0);
    EXPECT_EQ(binding_state[BINDING_VIEW_MAP], 1) << "release leaves a toggle alone";
    keys(BINDING_VIEW_MAP, 0, WINDOW_PRESS, 0);
    EXPECT_EQ(binding_state[BINDING_VIEW_MAP], 0);

    // The toggle stands at 0 here, so a press that got through would show as 1.
    chat_input_mode = 1;
    keys(BINDING_VIEW_MAP, 0, WINDOW_PRESS, 0);
    EXPECT_EQ(binding_state[BINDING_VIEW_MAP], 0) << "typing a chat line must not toggle";
    keys(BINDING_MOVE_LEFT, 0, WINDOW_PRESS, 0);
    EXPECT_EQ(binding_state[BINDING_MOVE_LEFT], 1) << "plain bindings still follow the key";
}

TEST_F(MainTest, UnknownAndOutOfRangeIdsChangeNothing) {
    int before[64];
    memcpy(before, binding_state, sizeof(before));
    // -1, 64 and 1000 lie outside the 64 entries compared; 0, 41 and 63 lie inside but must change
    // nothing either. 64 is the first index past the end.
    for(int id : {-1, 0, 41, 63, 64, 1000}) {
        keys(id, 0, WINDOW_PRESS, 0);
        keys(id, 0, WINDOW_RELEASE, 0);
    }
    EXPECT_EQ(memcmp(before, binding_state, sizeof(before)), 0);
    EXPECT_EQ(window_key_down(-5), 0);
    EXPECT_EQ(window_key_down(64), 0);
}

TEST_F(MainTest, ChatAddShiftsHistoryDownAndDropsTheOldestLine) {
    for(int k = 1; k <= 12; k++) {
        std::string text = "line " + std::to_string(k);
        chat_add(1, (uint32_t)k, text.c_str());
    }
    // Newest in line 1, oldest surviving (line 4) in line 9.
    for(int line = 1; line <= 9; line++) {
        EXPECT_EQ(std::string(chat[1][line]), "line " + std::to_string(13 - line)) << line;
        EXPECT_EQ(chat_color[1][line], (uint32_t)(13 - line)) << line;
    }
    EXPECT_EQ(chat[1][0][0], '\0') << "line 0 of channel 1 is never written";
}

TEST_F(MainTest, ChatAddKeepsTheTypedLineAndCutsLongText) {
    strcpy(chat[0][0], "being typed");
    std::string long_text(400, 'x');
    chat_add(0, 0x0000FF00, long_text.c_str());
    // The 400 characters are cut to 255, followed by the terminator.
    EXPECT_EQ(strlen(chat[0][1]), 255u);
    EXPECT_EQ(std::string(chat[0][0]), "being typed");
    EXPECT_EQ(chat_color[0][1], 0x0000FF00u);

    chat_add(0, 0, "%s%n%d format text is never interpreted");
    EXPECT_EQ(std::string(chat[0][1]), "%s%n%d format text is never interpreted");
    EXPECT_EQ(strlen(chat[0][2]), 255u);
}

TEST_F(MainTest, ChatAddIgnoresChannelsOtherThanZeroAndOne) {
    chat_add(2, 0, "nowhere");
    chat_add(-1, 0, "nowhere");
    EXPECT_EQ(chat[0][1][0], '\0');
    EXPECT_EQ(chat[1][1][0], '\0');
}

TEST_F(MainTest, NoticeShowReplacesTheNoticeAndCutsIt) {
    notice_show("RELOAD", 0.4F);
    EXPECT_STREQ(notice.text, "RELOAD");
    EXPECT_FLOAT_EQ(notice.duration, 0.4F);
    std::string long_text(300, 'n');
    notice_show(long_text.c_str(), 10.0F);
    EXPECT_EQ(strlen(notice.text), 255u);
    EXPECT_FLOAT_EQ(notice.duration, 10.0F);
}

TEST_F(MainTest, CharactersReachTheChatLineOnlyWhileItIsOpenAndStopAt128) {
    main_character('a');
    EXPECT_EQ(chat[0][0][0], '\0');

    chat_input_mode = 2;
    main_character('h');
    main_character(0x1F600); // only the low 8 bits are kept
    EXPECT_EQ(chat[0][0][0], 'h');
    EXPECT_EQ((unsigned char)chat[0][0][1], 0x00u) << "0x1F600 & 0xFF is 0: the line ends there";

    // Clears the 'h' typed above; left in place, it would count as one of the 128 characters.
    memset(chat[0][0], 0, sizeof(chat[0][0]));
    for(int k = 0; k < 200; k++)
        main_character('z');
    EXPECT_EQ(strlen(chat[0][0]), 128u);
}

// The wait is 1/vsync less the time since the last frame, never below zero, and applies only when
// vsync is above 1. At 60 with 5 ms gone, 16.67 - 5 leaves 11.67 ms. With no time gone at 120, the
// full 8.33 ms remain.
TEST(MainFrameWait, SleepsOnlyToMeetTheCapAboveOne) {
    struct {
        int vsync;
        double last, now, expected;
    } cases[] = {
        {60, 10.0, 10.005, 1.0 / 60 - 0.005}, // about 11.7 ms
        {60, 10.0, 10.02, 0.0},               // longer than 1/60 s: no sleep
        {0, 10.0, 10.001, 0.0},               // unthrottled
        {1, 10.0, 10.001, 0.0},               // paced by the swap interval
        {120, 0.0, 0.0, 1.0 / 120},
    };
    for(const auto& c : cases)
        EXPECT_NEAR(display_frame_wait(c.vsync, c.last, c.now), c.expected, 1e-9) << c.vsync << " " << c.now;
}

TEST_F(MainTest, SwapIntervalIsVsyncUpToOneElseZero) {
    // Only the value 1 leaves pacing to the swap interval. From 2 up the value is a frame cap met
    // by display_frame_wait, so the interval is 0 and the two do not both hold back a frame.
    const int table[][2] = {{0, 0}, {1, 1}, {2, 0}, {60, 0}};
    for(const auto& row : table) {
        settings.vsync = row[0];
        EXPECT_EQ(window_swap_interval(), row[1]);
    }
}

// The init slot is a plain function pointer without arguments, so the count has to live outside
// the test.
int counted_inits;
void count_init(void) {
    counted_inits++;
}

TEST_F(MainTest, HudChangeClearsTogglesMakesCurrentAndRunsInit) {
    // Zero initialisation leaves every other slot null. hud_active points at this local after the
    // first change; the second change below moves it away before the local goes out of scope.
    struct hud screen = {};
    screen.init = count_init;
    binding_state[BINDING_VIEW_MAP] = 1;
    binding_state[BINDING_HIDE_HUD] = 1;
    binding_state[BINDING_MOVE_FORWARD] = 1;
    counted_inits = 0;

    hud_change(&screen);
    EXPECT_EQ(hud_active, &screen);
    EXPECT_EQ(counted_inits, 1);
    EXPECT_EQ(binding_state[BINDING_VIEW_MAP], 0);
    EXPECT_EQ(binding_state[BINDING_HIDE_HUD], 0);
    EXPECT_EQ(binding_state[BINDING_MOVE_FORWARD], 1) << "held plain keys stay held";

    binding_state[BINDING_LAST_TOOL] = 1;
    // With a null init slot the change must skip the call, so the counter stays at 1 while the
    // toggles are still cleared.
    hud_change(&hud_controls); // no init slot
    EXPECT_EQ(hud_active, &hud_controls);
    EXPECT_EQ(binding_state[BINDING_LAST_TOOL], 0);
    EXPECT_EQ(counted_inits, 1);
}

TEST_F(MainTest, StartupSelectsTheServerBrowserAndIngameInitResetsItsState) {
    // Started to join or to replay: the in-game screen, no browser.
    hud_startup(false);
    EXPECT_EQ(hud_active, &hud_ingame);
    hud_startup(true);
    EXPECT_EQ(hud_active, &hud_serverlist);
    EXPECT_EQ(hud_serverlist.render_world, 0);

    // Leaves an open chat line and a pending exit question behind, so the zeros below can only
    // come from the in-game screen's init.
    chat_input_mode = 2;
    exit_confirm = 1;
    hud_change(&hud_ingame);
    EXPECT_EQ(hud_active, &hud_ingame);
    EXPECT_EQ(chat_input_mode, 0);
    EXPECT_EQ(exit_confirm, 0);
    EXPECT_EQ(hud_ingame.render_world, 1);
}

TEST(HudRecords, SlotsPresentAsEachScreenNeedsThem) {
    // Which slots the frame renderer and the window layer may call.
    struct {
        struct hud* screen;
        bool init, render_3D, mouselocation, mousescroll;
    } table[] = {
        {&hud_ingame, true, true, true, true},
        {&hud_serverlist, true, false, false, true},
        {&hud_settings, true, false, false, false},
        {&hud_controls, false, false, false, false},
    };
    // Comparing against the table in both directions also catches a slot that is filled where none
    // is expected. The last three slots are required on all four screens.
    for(const auto& row : table) {
        EXPECT_EQ(row.screen->init != nullptr, row.init);
        EXPECT_EQ(row.screen->render_3D != nullptr, row.render_3D);
        EXPECT_EQ(row.screen->mouselocation != nullptr, row.mouselocation);
        EXPECT_EQ(row.screen->mousescroll != nullptr, row.mousescroll);
        EXPECT_NE(row.screen->render_2D, nullptr);
        EXPECT_NE(row.screen->keyboard, nullptr);
        EXPECT_NE(row.screen->mouseclick, nullptr);
    }
}

} // namespace
