// Floating blocks on the real block store: towers, arches, overhangs and a
// slab held at one far corner; what detaches when the one support goes and
// that nothing does while another remains; the bottom layers; the busy
// debris slots; the bound on huge structures; and, as a property, the same
// result as the plain downward-first list search on random small
// structures.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <tuple>
#include <vector>

#include "harness.h"
#include "map.h"
#include "map_physics.h"

namespace {

const uint32_t STONE = 0x00808080u;

// Tuples compare by x, then y, then z, so sets of cells can be compared without regard to the
// order in which a search found them.
typedef std::tuple<int, int, int> Cell;

// Every test starts from a fresh map with no active debris. Tests build shapes with box, cut with
// remove, then compare what left the map (debris_cells) with what stayed (solid_in).
struct Physics : ::testing::Test {
    void SetUp() override {
        map_init();
        map_debris_clear();
    }
    void TearDown() override { map_debris_clear(); }
    // Both corners are included: 104, 11, 104 to 106, 20, 106 is 3 x 10 x 3 = 90 blocks. Passing
    // MAP_AIR as the colour empties the range.
    static void box(int x0, int y0, int z0, int x1, int y1, int z1, uint32_t color = STONE) {
        for(int y = y0; y <= y1; y++)
            for(int z = z0; z <= z1; z++)
                for(int x = x0; x <= x1; x++)
                    map_set(x, y, z, color);
    }
    // The block must be air before the physics runs, or it would still count as a support for its
    // neighbours.
    static void remove(int x, int y, int z) {
        map_set(x, y, z, MAP_AIR);
        map_update_physics(x, y, z);
    }
    // Merges the voxels of all active slots into one set, so how many pieces fell has to be
    // checked apart, through map_debris_count.
    static std::set<Cell> debris_cells(void) {
        std::set<Cell> out;
        for(const struct map_debris& d : map_debris)
            if(d.active)
                for(int k = 0; k < d.count; k++)
                    out.insert({d.voxels[k].x, d.voxels[k].y, d.voxels[k].z});
        return out;
    }
    // Taken before a cut this gives the expected debris, and taken after it what is left. Bounds
    // are inclusive, as in box.
    static std::set<Cell> solid_in(int x0, int y0, int z0, int x1, int y1, int z1) {
        std::set<Cell> out;
        for(int y = y0; y <= y1; y++)
            for(int z = z0; z <= z1; z++)
                for(int x = x0; x <= x1; x++)
                    if(map_get(x, y, z) != MAP_AIR)
                        out.insert({x, y, z});
        return out;
    }
};

TEST_F(Physics, ATowerWithoutItsFootFallsWhole) {
    box(100, 0, 100, 110, 9, 110);  // ground
    box(105, 10, 105, 105, 10, 105); // the foot
    box(104, 11, 104, 106, 20, 106); // the tower
    std::set<Cell> tower = solid_in(104, 11, 104, 106, 20, 106);
    remove(105, 10, 105);
    EXPECT_EQ(map_debris_count(), 1);
    EXPECT_EQ(debris_cells(), tower);
    EXPECT_TRUE(solid_in(104, 11, 104, 106, 20, 106).empty()) << "cut out of the map";
    const struct map_debris* d = &map_debris[0];
    // The centre is measured over block edges: x cells 104 to 106 span 104 to 107, with the middle
    // at 105.5, and y cells 11 to 20 span 11 to 21, with the middle at 16.
    EXPECT_FLOAT_EQ(d->centre[0], 105.5F);
    EXPECT_FLOAT_EQ(d->centre[1], 16.0F);
    EXPECT_EQ(d->colors[0], STONE);
    EXPECT_EQ(solid_in(100, 0, 100, 110, 9, 110).size(), 11u * 11u * 10u) << "the ground stays";
}

TEST_F(Physics, ASingleBlockOnASingleBlock) {
    box(50, 0, 50, 52, 9, 52);
    box(51, 10, 51, 51, 11, 51);
    remove(51, 10, 51);
    ASSERT_EQ(map_debris_count(), 1);
    EXPECT_EQ(debris_cells(), (std::set<Cell>{{51, 11, 51}}));
}

TEST_F(Physics, NothingDetachesWhileAnotherSupportRemains) {
    box(100, 0, 100, 130, 2, 130);
    // An arch: two legs and a lintel.
    box(105, 3, 110, 105, 8, 110);
    box(115, 3, 110, 115, 8, 110);
    box(105, 9, 110, 115, 9, 110);
    // An overhang: a wall with a ledge sticking out.
    box(120, 3, 120, 120, 10, 120);
    box(121, 10, 120, 125, 10, 120);
    std::set<Cell> before = solid_in(100, 3, 100, 130, 12, 130);
    // Takes the lowest block of one leg. The rest of that leg now hangs from the lintel and is
    // held through the leg at x 115.
    remove(105, 3, 110);
    // Cuts the wall at height 5: heights 6 to 10 lose their support and take the five ledge blocks
    // with them, while heights 3 and 4 stand.
    remove(120, 5, 120);
    EXPECT_EQ(map_debris_count(), 1) << "only the part of the overhang's wall above the cut falls";
    std::set<Cell> fell = debris_cells();
    EXPECT_EQ(fell.size(), 5u + 5u) << "five wall blocks above the cut and the ledge";
    EXPECT_TRUE(fell.count({125, 10, 120}));
    std::set<Cell> after = solid_in(100, 3, 100, 130, 12, 130);
    // Two blocks were removed by hand and ten fell.
    EXPECT_EQ(after.size(), before.size() - 2 - 10);
    EXPECT_TRUE(after.count({105, 9, 110})) << "the arch stands on its other leg";
}

TEST_F(Physics, ASlabHeldAtOneFarCornerStandsUntilThatCornerGoes) {
    box(0, 0, 0, 200, 0, 200);
    // A 150 x 100 slab at height 20 on one pillar at its far corner.
    box(10, 20, 10, 159, 20, 109);
    box(159, 1, 109, 159, 19, 109);
    box(10, 19, 10, 10, 19, 10); // a stub under the near corner
    // The search starts at the slab's near corner, while the only support is at the opposite one,
    // so it must cross the slab before it can answer that the slab stands.
    remove(10, 19, 10);
    EXPECT_EQ(map_debris_count(), 0);
    EXPECT_EQ(solid_in(10, 20, 10, 159, 20, 109).size(), 150u * 100u);
    remove(159, 10, 109);
    ASSERT_EQ(map_debris_count(), 1) << "cut below, the slab falls with the pillar's top";
    // The pillar reached from height 1 to 19 and was cut at 10: the nine blocks at 11 to 19 fall
    // with the slab, and the nine at 1 to 9 stay.
    EXPECT_EQ(debris_cells().size(), 150u * 100u + 9u);
    EXPECT_EQ(solid_in(159, 1, 109, 159, 9, 109).size(), 9u) << "the pillar's foot stands";
}

TEST_F(Physics, TheBottomLayersAreGroundAndNeverFall) {
    box(0, 0, 0, 511, 0, 511);
    box(200, 1, 200, 210, 1, 210);
    // Removing a block of layer 1 starts searches in layers 0 and 1.
    remove(205, 1, 205);
    EXPECT_EQ(map_debris_count(), 0);
    // The ground is a single layer with nothing beneath it. A block at its far corner still being
    // there shows that the layer was not taken for a floating piece.
    EXPECT_NE(map_get(0, 0, 0), MAP_AIR);
    EXPECT_NE(map_get(206, 1, 205), MAP_AIR);
}

TEST_F(Physics, WithEverySlotBusyAFloatingStructureStaysInPlace) {
    box(0, 0, 0, 100, 0, 100);
    for(int k = 0; k < MAP_DEBRIS_SLOTS + 1; k++) {
        // Each pair stands two columns from the last, so the pieces never touch. Removing the
        // lower block leaves the upper one floating and takes one more slot.
        box(2 * k, 30, 5, 2 * k, 31, 5);
        remove(2 * k, 30, 5);
    }
    EXPECT_EQ(map_debris_count(), MAP_DEBRIS_SLOTS);
    // The piece that found no slot must still be in the map; cutting it out without a slot would
    // lose its blocks.
    EXPECT_NE(map_get(2 * MAP_DEBRIS_SLOTS, 31, 5), MAP_AIR) << "the 33rd hangs on";
}

TEST_F(Physics, AStructureTooBigToTearOutIsLeftStanding) {
    // 260 x 260 blocks, more than a search follows, floating.
    box(0, 30, 0, 259, 30, 259);
    box(5, 29, 5, 5, 29, 5);
    remove(5, 29, 5);
    EXPECT_EQ(map_debris_count(), 0);
    EXPECT_EQ(solid_in(0, 30, 0, 259, 30, 0).size(), 260u);
    // Starts at -1 so that the 0 checked below must have been written by the search, which reports
    // no blocks when it gives up.
    int count = -1;
    EXPECT_FALSE(map_physics_search(0, 30, 0, &count));
    EXPECT_EQ(count, 0);
}

// Leaving a match: the debris goes and the search's tables hold no page
// (a search as big as they go dirtied them all); the next match's towers
// fall as before.
TEST_F(Physics, AReleaseGivesTheTablesBackAndTowersFallAfter) {
    box(0, 30, 0, 259, 30, 259);
    int count = -1;
    EXPECT_FALSE(map_physics_search(0, 30, 0, &count));
    box(100, 0, 100, 110, 9, 110);
    box(105, 10, 105, 105, 10, 105);
    box(104, 11, 104, 106, 20, 106);
    remove(105, 10, 105);
    ASSERT_EQ(map_debris_count(), 1);
    map_physics_release();
    // The release also has to empty the debris slots, as no map_debris_clear is called before the
    // count is checked.
    struct map_physics_memory memory = map_physics_memory();
    EXPECT_EQ(resident_whole_pages(memory.tables, memory.bytes), 0);
    EXPECT_EQ(map_debris_count(), 0);
    // The first tower was cut out of the map, so tower and foot are built again; the ground is
    // still in place.
    box(104, 11, 104, 106, 20, 106);
    std::set<Cell> tower = solid_in(104, 11, 104, 106, 20, 106);
    box(105, 10, 105, 105, 10, 105);
    remove(105, 10, 105);
    EXPECT_EQ(map_debris_count(), 1);
    EXPECT_EQ(debris_cells(), tower);
    EXPECT_TRUE(solid_in(104, 11, 104, 106, 20, 106).empty()) << "cut out of the map";
}

// The downward-first search written the plain way: a list with linear
// scans for duplicates and for the next cell, grounded by a new solid cell
// below a cell under height 3. Works on a private copy of a small region.
struct Region {
    static constexpr int X = 200, Z = 200, W = 7, H = 10;
    // One entry per cell, by layer, then row, then x. Cell 201, 2, 203 is at (2 * 7 + 3) * 7 + 1 =
    // 120.
    std::vector<uint32_t> cells = std::vector<uint32_t>((size_t)W * H * W, MAP_AIR);
    bool inside(int x, int y, int z) const { return x >= X && x < X + W && y >= 0 && y < H && z >= Z && z < Z + W; }
    // Does not check its arguments. solid calls inside first, so cells beyond the region read as
    // air and not past the vector.
    uint32_t& at(int x, int y, int z) { return cells[((size_t)(y * W + (z - Z)) * W) + (size_t)(x - X)]; }
    bool solid(int x, int y, int z) { return inside(x, y, z) && at(x, y, z) != MAP_AIR; }

    // An entry is listed once it has been found and visited once the search has stood on it; those
    // not yet visited are the choices for the next step.
    struct Entry {
        int x, y, z;
        bool visited;
    };
    // Answers the cells of a floating structure, empty when it stands.
    std::vector<Entry> search(int x, int y, int z) {
        // Each round lists the solid neighbours of the current cell, then moves to an unvisited
        // entry: the cell directly below if there is one, else the first listed one that is lower,
        // then level, then higher. The search ends when the ground is found or no entry is left.
        std::vector<Entry> list = {{x, y, z, true}};
        size_t current = 0;
        static const int steps[6][3] = {{0, -1, 0}, {0, 1, 0}, {1, 0, 0}, {-1, 0, 0}, {0, 0, 1}, {0, 0, -1}};
        for(;;) {
            // A copy, since push_back below may move the list's storage and leave a reference
            // dangling.
            Entry c = list[current];
            for(int k = 0; k < 6; k++) {
                int nx = c.x + steps[k][0], ny = c.y + steps[k][1], nz = c.z + steps[k][2];
                if(!solid(nx, ny, nz))
                    continue;
                // Without this check two neighbouring cells would list each other over and over
                // and the search would not end.
                bool listed = std::any_of(list.begin(), list.end(),
                                          [&](const Entry& e) { return e.x == nx && e.y == ny && e.z == nz; });
                if(listed)
                    continue;
                list.push_back({nx, ny, nz, false});
                // Step 0 is the one downwards, so this means a newly found cell at height 1 or 0
                // below the current one. The empty list tells update that nothing falls.
                if(k == 0 && c.y < 3)
                    return {};
            }
            long next = -1, lower = -1, same = -1, higher = -1;
            for(size_t i = 0; i < list.size(); i++) {
                const Entry& e = list[i];
                if(e.visited)
                    continue;
                // The cell straight below wins over every other choice, so the scan can stop at
                // once.
                if(e.x == c.x && e.z == c.z && e.y == c.y - 1) {
                    next = (long)i;
                    break;
                }
                if(e.y < c.y && lower < 0)
                    lower = (long)i;
                else if(e.y == c.y && same < 0)
                    same = (long)i;
                else if(e.y > c.y && higher < 0)
                    higher = (long)i;
            }
            if(next < 0)
                next = lower >= 0 ? lower : same >= 0 ? same : higher;
            // All reachable cells were visited without meeting the ground, so the list is the
            // whole floating piece.
            if(next < 0)
                return list;
            list[(size_t)next].visited = true;
            current = (size_t)next;
        }
    }
    std::vector<std::set<Cell>> update(int x, int y, int z) {
        std::vector<std::set<Cell>> fell;
        // The order decides the order of the pieces in the result, which the test compares with
        // the order of the debris slots.
        static const int around[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 0, 1}, {0, 0, -1}, {0, -1, 0}, {0, 1, 0}};
        for(const int* d : around) {
            int nx = x + d[0], ny = y + d[1], nz = z + d[2];
            if(!solid(nx, ny, nz))
                continue;
            std::vector<Entry> floating = search(nx, ny, nz);
            std::set<Cell> piece;
            for(const Entry& e : floating) {
                // A piece is cleared before the next neighbour is tried, so when two neighbours
                // belong to the same piece, the second finds air and the piece is not reported
                // twice.
                at(e.x, e.y, e.z) = MAP_AIR;
                piece.insert({e.x, e.y, e.z});
            }
            if(!piece.empty())
                fell.push_back(piece);
        }
        return fell;
    }
};

TEST_F(Physics, SameResultAsThePlainListSearchOnRandomStructures) {
    // The fixed seed makes the trials repeat from run to run, so a reported trial number can be
    // found again.
    std::mt19937 random(13);
    int floated = 0;
    for(int trial = 0; trial < 300; trial++) {
        box(Region::X, 0, Region::Z, Region::X + Region::W - 1, Region::H - 1, Region::Z + Region::W - 1, MAP_AIR);
        map_debris_clear();
        Region r;
        // Odd trials are sparser (35 percent filled) and even ones denser (50 percent), which
        // varies how the pieces hang together.
        std::bernoulli_distribution fill(trial % 2 ? 0.35 : 0.5);
        for(int y = 0; y < Region::H; y++)
            for(int z = Region::Z; z < Region::Z + Region::W; z++)
                for(int x = Region::X; x < Region::X + Region::W; x++)
                    if(y == 0 || fill(random)) {
                        // The colour depends on the position, and blocks side by side differ by 1,
                        // 7 or 49. A voxel that came out with its neighbour's colour is therefore
                        // noticed below.
                        r.at(x, y, z) = STONE + (uint32_t)(x + 7 * y + 49 * z);
                        map_set(x, y, z, r.at(x, y, z));
                    }
        // A solid block from height 2 up, removed.
        std::vector<Cell> candidates;
        for(const Cell& c : solid_in(Region::X, 2, Region::Z, Region::X + Region::W - 1, Region::H - 1,
                                     Region::Z + Region::W - 1))
            candidates.push_back(c);
        if(candidates.empty())
            continue;
        auto [x, y, z] = candidates[random() % candidates.size()];
        // The copy is cut in the same order as the map in remove: first the block turns to air,
        // then its neighbours are searched.
        r.at(x, y, z) = MAP_AIR;
        std::vector<std::set<Cell>> expected = r.update(x, y, z);
        remove(x, y, z);

        std::vector<std::set<Cell>> got;
        // Slots are read in index order, and the vectors must match piece by piece. This rests on
        // the slots having been cleared at the start of the trial.
        for(const struct map_debris& d : map_debris) {
            if(!d.active)
                continue;
            std::set<Cell> piece;
            for(int k = 0; k < d.count; k++) {
                piece.insert({d.voxels[k].x, d.voxels[k].y, d.voxels[k].z});
                EXPECT_EQ(d.colors[k], STONE + (uint32_t)(d.voxels[k].x + 7 * d.voxels[k].y + 49 * d.voxels[k].z));
            }
            got.push_back(piece);
        }
        ASSERT_EQ(got, expected) << "trial " << trial << ", removed " << x << " " << y << " " << z;
        // Compares every cell of the region, so a fallen block left behind, or a standing one that
        // was lost or recoloured, fails the trial.
        for(int yy = 0; yy < Region::H; yy++)
            for(int zz = Region::Z; zz < Region::Z + Region::W; zz++)
                for(int xx = Region::X; xx < Region::X + Region::W; xx++)
                    ASSERT_EQ(map_get(xx, yy, zz), r.at(xx, yy, zz)) << "trial " << trial;
        // Counts the trials in which something fell; if hardly any did, the comparisons above
        // would mostly be between empty lists.
        floated += !expected.empty();
    }
    EXPECT_GT(floated, 20) << "enough trials cut something loose";
}

} // namespace
