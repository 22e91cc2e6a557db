// The settings screen's rules for typed values and arrows, on the real rows
// of config_settings (which edit settings_tmp), and the scope zoom keeping
// its ratio to the field of view.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "camera.h"
#include "config.h"
#include "harness.h"
#include "hud_settings.h"
#include "player.h"

namespace {

// Each test gets its own fixture, so a row edited by one test is back at its default in the next.
// The helpers below read through the row descriptions and not through the fields, which ties the
// checks to what the screen itself uses.
struct SettingsRules : ::testing::Test {
    TempDir dir;
    void SetUp() override {
        config_defaults(&settings);
        // Nothing here writes none.ini, so the reload finds no stored values in the temporary
        // directory. settings_tmp gets its defaults after this call, so the rows start from them
        // whatever the reload leaves behind.
        config_reload_from(dir.file("none.ini").c_str());
        config_defaults(&settings_tmp);
    }
    // Finds a row by its exact name. An unknown name records a failure and yields the first row,
    // so callers can use the result without a null check and the test runs on; this needs a list
    // that is not empty.
    const struct config_setting* row(const char* name) {
        for(int k = 0; k < list_size(&config_settings); k++) {
            auto* r = (const struct config_setting*)list_at(&config_settings, k);
            if(!strcmp(r->name, name))
                return r;
        }
        ADD_FAILURE() << "no row " << name;
        return (const struct config_setting*)list_at(&config_settings, 0);
    }
    int int_of(const char* name) { return config_setting_get_int(row(name)); }
    std::string text_of(const char* name) {
        char text[64];
        hud_settings_value_text(row(name), text, sizeof(text));
        return text;
    }
};

// A refused entry must leave the default in place, which is why the refused cases expect 0,
// 800x600 or 5.00. A clamped entry still counts as taken: "250" returns true although 10 is shown.
// The long name is cut to its first 15 characters.
TEST_F(SettingsRules, TypedValuesCommitOnlyWhenTheyAreNumbers) {
    struct Case {
        const char* row;
        const char* typed;
        bool taken;
        const char* shown; // the row's value afterwards
    } cases[] = {
        {"Volume", "250", true, "10"},        // clamped to the row's max
        {"Volume", "12a", false, "0"},        // not all digits: unchanged
        {"Volume", "-3", false, "0"},
        {"Volume", "7", true, "7"},
        {"Volume", "99999999999999999999", true, "10"}, // saturates, no overflow
        {"Resolution", "1366x768", true, "1366x768"},
        {"Resolution", "1280 x 720", true, "1280x720"},
        {"Resolution", "", false, "800x600"},
        {"Resolution", "1e3", false, "800x600"},
        {"Resolution", "1024", false, "800x600"},
        {"Resolution", "0x600", false, "800x600"},
        {"Resolution", "800x600x2", false, "800x600"},
        {"Multisamples", "300", true, "16"},  // an 8-bit field, clamped to 16
        {"Mouse sensitivity", "2.5", true, "2.50"},
        {"Mouse sensitivity", ".5", true, "0.50"},
        {"Mouse sensitivity", "3.", true, "3.00"},
        {"Mouse sensitivity", "1.2.3", false, "5.00"},
        {"Mouse sensitivity", ".", false, "5.00"},
        {"Mouse sensitivity", "-1", false, "5.00"},
        {"Mouse sensitivity", "nan", false, "5.00"},
        {"UI scale", "7", true, "3.00"},
        {"Name", "A much longer name than fifteen", true, "A much longer n"},
        {"Name", "", true, ""},
    };
    for(const Case& c : cases) {
        // Without this reset a case would see the value of the one before: "250" leaves Volume at
        // 10, and the refused "12a" after it expects 0.
        config_defaults(&settings_tmp);
        EXPECT_EQ(hud_settings_commit(row(c.row), c.typed), c.taken) << c.row << " <- " << c.typed;
        EXPECT_EQ(text_of(c.row), c.shown) << c.row << " <- " << c.typed;
    }
}

// One row for the window's size: the arrows step through common sizes,
// smallest first, wrapping at both ends; a size between two steps to the
// next one that way. Without a monitor the desktop's size is not there.
TEST_F(SettingsRules, TheResolutionRowStepsThroughCommonSizesAndWraps) {
    struct Case {
        // The order goes by area. 900x700 has 630000 pixels, between 800x600 with 480000 and
        // 1024x768 with 786432, so it steps to one or the other depending on the direction.
        int w, h, direction, next_w, next_h;
    } cases[] = {
        {800, 600, 1, 1024, 768},  {800, 600, -1, 640, 480},   {3840, 2160, 1, 640, 480},
        {640, 480, -1, 3840, 2160}, {900, 700, 1, 1024, 768},  {900, 700, -1, 800, 600},
        {1280, 720, 1, 1366, 768},  {1280, 1024, -1, 1366, 768}, {5000, 4000, -1, 3840, 2160},
    };
    for(const Case& c : cases) {
        // The fields are written directly, so a size outside the common ones, such as 5000x4000,
        // can be the starting point.
        settings_tmp.xres = c.w;
        settings_tmp.yres = c.h;
        hud_settings_arrow(row("Resolution"), c.direction);
        EXPECT_EQ(settings_tmp.xres, c.next_w) << c.w << "x" << c.h << " dir " << c.direction;
        EXPECT_EQ(settings_tmp.yres, c.next_h) << c.w << "x" << c.h << " dir " << c.direction;
    }
    int sizes[32][2];
    int count = hud_settings_resolutions(sizes, 32);
    ASSERT_GT(count, 5);
    for(int k = 1; k < count; k++) {
        int before = sizes[k - 1][0] * sizes[k - 1][1], area = sizes[k][0] * sizes[k][1];
        // The order is strict: two sizes of equal area must differ in width, the narrower first,
        // so a size listed twice fails here too.
        EXPECT_TRUE(before < area || (before == area && sizes[k - 1][0] < sizes[k][0])) << "smallest first, at " << k;
    }
}

// Volume stops at its ends (10 stays 10, 0 stays 0), while V-Sync, Multisamples and the crosshair
// rows wrap around. A start between two suggestions goes to the nearest one in the arrow's
// direction, as 3 samples go to 4.
TEST_F(SettingsRules, ArrowsStepThroughSuggestedValuesBothWays) {
    struct Case {
        const char* row;
        int start;
        int direction;
        int expected;
    } cases[] = {
        {"V-Sync", 0, 1, 1},
        {"V-Sync", 60, 1, 120},         {"V-Sync", 120, 1, 144},       {"V-Sync", 240, 1, 0},
        {"V-Sync", 1, -1, 0},           {"V-Sync", 0, -1, 240},        {"Volume", 10, 1, 10},
        {"Volume", 0, -1, 0},           {"Volume", 4, 1, 5},           {"Multisamples", 3, 1, 4},
        {"Multisamples", 16, 1, 0},     {"Multisamples", 0, -1, 16},   {"Field of view", 70, 1, 80},
        {"Field of view", 70, -1, 60},  {"Crosshair", 2, 1, 0},        {"Crosshair", 0, -1, 2},
        {"Crosshair", 0, 1, 1},         {"Crosshair size", 16, 1, 24}, {"Crosshair color", 0xFFFFFF, -1, 0xFFFF00},
        {"Crosshair color", 0xFFFFFF, 1, 0x000000}, {"Crosshair color", 0x000000, -1, 0xFFFFFF},
    };
    for(const Case& c : cases) {
        // Sets the start value without an arrow or typed text, so it may be one that the
        // suggestions lack.
        config_setting_set_int(row(c.row), c.start);
        hud_settings_arrow(row(c.row), c.direction);
        EXPECT_EQ(int_of(c.row), c.expected) << c.row << " from " << c.start << " dir " << c.direction;
    }
}

TEST_F(SettingsRules, FloatArrowsStepATenthAndStopAtZero) {
    const struct config_setting* sensitivity = row("Mouse sensitivity");
    // A full step down would give -0.05. The result must be exactly zero, and a second press must
    // stay there.
    settings_tmp.mouse_sensitivity = 0.05F;
    hud_settings_arrow(sensitivity, -1);
    EXPECT_EQ(settings_tmp.mouse_sensitivity, 0.0F);
    hud_settings_arrow(sensitivity, -1);
    EXPECT_EQ(settings_tmp.mouse_sensitivity, 0.0F);
    settings_tmp.mouse_sensitivity = 1.0F;
    hud_settings_arrow(sensitivity, 1);
    EXPECT_NEAR(settings_tmp.mouse_sensitivity, 1.1F, 1e-5);
    // A full step would give 3.05, past the row's limit of 3.
    settings_tmp.ui_scale = 2.95F;
    hud_settings_arrow(row("UI scale"), 1);
    EXPECT_FLOAT_EQ(settings_tmp.ui_scale, 3.0F) << "at most the row's max";
}

TEST_F(SettingsRules, ValuesShowAsPlayersReadThem) {
    settings_tmp.vsync = 0;
    EXPECT_EQ(text_of("V-Sync"), "Off");
    settings_tmp.vsync = 1;
    EXPECT_EQ(text_of("V-Sync"), "V-Sync");
    settings_tmp.vsync = 144;
    EXPECT_EQ(text_of("V-Sync"), "144");
    settings_tmp.crosshair_style = CROSSHAIR_DOT;
    EXPECT_EQ(text_of("Crosshair"), "Dot");
    // The leading zeros must survive: the colour is shown with six hex digits, not as #FF80.
    settings_tmp.crosshair_color = 0x00FF80;
    EXPECT_EQ(text_of("Crosshair color"), "#00FF80");
    EXPECT_EQ(text_of("Name"), "DEV_CLIENT");
}

TEST_F(SettingsRules, EveryRowHasAPlaceOnAPage) {
    int rows = list_size(&config_settings);
    // The exact count makes a row added to or removed from config_settings show up here, next to
    // the check that two pages still have room.
    EXPECT_EQ(rows, 19);
    EXPECT_LE(rows, 2 * HUD_SETTINGS_PAGE_ROWS) << "two pages hold every row";
    // Each row edits a field of settings_tmp.
    for(int k = 0; k < rows; k++) {
        auto* r = (const struct config_setting*)list_at(&config_settings, k);
        // The address must lie from the start of settings_tmp up to, but not including, the byte
        // after it. A row that points into settings, a separate object, fails one of the two
        // bounds.
        EXPECT_GE((const char*)r->value, (const char*)&settings_tmp) << r->name;
        EXPECT_LT((const char*)r->value, (const char*)(&settings_tmp + 1)) << r->name;
    }
}

TEST(ScopeZoom, KeepsItsRatioToTheFieldOfView) {
    players_clear_all();
    struct player* p = &players[local_player_id];
    p->held_item = ITEM_GUN;
    p->buttons = BUTTON_SECONDARY;
    p->input = 0;
    camera_mode = VIEW_FIRST_PERSON;
    camera_fov = 70.0F;
    float zoomed70 = camera_effective_fov();
    EXPECT_NEAR(zoomed70, 47.1F, 0.2F);
    camera_fov = 100.0F;
    // Compares ratios, not angles: 47.1 / 70 is about 0.673, so a setting of 100 should zoom to
    // about 67.3.
    EXPECT_NEAR(camera_effective_fov() / 100.0F, zoomed70 / 70.0F, 1e-5);
    p->buttons = 0;
    EXPECT_EQ(camera_effective_fov(), 100.0F) << "without aiming the field of view is the setting";
    // camera_fov is global and outlives this test, so it is put back to 70.
    camera_fov = 70.0F;
}

TEST(InvertY, TurnsTheVerticalLookTheOtherWay) {
    players_clear_all();
    camera_mode = VIEW_FREE;
    settings.mouse_sensitivity = 5.0F;
    for(int invert : {0, 1}) {
        settings.invert_y = invert;
        // Both passes start from the same angle, so the same mouse movement can be judged by which
        // side of 1.5 it ends on.
        camera_rot_x = 1.5F;
        camera_mouse_look(0, 10);
        if(invert)
            EXPECT_LT(camera_rot_x, 1.5F);
        else
            EXPECT_GT(camera_rot_x, 1.5F);
    }
    settings.invert_y = 0;
}

} // namespace
