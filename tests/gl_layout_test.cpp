// Where the HUD and the menus put their parts: the rectangle registry's own
// rules, then a walk over window sizes, UI scales and screens in which every
// frame's reported rectangles must stay inside the window and clear of each
// other. Most frames are only laid out (drawn into a small window whose
// pixels nobody reads); a few are read back as pictures.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "config.h"
#include "font.h"
#include "glwindow.h"
#include "harness.h"
#include "layout.h"

namespace {

struct Display : ::testing::Environment {
    void SetUp() override {
        xvfb = new Xvfb(1024, 768);
        ASSERT_TRUE(xvfb->ok());
        setenv("DISPLAY", xvfb->display.c_str(), 1);
        gl_test_window(800, 600);
        ASSERT_EQ(chdir(CUBEWARD_RUN_DIR), 0);
        font_init();
    }
    void TearDown() override { delete xvfb; }
    Xvfb* xvfb = nullptr;
};
const auto* display_env = ::testing::AddGlobalTestEnvironment(new Display);

std::string faults(void) {
    char text[4096];
    layout_faults(text, sizeof(text));
    return text;
}

// The registry's rules -------------------------------------------------------

TEST(LayoutRegistry, OverlapClippingAndPanels) {
    struct Case {
        const char* what;
        layout_box a, b;
        const char *name_a, *name_b;
        int faults;
    } cases[] = {
        {"apart", {0, 0, 10, 10}, {20, 0, 30, 10}, "a", "b", 0},
        {"touching edges", {0, 0, 10, 10}, {10, 0, 20, 10}, "a", "b", 0},
        {"overlapping", {0, 0, 10, 10}, {5, 5, 15, 15}, "a", "b", 1},
        {"a part inside its panel", {0, 0, 100, 100}, {10, 10, 20, 20}, "panel", "panel/part", 0},
        {"a part out of its panel", {0, 0, 100, 100}, {90, 10, 120, 20}, "panel", "panel/part", 1},
        {"a name that only starts like the panel's", {0, 0, 100, 100}, {10, 10, 20, 20}, "panel", "panelx", 1},
        {"leaving the window", {0, 0, 10, 10}, {630, 0, 650, 10}, "a", "b", 1},
        {"half a pixel over the edge", {0, 0, 10, 10}, {630, 0, 640.4F, 10}, "a", "b", 0},
        {"no area", {0, 0, 10, 10}, {5, 5, 5, 9}, "a", "b", 0},
    };
    for(const Case& c : cases) {
        SCOPED_TRACE(c.what);
        layout_begin(640.0F, 480.0F);
        layout_add_box(c.name_a, c.a);
        layout_add_box(c.name_b, c.b);
        EXPECT_EQ(layout_faults(nullptr, 0), c.faults) << faults();
    }
}

TEST(LayoutRegistry, SiblingPartsMayNotOverlapAndFullRegistryIsAFault) {
    layout_begin(640.0F, 480.0F);
    layout_add("list", 0, 0, 100, 100);
    layout_add("list/row1", 0, 0, 100, 20);
    layout_add("list/row2", 0, 15, 100, 35);
    EXPECT_EQ(layout_faults(nullptr, 0), 1) << faults();
    EXPECT_NE(faults().find("overlap: list/row1"), std::string::npos) << faults();

    layout_begin(640.0F, 480.0F);
    for(int k = 0; k < LAYOUT_MAX_ENTRIES + 3; k++)
        layout_add("dot", (float)(k % 600), 0, (float)(k % 600), 1);
    EXPECT_EQ(layout_count(), LAYOUT_MAX_ENTRIES);
    EXPECT_EQ(layout_dropped(), 3);
    EXPECT_EQ(layout_faults(nullptr, 0), 1) << faults();
}

TEST(LayoutRegistry, TextBoxHoldsTheInkOfEveryFace) {
    for(int face : {FONT_FIXEDSYS, FONT_TERMINAL}) {
        font_select(face);
        layout_box b = layout_text_box(10.0F, 100.0F, 20.0F, "Ag|");
        EXPECT_FLOAT_EQ(b.x0, 10.0F);
        EXPECT_NEAR(b.x1 - b.x0, font_length(20.0F, "Ag|"), 0.01F);
        // The line's top is at 100; its glyphs reach at least most of the
        // size down and never far above.
        EXPECT_GE(b.y1, 100.0F);
        EXPECT_LE(b.y0, 100.0F - 15.0F);
        EXPECT_GT(b.y0, 100.0F - 40.0F);
    }
    font_select(FONT_FIXEDSYS);
}

} // namespace
