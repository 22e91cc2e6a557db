// The settings and controls screens and the options they set, drawn by the
// real frame (display) into a real window: the UI scale enlarges the menus,
// the crosshair follows its style, colour and size, key names read as on
// the keyboard, and raw mouse motion is asked for only where it exists.
// Frames are kept as build/artifacts/settings_<name>.png.
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <GL/glext.h>
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "camera.h"
#include "chunk.h"
#include "config.h"
#include "display.h"
#include "font.h"
#include "frametime.h"
#include "glwindow.h"
#include "harness.h"
#include "hud.h"
#include "hud_menu.h"
#include "layout.h"
#include "hud_settings.h"
#include "main.h"
#include "match.h"
#include "matrix.h"
#include "network.h"
#include "player.h"
#include "texture.h"
#include "window.h"

namespace {

struct Display : ::testing::Environment {
    void SetUp() override {
        gl_test_window(800, 600);
        ASSERT_EQ(chdir(CUBEWARD_RUN_DIR), 0);
        font_init();
        texture_init(map_minimap, fog_color);
        config_reload_from("/nonexistent/config.ini");
    }
    void TearDown() override { window_deinit(); }
};
// The initialiser registers the environment during static initialisation, before the tests run.
// GoogleTest owns the object and deletes it.
const auto* display_env = ::testing::AddGlobalTestEnvironment(new Display);

using Pick = std::function<bool(const unsigned char*)>;

// One frame of the current screen through display(), read back with (0, 0)
// the bottom-left pixel, and kept as an artifact.
struct Frame {
    int w = 0, h = 0;
    std::vector<unsigned char> rgba;
    // Four bytes a pixel, rows from the bottom up: in an 800 wide frame (400, 300) starts at byte
    // (300 * 800 + 400) * 4 = 961600. Nothing is bounds checked, so callers must stay inside the
    // frame.
    const unsigned char* at(int x, int y) const { return &rgba[((size_t)y * w + x) * 4]; }
    // The rows [first, last] holding a picked pixel within columns [x0, x1).
    std::pair<int, int> rows(int x0, int x1, const Pick& pick) const {
        // Both stay -1 when no pixel is picked, which callers use as the sign for nothing found.
        int first = -1, last = -1;
        for(int y = 0; y < h; y++)
            for(int x = std::max(0, x0); x < std::min(w, x1); x++)
                if(pick(at(x, y))) {
                    first = first < 0 ? y : first;
                    last = y;
                    // One hit settles a row. This leaves the column loop only, and the scan goes
                    // on with the next row up.
                    break;
                }
        return {first, last};
    }
};

// Reads whatever the last drawing left in the framebuffer and draws nothing itself. The frame's
// size is taken from the settings, so these must match the real window.
Frame draw_readback(const char* name) {
    Frame f;
    f.w = settings.xres;
    f.h = settings.yres;
    f.rgba = gl_read_frame(f.w, f.h);
    EXPECT_TRUE(gl_save_artifact(std::string("settings_") + name, f.rgba, f.w, f.h));
    return f;
}

Frame draw(const char* name) {
    display(0.0F);
    return draw_readback(name);
}

// The limit on blue keeps white text out, and the high red and green limits drop the dark blended
// edges of the letters.
bool is_yellow(const unsigned char* p) {
    return p[0] > 180 && p[1] > 180 && p[2] < 110;
}

struct SettingsScreens : ::testing::Test {
    void SetUp() override {
        // Defaults come first, so that they cannot overwrite the size of the test window set
        // below.
        config_defaults(&settings);
        settings.xres = 800;
        settings.yres = 600;
        settings.multisamples = 0;
    }
    void TearDown() override { config_defaults(&settings); }
};

// The top row of the yellow title "Settings", from the window's top edge.
int title_depth(const char* name) {
    Frame f = draw(name);
    auto [low, high] = f.rows(0, 400, is_yellow);
    EXPECT_GE(low, 0) << name;
    // Rows count from the bottom, so the depth is measured from row h - 1: a title whose top row
    // is 534 in a 600 high frame gives 65.
    return f.h - 1 - high;
}

TEST_F(SettingsScreens, UiScaleResizesTheMenusWithinTheWindow) {
    hud_change(&hud_settings);
    // The title's top sits at 535 s, 65 s under the window's top edge.
    EXPECT_NEAR(title_depth("ui_scale_1"), 65, 6);
    settings.ui_scale = 0.8F;
    EXPECT_NEAR(title_depth("ui_scale_0_8"), 600 - 535 * 0.8, 6);
    // Larger than the window would push the rows out of reach.
    settings.ui_scale = 1.5F;
    // Unlimited, the title would sit at 535 * 1.5 = 802, above the 600 high window. The scale is
    // held at 1, so the depth is 65 again.
    EXPECT_NEAR(title_depth("ui_scale_1_5"), 65, 6);
    EXPECT_FLOAT_EQ(hud_settings_unit(), 1.0F);
}

TEST_F(SettingsScreens, ControlsShowReadableKeyNames) {
    hud_change(&hud_controls);
    draw("controls");
    struct {
        int key;
        const char* name;
    } cases[] = {
        {GLFW_KEY_W, "W"},          {GLFW_KEY_SPACE, "Space"},        {GLFW_KEY_ENTER, "Enter"},
        {GLFW_KEY_LEFT_SHIFT, "Left Shift"}, {GLFW_KEY_UP, "Up"},    {GLFW_KEY_F1, "F1"},
        {GLFW_KEY_F12, "F12"},      {GLFW_KEY_KP_5, "Keypad 5"},      {GLFW_KEY_KP_ADD, "Keypad +"},
        {GLFW_KEY_ESCAPE, "Escape"}, {GLFW_KEY_COMMA, ","},           {GLFW_KEY_SLASH, "/"},
        {GLFW_KEY_TAB, "Tab"},      {GLFW_KEY_RIGHT_CONTROL, "Right Ctrl"},
    };
    for(const auto& c : cases) {
        const char* name = window_key_name(c.key);
        ASSERT_NE(name, nullptr) << c.key;
        EXPECT_STREQ(name, c.name) << c.key;
    }
    // GLFW gives no key any of these codes; the answer is a null pointer, not an empty name.
    for(int none : {-1, 0, 5, 1000})
        EXPECT_EQ(window_key_name(none), nullptr) << none;
}

int window_errors;
void count_window_error(int, const char*) {
    window_errors++;
}

// A binding to a printable code this keyboard has no key for (no
// scancode: the window system reports an error when asked its name) is
// named by its number, and drawing the controls screen reports nothing.
TEST_F(SettingsScreens, KeysWithoutAScancodeAreNamedWithoutAnError) {
    if(glfwGetKeyScancode(GLFW_KEY_WORLD_2) >= 0)
        GTEST_SKIP() << "this keyboard has the key";
    GLFWerrorfun before = glfwSetErrorCallback(count_window_error);
    window_errors = 0;
    EXPECT_STREQ(window_key_name(GLFW_KEY_WORLD_2), "Key 162");
    struct config_key* chat_key = config_key_find(BINDING_CHAT_GLOBAL);
    ASSERT_NE(chat_key, nullptr);
    int saved = chat_key->key;
    chat_key->key = GLFW_KEY_WORLD_2;
    hud_change(&hud_controls);
    draw("controls_no_scancode");
    draw("controls_no_scancode");
    EXPECT_EQ(window_errors, 0);
    glfwSetErrorCallback(before);
    chat_key->key = saved;
}

// The window layer's error handler never waits for the console: with a
// terminal-like input that never ends (a pipe kept open) it returns at
// once.
TEST(WindowErrors, TheHandlerNeverWaitsForInput) {
    int pipe_ends[2];
    ASSERT_EQ(pipe(pipe_ends), 0);
    int saved = dup(STDIN_FILENO);
    dup2(pipe_ends[0], STDIN_FILENO);
    std::atomic<bool> returned{false};
    std::thread t([&] {
        window_error(65539, "Invalid key 162");
        returned = true;
    });
    bool prompt = wait_until([&] { return returned.load(); }, 2.0);
    if(!prompt) {
        EXPECT_EQ(write(pipe_ends[1], "\n", 1), 1); // let it go
    }
    t.join();
    dup2(saved, STDIN_FILENO);
    close(saved);
    close(pipe_ends[0]);
    close(pipe_ends[1]);
    EXPECT_TRUE(prompt);
}

TEST_F(SettingsScreens, RawMotionIsAskedForOnlyWhereItExists) {
    for(int wanted : {1, 0}) {
        settings.raw_mouse = wanted;
        window_mousemode(0);
        // On a machine without raw motion both passes expect 0, so the test holds there too.
        EXPECT_EQ(window_raw_motion(), wanted && glfwRawMouseMotionSupported()) << wanted;
        window_mousemode(1);
    }
}

// The in-game 2D pass on its own (no world), as the frame sets it up.
Frame draw_hud(const char* name) {
    glClearColor(0.0F, 0.0F, 0.25F, 1.0F);
    glClear(GL_COLOR_BUFFER_BIT);
    gl_pixel_projection(settings.xres, settings.yres);
    glDisable(GL_DEPTH_TEST);
    hud_ingame.render_2D(settings.xres * 0.00125F, display_ui_unit());
    return draw_readback(name);
}

bool is_background(const unsigned char* p) {
    return p[0] == 0 && p[1] == 0 && p[2] == 64;
}

// Sets up a living player in first person with no menu open and no map loading. The clearing comes
// first, as it would wipe the fields set after it.
struct Crosshair : SettingsScreens {
    void SetUp() override {
        SettingsScreens::SetUp();
        players_clear_all();
        struct player* me = &players[local_player_id];
        me->connected = me->alive = 1;
        me->team = TEAM_FIRST;
        me->held_item = ITEM_SPADE;
        camera_mode = VIEW_FIRST_PERSON;
        screen_state = SCREEN_NONE;
        network_map_loading = 0;
        hud_active = &hud_ingame;
    }
    // Picked pixels in the square of half-size r around (cx, cy).
    static int near(const Frame& f, int cx, int cy, int r, const Pick& pick) {
        // Counts over (2r + 1) squared pixels, both edges included. There is no clipping, so the
        // centre must lie at least r pixels inside the frame.
        int n = 0;
        for(int y = cy - r; y <= cy + r; y++)
            for(int x = cx - r; x <= cx + r; x++)
                n += pick(f.at(x, y));
        return n;
    }
};

TEST_F(Crosshair, FollowsItsStyleColourAndSize) {
    auto red = [](const unsigned char* p) { return p[0] > 200 && p[1] < 40 && p[2] < 40; };
    auto green = [](const unsigned char* p) { return p[1] > 200 && p[0] < 40 && p[2] < 40; };
    const int cx = 400, cy = 300;

    Frame image = draw_hud("crosshair_image");
    EXPECT_GT(near(image, cx, cy, 8, [](const unsigned char* p) { return !is_background(p); }), 0);
    EXPECT_EQ(near(image, cx + 30, cy, 4, [](const unsigned char* p) { return !is_background(p); }), 0);

    settings.crosshair_style = CROSSHAIR_CROSS;
    // Colours are written 0xRRGGBB, so this is pure red.
    settings.crosshair_color = 0xFF0000;
    settings.crosshair_size = 32;
    Frame cross = draw_hud("crosshair_cross");
    EXPECT_GT(near(cross, cx + 10, cy, 1, red), 0) << "right arm";
    EXPECT_GT(near(cross, cx, cy - 10, 1, red), 0) << "lower arm";
    EXPECT_EQ(near(cross, cx, cy, 1, red), 0) << "a gap in the middle";
    // Size 32 reaches 16 pixels from the centre; the square checked spans columns 420 to 424.
    EXPECT_EQ(near(cross, cx + 22, cy, 2, red), 0) << "no further than half the size";

    settings.ui_scale = 2.0F;
    Frame larger = draw_hud("crosshair_cross_ui2");
    // At scale 2 the arm reaches 32 pixels, so a point 26 away, bare at scale 1, is now red.
    EXPECT_GT(near(larger, cx + 26, cy, 1, red), 0) << "the UI scale enlarges it";

    settings.ui_scale = 1.0F;
    settings.crosshair_style = CROSSHAIR_DOT;
    settings.crosshair_color = 0x00FF00;
    settings.crosshair_size = 16;
    Frame dot = draw_hud("crosshair_dot");
    EXPECT_GT(near(dot, cx, cy, 1, green), 0);
    // Six pixels out is still within half of size 16, yet empty: the dot is smaller than a cross
    // of the same size.
    EXPECT_EQ(near(dot, cx + 6, cy, 1, green), 0);
}

// Over a menu at 800 x 600 the margin beside the panel is too narrow for
// the whole overlay: the frame's figures stand on one line in the band
// above the panel, clear of the menu, and nothing of the overlay lies over
// the panel's top-right corner where it used to.
TEST_F(SettingsScreens, FrameTimingOverAMenuStandsOnOneLineAboveThePanel) {
    hud_change(&hud_controls);
    Frame off = draw("timing_off");
    auto timing_green = [](const unsigned char* p) { return p[0] < 110 && p[1] > 200 && p[2] < 110; };
    auto white = [](const unsigned char* p) { return p[0] > 200 && p[1] > 200 && p[2] > 200; };
    const int panel_top = (int)HUD_MENU_PANEL_TOP;
    EXPECT_EQ(off.rows(520, 800, timing_green).first, -1);
    EXPECT_LT(off.rows(0, 800, white).second, panel_top) << "nothing white above the panel";
    for(int k = 0; k < 30; k++) {
        frametime_begin(FRAMETIME_WORLD);
        frametime_end(FRAMETIME_WORLD);
        frametime_frame(k);
    }
    settings.show_timing = 1;
    Frame on = draw("timing_on");
    settings.show_timing = 0;
    const layout_entry* line = layout_find("timing");
    ASSERT_NE(line, nullptr);
    EXPECT_GE(line->box.y0, panel_top) << "above the panel";
    EXPECT_LE(line->box.x1, 800);
    auto ink = [&](const Frame& f) {
        int n = 0;
        for(int y = (int)line->box.y0; y < (int)line->box.y1 && y < f.h; y++)
            for(int x = std::max(0, (int)line->box.x0); x < (int)line->box.x1 && x < f.w; x++)
                n += white(f.at(x, y));
        return n;
    };
    EXPECT_GT(ink(on), 100) << "the figures in their box";
    EXPECT_EQ(ink(off), 0);
    EXPECT_EQ(on.rows(520, 800, timing_green).first, -1) << "no phase lines nor graph over the panel";
    EXPECT_GE(frametime_last_frame(), 0.0);
}

// A software renderer draws when the frame is handed over; while the
// overlay is shown each drawing phase must end with its own drawing done,
// or the overlay files it under the rest. A fence put after the phase's
// drawing has passed by the time the phase ends (asked without flushing).
TEST_F(SettingsScreens, WithTheTimingOverlayShownEachDrawingPhaseEndsWithItsDrawingDone) {
    auto fence_sync = (PFNGLFENCESYNCPROC)window_proc_address("glFenceSync");
    auto client_wait = (PFNGLCLIENTWAITSYNCPROC)window_proc_address("glClientWaitSync");
    auto delete_sync = (PFNGLDELETESYNCPROC)window_proc_address("glDeleteSync");
    const char* version = (const char*)glGetString(GL_VERSION);
    if(!version || atof(version) < 3.2 || !fence_sync || !client_wait || !delete_sync)
        GTEST_SKIP() << "no fences in GL " << (version ? version : "?");
    settings.show_timing = 1;
    display_ortho_2d(800.0F, 600.0F);
    for(int phase : {FRAMETIME_WORLD, FRAMETIME_UPLOAD, FRAMETIME_OVERLAY_3D, FRAMETIME_PASS_2D}) {
        frametime_begin(phase);
        // Enough full-window quads that the drawing outlasts the submission.
        for(int k = 0; k < 50; k++) {
            glColor3f((float)k / 50.0F, 0.5F, 0.5F);
            texture_draw_empty(0.0F, 600.0F, 800.0F, 600.0F);
        }
        GLsync fence = fence_sync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
        frametime_end(phase);
        EXPECT_EQ(client_wait(fence, 0, 0), (GLenum)GL_ALREADY_SIGNALED) << "phase " << phase;
        delete_sync(fence);
    }
    glColor3f(1.0F, 1.0F, 1.0F);
    frametime_frame(0);
    // The rest is the frame less its phases.
    double phases = 0.0;
    for(int p = 0; p < FRAMETIME_PHASES; p++)
        phases += frametime_last(p);
    EXPECT_GE(frametime_last_rest(), 0.0);
    EXPECT_NEAR(frametime_last_rest(), std::max(0.0, frametime_last_frame() - phases), 1e-3);
}

TEST_F(SettingsScreens, ApplyingTheFieldOfViewChangesTheProjection) {
    TempDir dir;
    // Applying writes config.ini into the working directory, so the test moves to a temporary one.
    // Declared after dir, this is destroyed first and leaves the folder before it is removed.
    InRunDir here(dir.path);
    hud_change(&hud_settings);
    players_clear_all();
    camera_mode = VIEW_OVERVIEW;
    display_projection();
    float at70 = matrix_projection[5]; // 1 / tan(half the vertical angle)
    EXPECT_NEAR(at70, 1.0F / tanf(35.0F * 3.14159265F / 180.0F), 1e-3);
    // Edits wait in settings_tmp until applied, and the matrix changes only at the next
    // display_projection: from about 1.43 at 70 degrees to 0.84 at 100.
    settings_tmp.fov = 100;
    hud_settings_apply();
    EXPECT_EQ(camera_fov, 100.0F);
    display_projection();
    EXPECT_NEAR(matrix_projection[5], 1.0F / tanf(50.0F * 3.14159265F / 180.0F), 1e-3);
    // The padding between key and value is part of the match, so another column width in the
    // writer fails here.
    EXPECT_NE(read_file(dir.file("config.ini")).find("fov                            = 100"), std::string::npos);
    settings_tmp.fov = 500;
    hud_settings_apply();
    EXPECT_EQ(camera_fov, 120.0F) << "brought into range";
    // camera_fov is a global outside settings, so it is put back by hand for the tests that
    // follow.
    camera_fov = 70.0F;
}

} // namespace
