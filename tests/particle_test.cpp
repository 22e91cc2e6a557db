// The particle and tracer pools on the real block store, with a clock of
// the test's own: bursts and their first-free reuse, a full pool, particles
// bouncing to rest, shrinking away and falling through the water layer,
// casings, and tracers that vanish in the open, stop at a wall with the
// impact sound (OpenAL Soft's null output) and fly on along any axis.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>

#include "aabb.h"
#include "camera.h"
#include "map.h"
#include "model.h"
#include "particle.h"
#include "player.h"
#include "sound.h"
#include "tracer.h"

namespace {

double fake_now = 100.0;
double fake_clock(void) {
    return fake_now;
}

const uint32_t STONE = 0x00808080u;

struct Environment : ::testing::Environment {
    void SetUp() override {
        setenv("ALSOFT_DRIVERS", "null", 1);
        ASSERT_EQ(chdir(CUBEWARD_RUN_DIR), 0);
        sound_init();
        ASSERT_TRUE(sound_enabled);
        map_init();
        players_clear_all();
        kv6_init();
        player_clock = fake_clock;
    }
};
::testing::Environment* const environment = ::testing::AddGlobalTestEnvironment(new Environment);

struct Pools : ::testing::Test {
    void SetUp() override {
        map_init();
        particle_init();
        tracer_init();
        for(int k = 0; k < SOUND_CHANNELS; k++)
            sound_update(player_sound_place);
        fake_now = 100.0;
        // World sounds play only near the listener.
        camera_x = 100.0F;
        camera_y = 40.0F;
        camera_z = 100.0F;
        camera_publish();
    }
    // Steps the world at 60 frames a second for `seconds`.
    void run_particles(float seconds) {
        for(int k = 0; k < (int)(seconds * 60.0F); k++) {
            fake_now += 1.0 / 60.0;
            particle_step_all(1.0F / 60.0F);
        }
    }
    int sounds_playing(const struct sound_wav* wav) {
        int n = 0;
        for(int k = 0; k < SOUND_CHANNELS; k++)
            n += !sound_source_free[k] && sound_sources[k].wav == wav ? 1 : 0;
        return n;
    }
};

TEST_F(Pools, BurstTakesTheFirstFreeRecordsAndAFullPoolSpawnsNothing) {
    particle_spawn_burst(STONE, 10.5F, 30.5F, 10.5F, 2.5F, 1.0F, 8, 0.1F, 0.25F);
    EXPECT_EQ(particle_count_active(), 8);
    for(int k = 0; k < 8; k++) {
        EXPECT_TRUE(particles[k].active);
        EXPECT_EQ(particles[k].kind, PARTICLE_CUBE);
        EXPECT_GE(particles[k].size, 0.1F);
        EXPECT_LE(particles[k].size, 0.25F);
        float speed = std::hypot(particles[k].velocity.x, particles[k].velocity.y, particles[k].velocity.z);
        EXPECT_NEAR(speed, 2.5F, 1e-3F);
    }

    // Fill it up: the next burst finds no room at all.
    particle_spawn_burst(STONE, 10.5F, 30.5F, 10.5F, 2.5F, 1.0F, PARTICLE_POOL, 0.1F, 0.25F);
    EXPECT_EQ(particle_count_active(), PARTICLE_POOL);
    particle_spawn_burst(0x0000FFu, 10.5F, 30.5F, 10.5F, 2.5F, 1.0F, 8, 0.1F, 0.25F);
    EXPECT_EQ(particle_count_active(), PARTICLE_POOL);

    // Once the first ones are gone, the pool is used from the start again.
    run_particles(2.1F);
    EXPECT_EQ(particle_count_active(), 0) << "every particle shrinks away within about two seconds";
    particle_spawn_burst(0x0000FFu, 10.5F, 30.5F, 10.5F, 2.5F, 1.0F, 3, 0.1F, 0.25F);
    EXPECT_EQ(particle_count_active(), 3);
    EXPECT_TRUE(particles[0].active && particles[1].active && particles[2].active);
    EXPECT_EQ(particles[0].color, 0x0000FFu);
}

TEST_F(Pools, ARecordFreedInTheMiddleIsTheNextOneUsed) {
    particle_spawn_burst(STONE, 10.5F, 30.5F, 10.5F, 2.5F, 1.0F, 20, 0.1F, 0.25F);
    // Record 5 shrinks below the smallest size at its next step; the others
    // are fresh.
    particles[5].size = 0.001F;
    particle_step_all(0.0F);
    EXPECT_FALSE(particles[5].active);
    struct player p = {};
    p.weapon = GUN_SMG;
    p.muzzle_pos = {1.0F, 2.0F, 3.0F};
    p.muzzle_dir = {0.0F, 0.0F, 1.0F};
    p.orientation = {0.0F, 0.0F, 1.0F};
    particle_spawn_casing(&p);
    EXPECT_TRUE(particles[5].active);
    EXPECT_EQ(particles[5].kind, GUN_SMG);
    EXPECT_FLOAT_EQ(particles[5].velocity.z, 3.5F);
    EXPECT_FLOAT_EQ(particles[5].pos.x, 1.0F);
    EXPECT_FALSE(particles[20].active);
}

TEST_F(Pools, AParticleOnTheGroundComesToRestAndShrinksAway) {
    for(int z = 0; z < 20; z++)
        for(int x = 0; x < 20; x++)
            map_set(x, 10, z, STONE);
    particle_spawn_burst(STONE, 10.5F, 11.5F, 10.5F, 2.5F, 1.0F, 1, 0.2F, 0.2F);
    particles[0].velocity = {1.5F, 0.0F, -1.2F};
    run_particles(0.5F);
    struct particle& p = particles[0];
    ASSERT_TRUE(p.active);
    EXPECT_EQ(p.velocity.x, 0.0F);
    EXPECT_EQ(p.velocity.z, 0.0F);
    EXPECT_LT(std::fabs(p.velocity.y), 1.0F);
    EXPECT_GT(p.pos.y, 11.0F) << "it lies on the block";
    EXPECT_LT(p.pos.y, 11.2F);
    float rest_x = p.pos.x;
    run_particles(0.5F);
    EXPECT_FLOAT_EQ(p.pos.x, rest_x);
    // The first update was at 100 + 1/60; it vanishes just under two
    // seconds after that.
    while(p.active && fake_now < 110.0)
        run_particles(1.0F / 60.0F);
    EXPECT_GT(fake_now, 101.9);
    EXPECT_LT(fake_now, 102.05);
}

TEST_F(Pools, ParticlesFallThroughTheWaterLayer) {
    for(int z = 0; z < 20; z++)
        for(int x = 0; x < 20; x++)
            map_set(x, 0, z, STONE);
    particle_spawn_burst(STONE, 10.5F, 2.5F, 10.5F, 0.0F, 1.0F, 1, 0.2F, 0.2F);
    run_particles(0.5F);
    EXPECT_LT(particles[0].pos.y, 0.0F);
}

TEST_F(Pools, TracersVanishInTheOpenStopAtAWallAndFlyAnyWay) {
    tracer_spawn(0, 100.5F, 40.0F, 100.5F, 8.0F, 0.0F, 0.0F);
    EXPECT_FLOAT_EQ(tracers[0].pos.x, 102.5F) << "starts a quarter step ahead";
    // Along z only: x stays, z moves by the whole velocity.
    tracer_spawn(1, 50.5F, 40.0F, 50.5F, 0.0F, 0.0F, 8.0F);
    tracer_step_all(1.0F / 32.0F);
    EXPECT_FLOAT_EQ(tracers[1].pos.x, 50.5F);
    EXPECT_FLOAT_EQ(tracers[1].pos.z, 52.5F + 8.0F);
    EXPECT_EQ(tracers[1].kind, 1);
    tracer_spawn(7, 60.5F, 40.0F, 60.5F, 0.0F, 0.0F, 8.0F);
    EXPECT_EQ(tracers[2].kind, 0) << "an unknown kind keeps the record's own";

    fake_now += 0.5;
    tracer_step_all(0.0F);
    EXPECT_EQ(tracer_count_active(), 3) << "half a second is still alive";
    fake_now += 0.01;
    tracer_step_all(0.0F);
    EXPECT_EQ(tracer_count_active(), 0);

    // A wall 10 blocks ahead: the tracer stops at it, with an impact.
    for(int y = 30; y < 50; y++)
        for(int z = 90; z < 110; z++)
            map_set(112, y, z, STONE);
    tracer_spawn(2, 100.5F, 40.5F, 100.5F, 8.0F, 0.0F, 0.0F);
    int frames = 0;
    while(tracers[0].active && frames++ < 10)
        tracer_step_all(1.0F / 60.0F);
    EXPECT_FALSE(tracers[0].active);
    EXPECT_LT(tracers[0].pos.x, 112.0F) << "it never enters the wall";
    EXPECT_EQ(sounds_playing(&sound_impact), 1);
}

TEST_F(Pools, ATracerFliesThroughAPlayer) {
    struct player* p = &players[9];
    player_clear(p);
    p->connected = 1;
    p->alive = 1;
    p->team = TEAM_FIRST;
    p->pos = p->smooth_pos = {104.5F, 40.0F, 100.5F};
    p->orientation = p->orientation_lagged = {0.0F, 0.0F, 1.0F};
    struct hit_result r;
    hit_scan_all(&r, -1, 100.5F, 40.0F, 100.5F, 1.0F, 0.0F, 0.0F, 16.0F);
    ASSERT_EQ(r.type, HIT_PLAYER) << "the ray crosses the body";
    tracer_spawn(0, 98.5F, 40.0F, 100.5F, 8.0F, 0.0F, 0.0F);
    for(int k = 0; k < 4; k++)
        tracer_step_all(1.0F / 60.0F);
    EXPECT_TRUE(tracers[0].active);
    EXPECT_GT(tracers[0].pos.x, 105.0F) << "past the player";
    player_clear(p);
}

TEST_F(Pools, AFullTracerPoolDropsNewTracers) {
    for(int k = 0; k < TRACER_POOL + 5; k++)
        tracer_spawn(k % 3, 10.5F, 40.0F, 10.5F, 0.0F, 8.0F, 0.0F);
    EXPECT_EQ(tracer_count_active(), TRACER_POOL);
    tracer_init();
    EXPECT_EQ(tracer_count_active(), 0);
}

TEST_F(Pools, TracerVelocityIsEightTimesTheShotPlusThePlayersOwn) {
    struct player p = {};
    p.velocity = {0.5F, -0.25F, 0.0F};
    struct vec3f v = {0.0F, 0.0F, 1.0F};
    tracer_velocity(&v, &p);
    EXPECT_FLOAT_EQ(v.x, 0.5F);
    EXPECT_FLOAT_EQ(v.y, -0.25F);
    EXPECT_FLOAT_EQ(v.z, 8.0F);
}

} // namespace
