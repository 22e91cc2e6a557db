// Particles, tracers, casings, grenades and falling debris through the
// client's own start-up and frame, on a real GL context with OpenAL Soft's
// null output and a clock of the test's own: what shows in the frame, the
// fuse and the explosion sounds, the held grenade dropped at the feet, and a
// cut-loose tower falling, bouncing and bursting. A few frames are kept
// under build/artifacts/ for people to look at.
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <lodepng.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "camera.h"
#include "config.h"
#include "display.h"
#include "grenade.h"
#include "harness.h"
#include "hud.h"
#include "main.h"
#include "map.h"
#include "map_physics.h"
#include "particle.h"
#include "player.h"
#include "sound.h"
#include "tracer.h"
#include "window.h"

namespace {

// The tests put effects into the client's world and check what the frame, the sound channels and
// the effect counters then hold. One environment starts the client a single time, and the fixture
// empties the map and the effect pools and resets the camera before each test. Drawing goes
// through render, which returns the pixels as a Frame for counting or saving. Grenades and falling
// debris are also stepped directly, without drawing.
constexpr int W = 640, H = 480;
struct hud world_only = {};

// Shared by the whole program and not reset between tests, so tests add to it and rely on
// differences rather than on the starting value.
double fake_now = 100.0;
double fake_clock(void) {
    return fake_now;
}

struct Client : ::testing::Environment {
    void SetUp() override {
        setenv("ALSOFT_DRIVERS", "null", 1);
        ASSERT_EQ(chdir(CUBEWARD_RUN_DIR), 0);
        config_defaults(&settings);
        settings.xres = W;
        settings.yres = H;
        settings.multisamples = 0;
        window_init();
        window_set_input(&main_input);
        init();
        world_only.render_world = 1;
        hud_active = &world_only;
        player_clock = fake_clock;
    }
};
// Registered during static initialisation, before the tests run. GoogleTest takes ownership of the
// environment and deletes it.
const auto* client_env = ::testing::AddGlobalTestEnvironment(new Client);

const uint32_t STONE = 0x00808080u;

// Rows are kept as glReadPixels delivers them, bottom row first, four bytes a pixel.
struct Frame {
    std::vector<uint8_t> rgba = std::vector<uint8_t>(W * H * 4);
    // Pixels in the rectangle (from the top left) that differ from the sky.
    int not_sky(int x0, int y0, int x1, int y1) const {
        // The last row in memory is the top of the picture, so this is the top left pixel. It
        // serves as the sky colour, and nothing may be drawn over it.
        const uint8_t* corner = &rgba[((size_t)(H - 1) * W) * 4];
        int n = 0;
        for(int y = y0; y < y1; y++)
            for(int x = x0; x < x1; x++) {
                const uint8_t* p = &rgba[((size_t)(H - 1 - y) * W + x) * 4];
                // The three channel differences are summed: 10 in each gives 30 and still counts
                // as sky, 11 in each gives 33 and does not.
                n += std::abs(p[0] - corner[0]) + std::abs(p[1] - corner[1]) + std::abs(p[2] - corner[2]) > 30;
            }
        return n;
    }
    void save(const std::string& name) const {
        std::string dir = std::string(CUBEWARD_RUN_DIR) + "/../artifacts";
        // The result is ignored because the directory usually exists already; if it can't be made,
        // the encode below reports an error.
        mkdir(dir.c_str(), 0755);
        std::vector<uint8_t> flipped(rgba.size());
        for(int y = 0; y < H; y++)
            memcpy(&flipped[(size_t)y * W * 4], &rgba[(size_t)(H - 1 - y) * W * 4], W * 4);
        EXPECT_EQ(lodepng::encode(dir + "/" + name, flipped, W, H), 0u);
    }
};

Frame render(void) {
    display(0.0F);
    Frame f;
    // GL leaves the back buffer undefined after a swap, so it is read straight after drawing.
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, W, H, GL_RGBA, GL_UNSIGNED_BYTE, f.rgba.data());
    return f;
}

struct Effects : ::testing::Test {
    void SetUp() override {
        map_init();
        map_debris_clear();
        particle_init();
        tracer_init();
        grenade_clear_all();
        for(int k = 0; k < 4; k++)
            sound_update(player_sound_place);
        // High above an empty map, looking level along +z.
        camera_mode = VIEW_FREE;
        camera_x = 256.5F;
        camera_y = 40.0F;
        camera_z = 256.5F;
        camera_rot_x = 1.5707964F;
        camera_rot_y = 0.0F;
        camera_free_velocity = {0, 0, 0};
    }
    void TearDown() override { map_debris_clear(); }
    int sounds_of(const struct sound_wav* wav) {
        int n = 0;
        for(int k = 0; k < SOUND_CHANNELS; k++)
            n += !sound_source_free[k] && sound_sources[k].wav == wav;
        return n;
    }
};

TEST_F(Effects, ParticlesTracersAndCasingsShowInTheFrame) {
    // With the empty frame proved to be all sky, pixels counted later must come from the effects.
    Frame empty = render();
    EXPECT_EQ(empty.not_sky(0, 0, W, H), 0) << "nothing but sky";
    // A red burst straight ahead, a tracer crossing the left half, a
    // casing on the right.
    particle_spawn_burst(0x0000FFu, 256.5F, 40.0F, 262.5F, 0.0F, 1.0F, 8, 0.4F, 0.4F);
    // Looking along +z with y up, x grows towards the left of the frame: 258.5 is left of the
    // camera's 256.5, and the casing's 255.5 is right of it.
    tracer_spawn(0, 258.5F, 40.0F, 262.0F, 0.0F, 0.0F, 0.01F);
    struct player p = {};
    p.weapon = GUN_SHOTGUN;
    p.muzzle_pos = {255.5F, 40.0F, 259.5F};
    p.orientation = {1.0F, 0.0F, 0.0F};
    particle_spawn_casing(&p);
    Frame f = render();
    f.save("effects.png");
    EXPECT_GT(f.not_sky(W / 2 - 20, H / 2 - 20, W / 2 + 20, H / 2 + 20), 400) << "the burst";
    EXPECT_GT(f.not_sky(0, H / 2 - 40, W / 2 - 40, H / 2 + 40), 20) << "the tracer";
    EXPECT_GT(f.not_sky(W / 2 + 40, H / 2 - 40, W, H / 2 + 40), 20) << "the casing";
    // The burst is red where it covers the middle.
    const uint8_t* mid = &f.rgba[((size_t)(H / 2) * W + W / 2) * 4];
    EXPECT_GT(mid[0], 2 * mid[2]);
}

// A full pool drawn dirties the pool and the cube buffers; emptied (as on
// leaving a match) they hold no page, and the next burst draws as before.
TEST_F(Effects, AnEmptiedPoolHoldsNoPageAndDrawsAgain) {
    while(particle_count_active() < PARTICLE_POOL)
        particle_spawn_burst(0x00FF00u, 256.5F, 40.0F, 262.5F, 0.0F, 1.0F, 256, 0.1F, 0.1F);
    render();
    particle_init();
    struct particle_buffers buffers = particle_buffers();
    EXPECT_EQ(resident_whole_pages(particles, sizeof(particles)), 0) << "the pool";
    EXPECT_EQ(resident_whole_pages(buffers.vertices, buffers.vertex_bytes), 0) << "the cube vertices";
    EXPECT_EQ(resident_whole_pages(buffers.colors, buffers.color_bytes), 0) << "the cube colours";
    EXPECT_EQ(particle_count_active(), 0);
    particle_spawn_burst(0x0000FFu, 256.5F, 40.0F, 262.5F, 0.0F, 1.0F, 8, 0.4F, 0.4F);
    Frame f = render();
    EXPECT_GT(f.not_sky(W / 2 - 20, H / 2 - 20, W / 2 + 20, H / 2 + 20), 400) << "the burst";
    const uint8_t* mid = &f.rgba[((size_t)(H / 2) * W + W / 2) * 4];
    EXPECT_GT(mid[0], 2 * mid[2]) << "red, not the green of before";
}

TEST_F(Effects, AGrenadeExplodesWhenItsFuseRunsOutWithTheSoundOfWhereItIs) {
    struct grenade* g = grenade_spawn();
    g->fuse = 1.0F;
    g->pos = {256.5F, 30.0F, 262.5F};
    g->velocity = {0.0F, 0.0F, 0.0F};
    struct grenade* w = grenade_spawn();
    w->fuse = 2.0F;
    w->pos = {250.5F, 0.5F, 262.5F};
    map_set(250, 0, 262, 0x00FF0000u);
    fake_now += 0.9;
    // The step is zero, so nothing moves and only the clock can run the fuse down. At 0.9 s both
    // grenades remain, at 1.1 s the first is gone, at 2.1 s the second.
    grenade_frame(0.0F);
    EXPECT_EQ(grenade_count_active(), 2);
    EXPECT_EQ(particle_count_active(), 0);
    fake_now += 0.2;
    grenade_frame(0.0F);
    EXPECT_EQ(grenade_count_active(), 1);
    EXPECT_EQ(particle_count_active(), 64);
    EXPECT_EQ(particles[0].color, 0x505050u);
    // The burst starts 1.5 above the grenade's height of 30.
    EXPECT_FLOAT_EQ(particles[0].pos.y, 31.5F);
    EXPECT_EQ(sounds_of(&sound_explode), 1);
    fake_now += 1.0;
    grenade_frame(0.0F);
    EXPECT_EQ(grenade_count_active(), 0);
    EXPECT_EQ(sounds_of(&sound_waterexplode), 1) << "under height 1 it goes off in the water";
    // The first explosion filled particles 0 to 63, so index 64 is the first of the second one.
    EXPECT_EQ(particles[64].color, 0x00FF0000u) << "in the colour of the bottom";
}

// A still picture (a paused or followed replay, the instant replay) shows
// the grenades where they are and neither moves nor sets them off.
TEST_F(Effects, AStillPictureShowsAGrenadeWhereItIs) {
    struct grenade* g = grenade_spawn();
    g->fuse = 1.0F;
    g->pos = {256.5F, 39.5F, 259.5F};
    g->velocity = {0.2F, 0.2F, 0.2F};
    fake_now += 2.0;
    // A model's meshes are built where it is first drawn, shown from the
    // next picture on.
    display_still(0.5F, true);
    display_still(0.5F, true);
    Frame f;
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, W, H, GL_RGBA, GL_UNSIGNED_BYTE, f.rgba.data());
    EXPECT_GT(f.not_sky(W / 2 - 60, H / 2 - 140, W / 2 + 60, H / 2 - 20), 400) << "the grenade, over the middle";
    EXPECT_EQ(grenade_count_active(), 1) << "not set off past its fuse";
    EXPECT_EQ(g->pos.z, 259.5F) << "not moved";
    EXPECT_EQ(particle_count_active(), 0);
}

TEST_F(Effects, AFastBounceIsHeard) {
    for(int z = 250; z < 270; z++)
        for(int x = 250; x < 270; x++)
            map_set(x, 10, z, STONE);
    struct grenade* g = grenade_spawn();
    // Long enough that the grenade can't explode during the step.
    g->fuse = 100.0F;
    g->pos = {256.5F, 10.3F, 256.5F};
    g->velocity = {0.0F, -0.5F, 0.0F};
    grenade_frame(1.0F / 32.0F);
    EXPECT_EQ(sounds_of(&sound_grenadebounce), 1);
    EXPECT_GT(g->velocity.y, 0.0F);
}

TEST_F(Effects, AGrenadeHeldTooLongDropsAtTheFeetAndGoesOff) {
    struct player* p = &players[local_player_id];
    p->pos = {256.5F, 20.0F, 256.5F};
    local_player_grenades = 2;
    grenade_drop_held(p, (float)fake_now);
    EXPECT_EQ(local_player_grenades, 1);
    EXPECT_FLOAT_EQ(p->primary_start, (float)fake_now);
    ASSERT_EQ(grenade_count_active(), 1);
    EXPECT_FLOAT_EQ(grenades[0].fuse, 0.0F);
    EXPECT_FLOAT_EQ(grenades[0].pos.y, 20.0F);
    // The fuse is already zero, so the smallest advance of the clock is enough.
    fake_now += 0.01;
    grenade_frame(0.0F);
    EXPECT_EQ(grenade_count_active(), 0) << "explodes on the next frame";
    local_player_grenades = 0;
    grenade_drop_held(p, (float)fake_now);
    EXPECT_EQ(grenade_count_active(), 0) << "no grenade in hand, none dropped";
}

TEST_F(Effects, ACutLooseTowerFallsBouncesAndBursts) {
    for(int z = 250; z < 270; z++)
        for(int x = 250; x < 270; x++)
            map_set(x, 10, z, STONE);
    for(int y = 16; y < 20; y++)
        map_set(256, y, 262, 0x00FF00FFu);
    // Placing a block under the tower and taking it away again makes the cut; the physics update
    // is then given the emptied position.
    map_set(256, 15, 262, STONE);
    map_set(256, 15, 262, MAP_AIR);
    map_update_physics(256, 15, 262);
    ASSERT_EQ(map_debris_count(), 1);
    const struct map_debris* d = &map_debris[0];
    // The middle of the tower: its blocks fill heights 16 to 20.
    EXPECT_FLOAT_EQ(d->position[1], 18.0F);
    // At the tower's height: above the horizon only the tower can show.
    camera_y = 18.0F;
    Frame falling = render();
    falling.save("debris.png");
    EXPECT_GT(falling.not_sky(W / 2 - 80, 0, W / 2 + 80, H / 2), 500) << "the falling tower is drawn";

    // The starting height, never raised in the loop, so no bounce may carry the tower above it.
    float highest = d->position[1];
    int frames = 0, bounces = 0;
    // The limit of 2000 frames, about 33 seconds of game time, ends the test if the debris never
    // comes to rest.
    while(d->active && frames++ < 2000) {
        fake_now += 1.0 / 60.0;
        map_collapsing_render(1.0F / 60.0F);
        // Channels may be freed between frames, so the largest count seen is kept.
        bounces = std::max(bounces, sounds_of(&sound_bounce));
        EXPECT_LE(d->position[1], highest + 1e-3F);
        if(d->active) {
            EXPECT_GT(d->position[1], 10.0F) << "never falls through the ground";
        }
    }
    EXPECT_FALSE(d->active) << "came to rest and burst";
    EXPECT_GE(bounces, 1);
    EXPECT_EQ(particle_count_active(), 4 * 2) << "two particles a block";
}

TEST_F(Effects, DebrisFallingOutOfTheMapKeepsFalling) {
    map_set(2, 30, 2, STONE);
    map_set(2, 31, 2, STONE);
    // Removing the lower block leaves the one at height 31 without support.
    map_set(2, 30, 2, MAP_AIR);
    map_update_physics(2, 30, 2);
    // Nothing below it: no ground at all in this map.
    ASSERT_EQ(map_debris_count(), 1);
    // One second in 60 steps; the clock stands still, so the fall comes from the step argument
    // alone.
    for(int k = 0; k < 60; k++)
        map_collapsing_render(1.0F / 60.0F);
    EXPECT_EQ(map_debris_count(), 1);
    EXPECT_LT(map_debris[0].position[1], 20.0F);
}

} // namespace
