// Both mesh builders side by side on small fixture maps: the naive mesh
// against a literal per-block reference that reads the store directly, the
// greedy mesh against the naive mesh face by face.
#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "chunk.h"
#include "chunk_merged.h"
#include "map.h"
#include "matrix.h"
#include "visibility.h"

namespace {

constexpr uint32_t RED = 0x0000FF, GREEN = 0x00FF00, GREY = 0x808080;

void put(int x, int y, int z, uint32_t color) {
    map_put(x, y, z, color);
}

struct Mesh {
    std::vector<int16_t> vertices;
    std::vector<uint8_t> colours;
    int max_height;
    // A textured (merged) mesh: texture coordinates per vertex and the
    // chunk's colour texture, CHUNK_TEXTURE_WIDTH texels wide.
    std::vector<float> texcoords;
    std::vector<uint8_t> texels;
    int texture_height = 0;
    // The vertices of each face direction (the quads lie grouped in that
    // order) and the plane of each group nearest the side it faces.
    std::array<int, 6> face_count = {};
    std::array<int, 6> face_plane = {};
    int quads() const { return (int)vertices.size() / 12; }
    // The colour quad q shows at the point of its plane nearest to p.
    std::array<uint8_t, 3> color_at(int q, const float p[3]) const;
};

std::array<uint8_t, 3> Mesh::color_at(int q, const float p[3]) const {
    if(texels.empty())
        return {colours[q * 12], colours[q * 12 + 1], colours[q * 12 + 2]};
    // Corners 0, 1 and 3 span the rectangle; the texture coordinates are
    // linear over it.
    const int16_t* v = &vertices[q * 12];
    const float* t = &texcoords[q * 8];
    float a = 0, b = 0, la = 0, lb = 0;
    for(int k = 0; k < 3; k++) {
        float e1 = (float)(v[3 + k] - v[k]), e3 = (float)(v[9 + k] - v[k]), d = p[k] - (float)v[k];
        a += d * e1;
        b += d * e3;
        la += e1 * e1;
        lb += e3 * e3;
    }
    a /= la;
    b /= lb;
    float s = t[0] + a * (t[2] - t[0]) + b * (t[6] - t[0]);
    float u = t[1] + a * (t[3] - t[1]) + b * (t[7] - t[1]);
    int tx = (int)(s * CHUNK_TEXTURE_WIDTH), ty = (int)(u * (float)texture_height);
    EXPECT_TRUE(tx >= 0 && tx < CHUNK_TEXTURE_WIDTH && ty >= 0 && ty < texture_height) << "quad " << q;
    const uint8_t* texel = &texels[((size_t)ty * CHUNK_TEXTURE_WIDTH + tx) * 3];
    return {texel[0], texel[1], texel[2]};
}

struct Worker {
    struct chunk_worker w = {};
    ~Worker() { chunk_worker_free(&w); }
    Mesh build(int cx, int cz, chunk_builder builder) {
        w.x = cx * CHUNK_SIZE;
        w.z = cz * CHUNK_SIZE;
        chunk_build(&w, builder);
        Mesh m = {std::vector<int16_t>(w.vertices, w.vertices + w.size * 3), {}, w.max_height};
        for(int f = 0; f < 6; f++) {
            m.face_count[f] = w.face_count[f];
            m.face_plane[f] = w.face_plane[f];
        }
        if(w.kind != GLX_DISPLAYLIST_TEXTURED) {
            m.colours.assign(w.colours, w.colours + w.size * 3);
            return m;
        }
        m.texcoords.assign(w.texcoords, w.texcoords + w.size * 2);
        m.texels.assign(w.texels, w.texels + (size_t)w.texture_height * CHUNK_TEXTURE_WIDTH * 3);
        m.texture_height = w.texture_height;
        return m;
    }
};

// The naive builder written out block by block against map_get and
// map_sunblock, the way a mesher without a private copy would do it, its
// quads then grouped by face direction in block order.
Mesh reference_naive(int cx, int cz) {
    Mesh m;
    std::vector<int16_t> vertices[6];
    std::vector<uint8_t> colours[6];
    for(int f = 0; f < 6; f++)
        m.face_plane[f] = f == 1 || f == 3 || f == 4 ? INT16_MAX : INT16_MIN;
    int top = 0;
    auto solid = [](int x, int y, int z) { return map_get((x + 512) % 512, y, (z + 512) % 512) != MAP_AIR; };
    for(int z = cz * 16; z < cz * 16 + 16; z++) {
        for(int x = cx * 16; x < cx * 16 + 16; x++) {
            for(int y = 0; y < 64; y++) {
                uint32_t c = map_get(x, y, z);
                if(c == MAP_AIR)
                    continue;
                top = std::max(top, y);
                float s = map_sunblock(x, y, z);
                int rgb[3] = {(int)((float)(c & 0xFF) * s), (int)((float)((c >> 8) & 0xFF) * s),
                              (int)((float)((c >> 16) & 0xFF) * s)};
                struct Face {
                    bool exposed;
                    float factor;
                    std::array<int, 12> corners;
                } faces[6] = {
                    {!solid(x, y, z - 1), 0.875F, {x, y, z, x, y + 1, z, x + 1, y + 1, z, x + 1, y, z}},
                    {!solid(x, y, z + 1), 0.625F,
                     {x, y, z + 1, x + 1, y, z + 1, x + 1, y + 1, z + 1, x, y + 1, z + 1}},
                    {!solid(x - 1, y, z), 0.75F, {x, y, z, x, y, z + 1, x, y + 1, z + 1, x, y + 1, z}},
                    {!solid(x + 1, y, z), 0.75F,
                     {x + 1, y, z, x + 1, y + 1, z, x + 1, y + 1, z + 1, x + 1, y, z + 1}},
                    {y == 63 || !solid(x, y + 1, z), 1.0F,
                     {x, y + 1, z, x, y + 1, z + 1, x + 1, y + 1, z + 1, x + 1, y + 1, z}},
                    {y > 0 && !solid(x, y - 1, z), 0.5F, {x, y, z, x + 1, y, z, x + 1, y, z + 1, x, y, z + 1}},
                };
                for(int d = 0; d < 6; d++) {
                    const Face& f = faces[d];
                    if(!f.exposed)
                        continue;
                    for(int k = 0; k < 12; k++)
                        vertices[d].push_back((int16_t)f.corners[k]);
                    for(int k = 0; k < 4; k++)
                        for(int ch = 0; ch < 3; ch++)
                            colours[d].push_back((uint8_t)(int)((float)rgb[ch] * f.factor));
                    // -z, +z: across z; -x, +x: across x; up, down: across y.
                    int plane = f.corners[d < 2 ? 2 : d < 4 ? 0 : 1];
                    bool positive = d == 1 || d == 3 || d == 4;
                    m.face_plane[d] = positive ? std::min(m.face_plane[d], plane) : std::max(m.face_plane[d], plane);
                }
            }
        }
    }
    for(int d = 0; d < 6; d++) {
        m.vertices.insert(m.vertices.end(), vertices[d].begin(), vertices[d].end());
        m.colours.insert(m.colours.end(), colours[d].begin(), colours[d].end());
        m.face_count[d] = (int)vertices[d].size() / 3;
    }
    m.max_height = top + 1;
    return m;
}

// A unit face: the block it belongs to and its outward direction (0..5 for
// -z, +z, -x, +x, +y, -y).
using Face = std::tuple<int, int, int, int>;

// Every unit face a mesh covers, with the colour of the quad covering it;
// fails on a face covered twice. The direction comes from the winding
// (counter-clockwise seen from the air side), so a flipped quad shows up.
std::map<Face, std::array<uint8_t, 3>> faces_of(const Mesh& m) {
    std::map<Face, std::array<uint8_t, 3>> out;
    for(int q = 0; q < m.quads(); q++) {
        const int16_t* v = &m.vertices[q * 12];
        int e1[3], e2[3], n[3], lo[3], hi[3];
        for(int a = 0; a < 3; a++) {
            e1[a] = v[3 + a] - v[a];
            e2[a] = v[6 + a] - v[a];
            lo[a] = std::min({v[a], v[3 + a], v[6 + a], v[9 + a]});
            hi[a] = std::max({v[a], v[3 + a], v[6 + a], v[9 + a]});
        }
        n[0] = e1[1] * e2[2] - e1[2] * e2[1];
        n[1] = e1[2] * e2[0] - e1[0] * e2[2];
        n[2] = e1[0] * e2[1] - e1[1] * e2[0];
        int axis = n[0] ? 0 : (n[1] ? 1 : 2);
        bool positive = n[axis] > 0;
        int dir = axis == 2 ? (positive ? 1 : 0) : axis == 0 ? (positive ? 3 : 2) : (positive ? 4 : 5);
        EXPECT_EQ(lo[axis], hi[axis]) << "quad " << q << " is not flat";
        hi[axis] = lo[axis] + 1;
        if(positive) {
            lo[axis]--;
            hi[axis]--;
        }
        for(int x = lo[0]; x < hi[0]; x++)
            for(int y = lo[1]; y < hi[1]; y++)
                for(int z = lo[2]; z < hi[2]; z++) {
                    // The middle of the block's face in the quad's plane.
                    float centre[3] = {(float)x + 0.5F, (float)y + 0.5F, (float)z + 0.5F};
                    centre[axis] = (float)v[axis];
                    EXPECT_TRUE(out.emplace(Face{x, y, z, dir}, m.color_at(q, centre)).second)
                        << "face covered twice " << x << "," << y << "," << z << " dir " << dir;
                }
    }
    return out;
}

int count_dir(const std::map<Face, std::array<uint8_t, 3>>& faces, int dir) {
    int n = 0;
    for(const auto& [face, color] : faces)
        n += std::get<3>(face) == dir;
    return n;
}

// The greedy mesh covers exactly the naive mesh's faces, each with the
// block's colour times its face's factor.
void expect_greedy_matches_naive(const Mesh& naive, const Mesh& greedy) {
    static const float factors[6] = {0.455F, 0.39F, 0.585F, 0.52F, 0.65F, 0.325F};
    auto naive_faces = faces_of(naive);
    auto greedy_faces = faces_of(greedy);
    ASSERT_EQ(greedy_faces.size(), naive_faces.size());
    for(const auto& [face, color] : greedy_faces) {
        auto [x, y, z, dir] = face;
        ASSERT_TRUE(naive_faces.count(face)) << x << "," << y << "," << z << " dir " << dir;
        uint32_t block = map_get(x, y, z);
        for(int ch = 0; ch < 3; ch++)
            EXPECT_EQ(color[ch], (int)((float)((block >> (8 * ch)) & 0xFF) * factors[dir]));
    }
    EXPECT_EQ(greedy.max_height, naive.max_height);
    EXPECT_LE(greedy.quads(), naive.quads());
}

// The merged mesh covers exactly the naive mesh's faces, each with the
// naive colour, in at most as many quads.
void expect_merged_matches_naive(const Mesh& naive, const Mesh& merged) {
    EXPECT_FALSE(merged.texels.empty()) << "a textured mesh";
    auto naive_faces = faces_of(naive);
    EXPECT_EQ(faces_of(merged), naive_faces);
    EXPECT_EQ(merged.max_height, naive.max_height);
    EXPECT_LE(merged.quads(), naive.quads());
    // One texel per face, and what the packing leaves over.
    EXPECT_GE(merged.texture_height * CHUNK_TEXTURE_WIDTH, (int)naive_faces.size());
}

struct ChunkMeshTest : ::testing::Test {
    Worker naive_worker, greedy_worker, merged_worker;
    void SetUp() override { map_init(); }
    void expect_builders_agree(int cx, int cz) {
        SCOPED_TRACE(testing::Message() << "chunk " << cx << "," << cz);
        Mesh naive = naive_worker.build(cx, cz, chunk_generate_naive);
        Mesh want = reference_naive(cx, cz);
        EXPECT_EQ(naive.vertices, want.vertices);
        EXPECT_EQ(naive.colours, want.colours);
        EXPECT_EQ(naive.face_count, want.face_count);
        EXPECT_EQ(naive.face_plane, want.face_plane);
        EXPECT_EQ(naive.max_height, want.max_height);
        expect_greedy_matches_naive(naive, greedy_worker.build(cx, cz, chunk_generate_greedy));
        expect_merged_matches_naive(naive, merged_worker.build(cx, cz, chunk_generate_merged));
    }
};

// Hills with overhangs, tunnels, floating slabs and patches of colour, on
// the chunks along every edge of the map and one in the middle.
void fill_rough_terrain(int x0, int z0, int size) {
    uint32_t seed = 12345;
    auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 16; };
    for(int z = z0; z < z0 + size; z++) {
        for(int x = x0; x < x0 + size; x++) {
            int h = 20 + (int)(8 * sinf((float)x * 0.3F) + 6 * cosf((float)z * 0.23F)) + (int)(next() % 3);
            for(int y = 0; y < h; y++) {
                bool tunnel = y > 8 && y < 12 && (x + z) % 9 < 3;
                uint32_t c = ((x / 3 + z / 4 + y / 5) % 3 == 0) ? GREEN : (y > h - 3 ? GREY : RED + (y << 8));
                if(!tunnel)
                    put(x, y, z, c);
            }
            if((x * 7 + z * 3) % 11 == 0)
                for(int y = h + 3; y < h + 5 && y < 64; y++)
                    put(x, y, z, 0x102030 + (uint32_t)(next() % 4));
            if(x % 13 == 0 && z % 5 == 0)
                put(x, 63, z, RED);
        }
    }
}

} // namespace

TEST_F(ChunkMeshTest, EmptyChunkGivesAnEmptyMeshOfHeightOne) {
    for(chunk_builder b : {chunk_generate_naive, chunk_generate_greedy, chunk_generate_merged}) {
        Mesh m = naive_worker.build(3, 4, b);
        EXPECT_EQ(m.quads(), 0);
        EXPECT_EQ(m.max_height, 1);
    }
}

TEST_F(ChunkMeshTest, FlatFloorIsOneTopQuadGreedyAnd256Naive) {
    for(int z = 32; z < 48; z++)
        for(int x = 48; x < 64; x++)
            put(x, 0, z, GREEN);
    Mesh naive = naive_worker.build(3, 2, chunk_generate_naive);
    Mesh greedy = greedy_worker.build(3, 2, chunk_generate_greedy);
    auto naive_faces = faces_of(naive);
    EXPECT_EQ(count_dir(naive_faces, 4), 256);
    EXPECT_EQ(count_dir(naive_faces, 5), 0); // nothing below y = 0
    EXPECT_EQ(naive.quads(), 256 + 4 * 16);
    // One top quad and one strip along each of the four sides.
    EXPECT_EQ(greedy.quads(), 5);
    EXPECT_EQ(count_dir(faces_of(greedy), 4), 256);
    EXPECT_EQ(greedy.max_height, 1);
    expect_builders_agree(3, 2);
}

TEST_F(ChunkMeshTest, AFloorOfManyColoursIsFiveQuadsMergedAndManyGreedy) {
    for(int z = 32; z < 48; z++)
        for(int x = 48; x < 64; x++)
            put(x, 0, z, 0x203040u + (uint32_t)(x * 5 + z * 3) % 7);
    EXPECT_EQ(merged_worker.build(3, 2, chunk_generate_merged).quads(), 5);
    EXPECT_GT(greedy_worker.build(3, 2, chunk_generate_greedy).quads(), 100);
    expect_builders_agree(3, 2);
}

// Random blocks in random colours, dense and sparse, with columns of every
// height, on chunks at the map's edges and inside.
TEST_F(ChunkMeshTest, MergedMeshesCoverTheNaiveFacesInTheirColoursOnRandomChunks) {
    uint32_t seed = 777;
    auto next = [&seed] { return (seed = seed * 1664525u + 1013904223u) >> 8; };
    const std::pair<int, int> places[] = {{0, 0}, {31, 31}, {0, 17}, {31, 5}, {12, 0}, {9, 31}, {20, 20}, {5, 26}};
    for(auto [cx, cz] : places) {
        int density = 5 + (int)(next() % 90), palette = 1 + (int)(next() % 6), top = 1 + (int)(next() % 40);
        for(int z = cz * 16 - 1; z <= cz * 16 + 16; z++)
            for(int x = cx * 16 - 1; x <= cx * 16 + 16; x++)
                for(int y = 0; y < top; y++)
                    if((int)(next() % 100) < density)
                        put((x + 512) % 512, y, (z + 512) % 512, 0x102030u * (uint32_t)(1 + next() % palette));
        expect_builders_agree(cx, cz);
    }
}

TEST_F(ChunkMeshTest, TopLayerShowsItsTopAndBottomLayerHidesItsBottom) {
    put(100, 63, 100, RED);     // top layer: a top face with nothing above
    put(101, 0, 100, RED);      // bottom layer: no bottom face
    put(102, 1, 100, RED);      // one up: air below, so a bottom face
    put(103, 62, 100, GREEN);
    put(103, 63, 100, GREEN);   // a column touching the top
    Mesh naive = naive_worker.build(6, 6, chunk_generate_naive);
    auto faces = faces_of(naive);
    EXPECT_TRUE(faces.count({100, 63, 100, 4}));
    EXPECT_TRUE(faces.count({100, 63, 100, 5}));
    EXPECT_FALSE(faces.count({101, 0, 100, 5}));
    EXPECT_TRUE(faces.count({101, 0, 100, 4}));
    EXPECT_TRUE(faces.count({102, 1, 100, 5}));
    EXPECT_FALSE(faces.count({103, 62, 100, 4}));
    EXPECT_EQ(naive.max_height, 64);
    expect_builders_agree(6, 6);
}

TEST_F(ChunkMeshTest, NeighbourChunksAndTheFarEdgeHideFaces) {
    // Across an inner chunk border.
    put(31, 5, 40, RED);
    put(32, 5, 40, RED);
    // Across the map's edges: x = 0 against x = 511, z = 0 against z = 511.
    put(0, 7, 200, GREEN);
    put(511, 7, 200, GREEN);
    put(300, 9, 0, GREY);
    put(300, 9, 511, GREY);
    put(0, 11, 0, RED); // alone in the corner: every side face shows
    Worker w;
    auto faces_at = [&](int cx, int cz) { return faces_of(w.build(cx, cz, chunk_generate_naive)); };
    EXPECT_FALSE(faces_at(1, 2).count({31, 5, 40, 3}));
    EXPECT_FALSE(faces_at(2, 2).count({32, 5, 40, 2}));
    EXPECT_FALSE(faces_at(0, 12).count({0, 7, 200, 2}));
    EXPECT_FALSE(faces_at(31, 12).count({511, 7, 200, 3}));
    EXPECT_FALSE(faces_at(18, 0).count({300, 9, 0, 0}));
    EXPECT_FALSE(faces_at(18, 31).count({300, 9, 511, 1}));
    auto corner = faces_at(0, 0);
    for(int dir = 0; dir < 6; dir++)
        EXPECT_TRUE(corner.count({0, 11, 0, dir})) << dir;
    for(auto [cx, cz] : {std::pair{1, 2}, {2, 2}, {0, 12}, {31, 12}, {18, 0}, {18, 31}, {0, 0}})
        expect_builders_agree(cx, cz);
}

TEST_F(ChunkMeshTest, BuildersAgreeOnRoughTerrainAtTheEdgesAndInside) {
    fill_rough_terrain(0, 0, 48);
    fill_rough_terrain(464, 464, 48);
    fill_rough_terrain(0, 464, 48);
    fill_rough_terrain(464, 0, 48);
    fill_rough_terrain(240, 240, 32);
    for(auto [cx, cz] : {std::pair{0, 0}, {1, 0}, {0, 1}, {31, 31}, {30, 31}, {0, 31}, {31, 0}, {15, 15}, {16, 16}}) {
        expect_builders_agree(cx, cz);
    }
    Mesh naive = naive_worker.build(15, 15, chunk_generate_naive);
    Mesh greedy = greedy_worker.build(15, 15, chunk_generate_greedy);
    EXPECT_LT(greedy.quads(), naive.quads());
}

TEST_F(ChunkMeshTest, SunlightDarkensBlocksUnderADiagonal) {
    put(200, 10, 200, GREY);
    for(int k = 1; k <= 9; k++)
        put(200, 10 + k, 200 - k, GREEN);
    Mesh m = naive_worker.build(12, 12, chunk_generate_naive);
    auto faces = faces_of(m);
    // 37/127 of 128 is 37, then the face factors: the top face keeps it.
    EXPECT_EQ(faces.at({200, 10, 200, 4})[0], 37);
    EXPECT_EQ(faces.at({200, 10, 200, 1})[0], (int)(37 * 0.625F));
    expect_builders_agree(12, 12);
}

TEST_F(ChunkMeshTest, BuffersAreReusedAcrossJobs) {
    fill_rough_terrain(0, 0, 16);
    Worker w;
    w.build(0, 0, chunk_generate_naive);
    int capacity = w.w.capacity;
    EXPECT_EQ(capacity % 512, 0);
    int16_t* vertices = w.w.vertices;
    Mesh again = w.build(0, 0, chunk_generate_greedy);
    EXPECT_EQ(w.w.vertices, vertices);
    EXPECT_EQ(w.w.capacity, capacity);
    EXPECT_EQ(again.quads() * 4, w.w.size);
}

TEST_F(ChunkMeshTest, MinimapTakesTopColoursOffTheGrid) {
    put(65, 3, 70, RED);
    put(65, 9, 70, GREEN); // highest wins
    put(64, 9, 70, GREEN); // on the x grid line
    put(66, 9, 64, GREEN); // on the z grid line
    Worker w;
    w.build(4, 4, chunk_generate_greedy);
    EXPECT_EQ(w.w.minimap[(70 - 64) * 16 + 1], GREEN);
    EXPECT_EQ(w.w.minimap[(70 - 64) * 16 + 0], MAP_AIR);
    EXPECT_EQ(w.w.minimap[0 * 16 + 2], MAP_AIR);
    EXPECT_EQ(w.w.minimap[5 * 16 + 5], MAP_AIR); // empty column
}

TEST(ChunkQueue, EachChunkIsQueuedOnceAndRebuildAllQueuesEverything) {
    map_init();
    chunk_rebuild_all(); // start from a known queue ...
    EXPECT_EQ(chunk_queue_length(), CHUNK_COUNT);
    chunk_rebuild_all(); // ... which replaces, never appends
    EXPECT_EQ(chunk_queue_length(), CHUNK_COUNT);
    chunk_block_update(5, 0, 5);
    EXPECT_EQ(chunk_queue_length(), CHUNK_COUNT);
}

// The visibility test on its own, from the chunks' measured records and a
// camera made with the matrix module: slabs of nearer chunks hide what lies
// wholly behind them, and nothing else.
namespace {

struct VisibilityScene {
    const char* name;
    // Ground 4 high everywhere, and a wall: solid columns x = 32 .. 39,
    // z = 0 .. wall_z1 - 1, 30 high, but for a slit one column wide at
    // z = slit_z (-1: none).
    int wall_z1, slit_z;
    // The chunk tested (cx, cz), a tower of this height (0: none) in it.
    int cx, cz, tower_height;
    float eye[3], target[3];
    bool begins, hidden;
};

const VisibilityScene visibility_scenes[] = {
    {"the wall hides the low chunk behind it", 128, -1, 4, 2, 0, {20, 28, 40}, {80, 8, 40}, true, true},
    {"a tower over the wall shows", 128, -1, 4, 2, 60, {20, 28, 40}, {80, 8, 40}, true, false},
    {"a slit one column wide shows what is behind", 128, 40, 4, 2, 0, {20, 28, 40}, {80, 8, 40}, true, false},
    {"the chunk the eye stands in shows", 128, -1, 1, 2, 0, {20, 28, 40}, {80, 8, 40}, true, false},
    {"past the end of the wall a chunk shows", 64, -1, 4, 4, 0, {20, 28, 60}, {80, 8, 72}, true, false},
    {"before the end of the wall it hides", 64, -1, 4, 2, 0, {20, 28, 60}, {80, 8, 72}, true, true},
    {"inside a block nothing is culled", 128, -1, 4, 2, 0, {34.5F, 28, 40}, {80, 8, 40}, false, false},
    {"below the map nothing is culled", 128, -1, 4, 2, 0, {20, -3, 40}, {80, 8, 40}, false, false},
};

struct VisibilityTest : ::testing::TestWithParam<VisibilityScene> {
    std::map<std::pair<int, int>, struct visibility_chunk> records;
    void build(const VisibilityScene& s) {
        map_init();
        for(int z = 0; z < 128; z++) {
            for(int x = 0; x < 128; x++) {
                bool wall = x >= 32 && x < 40 && z < s.wall_z1 && z != s.slit_z;
                int h = wall ? 30 : 4;
                if(x / 16 == s.cx && z / 16 == s.cz && x % 16 == 8 && z % 16 == 8 && s.tower_height)
                    h = s.tower_height;
                for(int y = 0; y < h; y++)
                    put(x, y, z, GREY);
            }
        }
        Worker w;
        for(int cz = 0; cz < 8; cz++) {
            for(int cx = 0; cx < 8; cx++) {
                w.build(cx, cz, chunk_generate_naive);
                records[{cx, cz}] = w.w.visibility;
            }
        }
    }
    void look(const VisibilityScene& s) {
        matrix_select(matrix_projection);
        matrix_identity();
        matrix_perspective(70.0F, 4.0F / 3.0F, 0.1F, 320.0F);
        matrix_select(matrix_view);
        matrix_identity();
        matrix_lookAt(s.eye[0], s.eye[1], s.eye[2], s.target[0], s.target[1], s.target[2], 0, 1, 0);
        matrix_select(matrix_model);
        matrix_identity();
    }
    const struct visibility_chunk* at(int cx, int cz) {
        auto found = records.find({cx, cz});
        return found == records.end() ? nullptr : &found->second;
    }
    // The slabs of every chunk nearer to the eye than the tested one.
    void occlude_nearer(const VisibilityScene& s) {
        for(int cz = 0; cz < 8; cz++) {
            for(int cx = 0; cx < 8; cx++) {
                if(cx >= s.cx)
                    continue;
                const struct visibility_chunk* around[3][3];
                for(int j = 0; j < 3; j++)
                    for(int i = 0; i < 3; i++)
                        around[j][i] = at(cx + i - 1, cz + j - 1);
                visibility_occlude(around, cx * CHUNK_SIZE, cz * CHUNK_SIZE, 0.0F, 0.0F);
            }
        }
    }
};

} // namespace

TEST_P(VisibilityTest, SlabsHideWhatLiesWhollyBehindThem) {
    const VisibilityScene& s = GetParam();
    build(s);
    look(s);
    ASSERT_EQ(visibility_begin(s.eye[0], s.eye[1], s.eye[2], 200.0F), s.begins);
    if(!s.begins)
        return;
    occlude_nearer(s);
    EXPECT_EQ(visibility_hidden(at(s.cx, s.cz), s.cx * CHUNK_SIZE, s.cz * CHUNK_SIZE, 0.0F, 0.0F), s.hidden);
}

INSTANTIATE_TEST_SUITE_P(Scenes, VisibilityTest, ::testing::ValuesIn(visibility_scenes),
                         [](const ::testing::TestParamInfo<VisibilityScene>& info) {
                             std::string name;
                             for(const char* c = info.param.name; *c; c++)
                                 name += isalnum((unsigned char)*c) ? *c : '_';
                             return name;
                         });
