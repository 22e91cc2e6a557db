#include "particle.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "batch.h"
#include "glx.h"
#include "map.h"
#include "map_physics.h"
#include "matrix.h"
#include "model.h"
#include "pages.h"
#include "player.h"

struct particle particles[PARTICLE_POOL];

// Every record below this index is live: spawns start looking here, so a
// burst into a crowded pool does not walk the live part again and again.
static int particle_first_free;

// Cube vertices: 24 per cube, 3 floats and 3 colour bytes each.
static float particle_vertices[PARTICLE_POOL * 72];
static uint8_t particle_colors[PARTICLE_POOL * 72];

// 6000 quads, about 4 MiB binned by a software renderer.
constexpr int PARTICLE_CUBES_PER_PART = 1000;

// One shot ejects one casing and a casing lives two seconds: a thousand of
// one kind in a frame is far more than any match produces.
constexpr int PARTICLE_CASINGS_DRAWN = 1024;
static struct batch particle_casings[3] = {
    {&model_semi_casing, PARTICLE_CASINGS_DRAWN, false, 0, 0, false, nullptr, nullptr, nullptr, nullptr, nullptr},
    {&model_smg_casing, PARTICLE_CASINGS_DRAWN, false, 0, 0, false, nullptr, nullptr, nullptr, nullptr, nullptr},
    {&model_shotgun_casing, PARTICLE_CASINGS_DRAWN, false, 0, 0, false, nullptr, nullptr, nullptr, nullptr, nullptr},
};

// A uniform 0..32767 source of the module's own, so that effects never
// shift the sequence the gameplay draws from lcg_rand.
static uint32_t particle_seed = 1;
static int particle_rand(void) {
    particle_seed = particle_seed * 1103515245u + 12345u;
    return (int)((particle_seed >> 16) & 0x7FFF);
}

uint32_t particle_random_state(void) {
    return particle_seed;
}

void particle_random_seed(uint32_t state) {
    particle_seed = state;
}

static float particle_now(void) {
    return (float)player_clock();
}

// A voxel of debris at rest becomes two particles.
static void particle_debris_burst(uint32_t color, float x, float y, float z) {
    particle_spawn_burst(color, x, y, z, 2.5F, 1.0F, 2, 0.25F, 0.4F);
}

void particle_init(void) {
    // A busy match leaves the pool and the cube buffers (3.3 MiB in all)
    // dirty; empty, they hold no page until particles fly again.
    pages_zero(particles, sizeof(particles));
    pages_zero(particle_vertices, sizeof(particle_vertices));
    pages_zero(particle_colors, sizeof(particle_colors));
    particle_first_free = 0;
    map_debris_burst_listener = particle_debris_burst;
}

struct particle_buffers particle_buffers(void) {
    return {particle_vertices, sizeof(particle_vertices), particle_colors, sizeof(particle_colors)};
}

static struct particle* particle_take(void) {
    while(particle_first_free < PARTICLE_POOL && particles[particle_first_free].active)
        particle_first_free++;
    if(particle_first_free == PARTICLE_POOL)
        return nullptr;
    return &particles[particle_first_free++];
}

static void particle_release(int index) {
    particles[index].active = 0;
    particle_first_free = std::min(particle_first_free, index);
}

static float particle_unit_random(void) {
    return 2.0F * (float)particle_rand() / 32767.0F - 1.0F;
}

void particle_spawn_burst(uint32_t color, float x, float y, float z, float speed, float vertical_factor, int count,
                          float size_min, float size_max) {
    float now = particle_now();
    for(int k = 0; k < count; k++) {
        struct particle* p = particle_take();
        if(!p)
            return;
        p->size = size_min + (float)particle_rand() * (size_max - size_min) / 32767.0F;
        p->pos = {x, y, z};
        struct vec3f d = {particle_unit_random(), particle_unit_random(), particle_unit_random()};
        float len = sqrtf(d.x * d.x + d.y * d.y + d.z * d.z);
        // A zero draw (all three values 0) flies nowhere instead of NaN.
        float s = len > 0.0F ? speed / len : 0.0F;
        p->velocity = {d.x * s, d.y * s * vertical_factor, d.z * s};
        p->created = now;
        p->fade_start = 0.0F;
        p->color = color;
        p->kind = PARTICLE_CUBE;
        p->active = 1;
    }
}

void particle_spawn_casing(const struct player* pl) {
    struct particle* p = particle_take();
    if(!p)
        return;
    p->size = 0.1F;
    p->pos = pl->muzzle_pos;
    p->orientation = pl->orientation;
    p->velocity = {pl->muzzle_dir.x * 3.5F, pl->muzzle_dir.y * 3.5F, pl->muzzle_dir.z * 3.5F};
    p->created = particle_now();
    p->fade_start = 0.0F;
    p->color = 0xFFFF;
    p->kind = pl->weapon;
    p->active = 1;
}

// A box of extent s centred at the point touches a solid cell (faces
// touching count); the bottom layer (water) never stops a particle. A
// particle's box spans at most two cells an axis, so this reads at most
// eight blocks, without locks (main thread).
static int particle_cell_below(float v) {
    if(!(v > -4096.0F))
        return -4096;
    return (int)ceilf(std::min(v, 4096.0F)) - 1;
}

static int particle_cell_at(float v) {
    if(!(v > -4096.0F))
        return -4096;
    return (int)floorf(std::min(v, 4096.0F));
}

static bool particle_touches(float s, float x, float y, float z) {
    float h = 0.5F * s;
    int x0 = particle_cell_below(x - h), x1 = particle_cell_at(x + h);
    int y0 = std::max(particle_cell_below(y - h), 1), y1 = particle_cell_at(y + h);
    int z0 = particle_cell_below(z - h), z1 = particle_cell_at(z + h);
    for(int cy = y0; cy <= y1; cy++)
        for(int cz = z0; cz <= z1; cz++)
            for(int cx = x0; cx <= x1; cx++)
                if(map_solid_main(cx, cy, cz))
                    return true;
    return false;
}

// Moves one axis after the other, reflecting and damping the velocity on
// the axes that would enter terrain. Answers whether anything was hit.
static bool particle_move(struct particle* p, float s, float dt, struct vec3f* d) {
    bool hit = false;
    *d = {p->velocity.x * dt, p->velocity.y * dt, p->velocity.z * dt};
    if(particle_touches(s, p->pos.x + d->x, p->pos.y, p->pos.z)) {
        p->velocity.x *= -0.6F;
        d->x = 0.0F;
        hit = true;
    }
    float zy = p->pos.y + d->y;
    if(particle_touches(s, p->pos.x + d->x, p->pos.y + d->y, p->pos.z)) {
        p->velocity.y *= -0.6F;
        d->y = 0.0F;
        zy = p->pos.y;
        hit = true;
    }
    if(particle_touches(s, p->pos.x + d->x, zy, p->pos.z + d->z)) {
        p->velocity.z *= -0.6F;
        d->z = 0.0F;
        hit = true;
    }
    return hit;
}

static void particle_damp(struct particle* p, bool hit, float dt) {
    float f = powf(hit ? 0.1F : 0.4F, dt);
    float* v[3] = {&p->velocity.x, &p->velocity.y, &p->velocity.z};
    for(float* c : v) {
        *c *= f;
        // Resting on something: small speeds die so the particle settles.
        if(hit && fabsf(*c) < 1.0F)
            *c = 0.0F;
    }
}

static void particle_step(int index, float now, float dt) {
    struct particle* p = &particles[index];
    if(p->fade_start == 0.0F)
        p->fade_start = now;
    // Shrinks to half its size in a second, gone just under two.
    float s = p->size * (1.0F + 0.5F * (p->fade_start - now));
    if(s < 0.01F) {
        particle_release(index);
        return;
    }
    if(!particle_touches(s, p->pos.x, p->pos.y - 32.0F * dt * dt, p->pos.z))
        p->velocity.y -= 32.0F * dt;
    struct vec3f d;
    bool hit = particle_move(p, s, dt, &d);
    particle_damp(p, hit, dt);
    p->pos.x += d.x;
    p->pos.y += d.y;
    p->pos.z += d.z;
}

void particle_step_all(float dt) {
    float now = particle_now();
    for(int k = 0; k < PARTICLE_POOL; k++) {
        if(particles[k].active)
            particle_step(k, now, dt);
    }
}

int particle_count_active(void) {
    int n = 0;
    for(const struct particle& p : particles)
        n += p.active ? 1 : 0;
    return n;
}

static void particle_append_cube(int cube, const struct particle* p, float b) {
    float* v = particle_vertices + cube * 72;
    uint8_t* c = particle_colors + cube * 72;
    uint8_t rgb[3] = {(uint8_t)(p->color & 0xFF), (uint8_t)((p->color >> 8) & 0xFF),
                      (uint8_t)((p->color >> 16) & 0xFF)};
    for(int k = 0; k < 24; k++) {
        v[k * 3] = p->pos.x + b * batch_cube_corners[k][0];
        v[k * 3 + 1] = p->pos.y + b * batch_cube_corners[k][1];
        v[k * 3 + 2] = p->pos.z + b * batch_cube_corners[k][2];
        memcpy(c + k * 3, rgb, 3);
    }
}

// A casing points along its flight and levels out within half a second.
static void particle_add_casing(const struct particle* p, float now) {
    float g = now - p->created < 0.5F ? p->orientation.y * (1.0F + 2.0F * (p->created - now)) : 0.0F;
    matrix_select(matrix_model);
    matrix_push();
    matrix_identity();
    matrix_translate(p->pos.x, p->pos.y, p->pos.z);
    matrix_pointAt(p->orientation.x, g, p->orientation.z);
    matrix_rotate(90.0F, 0.0F, 1.0F, 0.0F);
    batch_add(&particle_casings[p->kind], matrix_model);
    matrix_pop();
}

static void particle_draw_cubes(int cubes) {
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    glVertexPointer(3, GL_FLOAT, 0, particle_vertices);
    glColorPointer(3, GL_UNSIGNED_BYTE, 0, particle_colors);
    // A full pool is 49k quads: a software renderer would bin them all in
    // the heap at once (33 MiB), so they go in parts it may rasterise.
    for(int first = 0; first < cubes; first += PARTICLE_CUBES_PER_PART) {
        int n = std::min(PARTICLE_CUBES_PER_PART, cubes - first);
        glDrawArrays(GL_QUADS, first * 24, n * 24);
        glx_binned((size_t)n * 6 * GLX_BINNED_PER_QUAD);
    }
    glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
}

void particle_draw_all(void) {
    float now = particle_now();
    for(struct batch& b : particle_casings)
        batch_begin(&b);
    int cubes = 0;
    for(const struct particle& p : particles) {
        if(!p.active)
            continue;
        if(p.kind != PARTICLE_CUBE) {
            if(p.kind < 3)
                particle_add_casing(&p, now);
            continue;
        }
        float shrink = p.fade_start == 0.0F ? 1.0F : 1.0F + 0.5F * (p.fade_start - now);
        particle_append_cube(cubes++, &p, 0.5F * p.size * shrink);
    }
    matrix_upload();
    if(cubes > 0)
        particle_draw_cubes(cubes);
    for(struct batch& b : particle_casings)
        batch_draw(&b);
}
