// Texture functions that need no GL context: palette, flag cells, fog
// gradient and the resampler (with the GL capabilities overridden).

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "match.h"
#include "texture.h"

TEST(TextureBlockColor, PaletteCells) {
    struct Case {
        int shade, row;
        uint32_t rgb;
    };
    const Case cases[] = {
        {0, 1, 0x00001F},        // R 31
        {7, 1, 0xDFDFFF},        // R 255, G 223, B 223
        {3, 0, 0x6F6F6F},        // 111 grey
        {0, 0, 0x0F0F0F},        // base grey
        {3, 6, 0xDF0000},        // blue 31 + 64 x 3; zero channels stay 0 to shade 3
        {4, 6, 0xFF1F1F},        // then rise from 31 by 64 a shade
        {7, 6, 0xFFDFDF},
    };
    for(const Case& c : cases)
        EXPECT_EQ(texture_block_color(c.shade, c.row), c.rgb) << c.shade << "," << c.row;
}

TEST(TextureFlagOffset, CellsOfTheAtlas) {
    struct Case {
        const char* code;
        float u, v;
    };
    const Case cases[] = {
        {"AD", 0.0F, 0.0F},
        {"AX", 0.0703125F, 0.046875F},     // index 15: row 1, column 1
        {"LAN", 0.0F, 9 * 0.046875F},            // index 126, sorts between LA and LB
        {"ZW", 12 * 0.0703125F, 17 * 0.046875F}, // index 250
        {"QQ", 0.0F, 0.9375F},
        {"", 0.0F, 0.9375F},
        {"ADX", 0.0F, 0.9375F},
    };
    for(const Case& c : cases) {
        float u = -1, v = -1;
        texture_flag_offset(c.code, &u, &v);
        EXPECT_FLOAT_EQ(u, c.u) << c.code;
        EXPECT_FLOAT_EQ(v, c.v) << c.code;
    }
}

TEST(TextureFlagOffset, TableIsSortedBytewise) {
    for(int k = 1; k < TEXTURE_FLAG_COUNT; k++)
        EXPECT_LT(strcmp(texture_flag_codes[k - 1], texture_flag_codes[k]), 0) << texture_flag_codes[k];
}

TEST(TextureGradientFog, AlphaGrowsWithDistance) {
    fog_color[0] = 0.5F;
    fog_color[1] = 1.0F;
    fog_color[2] = 0.0F;
    uint32_t* pixels = (uint32_t*)malloc(512 * 512 * 4);
    texture_gradient_fog(pixels, fog_color);
    EXPECT_EQ(pixels[256 * 512 + 256], 0x0000FF7Fu);
    EXPECT_EQ(pixels[0] >> 24, 255u);
    EXPECT_EQ(pixels[256 * 512 + 256 + 100] >> 24, 99u); // trunc(0.996 * 100)
    EXPECT_EQ(pixels[256 * 512 + 0] >> 24, 255u);        // distance 256
    free(pixels);
}

// The resampler with fixed capabilities (no GL is asked).
class TextureResize : public ::testing::Test {
protected:
    void TearDown() override { texture_override_caps(-1, 0); }
    static struct texture make(int w, int h) {
        struct texture t = {w, h, 0, (uint32_t*)malloc((size_t)w * h * 4)};
        for(int k = 0; k < w * h; k++)
            t.pixels[k] = 0xFF000000u | (uint32_t)(k & 0xFF);
        return t;
    }
};

TEST_F(TextureResize, SizesByCapability) {
    struct Case {
        int npot, max_size, minimum, w, h, want_w, want_h;
    };
    const Case cases[] = {
        {0, 16384, 0, 100, 50, 128, 64},
        {1, 16384, 0, 100, 50, 100, 50},
        {1, 8192, 0, 9000, 10, 8192, 10},
        {0, 8192, 0, 9000, 10, 8192, 16},
        {0, 16384, 0, 1, 1, 1, 1},
        {1, 16384, 0, 1, 1, 1, 1},
        {0, 64, 128, 100, 3, 128, 4}, // the minimum raises the limit
    };
    for(const Case& c : cases) {
        texture_override_caps(c.npot, c.max_size);
        struct texture t = make(c.w, c.h);
        texture_resize_pow2(&t, c.minimum);
        EXPECT_EQ(t.width, c.want_w) << c.w << "x" << c.h;
        EXPECT_EQ(t.height, c.want_h) << c.w << "x" << c.h;
        free(t.pixels);
    }
}

TEST_F(TextureResize, BilinearBlend) {
    texture_override_caps(0, 16384);
    // 3 x 1 -> 4 x 1: fx = x * 0.75.
    struct texture t = {3, 1, 0, (uint32_t*)malloc(3 * 4)};
    t.pixels[0] = 0xFF000000u;
    t.pixels[1] = 0xFF000064u; // R 100
    t.pixels[2] = 0xFF0000C8u; // R 200
    texture_resize_pow2(&t, 0);
    ASSERT_EQ(t.width, 4);
    ASSERT_EQ(t.height, 1);
    EXPECT_EQ(t.pixels[0] & 0xFF, 0u);
    EXPECT_EQ(t.pixels[1] & 0xFF, 75u);  // 0.75 between 0 and 100
    EXPECT_EQ(t.pixels[2] & 0xFF, 150u); // 1.5
    EXPECT_EQ(t.pixels[3] & 0xFF, 200u); // 2.25, the neighbour past the end is the last pixel
    EXPECT_EQ(t.pixels[3] >> 24, 255u);
    free(t.pixels);
}
