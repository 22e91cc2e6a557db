#pragma once
// The practice server's world: the block store of the core,
// filled from a VXL file or generated from a seed, the compressed stream
// every joining client receives (re-encoded after the world changed), and
// the block edits of the match. Coordinates are map axes (x, y horizontal,
// z down) unless a name says world. Server thread only.

#include <cstddef>
#include <cstdint>

#include "packet.h"

// Loads a VXL file; false (with a log line) when it cannot be read or is
// not a whole map, and the world is then left as it was.
bool sv_map_load_file(const char* path);
// Generates the hilly map of this seed.
void sv_map_generate(uint32_t seed);
// Puts back the world as it was loaded or generated (a new round).
void sv_map_reset(void);
// The name announced with the map (file name without folder and extension,
// or "seed N"), at most 31 characters.
const char* sv_map_name(void);

// The zlib stream of the current world and the CRC-32 of the VXL bytes it
// inflates to. Valid until the next block edit or load.
const uint8_t* sv_map_stream(size_t* length, uint32_t* crc);

// Map z of the highest solid block of column (x, y), 63 when the column is
// empty (clamped into the map).
int sv_map_top(int x, int y);
// A point standing on column (x, y): the reference point of a body whose
// feet are on the top block.
struct packet_vec3 sv_map_stand_point(int x, int y);
// Map z of the surface under (x, y, z): the top of the first solid block at
// or below z.
float sv_map_floor_below(float x, float y, float z);
bool sv_map_solid(int x, int y, int z);
// Whether a straight line between two points crosses no solid block.
bool sv_map_clear_line(struct packet_vec3 from, struct packet_vec3 to);

// Block edits; each returns whether anything changed.
bool sv_map_build(struct packet_block b, uint32_t color);
bool sv_map_destroy(struct packet_block b);
// The spade's dig: the block and the ones above and below it.
bool sv_map_dig(struct packet_block b);
// The 3 x 3 x 3 cube around a grenade's cell.
bool sv_map_blast(struct packet_block b);
// Builds the line's cells; returns how many were placed.
int sv_map_build_line(struct packet_block start, struct packet_block end, uint32_t color);
