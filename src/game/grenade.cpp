#include "grenade.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "map.h"
#include "matrix.h"
#include "model.h"
#include "outbox.h"
#include "packet.h"
#include "particle.h"
#include "sound.h"

struct grenade grenades[GRENADE_TABLE];
static struct grenade grenade_spare;

static constexpr float GRENADE_FAST = 0.1F;
static constexpr float GRENADE_BOUNCE_KEEP = 0.36F;
static constexpr uint32_t GRENADE_SMOKE = 0x505050u;

static float grenade_now(void) {
    return (float)player_clock();
}

void grenade_clear_all(void) {
    memset(grenades, 0, sizeof(grenades));
}

struct grenade* grenade_spawn(void) {
    for(struct grenade& g : grenades) {
        if(g.active)
            continue;
        g.active = 1;
        g.created = grenade_now();
        return &g;
    }
    grenade_spare = {};
    return &grenade_spare;
}

// A map-axes coordinate as a cell index; far-off values (and NaN) land in
// cells that are plainly outside, without an out-of-range conversion.
static int grenade_cell(float v) {
    if(!(v > -4096.0F))
        return -4096;
    return (int)floorf(std::min(v, 4096.0F));
}

// Solidity of cell (x, y, z) in map axes (z down): x and y wrap around the
// map, the sky above is air, below the map is solid, and the water layer
// counts as the layer above it.
static bool grenade_solid(int x, int y, int z) {
    if(x < 0)
        x += map_size_x;
    else if(x >= map_size_x)
        x -= map_size_x;
    if(y < 0)
        y += map_size_z;
    else if(y >= map_size_z)
        y -= map_size_z;
    if(z < 0)
        return false;
    if(z == map_size_y - 1)
        return map_solid_main(x, 1, y);
    if(z >= map_size_y)
        return true;
    return map_solid_main(x, map_size_y - 1 - z, y);
}

// Which velocity components a bounce reverses, from the cell the grenade
// would enter (c) and the one it is in (o). A corner is resolved by looking
// at the cells beside it.
static void grenade_reflect_sideways(const int c[3], const int o[3], float v[3]) {
    if(!grenade_solid(o[0], c[1], c[2]))
        v[0] = -v[0];
    else if(c[1] != o[1] && !grenade_solid(c[0], o[1], c[2]))
        v[1] = -v[1];
}

static void grenade_reflect(const int c[3], const int o[3], float v[3]) {
    bool dx = c[0] != o[0], dy = c[1] != o[1];
    if(c[2] == o[2]) {
        if(dx && dy)
            grenade_reflect_sideways(c, o, v);
        else if(dx)
            v[0] = -v[0];
        else if(dy)
            v[1] = -v[1];
    } else if(!dx && !dy) {
        v[2] = -v[2];
    } else if(!grenade_solid(c[0], c[1], o[2])) {
        v[2] = -v[2];
    } else if(dx) {
        grenade_reflect_sideways(c, o, v);
    } else if(!grenade_solid(c[0], o[1], c[2])) {
        v[1] = -v[1];
    }
}

int grenade_step(struct grenade* g, float dt) {
    // Map axes, z down: gravity makes the downward speed grow.
    float p[3] = {g->pos.x, g->pos.z, 63.0F - g->pos.y};
    float v[3] = {g->velocity.x, g->velocity.z, -g->velocity.y + dt};
    float f = 32.0F * dt;
    float n[3] = {p[0] + v[0] * f, p[1] + v[1] * f, p[2] + v[2] * f};
    int c[3] = {grenade_cell(n[0]), grenade_cell(n[1]), grenade_cell(n[2])};
    int result = 0;
    if(!grenade_solid(c[0], c[1], c[2])) {
        memcpy(p, n, sizeof(p));
    } else {
        result = fabsf(v[0]) > GRENADE_FAST || fabsf(v[1]) > GRENADE_FAST || fabsf(v[2]) > GRENADE_FAST ? 2 : 1;
        int o[3] = {grenade_cell(p[0]), grenade_cell(p[1]), grenade_cell(p[2])};
        grenade_reflect(c, o, v);
        for(float& component : v)
            component *= GRENADE_BOUNCE_KEEP;
    }
    g->pos = {p[0], 63.0F - p[2], p[1]};
    g->velocity = {v[0], -v[2], v[1]};
    return result;
}

static void grenade_explode(struct grenade* g) {
    bool water = g->pos.y < 1.0F;
    sound_create_moving(nullptr, SOUND_WORLD, water ? &sound_waterexplode : &sound_explode, g->pos.x, g->pos.y,
                        g->pos.z, g->velocity.x, g->velocity.y, g->velocity.z);
    // Under water the burst is the colour of the water.
    uint32_t color = water ? map_get((int)g->pos.x, 0, (int)g->pos.z) : GRENADE_SMOKE;
    particle_spawn_burst(color, g->pos.x, g->pos.y + 1.5F, g->pos.z, 20.0F, 1.5F, 64, 0.1F, 0.5F);
    g->active = 0;
}

static void grenade_draw(const struct grenade* g, float now) {
    struct kv6_model* m = &model_grenade;
    matrix_select(matrix_model);
    matrix_push();
    matrix_translate(g->pos.x, g->pos.y + (2.0F * m->zsiz + m->zpiv) * m->scale, g->pos.z);
    // Only a grenade that really flies spins.
    if(fabsf(g->velocity.x) > 0.05F && fabsf(g->velocity.y) > 0.05F && fabsf(g->velocity.z) > 0.05F)
        matrix_rotate(-720.0F * now, -g->velocity.z, 0.0F, g->velocity.x);
    matrix_upload();
    kv6_render(m, 0);
    matrix_pop();
}

void grenade_frame(float dt) {
    float now = grenade_now();
    for(struct grenade& g : grenades) {
        if(!g.active)
            continue;
        if(now - g.created > g.fuse) {
            grenade_explode(&g);
            continue;
        }
        if(grenade_step(&g, dt) == 2)
            sound_create_moving(nullptr, SOUND_WORLD, &sound_grenadebounce, g.pos.x, g.pos.y, g.pos.z, g.velocity.x,
                                g.velocity.y, g.velocity.z);
        grenade_draw(&g, now);
    }
}

void grenade_draw_all(void) {
    float now = grenade_now();
    for(const struct grenade& g : grenades)
        if(g.active)
            grenade_draw(&g, now);
}

void grenade_drop_held(struct player* p, float now) {
    if(local_player_grenades == 0)
        return;
    local_player_grenades--;
    struct PacketGrenade m = {};
    m.player_id = local_player_id;
    m.fuse = 0.0F;
    m.pos = packet_point_to_map({p->pos.x, p->pos.y, p->pos.z});
    m.velocity = {0.0F, 0.0F, 0.0F};
    uint8_t packet[1 + PACKET_PAYLOAD_MAX];
    packet[0] = PACKET_GRENADE;
    size_t length = packet_write(&m, packet + 1);
    outbox_send(PACKET_GRENADE, packet + 1, length);
    // The dropped grenade takes the same road as a received one.
    outbox_dispatch(packet, length + 1);
    p->primary_start = now;
}

int grenade_count_active(void) {
    int n = 0;
    for(const struct grenade& g : grenades)
        n += g.active ? 1 : 0;
    return n;
}
