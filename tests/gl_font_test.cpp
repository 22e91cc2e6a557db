// Text on a real GL context with the shipped fonts: widths against the
// font's own metrics, the atlas cache and its reset on resize, and what
// font_render hands to GL (counted through GL's feedback mode).
#include <gtest/gtest.h>

#include <GL/gl.h>
// An independent reader of the shipped (trusted) fonts' metrics, against
// which the FreeType atlas is measured.
#define STB_TRUETYPE_IMPLEMENTATION
#include <stb_truetype.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "config.h"
#include "file.h"
#include "font.h"
#include "glwindow.h"
#include "harness.h"
#include "log.h"
#include "window.h"

namespace {

constexpr int W = 320, H = 240;

struct Window : ::testing::Environment {
    void SetUp() override {
        gl_test_window(W, H);
        // The faces are opened relative to the run directory.
        ASSERT_EQ(chdir(CUBEWARD_RUN_DIR), 0);
        font_init();
    }
};
const auto* window_env = ::testing::AddGlobalTestEnvironment(new Window);

struct FontGL : ::testing::Test {
    void SetUp() override {
        font_reset();
        font_select(FONT_FIXEDSYS);
    }
};

// The pen advance of text measured straight from the font file, as the
// baker computes it: the glyph's advance width scaled to the pixel height.
float advance_from_metrics(const char* file, float pixel_height, const char* text) {
    size_t size = 0;
    unsigned char* data = (unsigned char*)file_load_size(file, &size);
    stbtt_fontinfo info;
    EXPECT_TRUE(stbtt_InitFont(&info, data, 0));
    float scale = stbtt_ScaleForPixelHeight(&info, pixel_height);
    float x = 0;
    for(const char* c = text; *c; c++) {
        int advance, bearing;
        stbtt_GetGlyphHMetrics(&info, stbtt_FindGlyphIndex(&info, *c), &advance, &bearing);
        x += scale * advance;
    }
    free(data);
    return x;
}

TEST_F(FontGL, WidthOfAKnownStringAtTwoSizes) {
    const char* text = "Server list";
    struct Case {
        int face;
        const char* file;
        float size, baked;
    };
    const Case cases[] = {
        {FONT_FIXEDSYS, "fonts/Fixedsys.ttf", 20, 20},
        {FONT_FIXEDSYS, "fonts/Fixedsys.ttf", 36, 36},
        {FONT_TERMINAL, "fonts/Terminal.ttf", 8, 12},
        {FONT_TERMINAL, "fonts/Terminal.ttf", 16, 24},
    };
    for(const Case& c : cases) {
        font_select(c.face);
        float want = c.size * 0.125F + advance_from_metrics(c.file, c.baked, text);
        EXPECT_NEAR(font_length(c.size, text), want, 0.01F) << c.file << " " << c.size;
    }
    font_select(FONT_FIXEDSYS);
    // A monospace face: every glyph advances the same, so the width grows
    // with the size and the length.
    EXPECT_NEAR(font_length(36, "abc") - 36 * 0.125F, 1.5F * (font_length(36, "ab") - 36 * 0.125F), 0.01F);
    EXPECT_NEAR(font_length(40, text), 2 * font_length(20, text), 0.02F);
}

TEST_F(FontGL, CacheReturnsTheSameAtlasForTheSameFaceAndSize) {
    TempDir dir;
    std::string path = dir.file("log.txt");
    FILE* fp = fopen(path.c_str(), "w");
    log_set_fp(fp);
    font_entry* a = font_find(12.0F);
    font_entry* b = font_find(12.0F);
    font_entry* c = font_find(12.000001F);
    font_select(FONT_TERMINAL);
    font_entry* d = font_find(12.0F);
    font_entry* e = font_find(10.0F);
    font_select(FONT_FIXEDSYS);
    log_set_fp(nullptr);
    fclose(fp);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a, b);
    EXPECT_NE(a->texture_id, 0u);
    EXPECT_NE(c, a);
    EXPECT_NE(d, a);
    EXPECT_EQ(d->type, FONT_TERMINAL);
    EXPECT_FLOAT_EQ(d->size, 18.0F);
    EXPECT_FLOAT_EQ(e->size, 15.0F);
    EXPECT_EQ(font_cache_size(), 4);
    // The atlas is the smallest of the series that holds every glyph.
    EXPECT_EQ(a->w, 128);
    EXPECT_TRUE(a->h == 128 || a->h == 256);

    std::string log = read_file(path);
    size_t first = log.find("font texsize: ");
    ASSERT_NE(first, std::string::npos) << log;
    EXPECT_NE(log.find("[size 12.000000] type: 0"), std::string::npos) << log;
    EXPECT_NE(log.find("[size 15.000000] type: 1"), std::string::npos) << log;
    size_t count = 0;
    for(size_t at = log.find("[size 12.000000] type: 0"); at != std::string::npos;
        at = log.find("[size 12.000000] type: 0", at + 1))
        count++;
    EXPECT_EQ(count, 1u);
}

TEST_F(FontGL, ResizeEmptiesTheCache) {
    font_entry* before = font_find(20.0F);
    ASSERT_NE(before, nullptr);
    uint32_t atlas = before->texture_id;
    EXPECT_EQ(glIsTexture(atlas), GL_TRUE);
    EXPECT_EQ(font_cache_size(), 1);
    window_framebuffer_event(W, H); // the window system's resize event
    EXPECT_EQ(font_cache_size(), 0);
    EXPECT_EQ(glIsTexture(atlas), GL_FALSE);
    font_entry* after = font_find(20.0F);
    ASSERT_NE(after, nullptr);
    EXPECT_EQ(font_cache_size(), 1);
}

TEST_F(FontGL, UnknownFaceMeasuresAndDrawsNothing) {
    font_select(7);
    EXPECT_EQ(font_find(20.0F), nullptr);
    EXPECT_EQ(font_length(20.0F, "abc"), 0.0F);
    EXPECT_EQ(font_render(0, 100, 20.0F, "abc"), 0);
    font_select(FONT_FIXEDSYS);
}

// Triangles that reach GL from font_render, through the feedback mode, with a
// projection wide enough that nothing is clipped away.
int triangles_drawn(float size, const std::string& text) {
    static std::vector<GLfloat> buffer(1 << 20);
    glViewport(0, 0, W, H);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, 32767, 0, 600, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glFeedbackBuffer((GLsizei)buffer.size(), GL_2D, buffer.data());
    glRenderMode(GL_FEEDBACK);
    font_render(0, 500, size, text.c_str());
    GLint values = glRenderMode(GL_RENDER);
    EXPECT_GE(values, 0);
    int triangles = 0;
    for(GLint k = 0; k < values;) {
        GLfloat token = buffer[k++];
        if(token == GL_POLYGON_TOKEN) {
            int n = (int)buffer[k++];
            k += 2 * n;
            triangles++;
        } else if(token == GL_PASS_THROUGH_TOKEN) {
            k++;
        } else {
            k += 2; // point or line vertices do not occur here
        }
    }
    return triangles;
}

TEST_F(FontGL, RenderDrawsAtMost341Glyphs) {
    struct Case {
        std::string text;
        int glyphs;
    };
    // Built before the table: GCC 12 at -O3 warns falsely on a string sum
    // copied into an array of records.
    std::string gaps_then_two(500, '\x01');
    gaps_then_two += "ab";
    const Case cases[] = {
        {std::string(340, 'x'), 340},
        {std::string(341, 'x'), 341},
        {std::string(342, 'x'), 341},
        {std::string(1000, 'x'), 341},
        // Gaps do not count against the limit, and are not drawn.
        {gaps_then_two, 2},
        {"", 0},
        {"\x01\x02\x1e", 0},
        {"\x1f", 0},               // byte 31: measured, never drawn
        {"caf\xe9", 3},            // Latin-1 bytes are gaps
        {"Hello,world!", 12},
    };
    for(const Case& c : cases) {
        EXPECT_EQ(triangles_drawn(16, c.text), 2 * c.glyphs) << c.text.size() << " bytes";
        EXPECT_EQ(font_render(0, 500, 16, c.text.c_str()), c.glyphs) << c.text.size() << " bytes";
    }
}

TEST_F(FontGL, GapsAdvanceThePenButNotTheWidth) {
    // Bytes 1..30 advance 0.49 x size each when drawn; font_length skips
    // them, and counts byte 31 as the first baked glyph.
    EXPECT_FLOAT_EQ(font_length(20, "\x01\x02\x03"), 20 * 0.125F);
    EXPECT_GT(font_length(20, "\x1f"), 20 * 0.125F);
    EXPECT_FLOAT_EQ(font_length(20, "caf\xe9"), font_length(20, "caf"));
}

// The glyphs land below y, right of x, in the current colour.
TEST_F(FontGL, TextIsDrawnInTheCurrentColour) {
    glViewport(0, 0, W, H);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, W, 0, H, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glColor3f(1, 1, 0);
    font_render(20, 200, 64, "#");
    glColor3f(1, 1, 1);
    int yellow = 0, other = 0;
    std::vector<uint8_t> px(W * H * 4);
    glReadPixels(0, 0, W, H, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    for(int y = 0; y < H; y++)
        for(int x = 0; x < W; x++) {
            const uint8_t* p = &px[(y * W + x) * 4];
            bool lit = p[0] > 200 && p[1] > 200 && p[2] < 40;
            bool inside = x >= 20 && x < 20 + 64 && y <= 200 && y > 200 - 64;
            if(lit && inside)
                yellow++;
            else if(p[0] || p[1] || p[2])
                other += !inside;
        }
    EXPECT_GT(yellow, 200);
    EXPECT_EQ(other, 0);
    EXPECT_EQ(gl_pixel(5, 5), 0u);
}

} // namespace
