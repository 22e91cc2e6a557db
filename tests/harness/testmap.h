#pragma once
// Generated maps for network tests, the test server and benchmarks: a
// rolling landscape with hills, a lake bed, tunnels and colour noise, as a
// block store (values at map_index), as a VXL file image and as the
// zlib stream a server sends. No test framework: the test server program
// links it too.

#include <cstdint>
#include <vector>

// A block store of map_size_x * map_size_y * map_size_z values. `seed`
// varies the terrain; `colour_noise` (0..64) is how far block colours
// scatter around their base colour: real maps sit around 8, larger values
// make streams that compress worse (big transfers).
std::vector<uint32_t> testmap_generate(uint32_t seed, int colour_noise);
std::vector<uint8_t> testmap_vxl(const std::vector<uint32_t>& store);
// zlib stream (RFC 1950) of the bytes at the given level (1..12).
std::vector<uint8_t> testmap_zlib(const std::vector<uint8_t>& data, int level);
uint32_t testmap_crc32(const std::vector<uint8_t>& data);
