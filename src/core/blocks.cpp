#include "blocks.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include <sys/mman.h>
#include <unistd.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "log.h"
#include "map.h"
#include "pages.h"

static constexpr int BLOCKS_COLUMNS = map_size_x * map_size_z;
static constexpr size_t BLOCKS_DENSE_BYTES = (size_t)BLOCKS_COLUMNS * map_size_y * sizeof(uint32_t);
// Pool entries of one pool mapping: twice the most colours a map can hold
// (every block solid in a colour of its own), so that a compaction always
// leaves half of the room free.
static constexpr uint32_t BLOCKS_POOL_ENTRIES = (uint32_t)1 << 25;
static constexpr size_t BLOCKS_POOL_BYTES = (size_t)BLOCKS_POOL_ENTRIES * sizeof(uint32_t);
static constexpr size_t BLOCKS_HUGE_PAGE = (size_t)2 << 20;
// A column's place in the pool: offset in the low 25 bits, room above.
static constexpr uint32_t BLOCKS_OFFSET_MASK = BLOCKS_POOL_ENTRIES - 1;
static constexpr int BLOCKS_ROOM_SHIFT = 25;
static_assert(map_size_y == 64, "a column's masks are 64-bit words");

struct blocks_masks {
    uint64_t solid; // bit y: block y is solid
    uint64_t own;   // bit y: block y's colour is in the pool (solid only)
};
static constexpr size_t BLOCKS_MASKS_BYTES = sizeof(struct blocks_masks) * BLOCKS_COLUMNS;
static constexpr size_t BLOCKS_PLACE_BYTES = sizeof(uint32_t) * BLOCKS_COLUMNS;
// Each part of the store's space starts on a huge page of its own, so that
// giving one part back never leaves a huge page of another resident.
static constexpr size_t BLOCKS_PLACE_ROOM = (BLOCKS_PLACE_BYTES + BLOCKS_HUGE_PAGE - 1) / BLOCKS_HUGE_PAGE * BLOCKS_HUGE_PAGE;

static struct {
    enum map_layout layout;
    uint32_t* dense;             // dense: 64 values per column
    struct blocks_masks* masks;  // compact: per column
    uint32_t* place;             // compact: per column, offset | room << 25
    uint32_t* pool[2];           // compact: the own colours; one live, one for compaction
    int live;
    uint32_t end;      // entries of the live pool in use, holes included
    uint32_t touched;  // entries of the live pool written since it was last given back
    uint32_t limit;    // compaction once a grown column might pass this
    size_t headroom;   // 0: the whole pool
    int relocations, compactions;
    uint8_t table[BLOCKS_COLUMNS / BLOCKS_GROUP]; // noise table of each group
    alignas(16) uint32_t ground[BLOCKS_TABLES][BLOCKS_GROUP][64];
} blocks;

// Set bits of v. Without the processor's own instruction in the build's
// target, the compiler calls a library routine, which costs a map load a
// tenth of its time; this is a few inline operations.
static inline uint32_t blocks_count(uint64_t v) {
#if defined(__POPCNT__)
    return (uint32_t)__builtin_popcountll(v);
#else
    v = v - (v >> 1 & 0x5555555555555555ull);
    v = (v & 0x3333333333333333ull) + (v >> 2 & 0x3333333333333333ull);
    v = (v + (v >> 4)) & 0x0F0F0F0F0F0F0F0Full;
    return (uint32_t)(v * 0x0101010101010101ull >> 56);
#endif
}

// ---- mappings ----

// Address space without memory, on a 2 MiB boundary and offered huge pages
// (the dense layout: readers reach all over its 64 MiB, and each new 4 KiB
// page would cost a page-table walk). Pages are taken as they are first
// written.
static void* blocks_map_huge(size_t bytes) {
    const size_t align = (size_t)2 << 20;
    void* region = mmap(nullptr, bytes + align, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE,
                        -1, 0);
    if(region == MAP_FAILED)
        region = nullptr;
    CHECK_ALLOCATION_ERROR(region);
    uintptr_t start = (uintptr_t)region, aligned = (start + align - 1) & ~(uintptr_t)(align - 1);
    if(aligned > start)
        munmap(region, aligned - start);
    if(aligned + bytes < start + bytes + align)
        munmap((void*)(aligned + bytes), start + align - aligned);
    madvise((void*)aligned, bytes, MADV_HUGEPAGE);
    return (void*)aligned;
}

// Entries from .. to of a pool read zero again, the whole pages among them
// given back: past `to` the pool is zero already, so its last page goes too.
static void blocks_pool_give_back(uint32_t* pool, uint32_t from, uint32_t to) {
    // Up to the end of the huge page that holds entry `to`: the system gave
    // the whole of it.
    const uintptr_t huge = BLOCKS_HUGE_PAGE;
    uintptr_t start = (uintptr_t)(pool + from), end = ((uintptr_t)(pool + to) + huge - 1) & ~(huge - 1);
    end = std::min(end, (uintptr_t)pool + BLOCKS_POOL_BYTES);
    if(end > start)
        pages_zero((void*)start, end - start);
}

// Address space of exactly `bytes` on a 2 MiB boundary, offered huge pages,
// between two inaccessible ranges: the system cannot merge it with a
// neighbouring mapping, so smaps shows it as one mapping of its own size,
// and a stray access past either end faults. Huge pages: chunk copies read
// masks, places and colours of columns all over the map, and with small
// pages each new page would cost a page-table walk (a chunk's copy took
// twice as long); they round the store's memory up by at most 2 MiB.
static void* blocks_map_guarded(size_t bytes) {
    const size_t page = (size_t)sysconf(_SC_PAGESIZE), huge = BLOCKS_HUGE_PAGE;
    void* region = mmap(nullptr, bytes + huge + 2 * page, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    uint8_t* start = nullptr;
    if(region != MAP_FAILED) {
        start = (uint8_t*)(((uintptr_t)region + page + huge - 1) & ~(uintptr_t)(huge - 1));
        if(mprotect(start, bytes, PROT_READ | PROT_WRITE) != 0)
            start = nullptr;
    }
    CHECK_ALLOCATION_ERROR(start);
    madvise(start, bytes, MADV_HUGEPAGE);
    return start;
}

static void blocks_limit_reset(void) {
    size_t limit = blocks.headroom ? (size_t)blocks.end + blocks.headroom : BLOCKS_POOL_ENTRIES;
    blocks.limit = (uint32_t)std::min(limit, (size_t)BLOCKS_POOL_ENTRIES);
}

void blocks_reserve(void) {
    if(blocks.layout == MAP_LAYOUT_DENSE) {
        if(!blocks.dense)
            blocks.dense = (uint32_t*)blocks_map_huge(BLOCKS_DENSE_BYTES);
        return;
    }
    if(blocks.masks)
        return;
    // One mapping of MAP_STORE_SPACE_BYTES, so that its memory can be told
    // apart from the process's other memory (smaps): the masks, the places
    // and the two pools.
    static_assert(BLOCKS_MASKS_BYTES + BLOCKS_PLACE_ROOM + 2 * BLOCKS_POOL_BYTES == MAP_STORE_SPACE_BYTES);
    static_assert(BLOCKS_MASKS_BYTES % BLOCKS_HUGE_PAGE == 0 && BLOCKS_POOL_BYTES % BLOCKS_HUGE_PAGE == 0);
    uint8_t* space = (uint8_t*)blocks_map_guarded(MAP_STORE_SPACE_BYTES);
    blocks.masks = (struct blocks_masks*)space;
    blocks.place = (uint32_t*)(space + BLOCKS_MASKS_BYTES);
    blocks.pool[0] = (uint32_t*)(space + BLOCKS_MASKS_BYTES + BLOCKS_PLACE_ROOM);
    blocks.pool[1] = blocks.pool[0] + BLOCKS_POOL_ENTRIES;
    blocks_limit_reset();
}

enum map_layout blocks_layout_current(void) {
    return blocks.layout;
}

static void blocks_compact_clear(void) {
    if(!blocks.masks)
        return;
    pages_zero(blocks.masks, BLOCKS_MASKS_BYTES);
    pages_zero(blocks.place, BLOCKS_PLACE_ROOM);
    blocks_pool_give_back(blocks.pool[blocks.live], 0, blocks.touched);
    blocks.end = blocks.touched = 0;
    blocks_limit_reset();
}

void blocks_release(void) {
    if(blocks.layout == MAP_LAYOUT_DENSE) {
        if(blocks.dense)
            madvise(blocks.dense, BLOCKS_DENSE_BYTES, MADV_DONTNEED);
        return;
    }
    blocks_compact_clear();
}

void blocks_layout_select(enum map_layout layout) {
    if(layout == blocks.layout)
        return;
    blocks_release();
    blocks.layout = layout;
    blocks_reserve();
}

void blocks_clear(void) {
    if(blocks.layout == MAP_LAYOUT_DENSE) {
        memset(blocks.dense, 0xFF, BLOCKS_DENSE_BYTES); // air is all one bits
        return;
    }
    blocks_compact_clear();
}

// ---- the compact layout's two primitives ----

static inline const uint32_t* blocks_ground_of(int k) {
    return blocks.ground[blocks.table[k / BLOCKS_GROUP]][k % BLOCKS_GROUP];
}

// The decoder adds it to every underground colour of row z.
static inline uint32_t blocks_ripple_of(int k) {
    int z = k / map_size_x;
    return (uint32_t)abs(z % 8 - 4) * 4 << 8;
}

#if defined(__SSE2__)
// By four solid bits: all ones in the lanes that are air.
static const struct blocks_air_lanes_init {
    alignas(16) uint32_t lanes[16][4];
    constexpr blocks_air_lanes_init() : lanes() {
        for(int n = 0; n < 16; n++)
            for(int i = 0; i < 4; i++)
                lanes[n][i] = n >> i & 1 ? 0u : MAP_AIR;
    }
} blocks_air_lanes;
#endif

// The 64 blocks of a compact column: the place's underground colours where
// solid, air elsewhere (air is all ones, so an or with the air lanes), then
// the own colours in their places.
static void blocks_expand(int k, uint32_t* out) {
    const struct blocks_masks m = blocks.masks[k];
    if(!m.solid) {
        for(int y = 0; y < map_size_y; y++)
            out[y] = MAP_AIR;
        return;
    }
    const uint32_t* ground = blocks_ground_of(k);
    const uint32_t ripple = blocks_ripple_of(k);
#if defined(__SSE2__)
    const __m128i r = _mm_set1_epi32((int)ripple);
    for(int h = 0; h < map_size_y; h += 4) {
        __m128i g = _mm_add_epi32(_mm_load_si128((const __m128i*)(ground + h)), r);
        __m128i air = _mm_load_si128((const __m128i*)blocks_air_lanes.lanes[m.solid >> h & 15]);
        _mm_storeu_si128((__m128i*)(out + h), _mm_or_si128(g, air));
    }
#else
    for(int y = 0; y < map_size_y; y++)
        out[y] = m.solid >> y & 1 ? ground[y] + ripple : MAP_AIR;
#endif
    const uint32_t* colour = blocks.pool[blocks.live] + (blocks.place[k] & BLOCKS_OFFSET_MASK);
    for(uint64_t own = m.own; own; own &= own - 1)
        out[__builtin_ctzll(own)] = *colour++;
}

// The masks of 64 blocks against the place's underground colours.
static struct blocks_masks blocks_masks_of(int k, const uint32_t* column) {
    const uint32_t* ground = blocks_ground_of(k);
    const uint32_t ripple = blocks_ripple_of(k);
    uint64_t air = 0, same = 0;
#if defined(__SSE2__)
    // Sixteen blocks a step: the compares' lanes packed down to bytes, so one
    // byte mask takes what four lane masks would (a map load stores every
    // column this way).
    const __m128i r = _mm_set1_epi32((int)ripple), ones = _mm_set1_epi32(-1);
    for(int h = 0; h < map_size_y; h += 16) {
        __m128i is_air[4], is_ground[4];
        for(int i = 0; i < 4; i++) {
            __m128i v = _mm_loadu_si128((const __m128i*)(column + h + 4 * i));
            __m128i g = _mm_add_epi32(_mm_load_si128((const __m128i*)(ground + h + 4 * i)), r);
            is_air[i] = _mm_cmpeq_epi32(v, ones);
            is_ground[i] = _mm_cmpeq_epi32(v, g);
        }
        __m128i a = _mm_packs_epi16(_mm_packs_epi32(is_air[0], is_air[1]), _mm_packs_epi32(is_air[2], is_air[3]));
        __m128i g = _mm_packs_epi16(_mm_packs_epi32(is_ground[0], is_ground[1]),
                                    _mm_packs_epi32(is_ground[2], is_ground[3]));
        air |= (uint64_t)(uint32_t)_mm_movemask_epi8(a) << h;
        same |= (uint64_t)(uint32_t)_mm_movemask_epi8(g) << h;
    }
#else
    for(int y = 0; y < map_size_y; y++) {
        air |= (uint64_t)(column[y] == MAP_AIR) << y;
        same |= (uint64_t)(column[y] == ground[y] + ripple) << y;
    }
#endif
    return {~air, ~air & ~same};
}

// Keeps column k's colours that differ from the ground. A load packs them
// at the pool's end; an edit keeps the column's room unless it outgrew it.
static void blocks_compact_store(int k, const uint32_t* column, bool edit) {
    const struct blocks_masks m = blocks_masks_of(k, column);
    const uint32_t count = blocks_count(m.own);
    uint32_t place = blocks.place[k];
    if(!edit) {
        place = blocks.end | count << BLOCKS_ROOM_SHIFT;
        blocks.end += count;
    } else if(count > place >> BLOCKS_ROOM_SHIFT) {
        // Some slack, so that a wall built block by block moves rarely.
        uint32_t room = std::min<uint32_t>(map_size_y, count + 4);
        place = blocks.end | room << BLOCKS_ROOM_SHIFT;
        blocks.end += room;
        blocks.relocations++;
    }
    blocks.touched = std::max(blocks.touched, blocks.end);
    uint32_t* colour = blocks.pool[blocks.live] + (place & BLOCKS_OFFSET_MASK);
    for(uint64_t own = m.own; own; own &= own - 1)
        *colour++ = column[__builtin_ctzll(own)];
    blocks.place[k] = place;
    blocks.masks[k] = m;
}

// ---- reads and writes ----

uint32_t blocks_get(int k, int y) {
    if(blocks.layout == MAP_LAYOUT_DENSE)
        return blocks.dense[(size_t)k * map_size_y + y];
    const struct blocks_masks m = blocks.masks[k];
    const uint64_t bit = 1ull << y;
    if(!(m.solid & bit))
        return MAP_AIR;
    if(m.own & bit)
        return blocks.pool[blocks.live][(blocks.place[k] & BLOCKS_OFFSET_MASK)
                                        + blocks_count(m.own & (bit - 1))];
    return blocks_ground_of(k)[y] + blocks_ripple_of(k);
}

bool blocks_solid(int k, int y) {
    if(blocks.layout == MAP_LAYOUT_DENSE)
        return blocks.dense[(size_t)k * map_size_y + y] != MAP_AIR;
    return blocks.masks[k].solid >> y & 1;
}

uint64_t blocks_solid_mask(int k) {
    if(blocks.layout == MAP_LAYOUT_COMPACT)
        return blocks.masks[k].solid;
    const uint32_t* column = blocks.dense + (size_t)k * map_size_y;
    uint64_t air = 0;
#if defined(__SSE2__)
    const __m128i ones = _mm_set1_epi32(-1);
    for(int h = 0; h < map_size_y; h += 4) {
        __m128i v = _mm_load_si128((const __m128i*)(column + h));
        air |= (uint64_t)_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(v, ones))) << h;
    }
#else
    for(int y = 0; y < map_size_y; y++)
        air |= (uint64_t)(column[y] == MAP_AIR) << y;
#endif
    return ~air;
}

const uint32_t* blocks_column(int k, uint32_t* buffer) {
    if(blocks.layout == MAP_LAYOUT_DENSE)
        return blocks.dense + (size_t)k * map_size_y;
    blocks_expand(k, buffer);
    return buffer;
}

void blocks_store_column(int k, const uint32_t* column) {
    if(blocks.layout == MAP_LAYOUT_DENSE) {
        memcpy(blocks.dense + (size_t)k * map_size_y, column, sizeof(uint32_t) * map_size_y);
        return;
    }
    blocks_compact_store(k, column, true);
}

void blocks_set(int k, int y, uint32_t color) {
    if(blocks.layout == MAP_LAYOUT_DENSE) {
        blocks.dense[(size_t)k * map_size_y + y] = color;
        return;
    }
    alignas(16) uint32_t column[map_size_y];
    blocks_expand(k, column);
    column[y] = color;
    blocks_compact_store(k, column, true);
}

// ---- the pool's room ----

bool blocks_full(void) {
    return blocks.layout == MAP_LAYOUT_COMPACT && blocks.end + map_size_y > blocks.limit;
}

void blocks_compact(void) {
    uint32_t* from = blocks.pool[blocks.live];
    uint32_t* to = blocks.pool[blocks.live ^ 1];
    uint32_t end = 0;
    for(int k = 0; k < BLOCKS_COLUMNS; k++) {
        uint32_t count = blocks_count(blocks.masks[k].own);
        if(count)
            memcpy(to + end, from + (blocks.place[k] & BLOCKS_OFFSET_MASK), sizeof(uint32_t) * count);
        blocks.place[k] = end | count << BLOCKS_ROOM_SHIFT;
        end += count;
    }
    blocks_pool_give_back(from, 0, blocks.touched);
    blocks.live ^= 1;
    blocks.end = blocks.touched = end;
    blocks.compactions++;
    blocks_limit_reset();
}

// ---- loads ----

void blocks_load_begin(const uint32_t ground[BLOCKS_TABLES][BLOCKS_GROUP][64], int columns) {
    if(blocks.layout == MAP_LAYOUT_DENSE)
        return;
    if(ground)
        memcpy(blocks.ground, ground, sizeof blocks.ground);
    blocks.end = 0;
    // The masks and places are all written: taking their pages in one call
    // costs less than a fault for each (the first map after a release).
    // Kernels without it refuse, and the pages come by faults as before.
#if defined(MADV_POPULATE_WRITE)
    madvise(blocks.masks, (size_t)columns * sizeof(struct blocks_masks), MADV_POPULATE_WRITE);
    madvise(blocks.place, (size_t)columns * sizeof(uint32_t), MADV_POPULATE_WRITE);
#else
    (void)columns;
#endif
}

void blocks_load_group(int first, int table) {
    blocks.table[first / BLOCKS_GROUP] = (uint8_t)table;
}

void blocks_load_column(int k, const uint32_t* column) {
    if(blocks.layout == MAP_LAYOUT_COMPACT) {
        blocks_compact_store(k, column, false);
        return;
    }
    uint32_t* out = blocks.dense + (size_t)k * map_size_y;
    // Past the caches: the store is far bigger than any cache, and reading
    // each line in before overwriting it would only cost time.
#if defined(__SSE2__)
    for(int h = 0; h < map_size_y; h += 4)
        _mm_stream_si128((__m128i*)(out + h), _mm_loadu_si128((const __m128i*)(column + h)));
#else
    memcpy(out, column, sizeof(uint32_t) * map_size_y);
#endif
}

void blocks_load_end(int stored, int columns) {
    if(blocks.layout == MAP_LAYOUT_DENSE) {
#if defined(__SSE2__)
        _mm_sfence(); // streamed lines are visible before anything after the load
#endif
        memset(blocks.dense + (size_t)stored * map_size_y, 0xFF,
               (size_t)(columns - stored) * map_size_y * sizeof(uint32_t));
        return;
    }
    for(int k = stored; k < columns; k++) {
        blocks.masks[k] = {0, 0};
        blocks.place[k] = 0;
    }
    // A smaller map than the last one: the pool's rest goes back.
    if(blocks.touched > blocks.end)
        blocks_pool_give_back(blocks.pool[blocks.live], blocks.end, blocks.touched);
    blocks.touched = blocks.end;
    blocks_limit_reset();
}

// ---- figures ----

static size_t blocks_resident(const void* p, size_t bytes) {
    if(!p)
        return 0;
    const size_t page = (size_t)sysconf(_SC_PAGESIZE);
    static unsigned char in[MAP_STORE_SPACE_BYTES / 4096 + 1];
    size_t pages = (bytes + page - 1) / page;
    if(pages > sizeof in || mincore((void*)p, bytes, in) != 0)
        return 0;
    size_t resident = 0;
    for(size_t k = 0; k < pages; k++)
        resident += in[k] & 1;
    return resident * page;
}

void blocks_figures_get(struct map_store_figures* figures) {
    figures->resident_bytes = blocks_resident(blocks.dense, BLOCKS_DENSE_BYTES)
        + blocks_resident(blocks.masks, MAP_STORE_SPACE_BYTES);
    size_t colours = 0;
    // Read only when something was stored: a blank store's pages stay untouched.
    if(blocks.layout == MAP_LAYOUT_COMPACT && blocks.touched)
        for(int k = 0; k < BLOCKS_COLUMNS; k++)
            colours += (size_t)blocks_count(blocks.masks[k].own);
    figures->colours = colours;
    figures->pool_used = blocks.end;
    figures->relocations = blocks.relocations;
    figures->compactions = blocks.compactions;
}

void blocks_headroom_set(size_t entries) {
    blocks.headroom = entries;
    blocks_limit_reset();
}
