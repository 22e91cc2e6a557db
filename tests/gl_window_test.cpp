// The window layer with a real window on a private X display, fed real
// input through xdotool: key, character, button, cursor, scroll and resize
// events reach the handlers converted; cursor capture, the fullscreen
// switch, the frame's overlay pass and screenshots.
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "camera.h"
#include "config.h"
#include "display.h"
#include "harness.h"
#include "hud.h"
#include "hud_chat.h"
#include "main.h"
#include "match.h"
#include "screenshot.h"
#include "window.h"

namespace {

constexpr int SCREEN_W = 1024, SCREEN_H = 768;
constexpr int RAW_RELEASE = 0, RAW_PRESS = 1;

struct Seen {
    std::vector<std::vector<int>> keyboard;
    std::vector<std::vector<int>> clicks;
    std::vector<std::vector<double>> moves;
    std::vector<double> scrolls;
    std::vector<std::string> calls;
    float scalex = 0, scalef = 0;
    bool depth_test_in_2D = true;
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
void on_render_3D(void) {
    seen.calls.push_back("3D");
}
void on_render_2D(float scalex, float scalef) {
    seen.calls.push_back("2D");
    seen.scalex = scalex;
    seen.scalef = scalef;
    seen.depth_test_in_2D = glIsEnabled(GL_DEPTH_TEST);
}

struct hud recording = {nullptr, on_render_3D, on_render_2D, on_keyboard, on_move, on_click, on_scroll, 0, 0};

// A screen that shows nothing but the clear colour.
void clear_2D(float, float) {
    glClear(GL_COLOR_BUFFER_BIT);
}
struct hud cleared = {nullptr, nullptr, clear_2D, nullptr, nullptr, nullptr, nullptr, 0, 0};

struct GlWindow : ::testing::Test {
    static Xvfb* xvfb;
    static XInput* input;
    static TempDir* dir;

    static void SetUpTestSuite() {
        xvfb = new Xvfb(SCREEN_W, SCREEN_H);
        ASSERT_TRUE(xvfb->ok());
        setenv("DISPLAY", xvfb->display.c_str(), 1);
        dir = new TempDir();
        config_defaults(&settings);
        config_reload_from(dir->file("config.ini").c_str());
        settings.xres = 640;
        settings.yres = 480;
        window_init();
        window_set_input(&main_input);
        input = new XInput();
        input->display = xvfb->display;
        ASSERT_TRUE(input->find_window("Cubeward"));
    }
    static void TearDownTestSuite() {
        window_deinit();
        delete input;
        delete dir;
        delete xvfb;
    }

    void SetUp() override {
        ASSERT_NE(input, nullptr);
        memset(binding_state, 0, sizeof(binding_state));
        memset(chat, 0, sizeof(chat));
        chat_input_mode = 0;
        hud_active = &recording;
        ASSERT_TRUE(sync_input());
    }

    // Sends F12 (unbound) and processes events until its release arrives:
    // X keeps the order of events, so everything sent before has been
    // handled. Starts the record of what was seen afresh.
    static bool sync_input() {
        if(!input->key("F12"))
            return false;
        bool done = pump_until([] {
            return !seen.keyboard.empty() && seen.keyboard.back() == std::vector<int>{0, RAW_RELEASE, 0, 301};
        });
        seen = Seen();
        return done;
    }

    // Runs the window's event processing until `done` holds.
    static bool pump_until(const std::function<bool()>& done, double timeout = HARNESS_TIMEOUT) {
        return wait_until(
            [&] {
                window_update();
                return done();
            },
            timeout);
    }
};

Xvfb* GlWindow::xvfb;
XInput* GlWindow::input;
TempDir* GlWindow::dir;

TEST_F(GlWindow, KeyBoundTwiceReportsItsFirstBindingToKeysAndTheScreen) {
    ASSERT_TRUE(input->key_down("v"));
    ASSERT_TRUE(pump_until([] { return seen.keyboard.size() >= 1; }));
    EXPECT_EQ(window_key_down(BINDING_SNEAK), 1);
    EXPECT_EQ(window_key_down(BINDING_PASTE), 0);
    ASSERT_TRUE(input->key_up("v"));
    ASSERT_TRUE(pump_until([] { return seen.keyboard.size() >= 2; }));
    EXPECT_EQ(window_key_down(BINDING_SNEAK), 0);

    std::vector<std::vector<int>> expected = {{BINDING_SNEAK, RAW_PRESS, 0, 86}, {BINDING_SNEAK, RAW_RELEASE, 0, 86}};
    EXPECT_EQ(seen.keyboard, expected);
}

TEST_F(GlWindow, UnboundKeyReachesOnlyTheScreenWithIdZero) {
    ASSERT_TRUE(input->key("F9"));
    ASSERT_TRUE(pump_until([] { return seen.keyboard.size() >= 2; }));
    std::vector<std::vector<int>> expected = {{0, RAW_PRESS, 0, 298}, {0, RAW_RELEASE, 0, 298}};
    EXPECT_EQ(seen.keyboard, expected);
    for(int id = 0; id < 64; id++)
        EXPECT_EQ(binding_state[id], 0) << id;
}

TEST_F(GlWindow, ModifierBitsReachTheScreenRawAndKeysAsAFlag) {
    ASSERT_TRUE(input->key("shift+w"));
    // Shift itself is the sprint binding: four events, shift and w each
    // pressed and released.
    ASSERT_TRUE(pump_until([] { return seen.keyboard.size() >= 4; }));
    bool saw_w_with_shift = false;
    for(const auto& k : seen.keyboard)
        if(k[3] == 87 && k[1] == RAW_PRESS)
            saw_w_with_shift = k[0] == BINDING_MOVE_FORWARD && k[2] == 0x1;
    EXPECT_TRUE(saw_w_with_shift);
    EXPECT_EQ(window_key_down(BINDING_MOVE_FORWARD), 0);
    EXPECT_EQ(window_key_down(BINDING_SPRINT), 0);
}

TEST_F(GlWindow, TypedCharactersGoToTheOpenChatLine) {
    ASSERT_TRUE(input->type("ab"));
    ASSERT_TRUE(sync_input());
    EXPECT_STREQ(chat[0][0], "") << "no chat line is open";
    chat_input_mode = 1;
    ASSERT_TRUE(input->type("Hi!"));
    ASSERT_TRUE(sync_input());
    EXPECT_STREQ(chat[0][0], "Hi!");
}

TEST_F(GlWindow, MouseButtonsScrollAndCursorReachTheScreenConverted) {
    ASSERT_TRUE(input->mouse_move(100, 50));
    ASSERT_TRUE(pump_until([] { return !seen.moves.empty() && seen.moves.back() == std::vector<double>{100, 50}; }));

    ASSERT_TRUE(input->click(3));
    ASSERT_TRUE(input->click(2));
    ASSERT_TRUE(input->click(1));
    ASSERT_TRUE(pump_until([] { return seen.clicks.size() >= 6; }));
    std::vector<std::vector<int>> clicks = {
        {WINDOW_MOUSE_RMB, WINDOW_PRESS, 0}, {WINDOW_MOUSE_RMB, WINDOW_RELEASE, 0},
        {WINDOW_MOUSE_MMB, WINDOW_PRESS, 0}, {WINDOW_MOUSE_MMB, WINDOW_RELEASE, 0},
        {WINDOW_MOUSE_LMB, WINDOW_PRESS, 0}, {WINDOW_MOUSE_LMB, WINDOW_RELEASE, 0},
    };
    EXPECT_EQ(seen.clicks, clicks);

    ASSERT_TRUE(input->click(4));
    ASSERT_TRUE(input->click(5));
    ASSERT_TRUE(input->click(6)); // sideways: no vertical offset
    ASSERT_TRUE(pump_until([] { return seen.scrolls.size() >= 3; }));
    EXPECT_EQ(seen.scrolls, (std::vector<double>{1.0, -1.0, 0.0}));
}

TEST_F(GlWindow, MousemodeCapturesAndReleasesAndIgnoresRepeats) {
    ASSERT_EQ(window_cursor_captured(), 0);
    window_mousemode(1); // already normal
    EXPECT_EQ(window_cursor_captured(), 0);
    window_mousemode(0);
    EXPECT_EQ(window_cursor_captured(), 1);
    window_mousemode(0); // already captured
    EXPECT_EQ(window_cursor_captured(), 1);
    window_mousemode(7);
    EXPECT_EQ(window_cursor_captured(), 1);
    window_mousemode(1);
    EXPECT_EQ(window_cursor_captured(), 0);
}

// Moves the mouse sideways until the view turns; false when it never does.
// The turn, in pixels of mouse movement, goes to dx and dy.
bool move_until_turned(int pixels, float* dx, float* dy) {
    const float rot_x = camera_rot_x = 1.5F, rot_y = camera_rot_y = 2.0F;
    bool turned = wait_until([&] {
        window_update();
        if(camera_rot_y == rot_y && camera_rot_x == rot_x)
            return !GlWindow::input->mouse_move_relative(pixels, 0);
        return true;
    });
    const float k = settings.mouse_sensitivity * 0.0004F;
    *dx = (rot_y - camera_rot_y) / k;
    *dy = (camera_rot_x - rot_x) / k;
    return turned;
}

// The cursor rests somewhere in the window when the match screen takes it,
// and again when the exit prompt hands it back: the first movement after
// that turns the view by that movement only, not by where the cursor was.
TEST_F(GlWindow, TakingTheCursorForTheMatchDoesNotTurnTheView) {
    ASSERT_TRUE(input->mouse_move(300, 200));
    ASSERT_TRUE(pump_until([] { return !seen.moves.empty() && seen.moves.back() == std::vector<double>{300, 200}; }));
    hud_change(&hud_ingame);
    ASSERT_EQ(window_cursor_captured(), 1);
    float dx[2] = {}, dy[2] = {}, far_x, far_y;
    bool turned = move_until_turned(10, &dx[0], &dy[0]);
    // Looking around in the match moves the position the window system
    // reports far from where the prompt will put the cursor back.
    turned = turned && move_until_turned(200, &far_x, &far_y);
    if(turned) {
        hud_ingame.keyboard(BINDING_QUIT_GAME, RAW_RELEASE, 0, 0);
        window_update();
        hud_ingame.keyboard(BINDING_NO, RAW_RELEASE, 0, 0);
        turned = window_cursor_captured() && move_until_turned(10, &dx[1], &dy[1]);
    }
    window_mousemode(1);
    hud_active = &recording;
    ASSERT_TRUE(turned);
    // Slack for a second nudge before the first one was handled; the fault
    // turned the view by hundreds of pixels.
    for(int i = 0; i < 2; i++) {
        EXPECT_LE(std::fabs(dx[i]), 30.0F) << i;
        EXPECT_LE(std::fabs(dy[i]), 10.0F) << i;
    }
}

TEST_F(GlWindow, ResizeUpdatesTheSettings) {
    ASSERT_TRUE(input->resize_window(700, 500));
    ASSERT_TRUE(pump_until([] { return settings.xres == 700 && settings.yres == 500; }))
        << settings.xres << "x" << settings.yres;
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[2], 700);
    EXPECT_EQ(viewport[3], 500);
}

TEST_F(GlWindow, FromSettingsAppliesTheSizeToTheWindow) {
    settings.fullscreen = 0;
    settings.xres = 720;
    settings.yres = 540;
    settings.vsync = 60;
    window_fromsettings();
    settings.xres = 0; // the resize event brings the size back
    ASSERT_TRUE(pump_until([] { return settings.xres == 720 && settings.yres == 540; }))
        << settings.xres << "x" << settings.yres;
    int width = 0, height = 0;
    ASSERT_TRUE(input->window_size(&width, &height));
    EXPECT_EQ(width, 720);
    EXPECT_EQ(height, 540);
    settings.vsync = 0;
}

// Sizes no window can have are clamped (a negative one once aborted in the
// window system, a huge one died with an X error) to the screen at most.
TEST_F(GlWindow, AbsurdSizesAreClampedToWhatCanBeMade) {
    settings.fullscreen = 0;
    for(auto [w, h] : {std::pair{-1, 100000}, std::pair{100000, 0}}) {
        settings.xres = w, settings.yres = h;
        ::testing::internal::CaptureStderr();
        window_fromsettings();
        std::string log = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(log.find("cannot be made"), std::string::npos) << log;
        EXPECT_GE(settings.xres, WINDOW_SIZE_MIN);
        EXPECT_LE(settings.xres, SCREEN_W);
        EXPECT_GE(settings.yres, WINDOW_SIZE_MIN);
        EXPECT_LE(settings.yres, SCREEN_H);
    }
    settings.xres = 640, settings.yres = 480;
    window_fromsettings();
    ASSERT_TRUE(pump_until([] { return settings.xres == 640 && settings.yres == 480; }));
}

// A screenshot larger than any buffer can be is refused, not fatal.
TEST_F(GlWindow, ScreenshotOfAnImpossibleSizeIsRefused) {
    int w = settings.xres;
    settings.xres = 100000;
    ::testing::internal::CaptureStderr();
    screenshot_take();
    std::string log = ::testing::internal::GetCapturedStderr();
    settings.xres = w;
    EXPECT_NE(log.find("no screenshot of a 100000x"), std::string::npos) << log;
}

// Back from fullscreen the window takes the size it had before, not a
// fixed one.
TEST_F(GlWindow, FullscreenBindingEntersTheMonitorAndLeavesIntoTheSizeItHad) {
    settings.fullscreen = 0;
    settings.xres = 640;
    settings.yres = 480;
    window_fromsettings();
    ASSERT_TRUE(pump_until([] {
        int width = 0, height = 0;
        return input->window_size(&width, &height) && width == 640 && height == 480;
    }));
    keys(BINDING_FULLSCREEN, 0, WINDOW_PRESS, 0);
    EXPECT_EQ(settings.fullscreen, 0) << "the switch happens on release";
    keys(BINDING_FULLSCREEN, 0, WINDOW_RELEASE, 0);
    EXPECT_EQ(settings.fullscreen, 1);
    ASSERT_TRUE(pump_until([] { return settings.xres == SCREEN_W && settings.yres == SCREEN_H; }))
        << settings.xres << "x" << settings.yres;

    keys(BINDING_FULLSCREEN, 0, WINDOW_RELEASE, 0);
    EXPECT_EQ(settings.fullscreen, 0);
    ASSERT_TRUE(pump_until([] { return settings.xres == 640 && settings.yres == 480; }))
        << settings.xres << "x" << settings.yres;
}

TEST_F(GlWindow, DisplayRunsThe3DThenThe2DOverlayScaledToTheWindow) {
    display(0.016F);
    EXPECT_EQ(seen.calls, (std::vector<std::string>{"3D", "2D"}));
    EXPECT_FLOAT_EQ(seen.scalex, settings.xres / 800.0F);
    EXPECT_FLOAT_EQ(seen.scalef, settings.yres / 600.0F);
    EXPECT_FALSE(seen.depth_test_in_2D);
}

TEST_F(GlWindow, ScreenshotWritesTheFramebufferAsAPngOfTheWindowSize) {
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
    TempDir shots;
    ASSERT_EQ(mkdir(shots.file("screenshots").c_str(), 0755), 0);
    ASSERT_EQ(chdir(shots.path.c_str()), 0);

    hud_change(&cleared);
    display(0.016F);
    screenshot_take();
    ASSERT_EQ(chdir(cwd), 0);

    std::vector<std::string> files = list_files(shots.file("screenshots"));
    ASSERT_EQ(files.size(), 1u);
    // Said under the chat as the client's own note, outside the chat's
    // store that a recording plays back.
    EXPECT_EQ(std::string(hud_chat_note_text()), "Saved screenshot as screenshots/" + files[0]);
    EXPECT_EQ(std::string(chat[0][1]).find("Saved screenshot"), std::string::npos);
    Png png;
    ASSERT_TRUE(png.load(shots.file("screenshots/" + files[0])));
    EXPECT_EQ((int)png.width, settings.xres);
    EXPECT_EQ((int)png.height, settings.yres);
    std::array<uint8_t, 4> p = png.pixel(png.width / 2, png.height / 2);
    EXPECT_NEAR(p[0], 128, 1);
    EXPECT_NEAR(p[1], 232, 1);
    EXPECT_EQ(p[2], 255);
    EXPECT_EQ(p[3], 255);
}

// A full disk (a file size limit) and a folder that cannot be written:
// the failure is on screen and in the chat, never "Saved", and nothing is
// left behind, neither a cut picture nor the temporary file.
TEST_F(GlWindow, AScreenshotThatCannotBeWrittenSaysSoAndLeavesNothing) {
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
    TempDir shots;
    ASSERT_EQ(mkdir(shots.file("screenshots").c_str(), 0755), 0);
    ASSERT_EQ(chdir(shots.path.c_str()), 0);
    hud_change(&cleared);
    display(0.016F);
    struct rlimit before;
    getrlimit(RLIMIT_FSIZE, &before);
    struct rlimit small = {100, before.rlim_max}; // less than any picture of the window
    void (*was)(int) = signal(SIGXFSZ, SIG_IGN);
    setrlimit(RLIMIT_FSIZE, &small);
    screenshot_take();
    setrlimit(RLIMIT_FSIZE, &before);
    signal(SIGXFSZ, was);
    std::string full = hud_chat_note_text();
    std::vector<std::string> left = list_files(shots.file("screenshots"));
    // A file where the folder should be.
    for(const std::string& name : left)
        unlink(shots.file("screenshots/" + name).c_str());
    rmdir(shots.file("screenshots").c_str());
    write_file(shots.file("screenshots"), "not a folder");
    screenshot_take();
    std::string blocked = hud_chat_note_text();
    ASSERT_EQ(chdir(cwd), 0);
    EXPECT_EQ(full.rfind("Could not save the screenshot: ", 0), 0u) << full;
    EXPECT_TRUE(left.empty()) << left.size() << " files left, the first " << (left.empty() ? "" : left[0]);
    EXPECT_EQ(blocked.rfind("Could not save the screenshot: ", 0), 0u) << blocked;
    EXPECT_STREQ(notice.text, blocked.c_str());
}

} // namespace
