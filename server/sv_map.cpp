#include "sv_map.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <libdeflate.h>

#include "file.h"
#include "log.h"
#include "map.h"
#include "mapgen.h"

static struct {
    char name[32];
    std::vector<uint8_t> original; // the VXL bytes the round starts from
    std::vector<uint8_t> stream;   // zlib of the current world
    uint32_t crc;
    bool dirty; // the world changed since `stream` was made
} sv_map;

static void sv_map_name_from_path(const char* path) {
    const char* base = strrchr(path, '/');
    base = base ? base + 1 : path;
    snprintf(sv_map.name, sizeof sv_map.name, "%s", base);
    char* dot = strrchr(sv_map.name, '.');
    // A leading dot is not taken for an extension, so ".vxl" keeps its name instead of becoming
    // empty, while "a.b.vxl" turns into "a.b".
    if(dot && dot != sv_map.name)
        *dot = '\0';
}

bool sv_map_load_file(const char* path) {
    FILE* f = fopen(path, "rb");
    if(!f) {
        log_error("cannot open map '%s'", path);
        return false;
    }
    std::vector<uint8_t> bytes;
    uint8_t buffer[65536];
    size_t n;
    while((n = fread(buffer, 1, sizeof buffer, f)) > 0)
        bytes.insert(bytes.end(), buffer, buffer + n);
    fclose(f);
    if(!map_vxl_load_world(bytes.data(), bytes.size())) {
        log_error("'%s' is not a whole VXL map", path);
        sv_map_reset();
        return false;
    }
    sv_map.original = bytes;
    sv_map_name_from_path(path);
    sv_map.dirty = true;
    return true;
}

void sv_map_generate(uint32_t seed) {
    // Generated aside and loaded like a map file: the world then holds what
    // every client decodes, as after sv_map_reset.
    std::vector<uint32_t> generated((size_t)map_size_x * map_size_y * map_size_z);
    mapgen_generate(seed, MAPGEN_REALISTIC, generated.data());
    size_t length;
    uint8_t* vxl = map_vxl_encode(generated.data(), &length);
    generated = {};
    sv_map.original.assign(vxl, vxl + length);
    free(vxl);
    map_vxl_load_world(sv_map.original.data(), sv_map.original.size());
    snprintf(sv_map.name, sizeof sv_map.name, "seed %u", seed);
    sv_map.dirty = true;
}

void sv_map_reset(void) {
    if(!sv_map.original.empty())
        map_vxl_load_world(sv_map.original.data(), sv_map.original.size());
    sv_map.dirty = true;
}

const char* sv_map_name(void) {
    return sv_map.name;
}

static void sv_map_compress(void) {
    size_t length;
    uint8_t* vxl = map_vxl_encode_world(&length);
    struct libdeflate_compressor* c = libdeflate_alloc_compressor(6);
    CHECK_ALLOCATION_ERROR(c);
    sv_map.stream.resize(libdeflate_zlib_compress_bound(c, length));
    size_t packed = libdeflate_zlib_compress(c, vxl, length, sv_map.stream.data(), sv_map.stream.size());
    sv_map.stream.resize(packed);
    sv_map.crc = libdeflate_crc32(0, vxl, length);
    libdeflate_free_compressor(c);
    free(vxl);
    sv_map.dirty = false;
}

const uint8_t* sv_map_stream(size_t* length, uint32_t* crc) {
    // Clients joining between two edits share one compression; the first call after an edit pays
    // for encoding the whole map.
    if(sv_map.dirty || sv_map.stream.empty())
        sv_map_compress();
    *length = sv_map.stream.size();
    *crc = sv_map.crc;
    return sv_map.stream.data();
}

// ---- queries ----

bool sv_map_solid(int x, int y, int z) {
    // Above the map is air and below it solid, so callers may pass any z; x and y go to map_get as
    // they come.
    if(z < 0)
        return false;
    if(z > 63)
        return true;
    return map_get(x, 63 - z, y) != MAP_AIR;
}

int sv_map_top(int x, int y) {
    x = x < 0 ? 0 : (x >= map_size_x ? map_size_x - 1 : x);
    y = y < 0 ? 0 : (y >= map_size_z ? map_size_z - 1 : y);
    for(int z = 0; z < 63; z++)
        if(sv_map_solid(x, y, z))
            return z;
    return 63;
}

struct packet_vec3 sv_map_stand_point(int x, int y) {
    // Feet 2.25 below the reference point, on top of the block (its top face
    // is at z); a little air below the feet so the body settles by falling.
    float top = (float)sv_map_top(x, y);
    // With the top block at z 40 the point is 37.7, which puts the feet at 39.95, 0.05 above the
    // face.
    return {x + 0.5F, y + 0.5F, top - 2.3F};
}

float sv_map_floor_below(float x, float y, float z) {
    // A corpse may have fallen anywhere; outside the map there is no floor
    // but the bottom.
    if(!(x >= 0 && x < map_size_x && y >= 0 && y < map_size_z && z < 64))
        return 63.0F;
    int cx = (int)x, cy = (int)y;
    // The search starts in the cell that contains z: from 40.7 a solid cell 40 answers 40, a
    // little above the point itself.
    for(int k = z > 0 ? (int)z : 0; k < 64; k++)
        if(sv_map_solid(cx, cy, k))
            return (float)k;
    return 63.0F;
}

bool sv_map_clear_line(struct packet_vec3 from, struct packet_vec3 to) {
    float dx = to.x - from.x, dy = to.y - from.y, dz = to.z - from.z;
    float length = sqrtf(dx * dx + dy * dy + dz * dz);
    // Quarter-block steps: a diagonal may graze a corner unseen, which only
    // makes a bot a little bolder.
    int steps = (int)(length * 4.0F) + 1;
    for(int k = 1; k < steps; k++) {
        float t = (float)k / (float)steps;
        float x = from.x + dx * t, y = from.y + dy * t, z = from.z + dz * t;
        // The casts round toward zero, so without the sign tests -0.5 would be looked up as column
        // 0.
        if(x >= 0 && y >= 0 && sv_map_solid((int)x, (int)y, (int)floorf(z)))
            return false;
    }
    return true;
}

// ---- edits ----

static void sv_map_put(int x, int y, int z, uint32_t color) {
    map_set(x, 63 - z, y, color);
    sv_map.dirty = true;
}

bool sv_map_build(struct packet_block b, uint32_t color) {
    if(b.x < 0 || b.x >= map_size_x || b.y < 0 || b.y >= map_size_z || b.z < 0 || b.z >= 62)
        return false;
    if(sv_map_solid(b.x, b.y, b.z))
        return false;
    // Stored as every client of this program stores it, so that a map
    // sent to a player who joins later shows the built blocks as the
    // others see them.
    sv_map_put(b.x, b.y, b.z, map_placed_color(color & 0xFFFFFF, b.x, 63 - b.z, b.y));
    return true;
}

// Removes one block unless it is one of the two protected bottom layers.
static bool sv_map_remove(int x, int y, int z) {
    // Digging and blasting rely on this check: at the map's edge they pass neighbours such as x =
    // -1, which are simply skipped.
    if(x < 0 || x >= map_size_x || y < 0 || y >= map_size_z || z < 0 || z >= 62)
        return false;
    if(!sv_map_solid(x, y, z))
        return false;
    sv_map_put(x, y, z, MAP_AIR);
    return true;
}

bool sv_map_destroy(struct packet_block b) {
    return sv_map_remove(b.x, b.y, b.z);
}

bool sv_map_dig(struct packet_block b) {
    bool changed = false;
    for(int z = b.z - 1; z <= b.z + 1; z++)
        changed |= sv_map_remove(b.x, b.y, z);
    return changed;
}

bool sv_map_blast(struct packet_block b) {
    bool changed = false;
    // `|=` makes the call for each of the 27 cells; a short-circuiting `||` would stop at the
    // first block removed.
    for(int z = b.z - 1; z <= b.z + 1; z++)
        for(int y = b.y - 1; y <= b.y + 1; y++)
            for(int x = b.x - 1; x <= b.x + 1; x++)
                changed |= sv_map_remove(x, y, z);
    return changed;
}

// Occupied or out-of-range cells are passed over without ending the line, so the result may be
// lower than its length.
int sv_map_build_line(struct packet_block start, struct packet_block end, uint32_t color) {
    int32_t cells[64 * 3];
    int count = map_cube_line(start.x, start.y, start.z, end.x, end.y, end.z, cells);
    int placed = 0;
    for(int k = 0; k < count; k++)
        placed += sv_map_build({cells[3 * k], cells[3 * k + 1], cells[3 * k + 2]}, color);
    return placed;
}
