#pragma once
// Deterministic map generator: rolling hills that wrap around the map's
// edges, a water level, sand, grass, rock and snow with a little colour
// noise on every block, caves that open onto the surface, trees, and
// buildings with floors, windows, doors, overhanging roofs and balconies.
// The same seed always gives the same store, block for block, on every
// machine (integer hashing and a private generator; no lcg_rand, no libm
// beyond exactly rounded operations).
//
// Shared by the mapgen tool, the tests and the benchmarks; everything is
// inline so each of them compiles its own copy.

#include <cstdint>
#include <cstring>

#include "map.h"

enum {
    MAPGEN_REALISTIC = 0, // hills, water, caves, trees, many buildings
    MAPGEN_SMALL = 1,     // a flat meadow with a pond, a cave and a few houses: a small VXL file
};

struct mapgen_rng {
    uint64_t state;
};

inline uint64_t mapgen_next(struct mapgen_rng* r) {
    uint64_t z = (r->state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// lo..hi inclusive.
inline int mapgen_range(struct mapgen_rng* r, int lo, int hi) {
    return lo + (int)(mapgen_next(r) % (uint64_t)(hi - lo + 1));
}

inline uint32_t mapgen_hash(uint32_t a, uint32_t b, uint32_t c) {
    uint32_t h = a * 0x8DA6B343u ^ b * 0xD8163841u ^ c * 0xCB1AB31Fu;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    h *= 0x297A2D39u;
    return h ^ (h >> 15);
}

inline int mapgen_wrap(int v, int size) {
    v %= size;
    return v < 0 ? v + size : v;
}

inline uint32_t mapgen_rgb(int r, int g, int b) {
    r = r < 0 ? 0 : (r > 255 ? 255 : r);
    g = g < 0 ? 0 : (g > 255 ? 255 : g);
    b = b < 0 ? 0 : (b > 255 ? 255 : b);
    return (uint32_t)r | (uint32_t)g << 8 | (uint32_t)b << 16;
}

// A colour with a small per-block variation of up to +-spread per channel.
inline uint32_t mapgen_jitter(uint32_t seed, int x, int y, int z, int r, int g, int b, int spread) {
    uint32_t h = mapgen_hash((uint32_t)x ^ seed, (uint32_t)y, (uint32_t)z);
    int n = (int)(h % (uint32_t)(2 * spread + 1)) - spread;
    int m = (int)((h >> 8) % 5u) - 2;
    return mapgen_rgb(r + n + m, g + n, b + n - m);
}

// Tileable value noise in 0..65535, lattice spacing `cell` (a power of two
// dividing 512), so the terrain meets itself across the map's edges.
inline int mapgen_value(uint32_t seed, int x, int z, int cell) {
    int period = map_size_x / cell;
    int ix = x / cell, iz = z / cell;
    int fx = x % cell, fz = z % cell;
    auto corner = [&](int cx, int cz) {
        return (int)(mapgen_hash(seed, (uint32_t)mapgen_wrap(cx, period), (uint32_t)mapgen_wrap(cz, period)) & 0xFFFF);
    };
    // Smoothstep weights in 1/4096 steps.
    auto smooth = [&](int f) {
        int t = f * 4096 / cell;
        return t * t / 4096 * (3 * 4096 - 2 * t) / 4096;
    };
    int wx = smooth(fx), wz = smooth(fz);
    int a = corner(ix, iz), b = corner(ix + 1, iz), c = corner(ix, iz + 1), d = corner(ix + 1, iz + 1);
    int top = a + (int)((int64_t)(b - a) * wx / 4096);
    int bottom = c + (int)((int64_t)(d - c) * wx / 4096);
    return top + (int)((int64_t)(bottom - top) * wz / 4096);
}

// Sum of octaves from 128-block hills down to 8-block bumps, 0..65535.
inline int mapgen_fbm(uint32_t seed, int x, int z) {
    int total = 0, weight = 0, amplitude = 16;
    for(int cell = 128; cell >= 8; cell /= 2) {
        total += mapgen_value(seed + (uint32_t)cell, x, z, cell) * amplitude;
        weight += amplitude;
        amplitude /= 2;
    }
    return total / weight;
}

struct mapgen_world {
    uint32_t* store;
    uint32_t seed;
    int water;                         // highest water layer (y)
    int* ground;                       // [x + 512 z]: highest terrain y
    struct mapgen_rng rng;
};

inline void mapgen_put(struct mapgen_world* w, int x, int y, int z, uint32_t color) {
    if(y < 0 || y >= map_size_y)
        return;
    w->store[map_index(mapgen_wrap(x, map_size_x), y, mapgen_wrap(z, map_size_z))] = color;
}

inline uint32_t mapgen_at(const struct mapgen_world* w, int x, int y, int z) {
    if(y < 0 || y >= map_size_y)
        return MAP_AIR;
    return w->store[map_index(mapgen_wrap(x, map_size_x), y, mapgen_wrap(z, map_size_z))];
}

inline int mapgen_ground(const struct mapgen_world* w, int x, int z) {
    return w->ground[mapgen_wrap(x, map_size_x) + map_size_x * mapgen_wrap(z, map_size_z)];
}

inline void mapgen_heights(struct mapgen_world* w, int kind) {
    for(int z = 0; z < map_size_z; z++) {
        for(int x = 0; x < map_size_x; x++) {
            int h;
            if(kind == MAPGEN_SMALL) {
                // Flat, with one shallow pond in the middle.
                int dx = x - 256, dz = z - 256;
                h = dx * dx + dz * dz < 30 * 30 ? 2 : 5;
            } else {
                int n = mapgen_fbm(w->seed, x, z); // 0..65535, mostly 16000..50000
                int t = n - 20000 > 0 ? n - 20000 : 0;
                // Low ground near the water, steeper hills above it.
                h = 1 + t / 900 + (t / 1000) * (t / 1000) / 40;
            }
            w->ground[x + map_size_x * z] = h < 1 ? 1 : (h > 52 ? 52 : h);
        }
    }
}

inline uint32_t mapgen_terrain_color(const struct mapgen_world* w, int x, int y, int z, int h) {
    int steep = 0;
    for(int k = 0; k < 4; k++) {
        static const int dx[4] = {1, -1, 0, 0}, dz[4] = {0, 0, 1, -1};
        int d = h - mapgen_ground(w, x + dx[k], z + dz[k]);
        steep = d > steep ? d : steep;
    }
    int depth = h - y;
    if(y <= w->water + 1 && depth < 3)
        return mapgen_jitter(w->seed, x, y, z, 206, 190, 136, 6); // sand
    if(depth >= 3 || steep >= 3) {
        if(y > 40)
            return mapgen_jitter(w->seed, x, y, z, 150, 146, 140, 8); // rock
        return mapgen_jitter(w->seed, x, y, z, 120 - depth * 2, 92 - depth, 64, 7); // earth
    }
    if(y > 44)
        return mapgen_jitter(w->seed, x, y, z, 236, 240, 246, 4); // snow
    // Grass, darker low down and yellower up the hills.
    return mapgen_jitter(w->seed, x, y, z, 60 + y * 2, 130 + y, 40 + y / 2, 9);
}

// In the store's order, column by column.
inline void mapgen_terrain(struct mapgen_world* w) {
    for(int z = 0; z < map_size_z; z++) {
        for(int x = 0; x < map_size_x; x++) {
            int h = w->ground[x + map_size_x * z];
            for(int y = 0; y < map_size_y; y++) {
                uint32_t c = MAP_AIR;
                if(y <= h)
                    c = mapgen_terrain_color(w, x, y, z, h);
                else if(y <= w->water)
                    c = mapgen_jitter(w->seed, x, 0, z, 40, 90 - (w->water - y) * 8, 170, 4); // water
                w->store[map_index(x, y, z)] = c;
            }
        }
    }
}

inline void mapgen_sphere(struct mapgen_world* w, int cx, int cy, int cz, int r, uint32_t color) {
    for(int y = cy - r; y <= cy + r; y++) {
        if(y < 1 || y >= map_size_y)
            continue; // the bottom layer stays: nothing falls out of the map
        for(int z = cz - r; z <= cz + r; z++)
            for(int x = cx - r; x <= cx + r; x++)
                if((x - cx) * (x - cx) + (y - cy) * (y - cy) + (z - cz) * (z - cz) <= r * r)
                    mapgen_put(w, x, y, z, color);
    }
}

// Worm caves: a wandering chain of air spheres. Some start at the surface,
// so they leave holes and overhangs in the hillsides.
inline void mapgen_caves(struct mapgen_world* w, int count) {
    for(int k = 0; k < count; k++) {
        int x = mapgen_range(&w->rng, 0, 511), z = mapgen_range(&w->rng, 0, 511);
        int g = mapgen_ground(w, x, z);
        if(g < 8)
            continue;
        int y = k % 3 == 0 ? g : mapgen_range(&w->rng, 4, g - 3);
        int dx = mapgen_range(&w->rng, -2, 2), dz = mapgen_range(&w->rng, -2, 2), dy = -1;
        int steps = mapgen_range(&w->rng, 40, 160);
        for(int s = 0; s < steps; s++) {
            mapgen_sphere(w, x, y, z, 2 + (int)(mapgen_hash(w->seed, (uint32_t)k, (uint32_t)s) % 3u), MAP_AIR);
            if(s % 6 == 0) {
                dx = mapgen_range(&w->rng, -2, 2);
                dz = mapgen_range(&w->rng, -2, 2);
                dy = mapgen_range(&w->rng, -1, 1);
            }
            x += dx;
            z += dz;
            y += dy;
            int top = mapgen_ground(w, x, z);
            y = y < 3 ? 3 : (y > top ? top : y);
        }
    }
}

inline void mapgen_tree(struct mapgen_world* w, int x, int z) {
    int g = mapgen_ground(w, x, z);
    if(g <= w->water + 2 || g > 40 || mapgen_at(w, x, g, z) == MAP_AIR || mapgen_at(w, x, g + 1, z) != MAP_AIR)
        return;
    int trunk = mapgen_range(&w->rng, 3, 6);
    for(int y = g + 1; y <= g + trunk; y++)
        mapgen_put(w, x, y, z, mapgen_jitter(w->seed, x, y, z, 96, 66, 38, 5));
    int r = mapgen_range(&w->rng, 2, 3), cy = g + trunk + 1;
    int shade = mapgen_range(&w->rng, -20, 20);
    for(int y = cy - r; y <= cy + r; y++)
        for(int zz = z - r; zz <= z + r; zz++)
            for(int xx = x - r; xx <= x + r; xx++) {
                int d = (xx - x) * (xx - x) + (y - cy) * (y - cy) + (zz - z) * (zz - z);
                if(d <= r * r && mapgen_at(w, xx, y, zz) == MAP_AIR)
                    mapgen_put(w, xx, y, zz, mapgen_jitter(w->seed, xx, y, zz, 40 + shade, 120 + shade, 36, 12));
            }
}

struct mapgen_house {
    int x, z, width, depth, base, floors;
    uint32_t wall, roof, floor;
};

inline bool mapgen_house_wall(const struct mapgen_house* h, int x, int z) {
    return x == h->x || x == h->x + h->width - 1 || z == h->z || z == h->z + h->depth - 1;
}

// Openings in a wall block at height `level` above the storey's floor:
// windows every third block, a door in the middle of the front.
inline bool mapgen_house_opening(const struct mapgen_house* h, int x, int z, int storey, int level) {
    bool corner = (x == h->x || x == h->x + h->width - 1) && (z == h->z || z == h->z + h->depth - 1);
    if(corner)
        return false;
    int along = (z == h->z || z == h->z + h->depth - 1) ? x - h->x : z - h->z;
    if(storey == 0 && z == h->z && x == h->x + h->width / 2 && level <= 2)
        return true;
    return level == 2 && along % 3 == 1;
}

inline void mapgen_house_build(struct mapgen_world* w, const struct mapgen_house* h) {
    const int storey = 4, top = h->base + h->floors * storey;
    // Foundation down to the ground, so the house never floats.
    for(int z = h->z; z < h->z + h->depth; z++)
        for(int x = h->x; x < h->x + h->width; x++)
            for(int y = mapgen_ground(w, x, z); y <= h->base; y++)
                mapgen_put(w, x, y, z, mapgen_jitter(w->seed, x, y, z, 128, 124, 118, 6));
    for(int y = h->base + 1; y < top; y++) {
        int s = (y - h->base - 1) / storey, level = (y - h->base - 1) % storey;
        for(int z = h->z; z < h->z + h->depth; z++)
            for(int x = h->x; x < h->x + h->width; x++) {
                bool wall = mapgen_house_wall(h, x, z);
                uint32_t c = MAP_AIR;
                if(level == storey - 1)
                    c = h->floor; // the next storey's floor, or the roof's base
                else if(wall && !mapgen_house_opening(h, x, z, s, level))
                    c = h->wall;
                mapgen_put(w, x, y, z, c);
            }
    }
    // A roof that overhangs the walls by one block all round.
    for(int z = h->z - 1; z <= h->z + h->depth; z++)
        for(int x = h->x - 1; x <= h->x + h->width; x++)
            mapgen_put(w, x, top, z, h->roof);
    // A balcony on the back of the upper storeys.
    if(h->floors > 1)
        for(int z = h->z + h->depth; z < h->z + h->depth + 2; z++)
            for(int x = h->x + 1; x < h->x + h->width - 1; x++)
                mapgen_put(w, x, h->base + storey, z, h->floor);
}

inline void mapgen_houses(struct mapgen_world* w, int count, int max_floors) {
    static const int walls[][3] = {{178, 68, 52}, {232, 226, 210}, {140, 98, 60}, {150, 150, 156},
                                   {88, 120, 160}, {210, 180, 90}, {120, 150, 100}, {200, 120, 150}};
    static const int roofs[][3] = {{120, 40, 36}, {60, 60, 70}, {96, 70, 50}, {40, 80, 60}};
    for(int k = 0; k < count; k++) {
        struct mapgen_house h;
        h.width = mapgen_range(&w->rng, 6, 14);
        h.depth = mapgen_range(&w->rng, 6, 12);
        h.x = mapgen_range(&w->rng, 0, 511);
        h.z = mapgen_range(&w->rng, 0, 511);
        h.floors = mapgen_range(&w->rng, 1, max_floors);
        int low = 99, high = -1;
        for(int z = h.z; z < h.z + h.depth; z++)
            for(int x = h.x; x < h.x + h.width; x++) {
                int g = mapgen_ground(w, x, z);
                low = g < low ? g : low;
                high = g > high ? g : high;
            }
        if(low <= w->water || high - low > 5 || high + 1 + h.floors * 4 + 1 >= map_size_y)
            continue;
        h.base = high;
        const int* c = walls[mapgen_range(&w->rng, 0, 7)];
        const int* r = roofs[mapgen_range(&w->rng, 0, 3)];
        h.wall = mapgen_rgb(c[0], c[1], c[2]);
        h.roof = mapgen_rgb(r[0], r[1], r[2]);
        h.floor = mapgen_rgb(110, 84, 60);
        mapgen_house_build(w, &h);
    }
}

// Fills store (map_size_x * map_size_y * map_size_z values at map_index) with the map of this seed and kind.
inline void mapgen_generate(uint32_t seed, int kind, uint32_t* store) {
    static int ground[map_size_x * map_size_z];
    struct mapgen_world w;
    w.store = store;
    w.seed = seed;
    w.ground = ground;
    w.rng.state = seed * 0x9E3779B97F4A7C15ull + 1;
    w.water = kind == MAPGEN_SMALL ? 3 : 2 + (int)(seed % 3);
    mapgen_heights(&w, kind);
    mapgen_terrain(&w);
    if(kind == MAPGEN_SMALL) {
        mapgen_houses(&w, 12, 2);
        // One cave under the meadow with its mouth at the surface.
        for(int s = 0; s < 40; s++)
            mapgen_sphere(&w, 100 + s, 4 - s / 20, 100, 2, MAP_AIR);
        return;
    }
    mapgen_caves(&w, 90);
    mapgen_houses(&w, 220, 3);
    for(int k = 0; k < 1500; k++)
        mapgen_tree(&w, mapgen_range(&w.rng, 0, 511), mapgen_range(&w.rng, 0, 511));
}
