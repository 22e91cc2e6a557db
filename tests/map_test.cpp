#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <set>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

#include "lcg.h"
#include "map.h"
#include "pages.h"
#include "testmap.h"

namespace {

constexpr size_t STORE_BLOCKS = (size_t)map_size_x * map_size_y * map_size_z;

uint32_t rgb(int r, int g, int b) {
    return (uint32_t)r | (uint32_t)g << 8 | (uint32_t)b << 16;
}

// Chunk indices (cz * 32 + cx) in the order map_set reported them.
std::vector<int> reported;
std::vector<int> reported_y;
void record_chunk(int x, int y, int z) {
    reported.push_back((z / 16) * 32 + x / 16);
    reported_y.push_back(y);
}

struct MapTest : ::testing::Test {
    void SetUp() override {
        map_init();
        reported.clear();
        reported_y.clear();
        map_chunk_listener = record_chunk;
        memset(map_damage_slots, 0, sizeof(map_damage_slots));
    }
    void TearDown() override { map_chunk_listener = nullptr; }
};

TEST_F(MapTest, OutsideReadsAirAndIgnoresWrites) {
    const int outside[][3] = {{0, 64, 0}, {-1, 0, 0}, {0, -1, 0}, {512, 0, 0}, {0, 0, 512}, {0, 0, -1}};
    for(const auto& p : outside) {
        map_set(p[0], p[1], p[2], rgb(1, 2, 3));
        EXPECT_EQ(map_get(p[0], p[1], p[2]), MAP_AIR) << p[0] << "," << p[1] << "," << p[2];
    }
    EXPECT_TRUE(reported.empty());
    map_set(7, 63, 9, rgb(10, 20, 30));
    EXPECT_EQ(map_get(7, 63, 9), rgb(10, 20, 30));
    EXPECT_EQ(map_get_main(7, 63, 9), rgb(10, 20, 30));
    map_set(7, 63, 9, MAP_AIR);
    EXPECT_EQ(map_get(7, 63, 9), MAP_AIR);
}


// Readers copy a column as one run: the column of (x, z) is its 64 blocks,
// bottom first, and a whole copy of the world holds it at 64 (x + 512 z).
TEST_F(MapTest, ColumnsLieTogetherInLockOrder) {
    const int columns[][2] = {{0, 0}, {1, 0}, {511, 0}, {0, 1}, {300, 77}, {511, 511}};
    std::vector<uint32_t> world(STORE_BLOCKS);
    for(const auto& c : columns)
        for(int y : {0, 1, 62, 63})
            map_set(c[0], y, c[1], rgb(y, c[0] & 255, c[1] & 255));
    map_copy_world(world.data());
    for(const auto& c : columns) {
        const size_t first = (size_t)map_size_y * (c[0] + map_size_x * c[1]);
        uint32_t column[map_size_y];
        map_copy_column(c[0], c[1], column);
        for(int y : {0, 1, 62, 63}) {
            EXPECT_EQ(column[y], rgb(y, c[0] & 255, c[1] & 255)) << c[0] << "," << y << "," << c[1];
            EXPECT_EQ(world[first + y], rgb(y, c[0] & 255, c[1] & 255)) << c[0] << "," << y << "," << c[1];
        }
    }
}
struct ChunkCase {
    int x, z;
    std::vector<int> chunks;
};

TEST_F(MapTest, EditsQueueTheChunksThatReadTheBlock) {
    const ChunkCase cases[] = {
        {5, 5, {0}},                       // inside a chunk
        {0, 5, {0, 31}},                   // west edge of the map wraps to chunk column 31
        {511, 5, {31, 0}},                 // east edge wraps to chunk column 0
        {5, 0, {0, 992}},                  // north edge wraps to chunk row 31
        {5, 511, {992, 0}},                // south edge wraps to chunk row 0
        {16, 5, {1, 0}},                   // west border of a chunk
        {15, 5, {0, 1}},                   // east border
        {40, 16, {34, 2}},                 // north border
        {40, 47, {66, 98}},                // south border (lz 15 also covers sunlight)
        {16, 16, {33, 32, 1, 0}},          // corner lx 0, lz 0
        {31, 31, {33, 34, 65, 66}},        // corner lx 15, lz 15
        {16, 31, {33, 32, 65, 64}},        // corner lx 0, lz 15
        {31, 16, {33, 34, 1, 2}},          // corner lx 15, lz 0
        {0, 0, {0, 31, 992}},              // map corner: both wraps
        {511, 511, {1023, 992, 31}},       // opposite map corner
        {5, 8, {0, 32}},                   // sunlight reaches the next chunk row
        {5, 6, {0}},                       // ... but not from further back
        {5, 504, {992}},                   // no chunk row after the last one
    };
    for(const auto& c : cases) {
        reported.clear();
        reported_y.clear();
        map_set(c.x, 10, c.z, rgb(1, 1, 1));
        EXPECT_EQ(reported, c.chunks) << "block " << c.x << "," << c.z;
        for(int y : reported_y)
            EXPECT_EQ(y, 10);
    }
}

TEST_F(MapTest, CopiesColumnsWithOrWithoutWrapping) {
    map_set(511, 0, 0, rgb(1, 0, 0));
    map_set(0, 63, 511, rgb(2, 0, 0));
    map_set(1, 5, 1, rgb(3, 0, 0));
    std::vector<uint32_t> copy(3 * 3 * map_size_y);
    // Columns x -1..1, z -1..1 around the map's corner.
    map_copy_columns(-1, -1, 3, 3, 1, copy.data());
    auto at = [&](int dx, int dz, int y) { return copy[((size_t)dz * 3 + dx) * map_size_y + y]; };
    EXPECT_EQ(at(0, 1, 0), rgb(1, 0, 0));  // x -1 -> 511
    EXPECT_EQ(at(1, 0, 63), rgb(2, 0, 0)); // z -1 -> 511
    EXPECT_EQ(at(2, 2, 5), rgb(3, 0, 0));
    EXPECT_EQ(at(2, 2, 4), MAP_AIR);
    map_copy_columns(-1, -1, 3, 3, 0, copy.data());
    EXPECT_EQ(at(0, 1, 0), MAP_AIR);
    EXPECT_EQ(at(1, 0, 63), MAP_AIR);
    EXPECT_EQ(at(2, 2, 5), rgb(3, 0, 0));
}

TEST_F(MapTest, SunlightFollowsTheDiagonal) {
    EXPECT_FLOAT_EQ(map_sunblock(100, 63, 100), 1.0f);
    EXPECT_FLOAT_EQ(map_sunblock(100, 64, 100), 1.0f);
    EXPECT_FLOAT_EQ(map_sunblock(100, 10, 100), 1.0f);
    map_set(100, 11, 99, rgb(1, 1, 1));
    EXPECT_FLOAT_EQ(map_sunblock(100, 10, 100), 109.0f / 127.0f);
    for(int k = 1; k <= 9; k++)
        map_set(100, 10 + k, 100 - k, rgb(1, 1, 1));
    EXPECT_FLOAT_EQ(map_sunblock(100, 10, 100), 37.0f / 127.0f);
    // Near the top the walk ends at the map's top: only k = 1, 2 count.
    for(int k = 1; k <= 2; k++)
        map_set(200, 61 + k, 200 - k, rgb(1, 1, 1));
    EXPECT_FLOAT_EQ(map_sunblock(200, 61, 200), (127.0f - 18 - 16) / 127.0f);
    // Beyond the map's north edge there is only air, no wrap-around.
    for(int k = 1; k <= 9; k++)
        map_set(300, 10 + k, 2 - k >= 0 ? 2 - k : 514 - k, rgb(1, 1, 1));
    EXPECT_FLOAT_EQ(map_sunblock(300, 10, 2), (127.0f - 18 - 16) / 127.0f);
}

TEST_F(MapTest, SunlightFromACopyMatchesTheStore) {
    srand(7);
    for(int k = 0; k < 4000; k++)
        map_set(rand() % 40, rand() % 64, rand() % 40, rgb(9, 9, 9));
    std::vector<uint32_t> copy(18 * 27 * map_size_y);
    // A chunk at the map's north edge with its border and nine rows of sky.
    map_copy_columns(-1, -9, 18, 27, 1, copy.data());
    for(int z = 0; z < 16; z++)
        for(int x = 0; x < 16; x++)
            for(int y = 0; y < 64; y++)
                ASSERT_FLOAT_EQ(map_sunblock_copy(copy.data(), -1, -9, 18, 27, x, y, z), map_sunblock(x, y, z))
                    << x << "," << y << "," << z;
}

TEST(MapCubeLine, TableOfLines) {
    struct {
        int from[3], to[3], count;
    } cases[] = {
        {{4, 5, 6}, {4, 5, 6}, 1},
        {{0, 0, 0}, {100, 0, 0}, 64},
        {{0, 0, 0}, {5, 5, 5}, 16},
        {{10, 10, 10}, {7, 12, 10}, 6},
        {{1, 0, 0}, {-5, 0, 0}, 2},   // leaves the map at x = -1
        {{0, 0, 62}, {0, 0, 70}, 2},  // leaves below the bottom
        {{0, 511, 0}, {0, 515, 0}, 1},
    };
    for(const auto& c : cases) {
        int32_t cells[64 * 3];
        int n = map_cube_line(c.from[0], c.from[1], c.from[2], c.to[0], c.to[1], c.to[2], cells);
        EXPECT_EQ(n, c.count);
        EXPECT_EQ(map_cube_line(c.from[0], c.from[1], c.from[2], c.to[0], c.to[1], c.to[2], nullptr), n);
        EXPECT_EQ(cells[0], c.from[0]);
        EXPECT_EQ(cells[1], c.from[1]);
        EXPECT_EQ(cells[2], c.from[2]);
        for(int k = 1; k < n; k++) {
            int moved = 0;
            for(int i = 0; i < 3; i++)
                moved += abs(cells[k * 3 + i] - cells[(k - 1) * 3 + i]);
            EXPECT_EQ(moved, 1) << "cells must touch by a face, step " << k;
        }
        bool short_line = abs(c.to[0] - c.from[0]) + abs(c.to[1] - c.from[1]) + abs(c.to[2] - c.from[2]) < 64;
        bool inside = c.to[0] >= 0 && c.to[0] < 512 && c.to[1] >= 0 && c.to[1] < 512 && c.to[2] >= 0 && c.to[2] < 64;
        if(short_line && inside) {
            EXPECT_EQ(cells[(n - 1) * 3 + 0], c.to[0]);
            EXPECT_EQ(cells[(n - 1) * 3 + 1], c.to[1]);
            EXPECT_EQ(cells[(n - 1) * 3 + 2], c.to[2]);
        }
    }
    int32_t cells[64 * 3];
    ASSERT_EQ(map_cube_line(0, 0, 0, 100, 0, 0, cells), 64);
    for(int k = 0; k < 64; k++)
        EXPECT_EQ(cells[k * 3], k);
}

TEST_F(MapTest, DamageAccumulatesPerBlockAndExpires) {
    const int hits[] = {30, 60, 90, 100};
    for(int k = 0; k < 4; k++)
        EXPECT_EQ(map_damage_at(1, 2, 3, 30, 100.0f + k), hits[k]);
    // Another block gets the next free slot; a fresh hit over 100 breaks it.
    EXPECT_EQ(map_damage_at(4, 5, 6, 250, 104.0f), 100);
    EXPECT_EQ(map_damage_slots[1].x, 4);
    // After more than ten seconds the old damage is forgotten.
    EXPECT_EQ(map_damage_at(1, 2, 3, 20, 114.5f), 20);
    EXPECT_EQ(map_damage_at(1, 2, 3, 20, 124.5f), 40);
    // With every slot live, slot 0 is taken over.
    for(int k = 0; k < MAP_DAMAGE_SLOTS; k++)
        map_damage_at(k, 10, 10, 10, 130.0f);
    EXPECT_EQ(map_damage_at(99, 10, 10, 10, 131.0f), 10);
    EXPECT_EQ(map_damage_slots[0].x, 99);
    // A slot the overlay reset (time 0) is free again.
    map_damage_slots[3].time = 0.0f;
    map_damage_at(77, 10, 10, 10, 132.0f);
    EXPECT_EQ(map_damage_slots[3].x, 77);
}

// ---- VXL decoding ----

// A whole map: the given columns first (in file order), air columns after.
std::vector<uint8_t> vxl_map(const std::vector<std::vector<uint8_t>>& columns) {
    std::vector<uint8_t> data;
    for(const auto& c : columns)
        data.insert(data.end(), c.begin(), c.end());
    for(size_t k = columns.size(); k < (size_t)map_size_x * map_size_z; k++)
        data.insert(data.end(), {0, 64, 63, 0});
    return data;
}

void push_color(std::vector<uint8_t>& out, uint32_t c) {
    out.insert(out.end(), {(uint8_t)(c >> 16), (uint8_t)(c >> 8), (uint8_t)c, 0x7F});
}

std::vector<uint8_t> span(int n, int s, int e, int a, const std::vector<uint32_t>& colors) {
    std::vector<uint8_t> out = {(uint8_t)n, (uint8_t)s, (uint8_t)e, (uint8_t)a};
    for(uint32_t c : colors)
        push_color(out, c);
    return out;
}

std::vector<uint8_t> join(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> out;
    for(const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

const uint8_t underground_table[9][3] = {
    {80, 96, 80}, {96, 88, 72}, {112, 80, 64}, {128, 72, 56}, {112, 64, 48},
    {96, 56, 40}, {80, 48, 32}, {64, 40, 24}, {48, 32, 16},
};

// True when v is the underground colour of VXL depth d in column (x, y) for
// some noise value 0..7.
bool is_underground(uint32_t v, int x, int y, int d) {
    int base[3];
    for(int i = 0; i < 3; i++) {
        int a = underground_table[d / 8][i], b = underground_table[d / 8 + 1][i];
        base[i] = a + (b - a) * (d % 8) / 8;
    }
    base[0] += abs(x % 8 - 4) * 4;
    base[1] += abs(y % 8 - 4) * 4;
    base[2] += abs(d % 8 - 4) * 4;
    int n = (int)(v & 0xFF) - base[0];
    return n >= 0 && n < 8 && rgb(base[0] + n, base[1] + n, base[2] + n) == v;
}

struct Store {
    std::vector<uint32_t> blocks = std::vector<uint32_t>(STORE_BLOCKS, 0x12345678);
    // Block at VXL column (x, y), depth d.
    uint32_t vxl(int x, int y, int d) const { return blocks[map_index(x, 63 - d, y)]; }
};

const uint32_t RED = rgb(255, 0, 0), GREEN = rgb(0, 255, 0), BLUE = rgb(0, 0, 255), WHITE = rgb(250, 250, 250);

// Expected contents of one column by depth: 'a' air, 'u' underground, or a
// colour.
struct Expect {
    char kind;
    uint32_t color;
};

void expect_column(const Store& s, int x, int y, const std::vector<Expect>& by_depth) {
    for(int d = 0; d < 64; d++) {
        uint32_t v = s.vxl(x, y, d);
        const Expect& e = by_depth[d];
        if(e.kind == 'a')
            EXPECT_EQ(v, MAP_AIR) << "depth " << d;
        else if(e.kind == 'u')
            EXPECT_TRUE(is_underground(v, x, y, d)) << "depth " << d << " value " << std::hex << v;
        else
            EXPECT_EQ(v, e.color) << "depth " << d;
    }
}

std::vector<Expect> column_of(std::initializer_list<std::pair<int, Expect>> runs) {
    // runs: (first depth, what) in increasing depth; each lasts to the next.
    std::vector<Expect> out(64, Expect{'a', 0});
    std::vector<std::pair<int, Expect>> r(runs);
    for(size_t k = 0; k < r.size(); k++) {
        int end = k + 1 < r.size() ? r[k + 1].first : 64;
        for(int d = r[k].first; d < end; d++)
            out[d] = r[k].second;
    }
    return out;
}

TEST(MapVxl, SingleSpanColumn) {
    Store s;
    auto data = vxl_map({span(0, 10, 12, 0, {RED, GREEN, BLUE})});
    ASSERT_TRUE(map_vxl_load(data.data(), data.size(), s.blocks.data()));
    expect_column(s, 0, 0,
                  column_of({{0, {'a', 0}}, {10, {'c', RED}}, {11, {'c', GREEN}}, {12, {'c', BLUE}}, {13, {'u', 0}}}));
    expect_column(s, 1, 0, column_of({{0, {'a', 0}}}));
    expect_column(s, 511, 511, column_of({{0, {'a', 0}}}));
}

TEST(MapVxl, SpansWithBottomColoursAndAirGaps) {
    Store s;
    // Span 1: top 5..6, two bottom colours above the air that starts at 20;
    // span 2: top 30, then solid to the bottom.
    auto column = join({span(5, 5, 6, 0, {RED, GREEN, BLUE, WHITE}), span(0, 30, 30, 20, {RED})});
    auto data = vxl_map({span(0, 63, 63, 0, {GREEN}), column});
    ASSERT_TRUE(map_vxl_load(data.data(), data.size(), s.blocks.data()));
    expect_column(s, 0, 0, column_of({{0, {'a', 0}}, {63, {'c', GREEN}}}));
    expect_column(s, 1, 0,
                  column_of({{0, {'a', 0}},
                             {5, {'c', RED}},
                             {6, {'c', GREEN}},
                             {7, {'u', 0}},
                             {18, {'c', BLUE}},
                             {19, {'c', WHITE}},
                             {20, {'a', 0}},
                             {30, {'c', RED}},
                             {31, {'u', 0}}}));
}

TEST(MapVxl, AirToTheBottomAndEmptyTopRuns) {
    Store s;
    // A floating slab 3..4 with air below it to the bottom: the last span
    // starts below the map. Then a column whose only span has no colours
    // (E = S - 1): air above 40, hidden solid from 40 down.
    auto floating = join({span(3, 3, 4, 0, {RED, BLUE}), span(0, 64, 63, 5, {})});
    auto data = vxl_map({floating, span(0, 40, 39, 0, {})});
    ASSERT_TRUE(map_vxl_load(data.data(), data.size(), s.blocks.data()));
    expect_column(s, 0, 0, column_of({{0, {'a', 0}}, {3, {'c', RED}}, {4, {'c', BLUE}}, {5, {'a', 0}}}));
    expect_column(s, 1, 0, column_of({{0, {'a', 0}}, {40, {'u', 0}}}));
}

TEST(MapVxl, UndergroundColoursFollowDepthAndColumn) {
    Store s;
    // Columns solid from the top with a single colour at depth 0, at several
    // positions so the ripple of x and y is exercised.
    std::vector<std::vector<uint8_t>> columns;
    for(int k = 0; k < 520; k++)
        columns.push_back(span(0, 0, 0, 0, {RED}));
    auto data = vxl_map(columns);
    ASSERT_TRUE(map_vxl_load(data.data(), data.size(), s.blocks.data()));
    const int probe[][2] = {{0, 0}, {3, 0}, {4, 0}, {7, 0}, {511, 0}, {0, 1}, {7, 1}};
    for(const auto& p : probe)
        expect_column(s, p[0], p[1], column_of({{0, {'c', RED}}, {1, {'u', 0}}}));
    // Depth 4 of column (4, 0): table row 0 halfway to row 1, no ripple but
    // the depth's own (|4 - 4| = 0) ... so exactly (88, 92 + 0, 76) + noise.
    uint32_t v = s.vxl(4, 0, 4);
    int n = (int)(v & 0xFF) - 88;
    EXPECT_EQ(v, rgb(88 + n, 92 + 16 + n, 76 + n));
}

TEST(MapVxl, CorruptHeadersNeverLoopOrOverrun) {
    Store s;
    // E far below S counts as no colours; spans of N = 1 whose colours run
    // into the next header, and a span reaching below the map, are read as
    // they stand. Column 1 swallows the bytes of the air columns after it, so
    // the data runs out before the last column.
    auto data = vxl_map({span(0, 50, 2, 0, {}), span(1, 0, 0, 0, {}), span(1, 0, 0, 9, {}), span(0, 70, 80, 0, {})});
    EXPECT_FALSE(map_vxl_load(data.data(), data.size(), s.blocks.data()));
    expect_column(s, 0, 0, column_of({{0, {'a', 0}}, {50, {'u', 0}}}));
    expect_column(s, 1, 0, column_of({{0, {'a', 0}}}));
}

// Decodes every prefix of a map whose first columns hold every kind of span
// and checks that the columns before the cut are whole, the cut column keeps
// its decoded part and everything after it is air.
TEST(MapVxl, EveryPrefixOfASmallMapStopsCleanly) {
    std::vector<std::vector<uint8_t>> columns = {
        join({span(5, 5, 6, 0, {RED, GREEN, BLUE, WHITE}), span(0, 30, 30, 20, {RED})}),
        span(0, 10, 12, 0, {RED, GREEN, BLUE}),
        join({span(3, 3, 4, 0, {RED, BLUE}), span(0, 64, 63, 5, {})}),
        span(0, 0, 0, 0, {WHITE}),
    };
    auto data = vxl_map(columns);
    Store full;
    ASSERT_TRUE(map_vxl_load(data.data(), data.size(), full.blocks.data()));
    size_t interesting = 0;
    for(const auto& c : columns)
        interesting += c.size();
    Store s;
    for(size_t length = 0; length <= interesting + 8; length++) {
        // A private copy of the prefix, so AddressSanitizer sees any read past it.
        std::vector<uint8_t> prefix(data.begin(), data.begin() + (long)length);
        ASSERT_FALSE(map_vxl_load(prefix.data(), prefix.size(), s.blocks.data())) << length;
        size_t offset = 0;
        int column = 0;
        while(column < 8 && offset + (column < 4 ? columns[column].size() : 4) <= length)
            offset += column < 4 ? columns[column].size() : 4, column++;
        for(int c = 0; c < column; c++)
            for(int d = 0; d < 64; d++) {
                uint32_t a = s.vxl(c, 0, d), b = full.vxl(c, 0, d);
                ASSERT_TRUE(a == b || (is_underground(a, c, 0, d) && is_underground(b, c, 0, d)))
                    << "prefix " << length << " column " << c << " depth " << d;
            }
        // The column cut off: decoded heights keep their colours, the rest is
        // solid or as far as it got; after it, air.
        for(int c = column + 1; c < 10; c++)
            for(int d = 0; d < 64; d++)
                ASSERT_EQ(s.vxl(c, 0, d), MAP_AIR) << "prefix " << length << " column " << c;
        ASSERT_EQ(s.vxl(511, 511, 63), MAP_AIR);
    }
}

TEST(MapVxl, RandomBytesAreSurvived) {
    Store s;
    srand(11);
    for(int round = 0; round < 24; round++) {
        std::vector<uint8_t> junk((size_t)(rand() % 65536) + 1);
        for(auto& b : junk)
            b = (uint8_t)rand();
        map_vxl_load(junk.data(), junk.size(), s.blocks.data());
    }
    EXPECT_FALSE(map_vxl_load(nullptr, 0, s.blocks.data()));
    EXPECT_EQ(s.vxl(0, 0, 0), MAP_AIR);
}

TEST(MapVxl, TrailingBytesAreIgnored) {
    Store s;
    auto data = vxl_map({span(0, 10, 10, 0, {RED})});
    data.insert(data.end(), {1, 2, 3, 4, 5});
    EXPECT_TRUE(map_vxl_load(data.data(), data.size(), s.blocks.data()));
    EXPECT_EQ(s.vxl(0, 0, 10), RED);
}

TEST_F(MapTest, LoadIntoTheStoreReplacesTheMapAndLeavesEveryLockFree) {
    map_set(3, 3, 3, RED);
    auto data = vxl_map({span(0, 63, 63, 0, {BLUE})});
    ASSERT_TRUE(map_vxl_load_world(data.data(), data.size()));
    EXPECT_EQ(map_get(3, 3, 3), MAP_AIR);
    EXPECT_EQ(map_get(0, 0, 0), BLUE);
    // Every lock was released again.
    for(int k = 0; k < map_size_x * map_size_z; k += 4099) {
        ASSERT_TRUE(map_column_locks[k].try_lock());
        map_column_locks[k].unlock();
    }
}

// Zeroing a range of a static table that starts and ends inside pages:
// every byte of the range reads zero, the bytes around it are kept, and the
// whole pages inside are no longer resident.
alignas(4096) static unsigned char pages_table[16 * 4096];
TEST(Pages, ZeroClearsTheRangeKeepsTheRestAndGivesTheWholePagesBack) {
    const size_t page = (size_t)sysconf(_SC_PAGESIZE);
    ASSERT_EQ(sizeof(pages_table) % page, 0u);
    memset(pages_table, 0xA5, sizeof(pages_table));
    const size_t from = page / 2 + 3, to = sizeof(pages_table) - page / 3;
    pages_zero(pages_table + from, to - from);
    for(size_t k = 0; k < sizeof(pages_table); k++)
        ASSERT_EQ(pages_table[k], k >= from && k < to ? 0 : 0xA5) << k;
    memset(pages_table, 0xA5, sizeof(pages_table));
    pages_zero(pages_table + from, to - from);
    std::vector<unsigned char> in(sizeof(pages_table) / page);
    ASSERT_EQ(mincore(pages_table, sizeof(pages_table), in.data()), 0);
    EXPECT_TRUE(in.front() & 1);
    EXPECT_TRUE(in.back() & 1);
    for(size_t k = 1; k + 1 < in.size(); k++)
        EXPECT_FALSE(in[k] & 1) << "page " << k;
    // Less than a page: cleared in place.
    pages_zero(pages_table + 5, 7);
    EXPECT_EQ(pages_table[4], 0xA5);
    EXPECT_EQ(pages_table[5], 0);
    EXPECT_EQ(pages_table[11], 0);
    EXPECT_EQ(pages_table[12], 0xA5);
}

// A released store gives its memory back and reads as air through every
// reader without touching a page; a block set or a map loaded brings it
// back as after map_init.
TEST_F(MapTest, ReleasedStoreHoldsNoPageReadsAirAndComesBackOnWriteOrLoad) {
    auto data = vxl_map({span(0, 63, 63, 0, {BLUE})});
    ASSERT_TRUE(map_vxl_load_world(data.data(), data.size()));
    EXPECT_GT(map_store_resident_bytes(), 0u);

    map_release();
    EXPECT_TRUE(map_store_blank);
    EXPECT_EQ(map_store_resident_bytes(), 0u);
    uint32_t column[map_size_y];
    std::vector<uint32_t> copy(3 * 3 * map_size_y, 0u);
    for(int x : {0, 1, 300, 511}) {
        EXPECT_EQ(map_get(x, 0, 0), MAP_AIR) << x;
        EXPECT_EQ(map_get_main(x, 0, 0), MAP_AIR) << x;
        map_copy_column(x, 0, column);
        EXPECT_TRUE(std::all_of(column, column + map_size_y, [](uint32_t c) { return c == MAP_AIR; })) << x;
        map_copy_columns(x - 1, -1, 3, 3, 1, copy.data());
        EXPECT_TRUE(std::all_of(copy.begin(), copy.end(), [](uint32_t c) { return c == MAP_AIR; })) << x;
        EXPECT_EQ(map_sunblock(x, 0, 20), 1.0f) << x;
    }
    EXPECT_EQ(map_store_resident_bytes(), 0u);
    map_release(); // twice is fine
    EXPECT_TRUE(reported.empty());

    // An edit lands in a world of air and reports its chunk as ever.
    map_set(9, 5, 7, RED);
    EXPECT_FALSE(map_store_blank);
    EXPECT_EQ(map_get(9, 5, 7), RED);
    EXPECT_EQ(map_get(9, 4, 7), MAP_AIR);
    EXPECT_EQ(map_get_main(0, 0, 0), MAP_AIR);
    ASSERT_FALSE(reported.empty());
    EXPECT_EQ(reported[0], 0);

    map_release();
    const int32_t cells[] = {2, 3, 4, 40, 3, 4};
    map_set_cells(cells, 2, GREEN);
    EXPECT_EQ(map_get(2, 3, 4), GREEN);
    EXPECT_EQ(map_get(40, 3, 4), GREEN);
    EXPECT_EQ(map_get(3, 3, 4), MAP_AIR);

    map_release();
    ASSERT_TRUE(map_vxl_load_world(data.data(), data.size()));
    EXPECT_FALSE(map_store_blank);
    EXPECT_EQ(map_get(0, 0, 0), BLUE);
    EXPECT_EQ(map_get_main(0, 0, 0), BLUE);
    EXPECT_EQ(map_get(2, 3, 4), MAP_AIR);
}

// ---- the decoder against a plain one written from the format ----

// The program's generator, to follow lcg_rand from a known state.
struct Lcg {
    uint32_t state;
    int next() {
        state = state * 214013u + 2531011u;
        return (int)(state >> 16 & 0x7FFF);
    }
};

// Every block of the store, as the workers read it (map_copy_columns),
// against a plain store: the number of blocks that differ.
size_t blocks_differing(const std::vector<uint32_t>& plain) {
    std::vector<uint32_t> row((size_t)map_size_x * map_size_y);
    size_t differ = 0;
    for(int z = 0; z < map_size_z; z++) {
        map_copy_columns(0, z, map_size_x, 1, 0, row.data());
        const uint32_t* want = plain.data() + map_index(0, 0, z);
        for(size_t k = 0; k < row.size(); k++)
            differ += row[k] != want[k];
    }
    return differ;
}

// Random edits, the same on the store and on a plain one, over a loaded
// map, over a store given back, and over a map loaded into a store given
// back: the store always equals the plain one block for block, and every
// single read agrees.
TEST_F(MapTest, StoreGivenBackAndEditedEqualsAPlainStoreBlockForBlock) {
    map_chunk_listener = nullptr;
    const std::vector<uint8_t> vxl = testmap_vxl(testmap_generate(5, 8));
    std::vector<uint32_t> plain(STORE_BLOCKS);
    Lcg random = {12345u};
    auto edit = [&](int count) {
        for(int k = 0; k < count; k++) {
            int x = (random.next() * 7) % map_size_x, y = random.next() % map_size_y;
            int z = (random.next() * 11) % map_size_z;
            uint32_t color = random.next() % 4 == 0 ? MAP_AIR : (uint32_t)random.next() * 517u & 0xFFFFFFu;
            if(k % 2) {
                map_set(x, y, z, color);
            } else {
                const int32_t cells[] = {x, y, z, (x + 1) % map_size_x, y, z};
                map_set_cells(cells, 2, color);
                plain[map_index((x + 1) % map_size_x, y, z)] = color;
            }
            plain[map_index(x, y, z)] = color;
            ASSERT_EQ(map_get(x, y, z), color);
            ASSERT_EQ(map_get_main(x, y, z), color);
        }
    };
    const char* steps[] = {"loaded", "given back", "loaded after given back"};
    for(const char* step : steps) {
        if(step != steps[0])
            map_release();
        if(step == steps[1]) {
            std::fill(plain.begin(), plain.end(), MAP_AIR);
        } else {
            ASSERT_TRUE(map_vxl_load_world(vxl.data(), vxl.size()));
            // The underground colours are drawn anew by each load.
            map_copy_world(plain.data());
        }
        EXPECT_EQ(blocks_differing(plain), 0u) << step;
        edit(500);
        EXPECT_EQ(blocks_differing(plain), 0u) << step << ", edited";
    }
}

// Depth d of a column being decoded (index by height).
void plain_put(uint32_t* column, int d, uint32_t v) {
    if(d >= 0 && d < 64)
        column[63 - d] = v;
}

uint32_t plain_color(const uint8_t* p) {
    return rgb(p[2], p[1], p[0]);
}

// One column's spans from `pos`, block by block; false when the data ends
// first (what was decoded stays).
bool plain_column(const std::vector<uint8_t>& data, size_t* pos, uint32_t* column) {
    size_t p = *pos, length = data.size();
    for(int h = 0;;) {
        if(p + 4 > length)
            return false;
        int n = data[p], s = data[p + 1], e = data[p + 2];
        for(int d = h; d < s; d++)
            plain_put(column, d, MAP_AIR);
        int top = std::max(e - s + 1, 0);
        for(int i = 0; i < top; i++) {
            if(p + 8 + 4 * (size_t)i > length)
                return false;
            plain_put(column, s + i, plain_color(&data[p + 4 + 4 * (size_t)i]));
        }
        if(n == 0) {
            *pos = p + 4 + 4 * (size_t)top;
            return true;
        }
        size_t next = p + 4 * (size_t)n;
        if(next + 4 > length)
            return false;
        int a = data[next + 3], bottom = n - 1 - top;
        for(int i = 0; i < bottom; i++)
            plain_put(column, a - bottom + i, plain_color(&data[p + 4 + 4 * (size_t)(top + i)]));
        h = a;
        p = next;
    }
}

// The whole map as the decoder must produce it, drawing from g as it
// must: sixteen tables of underground colours (table, depth, column of a
// group of sixteen), then one table per group as the group starts.
bool plain_decode(const std::vector<uint8_t>& data, std::vector<uint32_t>& out, Lcg* g) {
    static uint32_t ground[16][16][64];
    for(int t = 0; t < 16; t++)
        for(int d = 0; d < 64; d++)
            for(int k = 0; k < 16; k++) {
                int a[3], n = g->next() % 8;
                for(int i = 0; i < 3; i++) {
                    int lo = underground_table[d / 8][i], hi = underground_table[d / 8 + 1][i];
                    a[i] = lo + (hi - lo) * (d % 8) / 8 + n;
                }
                ground[t][k][63 - d] = rgb(a[0] + abs(k % 8 - 4) * 4, a[1], a[2] + abs(d % 8 - 4) * 4);
            }
    std::fill(out.begin(), out.end(), MAP_AIR);
    size_t pos = 0;
    int table = 0;
    for(int c = 0; c < map_size_x * map_size_z; c++) {
        if(c % 16 == 0)
            table = g->next() % 16;
        uint32_t* column = &out[(size_t)c * 64];
        if(pos + 4 > data.size())
            return false; // cut before its first header: air
        for(int h = 0; h < 64; h++)
            column[h] = ground[table][c % 16][h] + ((uint32_t)abs(c / map_size_x % 8 - 4) * 4 << 8);
        if(!plain_column(data, &pos, column))
            return false;
    }
    return true;
}

// A map whose columns cycle through the given ones.
std::vector<uint8_t> cycled_map(const std::vector<std::vector<uint8_t>>& columns) {
    std::vector<uint8_t> out;
    for(int c = 0; c < map_size_x * map_size_z; c++)
        out.insert(out.end(), columns[c % columns.size()].begin(), columns[c % columns.size()].end());
    return out;
}

struct DecodeCase {
    const char* name;
    std::vector<uint8_t> data;
};

std::vector<DecodeCase> decode_cases() {
    std::vector<uint8_t> real = testmap_vxl(testmap_generate(5, 8));
    std::vector<uint8_t> noisy = testmap_vxl(testmap_generate(77, 48));
    std::vector<uint8_t> junk(65536);
    srand(5);
    for(auto& b : junk)
        b = (uint8_t)rand();
    // Odd columns, side by side: all air; a top run ending at the bottom;
    // an empty top run (S > E); a bottom colour above the top of the map
    // and a span whose air starts above its own top; heights below the
    // bottom of the map, for top and for bottom colours.
    std::vector<std::vector<uint8_t>> odd = {
        span(0, 64, 63, 0, {}),
        span(0, 60, 63, 0, {RED, GREEN, BLUE, WHITE}),
        join({span(1, 9, 8, 0, {}), span(0, 20, 20, 15, {RED})}),
        join({span(3, 2, 2, 0, {RED, BLUE}), span(0, 1, 1, 0, {GREEN})}),
        span(0, 62, 66, 0, {RED, GREEN, BLUE, WHITE, RED}),
        join({span(3, 10, 10, 0, {RED, BLUE}), span(0, 64, 63, 70, {})}),
    };
    // A span whose length leaves no room for its own top colours: the next
    // header lies inside them, and the rest of the map is read from there.
    std::vector<uint8_t> short_span = join({span(1, 5, 7, 0, {RED, GREEN, BLUE}), real});
    std::vector<DecodeCase> cases = {
        {"generated", real},
        {"generated with scattered colours", noisy},
        {"odd columns", cycled_map(odd)},
        {"trailing bytes", join({real, {1, 2, 3, 4, 5}})},
        {"span shorter than its colours", short_span},
        {"random bytes", junk},
        {"empty", {}},
    };
    for(size_t cut : {(size_t)3, (size_t)4097, real.size() / 2, real.size() - 1})
        cases.push_back({"generated, cut", std::vector<uint8_t>(real.begin(), real.begin() + (long)cut)});
    return cases;
}

// The store is exactly the plain decoder's, block for block, for the same
// state of the generator, and the generator is left where the plain decoder
// leaves it: whatever draws next (gun spread, a recorded game played back)
// sees the same numbers either way.
TEST_F(MapTest, DecoderMatchesAPlainOneBlockForBlockAndDrawsTheSameNumbers) {
    std::vector<uint32_t> expected(STORE_BLOCKS);
    Store s;
    int k = 0;
    for(const DecodeCase& c : decode_cases()) {
        SCOPED_TRACE(c.name);
        Lcg g{lcg_state_get()};
        bool plain_ok = plain_decode(c.data, expected, &g);
        // Every other case into the shared store, behind its gate.
        if(k++ % 2) {
            EXPECT_EQ(map_vxl_load_world(c.data.data(), c.data.size()), plain_ok);
            map_copy_world(s.blocks.data());
        } else {
            EXPECT_EQ(map_vxl_load(c.data.data(), c.data.size(), s.blocks.data()), plain_ok);
        }
        EXPECT_EQ(memcmp(s.blocks.data(), expected.data(), STORE_BLOCKS * sizeof(uint32_t)), 0);
        EXPECT_EQ(lcg_state_get(), g.state);
    }
}

} // namespace
