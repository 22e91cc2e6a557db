#include "sv_grenade.h"

#include <cmath>

#include "map.h"
#include "sv_game.h"
#include "sv_map.h"
#include "sv_rules.h"

static struct sv_grenade {
    bool active;
    int owner;
    double explode_at;
    struct packet_vec3 pos, velocity;
} sv_grenades[SV_GRENADES];

void sv_grenade_throw(int owner, float fuse, struct packet_vec3 pos, struct packet_vec3 velocity) {
    for(struct sv_grenade& g : sv_grenades) {
        if(!g.active) {
            g = {true, owner, sv_game_now() + fuse, pos, velocity};
            return;
        }
    }
}

void sv_grenade_clear(void) {
    for(struct sv_grenade& g : sv_grenades)
        g.active = false;
}

// Far enough above the map for any throw to come down again.
static const float SV_GRENADE_CEILING = -64.0F;

static bool sv_grenade_inside(struct packet_vec3 p) {
    return p.x >= 0 && p.x < map_size_x && p.y >= 0 && p.y < map_size_z && p.z > SV_GRENADE_CEILING && p.z < 64;
}

// Only called for places inside the map's box, so the casts stay in range.
static bool sv_grenade_cell_solid(float x, float y, float z) {
    return sv_map_solid((int)x, (int)y, (int)floorf(z));
}

// Falls with the same gravity as bodies and bounces off the side of the
// cell it would enter, losing most of its speed.
static void sv_grenade_fly(struct sv_grenade* g, float dt) {
    g->velocity.z += dt;
    float f = 32.0F * dt;
    struct packet_vec3 p = g->pos, v = g->velocity;
    struct packet_vec3 n = {p.x + v.x * f, p.y + v.y * f, p.z + v.z * f};
    if(!sv_grenade_inside(n)) {
        // Thrown off the map: it falls where nobody stands and breaks nothing.
        g->active = false;
        return;
    }
    if(!sv_grenade_cell_solid(n.x, n.y, n.z)) {
        g->pos = n;
        return;
    }
    if(sv_grenade_cell_solid(p.x, p.y, n.z))
        g->velocity.z = -v.z;
    if(sv_grenade_cell_solid(n.x, p.y, p.z))
        g->velocity.x = -v.x;
    if(sv_grenade_cell_solid(p.x, n.y, p.z))
        g->velocity.y = -v.y;
    g->velocity = {g->velocity.x * 0.36F, g->velocity.y * 0.36F, g->velocity.z * 0.36F};
}

void sv_grenade_explode(int owner, struct packet_vec3 pos) {
    for(int id = 0; id < SV_PLAYERS; id++) {
        const struct sv_player* p = &sv_players[id];
        if(!p->used || !p->alive)
            continue;
        struct packet_vec3 at = packet_point_to_map({p->body.pos.x, p->body.pos.y, p->body.pos.z});
        // The body's middle, a block below the reference point.
        float dx = at.x - pos.x, dy = at.y - pos.y, dz = at.z + 1.0F - pos.z;
        int damage = sv_rules_grenade_damage(sqrtf(dx * dx + dy * dy + dz * dz));
        bool enemy = owner < 0 || owner >= SV_PLAYERS || p->team != sv_players[owner].team || id == owner;
        if(damage > 0 && enemy)
            sv_game_damage(id, owner, damage, SV_KILL_GRENADE, pos);
    }
    struct packet_block cell = {(int32_t)floorf(pos.x), (int32_t)floorf(pos.y), (int32_t)floorf(pos.z)};
    if(sv_map_blast(cell)) {
        struct PacketBlockAction blast = {(uint8_t)owner, 3, cell};
        sv_game_all(blast);
    }
}

void sv_grenade_step(double now, float dt) {
    for(struct sv_grenade& g : sv_grenades) {
        if(!g.active)
            continue;
        if(now >= g.explode_at) {
            g.active = false;
            sv_grenade_explode(g.owner, g.pos);
            continue;
        }
        sv_grenade_fly(&g, dt);
    }
}
