/*
 * Keeps short-lived bullet streaks in the fixed array `tracers`, where `active` alone marks a slot
 * as taken. A spawn fills a free slot, the per-frame step expires it, ends it at a block or moves
 * it on, and the draw pass sorts what is left into one batch per kind. Ageing compares `created`
 * with the same player clock that stamped it.
 */
#include "tracer.h"

#include <cmath>
#include <cstring>

#include "aabb.h"
#include "batch.h"
#include "matrix.h"
#include "model.h"
#include "player.h"
#include "sound.h"

struct tracer tracers[TRACER_POOL];

// A tracer is a straight streak: drawn as one blended box, so a full pool
// stays cheap.
static struct batch tracer_batches[3] = {
    {&model_semi_tracer, TRACER_POOL, true, 0, 0, false, nullptr, nullptr, nullptr, nullptr, nullptr},
    {&model_smg_tracer, TRACER_POOL, true, 0, 0, false, nullptr, nullptr, nullptr, nullptr, nullptr},
    {&model_shotgun_tracer, TRACER_POOL, true, 0, 0, false, nullptr, nullptr, nullptr, nullptr, nullptr},
};

// An unspread shot from a standing player covers 8 x 32 x 0.5 = 128 units in this time, the reach
// of a gun's hit scan.
static constexpr float TRACER_LIFETIME = 0.5F;

static float tracer_now(void) {
    return (float)player_clock();
}

void tracer_init(void) {
    memset(tracers, 0, sizeof(tracers));
}

void tracer_velocity(struct vec3f* v, const struct player* p) {
    *v = {v->x * 8.0F + p->velocity.x, v->y * 8.0F + p->velocity.y, v->z * 8.0F + p->velocity.z};
}

void tracer_spawn(int kind, float x, float y, float z, float vx, float vy, float vz) {
    for(struct tracer& t : tracers) {
        if(t.active)
            continue;
        if(kind >= 0 && kind <= 2)
            t.kind = (uint8_t)kind;
        // With a speed of 8 the streak starts 2 units along the shot.
        t.pos = {x + 0.25F * vx, y + 0.25F * vy, z + 0.25F * vz};
        t.velocity = {vx, vy, vz};
        t.created = tracer_now();
        t.active = 1;
        return;
    }
}

// Tests this frame's stretch of the flight: a block ends the tracer with
// an impact; a player is flown through.
static void tracer_step(struct tracer* t, float dt) {
    float length = sqrtf(t->velocity.x * t->velocity.x + t->velocity.y * t->velocity.y
                         + t->velocity.z * t->velocity.z);
    // A tracer without speed has no direction to test: it waits out its time.
    if(!(length > 0.0F))
        return;
    struct hit_result r;
    // The scan takes a unit direction and a separate distance: at speed 8 and dt 1/64 s that is 32
    // / 64 x 8 = 4 units, exactly the move made below, so successive frames leave no gap.
    hit_scan_all(&r, -1, t->pos.x, t->pos.y, t->pos.z, t->velocity.x / length, t->velocity.y / length,
                 t->velocity.z / length, 32.0F * dt * length);
    if(r.type == HIT_BLOCK) {
        // The position has not advanced yet, so the impact sounds from where this frame's stretch
        // began.
        sound_create(nullptr, SOUND_WORLD, &sound_impact, t->pos.x, t->pos.y, t->pos.z);
        t->active = 0;
        return;
    }
    t->pos.x += t->velocity.x * 32.0F * dt;
    t->pos.y += t->velocity.y * 32.0F * dt;
    t->pos.z += t->velocity.z * 32.0F * dt;
}

void tracer_step_all(float dt) {
    float now = tracer_now();
    for(struct tracer& t : tracers) {
        if(!t.active)
            continue;
        if(now - t.created > TRACER_LIFETIME)
            t.active = 0;
        else
            tracer_step(&t, dt);
    }
}

void tracer_draw_all(void) {
    for(struct batch& b : tracer_batches)
        batch_begin(&b);
    matrix_select(matrix_model);
    for(const struct tracer& t : tracers) {
        if(!t.active)
            continue;
        matrix_push();
        // Each tracer is posed from world axes, so nothing carries over from the caller's matrix
        // or the previous tracer.
        matrix_identity();
        matrix_translate(t.pos.x, t.pos.y, t.pos.z);
        matrix_pointAt(t.velocity.x, t.velocity.y, t.velocity.z);
        matrix_rotate(90.0F, 0.0F, 1.0F, 0.0F);
        batch_add(&tracer_batches[t.kind % 3], matrix_model);
        matrix_pop();
    }
    matrix_upload();
    for(struct batch& b : tracer_batches)
        batch_draw(&b);
}

int tracer_count_active(void) {
    int n = 0;
    for(const struct tracer& t : tracers)
        n += t.active ? 1 : 0;
    return n;
}
