// Writes the game's 21 KV6 voxel models into the directory given as the only
// argument: the player figure (head, torso, arms and legs, standing and
// crouched, and a corpse), the three guns, the spade, the block, the
// grenade, three tracers, three casings, the intel case and the command post.
//
// Models are painted into a dense grid (x to the figure's left, y forward,
// z up) and written as surface voxels with their visible faces and a normal
// index. Pure black (0x000000) marks the parts that take the team colour;
// dark details that must stay dark use a near-black instead. The output
// depends on nothing but this file: same bytes on every run.
//
// Body sizes and pivots are chosen so that, with the poses the player
// drawing applies (neck at the body base, torso hanging below it, legs below
// the torso, arms at shoulder height, tool in the right hand), a standing
// figure spans the 2.7 units of the player's box: head 0.6 above the base,
// 0.9 of torso and 1.2 of legs below it; crouched, the feet are 1.15 below
// the base.

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "model.h"

static const uint32_t EMPTY = 0xFFFFFFFFu;
static const uint32_t TEAM = 0x000000u;

// A model being painted. Pivots are in grid units with z counted upwards.
struct grid {
    int xs, ys, zs;
    float xpiv, ypiv, zpiv;
    std::vector<uint32_t> cells;
};

static struct grid grid_make(int xs, int ys, int zs, float xpiv, float ypiv, float zpiv) {
    struct grid g = {xs, ys, zs, xpiv, ypiv, zpiv, {}};
    g.cells.assign((size_t)xs * ys * zs, EMPTY);
    return g;
}

static bool grid_inside(const struct grid& g, int x, int y, int z) {
    return x >= 0 && y >= 0 && z >= 0 && x < g.xs && y < g.ys && z < g.zs;
}

static uint32_t grid_get(const struct grid& g, int x, int y, int z) {
    return grid_inside(g, x, y, z) ? g.cells[((size_t)x * g.ys + y) * g.zs + z] : EMPTY;
}

// Colours -------------------------------------------------------------------

static uint32_t hash3(int x, int y, int z, uint32_t salt) {
    uint32_t h = salt * 0x9E3779B1u;
    h ^= (uint32_t)x * 0x85EBCA77u;
    h = (h << 13 | h >> 19) * 5u + 0xE6546B64u;
    h ^= (uint32_t)y * 0xC2B2AE3Du;
    h = (h << 13 | h >> 19) * 5u + 0xE6546B64u;
    h ^= (uint32_t)z * 0x27D4EB2Fu;
    h ^= h >> 16;
    h *= 0x7FEB352Du;
    h ^= h >> 15;
    return h;
}

static uint32_t rgb(int r, int g, int b) {
    auto clamp = [](int v) { return v < 0 ? 0 : v > 255 ? 255 : v; };
    return (uint32_t)clamp(r) << 16 | (uint32_t)clamp(g) << 8 | (uint32_t)clamp(b);
}

static uint32_t scale_color(uint32_t c, float f) {
    return rgb((int)((c >> 16 & 255) * f), (int)((c >> 8 & 255) * f), (int)((c & 255) * f));
}

// A material: a base colour and how much it varies from voxel to voxel.
// Team colour never varies, so it stays pure black.
struct material {
    uint32_t color;
    float grain;
};

static uint32_t material_at(struct material m, int x, int y, int z) {
    if(m.color == TEAM || m.grain <= 0.0f)
        return m.color;
    float u = (hash3(x, y, z, m.color) & 0xFFFF) / 65535.0f;
    uint32_t c = scale_color(m.color, 1.0f + m.grain * (u - 0.5f));
    return c ? c : 0x010101u; // never turn into team colour by accident
}

static const struct material SKIN = {0xD9A47Au, 0.06f};
static const struct material SHIRT = {TEAM, 0};
static const struct material TROUSERS = {0x5B5B45u, 0.10f};
static const struct material BOOTS = {0x3B2A1Eu, 0.10f};
static const struct material BELT = {0x3A2C1Cu, 0.08f};
static const struct material BUCKLE = {0xC8A040u, 0.05f};
static const struct material STRAP = {0x6A5E44u, 0.08f};
static const struct material EYE = {0x1A1A2Au, 0};
static const struct material MOUTH = {0x9A5A48u, 0.04f};
static const struct material WOOD = {0x7A4A24u, 0.14f};
static const struct material LIGHT_WOOD = {0x9A6434u, 0.12f};
static const struct material GUNMETAL = {0x3C3C42u, 0.10f};
static const struct material DARK_METAL = {0x242428u, 0.08f};
static const struct material STEEL = {0x8C9096u, 0.08f};
static const struct material BRASS = {0xC8A040u, 0.08f};
static const struct material DARK_BRASS = {0x9A7A30u, 0.06f};
static const struct material STONE = {0x8A8A84u, 0.16f};
static const struct material BLOOD = {0x7A1010u, 0.20f};

// Painting ----------------------------------------------------------------------

static void put(struct grid& g, int x, int y, int z, struct material m) {
    if(grid_inside(g, x, y, z))
        g.cells[((size_t)x * g.ys + y) * g.zs + z] = material_at(m, x, y, z);
}

// Inclusive bounds on every axis.
static void box(struct grid& g, int x0, int y0, int z0, int x1, int y1, int z1, struct material m) {
    for(int x = x0; x <= x1; x++)
        for(int y = y0; y <= y1; y++)
            for(int z = z0; z <= z1; z++)
                put(g, x, y, z, m);
}

// A point in model units (the world size of a voxel times grid offsets from
// the pivot): X to the left, Y up, Z forward.
struct vec3 {
    float x, y, z;
};

static struct vec3 cell_center(const struct grid& g, int x, int y, int z, float scale) {
    return {scale * (x + 0.5f - g.xpiv), scale * (z + 0.5f - g.zpiv), scale * (y + 0.5f - g.ypiv)};
}

// Fills every cell whose centre lies within `radius` of the segment a-b (a
// capsule): limbs that run at any angle.
static void limb(struct grid& g, float scale, struct vec3 a, struct vec3 b, float radius, struct material m) {
    for(int x = 0; x < g.xs; x++)
        for(int y = 0; y < g.ys; y++)
            for(int z = 0; z < g.zs; z++) {
                struct vec3 p = cell_center(g, x, y, z, scale);
                struct vec3 d = {b.x - a.x, b.y - a.y, b.z - a.z};
                float len2 = d.x * d.x + d.y * d.y + d.z * d.z;
                float t = len2 > 0 ? ((p.x - a.x) * d.x + (p.y - a.y) * d.y + (p.z - a.z) * d.z) / len2 : 0;
                t = t < 0 ? 0 : t > 1 ? 1 : t;
                struct vec3 q = {a.x + t * d.x, a.y + t * d.y, a.z + t * d.z};
                float dx = p.x - q.x, dy = p.y - q.y, dz = p.z - q.z;
                if(dx * dx + dy * dy + dz * dz <= radius * radius)
                    put(g, x, y, z, m);
            }
}

// A solid of revolution along y: a disc of `radius` cells around (cx, cz).
static void rod_y(struct grid& g, float cx, float cz, float radius, int y0, int y1, struct material m) {
    for(int x = 0; x < g.xs; x++)
        for(int z = 0; z < g.zs; z++) {
            float dx = x + 0.5f - cx, dz = z + 0.5f - cz;
            if(dx * dx + dz * dz <= radius * radius)
                for(int y = y0; y <= y1; y++)
                    put(g, x, y, z, m);
        }
}

// Writing -------------------------------------------------------------------------

// The voxel's outward direction, from the empty cells around it, in the
// file's axes (x, y, z down), matched to the closest table normal.
static uint8_t normal_index(const struct grid& g, int x, int y, int z) {
    float n[3] = {0, 0, 0};
    for(int dx = -2; dx <= 2; dx++)
        for(int dy = -2; dy <= 2; dy++)
            for(int dz = -2; dz <= 2; dz++) {
                if(grid_get(g, x + dx, y + dy, z + dz) != EMPTY)
                    continue;
                float w = 1.0f / (float)(dx * dx + dy * dy + dz * dz);
                n[0] += dx * w;
                n[1] += dy * w;
                n[2] -= dz * w;
            }
    float len = sqrtf(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    if(len < 1e-6f)
        return 255;
    int best = 255;
    float best_dot = -2.0f;
    for(int i = 0; i < 256; i++) {
        float d = (n[0] * kv6_normals[i][0] + n[1] * kv6_normals[i][1] + n[2] * kv6_normals[i][2]) / len;
        if(d > best_dot) {
            best_dot = d;
            best = i;
        }
    }
    return (uint8_t)best;
}

static uint8_t visible_faces(const struct grid& g, int x, int y, int z) {
    uint8_t f = 0;
    if(grid_get(g, x - 1, y, z) == EMPTY)
        f |= KV6_FACE_X;
    if(grid_get(g, x + 1, y, z) == EMPTY)
        f |= KV6_FACE_XH;
    if(grid_get(g, x, y - 1, z) == EMPTY)
        f |= KV6_FACE_Z;
    if(grid_get(g, x, y + 1, z) == EMPTY)
        f |= KV6_FACE_ZH;
    if(grid_get(g, x, y, z + 1) == EMPTY)
        f |= KV6_FACE_TOP;
    if(grid_get(g, x, y, z - 1) == EMPTY)
        f |= KV6_FACE_BOTTOM;
    return f;
}

static void put32(std::vector<uint8_t>& out, uint32_t v) {
    for(int i = 0; i < 4; i++)
        out.push_back((uint8_t)(v >> (8 * i)));
}

static void put16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back((uint8_t)v);
    out.push_back((uint8_t)(v >> 8));
}

static void putf(std::vector<uint8_t>& out, float f) {
    uint32_t v;
    memcpy(&v, &f, 4);
    put32(out, v);
}

// Only surface voxels are stored, each column from the top down (the
// file's z grows downwards).
static std::vector<uint8_t> kv6_encode(const struct grid& g) {
    std::vector<uint8_t> records;
    std::vector<uint32_t> xlen(g.xs, 0);
    std::vector<uint16_t> ylen((size_t)g.xs * g.ys, 0);
    uint32_t numvoxs = 0;
    for(int x = 0; x < g.xs; x++)
        for(int y = 0; y < g.ys; y++)
            for(int z = g.zs - 1; z >= 0; z--) {
                uint32_t c = grid_get(g, x, y, z);
                uint8_t faces = visible_faces(g, x, y, z);
                if(c == EMPTY || !faces)
                    continue;
                put32(records, c);
                put16(records, (uint16_t)(g.zs - 1 - z));
                records.push_back(faces);
                records.push_back(normal_index(g, x, y, z));
                xlen[x]++;
                ylen[(size_t)x * g.ys + y]++;
                numvoxs++;
            }
    std::vector<uint8_t> out;
    put32(out, KV6_MAGIC);
    put32(out, (uint32_t)g.xs);
    put32(out, (uint32_t)g.ys);
    put32(out, (uint32_t)g.zs);
    putf(out, g.xpiv);
    putf(out, g.ypiv);
    putf(out, (float)g.zs - g.zpiv);
    put32(out, numvoxs);
    out.insert(out.end(), records.begin(), records.end());
    for(uint32_t n : xlen)
        put32(out, n);
    for(uint16_t n : ylen)
        put16(out, n);
    return out;
}

static bool write_model(const std::string& dir, const char* name, const struct grid& g) {
    std::vector<uint8_t> data = kv6_encode(g);
    std::string path = dir + "/" + name + ".kv6";
    FILE* f = fopen(path.c_str(), "wb");
    if(!f) {
        fprintf(stderr, "kv6gen: cannot write %s\n", path.c_str());
        return false;
    }
    bool ok = fwrite(data.data(), 1, data.size(), f) == data.size();
    ok = fclose(f) == 0 && ok;
    if(!ok)
        fprintf(stderr, "kv6gen: failed writing %s\n", path.c_str());
    return ok;
}

// The player figure (voxel size 0.1) ---------------------------------------------

static const float BODY = 0.1f;

// Head: 0.6 cube sitting on the neck (the pivot, bottom centre), helmet in
// team colour with a short visor, face looking forward (+y).
static struct grid make_head(void) {
    struct grid g = grid_make(6, 7, 6, 3.0f, 3.0f, 0.0f);
    box(g, 0, 0, 0, 5, 5, 5, SKIN);
    box(g, 0, 0, 4, 5, 5, 5, SHIRT);
    box(g, 0, 0, 3, 5, 1, 3, SHIRT); // helmet back reaches lower
    box(g, 1, 6, 4, 4, 6, 4, SHIRT); // visor
    put(g, 1, 5, 3, EYE);
    put(g, 4, 5, 3, EYE);
    put(g, 2, 5, 1, MOUTH);
    put(g, 3, 5, 1, MOUTH);
    put(g, 0, 5, 0, {0xC8946Au, 0.05f}); // jaw shading
    put(g, 5, 5, 0, {0xC8946Au, 0.05f});
    return g;
}

// Upper body of a standing figure; the pivot is the neck at the top centre,
// so the torso hangs 0.9 below the body base. Team shirt, a strap across the
// chest, belt and the top of the trousers.
static void paint_strap(struct grid& g, int y) {
    for(int z = 3; z <= 8; z++) {
        int x = (int)lroundf(7.0f - (z - 3) * 1.4f);
        put(g, x, y, z, STRAP);
        put(g, x - 1, y, z, STRAP);
    }
}

static struct grid make_torso(void) {
    struct grid g = grid_make(8, 4, 9, 4.0f, 2.0f, 9.0f);
    box(g, 0, 0, 0, 7, 3, 1, TROUSERS);
    box(g, 0, 0, 2, 7, 3, 2, BELT);
    box(g, 0, 0, 3, 7, 3, 8, SHIRT);
    box(g, 3, 3, 2, 4, 3, 2, BUCKLE);
    paint_strap(g, 3);
    paint_strap(g, 0);
    box(g, 3, 3, 8, 4, 3, 8, SKIN); // collar opening
    box(g, 3, 0, 0, 4, 0, 0, {0x4A4A38u, 0.05f}); // seat seam
    return g;
}

// Crouched upper body: a slab leaning forward, so that the hips sit 0.48
// below and 0.6 behind the neck, where the crouched legs are hung. Each cell
// is placed by its distance along the hip-to-neck axis and off it.
static struct material crouched_torso_material(float along, float off, float x) {
    if(along < 0.08f)
        return TROUSERS;
    if(along < 0.18f)
        return BELT;
    // The strap crosses the chest and the back diagonally.
    float strap_x = 0.35f - 0.7f * (along - 0.18f) / 0.6f;
    if(fabsf(off) > 0.11f && fabsf(x - strap_x) < 0.06f)
        return STRAP;
    return SHIRT;
}

static struct grid make_torso_crouched(void) {
    struct grid g = grid_make(8, 11, 8, 4.0f, 9.0f, 8.0f);
    const float hip_y = -0.48f, hip_z = -0.6f; // where the legs hang
    const float len = sqrtf(hip_y * hip_y + hip_z * hip_z);
    const float uy = -hip_y / len, uz = -hip_z / len; // hips to neck
    for(int x = 0; x < g.xs; x++)
        for(int y = 0; y < g.ys; y++)
            for(int z = 0; z < g.zs; z++) {
                struct vec3 p = cell_center(g, x, y, z, BODY);
                float along = (p.y - hip_y) * uy + (p.z - hip_z) * uz;
                float off = (p.y - hip_y) * uz - (p.z - hip_z) * uy; // > 0 on the back
                if(along < -0.1f || along > len || fabsf(off) > 0.2f)
                    continue;
                put(g, x, y, z, crouched_torso_material(along + 0.1f, off, p.x));
            }
    return g;
}

// Both arms, reaching from the shoulders (0.5 to each side at the pivot's
// height) to the hands, where the held tool is drawn: the right hand at
// (-0.34, 0, 1), the left one a little further in and behind it.
static struct grid make_arms(void) {
    struct grid g = grid_make(12, 13, 2, 6.0f, 2.0f, 1.0f);
    const struct vec3 right_shoulder = {-0.5f, 0, -0.05f};
    const struct vec3 right_wrist = {-0.38f, 0, 0.82f};
    const struct vec3 right_hand = {-0.34f, 0, 1.02f};
    const struct vec3 left_shoulder = {0.5f, 0, -0.05f};
    const struct vec3 left_wrist = {-0.08f, 0, 0.78f};
    const struct vec3 left_hand = {-0.2f, 0, 0.98f};
    limb(g, BODY, right_shoulder, right_wrist, 0.12f, SHIRT);
    limb(g, BODY, right_wrist, right_hand, 0.12f, SKIN);
    limb(g, BODY, left_shoulder, left_wrist, 0.12f, SHIRT);
    limb(g, BODY, left_wrist, left_hand, 0.12f, SKIN);
    return g;
}

// One standing leg, 1.2 long below the hip (the pivot, top centre): trousers
// with a knee patch and a boot with its toe forward.
static struct grid make_leg(void) {
    struct grid g = grid_make(3, 5, 12, 1.5f, 2.0f, 12.0f);
    box(g, 0, 0, 2, 2, 3, 11, TROUSERS);
    box(g, 0, 3, 5, 2, 3, 6, {0x4E4E3Au, 0.08f}); // knee patch
    box(g, 0, 0, 0, 2, 4, 1, BOOTS);
    box(g, 0, 4, 1, 2, 4, 1, {0x2E2016u, 0.06f}); // toe cap
    return g;
}

// One crouched leg: the thigh forward from the hip, the shin down to a foot
// 0.67 below the hip.
static struct grid make_leg_crouched(void) {
    struct grid g = grid_make(3, 9, 7, 1.5f, 2.0f, 6.7f);
    const struct vec3 hip = {0, -0.1f, 0};
    const struct vec3 knee = {0, -0.16f, 0.5f};
    const struct vec3 ankle = {0, -0.47f, 0.46f};
    limb(g, BODY, hip, knee, 0.13f, TROUSERS);
    limb(g, BODY, knee, ankle, 0.13f, TROUSERS);
    for(int x = 0; x < 3; x++)
        for(int y = 4; y <= 8; y++)
            for(int z = 0; z <= 1; z++)
                put(g, x, y, z, y == 8 ? material{0x2E2016u, 0.06f} : BOOTS);
    return g;
}

// A body lying on its back, head forward, resting 0.25 below its pivot (the
// corpse is drawn 0.25 above the ground point).
static struct grid make_corpse(void) {
    struct grid g = grid_make(12, 27, 4, 6.0f, 13.5f, 2.5f);
    const struct material shade_skin = {0xC8946Au, 0.05f};
    // A small pool of blood under the chest.
    for(int x = 0; x < 12; x++)
        for(int y = 10; y < 24; y++) {
            float dx = (x + 0.5f - 6.0f) / 6.0f, dy = (y + 0.5f - 17.0f) / 7.0f;
            if(dx * dx + dy * dy < 1.0f && (hash3(x, y, 0, 7) & 3) != 0)
                put(g, x, y, 0, BLOOD);
        }
    box(g, 2, 0, 0, 4, 1, 3, BOOTS); // boots, toes up
    box(g, 7, 0, 0, 9, 1, 3, BOOTS);
    box(g, 2, 2, 0, 4, 11, 2, TROUSERS);
    box(g, 7, 2, 0, 9, 11, 2, TROUSERS);
    box(g, 2, 11, 0, 9, 12, 2, BELT);
    box(g, 5, 12, 3, 6, 12, 3, BUCKLE);
    box(g, 2, 13, 0, 9, 20, 2, SHIRT);
    box(g, 0, 13, 0, 1, 20, 1, SHIRT); // arms along the sides
    box(g, 10, 13, 0, 11, 20, 1, SHIRT);
    box(g, 0, 11, 0, 1, 12, 1, SKIN); // hands
    box(g, 10, 11, 0, 11, 12, 1, SKIN);
    box(g, 3, 21, 0, 8, 26, 2, SKIN); // head, face up
    box(g, 3, 24, 0, 8, 26, 3, SHIRT); // helmet
    box(g, 4, 23, 2, 4, 23, 2, EYE); // closed eyes
    box(g, 7, 23, 2, 7, 23, 2, EYE);
    box(g, 5, 21, 2, 6, 21, 2, shade_skin); // chin
    return g;
}

// Objectives ------------------------------------------------------------------------

// A briefcase standing on its edge, case in team colour with steel corners,
// brass latches, a paper label and a handle on top. Pivot at the bottom
// centre, so it stands on the ground point.
static struct grid make_intel(void) {
    struct grid g = grid_make(8, 3, 6, 4.0f, 1.5f, 0.0f);
    box(g, 0, 0, 0, 7, 2, 3, SHIRT);
    for(int x : {0, 7})
        for(int z : {0, 3})
            box(g, x, 0, z, x, 2, z, STEEL);
    for(int y : {0, 2}) {
        put(g, 2, y, 3, BRASS);
        put(g, 5, y, 3, BRASS);
        box(g, 3, y, 1, 4, y, 1, {0xE8E4D0u, 0.03f}); // label
    }
    put(g, 2, 1, 4, STEEL);
    put(g, 5, 1, 4, STEEL);
    box(g, 2, 1, 5, 5, 1, 5, DARK_METAL);
    return g;
}

// Command post: a team-coloured tent on a stone slab, with a flag of the
// team on a pole at its ridge.
static struct grid make_cp(void) {
    struct grid g = grid_make(9, 9, 12, 4.5f, 4.5f, 0.0f);
    box(g, 0, 0, 0, 8, 8, 0, STONE);
    for(int k = 0; k <= 4; k++)
        box(g, k, 1, 1 + k, 8 - k, 7, 1 + k, SHIRT);
    box(g, 3, 7, 1, 5, 7, 2, {0x1C1C1Cu, 0}); // doorway
    box(g, 3, 1, 1, 5, 1, 2, {0x1C1C1Cu, 0});
    box(g, 4, 4, 6, 4, 4, 11, {0x6A6A6Eu, 0.05f}); // pole
    box(g, 5, 4, 8, 8, 4, 11, SHIRT); // flag
    put(g, 4, 4, 11, STEEL);
    return g;
}

// Guns, tools and small things (voxel size 0.05 unless noted) -------------------------

// Scoped rifle, barrel forward: the pivot is the right hand on the grip.
static struct grid make_rifle(void) {
    struct grid g = grid_make(3, 32, 9, 1.5f, 10.5f, 4.0f);
    box(g, 0, 0, 1, 2, 1, 5, WOOD);
    box(g, 0, 0, 1, 2, 0, 5, {0x2A2A2Au, 0.05f}); // butt pad
    box(g, 0, 2, 2, 2, 5, 5, WOOD);
    box(g, 0, 6, 3, 2, 8, 5, WOOD);
    box(g, 0, 9, 3, 2, 17, 5, GUNMETAL);
    box(g, 1, 10, 0, 1, 11, 2, WOOD); // pistol grip
    box(g, 1, 12, 1, 1, 13, 1, DARK_METAL); // trigger guard
    put(g, 1, 12, 2, DARK_METAL);
    box(g, 1, 14, 0, 1, 15, 2, DARK_METAL); // magazine
    box(g, 1, 10, 6, 1, 17, 7, DARK_METAL); // scope tube
    box(g, 0, 16, 6, 2, 18, 8, DARK_METAL); // objective bell
    put(g, 1, 18, 7, {0x6080B0u, 0.05f}); // lens
    box(g, 0, 9, 6, 2, 10, 7, DARK_METAL); // eyepiece
    box(g, 0, 18, 3, 2, 25, 4, LIGHT_WOOD); // handguard
    box(g, 1, 18, 5, 1, 31, 5, GUNMETAL); // barrel
    put(g, 1, 29, 6, DARK_METAL); // front sight
    put(g, 1, 31, 5, DARK_METAL);
    return g;
}

// Compact sub-machine gun: wire stock, long straight magazine, perforated
// barrel shroud.
static struct grid make_smg(void) {
    struct grid g = grid_make(3, 22, 10, 1.5f, 7.5f, 5.0f);
    box(g, 1, 0, 3, 1, 0, 7, GUNMETAL); // butt plate
    box(g, 1, 1, 7, 1, 5, 7, GUNMETAL); // stock wires
    box(g, 1, 1, 4, 1, 4, 4, GUNMETAL);
    box(g, 0, 5, 5, 2, 14, 7, DARK_METAL);
    box(g, 1, 7, 2, 1, 8, 4, {0x202022u, 0.05f}); // grip
    box(g, 1, 9, 3, 1, 10, 3, GUNMETAL);
    put(g, 1, 9, 4, GUNMETAL);
    box(g, 1, 11, 0, 1, 12, 4, GUNMETAL); // magazine
    box(g, 1, 11, 0, 1, 12, 0, DARK_METAL);
    put(g, 1, 12, 8, STEEL); // cocking handle
    for(int y = 15; y <= 19; y++)
        box(g, 0, y, 5, 2, y, 7, y % 2 ? DARK_METAL : GUNMETAL);
    box(g, 1, 20, 6, 1, 21, 6, GUNMETAL);
    put(g, 1, 19, 8, DARK_METAL); // front sight
    put(g, 1, 6, 8, DARK_METAL); // rear sight
    return g;
}

// Pump shotgun: heavy wooden stock, barrel over a magazine tube and a
// ribbed wooden pump.
static struct grid make_shotgun(void) {
    struct grid g = grid_make(3, 30, 6, 1.5f, 9.5f, 3.0f);
    box(g, 0, 0, 0, 2, 2, 4, WOOD);
    box(g, 0, 0, 0, 2, 0, 4, {0x3A1A10u, 0.05f}); // recoil pad
    box(g, 0, 3, 1, 2, 5, 4, WOOD);
    box(g, 0, 6, 2, 2, 8, 4, WOOD);
    box(g, 0, 9, 2, 2, 14, 4, {0x48484Cu, 0.08f});
    box(g, 1, 9, 0, 1, 10, 1, WOOD); // grip
    box(g, 1, 11, 0, 1, 12, 0, DARK_METAL); // trigger guard
    put(g, 1, 11, 1, DARK_METAL);
    box(g, 1, 15, 4, 1, 29, 4, GUNMETAL); // barrel
    box(g, 1, 15, 3, 1, 25, 3, DARK_METAL); // magazine tube
    for(int y = 17; y <= 22; y++)
        box(g, 0, y, 2, 2, y, 3, y % 2 ? WOOD : LIGHT_WOOD);
    put(g, 1, 29, 5, {0xE0E0E0u, 0}); // bead sight
    box(g, 0, 29, 3, 2, 29, 4, GUNMETAL); // muzzle band
    return g;
}

// Spade held forward: D-handle at the hand, wooden shaft, steel blade with a
// pointed tip and raised edges.
static struct grid make_spade(void) {
    struct grid g = grid_make(7, 28, 2, 3.5f, 2.5f, 1.0f);
    box(g, 1, 0, 0, 5, 0, 1, WOOD); // grip bar
    box(g, 1, 1, 0, 1, 2, 1, STEEL);
    box(g, 5, 1, 0, 5, 2, 1, STEEL);
    box(g, 2, 3, 0, 4, 3, 1, STEEL);
    box(g, 3, 4, 0, 3, 15, 1, LIGHT_WOOD); // shaft
    box(g, 2, 16, 0, 4, 17, 1, DARK_METAL); // socket
    box(g, 0, 18, 0, 6, 24, 0, STEEL); // blade
    box(g, 1, 25, 0, 5, 25, 0, STEEL);
    box(g, 2, 26, 0, 4, 26, 0, STEEL);
    put(g, 3, 27, 0, {0xB8BCC2u, 0.04f});
    box(g, 0, 18, 1, 0, 23, 1, STEEL); // raised edges
    box(g, 6, 18, 1, 6, 23, 1, STEEL);
    box(g, 2, 18, 1, 4, 18, 1, STEEL); // footrest
    return g;
}

// Building block, recoloured at every draw: light faces with darker edges.
// 111 is the grey that the recolouring maps to full brightness.
static struct grid make_block(void) {
    struct grid g = grid_make(8, 8, 8, 4.0f, 4.0f, 4.0f);
    for(int x = 0; x < 8; x++)
        for(int y = 0; y < 8; y++)
            for(int z = 0; z < 8; z++) {
                int edges = (x == 0 || x == 7) + (y == 0 || y == 7) + (z == 0 || z == 7);
                put(g, x, y, z, {edges >= 2 ? rgb(88, 88, 88) : rgb(111, 111, 111), 0});
            }
    return g;
}

// Fragmentation grenade: grooved olive body, fuse head, lever and ring. Ten
// voxels high: a grenade is drawn twice its height above its position, which
// puts its bottom on the ground it rests on.
static struct grid make_grenade(void) {
    struct grid g = grid_make(6, 6, 10, 3.0f, 3.0f, 4.0f);
    for(int x = 0; x < 6; x++)
        for(int y = 0; y < 6; y++)
            for(int z = 0; z < 8; z++) {
                float dx = (x + 0.5f - 3.0f) / 3.0f, dy = (y + 0.5f - 3.0f) / 3.0f, dz = (z + 0.5f - 4.0f) / 4.0f;
                if(dx * dx + dy * dy + dz * dz > 1.05f)
                    continue;
                bool groove = z % 2 == 0 || (x + y) % 3 == 0;
                put(g, x, y, z, groove ? material{0x3A4622u, 0.06f} : material{0x56682Eu, 0.10f});
            }
    box(g, 2, 2, 8, 3, 3, 8, GUNMETAL); // fuse
    box(g, 5, 2, 5, 5, 3, 8, STEEL); // lever down the side
    put(g, 1, 2, 9, STEEL); // ring
    put(g, 0, 2, 9, STEEL);
    put(g, 1, 3, 9, STEEL);
    return g;
}

// A glowing streak along y, hot at the front and cooling towards its tail.
static struct grid make_tracer(int length, uint32_t head, uint32_t tail) {
    struct grid g = grid_make(2, length, 2, 1.0f, length * 0.5f, 1.0f);
    for(int y = 0; y < length; y++) {
        float t = (float)y / (float)(length - 1);
        int r = (int)((tail >> 16 & 255) * (1 - t) + (head >> 16 & 255) * t);
        int gr = (int)((tail >> 8 & 255) * (1 - t) + (head >> 8 & 255) * t);
        int b = (int)((tail & 255) * (1 - t) + (head & 255) * t);
        box(g, 0, y, 0, 1, y, 1, {rgb(r, gr, b), 0});
    }
    return g;
}

// Cartridge cases (voxel size 0.0125), lying along y with the base at y 0.
static struct grid make_rifle_casing(void) {
    struct grid g = grid_make(4, 12, 4, 2.0f, 6.0f, 2.0f);
    rod_y(g, 2.0f, 2.0f, 2.1f, 0, 8, BRASS);
    rod_y(g, 2.0f, 2.0f, 1.2f, 9, 11, BRASS);
    rod_y(g, 2.0f, 2.0f, 2.1f, 0, 0, DARK_BRASS);
    box(g, 1, 0, 1, 2, 0, 2, {0xB08050u, 0.04f}); // primer
    return g;
}

static struct grid make_smg_casing(void) {
    struct grid g = grid_make(4, 7, 4, 2.0f, 3.5f, 2.0f);
    rod_y(g, 2.0f, 2.0f, 2.1f, 0, 6, BRASS);
    rod_y(g, 2.0f, 2.0f, 2.1f, 0, 0, DARK_BRASS);
    box(g, 1, 0, 1, 2, 0, 2, {0xB08050u, 0.04f});
    box(g, 1, 6, 1, 2, 6, 2, {0x806020u, 0.04f}); // open mouth
    return g;
}

static struct grid make_shotgun_casing(void) {
    struct grid g = grid_make(6, 14, 6, 3.0f, 7.0f, 3.0f);
    rod_y(g, 3.0f, 3.0f, 3.0f, 0, 3, BRASS);
    rod_y(g, 3.0f, 3.0f, 2.6f, 4, 13, {0xB02020u, 0.08f});
    rod_y(g, 3.0f, 3.0f, 1.5f, 13, 13, {0x701414u, 0.05f}); // crimp
    box(g, 2, 0, 2, 3, 0, 3, {0xB08050u, 0.04f});
    return g;
}

// -------------------------------------------------------------------------------------

struct named_model {
    const char* name;
    struct grid (*make)(void);
};

static struct grid make_semi_tracer(void) {
    return make_tracer(24, 0xFFFFC8u, 0xA04010u);
}
static struct grid make_smg_tracer(void) {
    return make_tracer(16, 0xFFF070u, 0xC06010u);
}
static struct grid make_shotgun_tracer(void) {
    return make_tracer(8, 0xFFB040u, 0xC02808u);
}

static const struct named_model models[] = {
    {"playerdead", make_corpse},
    {"playerhead", make_head},
    {"playertorso", make_torso},
    {"playertorsoc", make_torso_crouched},
    {"playerarms", make_arms},
    {"playerleg", make_leg},
    {"playerlegc", make_leg_crouched},
    {"intel", make_intel},
    {"cp", make_cp},
    {"semi", make_rifle},
    {"smg", make_smg},
    {"shotgun", make_shotgun},
    {"spade", make_spade},
    {"block", make_block},
    {"grenade", make_grenade},
    {"semitracer", make_semi_tracer},
    {"smgtracer", make_smg_tracer},
    {"shotguntracer", make_shotgun_tracer},
    {"semicasing", make_rifle_casing},
    {"smgcasing", make_smg_casing},
    {"shotguncasing", make_shotgun_casing},
};

int main(int argc, char** argv) {
    if(argc != 2) {
        fprintf(stderr, "usage: kv6gen OUTPUT_DIRECTORY\n");
        return 2;
    }
    for(const struct named_model& m : models) {
        if(!write_model(argv[1], m.name, m.make()))
            return 1;
    }
    return 0;
}
