// The font rasteriser without GL: the shipped faces bake into an atlas, and
// font files cut short or altered anywhere are refused or baked, never read
// out of bounds (the sanitizers watch).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "font.h"
#include "harness.h"

namespace {

std::string shipped(const char* name) {
    return read_file(std::string(CUBEWARD_RUN_DIR "/fonts/") + name);
}

// Holds one bake for a scope: the constructor rasterises and the destructor frees the bitmap. A
// refused file or size leaves bitmap null, which free accepts, so tests check bitmap before they
// read the rest.
struct Baked {
    uint8_t* bitmap = nullptr;
    int w = 0, h = 0;
    // Members are set up before the constructor body runs, so the rasteriser already has
    // FONT_GLYPH_COUNT zeroed records to write into.
    std::vector<font_glyph> glyphs = std::vector<font_glyph>(FONT_GLYPH_COUNT);
    explicit Baked(const std::string& file, float size = 16.0F, int max_side = 1024) {
        bitmap = font_rasterize((const uint8_t*)file.data(), file.size(), size, max_side, glyphs.data(), &w, &h);
    }
    ~Baked() { free(bitmap); }
    // Record 0 belongs to character 31, so ' ' (32) is record 1 and 'A' (65) is record 34. The
    // index is not checked: c must be 31 or above and within the table.
    const font_glyph& of(char c) const { return glyphs[c - 31]; }
};

TEST(Font, ShippedFacesBakeEveryPrintableCharacter) {
    for(const char* name : {"Fixedsys.ttf", "Terminal.ttf"}) {
        std::string file = shipped(name);
        ASSERT_GT(file.size(), 1000u) << name;
        Baked b(file);
        ASSERT_NE(b.bitmap, nullptr) << name;
        for(char c = 'A'; c <= 'Z'; c++) {
            EXPECT_GT(b.of(c).x1, b.of(c).x0) << name << " " << c;
            EXPECT_LE(b.of(c).x1, b.w);
            EXPECT_LE(b.of(c).y1, b.h);
            // Offsets run downwards from the baseline, so a glyph whose top lies above it has a
            // negative yoff.
            EXPECT_LT(b.of(c).yoff, 0.0F) << "capitals stand above the baseline";
            EXPECT_GT(b.of(c).xadvance, 4.0F);
        }
        EXPECT_EQ(b.of(' ').x1, b.of(' ').x0) << "a space has no pixels";
        EXPECT_GT(b.of(' ').xadvance, 0.0F);
    }
}

// A face opened once and baked at several sizes gives what opening the file
// for each size gives; a refused file opens no face.
TEST(Font, AnOpenFaceBakesLikeItsFile) {
    std::string file = shipped("Terminal.ttf");
    struct font_face* face = font_face_open((const uint8_t*)file.data(), file.size());
    ASSERT_NE(face, nullptr);
    for(float size : {9.0F, 16.0F, 40.5F}) {
        Baked fresh(file, size, 1024);
        std::vector<font_glyph> glyphs(FONT_GLYPH_COUNT);
        int w = 0, h = 0;
        // The same first character and count as Baked relies on, so both glyph tables line up
        // record by record.
        uint8_t* bitmap = font_face_bake(face, size, 1024, 31, FONT_GLYPH_COUNT, glyphs.data(), &w, &h);
        ASSERT_NE(bitmap, nullptr) << size;
        EXPECT_EQ(w, fresh.w) << size;
        EXPECT_EQ(h, fresh.h) << size;
        EXPECT_EQ(memcmp(bitmap, fresh.bitmap, (size_t)w * h), 0) << size;
        EXPECT_EQ(memcmp(glyphs.data(), fresh.glyphs.data(), glyphs.size() * sizeof(font_glyph)), 0) << size;
        free(bitmap);
    }
    font_face_close(face);
    // Twelve bytes hold just the file header, without a single table directory entry.
    EXPECT_EQ(font_face_open((const uint8_t*)file.data(), 12), nullptr);
}

TEST(Font, NonsenseSizesBakeNothing) {
    std::string file = shipped("Fixedsys.ttf");
    // NaN compares false with every bound, so a plain "too small or too large" check would let it
    // through.
    for(float size : {0.0F, -3.0F, 5000.0F, std::nanf("")})
        EXPECT_EQ(Baked(file, size).bitmap, nullptr) << size;
}

// The table directory entry of a table, or npos.
size_t table_entry(const std::string& file, const char* tag) {
    // Entries of 16 bytes follow the 12-byte header, each starting with its four-letter tag. The
    // bound keeps a whole entry inside the file, and a file under 28 bytes is not searched at all.
    for(size_t at = 12; at + 16 <= file.size(); at += 16)
        if(!memcmp(file.data() + at, tag, 4))
            return at;
    return std::string::npos;
}

TEST(Font, DamagedFilesAreRefusedOrBakedWithinBounds) {
    std::string good = shipped("Fixedsys.ttf");
    std::vector<std::string> damaged;
    // From an empty file, through a bare header (12), to one lacking only its last byte.
    for(size_t cut : {0ul, 4ul, 12ul, 50ul, 5000ul, 20000ul, good.size() / 2, good.size() - 1})
        damaged.push_back(good.substr(0, cut));
    for(const char* tag : {"cmap", "glyf", "loca", "head", "hhea", "hmtx", "maxp"}) {
        size_t at = table_entry(good, tag);
        ASSERT_NE(at, std::string::npos) << tag;
        // The first offset lies far past the end and so near 2^32 that adding a length of 0x100
        // wraps to 0 in 32 bits; the second starts inside the file but leaves only 8 bytes for the
        // table.
        for(uint32_t offset : {0xFFFFFF00u, (uint32_t)good.size() - 8}) {
            std::string altered = good;
            for(int k = 0; k < 4; k++)
                altered[at + 8 + k] = (char)(offset >> (24 - 8 * k)); // big-endian offset field
            damaged.push_back(altered);
        }
    }
    std::string noisy = good;
    // Starting at 100 spares the header and the first five directory entries, so parsing can get
    // as far as damaged data.
    for(size_t at = 100; at < noisy.size(); at += 97)
        noisy[at] ^= 0x5A;
    damaged.push_back(noisy);
    for(size_t k = 0; k < damaged.size(); k++) {
        Baked b(damaged[k], 12.0F, 256);
        if(!b.bitmap)
            continue;
        EXPECT_LE(b.w, 256) << k;
        // Equal edges are allowed, since a glyph without pixels has an empty box.
        for(const font_glyph& g : b.glyphs)
            EXPECT_TRUE(g.x0 <= g.x1 && g.x1 <= b.w && g.y0 <= g.y1 && g.y1 <= b.h) << k;
    }
}

} // namespace
