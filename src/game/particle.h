#pragma once
// Short-lived visual objects: small coloured cubes (block debris, blood,
// explosion smoke) and ejected shell casings. They fall, bounce off solid
// cells, slow down, shrink and vanish; nothing here changes the game.
//
// A fixed pool of PARTICLE_POOL records, reused first-free: a full pool
// spawns nothing. Cubes are drawn in one vertex-array call from fixed
// buffers, casings as one batch per casing model. Main thread only; the
// terrain tests read the block store through its column locks. Times come
// from player_clock.

#include <cstddef>
#include <cstdint>

#include "body.h"

constexpr int PARTICLE_POOL = 8192;
// Kind of a coloured cube; 0..2 are casings of GUN_RIFLE, GUN_SMG,
// GUN_SHOTGUN.
constexpr uint8_t PARTICLE_CUBE = 255;

struct particle {
    struct vec3f pos;         // world axes
    struct vec3f velocity;    // units per second
    struct vec3f orientation; // casings only
    uint8_t kind;
    float size;
    float created;
    float fade_start; // 0 until the first step
    uint32_t color;   // red lowest byte, then green, blue
    uint32_t active;
};

// Read-only outside this module (tests and benchmarks look in).
extern struct particle particles[PARTICLE_POOL];

// Empties the pool, gives the pages of the pool and of the cube buffers
// back to the system, and takes the bursts of debris that comes to rest
// (map_physics.h). Called at start-up and when a match is left (tests call
// it again for a clean pool).
void particle_init(void);
// The cube buffers' memory (tests check that an empty pool holds no page
// of it).
struct particle_buffers {
    const void* vertices;
    size_t vertex_bytes;
    const void* colors;
    size_t color_bytes;
};
struct particle_buffers particle_buffers(void);
// The effects' own random generator state (main thread), saved and restored
// so that a replay scatters particles as the live run did.
uint32_t particle_random_state(void);
void particle_random_seed(uint32_t state);
// Up to count cubes at (x, y, z), each of a random size in size_min ..
// size_max flying in a random direction at `speed`, the vertical part
// scaled by vertical_factor.
void particle_spawn_burst(uint32_t color, float x, float y, float z, float speed, float vertical_factor, int count,
                          float size_min, float size_max);
// One casing from player p's gun: from p.muzzle_pos along p.muzzle_dir.
void particle_spawn_casing(const struct player* p);
// Physics of every live particle; once per frame from the frame loop.
void particle_step_all(float dt);
// Draws casings and cubes with the current matrices; from the world pass.
void particle_draw_all(void);
// Live particles.
int particle_count_active(void);
