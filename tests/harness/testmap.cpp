/*
 * Builds repeatable landscapes from a seed and converts them step by step: block store, VXL image,
 * compressed stream and checksum. Terrain and colours are pure functions of position, seed and
 * noise, with no random state, so the same arguments give the same store. In the store y counts
 * upwards from the bottom layer.
 */
#include "testmap.h"

#include <cmath>
#include <cstdlib>

#include <libdeflate.h>

#include "map.h"

namespace {

// Multiplication binds tighter than xor, so each input is scaled on its own before mixing;
// unsigned overflow simply wraps.
uint32_t hash(uint32_t a, uint32_t b, uint32_t c, uint32_t seed) {
    uint32_t h = seed * 0x9E3779B9u ^ a * 0x85EBCA6Bu ^ b * 0xC2B2AE35u ^ c * 0x27D4EB2Fu;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    h *= 0x297A2D39u;
    h ^= h >> 15;
    return h;
}

// Noise can leave the byte range: a red of 60 with noise -64 is -4 and becomes 0.
int clamp_channel(int v) {
    return v < 0 ? 0 : v > 255 ? 255 : v;
}

// Red sits in the low byte: (60, 140, 50) gives 0x328C3C.
uint32_t colour(int r, int g, int b) {
    return (uint32_t)clamp_channel(r) | (uint32_t)clamp_channel(g) << 8 | (uint32_t)clamp_channel(b) << 16;
}

int terrain_height(int x, int z, uint32_t seed) {
    float s = (float)(seed % 97);
    // The waves add at most 9 + 5 + 3, so the land lies between 7 and 41 before the lake is cut.
    float h = 24.0f + 9.0f * sinf((x + s) / 41.0f) * cosf((z - s) / 57.0f) + 5.0f * sinf((x + 2 * z) / 23.0f) +
              3.0f * cosf((x - z + s) / 11.0f);
    // A lake bed towards one corner reaches the bottom (water) layer.
    float dx = (float)(x - 380), dz = (float)(z - 120);
    // Deepest at (380, 120), where it takes off 40, and gone at a distance of 80 blocks.
    float lake = 40.0f - sqrtf(dx * dx + dz * dz) * 0.5f;
    if(lake > 0)
        h -= lake;
    int height = (int)h;
    return height < 1 ? 1 : height > 62 ? 62 : height;
}

bool tunnel(int x, int y, int z) {
    // Two tunnel bands give columns more than one span.
    return (y >= 8 && y <= 10 && (z % 64) < 4) || (y >= 14 && y <= 15 && (x % 96) < 3);
}

uint32_t block_colour(int x, int y, int z, int top, uint32_t seed, int noise) {
    // With noise 8 the hash is taken modulo 17, giving 0..16, and shifted to -8..8. Zero noise
    // skips the hash.
    int n = noise ? (int)(hash((uint32_t)x, (uint32_t)y, (uint32_t)z, seed) % (uint32_t)(2 * noise + 1)) - noise : 0;
    if(y == top)
        return colour(60 + n, 140 + y + n, 50 + n); // grass
    // With the top at 30, layers 27 to 29 are soil and 26 downwards is rock.
    if(y > top - 4)
        return colour(120 + n, 90 + n, 60 + n); // soil
    return colour(110 + n, 110 + n, 115 + n); // rock
}

} // namespace

std::vector<uint32_t> testmap_generate(uint32_t seed, int colour_noise) {
    std::vector<uint32_t> store((size_t)map_size_x * map_size_y * map_size_z, MAP_AIR);
    for(int z = 0; z < map_size_z; z++) {
        for(int x = 0; x < map_size_x; x++) {
            int top = terrain_height(x, z, seed);
            for(int y = 0; y <= top; y++) {
                if(y > 1 && tunnel(x, y, z))
                    continue;
                store[map_index(x, y, z)] =
                    block_colour(x, y, z, top, seed, colour_noise);
            }
        }
    }
    return store;
}

std::vector<uint8_t> testmap_vxl(const std::vector<uint32_t>& store) {
    size_t length = 0;
    uint8_t* data = map_vxl_encode(store.data(), &length);
    std::vector<uint8_t> out(data, data + length);
    // The encoder hands over a malloc'ed buffer, which is released once copied.
    free(data);
    return out;
}

std::vector<uint8_t> testmap_zlib(const std::vector<uint8_t>& data, int level) {
    struct libdeflate_compressor* c = libdeflate_alloc_compressor(level);
    // Sized for the worst case, then cut to the bytes actually written.
    std::vector<uint8_t> out(libdeflate_zlib_compress_bound(c, data.size()));
    size_t n = libdeflate_zlib_compress(c, data.data(), data.size(), out.data(), out.size());
    libdeflate_free_compressor(c);
    out.resize(n);
    return out;
}

uint32_t testmap_crc32(const std::vector<uint8_t>& data) {
    return libdeflate_crc32(0, data.data(), data.size());
}
