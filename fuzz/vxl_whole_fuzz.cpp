// Whole maps with damage at their end and data after it: a valid map of
// the largest size (every column a floor), whose last columns the input
// overwrites and after which the rest of the input trails. The decoder
// must read every column within the data, report what its columns took
// (never more than the data), and ignore the tail. A whole map each run:
// far fewer runs than the one-row target, on purpose.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "log.h"
#include "map.h"

static constexpr int FUZZ_COLUMNS = map_size_x * map_size_z;
// One span per column: the floor's top block and its colour.
static std::vector<uint8_t> floor_map;
// The input overwrites at most this many bytes at the end of the map.
#define FUZZ_OVERWRITE 256

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    log_set_quiet(1); // a line per input would cost more than the input
    floor_map.reserve((size_t)FUZZ_COLUMNS * 8 + 65536);
    for(int k = 0; k < FUZZ_COLUMNS; k++) {
        const uint8_t column[8] = {0, 62, 62, 0, 0x40, 0x60, 0x40, 0x00};
        floor_map.insert(floor_map.end(), column, column + 8);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static uint32_t* store = (uint32_t*)malloc((size_t)FUZZ_COLUMNS * map_size_y * sizeof(uint32_t));
    size_t base = floor_map.size();
    size_t overwrite = size < FUZZ_OVERWRITE ? size : FUZZ_OVERWRITE;
    // The map with the input over its end, then the rest of the input.
    floor_map.resize(base + (size - overwrite));
    memcpy(floor_map.data() + base - overwrite, data, size);
    // A private copy of the whole, so the sanitizer sees a read past the end.
    uint8_t* copy = (uint8_t*)malloc(floor_map.size());
    memcpy(copy, floor_map.data(), floor_map.size());
    size_t used = 0;
    // The whole-map decoder without the store's locks and log lines, and
    // with its underground colours drawn once: the same reading of columns.
    int whole = map_vxl_decode_columns_used(copy, floor_map.size(), store, FUZZ_COLUMNS, &used);
    if(used > floor_map.size() || whole < 0 || whole > FUZZ_COLUMNS)
        abort();
    // Every column whole: the tail after them is what was not used.
    if(whole == FUZZ_COLUMNS && overwrite == 0 && used != base)
        abort();
    free(copy);
    // The floor again for the next input.
    floor_map.resize(base);
    for(size_t k = base - overwrite - (base - overwrite) % 8; k < base; k += 8) {
        const uint8_t column[8] = {0, 62, 62, 0, 0x40, 0x60, 0x40, 0x00};
        memcpy(floor_map.data() + k, column, 8);
    }
    return 0;
}
