// Feeds arbitrary bytes to the VXL decoder: the first row of columns of
// a map, decoded by the same code as a whole map into a private store small
// enough to be filled afresh each run. The decoder must never read past the
// data, and every block it leaves is air or a colour with a clear top byte.
// The same row decoded into the world's compact store must read back block
// for block as the private dense one.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "lcg.h"
#include "log.h"
#include "map.h"

static constexpr int FUZZ_COLUMNS = map_size_x;

// Outside the coverage instrumentation: a compare traced per block would
// cost more than the decoding.
__attribute__((no_sanitize("coverage"))) static bool blocks_valid(const uint32_t* store, size_t count) {
    for(size_t k = 0; k < count; k++)
        if(store[k] != MAP_AIR && (store[k] >> 24) != 0)
            return false;
    return true;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool quiet = (log_set_quiet(1), true);
    (void)quiet;
    static uint32_t* store = (uint32_t*)malloc((size_t)FUZZ_COLUMNS * map_size_y * sizeof(uint32_t));
    // A private copy, so the sanitizer sees a read one byte past the end.
    uint8_t* copy = (uint8_t*)malloc(size ? size : 1);
    if(size)
        memcpy(copy, data, size);
    const uint32_t draws = lcg_state_get();
    int whole = map_vxl_decode_columns(copy, size, store, FUZZ_COLUMNS);
    if(whole < 0 || whole > FUZZ_COLUMNS || !blocks_valid(store, (size_t)FUZZ_COLUMNS * map_size_y))
        abort();
    // The same draws for the underground colours' tables, into the world.
    lcg_state_set(draws);
    if(map_vxl_decode_columns_world(copy, size, FUZZ_COLUMNS) != whole)
        abort();
    free(copy);
    uint32_t column[map_size_y];
    for(int x = 0; x < FUZZ_COLUMNS; x++) {
        map_copy_column_main(x, 0, column);
        if(memcmp(column, store + (size_t)x * map_size_y, sizeof column) != 0)
            abort();
    }
    return 0;
}
