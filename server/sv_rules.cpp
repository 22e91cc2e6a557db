#include "sv_rules.h"

#include "map.h"
#include "body.h"

// Torso, head, arms, legs per gun; the head is a kill for the rifle, two
// SMG head hits kill, a point-blank shotgun blast of eight pellets kills.
static const int SV_GUN_DAMAGE[3][4] = {
    {49, 100, 33, 33}, // rifle
    {29, 75, 18, 18},  // SMG
    {27, 37, 16, 16},  // shotgun, per pellet
};
static const int SV_SPADE_DAMAGE = 80;

int sv_rules_hit_damage(int weapon, int hit_kind) {
    if(hit_kind == SV_HIT_SPADE)
        return SV_SPADE_DAMAGE;
    if(weapon < GUN_RIFLE || weapon > GUN_SHOTGUN || hit_kind < SV_HIT_TORSO || hit_kind > SV_HIT_LEGS)
        return 0;
    return SV_GUN_DAMAGE[weapon][hit_kind];
}

int sv_rules_kill_kind(int hit_kind) {
    if(hit_kind == SV_HIT_HEAD)
        return SV_KILL_HEADSHOT;
    if(hit_kind == SV_HIT_SPADE)
        return SV_KILL_SPADE;
    return SV_KILL_WEAPON;
}

int sv_rules_fall_damage(float landing_speed) {
    if(!(landing_speed > 0.58F))
        return 0;
    // 0.58 hurts a little; a fall of about ten blocks (speed ~1) kills.
    float excess = landing_speed - 0.58F;
    int damage = 10 + (int)(excess * excess * 600.0F);
    return damage > SV_HEALTH_MAX ? SV_HEALTH_MAX : damage;
}

int sv_rules_grenade_damage(float distance) {
    if(!(distance < SV_GRENADE_RADIUS))
        return 0;
    if(distance < 1.0F)
        return SV_HEALTH_MAX;
    float k = 1.0F - (distance - 1.0F) / (SV_GRENADE_RADIUS - 1.0F);
    return (int)((SV_HEALTH_MAX - 1) * k * k) + 1; // 1 at the edge, 100 a block away
}

int sv_rules_magazine(int weapon) {
    static const int sizes[3] = {10, 30, 6};
    return weapon >= 0 && weapon <= 2 ? sizes[weapon] : 0;
}

int sv_rules_reserve(int weapon) {
    static const int sizes[3] = {50, 120, 48};
    return weapon >= 0 && weapon <= 2 ? sizes[weapon] : 0;
}

float sv_rules_fire_delay(int weapon) {
    static const float delays[3] = {0.5F, 0.1F, 1.0F};
    return weapon >= 0 && weapon <= 2 ? delays[weapon] : 1.0F;
}

int sv_rules_pellets(int weapon) {
    return weapon == GUN_SHOTGUN ? 8 : 1;
}

bool sv_rules_buildable(int x, int y, int z) {
    return x >= 0 && x < map_size_x && y >= 0 && y < map_size_z && z >= 0 && z < 62;
}

bool sv_rules_destroyable(int z) {
    return z >= 0 && z < 62;
}

int sv_rules_line_cost(struct packet_block start, struct packet_block end) {
    if(!sv_rules_buildable(start.x, start.y, start.z) || !sv_rules_buildable(end.x, end.y, end.z))
        return -1;
    // Every client walks the same line (at most 64 cells), so the cost is
    // what they will build.
    return map_cube_line(start.x, start.y, start.z, end.x, end.y, end.z, nullptr);
}

bool sv_rules_reaches(struct packet_vec3 pos, struct packet_vec3 object, float radius) {
    float dx = pos.x - object.x, dy = pos.y - object.y;
    if(!(dx * dx + dy * dy <= radius * radius))
        return false;
    // Map z points down: the feet are 2.25 below the reference point.
    float below_feet = object.z - (pos.z + 2.25F);
    float above_head = pos.z - 1.0F - object.z;
    return below_feet <= 1.0F && above_head <= 0.0F;
}
