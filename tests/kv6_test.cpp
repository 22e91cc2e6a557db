// KV6 decoding and mesh filling without GL: the reader against hand-built
// and generated files (whole, cut short at every length, corrupted), the
// normal table, the faces and colours a voxel produces, the model box, and
// the generated player figure posed as the player drawing poses it.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "aabb.h"
#include "harness.h"
#include "kv6_pose.h"
#include "log.h"
#include "matrix.h"
#include "model.h"

namespace {

// A hand-built KV6 file.
struct Kv6File {
    std::vector<uint8_t> bytes;
    // Writes the low byte first, whatever the host's byte order: 0x00445566 becomes 66 55 44 00.
    void u32(uint32_t v) {
        for(int i = 0; i < 4; i++)
            bytes.push_back((uint8_t)(v >> (8 * i)));
    }
    void u16(uint16_t v) {
        bytes.push_back((uint8_t)v);
        bytes.push_back((uint8_t)(v >> 8));
    }
    void f32(float f) {
        // Copies the bit pattern, since a cast would convert the number to an integer and lose its
        // fraction.
        uint32_t v;
        memcpy(&v, &f, 4);
        u32(v);
    }
};

// One voxel record takes 8 bytes in the file: four of colour, two of height, one of face bits and
// one normal index.
struct FileVoxel {
    uint32_t color;
    uint16_t z;
    uint8_t faces, normal;
};

// Lays out a 32-byte header (magic, three sizes, three pivots, voxel count), then the voxel
// records, one 32-bit word per x and one 16-bit count per column. Sizes and counts are not checked
// against each other, so that tests can build files that contradict themselves.
Kv6File make_kv6(uint32_t xsiz, uint32_t ysiz, uint32_t zsiz, float px, float py, float pz,
                 const std::vector<FileVoxel>& voxels, const std::vector<uint16_t>& columns) {
    Kv6File f;
    f.u32(KV6_MAGIC);
    f.u32(xsiz);
    f.u32(ysiz);
    f.u32(zsiz);
    f.f32(px);
    f.f32(py);
    f.f32(pz);
    f.u32((uint32_t)voxels.size());
    for(const FileVoxel& v : voxels) {
        f.u32(v.color);
        f.u16(v.z);
        f.bytes.push_back(v.faces);
        f.bytes.push_back(v.normal);
    }
    // The width is cut to 16 bits as the reader does it. For 0x10002 this writes 2 words; the full
    // width would write 65538 and push the column counts away from where the reader looks for
    // them.
    for(uint32_t x = 0; x < (uint16_t)xsiz; x++)
        f.u32(0);
    // Columns run through y first, then x: (0,0), (0,1), (1,0), (1,1) for a 2 x 2 model.
    for(uint16_t n : columns)
        f.u16(n);
    return f;
}

// A model owned by the test: its voxels are freed at the end.
struct Model {
    struct kv6_model m;
    // With the struct zeroed, the destructor frees a null pointer when no load took place, which
    // does nothing.
    Model() { memset(&m, 0, sizeof m); }
    ~Model() { free(m.voxels); }
    bool load(const std::vector<uint8_t>& data) { return kv6_load(&m, data.data(), data.size()); }
};

// Log records go to a temporary file instead of the console while it lives.
struct CapturedLog {
    FILE* fp = tmpfile();
    CapturedLog() {
        log_set_quiet(1);
        log_set_fp(fp);
    }
    ~CapturedLog() {
        // The log must let go of the file before it is closed, or a later record would be written
        // to a closed stream.
        log_set_fp(nullptr);
        log_set_quiet(0);
        fclose(fp);
    }
    std::string text() {
        // Records still in the stream's buffer have to reach the file before it is read back from
        // the start. Reading on to the end leaves the position there, so later records are
        // appended.
        fflush(fp);
        std::string out;
        rewind(fp);
        // An int holds EOF apart from the byte 0xFF; a char could confuse the two.
        for(int c; (c = fgetc(fp)) != EOF;)
            out += (char)c;
        return out;
    }
};

std::vector<uint8_t> slurp(const std::string& path) {
    std::string s = read_file(path);
    return std::vector<uint8_t>(s.begin(), s.end());
}

// The order must match kv6_models, because the tests use one index for both. Some checks also rely
// on positions: entries 0 to 8 are the team coloured ones, and 5 and 6 are the legs.
const char* const MODEL_NAMES[KV6_MODEL_COUNT] = {
    "playerdead", "playerhead", "playertorso", "playertorsoc", "playerarms", "playerleg", "playerlegc",
    "intel", "cp", "semi", "smg", "shotgun", "spade", "block", "grenade",
    "semitracer", "smgtracer", "shotguntracer", "semicasing", "smgcasing", "shotguncasing",
};

std::string run_file(int i) {
    return std::string(CUBEWARD_RUN_DIR) + "/kv6/" + MODEL_NAMES[i] + ".kv6";
}

// Reader --------------------------------------------------------------------------

TEST(Kv6Load, ColumnsTakeTheVoxelsInFileOrder) {
    // 2 x 2 columns of height 4: (0,0) holds two voxels, (0,1) none, (1,0)
    // one, (1,1) one.
    Kv6File f = make_kv6(2, 2, 4, 1.0f, 0.5f, 3.0f,
                         {{0xAA112233, 0, 0x10, 7}, {0x00445566, 3, 0x20, 255}, {0x000000, 1, 0x3F, 0},
                          {0x000001, 2, 0x00, 1}},
                         {2, 0, 1, 1});
    Model model;
    ASSERT_TRUE(model.load(f.bytes));
    EXPECT_EQ(model.m.xsiz, 2);
    EXPECT_EQ(model.m.ysiz, 2);
    EXPECT_EQ(model.m.zsiz, 4);
    EXPECT_FLOAT_EQ(model.m.xpiv, 1.0f);
    EXPECT_FLOAT_EQ(model.m.ypiv, 0.5f);
    EXPECT_FLOAT_EQ(model.m.zpiv, 1.0f); // zsiz - file pivot
    ASSERT_EQ(model.m.voxel_count, 4);
    // Heights are turned over, since the file counts z downwards: z becomes zsiz - 1 - z, so 0, 3,
    // 1 and 2 in a model 4 high become 3, 0, 2 and 1. The normal index moves into the freed high
    // byte of the colour.
    const struct kv6_voxel expect[4] = {
        {0, 0, 3, 0x10, 7u << 24 | 0x112233}, // the high byte of the colour is dropped
        {0, 0, 0, 0x20, 255u << 24 | 0x445566},
        {1, 0, 2, 0x3F, 0},
        {1, 1, 1, 0x00, 1u << 24 | 1},
    };
    for(int i = 0; i < 4; i++) {
        EXPECT_EQ(model.m.voxels[i].x, expect[i].x) << i;
        EXPECT_EQ(model.m.voxels[i].y, expect[i].y) << i;
        EXPECT_EQ(model.m.voxels[i].z, expect[i].z) << i;
        EXPECT_EQ(model.m.voxels[i].visfaces, expect[i].visfaces) << i;
        EXPECT_EQ(model.m.voxels[i].color, expect[i].color) << i;
    }
}

TEST(Kv6Load, ColumnCountsBeyondTheVoxelRecordsAreIgnored) {
    // The columns claim 1 + 5 + 9 voxels, but only two records exist. The first column takes one,
    // the second gets the one that is left, and the third gets nothing.
    Kv6File f = make_kv6(1, 3, 2, 0, 0, 0, {{0x10, 0, 1, 0}, {0x20, 1, 1, 0}}, {1, 5, 9});
    Model model;
    ASSERT_TRUE(model.load(f.bytes));
    ASSERT_EQ(model.m.voxel_count, 2);
    EXPECT_EQ(model.m.voxels[0].y, 0);
    EXPECT_EQ(model.m.voxels[1].y, 1);
}

TEST(Kv6Load, SizesAreKeptAsSixteenBits) {
    // 0x10002 wide is read as 2 wide, also for the layout of the columns.
    Kv6File f = make_kv6(0x10002, 1, 1, 0, 0, 0, {{0x10, 0, 1, 0}}, {0, 1});
    Model model;
    ASSERT_TRUE(model.load(f.bytes));
    EXPECT_EQ(model.m.xsiz, 2);
    ASSERT_EQ(model.m.voxel_count, 1);
    // The voxel belongs to the second column count, so x = 1 shows that the reader skipped two
    // words, one per x of the shortened width, before the counts.
    EXPECT_EQ(model.m.voxels[0].x, 1);
}

struct BadHeader {
    const char* what;
    uint32_t xsiz, ysiz, numvoxs;
};

TEST(Kv6Load, CountsRunningPastTheEndLoadEmpty) {
    // The sizes are picked to overflow 32-bit arithmetic: 2^29 records of 8 bytes are 2^32 bytes,
    // which wraps to 0 and would seem to fit. The last case is small: 3 x 2 columns need 12 + 12
    // bytes where the file has 6.
    const BadHeader cases[] = {
        {"voxel count near 2^32", 1, 1, 0xFFFFFFFFu},
        {"voxel count of 2^29", 1, 1, 0x20000000u},
        {"huge column grid", 0xFFFF, 0xFFFF, 0},
        {"one column too many", 3, 2, 0},
    };
    for(const BadHeader& c : cases) {
        Kv6File f = make_kv6(1, 1, 1, 0, 0, 0, {}, {0});
        // Overwrites the header in place, with xsiz at byte 4, ysiz at 8 and the voxel count at
        // 28, while the data behind it stays that of a 1 x 1 model without voxels.
        memcpy(&f.bytes[4], &c.xsiz, 4);
        memcpy(&f.bytes[8], &c.ysiz, 4);
        memcpy(&f.bytes[28], &c.numvoxs, 4);
        Model model;
        model.m.xsiz = 9; // leftovers of an earlier load are cleared
        // A fresh log for each case, so the message searched for below cannot come from an earlier
        // one.
        CapturedLog log;
        EXPECT_FALSE(model.load(f.bytes)) << c.what;
        EXPECT_NE(log.text().find("run past its end"), std::string::npos) << c.what;
        EXPECT_EQ(model.m.voxel_count, 0) << c.what;
        EXPECT_EQ(model.m.voxels, nullptr) << c.what;
        EXPECT_EQ(model.m.xsiz, 0) << c.what;
    }
}

// Each prefix is copied into a buffer of exactly its length, so that the
// address sanitizer catches any read past it.
void load_every_prefix(const std::vector<uint8_t>& whole, const std::string& what) {
    CapturedLog log;
    for(size_t n = 0; n < whole.size(); n++) {
        std::vector<uint8_t> cut(whole.begin(), whole.begin() + n);
        Model model;
        // An empty vector may return any pointer, so length 0 is passed with an explicit null: the
        // reader has to refuse it by its length before touching the data.
        bool loaded = kv6_load(&model.m, cut.empty() ? nullptr : cut.data(), n);
        // A file may end early only where nothing follows the last column.
        if(loaded) {
            ADD_FAILURE() << what << " loaded when cut to " << n << " of " << whole.size() << " bytes";
            // One failure is enough to report; going on could repeat it for many more lengths.
            return;
        }
        ASSERT_EQ(model.m.voxel_count, 0) << what << " cut to " << n;
    }
    // The whole file must load. Otherwise a reader that refuses everything would pass the loop
    // above.
    Model model;
    EXPECT_TRUE(kv6_load(&model.m, whole.data(), whole.size())) << what;
}

TEST(Kv6Load, EveryTruncationLoadsEmpty) {
    // The file is 32 + 24 + 8 + 8 = 72 bytes long, so the cuts fall inside the header, the
    // records, the words per x and the column counts. The last column holds a voxel, so losing its
    // count matters.
    Kv6File f = make_kv6(2, 2, 4, 1.0f, 0.5f, 3.0f, {{1, 0, 1, 0}, {2, 1, 2, 0}, {3, 2, 4, 0}}, {1, 1, 0, 1});
    load_every_prefix(f.bytes, "hand-built model");
    for(int i = 0; i < KV6_MODEL_COUNT; i++)
        load_every_prefix(slurp(run_file(i)), MODEL_NAMES[i]);
}

TEST(Kv6Load, CorruptedFilesStayInsideTheirModel) {
    // Deterministic byte damage of the generated files: never a read past
    // the data, and every voxel taken lies in a column of the model.
    uint32_t seed = 12345;
    // A linear congruential generator; the unsigned product wraps modulo 2^32, which is well
    // defined. The state runs on across rounds and models, so they get different damage, yet a
    // failure repeats on the next run.
    auto next = [&seed]() { return seed = seed * 1664525u + 1013904223u; };
    for(int i = 0; i < KV6_MODEL_COUNT; i++) {
        const std::vector<uint8_t> whole = slurp(run_file(i));
        CapturedLog log;
        for(int round = 0; round < 60; round++) {
            std::vector<uint8_t> damaged = whole;
            // Damages one to four bytes per round. Even rounds hit the 32 header bytes, odd ones
            // any byte of the file.
            for(int k = 0; k < 1 + round % 4; k++) {
                // Half of the damage goes to the header, where it hurts most.
                size_t at = next() % (round % 2 ? damaged.size() : 32);
                // Takes the high byte, because the low bits of such a generator repeat after short
                // periods.
                damaged[at] = (uint8_t)(next() >> 24);
            }
            Model model;
            // The result is left unchecked, since damaged data may still form a valid model. What
            // counts is that the voxels taken are inside the sizes that were read; a refused file
            // has none to check.
            kv6_load(&model.m, damaged.data(), damaged.size());
            for(int v = 0; v < model.m.voxel_count; v++) {
                ASSERT_LT(model.m.voxels[v].x, model.m.xsiz);
                ASSERT_LT(model.m.voxels[v].y, model.m.ysiz);
            }
        }
    }
}

TEST(Kv6Load, ReloadingReplacesTheVoxels) {
    Kv6File big = make_kv6(1, 1, 3, 0, 0, 0, {{1, 0, 1, 0}, {2, 1, 1, 0}, {3, 2, 1, 0}}, {3});
    Kv6File small = make_kv6(1, 1, 1, 0, 0, 0, {{9, 0, 1, 0}}, {1});
    Model model;
    ASSERT_TRUE(model.load(big.bytes));
    ASSERT_TRUE(model.load(small.bytes));
    // One voxel, not four: the second load starts over and does not append to the first.
    ASSERT_EQ(model.m.voxel_count, 1);
    // The mask removes the normal index from the high byte, leaving the colour of the file.
    EXPECT_EQ(model.m.voxels[0].color & 0xFFFFFF, 9u);
}

// Normals and meshes ----------------------------------------------------------------

TEST(Kv6Normals, SpiralOfUnitVectorsEndingStraightDown) {
    EXPECT_FLOAT_EQ(kv6_normals[0][0], 0.08847f);
    EXPECT_FLOAT_EQ(kv6_normals[0][1], 0.0f);
    EXPECT_FLOAT_EQ(kv6_normals[0][2], -0.99608f);
    EXPECT_FLOAT_EQ(kv6_normals[255][0], 0.0f);
    EXPECT_FLOAT_EQ(kv6_normals[255][1], 0.0f);
    EXPECT_FLOAT_EQ(kv6_normals[255][2], 1.0f);
    for(int i = 0; i < 256; i++) {
        const float* n = kv6_normals[i];
        // The squared length is compared, so no root is needed. The tolerance leaves room for
        // components rounded to five places.
        EXPECT_NEAR(n[0] * n[0] + n[1] * n[1] + n[2] * n[2], 1.0f, 1e-4f) << i;
    }
    // Rounded to five places.
    for(int i = 0; i < 255; i++)
        for(int k = 0; k < 3; k++)
            EXPECT_NEAR(kv6_normals[i][k] * 1e5f, std::round(kv6_normals[i][k] * 1e5f), 0.02f) << i;
}

// Each vertex takes four colour bytes, three floats and three normal bytes. The vectors are sized
// for the worst case, so only the first count vertices hold data.
struct Mesh {
    std::vector<uint8_t> colors;
    std::vector<float> vertices;
    std::vector<int8_t> normals;
    int count = 0;
};

Mesh fill(const struct kv6_model* m, uint8_t r, uint8_t g, uint8_t b) {
    Mesh out;
    // Room for one voxel at least, so that an empty model still hands real buffers to
    // kv6_mesh_fill.
    size_t room = (size_t)std::max(m->voxel_count, 1) * KV6_VERTICES_PER_VOXEL;
    out.colors.resize(room * 4);
    out.vertices.resize(room * 3);
    out.normals.resize(room * 3);
    out.count = kv6_mesh_fill(m, r, g, b, out.colors.data(), out.vertices.data(), out.normals.data());
    return out;
}

// The model points at the voxel stored beside it, so this object must stay where it was built: a
// copy would still point into the original. Nothing is allocated, and voxels must not be freed.
struct OneVoxel {
    struct kv6_voxel voxel;
    struct kv6_model model;
    OneVoxel(uint32_t color, uint8_t faces, uint8_t normal = 255) {
        memset(&model, 0, sizeof model);
        // The colour has to leave its high byte clear, because the normal index is merged into it.
        voxel = {2, 3, 1, faces, color | (uint32_t)normal << 24};
        model.xsiz = 4;
        model.ysiz = 5;
        model.zsiz = 2;
        model.xpiv = 2.0f;
        model.ypiv = 2.5f;
        model.zpiv = 1.0f;
        model.voxels = &voxel;
        model.voxel_count = 1;
        model.scale = 0.5f;
    }
};

struct FaceCase {
    const char* what;
    uint32_t color;
    uint8_t faces;
    int vertices;
    // Expected values are the colour times the shade of its face, cut to a whole number: the top
    // keeps all of it, the bottom 0.6. For the Z side 150 * 0.95 = 142.5 gives 142, and for the
    // plain colour 128 * 0.9 = 115.2 gives 115.
    uint8_t first[3]; // colour of the first face's corners
};

TEST(Kv6Mesh, FacesAndColoursOfOneVoxel) {
    // Team colour (200, 100, 40) is used at 0.75: (150, 75, 30).
    const FaceCase cases[] = {
        {"team voxel, top first", 0x000000, 0x3F, 24, {150, 75, 30}},
        {"team voxel, bottom alone", 0x000000, 0x20, 4, {90, 45, 18}},
        {"team voxel, Z side", 0x000000, 0x04, 4, {142, 71, 28}},
        {"team voxel, X+h side", 0x000000, 0x02, 4, {120, 60, 24}},
        {"blue 1 is not team colour", 0x000001, 0x10, 4, {0, 0, 1}},
        {"plain colour", 0x804020, 0x08, 4, {115, 57, 28}},
        {"no visible face", 0x000000, 0x00, 0, {0, 0, 0}},
    };
    for(const FaceCase& c : cases) {
        OneVoxel v(c.color, c.faces);
        Mesh mesh = fill(&v.model, 200, 100, 40);
        ASSERT_EQ(mesh.count, c.vertices) << c.what;
        // Looks at the first face only, whose four corners share one colour. Without visible faces
        // the count is 0 and nothing is compared.
        for(int i = 0; i < mesh.count && i < 4; i++) {
            EXPECT_EQ(mesh.colors[i * 4 + 0], c.first[0]) << c.what;
            EXPECT_EQ(mesh.colors[i * 4 + 1], c.first[1]) << c.what;
            EXPECT_EQ(mesh.colors[i * 4 + 2], c.first[2]) << c.what;
            EXPECT_EQ(mesh.colors[i * 4 + 3], 255) << c.what;
        }
    }
    OneVoxel all(0x000000, 0x3F);
    Mesh mesh = fill(&all.model, 200, 100, 40);
    // Index 4 * 4 is the fifth vertex, the first after the four corners of the top face, at four
    // bytes per colour.
    EXPECT_EQ(mesh.colors[4 * 4 + 0], 90); // the bottom face follows the top one
    EXPECT_EQ(mesh.colors[4 * 4 + 1], 45);
    EXPECT_EQ(mesh.colors[4 * 4 + 2], 18);
    // With a black team colour all shades stay 0, and alpha must still be 255.
    Mesh black = fill(&all.model, 0, 0, 0);
    for(int i = 0; i < black.count * 4; i++)
        EXPECT_EQ(black.colors[i], i % 4 == 3 ? 255 : 0);
}

TEST(Kv6Mesh, CornersNormalsAndAxes) {
    // Voxel (2, 3, 1) of a model with pivot (2, 2.5, 1) at scale 0.5 sits at
    // X = 0, Y = 0, Z = 0.25; the file's y becomes Z and its height Y.
    OneVoxel top(0x808080, 0x10, 255);
    Mesh mesh = fill(&top.model, 0, 0, 0);
    ASSERT_EQ(mesh.count, 4);
    // The order of the corners is part of the check, as they go around the face. Z runs from 0.5 *
    // (3 - 2.5) = 0.25 to 0.5 * (4 - 2.5) = 0.75, and the top lies at 0.5 * (2 - 1) = 0.5.
    const float corners[4][3] = {{0, 0.5f, 0.25f}, {0, 0.5f, 0.75f}, {0.5f, 0.5f, 0.75f}, {0.5f, 0.5f, 0.25f}};
    for(int i = 0; i < 4; i++)
        for(int k = 0; k < 3; k++)
            EXPECT_FLOAT_EQ(mesh.vertices[i * 3 + k], corners[i][k]) << i << "," << k;
    // Normal 255 points down the file's z, which is down in the model too.
    EXPECT_EQ(mesh.normals[0], 0);
    // Downwards gives exactly -128, the lowest value an int8_t can hold; +128 would not fit.
    EXPECT_EQ(mesh.normals[1], -128);
    EXPECT_EQ(mesh.normals[2], 0);
    OneVoxel side(0x808080, 0x01, 0);
    mesh = fill(&side.model, 0, 0, 0);
    // A file normal (a, b, c) becomes (a, -c, b) in the model. Entry 0 gives 128 * 0.08847 = 11.3,
    // stored as 11, and 128 * 0.99608 = 127.5, stored as 127, because the cast drops the fraction.
    EXPECT_EQ(mesh.normals[0], (int8_t)(128.0f * kv6_normals[0][0]));
    EXPECT_EQ(mesh.normals[1], (int8_t)(-128.0f * kv6_normals[0][2]));
    EXPECT_EQ(mesh.normals[2], (int8_t)(128.0f * kv6_normals[0][1]));
}

// Box and ray -------------------------------------------------------------------------

TEST(Kv6Box, CornersFollowTheCurrentMatrix) {
    OneVoxel v(0x808080, 0x3F);
    matrix_select(matrix_model);
    matrix_identity();
    float lo[3], hi[3];
    // The box comes from the sizes and pivot of the model, not from its voxels: the single voxel
    // covers only 0 to 0.5 in x, while the box reaches from -1 to 1.
    kv6_bounds(&v.model, lo, hi);
    // x: 0.5 (0 - 2) .. 0.5 (4 - 2); y (height): 0.5 (0 - 1) .. 0.5 (2 - 1);
    // z: 0.5 (0 - 2.5) .. 0.5 (5 - 2.5).
    const float want_lo[3] = {-1.0f, -0.5f, -1.25f}, want_hi[3] = {1.0f, 0.5f, 1.25f};
    for(int k = 0; k < 3; k++) {
        EXPECT_FLOAT_EQ(lo[k], want_lo[k]);
        EXPECT_FLOAT_EQ(hi[k], want_hi[k]);
    }
    // Translating first and rotating second turns the box about its own origin and then moves it,
    // so its centre lands on (10, 20, 30). The other order would swing the centre around the
    // world's origin.
    matrix_translate(10, 20, 30);
    matrix_rotate(90, 0, 1, 0); // x and z swap places
    kv6_bounds(&v.model, lo, hi);
    EXPECT_NEAR(lo[0], 10 - 1.25f, 1e-5f);
    EXPECT_NEAR(hi[0], 10 + 1.25f, 1e-5f);
    EXPECT_NEAR(lo[2], 30 - 1.0f, 1e-5f);
    EXPECT_NEAR(hi[2], 30 + 1.0f, 1e-5f);

    // The box now covers x 8.75 to 11.25, y 19.5 to 20.5 and z 29 to 31. The miss passes above it
    // at y = 21, the third ray starts beyond it at x = 20 and points away, and the last starts in
    // its centre.
    struct ray hit = {{0, 20, 30}, {1, 0, 0}};
    struct ray miss = {{0, 21, 30}, {1, 0, 0}};
    struct ray behind = {{20, 20, 30}, {1, 0, 0}};
    struct ray inside = {{10, 20, 30}, {0, 1, 0}};
    EXPECT_TRUE(aabb_model_ray_test(&v.model, &hit));
    EXPECT_FALSE(aabb_model_ray_test(&v.model, &miss));
    EXPECT_FALSE(aabb_model_ray_test(&v.model, &behind));
    EXPECT_TRUE(aabb_model_ray_test(&v.model, &inside));
    // matrix_model is shared by the whole program, so the transform is removed before another test
    // uses it.
    matrix_identity();
}

// The table and the generated files ------------------------------------------------------

TEST(Kv6Init, LoadsTheTableInOrder) {
    // The table names its files relative to the working directory, so the run directory has to be
    // in place before kv6_init.
    InRunDir here(CUBEWARD_RUN_DIR);
    kv6_init();
    // In the order of MODEL_NAMES: 0.2 is the intel, 0.278 the cp, and the last three are the
    // casings.
    const float scales[KV6_MODEL_COUNT] = {0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.2f, 0.278f, 0.05f, 0.05f,
                                           0.05f, 0.05f, 0.05f, 0.05f, 0.05f, 0.05f, 0.05f, 0.0125f, 0.0125f, 0.0125f};
    for(int i = 0; i < KV6_MODEL_COUNT; i++) {
        const struct kv6_model* m = kv6_models[i].model;
        EXPECT_EQ(std::string(kv6_models[i].file), std::string("kv6/") + MODEL_NAMES[i] + ".kv6");
        EXPECT_FLOAT_EQ(m->scale, scales[i]) << MODEL_NAMES[i];
        EXPECT_EQ(kv6_models[i].team_colored, i < 9) << MODEL_NAMES[i];
        EXPECT_EQ(m->colorize, m == &model_block) << MODEL_NAMES[i];
        EXPECT_EQ(m->has_display_list, 0);
        EXPECT_GT(m->voxel_count, 0) << MODEL_NAMES[i];
    }
}

TEST(Kv6Init, AFileWithAnotherMagicLeavesItsModelEmpty) {
    TempDir dir;
    ASSERT_EQ(mkdir(dir.file("kv6").c_str(), 0755), 0);
    // Starts from good copies of every file, so that the two overwritten below are the only ones
    // that can be refused.
    for(int i = 0; i < KV6_MODEL_COUNT; i++)
        write_file(dir.file(std::string("kv6/") + MODEL_NAMES[i] + ".kv6"), read_file(run_file(i)));
    // Three bytes, too short to hold even the four of the magic.
    write_file(dir.file("kv6/spade.kv6"), "Kvx");
    // At 68 bytes this is longer than a header, so its length is no reason to refuse it. The zeros
    // are built by count because a string literal would end at the first one.
    write_file(dir.file("kv6/grenade.kv6"), std::string("KVXL") + std::string(64, '\0'));
    InRunDir here(dir.path);
    CapturedLog log;
    kv6_init();
    EXPECT_NE(log.text().find("'kv6/spade.kv6' is not a KV6 model"), std::string::npos);
    EXPECT_EQ(model_spade.voxel_count, 0);
    EXPECT_EQ(model_grenade.voxel_count, 0);
    EXPECT_EQ(model_grenade.xsiz, 0);
    EXPECT_GT(model_smg.voxel_count, 0);
    // The scale comes from the table and is set even when the file is refused.
    EXPECT_FLOAT_EQ(model_spade.scale, 0.05f);
}

TEST(Kv6Generator, FilesRoundTripThroughTheReader) {
    for(int i = 0; i < KV6_MODEL_COUNT; i++) {
        const std::vector<uint8_t> data = slurp(run_file(i));
        Model model;
        ASSERT_TRUE(model.load(data)) << MODEL_NAMES[i];
        // The voxel count is taken straight from byte 28 of the header, apart from the reader, so
        // records it dropped would show up as a difference.
        uint32_t numvoxs;
        memcpy(&numvoxs, &data[28], 4);
        EXPECT_EQ((uint32_t)model.m.voxel_count, numvoxs) << MODEL_NAMES[i];
        bool team = false;
        for(int v = 0; v < model.m.voxel_count; v++) {
            const struct kv6_voxel& vx = model.m.voxels[v];
            ASSERT_LT(vx.x, model.m.xsiz);
            ASSERT_LT(vx.y, model.m.ysiz);
            ASSERT_LT(vx.z, model.m.zsiz);
            ASSERT_NE(vx.visfaces, 0) << "only surface voxels are stored";
            team |= (vx.color & 0xFFFFFF) == 0;
        }
        // Pure black marks team colour, so it appears exactly in the models
        // that are rebuilt with the team colours.
        EXPECT_EQ(team, kv6_models[i].team_colored && i != 5 && i != 6) << MODEL_NAMES[i];
    }
}

TEST(Kv6Generator, OutputIsDeterministic) {
    TempDir dir;
    // The generator writes straight into the directory it is given, so the new files are compared
    // without the kv6/ part of the path used in the run directory.
    ASSERT_EQ(run_command({std::string(CUBEWARD_TOOLS_DIR) + "/kv6gen", dir.path}), 0);
    for(int i = 0; i < KV6_MODEL_COUNT; i++)
        EXPECT_EQ(read_file(dir.file(std::string(MODEL_NAMES[i]) + ".kv6")), read_file(run_file(i)))
            << MODEL_NAMES[i];
}

// The figure ------------------------------------------------------------------------------

struct Extent {
    // Starts inside out, so the first point or extent added replaces both ends. An extent that got
    // nothing stays that way and fails the comparisons that use it.
    float lo[3] = {1e9f, 1e9f, 1e9f};
    float hi[3] = {-1e9f, -1e9f, -1e9f};
    void add(const Extent& e) {
        for(int k = 0; k < 3; k++) {
            lo[k] = std::min(lo[k], e.lo[k]);
            hi[k] = std::max(hi[k], e.hi[k]);
        }
    }
};

// The world extent of a model's voxels (not of its box) under matrix_model.
Extent voxel_extent(const struct kv6_model* m) {
    Extent e;
    matrix_select(matrix_model);
    for(int i = 0; i < m->voxel_count; i++) {
        const struct kv6_voxel& v = m->voxels[i];
        // The three bits of c pick a corner: bit 0 the x side, bit 1 the height, bit 2 the file's
        // y. For c = 5 that is x + 1, the lower height and y + 1. The file's z goes into Y and its
        // y into Z, as in the mesh.
        for(int c = 0; c < 8; c++) {
            float p[4] = {m->scale * (v.x + (c & 1) - m->xpiv), m->scale * (v.z + (c >> 1 & 1) - m->zpiv),
                          m->scale * (v.y + (c >> 2 & 1) - m->ypiv), 1.0f};
            // Replaces p by its transformed value; the fourth component of 1 makes the translation
            // count.
            matrix_vector(p);
            for(int k = 0; k < 3; k++) {
                e.lo[k] = std::min(e.lo[k], p[k]);
                e.hi[k] = std::max(e.hi[k], p[k]);
            }
        }
    }
    return e;
}

struct Posed {
    Extent body, head, torso, legs, arms, gun;
};

Posed pose(bool crouched) {
    InRunDir here(CUBEWARD_RUN_DIR);
    kv6_init();
    Posed out;
    matrix_select(matrix_model);
    matrix_identity();
    // The figure stands at (100, 30, 200) and looks along +Z, so in the tests below X is its
    // width, Y its height and Z points ahead.
    struct kv6_pose p = {100, 30, 200, 0, 0, 1, crouched, false};
    // The extent has to be measured inside the callback, because the matrix of a part is changed
    // or popped as soon as the callback returns. The leg arrives twice, once per side, and both
    // are merged.
    kv6_pose_each(p, [&](struct kv6_model* m) {
        Extent e = voxel_extent(m);
        if(m == &model_playerhead)
            out.head.add(e);
        else if(m == &model_playerarms)
            out.arms.add(e);
        else if(m == &model_semi)
            out.gun.add(e);
        else if(m == &model_playerleg || m == &model_playerlegc)
            out.legs.add(e);
        else
            out.torso.add(e);
        // The arms and the gun reach out of the player's box, so they are kept out of the extent
        // that is compared with it.
        if(m != &model_playerarms && m != &model_semi)
            out.body.add(e);
    });
    return out;
}

TEST(Kv6Figure, StandingPartsJoinIntoTheBoxHeight) {
    Posed f = pose(false);
    // The box: feet 1.25 below the position, top 1.45 above it, 0.9 wide.
    EXPECT_NEAR(f.body.lo[1], 30 - 1.25f, 0.02f);
    // The feet at -1.25 and the top at +1.45 give a standing height of 2.7.
    EXPECT_NEAR(f.body.hi[1], 30 + 1.45f, 0.02f);
    EXPECT_NEAR(f.head.lo[1], f.torso.hi[1], 0.02f);
    EXPECT_NEAR(f.legs.hi[1], f.torso.lo[1], 0.02f);
    EXPECT_GE(f.body.lo[0], 100 - 0.45f);
    EXPECT_LE(f.body.hi[0], 100 + 0.45f);
    EXPECT_GE(f.body.lo[2], 200 - 0.45f);
    EXPECT_LE(f.body.hi[2], 200 + 0.45f);
    // Shoulders at the torso's sides, hands reaching the held gun.
    EXPECT_NEAR(f.arms.hi[0] - f.arms.lo[0], 1.2f, 0.15f);
    // The top of the arms may lie from 0.4 below the top of the torso to 0.05 above it, which is
    // shoulder height.
    EXPECT_GT(f.arms.hi[1], f.torso.hi[1] - 0.4f);
    EXPECT_LT(f.arms.hi[1], f.torso.hi[1] + 0.05f);
    EXPECT_LT(f.gun.lo[2], f.arms.hi[2] - 0.3f); // the grip sits in the hands
    EXPECT_GT(f.gun.hi[2], f.arms.hi[2] + 0.5f); // the barrel reaches ahead
}

TEST(Kv6Figure, CrouchedPartsJoinIntoTheCrouchedBox) {
    Posed f = pose(true);
    // Crouched, the feet are 0.35 below the position and the top stays.
    EXPECT_NEAR(f.body.lo[1], 30 - 0.35f, 0.03f);
    // The crouched pose puts its parts at 0.8 above the position where the standing one uses 0.85,
    // which lowers the top of the head by 0.05 to 31.4.
    EXPECT_NEAR(f.body.hi[1], 30 + 1.45f - 0.05f, 0.03f);
    EXPECT_NEAR(f.head.lo[1], f.torso.hi[1], 0.02f);
    // The legs start inside the torso's lower part.
    EXPECT_LT(f.legs.hi[1], f.torso.lo[1] + 0.35f);
    // Only the width is compared here; the crouched legs are also shifted along the look
    // direction.
    EXPECT_GE(f.body.lo[0], 100 - 0.45f);
    EXPECT_LE(f.body.hi[0], 100 + 0.45f);
}

} // namespace
