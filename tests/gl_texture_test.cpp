// Textures on a real GL context: the generated images load at the size they
// were drawn, the power-of-two rule, broken files, and what the drawing
// operations put on screen.
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <lodepng.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "chunk.h"
#include "config.h"
#include "glwindow.h"
#include "harness.h"
#include "log.h"
#include "match.h"
#include "texture.h"
#include "window.h"

namespace {

constexpr int W = 128, H = 128;

struct Window : ::testing::Environment {
    void SetUp() override {
        gl_test_window(W, H);
    }
};
const auto* window_env = ::testing::AddGlobalTestEnvironment(new Window);

// Width and height from a PNG file's header.
bool png_size(const std::string& bytes, unsigned* w, unsigned* h) {
    if(bytes.size() < 24)
        return false;
    auto be32 = [&bytes](size_t at) {
        return (unsigned)(uint8_t)bytes[at] << 24 | (unsigned)(uint8_t)bytes[at + 1] << 16
            | (unsigned)(uint8_t)bytes[at + 2] << 8 | (unsigned)(uint8_t)bytes[at + 3];
    };
    *w = be32(16);
    *h = be32(20);
    return true;
}

std::string png_bytes(unsigned w, unsigned h, uint32_t rgba) {
    std::vector<unsigned char> pixels((size_t)w * h * 4);
    for(size_t k = 0; k < (size_t)w * h; k++)
        for(int c = 0; c < 4; c++)
            pixels[4 * k + c] = (rgba >> (8 * c)) & 0xFF;
    std::vector<unsigned char> out;
    EXPECT_EQ(lodepng::encode(out, pixels, w, h), 0u);
    return std::string(out.begin(), out.end());
}

// Collects WARN and INFO records while it lives.
struct LogCapture {
    TempDir dir;
    std::string path;
    FILE* fp;
    LogCapture() : path(dir.file("log.txt")), fp(fopen(path.c_str(), "w")) { log_set_fp(fp); }
    ~LogCapture() {
        log_set_fp(nullptr);
        fclose(fp);
    }
    std::string text() {
        fflush(fp);
        return read_file(path);
    }
};

// One texel of the GL's copy of an uploaded texture as it samples (a
// luminance texel as R = G = B), R in bits 0..7.
uint32_t texel(const struct texture& t, int x, int y) {
    GLint format = 0;
    glBindTexture(GL_TEXTURE_2D, t.texture_id);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &format);
    bool grey = format == GL_LUMINANCE_ALPHA;
    std::vector<uint8_t> image((size_t)t.width * t.height * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, grey ? GL_LUMINANCE_ALPHA : GL_RGBA, GL_UNSIGNED_BYTE, image.data());
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glBindTexture(GL_TEXTURE_2D, 0);
    const uint8_t* p = &image[((size_t)y * t.width + x) * (grey ? 2 : 4)];
    if(grey)
        return p[0] * 0x010101u | (uint32_t)p[1] << 24;
    return p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24;
}

struct TextureGL : ::testing::Test {
    void TearDown() override { texture_override_caps(-1, 0); }
};

TEST_F(TextureGL, GeneratedImagesLoadAtTheirSize) {
    for(const texture_file& file : texture_files) {
        std::string path = std::string(CUBEWARD_RUN_DIR) + "/" + file.path;
        std::string bytes = read_file(path);
        unsigned w = 0, h = 0;
        ASSERT_TRUE(png_size(bytes, &w, &h)) << path;
        struct texture t = {};
        texture_load(&t, path.c_str());
        EXPECT_NE(t.texture_id, 0u) << path;
        EXPECT_EQ(t.width, (int)w) << path;
        EXPECT_EQ(t.height, (int)h) << path;
        EXPECT_EQ(t.pixels, nullptr) << path; // the GL holds the only copy
        glDeleteTextures(1, &t.texture_id);
    }
}

TEST_F(TextureGL, NonPowerOfTwoIsResizedWithoutTheExtension) {
    TempDir dir;
    write_file(dir.file("odd.png"), png_bytes(100, 50, 0xFF2040C0));
    LogCapture log;
    texture_override_caps(0, 0);
    struct texture t = {};
    texture_load(&t, dir.file("odd.png").c_str());
    EXPECT_EQ(t.width, 128);
    EXPECT_EQ(t.height, 64);
    EXPECT_NE(t.texture_id, 0u);
    EXPECT_EQ(texel(t, 127, 63), 0xFF2040C0u); // resampling keeps a flat colour
    GLint max_size = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max_size);
    std::string want = "texture original: 100:50 now: 128:64 limit: " + std::to_string(max_size);
    EXPECT_NE(log.text().find(want), std::string::npos) << log.text();

    // With the extension the image stays as it is and nothing is said.
    texture_override_caps(1, 0);
    struct texture kept = {};
    LogCapture quiet;
    texture_load(&kept, dir.file("odd.png").c_str());
    EXPECT_EQ(kept.width, 100);
    EXPECT_EQ(kept.height, 50);
    EXPECT_EQ(quiet.text().find("texture original"), std::string::npos);
    EXPECT_EQ(texel(kept, 99, 49), 0xFF2040C0u);
}

// A valid file whose header announces w x h pixels (with a correct CRC).
std::string png_claiming(unsigned w, unsigned h) {
    std::string bytes = png_bytes(4, 4, 0xFFFFFFFF);
    for(int k = 0; k < 4; k++) {
        bytes[16 + k] = (char)(w >> (24 - 8 * k));
        bytes[20 + k] = (char)(h >> (24 - 8 * k));
    }
    lodepng_chunk_generate_crc((unsigned char*)&bytes[8]);
    return bytes;
}

TEST_F(TextureGL, BrokenFilesLeaveAnEmptyTexture) {
    TempDir dir;
    std::string good = png_bytes(4, 4, 0xFFFFFFFF);
    struct Case {
        const char* name;
        bool exists;
        std::string content;
        const char* message;
    };
    const Case cases[] = {
        {"missing.png", false, "", "Could not load texture (78): failed to open file for reading"},
        {"empty.png", true, "", "Could not load texture ("},
        {"text.png", true, "this is not an image", "Could not load texture ("},
        {"truncated.png", true, good.substr(0, good.size() / 2), "Could not load texture ("},
        {"header.png", true, good.substr(0, 8), "Could not load texture ("},
        {"huge.png", true, png_claiming(60000, 60000), "60000x60000 pixels is more than a texture can hold"},
    };
    for(const Case& c : cases) {
        std::string path = dir.file(c.name);
        if(c.exists)
            write_file(path, c.content);
        LogCapture log;
        struct texture t = {};
        EXPECT_EQ(texture_load(&t, path.c_str()), 0);
        EXPECT_EQ(t.texture_id, 0u) << c.name;
        EXPECT_EQ(t.pixels, nullptr) << c.name;
        EXPECT_NE(log.text().find(c.message), std::string::npos) << c.name << ": " << log.text();
        EXPECT_NE(log.text().find("WARN"), std::string::npos) << c.name;
    }
}

// The whole init on the real files: every record gets a texture, and the
// generated ones have their fixed sizes.
TEST_F(TextureGL, InitLoadsAndGeneratesEverything) {
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
    ASSERT_EQ(chdir(CUBEWARD_RUN_DIR), 0);
    chunk_minimap_init();
    LogCapture log;
    texture_init(map_minimap, fog_color);
    ASSERT_EQ(chdir(cwd), 0);
    EXPECT_EQ(log.text().find("Could not load texture"), std::string::npos) << log.text();
    for(const texture_file& file : texture_files)
        EXPECT_NE(file.record->texture_id, 0u) << file.path;
    EXPECT_EQ(texture_color_selection.width, 64);
    EXPECT_EQ(texture_gradient.width, 512);
    EXPECT_EQ(texture_minimap.width, 512);
    EXPECT_EQ(texture_minimap.height, 512);
    EXPECT_EQ((void*)texture_minimap.pixels, (void*)map_minimap);
    EXPECT_NE(texture_minimap.texture_id, 0u);
    EXPECT_EQ(texture_gradient.pixels[256 * 512 + 256] >> 24, 0u);
    EXPECT_EQ(texture_color_selection.pixels[8 * 64 + 0], texture_block_color(0, 1) | 0xFF000000u);
    EXPECT_EQ(texture_color_selection.pixels[6], 0u); // gap between cells
}

void pixel_projection(void) {
    gl_pixel_projection(W, H);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
}

// A 2 x 2 texture, red green on the first (top) row, blue white below.
struct texture quadrants(void) {
    std::vector<unsigned char> px = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
    std::vector<unsigned char> out;
    lodepng::encode(out, px, 2, 2);
    struct texture t = {};
    texture_load_memory(&t, out.data(), out.size());
    return t;
}

// Drawn from the GL's copy alone: the decoded pixels are gone by now.
TEST_F(TextureGL, DrawPutsTheFirstRowOnTop) {
    struct texture t = quadrants();
    ASSERT_EQ(t.pixels, nullptr);
    pixel_projection();
    glColor3f(1, 1, 1);
    texture_draw(&t, 0, H, W, H); // top-left corner at the top of the window
    EXPECT_EQ(gl_pixel(10, H - 10), 0x0000FFu);  // red top-left
    EXPECT_EQ(gl_pixel(W - 10, H - 10), 0x00FF00u); // green top-right
    EXPECT_EQ(gl_pixel(10, 10), 0xFF0000u);      // blue bottom-left
    EXPECT_EQ(gl_pixel(W - 10, 10), 0xFFFFFFu);  // white bottom-right

    // The colour tints; the sector shows only the green quarter.
    pixel_projection();
    texture_draw_sector(&t, 0, H, W, H, 0.5F, 0.0F, 0.5F, 0.5F);
    EXPECT_EQ(gl_pixel(W / 2, H / 2), 0x00FF00u);

    // Rotated by half a turn, red ends at the bottom right.
    pixel_projection();
    texture_draw_rotated(&t, W / 2, H / 2, W, H, 3.14159265F);
    EXPECT_EQ(gl_pixel(W - 10, 10), 0x0000FFu);
    EXPECT_EQ(gl_pixel(10, H - 10), 0xFFFFFFu);
}

GLint internal_format(const struct texture& t) {
    GLint format = 0;
    glBindTexture(GL_TEXTURE_2D, t.texture_id);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &format);
    glBindTexture(GL_TEXTURE_2D, 0);
    return format;
}

// A grey image is stored as luminance and alpha, a coloured one as RGBA;
// both give back every texel as loaded and draw the same tinted colour.
TEST_F(TextureGL, GreyImagesKeepTheirTexelsInHalfTheSpace) {
    struct Case {
        uint32_t rgba;
        GLint format;
    };
    const Case cases[] = {
        {0x80404040u, GL_LUMINANCE_ALPHA},
        {0xFFC8C8C8u, GL_LUMINANCE_ALPHA},
        {0x80404041u, GL_RGBA}, // one step off grey
    };
    for(const Case& c : cases) {
        std::string bytes = png_bytes(3, 5, c.rgba); // odd rows test the unpack alignment
        struct texture t = {};
        texture_load_memory(&t, (const uint8_t*)bytes.data(), bytes.size());
        EXPECT_EQ(internal_format(t), c.format) << std::hex << c.rgba;
        EXPECT_EQ(texel(t, 2, 4), c.rgba) << std::hex << c.rgba;
        EXPECT_EQ(texel(t, 0, 1), c.rgba) << std::hex << c.rgba;
        pixel_projection();
        glColor3f(1.0F, 0.5F, 1.0F);
        texture_draw(&t, 0, H, W, H);
        uint32_t alpha = c.rgba >> 24;
        uint32_t want_r = (c.rgba & 0xFF) * alpha / 255, want_g = (c.rgba >> 8 & 0xFF) / 2 * alpha / 255;
        uint32_t got = gl_pixel(W / 2, H / 2);
        EXPECT_NEAR((double)(got & 0xFF), want_r, 2.0) << std::hex << c.rgba;
        EXPECT_NEAR((double)(got >> 8 & 0xFF), want_g, 2.0) << std::hex << c.rgba;
        glColor3f(1, 1, 1);
        glDeleteTextures(1, &t.texture_id);
    }
}

TEST_F(TextureGL, EmptyTextureDrawsTheColour) {
    struct texture none = {};
    pixel_projection();
    glColor3f(0, 1, 0);
    texture_draw(&none, 0, H, W, H);
    EXPECT_EQ(gl_pixel(W / 2, H / 2), 0x00FF00u);
    glColor3f(1, 1, 1);
}

TEST_F(TextureGL, CreateReuploadsUnderTheSameName) {
    static uint32_t pixels[4 * 4];
    for(uint32_t& p : pixels)
        p = 0xFF0000FFu;
    struct texture t = {};
    texture_create(&t, 4, 4, pixels);
    uint32_t name = t.texture_id;
    ASSERT_NE(name, 0u);
    EXPECT_EQ(t.pixels, pixels);
    for(uint32_t& p : pixels)
        p = 0xFF00FF00u;
    texture_create(&t, 4, 4, pixels);
    EXPECT_EQ(t.texture_id, name);
    pixel_projection();
    glColor3f(1, 1, 1);
    texture_draw(&t, 0, H, W, H);
    EXPECT_EQ(gl_pixel(W / 2, H / 2), 0x00FF00u);

    // A loaded image has no pixels left, yet is still the same GL name.
    struct texture loaded = quadrants();
    uint32_t loaded_name = loaded.texture_id;
    texture_create(&loaded, 4, 4, pixels);
    EXPECT_EQ(loaded.texture_id, loaded_name);
    EXPECT_EQ(texel(loaded, 3, 3), 0xFF00FF00u);
}

} // namespace
