// Converts between a VXL map and the dense block store:
//   vxlcodec encode <input.raw> <output.vxl>
//   vxlcodec decode <input.vxl> <output.raw>
// A raw store is 512 x 64 x 512 blocks, 32-bit little-endian, laid out like
// the block store (map_index: y + 64 (x + 512 z), each column's blocks
// together), 0xFFFFFFFF for air, 0x00BBGGRR for a solid block.

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "file.h"
#include "log.h"
#include "map.h"

static const size_t STORE_BYTES = (size_t)map_size_x * map_size_y * map_size_z * sizeof(uint32_t);

static bool write_bytes(const char* path, const void* data, size_t size) {
    FILE* f = fopen(path, "wb");
    bool ok = f && fwrite(data, 1, size, f) == size;
    if(f)
        ok = fclose(f) == 0 && ok;
    if(!ok)
        log_error("writing '%s' failed", path);
    return ok;
}

static int encode(const char* input, const char* output) {
    size_t size = 0;
    void* store = file_load_size(input, &size);
    if(size != STORE_BYTES) {
        log_error("'%s' holds %zu bytes, a store is %zu", input, size, STORE_BYTES);
        free(store);
        return 1;
    }
    size_t length;
    uint8_t* vxl = map_vxl_encode((const uint32_t*)store, &length);
    bool ok = write_bytes(output, vxl, length);
    free(vxl);
    free(store);
    return ok ? 0 : 1;
}

static int decode(const char* input, const char* output) {
    size_t size = 0;
    void* vxl = file_load_size(input, &size);
    uint32_t* store = (uint32_t*)malloc(STORE_BYTES);
    CHECK_ALLOCATION_ERROR(store);
    bool complete = map_vxl_load(vxl, size, store);
    bool ok = write_bytes(output, store, STORE_BYTES);
    free(store);
    free(vxl);
    return ok && complete ? 0 : 1;
}

int main(int argc, char** argv) {
    if(argc == 4 && !strcmp(argv[1], "encode"))
        return encode(argv[2], argv[3]);
    if(argc == 4 && !strcmp(argv[1], "decode"))
        return decode(argv[2], argv[3]);
    fprintf(stderr, "usage: %s encode <input.raw> <output.vxl> | decode <input.vxl> <output.raw>\n", argv[0]);
    return 2;
}
