// What a shot costs on a real map with a full server: one hit scan over the
// blocks and 32 players (some near the line of fire, so the cone filter
// lets them through to the posed-body test), for a shot that hits a player,
// one that ends in the ground and one into the open sky; and a whole local
// shotgun shot of eight pellets with its spread, block damage and messages
// (not connected: the sends are dropped).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cmath>
#include <cstdlib>

#include "aabb.h"
#include "camera.h"
#include "file.h"
#include "log.h"
#include "map.h"
#include "model.h"
#include "player.h"
#include "weapon.h"

namespace {

double bench_now = 100.0;
double bench_clock(void) {
    return bench_now;
}

// The generated hills map, the models, and 32 players standing on the
// ground in a block around the shooter (id 0 at the centre).
bool setup(void) {
    static bool done = false;
    static bool ok = false;
    if(done)
        return ok;
    done = true;
    log_set_level(LOG_WARN);
    if(chdir(CUBEWARD_RUN_DIR) != 0)
        return false;
    map_init();
    size_t size = 0;
    void* data = file_load_size("maps/hills.vxl", &size);
    map_vxl_load_world(data, size);
    free(data);
    kv6_init();
    player_clock = bench_clock;
    camera_mode = VIEW_FOLLOW;
    players_clear_all();
    local_player_id = 0;
    for(int id = 0; id < 32; id++) {
        struct player* p = &players[id];
        player_clear(p);
        p->connected = 1;
        p->alive = 1;
        float x = 240.5F + (id % 8) * 4.0F, z = 240.5F + (id / 8) * 6.0F;
        int ground = 63;
        while(ground > 0 && map_get((int)x, ground, (int)z) == MAP_AIR)
            ground--;
        p->pos = p->smooth_pos = {x, ground + 3.25F, z};
        p->orientation = p->orientation_lagged = {0.0F, 0.0F, -1.0F};
        p->spade_swing_time = -1e9F;
    }
    ok = model_playertorso.voxel_count > 0;
    return ok;
}

// From player 0's eye towards the head of a player, the ground in front of
// it, or above the horizon.
void scan(benchmark::State& state, int target, float dy) {
    if(!setup()) {
        state.SkipWithError("run directory without maps or models");
        return;
    }
    const struct player* me = &players[0];
    const struct player* t = &players[target];
    float ox = me->smooth_pos.x, oy = me->smooth_pos.y + 1.1F, oz = me->smooth_pos.z;
    float dx = t->pos.x - ox, dz = t->pos.z - oz, d = sqrtf(dx * dx + dz * dz);
    struct hit_result r;
    for(auto _ : state) {
        hit_scan_all(&r, 0, ox, oy, oz, dx / d, (t->pos.y + 1.2F - oy) / d + dy, dz / d, 128.0F);
        benchmark::DoNotOptimize(r);
    }
    state.counters["type"] = r.type;
}

void BM_HitScanAtAPlayer(benchmark::State& state) {
    scan(state, 27, 0.0F);
}
BENCHMARK(BM_HitScanAtAPlayer);

void BM_HitScanIntoTheGround(benchmark::State& state) {
    scan(state, 27, -0.6F);
}
BENCHMARK(BM_HitScanIntoTheGround);

void BM_HitScanIntoTheSky(benchmark::State& state) {
    scan(state, 27, 0.8F);
}
BENCHMARK(BM_HitScanIntoTheSky);

void BM_ShotgunShot(benchmark::State& state) {
    if(!setup()) {
        state.SkipWithError("run directory without maps or models");
        return;
    }
    struct player* me = &players[0];
    me->weapon = GUN_SHOTGUN;
    const struct player* t = &players[27];
    float dx = t->pos.x - me->pos.x, dz = t->pos.z - me->pos.z, d = sqrtf(dx * dx + dz * dz);
    for(auto _ : state) {
        me->orientation = {dx / d, 0.0F, dz / d};
        camera_rot_x = 1.5708F;
        gun_fire();
        bench_now += 0.001; // keeps the damage slots and the kick moving
    }
}
BENCHMARK(BM_ShotgunShot);

} // namespace
