/*
 * Checks boxes, rays, block walks and hit scans against worked cases, and the block walk and
 * player scan also against thousands of random ones. Tests that need terrain derive from World,
 * which starts them on an empty map; those that need bodies derive from Scan, which also loads the
 * models once and clears the player table. A test writes blocks with map_set or places players
 * with body, runs one query and reads the result struct it filled. Map, players and camera are
 * globals shared by the tests, so a test leans on SetUp and not on what ran before it.
 */
#include <gtest/gtest.h>

#include <array>
#include <cfloat>
#include <cmath>
#include <vector>
#include <random>

#include "aabb.h"
#include "camera.h"
#include "harness.h"
#include "map.h"
#include "model.h"
#include "player.h"

namespace {

struct World : ::testing::Test {
    void SetUp() override { map_init(); }
};

aabb box(float x0, float y0, float z0, float x1, float y1, float z1) {
    return aabb{{x0, y0, z0}, {x1, y1, z1}};
}

// Centring keeps the extents (2, 4, 6), so around 10 the box spans 9..11, 8..12 and 7..13.
// Resizing keeps the min corner and moves max: x becomes 9 + 1 = 10 and z becomes 7 + 1 = 8.
TEST(Aabb, CenterAndResize) {
    aabb b = box(0, 0, 0, 2, 4, 6);
    aabb_center_at(&b, 10, 10, 10);
    EXPECT_FLOAT_EQ(b.min.x, 9);
    EXPECT_FLOAT_EQ(b.max.y, 12);
    EXPECT_FLOAT_EQ(b.min.z, 7);
    aabb_resize(&b, 1, 1, 1);
    EXPECT_FLOAT_EQ(b.max.x, 10);
    EXPECT_FLOAT_EQ(b.max.z, 8);
}

struct RayCase {
    const char* what;
    ray r;
    bool hits;
};

// The parallel cases have two zero direction components, so the test has to cope with slabs the
// ray never enters or leaves. The unnormalised ray reaches the box at parameter 10 / 0.001 =
// 10000, so a hit must not depend on a small parameter.
TEST(Aabb, RayTests) {
    aabb b = box(0, 0, 0, 1, 1, 1);
    const RayCase cases[] = {
        {"straight through", {{-5, 0.5F, 0.5F}, {1, 0, 0}}, true},
        {"pointing away", {{-5, 0.5F, 0.5F}, {-1, 0, 0}}, false},
        {"starting inside", {{0.5F, 0.5F, 0.5F}, {0, 0, 1}}, true},
        {"passing beside", {{-5, 2, 0.5F}, {1, 0, 0}}, false},
        {"diagonal", {{-1, -1, -1}, {1, 1, 1}}, true},
        {"axis-parallel above", {{0.5F, 5, 0.5F}, {0, -1, 0}}, true},
        {"unnormalised direction", {{0.5F, 0.5F, -10}, {0, 0, 0.001F}}, true},
    };
    for(const RayCase& c : cases)
        EXPECT_EQ(aabb_ray_test(&b, &c.r), c.hits) << c.what;
}

// The block at (10, 5, 10) fills x 10..11. A box starting exactly at 11 counts as touching, while
// one starting at 11.01 does not.
TEST_F(World, TerrainTestCountsTouchingFaces) {
    map_set(10, 5, 10, 0x00112233);
    aabb touching = box(11, 5.2F, 10.2F, 11.5F, 5.8F, 10.8F); // face on x = 11
    EXPECT_TRUE(aabb_terrain_test(&touching, 0));
    aabb clear = box(11.01F, 5.2F, 10.2F, 11.5F, 5.8F, 10.8F);
    EXPECT_FALSE(aabb_terrain_test(&clear, 0));
    aabb above = box(10.2F, 6.5F, 10.2F, 10.8F, 7.5F, 10.8F);
    EXPECT_FALSE(aabb_terrain_test(&above, 0));
    // The box lies at y 5.2..5.8, wholly in layer 5, so starting the search at layer 6 skips the
    // one block it touches.
    EXPECT_FALSE(aabb_terrain_test(&touching, 6)) << "layers below lowest_layer are not examined";
}

// A box may reach past the map: the part inside must still find the block at the origin, and a box
// wholly outside, on the low or the high side, must simply report no contact.
TEST_F(World, TerrainTestAtMapEdges) {
    map_set(0, 0, 0, 0x00112233);
    aabb corner = box(-0.5F, -0.5F, -0.5F, 0.2F, 0.2F, 0.2F);
    EXPECT_TRUE(aabb_terrain_test(&corner, 0));
    aabb outside = box(-5, 0, -5, -3, 1, -3);
    EXPECT_FALSE(aabb_terrain_test(&outside, 0));
    aabb far = box(600, 0, 600, 601, 1, 601);
    EXPECT_FALSE(aabb_terrain_test(&far, 0));
}

TEST_F(World, RayWalkModes) {
    for(int y = 0; y < 10; y++)
        map_set(20, y, 20, 0x00FFFFFF);
    block_pick pick;
    // Mode 0 answers the last air cell before the wall, where a new block would go. From cell 15
    // towards the wall at 20 that is 19.
    ASSERT_TRUE(block_ray_walk(0, 15.5F, 5.5F, 20.5F, 1, 0, 0, &pick));
    EXPECT_EQ(pick.x, 19);
    EXPECT_EQ(pick.y, 5);
    EXPECT_EQ(pick.z, 20);
    // Mode 1 answers the solid cell itself and keeps the cell the walk came from in prev, so prev
    // here equals the mode 0 answer.
    ASSERT_TRUE(block_ray_walk(1, 15.5F, 5.5F, 20.5F, 1, 0, 0, &pick));
    EXPECT_EQ(pick.x, 20);
    EXPECT_EQ(pick.prev_x, 19);
    EXPECT_FALSE(block_ray_walk(1, 15.5F, 5.5F, 20.5F, -1, 0, 0, &pick)) << "leaves the map";
    EXPECT_FALSE(block_ray_walk(1, 15.5F, 30.5F, 20.5F, 0, 1, 0, &pick)) << "sky";
}

TEST_F(World, RayWalkStartingInsideSolid) {
    for(int x = 0; x < 64; x++)
        for(int y = 0; y < 10; y++)
            map_set(x, y, 5, 0x00FFFFFF);
    map_set(30, 5, 5, MAP_AIR); // a pocket inside the wall
    block_pick pick;
    ASSERT_TRUE(block_ray_walk(1, 28.5F, 5.5F, 5.5F, 1, 0, 0, &pick));
    EXPECT_EQ(pick.x, 28) << "mode 1 answers the start cell";
    // Cells 28 and 29 are solid, 30 is air and 31 is solid again, so the first step from air into
    // solid is 30 to 31 and the answer is the air side of it.
    ASSERT_TRUE(block_ray_walk(0, 28.5F, 5.5F, 5.5F, 1, 0, 0, &pick));
    EXPECT_EQ(pick.x, 30) << "mode 0 keeps walking until air meets solid";
}

// Entry parameter of the segment o + t d (t in [0, 1]) into the unit cell,
// or -1 when it misses the cell. `margin` is how much of the segment must lie
// inside: positive for cells clearly crossed, negative to admit cells the
// segment only grazes at an edge or corner.
float cell_entry(const float o[3], const float d[3], const int c[3], float margin) {
    // The segment's parameter range is cut down axis by axis to the part between the cell's two
    // faces. With o = 0.5, d = 4 and cell 2 on one axis, the faces are met at 0.375 and 0.625, so
    // that axis leaves 0.375..0.625.
    float t0 = 0, t1 = 1;
    for(int a = 0; a < 3; a++) {
        // A segment parallel to these faces is between them for its whole length or not at all.
        // Dividing by zero here could give NaN when the origin lies on a face.
        if(d[a] == 0) {
            if(o[a] < c[a] || o[a] > c[a] + 1)
                return -1;
            continue;
        }
        float ta = (c[a] - o[a]) / d[a], tb = (c[a] + 1 - o[a]) / d[a];
        // The min and max sort the two crossings, because with a negative component the higher
        // face is met first.
        t0 = std::max(t0, std::min(ta, tb));
        t1 = std::min(t1, std::max(ta, tb));
    }
    // A segment starting inside the cell returns 0, since t0 never falls below its start value. A
    // hit is therefore never negative and -1 stays unambiguous.
    return t1 - t0 >= margin ? t0 : -1;
}

// Property: on a random map, the walk answers a solid cell the ray crosses
// (or grazes), and no solid cell the ray clearly crosses lies before it.
TEST_F(World, RayWalkMatchesBruteForce) {
    std::mt19937 rng(42);
    std::uniform_int_distribution<int> coord(100, 140);
    std::uniform_int_distribution<int> height(0, 40);
    std::vector<std::array<int, 3>> solid;
    // The same cell may be drawn twice. That puts a duplicate in the list, which does no harm
    // because the search below takes a minimum.
    for(int k = 0; k < 3000; k++) {
        int x = coord(rng), y = height(rng), z = coord(rng);
        map_set(x, y, z, 0x00808080);
        solid.push_back({x, y, z});
    }

    std::uniform_real_distribution<float> pos(110.0F, 130.0F), up(5.0F, 35.0F), dir(-1.0F, 1.0F);
    int answered = 0;
    for(int trial = 0; trial < 2000; trial++) {
        float o[3] = {pos(rng), up(rng), pos(rng)};
        float v[3] = {dir(rng), dir(rng), dir(rng)};
        float len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        // Very short vectors are dropped before the division, which would blow up rounding errors
        // or divide by zero.
        if(len < 0.1F)
            continue;
        for(float& c : v)
            c /= len;
        // The segment is 128 units long, while the filled region is 41 cells wide on each axis,
        // with a diagonal of about 71. No solid cell ahead can lie beyond the segment's end.
        float seg[3] = {v[0] * 128, v[1] * 128, v[2] * 128};
        block_pick pick;
        bool found = block_ray_walk(1, o[0], o[1], o[2], v[0], v[1], v[2], &pick);

        // Brute force: every solid cell near the segment, earliest entry.
        float best = 2;
        // Valid entries lie in 0..1, so best still being 2 after the loop means that no cell was
        // clearly crossed.
        for(const auto& cell : solid) {
            // A margin of 1e-4 of 128 units asks for about 0.013 units of the ray inside the cell.
            // Thinner grazes are left out, because rounding decides whether the walk sees them.
            float t = cell_entry(o, seg, cell.data(), 1e-4F);
            if(t >= 0 && t < best)
                best = t;
        }
        if(!found) {
            EXPECT_EQ(best, 2) << "trial " << trial << ": missed a solid cell at t=" << best;
            continue;
        }
        answered++;
        int c[3] = {pick.x, pick.y, pick.z};
        ASSERT_NE(map_get(pick.x, pick.y, pick.z), MAP_AIR);
        // The negative margin accepts an answered cell that the ray misses by a similar hair at an
        // edge or corner.
        float t = cell_entry(o, seg, c, -1e-4F);
        EXPECT_GE(t, 0) << "trial " << trial << ": answered a cell the ray does not cross";
        // The slack of 1e-3 is 0.128 units along the ray, room for a grazed cell answered slightly
        // later than the brute force entry.
        EXPECT_LE(t, best + 1e-3F) << "trial " << trial << ": a solid cell was crossed earlier";
        // The sum is 1 after a step along one axis and 0 when the start cell is already solid. A 2
        // would mean the walk jumped diagonally and could have skipped a cell.
        int step = std::abs(pick.x - pick.prev_x) + std::abs(pick.y - pick.prev_y) + std::abs(pick.z - pick.prev_z);
        EXPECT_LE(step, 1) << "the cell before is a face neighbour (or the start)";
    }
    // Keeps the property from holding emptily: more than a quarter of the 2000 trials must have
    // produced a cell to check.
    EXPECT_GT(answered, 500);
}

// Aimed shots leave the eye nearly along one axis: the two small components
// must not carry the walk sideways past the wall straight ahead.
TEST_F(World, RayWalkNearlyAlongAnAxisHitsTheCellAhead) {
    // The wall's face is 5.5 units from the start. A sideways component of 0.012 drifts at most
    // 0.066 over that distance, far less than the 0.5 needed to leave the row of cells with y = 11
    // and z = 256.
    for(int z = 250; z <= 262; z++)
        for(int y = 0; y <= 20; y++)
            map_set(262, y, z, 0x00406080);
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> small(-0.012F, 0.012F), tiny(-1e-5F, 1e-5F);
    for(int k = 0; k < 5000; k++) {
        // Odd rounds make dy the larger of the two small components and even rounds dz, so both
        // sideways axes are tried.
        float dy = k % 2 ? small(rng) : tiny(rng), dz = k % 2 ? tiny(rng) : small(rng);
        block_pick pick;
        ASSERT_TRUE(block_ray_walk(1, 256.5F, 11.5F, 256.5F, 1, dy, dz, &pick)) << dy << " " << dz;
        EXPECT_EQ(pick.x, 262);
        EXPECT_EQ(pick.y, 11) << dy << " " << dz;
        EXPECT_EQ(pick.z, 256) << dy << " " << dz;
        EXPECT_EQ(pick.prev_x, 261);
    }
}

// NaN and infinity have no cell or direction and must give false. 1e20 is finite, but its square,
// 1e40, does not fit a float, so the length must not be taken as a plain float sum of squares.
TEST_F(World, RayWalkRefusesNonFiniteInput) {
    block_pick pick;
    EXPECT_FALSE(block_ray_walk(1, NAN, 5, 5, 1, 0, 0, &pick));
    EXPECT_FALSE(block_ray_walk(1, 5, 5, 5, INFINITY, 0, 0, &pick));
    map_set(20, 5, 20, 0x00FFFFFF);
    EXPECT_TRUE(block_ray_walk(1, 10.5F, 5.5F, 20.5F, 1e20F, 0, 0, &pick)) << "a huge direction is still a direction";
    EXPECT_EQ(pick.x, 20);
}

TEST_F(World, CameraBlockPickReach) {
    for(int x = 0; x < 40; x++)
        for(int z = 0; z < 40; z++)
            map_set(x, 0, z, 0x00FFFFFF), map_set(x, 1, z, 0x00FFFFFF);
    map_set(25, 2, 20, 0x0000FF00);
    camera_x = 20.5F, camera_y = 2.5F, camera_z = 20.5F;
    camera_rot_x = 3.14159265F / 2; // level
    camera_rot_y = 3.14159265F / 2; // towards +x
    block_pick pick;
    ASSERT_TRUE(camera_block_pick(0, &pick));
    EXPECT_EQ(pick.x, 24);
    ASSERT_TRUE(camera_block_pick(1, &pick));
    EXPECT_EQ(pick.x, 25);
    // The distance is taken to the cell's integer corner, not its centre: 25 - 20.5 = 4.5, and
    // with dz = -0.5 the square is 20.5, above the 16 asked for.
    float dx = pick.x - camera_x, dz = pick.z - camera_z;
    EXPECT_GE(dx * dx + dz * dz, 4.0F * 4.0F);
}

// Building and the outline reach cells whose squared distance from the
// camera is below 25: both modes answer at and around that limit the same
// way, whatever the callers then accept.
TEST_F(World, CameraBlockPickAtTheReachLimit) {
    camera_x = 20.5F, camera_y = 5.5F, camera_z = 20.5F;
    camera_rot_x = 3.14159265F / 2;
    camera_rot_y = 3.14159265F / 2;
    const struct {
        int x;
        bool reachable; // the mode 0 cell
    } cases[] = {{24, true}, {26, true}, {27, false}, {28, false}};
    for(const auto& c : cases) {
        // Each case needs an empty map, or the block left at 24 would hide the ones behind it.
        map_init();
        map_set(c.x, 5, 20, 0x00FFFFFF);
        block_pick pick;
        ASSERT_TRUE(camera_block_pick(0, &pick)) << c.x;
        EXPECT_EQ(pick.x, c.x - 1);
        EXPECT_EQ(pick.y, 5);
        // For a block at 26 the mode 0 cell is 25, giving 4.5 squared plus twice 0.25, or 20.75,
        // within reach. For 27 it is 26 and 30.75, out of reach.
        float d = pick.x - camera_x, e = pick.y - camera_y, f = pick.z - camera_z;
        EXPECT_EQ(d * d + e * e + f * f < 25.0F, c.reachable) << c.x;
        ASSERT_TRUE(camera_block_pick(1, &pick)) << c.x;
        EXPECT_EQ(pick.x, c.x);
        EXPECT_EQ(pick.prev_x, c.x - 1);
    }
}

// Hit scans over blocks and the posed bodies of the generated models.
struct Scan : World {
    static void SetUpTestSuite() {
        {
            // The inner braces end the life of this object as soon as kv6_init has returned, so it
            // covers the loading and nothing after it.
            InRunDir here(CUBEWARD_RUN_DIR);
            kv6_init();
        }
        ASSERT_GT(model_playertorso.voxel_count, 0) << "generated models missing in " CUBEWARD_RUN_DIR;
    }
    void SetUp() override {
        // The override replaces the base SetUp, so the map is cleared only because it is called
        // here.
        World::SetUp();
        for(struct player& p : players)
            p = {};
        players_clear_all();
        camera_mode = VIEW_FOLLOW;
        local_player_id = 0;
    }
    // A standing player looking along +z.
    static struct player* body(int id, float x, float y, float z) {
        // Raw and smoothed position, and current and lagged orientation, are set alike so that the
        // pose has no lag in it. Other fields keep their values, so calling this again for the
        // same id moves and revives that player.
        struct player* p = &players[id];
        p->connected = 1;
        p->alive = 1;
        p->pos = p->smooth_pos = {x, y, z};
        p->orientation = p->orientation_lagged = {0, 0, 1};
        // A swing time far in the past means that no spade swing bends the pose.
        p->spade_swing_time = -1e9F;
        return p;
    }
};

TEST_F(Scan, NothingInEmptyAir) {
    hit_result r;
    hit_scan_all(&r, -1, 100, 30, 100, 1, 0, 0, 128);
    EXPECT_EQ(r.type, HIT_NOTHING);
    // With no hit the distance is the largest float, so any real hit compares as nearer.
    EXPECT_EQ(r.distance, FLT_MAX);
}

TEST_F(Scan, BlockWithTheCellBeforeIt) {
    map_set(110, 30, 100, 0x00FFFFFF);
    hit_result r;
    hit_scan_all(&r, -1, 100.5F, 30.5F, 100.5F, 1, 0, 0, 128);
    ASSERT_EQ(r.type, HIT_BLOCK);
    EXPECT_EQ(r.x, 110);
    EXPECT_EQ(r.y, 30);
    EXPECT_EQ(r.prev_x, 109);
    EXPECT_EQ(r.prev_z, 100);
    // Block distances are squared and run to the cell's corner: offsets 9.5, -0.5 and -0.5 give
    // 90.75.
    EXPECT_FLOAT_EQ(r.distance, 9.5F * 9.5F + 0.5F * 0.5F * 2);
    // The block's face is 9.5 units away, so a range of 9 ends before it.
    hit_scan_all(&r, -1, 100.5F, 30.5F, 100.5F, 1, 0, 0, 9.0F);
    EXPECT_EQ(r.type, HIT_NOTHING) << "out of range";
}

TEST_F(Scan, TheTwoLowestLayersOnlyLetPlayersCount) {
    for(int x = 90; x < 130; x++)
        map_set(x, 1, 100, 0x00FFFFFF);
    hit_result r;
    // Falling 0.3 per unit from y = 3.5, the ray enters the floor row at x = 105.5, well in range,
    // and yet no block is reported.
    hit_scan_all(&r, -1, 100.5F, 3.5F, 100.5F, 1, -0.3F, 0, 128);
    EXPECT_EQ(r.type, HIT_NOTHING);
    body(4, 106.0F, 2.0F, 100.5F);
    hit_scan_all(&r, -1, 100.5F, 3.2F, 100.5F, 1, 0, 0, 128);
    ASSERT_EQ(r.type, HIT_PLAYER);
    EXPECT_EQ(r.player, 4);
}

TEST_F(Scan, PlayersByPartMaskExcludeStateAndRange) {
    body(4, 110.0F, 30.0F, 100.0F);
    struct Case {
        const char* what;
        int exclude;
        uint8_t mask;
        float range;
        void (*change)(struct player*);
        uint8_t type;
    } cases[] = {
        {"head on", -1, 0xFF, 128, nullptr, HIT_PLAYER},
        {"excluded", 4, 0xFF, 128, nullptr, HIT_NOTHING},
        {"another excluded", 5, 0xFF, 128, nullptr, HIT_PLAYER},
        {"head only", -1, HITBIT_HEAD, 128, nullptr, HIT_PLAYER},
        {"legs only", -1, HITBIT_LEGS, 128, nullptr, HIT_NOTHING},
        {"out of range", -1, 0xFF, 9.9F, nullptr, HIT_NOTHING},
        {"dead", -1, 0xFF, 128, [](struct player* p) { p->alive = 0; }, HIT_NOTHING},
        {"gone", -1, 0xFF, 128, [](struct player* p) { p->connected = 0; }, HIT_NOTHING},
    };
    for(const Case& c : cases) {
        // Placing the body anew undoes what the previous case changed, such as alive = 0.
        struct player* p = body(4, 110.0F, 30.0F, 100.0F);
        if(c.change)
            c.change(p);
        hit_result r;
        // The ray passes 1.2 above the position, through the head and clear of the legs, which is
        // why the legs mask finds nothing. The player is 10 units ahead, just outside a range of
        // 9.9.
        hit_scan(&r, c.exclude, 100.0F, 31.2F, 100.0F, 1, 0, 0, c.range, c.mask);
        ASSERT_EQ(r.type, c.type) << c.what;
        if(r.type != HIT_PLAYER)
            continue;
        EXPECT_EQ(r.player, 4) << c.what;
        EXPECT_EQ(r.parts & HITBIT_HEAD, HITBIT_HEAD) << c.what;
        // For a player, x is the player's position, where for a block it is the cell.
        EXPECT_EQ(r.x, 110.0F);
        EXPECT_NEAR(r.distance, 100.0F + 1.2F * 1.2F, 1e-3) << "squared distance to the position";
    }
}

TEST_F(Scan, NearerOfBlockAndPlayerWins) {
    body(4, 110.0F, 30.0F, 100.0F);
    map_set(115, 31, 100, 0x00FFFFFF);
    hit_result r;
    hit_scan_all(&r, -1, 100.0F, 31.2F, 100.0F, 1, 0, 0, 128);
    EXPECT_EQ(r.type, HIT_PLAYER);
    map_set(105, 31, 100, 0x00FFFFFF);
    hit_scan_all(&r, -1, 100.0F, 31.2F, 100.0F, 1, 0, 0, 128);
    EXPECT_EQ(r.type, HIT_BLOCK);
    EXPECT_EQ(r.x, 105);
}

TEST_F(Scan, NearerOfTwoPlayersWins) {
    body(4, 120.0F, 30.0F, 100.0F);
    body(9, 110.0F, 30.0F, 100.0F);
    hit_result r;
    hit_scan_all(&r, -1, 100.0F, 31.2F, 100.0F, 1, 0, 0, 128);
    ASSERT_EQ(r.type, HIT_PLAYER);
    EXPECT_EQ(r.player, 9);
    // Moving player 9 behind player 4 turns the order round, so neither the lower nor the higher
    // id can win by being looked at first.
    body(9, 130.0F, 30.0F, 100.0F);
    hit_scan_all(&r, -1, 100.0F, 31.2F, 100.0F, 1, 0, 0, 128);
    EXPECT_EQ(r.player, 4);
}

// Straight above the origin (no horizontal distance) a player is inside the
// 45-degree cone only for a scan close to vertical.
TEST_F(Scan, PlayerStraightAboveNeedsANearlyVerticalScan) {
    body(4, 100.0F, 40.0F, 100.0F);
    hit_result r;
    hit_scan_all(&r, -1, 100.0F, 30.0F, 100.0F, 0, 1, 0, 128);
    ASSERT_EQ(r.type, HIT_PLAYER);
    EXPECT_EQ(r.player, 4);
    // The direction (1, 0.9) is about 48 degrees from vertical, just outside the cone.
    hit_scan_all(&r, -1, 100.0F, 30.0F, 100.0F, 1, 0.9F, 0, 128);
    EXPECT_EQ(r.type, HIT_NOTHING) << "more than 45 degrees off the way up";
}

// A spread direction a little longer than unit length pointing straight at
// a player must not fall out of the cone through a cosine above 1.
TEST_F(Scan, SlightlyLongDirectionStillFindsThePlayerAhead) {
    body(4, 110.0F, 30.0F, 100.0F);
    hit_result r;
    // Against a unit vector this direction gives a dot product of 1.02. An arc cosine of that is
    // NaN, and comparisons with NaN are false.
    hit_scan_all(&r, -1, 100.0F, 30.0F, 100.0F, 1.02F, 0, 0, 128);
    EXPECT_EQ(r.type, HIT_PLAYER);
}

TEST_F(Scan, ViewHitUsesTheCameraForTheLocalPlayer) {
    body(4, 103.0F, 30.0F, 100.0F);
    struct player* me = body(0, 100.0F, 30.1F, 100.0F); // eye at 31.2
    // The orientation points away from player 4 while the camera points at it, so a hit proves
    // that the camera was used.
    me->orientation = {-1, 0, 0};                         // looking away
    camera_rot_x = 3.14159265F / 2;
    camera_rot_y = 3.14159265F / 2; // +x
    hit_result r;
    player_view_hit(&r, 0, 4);
    ASSERT_EQ(r.type, HIT_PLAYER);
    EXPECT_EQ(r.player, 4);
    // A remote player looks where its orientation says.
    struct player* other = body(6, 100.0F, 30.1F, 100.0F);
    other->orientation = {-1, 0, 0};
    player_view_hit(&r, 6, 4);
    EXPECT_EQ(r.type, HIT_NOTHING);
    other->orientation = {1, 0, 0};
    player_view_hit(&r, 6, 4);
    EXPECT_EQ(r.type, HIT_PLAYER) << "its own body is never in the way";
}

// Property: in any stance, swing or stride, the scan finds a player exactly
// when the posed body test says the ray crosses a part (the scan's cheap
// distance filter never hides a part the ray crosses).
TEST_F(Scan, FindsThePlayerExactlyWhenABodyPartIsCrossed) {
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> unit(-1.0F, 1.0F), dist(8.0F, 20.0F), angle(0.0F, 6.2831853F);
    int crossed = 0, missed = 0;
    for(int trial = 0; trial < 3000; trial++) {
        struct player* p = body(4, 200.0F, 30.0F, 200.0F);
        float a = angle(rng);
        p->orientation = p->orientation_lagged = {cosf(a), 0.3F * unit(rng), sinf(a)};
        p->input = (rng() % 2 ? INPUT_CROUCH : 0) | (rng() % 2 ? INPUT_SPRINT : 0) | (rng() % 2 ? INPUT_UP : 0);
        p->velocity = {0.3F * unit(rng), 0.0F, 0.3F * unit(rng)};
        p->held_item = (uint8_t)(rng() % 4);
        p->buttons = (uint8_t)(rng() % 4);
        p->spade_swing_kind = (uint8_t)(rng() % 3);
        // Gives a swing time between -1 and 0, so the trials include different moments of a swing.
        p->spade_swing_time = -0.5F * (unit(rng) + 1.0F);
        p->stride_phase = (uint8_t)(rng() % 2);
        float b = angle(rng), d = dist(rng);
        struct vec3f o = {200.0F + d * cosf(b), 30.0F + 5.0F * unit(rng), 200.0F + d * sinf(b)};
        // The aim point is drawn from a box somewhat larger than the body, from y 28 to 32.5 and
        // 2.5 to each side, so that rays both hit and miss.
        struct vec3f t = {200.0F + 2.5F * unit(rng), 30.25F + 2.25F * unit(rng), 200.0F + 2.5F * unit(rng)};
        struct vec3f v = {t.x - o.x, t.y - o.y, t.z - o.z};
        float len = sqrtf(v.x * v.x + v.y * v.y + v.z * v.z);
        v = {v.x / len, v.y / len, v.z / len};
        struct ray r = {o, v};
        // The posed body test serves as the reference: its return value holds the bits of the
        // parts the ray crosses, 0 for a miss.
        int bits = player_draw(p, 4, &r, false);
        hit_result h;
        hit_scan_all(&h, -1, o.x, o.y, o.z, v.x, v.y, v.z, 128);
        ASSERT_EQ(h.type == HIT_PLAYER, bits != 0) << "trial " << trial;
        if(bits) {
            EXPECT_EQ(h.parts, bits);
        }
        (bits ? crossed : missed)++;
    }
    // Both outcomes must be common, or the equivalence would have been tried in one direction
    // only.
    EXPECT_GT(crossed, 300);
    EXPECT_GT(missed, 300);
}

// When several parts are crossed one is chosen: head before torso, legs before torso or arms,
// torso before arms. No bits give -1, and an unknown part has a blood offset of 0.
TEST(HitParts, FromBits) {
    EXPECT_EQ(hit_part_from_bits(HITBIT_TORSO | HITBIT_HEAD), HITPART_HEAD);
    EXPECT_EQ(hit_part_from_bits(HITBIT_ARMS | HITBIT_LEGS), HITPART_LEGS);
    EXPECT_EQ(hit_part_from_bits(HITBIT_ARMS | HITBIT_TORSO), HITPART_TORSO);
    EXPECT_EQ(hit_part_from_bits(HITBIT_ARMS), HITPART_ARMS);
    EXPECT_EQ(hit_part_from_bits(0), -1);
    EXPECT_FLOAT_EQ(hit_part_blood_offset(HITPART_LEGS), -1.0F);
    EXPECT_FLOAT_EQ(hit_part_blood_offset(7), 0.0F);
}

} // namespace
