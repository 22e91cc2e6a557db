// Grenade flight on the real block store: where a grenade thrown at a
// known speed goes and which way it bounces off a floor, a wall, a ceiling
// and a corner, the slow bounce without sound, the cells wrapping at the
// map's edge, and a full table dropping new grenades.
#include <gtest/gtest.h>

#include <cmath>

#include "grenade.h"
#include "map.h"
#include "player.h"

namespace {

double fake_now = 100.0;
double fake_clock(void) {
    return fake_now;
}

const uint32_t STONE = 0x00808080u;
const float DT = 1.0F / 32.0F; // one step moves by the velocity itself

struct Grenades : ::testing::Test {
    void SetUp() override {
        map_init();
        grenade_clear_all();
        player_clock = fake_clock;
    }
    void floor_at(int y) {
        for(int z = 90; z < 110; z++)
            for(int x = 90; x < 110; x++)
                map_set(x, y, z, STONE);
    }
};

struct BounceCase {
    const char* name;
    struct vec3f pos, velocity;
    struct vec3f expected_velocity; // after the step; the position stays
    int result;
};

// Solid: a floor at y = 10, a wall at x = 105 (y 11..20), a ceiling at
// y = 20 and an inner corner where the wall meets a wall at z = 105.
void build_room(void) {
    for(int z = 90; z < 110; z++)
        for(int x = 90; x < 110; x++) {
            map_set(x, 10, z, STONE);
            map_set(x, 20, z, STONE);
        }
    for(int y = 11; y < 20; y++)
        for(int z = 90; z < 110; z++)
            map_set(105, y, z, STONE);
    for(int y = 11; y < 20; y++)
        for(int x = 90; x < 105; x++)
            map_set(x, y, 105, STONE);
}

TEST_F(Grenades, BouncesOffFloorWallAndCeilingAsTheTableSays) {
    build_room();
    // Velocities in world axes; gravity adds DT to the downward speed
    // before the move.
    // A grenade's cell is floor(63 - y) in map axes: it rests on a block
    // with its position inside the block's top layer of world height.
    const BounceCase cases[] = {
        {"floor", {100.5F, 10.3F, 100.5F}, {0.3F, -0.5F, 0.2F}, {0.3F * 0.36F, (0.5F + DT) * 0.36F, 0.2F * 0.36F}, 2},
        {"wall", {104.8F, 15.5F, 100.5F}, {0.5F, DT, 0.0F}, {-0.5F * 0.36F, 0.0F, 0.0F}, 2},
        {"ceiling", {100.5F, 18.8F, 100.5F}, {0.0F, 0.5F, 0.0F}, {0.0F, -(0.5F - DT) * 0.36F, 0.0F}, 2},
        {"wall, coming down", {104.8F, 15.1F, 100.5F}, {0.5F, -0.3F, 0.0F}, {-0.5F * 0.36F, -(0.3F + DT) * 0.36F, 0.0F}, 2},
        {"diagonal into a wall", {104.8F, 15.5F, 100.5F}, {0.5F, DT, 0.5F}, {-0.5F * 0.36F, 0.0F, 0.5F * 0.36F}, 2},
        {"inner corner", {104.8F, 15.5F, 104.8F}, {0.5F, DT, 0.5F}, {0.5F * 0.36F, 0.0F, 0.5F * 0.36F}, 2},
        {"slow on the floor", {100.5F, 10.01F, 100.5F}, {0.05F, -0.04F, 0.0F}, {0.05F * 0.36F, (0.04F + DT) * 0.36F, 0.0F}, 1},
    };
    for(const BounceCase& c : cases) {
        SCOPED_TRACE(c.name);
        struct grenade g = {};
        g.pos = c.pos;
        g.velocity = c.velocity;
        EXPECT_EQ(grenade_step(&g, DT), c.result);
        EXPECT_NEAR(g.pos.x, c.pos.x, 1e-5F);
        EXPECT_NEAR(g.pos.y, c.pos.y, 1e-5F);
        EXPECT_NEAR(g.pos.z, c.pos.z, 1e-5F);
        EXPECT_NEAR(g.velocity.x, c.expected_velocity.x, 1e-5F);
        EXPECT_NEAR(g.velocity.y, c.expected_velocity.y, 1e-5F);
        EXPECT_NEAR(g.velocity.z, c.expected_velocity.z, 1e-5F);
    }
}

TEST_F(Grenades, FliesUnderGravityAndSettlesOnTheGround) {
    floor_at(10);
    struct grenade g = {};
    g.pos = {95.5F, 14.0F, 100.5F};
    g.velocity = {0.4F, 0.0F, 0.0F};
    EXPECT_EQ(grenade_step(&g, DT), 0);
    EXPECT_NEAR(g.pos.x, 95.9F, 1e-5F) << "moved by one velocity";
    EXPECT_NEAR(g.pos.y, 14.0F - DT, 1e-5F) << "and fell by the gravity it gained";
    EXPECT_NEAR(g.velocity.y, -DT, 1e-6F);
    int loud = 0, quiet = 0;
    for(int k = 0; k < 2000; k++) {
        int r = grenade_step(&g, DT);
        loud += r == 2;
        quiet += r == 1;
        EXPECT_GT(g.pos.y, 10.0F) << "never sinks into the floor";
    }
    EXPECT_GE(loud, 2) << "the first bounces are heard";
    EXPECT_GT(quiet, 0) << "then it only taps the ground";
    EXPECT_LT(std::fabs(g.velocity.x), 0.1F);
}

TEST_F(Grenades, CellsWrapAtTheMapEdgeWhileThePositionDoesNot) {
    // A block just inside the left edge stops a grenade flying off the
    // right edge.
    map_set(0, 31, 100, STONE);
    struct grenade g = {};
    g.pos = {511.9F, 30.5F, 100.5F};
    g.velocity = {0.5F, DT, 0.0F};
    EXPECT_EQ(grenade_step(&g, DT), 2);
    EXPECT_NEAR(g.velocity.x, -0.5F * 0.36F, 1e-5F);
    map_set(0, 31, 100, MAP_AIR);
    g.velocity = {0.5F, DT, 0.0F};
    EXPECT_EQ(grenade_step(&g, DT), 0);
    EXPECT_NEAR(g.pos.x, 512.4F, 1e-4F) << "flies on past the edge";
}

TEST_F(Grenades, AFullTableDropsTheNextGrenade) {
    for(int k = 0; k < GRENADE_TABLE; k++) {
        struct grenade* g = grenade_spawn();
        EXPECT_EQ(g, &grenades[k]);
        EXPECT_FLOAT_EQ(g->created, 100.0F);
    }
    struct grenade* spare = grenade_spawn();
    EXPECT_TRUE(spare < grenades || spare >= grenades + GRENADE_TABLE);
    EXPECT_EQ(grenade_count_active(), GRENADE_TABLE);
}

} // namespace
