#pragma once
// How the block store keeps its blocks, for the map module alone: map.cpp
// holds the column locks and the store gate and calls these under them.
// Nothing else may call them (they take no lock).
//
// Columns are numbered k = x + map_size_x * z; a column's blocks are
// indexed by height y = 0..63. A block is MAP_AIR or a solid colour.
//
// Two layouts, chosen while the store holds no map:
//  - compact (the client's): per column a solid mask, an "own colour" mask
//    (solid blocks whose colour differs from the underground colour the
//    decoder gives that place) and only those colours, in a pool. Hidden
//    blocks of a loaded map hold the decoder's underground colour, so the
//    few colours a map file spells out are all that is kept; the rest is
//    computed again from the load's noise tables and each 16-column group's
//    table choice, exactly.
//  - dense: 64 values per column, 64 MiB for the map (the benchmarks and the
//    tests compare the two).
// Both read and write the same values: any 32-bit value other than MAP_AIR
// is a solid block of that colour.

#include <cstddef>
#include <cstdint>

#include "map.h"

// Noise tables of underground colours as the decoder draws them per load:
// table, column of a 16-column group, height (before the row's ripple).
constexpr int BLOCKS_TABLES = 16;
constexpr int BLOCKS_GROUP = 16;

// Takes the address space of the current layout without touching a page:
// reads as air. A no-op once taken.
void blocks_reserve(void);
// Changes the layout. The caller makes sure the store holds nothing (it is
// blank); the old layout's memory is given back.
void blocks_layout_select(enum map_layout layout);
enum map_layout blocks_layout_current(void);
// Every block air; memory the layout can give back goes back.
void blocks_clear(void);
// Every page goes back; what the blocks read as afterwards is undefined
// (the map marks the store blank and reads nothing).
void blocks_release(void);

uint32_t blocks_get(int k, int y);
// True when block (k, y) is solid: the masks alone in the compact layout.
bool blocks_solid(int k, int y);
// Bit y set where block (k, y) is solid.
uint64_t blocks_solid_mask(int k);
// The 64 blocks of column k, in buffer or wherever they already lie.
const uint32_t* blocks_column(int k, uint32_t* buffer);
// Replaces column k's blocks by column[0..63]. Call blocks_full first (and
// compact when it says so): the column may need new room in the pool.
void blocks_store_column(int k, const uint32_t* column);
void blocks_set(int k, int y, uint32_t color);

// True when the pool may have no room for one more grown column: the map
// then closes the gate and calls blocks_compact.
bool blocks_full(void);
// Moves every column's colours together into fresh room and gives the old
// room back. The caller owns the whole store (gate closed).
void blocks_compact(void);

// A load of the first `columns` columns (every column for a map). The
// caller owns the whole store, and the columns after those are air. ground:
// the load's noise tables (copied; nullptr keeps the last ones). Then the
// columns in order, each group's table choice first; blocks_load_end with
// the number of columns stored (the rest of the `columns` become air).
void blocks_load_begin(const uint32_t ground[BLOCKS_TABLES][BLOCKS_GROUP][64], int columns);
void blocks_load_group(int first, int table);
void blocks_load_column(int k, const uint32_t* column);
void blocks_load_end(int stored, int columns);

void blocks_figures_get(struct map_store_figures* figures);
void blocks_headroom_set(size_t entries);
