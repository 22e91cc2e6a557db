// Writes a generated map as a VXL file:
//   mapgen realistic|small <seed> <output.vxl> [<output.raw>]
// The optional raw file is the dense store itself (512 x 64 x 512 blocks,
// 32-bit little-endian, laid out like the block store: map_index), for the
// vxlcodec tool and for tests.

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "log.h"
#include "map.h"
#include "mapgen.h"

static bool write_bytes(const char* path, const void* data, size_t size) {
    FILE* f = fopen(path, "wb");
    if(!f) {
        log_error("cannot write '%s'", path);
        return false;
    }
    bool ok = fwrite(data, 1, size, f) == size;
    ok = fclose(f) == 0 && ok;
    if(!ok)
        log_error("writing '%s' failed", path);
    return ok;
}

int main(int argc, char** argv) {
    if(argc < 4 || (strcmp(argv[1], "realistic") && strcmp(argv[1], "small"))) {
        fprintf(stderr, "usage: %s realistic|small <seed> <output.vxl> [<output.raw>]\n", argv[0]);
        return 2;
    }
    int kind = strcmp(argv[1], "small") ? MAPGEN_REALISTIC : MAPGEN_SMALL;
    uint32_t seed = (uint32_t)strtoul(argv[2], nullptr, 0);
    size_t blocks = (size_t)map_size_x * map_size_y * map_size_z;
    uint32_t* store = (uint32_t*)malloc(blocks * sizeof(uint32_t));
    CHECK_ALLOCATION_ERROR(store);
    mapgen_generate(seed, kind, store);
    size_t length;
    uint8_t* vxl = map_vxl_encode(store, &length);
    bool ok = write_bytes(argv[3], vxl, length);
    if(ok && argc > 4)
        ok = write_bytes(argv[4], store, blocks * sizeof(uint32_t));
    if(ok)
        log_info("%s map, seed %u: %s, %zu bytes", argv[1], seed, argv[3], length);
    free(vxl);
    free(store);
    return ok ? 0 : 1;
}
