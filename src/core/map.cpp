#include "map.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <shared_mutex>
#include <thread>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "blocks.h"
#include "log.h"
#include "lcg.h"

struct map_column_lock* map_column_locks;
void (*map_chunk_listener)(int x, int y, int z);
struct map_damage_slot map_damage_slots[MAP_DAMAGE_SLOTS];

static constexpr int MAP_COLUMNS = map_size_x * map_size_z;
static constexpr int CHUNK_BLOCKS = 16;

static inline bool map_column_inside(int x, int z) {
    return x >= 0 && x < map_size_x && z >= 0 && z < map_size_z;
}

static inline struct map_column_lock& map_column_lock_of(int x, int z) {
    return map_column_locks[x + map_size_x * z];
}

// ---- column locks and the store gate ----

static constexpr uint32_t MAP_LOCK_WRITER = 0x80000000u;
// 1 while a whole-store writer owns every column. The column locks check it
// after taking their word and the writer checks the words after closing
// it, both sequentially consistent: either the lock sees the gate closed or
// the writer sees the lock held.
static std::atomic<uint32_t> map_store_closed;

static inline void map_lock_backoff(int* spins) {
    if(++*spins < 64) {
#if defined(__SSE2__)
        _mm_pause();
#endif
    } else {
        std::this_thread::yield();
    }
}

// Adds `add` to the word once `free` accepts its value. Should the store
// gate be closed, the addition is given back and the thread waits for the
// gate to open before it tries again: nobody waits at the gate holding a
// column.
template<typename Free> static void map_lock_take(std::atomic<uint32_t>& word, Free free, uint32_t add) {
    for(int spins = 0;;) {
        uint32_t v = word.load(std::memory_order_relaxed);
        if(!free(v) || !word.compare_exchange_weak(v, v + add, std::memory_order_seq_cst)) {
            map_lock_backoff(&spins);
            continue;
        }
        if(!map_store_closed.load(std::memory_order_seq_cst))
            return;
        word.fetch_sub(add, std::memory_order_release);
        map_store_closed.wait(1, std::memory_order_acquire);
    }
}

void map_column_lock::lock() {
    map_lock_take(word, [](uint32_t v) { return v == 0; }, MAP_LOCK_WRITER);
}

bool map_column_lock::try_lock() {
    uint32_t v = 0;
    if(!word.compare_exchange_strong(v, MAP_LOCK_WRITER, std::memory_order_seq_cst))
        return false;
    if(!map_store_closed.load(std::memory_order_seq_cst))
        return true;
    word.store(0, std::memory_order_release);
    return false;
}

void map_column_lock::unlock() {
    word.store(0, std::memory_order_release);
}

void map_column_lock::lock_shared() {
    map_lock_take(word, [](uint32_t v) { return !(v & MAP_LOCK_WRITER); }, 1);
}

void map_column_lock::unlock_shared() {
    word.fetch_sub(1, std::memory_order_release);
}

// Owns the whole store: no column lock can be taken until map_store_open,
// and every one held when the gate closed has been released. Main thread,
// holding no column lock.
static void map_store_close(void) {
    map_store_closed.store(1, std::memory_order_seq_cst);
    for(int k = 0; k < MAP_COLUMNS; k++)
        for(int spins = 0; map_column_locks[k].word.load(std::memory_order_seq_cst) != 0;)
            map_lock_backoff(&spins);
}

static void map_store_open(void) {
    map_store_closed.store(0, std::memory_order_release);
    map_store_closed.notify_all();
}

bool map_store_blank;
static bool map_store_reserved;

void map_reserve(void) {
    if(!map_store_reserved) {
        blocks_reserve();
        map_store_reserved = true;
        map_store_blank = true;
    }
    if(!map_column_locks) {
        map_column_locks = new(std::nothrow) struct map_column_lock[MAP_COLUMNS];
        CHECK_ALLOCATION_ERROR(map_column_locks);
    }
}

void map_init(void) {
    map_reserve();
    map_store_close();
    blocks_clear();
    map_store_blank = false;
    map_store_open();
}

void map_release(void) {
    if(!map_store_reserved || map_store_blank)
        return;
    map_store_close();
    // The pages go back to the system; the blank mark makes every reader see
    // air instead of whatever they read as.
    blocks_release();
    map_store_blank = true;
    map_store_open();
    log_info("Block store given back until the next map");
}

bool map_layout_select(enum map_layout layout) {
    map_reserve();
    if(!map_store_blank)
        return layout == blocks_layout_current();
    blocks_layout_select(layout);
    return true;
}

enum map_layout map_layout_current(void) {
    return blocks_layout_current();
}

// A block written into a blank store lands in a world of air, as after
// map_init. Main thread (the only writer), holding no column lock.
static void map_store_fill_if_blank(void) {
    if(map_store_blank)
        map_init();
}

// Before a block write: a column that grows may need new room, and packing
// the colours together needs the whole store. Main thread, holding no
// column lock.
static void map_store_make_room(void) {
    if(!blocks_full())
        return;
    map_store_close();
    blocks_compact();
    map_store_open();
}

static inline int map_column_of(int x, int z) {
    return x + map_size_x * z;
}

uint32_t map_get(int x, int y, int z) {
    if(!map_column_inside(x, z) || y < 0 || y >= map_size_y)
        return MAP_AIR;
    std::shared_lock<struct map_column_lock> hold(map_column_lock_of(x, z));
    return map_store_blank ? MAP_AIR : blocks_get(map_column_of(x, z), y);
}

uint32_t map_get_main(int x, int y, int z) {
    if(!map_column_inside(x, z) || y < 0 || y >= map_size_y)
        return MAP_AIR;
    return map_store_blank ? MAP_AIR : blocks_get(map_column_of(x, z), y);
}

bool map_solid_main(int x, int y, int z) {
    if(x < 0 || x >= map_size_x || y < 0 || y >= map_size_y || z < 0 || z >= map_size_z)
        return false;
    return !map_store_blank && blocks_solid(map_column_of(x, z), y);
}

// One block under its column's exclusive lock. Main thread, holding no
// column lock.
static void map_write(int x, int y, int z, uint32_t color) {
    map_store_make_room();
    std::unique_lock<struct map_column_lock> hold(map_column_lock_of(x, z));
    blocks_set(map_column_of(x, z), y, color);
}

void map_put(int x, int y, int z, uint32_t color) {
    if(!map_column_inside(x, z) || y < 0 || y >= map_size_y)
        return;
    map_store_fill_if_blank();
    map_write(x, y, z, color);
}

// ---- chunk rebuild requests ----

struct map_chunk_list {
    int x[12], z[12];
    int count;
};

static void map_chunk_add(struct map_chunk_list* list, int x, int z) {
    for(int k = 0; k < list->count; k++)
        if(list->x[k] / CHUNK_BLOCKS == x / CHUNK_BLOCKS && list->z[k] / CHUNK_BLOCKS == z / CHUNK_BLOCKS)
            return;
    list->x[list->count] = x;
    list->z[list->count] = z;
    list->count++;
}

// The chunks whose meshes read block (x, z): its own, the ones across the
// chunk borders it lies on (their faces look at it), the ones across the
// map's edges (the world wraps), and the next chunk along +z when blocks
// there take their sunlight through this one (up to nine blocks away).
static void map_chunks_touched(int x, int z, struct map_chunk_list* list) {
    const int last = map_size_x - 1, last_z = map_size_z - 1;
    int lx = x % CHUNK_BLOCKS, lz = z % CHUNK_BLOCKS;
    list->count = 0;
    map_chunk_add(list, x, z);
    if(lx == 0 && x > 0)
        map_chunk_add(list, x - 1, z);
    if(lx == CHUNK_BLOCKS - 1 && x < last)
        map_chunk_add(list, x + 1, z);
    if(lz == 0 && z > 0)
        map_chunk_add(list, x, z - 1);
    if(lz == CHUNK_BLOCKS - 1 && z < last_z)
        map_chunk_add(list, x, z + 1);
    if(lx == 0 && lz == 0 && x > 0 && z > 0)
        map_chunk_add(list, x - 1, z - 1);
    if(lx == CHUNK_BLOCKS - 1 && lz == CHUNK_BLOCKS - 1 && x < last && z < last_z)
        map_chunk_add(list, x + 1, z + 1);
    if(lx == 0 && lz == CHUNK_BLOCKS - 1 && x > 0 && z < last_z)
        map_chunk_add(list, x - 1, z + 1);
    if(lx == CHUNK_BLOCKS - 1 && lz == 0 && x < last && z > 0)
        map_chunk_add(list, x + 1, z - 1);
    if(x == 0)
        map_chunk_add(list, last, z);
    if(x == last)
        map_chunk_add(list, 0, z);
    if(z == 0)
        map_chunk_add(list, x, last_z);
    if(z == last_z)
        map_chunk_add(list, x, 0);
    if(lz >= CHUNK_BLOCKS - 9 && z + CHUNK_BLOCKS - lz <= last_z)
        map_chunk_add(list, x, z + CHUNK_BLOCKS - lz);
}

void map_set(int x, int y, int z, uint32_t color) {
    if(!map_column_inside(x, z) || y < 0 || y >= map_size_y)
        return;
    map_store_fill_if_blank();
    map_write(x, y, z, color);
    if(!map_chunk_listener)
        return;
    struct map_chunk_list list;
    map_chunks_touched(x, z, &list);
    for(int k = 0; k < list.count; k++)
        map_chunk_listener(list.x[k], y, list.z[k]);
}

// Cell i takes colors[i * stride].
static void map_set_cells_from(const int32_t* cells, int count, const uint32_t* colors, int stride) {
    // Every chunk any of the cells makes stale, each once: a line across
    // one chunk costs that chunk (and its touched neighbours) one rebuild.
    static bool stale[(map_size_x / CHUNK_BLOCKS) * (map_size_z / CHUNK_BLOCKS)];
    struct {
        int x, y, z;
    } told[(map_size_x / CHUNK_BLOCKS) * (map_size_z / CHUNK_BLOCKS)];
    int told_count = 0;
    if(count > 0)
        map_store_fill_if_blank();
    for(int i = 0; i < count; i++) {
        int x = cells[3 * i], y = cells[3 * i + 1], z = cells[3 * i + 2];
        if(!map_column_inside(x, z) || y < 0 || y >= map_size_y)
            continue;
        map_write(x, y, z, colors[i * stride]);
        struct map_chunk_list list;
        map_chunks_touched(x, z, &list);
        for(int k = 0; k < list.count; k++) {
            int index = (list.z[k] / CHUNK_BLOCKS) * (map_size_x / CHUNK_BLOCKS) + list.x[k] / CHUNK_BLOCKS;
            if(!stale[index]) {
                stale[index] = true;
                told[told_count++] = {list.x[k], y, list.z[k]};
            }
        }
    }
    for(int k = 0; k < told_count; k++) {
        stale[(told[k].z / CHUNK_BLOCKS) * (map_size_x / CHUNK_BLOCKS) + told[k].x / CHUNK_BLOCKS] = false;
        if(map_chunk_listener)
            map_chunk_listener(told[k].x, told[k].y, told[k].z);
    }
}

void map_set_cells(const int32_t* cells, int count, uint32_t color) {
    map_set_cells_from(cells, count, &color, 0);
}

void map_set_cells_each(const int32_t* cells, int count, const uint32_t* colors) {
    map_set_cells_from(cells, count, colors, 1);
}

// ---- copies for readers ----

// What a blank store's columns read as.
static const struct map_air_column_init {
    uint32_t blocks[map_size_y];
    constexpr map_air_column_init() : blocks() {
        for(uint32_t& b : blocks)
            b = MAP_AIR;
    }
} map_air_column_blocks;
static const uint32_t* const map_air_column = map_air_column_blocks.blocks;

// The blocks of column (x, z) inside the map, read without a lock: in
// buffer or wherever they already lie.
static const uint32_t* map_world_column(int x, int z, uint32_t* buffer) {
    if(!map_store_reserved || map_store_blank)
        return map_air_column;
    return blocks_column(map_column_of(x, z), buffer);
}

void map_copy_column(int x, int z, uint32_t out[map_size_y]) {
    if(!map_column_inside(x, z)) {
        for(int y = 0; y < map_size_y; y++)
            out[y] = MAP_AIR;
        return;
    }
    std::shared_lock<struct map_column_lock> hold(map_column_lock_of(x, z));
    const uint32_t* column = map_world_column(x, z, out);
    if(column != out)
        memcpy(out, column, sizeof(uint32_t) * map_size_y);
}

uint64_t map_column_air(int x, int z) {
    if(!map_column_inside(x, z))
        return ~0ull;
    std::shared_lock<struct map_column_lock> hold(map_column_lock_of(x, z));
    if(!map_store_reserved || map_store_blank)
        return ~0ull;
    return ~blocks_solid_mask(map_column_of(x, z));
}

void map_copy_column_main(int x, int z, uint32_t out[map_size_y]) {
    if(!map_column_inside(x, z)) {
        for(int y = 0; y < map_size_y; y++)
            out[y] = MAP_AIR;
        return;
    }
    const uint32_t* column = map_world_column(x, z, out);
    if(column != out)
        memcpy(out, column, sizeof(uint32_t) * map_size_y);
}

static inline int map_wrap(int v, int size) {
    v %= size;
    return v < 0 ? v + size : v;
}

void map_copy_columns(int x0, int z0, int width, int depth, int wrap, uint32_t* out) {
    for(int dz = 0; dz < depth; dz++) {
        for(int dx = 0; dx < width; dx++) {
            int x = x0 + dx, z = z0 + dz;
            if(wrap) {
                x = map_wrap(x, map_size_x);
                z = map_wrap(z, map_size_z);
            }
            map_copy_column(x, z, out + ((size_t)dz * width + dx) * map_size_y);
        }
    }
}

// ---- sunlight ----

// The diagonal walk shared by both readers: 127, minus a shrinking step
// (18, 16, ..., 2) for each solid block up the diagonal towards -z.
template<typename Solid> static float map_sunblock_walk(int y, int z, Solid solid) {
    if(y >= map_size_y)
        return 1.0f;
    int value = 127, step = 18;
    for(int k = 1; k <= 9 && y + k < map_size_y; k++) {
        if(z - k >= 0 && solid(y + k, z - k))
            value -= step;
        step -= 2;
    }
    return (float)value / 127.0f;
}

float map_sunblock(int x, int y, int z) {
    return map_sunblock_walk(y, z, [x](int yy, int zz) { return map_get(x, yy, zz) != MAP_AIR; });
}

float map_sunblock_copy(const uint32_t* copy, int x0, int z0, int width, int depth, int x, int y, int z) {
    (void)depth;
    if(x < 0 || x >= map_size_x)
        return map_sunblock_walk(y, z, [](int, int) { return false; });
    return map_sunblock_walk(y, z, [=](int yy, int zz) {
        return copy[((size_t)(zz - z0) * width + (x - x0)) * map_size_y + yy] != MAP_AIR;
    });
}

// ---- line of cells ----

int map_cube_line(int x1, int y1, int z1, int x2, int y2, int z2, int32_t* output) {
    int cur[3] = {x1, y1, z1};
    const int end[3] = {x2, y2, z2};
    const int limit[3] = {map_size_x, map_size_z, map_size_y};
    int64_t d[3], s[3], a[3], step[3], count_to[3];
    for(int i = 0; i < 3; i++) {
        d[i] = end[i] - cur[i];
        s[i] = d[i] < 0 ? -1 : 1;
        a[i] = d[i] < 0 ? -d[i] : d[i];
    }
    int dom = (a[0] >= a[1] && a[0] >= a[2]) ? 0 : (a[1] < a[2] ? 2 : 1);
    for(int i = 0; i < 3; i++) {
        if(i == dom) {
            step[i] = 1024;
            count_to[i] = 512;
        } else if(d[i] == 0) {
            count_to[i] = 0xFFFFF;
            step[i] = 0x1FFFFF;
        } else {
            int64_t l = (d[dom] * 1024) / d[i];
            step[i] = l < 0 ? -l : l;
            count_to[i] = step[i] >> 1;
        }
        if(s[i] > 0)
            count_to[i] = step[i] - count_to[i];
    }
    for(int count = 0;; count++) {
        if(output) {
            output[count * 3 + 0] = cur[0];
            output[count * 3 + 1] = cur[1];
            output[count * 3 + 2] = cur[2];
        }
        if(count == 63)
            return 64;
        if(cur[0] == end[0] && cur[1] == end[1] && cur[2] == end[2])
            return count + 1;
        int axis;
        if(count_to[0] < count_to[2] || count_to[1] < count_to[2])
            axis = count_to[0] < count_to[1] ? 0 : 1;
        else
            axis = 2;
        cur[axis] += (int)s[axis];
        count_to[axis] += step[axis];
        if(cur[axis] < 0 || cur[axis] >= limit[axis])
            return count + 1;
    }
}

// ---- damage ----

// A slot whose time is 0 is free: a fresh process and a slot the overlay
// reset both read as empty, even during the first ten seconds of the clock.
static bool map_damage_live(const struct map_damage_slot* slot, float now) {
    return slot->time != 0.0f && now - slot->time <= MAP_DAMAGE_SECONDS;
}

int map_damage_at(int x, int y, int z, int amount, float now) {
    if(amount < 0)
        amount = 0;
    if(amount > 100)
        amount = 100;
    for(int k = 0; k < MAP_DAMAGE_SLOTS; k++) {
        struct map_damage_slot* slot = map_damage_slots + k;
        if(map_damage_live(slot, now) && slot->x == x && slot->y == y && slot->z == z) {
            int damage = slot->damage + amount;
            slot->damage = (int8_t)(damage > 100 ? 100 : damage);
            slot->time = now;
            return slot->damage;
        }
    }
    int free_slot = 0;
    for(int k = 0; k < MAP_DAMAGE_SLOTS; k++) {
        if(!map_damage_live(map_damage_slots + k, now)) {
            free_slot = k;
            break;
        }
    }
    map_damage_slots[free_slot] = {x, y, z, (int8_t)amount, now};
    return amount;
}

// ---- VXL decoding ----

// Underground colours by depth / 8 (red, green, blue).
static const uint8_t map_underground_table[9][3] = {
    {80, 96, 80}, {96, 88, 72}, {112, 80, 64}, {128, 72, 56}, {112, 64, 48},
    {96, 56, 40}, {80, 48, 32}, {64, 40, 24}, {48, 32, 16},
};

// The underground colour of VXL depth d before the per-block noise and the
// column's own ripple: the table blended between its rows, plus the depth
// ripple in blue. Channels never exceed 255 after every addition, so the
// parts can be added as packed words.
static uint32_t map_underground_base(int d) {
    const uint8_t* a = map_underground_table[d / 8];
    const uint8_t* b = map_underground_table[d / 8 + 1];
    int f = d % 8, c[3];
    for(int i = 0; i < 3; i++)
        c[i] = a[i] + (b[i] - a[i]) * f / 8;
    c[2] += abs(d % 8 - 4) * 4;
    return (uint32_t)c[0] | (uint32_t)c[1] << 8 | (uint32_t)c[2] << 16;
}

// The VXL data lists its columns in the store's own order (x fastest, then
// VXL y, which is internal z), so each column is decoded into a small buffer
// by height, given its underground colours and written to its place as one
// run of 256 bytes.
static constexpr int MAP_GROUP = 16; // columns that share one noise table

// Underground colours: for each of MAP_NOISE_TABLES tables, by column of a
// group and by height, the depth's base, the ripples of x and depth and a
// noise value n * 0x010101 (n = lcg_rand() mod 8) per block, drawn at the
// start of each load. Each group of sixteen columns takes one table at
// random, so every block gets a draw in 0..7 while the decode stays clear of
// a call per block (that made it several times slower).
static constexpr int MAP_NOISE_TABLES = 16;

struct map_vxl_reader {
    const uint8_t* data;
    size_t length;
    size_t pos;
    alignas(16) uint32_t ground[MAP_NOISE_TABLES][MAP_GROUP][map_size_y];
};

static void map_vxl_reader_reset(struct map_vxl_reader* reader, const void* data, size_t length) {
    reader->data = (const uint8_t*)data;
    reader->length = data ? length : 0;
    reader->pos = 0;
}

static void map_vxl_reader_start(struct map_vxl_reader* reader, const void* data, size_t length) {
    map_vxl_reader_reset(reader, data, length);
    for(int t = 0; t < MAP_NOISE_TABLES; t++)
        for(int d = 0; d < map_size_y; d++)
            for(int k = 0; k < MAP_GROUP; k++) {
                uint32_t n = (uint32_t)(lcg_rand() % 8);
                // Groups start at multiples of 16, so column x0 + k has the
                // x ripple of k.
                reader->ground[t][k][map_size_y - 1 - d] =
                    map_underground_base(d) + (uint32_t)abs(k % 8 - 4) * 4 + n * 0x010101u;
            }
}

static inline uint32_t map_vxl_color(const uint8_t* p) {
    return (uint32_t)p[2] | (uint32_t)p[1] << 8 | (uint32_t)p[0] << 16;
}

// A column being decoded, by height: it starts out underground, and the
// spans overwrite what they describe.
static inline void map_vxl_air(uint32_t* column, int from, int to) {
    to = to < map_size_y ? to : map_size_y;
    for(int d = from; d < to; d++)
        column[map_size_y - 1 - d] = MAP_AIR;
}

// Colours for depths from, from + 1, ... out of count 4-byte entries at p.
static inline void map_vxl_paint(uint32_t* column, int from, const uint8_t* p, int count) {
    int first = from < 0 ? -from : 0;
    int last = from + count > map_size_y ? map_size_y - from : count;
    for(int i = first; i < last; i++)
        column[map_size_y - 1 - from - i] = map_vxl_color(p + 4 * i);
}

// Walks the spans of one column from reader->pos. False when the data ends
// first; the column then holds what was decoded.
static bool map_vxl_spans(struct map_vxl_reader* reader, uint32_t* column) {
    const uint8_t* data = reader->data;
    const size_t length = reader->length;
    size_t pos = reader->pos;
    int h = 0;
    for(;;) {
        if(length - pos < 4)
            return false;
        int n = data[pos], s = data[pos + 1], e = data[pos + 2];
        map_vxl_air(column, h, s);
        int top = e - s + 1 > 0 ? e - s + 1 : 0;
        size_t room = (length - pos - 4) / 4;
        if((size_t)top > room) {
            map_vxl_paint(column, s, data + pos + 4, (int)room);
            return false;
        }
        map_vxl_paint(column, s, data + pos + 4, top);
        if(n == 0) {
            reader->pos = pos + 4 + 4 * (size_t)top;
            return true;
        }
        size_t next = pos + 4 * (size_t)n;
        if(next > length || length - next < 4)
            return false;
        int a = data[next + 3];
        int bottom = n - 1 - top;
        if(bottom > 0)
            map_vxl_paint(column, a - bottom, data + pos + 4 + 4 * (size_t)top, bottom);
        h = a;
        pos = next;
    }
}

// The underground colours of one column (ground: a column of a noise table)
// with the row's ripple, by height.
static void map_vxl_ground(uint32_t* column, const uint32_t* ground, uint32_t row_ripple) {
#if defined(__SSE2__)
    const __m128i ripple = _mm_set1_epi32((int)row_ripple);
    for(int h = 0; h < map_size_y; h += 4)
        _mm_store_si128((__m128i*)(column + h), _mm_add_epi32(_mm_load_si128((const __m128i*)(ground + h)), ripple));
#else
    for(int h = 0; h < map_size_y; h++)
        column[h] = ground[h] + row_ripple;
#endif
}

// Decodes the next column into column, which holds its underground colours:
// heights no span describes stay underground. A column cut before its first
// header is all air: nothing of it was decoded.
static bool map_vxl_column_decode(struct map_vxl_reader* reader, uint32_t* column) {
    if(reader->length - reader->pos < 4) {
        map_vxl_air(column, 0, map_size_y);
        return false;
    }
    return map_vxl_spans(reader, column);
}

// Where decoded columns go: a private dense store, the first `columns`
// columns at destination.
struct map_vxl_dense_sink {
    uint32_t* destination;
    int columns;
    void group(int, int) {}
    // Past the caches where the processor allows it: the store is far bigger
    // than any cache, and reading each line in before overwriting it would
    // only cost time.
    void column(int k, const uint32_t* column) {
        uint32_t* out = destination + (size_t)k * map_size_y;
#if defined(__SSE2__)
        if(((uintptr_t)destination & 15) == 0) {
            for(int h = 0; h < map_size_y; h += 4)
                _mm_stream_si128((__m128i*)(out + h), _mm_load_si128((const __m128i*)(column + h)));
            return;
        }
#endif
        memcpy(out, column, sizeof(uint32_t) * map_size_y);
    }
    // The columns after the first `stored` become air (all one bits, so a
    // byte fill does).
    void end(int stored) {
        static_assert(MAP_AIR == 0xFFFFFFFFu, "air must be a byte pattern");
#if defined(__SSE2__)
        _mm_sfence(); // streamed lines are visible before anything after the decode
#endif
        memset(destination + (size_t)stored * map_size_y, 0xFF,
               (size_t)(columns - stored) * map_size_y * sizeof(uint32_t));
    }
};

// The world's store, in whichever layout it keeps.
struct map_vxl_world_sink {
    int columns;
    void group(int first, int table) { blocks_load_group(first, table); }
    void column(int k, const uint32_t* column) { blocks_load_column(k, column); }
    void end(int stored) { blocks_load_end(stored, columns); }
};

// Decodes the first `columns` columns (a whole number of groups) into sink;
// returns the index of the column the data ended in, or `columns` when all
// were read. The columns after that one become air.
template<typename Sink> static int map_vxl_decode(struct map_vxl_reader* reader, Sink* sink, int columns) {
    static_assert(map_size_x % MAP_GROUP == 0, "a group must not straddle two rows");
    static_assert(MAP_GROUP == BLOCKS_GROUP && MAP_NOISE_TABLES == BLOCKS_TABLES, "the store keeps the tables");
    alignas(16) uint32_t column[map_size_y];
    for(int first = 0; first < columns; first += MAP_GROUP) {
        const int table = lcg_rand() % MAP_NOISE_TABLES;
        const uint32_t(*ground)[map_size_y] = reader->ground[table];
        const int z = first / map_size_x;
        const uint32_t row_ripple = (uint32_t)abs(z % 8 - 4) * 4 << 8;
        sink->group(first, table);
        for(int k = 0; k < MAP_GROUP; k++) {
            map_vxl_ground(column, ground[k], row_ripple);
            bool complete = map_vxl_column_decode(reader, column);
            sink->column(first + k, column);
            if(!complete) {
                sink->end(first + k + 1);
                return first + k;
            }
        }
    }
    sink->end(columns);
    return columns;
}

// Decodes into destination, or into the world's store (destination null),
// owned behind the closed gate for the whole decode.
static bool map_vxl_load_into(const void* data, size_t length, uint32_t* destination, size_t* used) {
    // Large (64 KiB of colours): kept off the stack of whichever thread calls.
    static struct map_vxl_reader reader;
    map_vxl_reader_start(&reader, data, length);
    int ended;
    if(destination) {
        struct map_vxl_dense_sink sink = {destination, MAP_COLUMNS};
        ended = map_vxl_decode(&reader, &sink, MAP_COLUMNS);
    } else {
        map_store_close();
        blocks_load_begin(reader.ground, MAP_COLUMNS);
        struct map_vxl_world_sink sink = {MAP_COLUMNS};
        ended = map_vxl_decode(&reader, &sink, MAP_COLUMNS);
        // Every column is written, a cut map's rest as air.
        map_store_blank = false;
        map_store_open();
    }
    if(used)
        *used = std::min(reader.pos, reader.length);
    if(ended < MAP_COLUMNS) {
        log_warn("Map data ends inside column (%d, %d) after %zu bytes; the rest of the map is left empty",
                 ended % map_size_x, ended / map_size_x, reader.length);
        return false;
    }
    if(reader.pos < reader.length)
        log_warn("Map data has %zu bytes after its last column; they are ignored", reader.length - reader.pos);
    return true;
}

bool map_vxl_load(const void* data, size_t length, uint32_t* destination) {
    return map_vxl_load_into(data, length, destination, nullptr);
}

bool map_vxl_load_used(const void* data, size_t length, uint32_t* destination, size_t* used) {
    return map_vxl_load_into(data, length, destination, used);
}

bool map_vxl_load_world(const void* data, size_t length) {
    return map_vxl_load_world_used(data, length, nullptr);
}

bool map_vxl_load_world_used(const void* data, size_t length, size_t* used) {
    map_reserve();
    return map_vxl_load_into(data, length, nullptr, used);
}

int map_vxl_decode_columns(const void* data, size_t length, uint32_t* destination, int columns) {
    return map_vxl_decode_columns_used(data, length, destination, columns, nullptr);
}

// The fuzzers' reader: its underground colours drawn once per process.
static struct map_vxl_reader* map_vxl_fuzz_reader(const void* data, size_t length) {
    static struct map_vxl_reader reader;
    static bool ground_drawn;
    // The underground colours change nothing of how the data is read: drawn
    // once, they keep each run as short as the decoding itself.
    if(!ground_drawn)
        map_vxl_reader_start(&reader, data, length);
    ground_drawn = true;
    map_vxl_reader_reset(&reader, data, length);
    return &reader;
}

int map_vxl_decode_columns_used(const void* data, size_t length, uint32_t* destination, int columns, size_t* used) {
    columns = std::clamp(columns - columns % MAP_GROUP, 0, MAP_COLUMNS);
    struct map_vxl_reader* reader = map_vxl_fuzz_reader(data, length);
    struct map_vxl_dense_sink sink = {destination, columns};
    int whole = map_vxl_decode(reader, &sink, columns);
    if(used)
        *used = std::min(reader->pos, reader->length);
    return whole;
}

int map_vxl_decode_columns_world(const void* data, size_t length, int columns) {
    columns = std::clamp(columns - columns % MAP_GROUP, 0, MAP_COLUMNS);
    struct map_vxl_reader* reader = map_vxl_fuzz_reader(data, length);
    map_reserve();
    // No gate: like the private decode, for a process whose store no other
    // thread reads, where a scan of every column's lock would cost more than
    // the decode.
    blocks_clear();
    blocks_load_begin(reader->ground, columns);
    struct map_vxl_world_sink sink = {columns};
    int whole = map_vxl_decode(reader, &sink, columns);
    map_store_blank = false;
    return whole;
}

// ---- VXL encoding ----

struct map_vxl_writer {
    uint8_t* data;
    size_t length;
    size_t capacity;
};

static void map_vxl_reserve(struct map_vxl_writer* writer, size_t more) {
    if(writer->capacity - writer->length >= more)
        return;
    size_t capacity = writer->capacity ? writer->capacity : (size_t)1 << 20;
    while(capacity - writer->length < more)
        capacity *= 2;
    writer->data = (uint8_t*)realloc(writer->data, capacity);
    CHECK_ALLOCATION_ERROR(writer->data);
    writer->capacity = capacity;
}

static void map_vxl_bytes(struct map_vxl_writer* writer, int b0, int b1, int b2, int b3) {
    uint8_t* p = writer->data + writer->length;
    p[0] = (uint8_t)b0;
    p[1] = (uint8_t)b1;
    p[2] = (uint8_t)b2;
    p[3] = (uint8_t)b3;
    writer->length += 4;
}

static void map_vxl_colors(struct map_vxl_writer* writer, const uint32_t* colors, int from, int to) {
    for(int d = from; d <= to; d++)
        map_vxl_bytes(writer, colors[d] >> 16 & 0xFF, colors[d] >> 8 & 0xFF, colors[d] & 0xFF, 0x7F);
}

// One column by VXL depth: its colours, which depths are solid, and which
// of those can be seen (air above, below or on a side; the top of the map
// counts as air, its bottom as solid). Bit d of a mask is depth d.
struct map_vxl_column_info {
    uint32_t colors[map_size_y];
    bool solid[map_size_y];
    bool seen[map_size_y];
};

static uint64_t map_solid_mask(const uint32_t* column) {
    uint64_t mask = 0;
    for(int d = 0; d < map_size_y; d++)
        if(column[map_size_y - 1 - d] != MAP_AIR)
            mask |= 1ull << d;
    return mask;
}

// masks: the solid mask of every column, at x + map_size_x * y; column: the
// column's blocks by height.
static void map_vxl_inspect(const uint32_t* column, const uint64_t* masks, int x, int y,
                            struct map_vxl_column_info* info) {
    const uint64_t bottom = 1ull << (map_size_y - 1);
    auto mask = [masks](int mx, int my) {
        return masks[map_wrap(mx, map_size_x) + map_size_x * map_wrap(my, map_size_z)];
    };
    uint64_t solid = mask(x, y);
    uint64_t open = ~(solid << 1) | ~((solid >> 1) | bottom) | ~mask(x - 1, y) | ~mask(x + 1, y) | ~mask(x, y - 1)
        | ~mask(x, y + 1);
    uint64_t seen = solid & open;
    for(int d = 0; d < map_size_y; d++) {
        info->solid[d] = solid >> d & 1;
        info->seen[d] = seen >> d & 1;
        info->colors[d] = info->solid[d] ? column[map_size_y - 1 - d] : MAP_AIR;
    }
}

// Writes the spans of one column. Each solid run s..t becomes a span whose
// top colours run from s to the last seen depth above the run's bottom
// colours (the seen blocks that end the run, when air follows it); the
// hidden blocks between the two are left to the underground colour.
static void map_vxl_encode_column(struct map_vxl_writer* writer, const struct map_vxl_column_info* info) {
    map_vxl_reserve(writer, 4 * (map_size_y + map_size_y / 2 + 2));
    int d = 0, air_start = 0;
    for(;;) {
        int s = d;
        while(s < map_size_y && !info->solid[s])
            s++;
        if(s == map_size_y) {
            map_vxl_bytes(writer, 0, map_size_y, map_size_y - 1, air_start);
            return;
        }
        int t = s;
        while(t + 1 < map_size_y && info->solid[t + 1])
            t++;
        bool last = t == map_size_y - 1;
        int b = t + 1;
        if(!last)
            while(b - 1 > s && info->seen[b - 1])
                b--;
        int e = s;
        for(int k = s; k < b; k++)
            if(info->seen[k])
                e = k;
        int top = e - s + 1, bottom = t + 1 - b;
        map_vxl_bytes(writer, last ? 0 : 1 + top + bottom, s, e, air_start);
        map_vxl_colors(writer, info->colors, s, e);
        if(last)
            return;
        map_vxl_colors(writer, info->colors, b, t);
        air_start = t + 1;
        d = t + 1;
    }
}

// column(x, y, buffer): the blocks of column (x, y) by height, in buffer or
// wherever they already lie.
template<typename Column> static uint8_t* map_vxl_encode_from(Column column, size_t* length) {
    struct map_vxl_writer writer = {nullptr, 0, 0};
    struct map_vxl_column_info info;
    alignas(16) uint32_t buffer[map_size_y];
    uint64_t* masks = (uint64_t*)malloc(sizeof(uint64_t) * MAP_COLUMNS);
    CHECK_ALLOCATION_ERROR(masks);
    for(int y = 0; y < map_size_z; y++)
        for(int x = 0; x < map_size_x; x++)
            masks[x + map_size_x * y] = map_solid_mask(column(x, y, buffer));
    for(int y = 0; y < map_size_z; y++) {
        for(int x = 0; x < map_size_x; x++) {
            map_vxl_inspect(column(x, y, buffer), masks, x, y, &info);
            map_vxl_encode_column(&writer, &info);
        }
    }
    free(masks);
    *length = writer.length;
    return writer.data;
}

uint8_t* map_vxl_encode(const uint32_t* store, size_t* length) {
    return map_vxl_encode_from([store](int x, int y, uint32_t*) { return store + map_index(x, 0, y); }, length);
}

// ---- the world as a whole ----

uint8_t* map_vxl_encode_world(size_t* length) {
    return map_vxl_encode_from([](int x, int y, uint32_t* buffer) { return map_world_column(x, y, buffer); }, length);
}

void map_copy_world(uint32_t* out) {
    alignas(16) uint32_t buffer[map_size_y];
    for(int z = 0; z < map_size_z; z++)
        for(int x = 0; x < map_size_x; x++)
            memcpy(out + map_index(x, 0, z), map_world_column(x, z, buffer), sizeof buffer);
}

void map_store_world(const uint32_t* blocks) {
    map_reserve();
    map_store_close();
    // The last load's underground colours stay: whatever differs from them
    // is kept as it is.
    blocks_load_begin(nullptr, MAP_COLUMNS);
    for(int k = 0; k < MAP_COLUMNS; k++)
        blocks_load_column(k, blocks + (size_t)k * map_size_y);
    blocks_load_end(MAP_COLUMNS, MAP_COLUMNS);
    map_store_blank = false;
    map_store_open();
}

size_t map_store_resident_bytes(void) {
    struct map_store_figures figures;
    blocks_figures_get(&figures);
    return figures.resident_bytes;
}

void map_store_figures_get(struct map_store_figures* figures) {
    blocks_figures_get(figures);
}

void map_store_headroom_set(size_t entries) {
    blocks_headroom_set(entries);
}
