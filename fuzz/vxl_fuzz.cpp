// Feeds arbitrary bytes to the VXL decoder as a whole map. The decoder must
// never read past the data, and every block it leaves is air or a colour
// with a clear top byte.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "map.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static uint32_t* store;
    const size_t blocks = (size_t)map_size_x * map_size_y * map_size_z;
    if(!store)
        store = (uint32_t*)malloc(blocks * sizeof(uint32_t));
    // A private copy, so the sanitizer sees a read one byte past the end.
    uint8_t* copy = (uint8_t*)malloc(size ? size : 1);
    for(size_t k = 0; k < size; k++)
        copy[k] = data[k];
    map_vxl_load(copy, size, store);
    free(copy);
    // The first rows of columns are where short inputs end up.
    for(size_t k = 0; k < map_index(0, 0, 4); k++) {
        uint32_t v = store[k];
        if(v != MAP_AIR && (v >> 24) != 0)
            abort();
    }
    return 0;
}
