// Whole maps with damage at their end and data after it: a valid map of
// the largest size (every column a floor), whose last bytes the input
// overwrites and after which the rest of the input trails. The decoder
// must read every column within the data, report what its columns took
// (never more than the data), and ignore the tail.
//
// The columns before the first byte the input can reach are the same
// floor in every run: they are decoded once, at start, and checked there
// (the whole floor map decodes whole and takes every byte). Each run then
// decodes from the group of columns holding the first overwritten byte to
// the last column of the map, over the map's bytes from that column on and
// the tail: the reading of every byte an input changes is the whole-map
// reading, and a run costs its few hundred columns instead of all 262,144.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "log.h"
#include "map.h"

static constexpr int FUZZ_COLUMNS = map_size_x * map_size_z;
// Columns that share one underground table: a decode starts at one.
static constexpr int FUZZ_GROUP = 16;
// One span per column: the floor's top block and its colour.
static constexpr uint8_t FUZZ_FLOOR_COLUMN[8] = {0, 62, 62, 0, 0x40, 0x60, 0x40, 0x00};
// The first input byte times this many bytes are overwritten at the end of
// the map (at most what the input has after that byte); the rest trails.
#define FUZZ_OVERWRITE_STEP 16
#define FUZZ_OVERWRITE_MAX (255 * FUZZ_OVERWRITE_STEP)
// Columns a run can decode: those the largest overwrite reaches, from the
// start of their group.
static constexpr int FUZZ_RUN_COLUMNS = FUZZ_OVERWRITE_MAX / 8 + 2 * FUZZ_GROUP;

static std::vector<uint8_t> floor_map;
// Room for the columns of a run; a run's columns end where it ends, so a
// write past the last column is past the allocation.
static uint32_t* run_store;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    log_set_quiet(1); // a line per input would cost more than the input
    floor_map.reserve((size_t)FUZZ_COLUMNS * 8 + 65536);
    for(int k = 0; k < FUZZ_COLUMNS; k++)
        floor_map.insert(floor_map.end(), FUZZ_FLOOR_COLUMN, FUZZ_FLOOR_COLUMN + 8);
    auto* store = (uint32_t*)malloc((size_t)FUZZ_COLUMNS * map_size_y * sizeof(uint32_t));
    size_t used = 0;
    if(map_vxl_decode_columns_used(floor_map.data(), floor_map.size(), store, FUZZ_COLUMNS, &used) != FUZZ_COLUMNS
       || used != floor_map.size())
        abort();
    free(store);
    run_store = (uint32_t*)malloc((size_t)FUZZ_RUN_COLUMNS * map_size_y * sizeof(uint32_t));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if(size == 0)
        return 0;
    size_t base = floor_map.size();
    size_t overwrite = (size_t)data[0] * FUZZ_OVERWRITE_STEP;
    data++, size--;
    if(overwrite > size)
        overwrite = size;
    // The map with the input over its end, then the rest of the input.
    floor_map.resize(base + (size - overwrite));
    memcpy(floor_map.data() + base - overwrite, data, size);
    // The first column an overwritten byte belongs to, from its group on.
    int first = (int)((base - overwrite) / 8) / FUZZ_GROUP * FUZZ_GROUP;
    int columns = FUZZ_COLUMNS - first;
    size_t skipped = (size_t)first * 8;
    // A private copy from that column on, so the sanitizer sees a read past
    // the end.
    size_t length = floor_map.size() - skipped;
    auto* copy = (uint8_t*)malloc(length ? length : 1);
    memcpy(copy, floor_map.data() + skipped, length);
    uint32_t* store = run_store + (size_t)(FUZZ_RUN_COLUMNS - columns) * map_size_y;
    size_t used = 0;
    // The whole-map decoder without the store's locks and log lines, and
    // with its underground colours drawn once: the same reading of columns.
    int whole = map_vxl_decode_columns_used(copy, length, store, columns, &used);
    if(used > length || whole < 0 || whole > columns)
        abort();
    // Every column whole: the tail after them is what was not used.
    if(whole == columns && overwrite == 0 && used != base - skipped)
        abort();
    free(copy);
    // The floor again for the next input.
    floor_map.resize(base);
    for(size_t k = base - overwrite - (base - overwrite) % 8; k < base; k += 8)
        memcpy(floor_map.data() + k, FUZZ_FLOOR_COLUMN, 8);
    return 0;
}
