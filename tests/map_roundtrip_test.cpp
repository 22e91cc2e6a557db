// Generated maps through the VXL encoder and decoder, and the map files the
// build puts in the run directory.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <cstdio>
#include <vector>

#include "../tools/mapgen.h"
#include "file.h"
#include "lcg.h"
#include "map.h"
#include "testmap.h"

namespace {

constexpr size_t STORE_BLOCKS = (size_t)map_size_x * map_size_y * map_size_z;

struct Store {
    std::vector<uint32_t> blocks = std::vector<uint32_t>(STORE_BLOCKS);
    uint32_t at(int x, int y, int z) const {
        x = mapgen_wrap(x, map_size_x);
        z = mapgen_wrap(z, map_size_z);
        return blocks[map_index(x, y, z)];
    }
    bool solid(int x, int y, int z) const {
        if(y < 0)
            return true; // below the map
        if(y >= map_size_y)
            return false; // the sky
        return at(x, y, z) != MAP_AIR;
    }
    // A block that can be seen: air on any of its six sides.
    bool seen(int x, int y, int z) const {
        return solid(x, y, z)
            && (!solid(x, y + 1, z) || !solid(x, y - 1, z) || !solid(x + 1, y, z) || !solid(x - 1, y, z)
                || !solid(x, y, z + 1) || !solid(x, y, z - 1));
    }
};

// Generated once per test program: generation is the slow part here.
const Store& generated(int kind, uint32_t seed) {
    static Store* cache[2][8];
    Store*& slot = cache[kind][seed % 8];
    if(!slot) {
        slot = new Store;
        mapgen_generate(seed, kind, slot->blocks.data());
    }
    return *slot;
}

struct Vxl {
    uint8_t* data = nullptr;
    size_t length = 0;
    explicit Vxl(const Store& s) { data = map_vxl_encode(s.blocks.data(), &length); }
    std::vector<uint8_t> bytes() const { return std::vector<uint8_t>(data, data + length); }
    ~Vxl() { free(data); }
    Vxl(const Vxl&) = delete;
    Vxl& operator=(const Vxl&) = delete;
};

// Every block keeps its solidity, every block that can be seen its colour.
void expect_same_world(const Store& original, const Store& decoded) {
    size_t wrong_solid = 0, wrong_color = 0;
    for(int y = 0; y < map_size_y; y++)
        for(int z = 0; z < map_size_z; z++)
            for(int x = 0; x < map_size_x; x++) {
                uint32_t a = original.at(x, y, z), b = decoded.at(x, y, z);
                if((a == MAP_AIR) != (b == MAP_AIR)) {
                    if(wrong_solid++ < 5)
                        ADD_FAILURE() << "solidity differs at " << x << "," << y << "," << z;
                } else if(a != b && original.seen(x, y, z)) {
                    if(wrong_color++ < 5)
                        ADD_FAILURE() << "colour differs at " << x << "," << y << "," << z;
                }
            }
    EXPECT_EQ(wrong_solid, 0u);
    EXPECT_EQ(wrong_color, 0u);
}

struct Case {
    const char* name;
    int kind;
    uint32_t seed;
};

class Roundtrip : public ::testing::TestWithParam<Case> {};

TEST_P(Roundtrip, EncodeDecodeKeepsTheWorldAndReencodesByteForByte) {
    const Store& original = generated(GetParam().kind, GetParam().seed);
    Store decoded;
    Vxl first(original);
    ASSERT_TRUE(map_vxl_load(first.data, first.length, decoded.blocks.data()));
    expect_same_world(original, decoded);
    Vxl second(decoded);
    ASSERT_EQ(first.length, second.length);
    EXPECT_EQ(memcmp(first.data, second.data, first.length), 0);
}

INSTANTIATE_TEST_SUITE_P(GeneratedMaps, Roundtrip,
                         ::testing::Values(Case{"meadow", MAPGEN_SMALL, 3}, Case{"hills", MAPGEN_REALISTIC, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Roundtrip, EveryBlockExplicitOrHiddenAndOddShapesSurvive) {
    // Shapes the generator rarely makes: floating blocks with air down to
    // the bottom, the top layer, hidden blocks inside a wall of seen ones,
    // one-block gaps, and the map's wrap-around edges.
    Store original, decoded;
    for(auto& b : original.blocks)
        b = MAP_AIR;
    uint32_t next = 1;
    auto put = [&](int x, int y, int z) { original.blocks[map_index(x, y, z)] = next++ & 0xFFFFFF; };
    for(int y = 0; y < 64; y++)
        put(0, y, 0); // a full column at the corner
    for(int y = 30; y < 40; y++)
        for(int z = 509; z < 512; z++)
            for(int x = 509; x < 512; x++)
                put(x, y, z); // floating cube on the far corner, touching column 0 across the edge
    for(int y = 0; y < 64; y += 2)
        put(100, y, 100); // every other height
    for(int y = 0; y < 20; y++)
        for(int z = 200; z < 205; z++)
            for(int x = 200; x < 205; x++)
                put(x, y, z); // a block with a hidden core
    put(300, 63, 300);
    Vxl first(original);
    ASSERT_TRUE(map_vxl_load(first.data, first.length, decoded.blocks.data()));
    expect_same_world(original, decoded);
    Vxl second(decoded);
    ASSERT_EQ(first.length, second.length);
    EXPECT_EQ(memcmp(first.data, second.data, first.length), 0);
}

TEST(GeneratedMaps, SameSeedSameMapOtherSeedOtherMap) {
    const Store& a = generated(MAPGEN_REALISTIC, 1);
    Store b;
    mapgen_generate(1, MAPGEN_REALISTIC, b.blocks.data());
    EXPECT_TRUE(a.blocks == b.blocks);
    mapgen_generate(2, MAPGEN_REALISTIC, b.blocks.data());
    EXPECT_FALSE(a.blocks == b.blocks);
}

// The build's maps are what the generator makes, of a realistic size, and
// have hills, water, overhangs and many colours.
TEST(GeneratedMaps, RunDirectoryMapsMatchTheGenerator) {
    struct {
        const char* file;
        int kind;
        uint32_t seed;
        size_t min_bytes;
    } maps[] = {{"hills.vxl", MAPGEN_REALISTIC, 1, 3u << 20}, {"meadow.vxl", MAPGEN_SMALL, 3, 1u << 20}};
    for(const auto& m : maps) {
        // Formatted, not concatenated: GCC 12 at -O3 warns falsely on the
        // inlined string copies.
        char path_text[4096];
        snprintf(path_text, sizeof(path_text), "%s/maps/%s", CUBEWARD_RUN_DIR, m.file);
        std::string path = path_text;
        ASSERT_TRUE(file_exists(path.c_str())) << path;
        size_t size = 0;
        uint8_t* data = (uint8_t*)file_load_size(path.c_str(), &size);
        Vxl expected(generated(m.kind, m.seed));
        EXPECT_GE(size, m.min_bytes) << m.file;
        ASSERT_EQ(size, expected.length) << m.file;
        EXPECT_EQ(memcmp(data, expected.data, size), 0) << m.file;
        free(data);
    }
    const Store& hills = generated(MAPGEN_REALISTIC, 1);
    int highest = 0, water_columns = 0, overhangs = 0;
    std::vector<bool> colors(1 << 24);
    size_t distinct = 0;
    for(int z = 0; z < 512; z++)
        for(int x = 0; x < 512; x++) {
            bool air_seen = false;
            for(int y = 63; y >= 0; y--) {
                uint32_t c = hills.at(x, y, z);
                if(c == MAP_AIR) {
                    air_seen = air_seen || y < 63;
                    continue;
                }
                if(!colors[c & 0xFFFFFF]) {
                    colors[c & 0xFFFFFF] = true;
                    distinct++;
                }
                highest = y > highest ? y : highest;
                // Solid above air further down: a roof, a balcony, a cave.
                if(y > 0 && hills.at(x, y - 1, z) == MAP_AIR)
                    overhangs++;
            }
            uint32_t low = hills.at(x, 2, z);
            if(low != MAP_AIR && (low >> 16 & 0xFF) > 150 && (low & 0xFF) < 60)
                water_columns++;
        }
    EXPECT_GT(highest, 40);
    EXPECT_GT(water_columns, 10000);
    EXPECT_GT(overhangs, 10000);
    EXPECT_GT(distinct, 1000u);
}

// Cuts of a real map at places spread over the whole file, inside headers
// and inside colour runs: the decoder stops there and keeps what it read.
TEST(GeneratedMaps, CutsAnywhereInARealMapKeepTheColumnsBeforeTheCut) {
    const Store& s = generated(MAPGEN_SMALL, 3);
    Store full, cut;
    Vxl vxl(s);
    ASSERT_TRUE(map_vxl_load(vxl.data, vxl.length, full.blocks.data()));
    // Column start offsets, to know which columns a cut leaves whole.
    std::vector<size_t> starts;
    for(size_t pos = 0; starts.size() < (size_t)map_size_x * map_size_z;) {
        starts.push_back(pos);
        while(vxl.data[pos] != 0)
            pos += 4u * vxl.data[pos];
        pos += 4u * (size_t)(vxl.data[pos + 2] - vxl.data[pos + 1] + 2);
    }
    srand(5);
    for(int round = 0; round < 12; round++) {
        size_t length = (size_t)rand() % vxl.length;
        std::vector<uint8_t> prefix(vxl.data, vxl.data + length);
        ASSERT_FALSE(map_vxl_load(prefix.data(), prefix.size(), cut.blocks.data()));
        size_t whole = 0;
        while(whole + 1 < starts.size() && starts[whole + 1] <= length)
            whole++;
        // Columns 0 .. whole - 1 are complete; check the last few of them
        // and that the one after the cut column is air.
        for(size_t c = whole >= 3 ? whole - 3 : 0; c < whole; c++) {
            int x = (int)(c % 512), z = (int)(c / 512);
            for(int y = 0; y < 64; y++) {
                uint32_t a = cut.at(x, y, z), b = full.at(x, y, z);
                ASSERT_EQ(a == MAP_AIR, b == MAP_AIR) << "cut " << length << " column " << c << " y " << y;
                if(s.seen(x, y, z)) {
                    ASSERT_EQ(a, b) << "cut " << length << " column " << c << " y " << y;
                }
            }
        }
        size_t after = whole + 1;
        if(after < starts.size()) {
            for(int y = 0; y < 64; y++)
                ASSERT_EQ(cut.at((int)(after % 512), y, (int)(after / 512)), MAP_AIR);
        }
    }
}

// ---- the compact store against the dense one ----

// The program's generator, for edits that repeat exactly.
struct Draw {
    uint32_t state;
    int next() {
        state = state * 214013u + 2531011u;
        return (int)(state >> 16 & 0x7FFF);
    }
};

// The world's store against a plain copy: the blocks that differ (a few
// reported).
size_t world_differing(const std::vector<uint32_t>& plain, const char* step) {
    std::vector<uint32_t> world(STORE_BLOCKS);
    map_copy_world(world.data());
    size_t differ = 0;
    for(size_t k = 0; k < STORE_BLOCKS; k++)
        if(world[k] != plain[k] && differ++ < 3)
            ADD_FAILURE() << step << ": block " << k % 64 << " of column " << k / 64 << " is " << world[k]
                          << ", not " << plain[k];
    return differ;
}

// Edits of every kind, applied to the world and to plain alike. loaded: the
// blocks right after the load, so that some edits give a block its hidden
// colour back.
void edit_both(std::vector<uint32_t>& plain, const std::vector<uint32_t>& loaded, uint32_t seed) {
    Draw random = {seed};
    auto put = [&](int x, int y, int z, uint32_t color) { plain[map_index(x, y, z)] = color; };
    for(int k = 0; k < 600; k++) {
        int x = random.next() % map_size_x, y = random.next() % map_size_y, z = random.next() % map_size_z;
        uint32_t color = (uint32_t)random.next() * 0x9E37u & 0xFFFFFFu;
        switch(k % 6) {
        case 0: // a new colour
            map_set(x, y, z, color);
            put(x, y, z, color);
            break;
        case 1: // dug out
            map_set(x, y, z, MAP_AIR);
            put(x, y, z, MAP_AIR);
            break;
        case 2: // back as the map had it (a hidden block its underground colour)
            map_set(x, y, z, loaded[map_index(x, y, z)]);
            put(x, y, z, loaded[map_index(x, y, z)]);
            break;
        case 3: { // a line of cells in one colour
            int32_t cells[3 * 8];
            for(int i = 0; i < 8; i++) {
                cells[3 * i] = (x + i) % map_size_x, cells[3 * i + 1] = y, cells[3 * i + 2] = z;
                put((x + i) % map_size_x, y, z, color);
            }
            map_set_cells(cells, 8, color);
            break;
        }
        case 4: { // cells each in a colour of its own, air among them
            int32_t cells[3 * 4];
            uint32_t colors[4];
            for(int i = 0; i < 4; i++) {
                cells[3 * i] = x, cells[3 * i + 1] = (y + i) % map_size_y, cells[3 * i + 2] = z;
                colors[i] = i == 2 ? MAP_AIR : color + (uint32_t)i;
                put(x, (y + i) % map_size_y, z, colors[i]);
            }
            map_set_cells_each(cells, 4, colors);
            break;
        }
        default: // a quiet write
            map_put(x, y, z, color ^ 0x10101u);
            put(x, y, z, color ^ 0x10101u);
        }
    }
    // One column rebuilt over and over in ever more colours: it outgrows its
    // room again and again, and the small headroom makes the colours packed
    // together several times.
    for(int round = 0; round < 40; round++)
        for(int y = 0; y < map_size_y; y++) {
            uint32_t color = y <= round ? (uint32_t)(round * 64 + y) : loaded[map_index(7, y, 9)];
            map_set(7, y, 9, color);
            put(7, y, 9, color);
        }
}

struct StoreCase {
    const char* name;
    std::vector<uint8_t> vxl; // empty: the generated map stored whole
};

// The compact store holds every block of the dense one, hidden colours
// included: after the load of each map, after edits of every kind that
// move columns and pack the colours together, and after the store was given
// back and loaded again. Both layouts run the same loads (the same draws
// for the underground colours) and edits against one plain copy.
TEST(CompactStore, EqualsTheDenseOneBlockForBlockOnEveryMapAndAfterEdits) {
    const Store& hills = generated(MAPGEN_REALISTIC, 1);
    std::vector<StoreCase> cases;
    cases.push_back({"hills", Vxl(hills).bytes()});
    cases.push_back({"meadow", Vxl(generated(MAPGEN_SMALL, 3)).bytes()});
    cases.push_back({"test map", testmap_vxl(testmap_generate(5, 8))});
    cases.push_back({"hills stored whole", {}});
    std::vector<uint32_t> loaded(STORE_BLOCKS), plain(STORE_BLOCKS);
    map_store_headroom_set(4096);
    for(const StoreCase& c : cases) {
        SCOPED_TRACE(c.name);
        for(map_layout layout : {MAP_LAYOUT_DENSE, MAP_LAYOUT_COMPACT}) {
            SCOPED_TRACE(layout == MAP_LAYOUT_DENSE ? "dense" : "compact");
            struct map_store_figures before, after;
            map_store_figures_get(&before);
            // The dense store is the reference: one round of it.
            for(int round = 0; round < (layout == MAP_LAYOUT_DENSE ? 1 : 2); round++) {
                map_release();
                ASSERT_TRUE(map_layout_select(layout));
                lcg_state_set(777);
                if(c.vxl.empty())
                    map_store_world(hills.blocks.data());
                else
                    ASSERT_TRUE(map_vxl_load_world(c.vxl.data(), c.vxl.size()));
                if(layout == MAP_LAYOUT_DENSE && round == 0)
                    map_copy_world(loaded.data()); // the reference for both
                plain = loaded;
                if(layout == MAP_LAYOUT_COMPACT && round == 0) {
                    ASSERT_EQ(world_differing(plain, "loaded"), 0u);
                }
                edit_both(plain, loaded, 99u + (uint32_t)round);
                ASSERT_EQ(world_differing(plain, "edited"), 0u);
                if(layout == MAP_LAYOUT_COMPACT && round == 0 && !c.vxl.empty()) {
                    struct map_store_figures loaded_figures;
                    map_store_figures_get(&loaded_figures);
                    // Far below the dense 64 MiB (the benchmarks report the figure).
                    EXPECT_LT(loaded_figures.resident_bytes, (size_t)20 << 20);
                }
            }
            map_store_figures_get(&after);
            if(layout == MAP_LAYOUT_COMPACT) {
                EXPECT_GT(after.relocations, before.relocations);
                EXPECT_GT(after.compactions, before.compactions);
            }
        }
    }
    map_store_headroom_set(0);
    map_release();
    EXPECT_EQ(map_store_resident_bytes(), 0u);
    ASSERT_TRUE(map_layout_select(MAP_LAYOUT_COMPACT));
}

} // namespace
