#pragma once
// The block store of the world: 512 x 64 x 512 blocks, each air or a solid
// colour, with one reader-writer lock per (x, z) column; the VXL map codec;
// block edits that tell the mesher which chunks to rebuild; line walks,
// sunlight shade and the recent damage of blocks.
//
// Coordinates. Everything here takes internal coordinates (x, z horizontal,
// y up, 0 at the bottom) except map_cube_line, which works in VXL axes
// (x, y horizontal, z down): internal (x, y, z) = VXL (x, 63 - z, y).
//
// Threads and locks. The main thread edits and reads; the chunk workers read
// concurrently. Every access to the store goes through a column lock: reads
// take the column's shared lock, writes its exclusive lock. A map load (and
// map_init) owns the whole store at once through one store gate instead of
// taking every column's lock: it closes the gate, waits until no column is
// held, writes, and opens the gate again; a column lock taken while the gate
// is closed waits until it opens. The rules that keep this deadlock-free:
//   1. A thread holds at most one column lock at a time, and takes no other
//      column lock while it holds one. The functions below release the lock
//      before they touch the next column (map_sunblock, map_copy_columns).
//   2. Only the main thread closes the store gate (map_vxl_load, map_init),
//      and only while it holds no column lock. While it waits for held
//      columns to be released it waits for nothing else, and every column
//      holder releases without waiting for anything (rule 1); a thread that
//      meets the closed gate gives its column back before it waits. So
//      nobody ever waits while holding something the other needs.
//   3. Other mutexes (the minimap mutex, the chunk pipeline's) may be held
//      while a column lock is taken, but no thread may wait for one of them
//      while holding a column lock. The logger's mutex is a leaf: logging
//      is fine anywhere.
// Meshing workers therefore copy what they need with map_copy_columns and
// map_copy_column (one column lock at a time, no other lock held) and mesh
// from their private copy; they never call map_get while holding a column
// lock of their own.

#include <cstddef>
#include <cstdint>
#include <atomic>

constexpr int map_size_x = 512;
constexpr int map_size_y = 64;
constexpr int map_size_z = 512;
// The largest VXL file image of a 512 x 512 x 64 map: per column at most one
// colour for each of the 64 heights and a span header for each run, plus
// the closing header. A stream or a file larger than that is not a map.
#define MAP_VXL_MAX_BYTES ((size_t)512 * 512 * (64 * 4 + 65 * 4))

// The block value of air. A solid block is 0x00BBGGRR (red lowest).
constexpr uint32_t MAP_AIR = 0xFFFFFFFFu;

// The store is column-major: a column's 64 blocks lie together, bottom
// (y = 0) first, and the columns follow each other in x, then z order, the
// order of the VXL data and of the column locks. Column copies are then one
// short contiguous run, and the decoder writes each column in one go.
inline size_t map_index(int x, int y, int z) {
    return (size_t)y + (size_t)map_size_y * ((size_t)x + (size_t)map_size_x * (size_t)z);
}

// The store holds no pointer others may index: every block goes through the
// functions below. Its address space is taken by map_reserve or map_init and
// kept for the whole process; its memory is only resident while a map is in
// it (see map_release).
//
// True while the store holds no map: after map_reserve and map_release,
// until map_init, a map load or a block edit. Its pages are then given back
// and every reader below answers air.
// Changed by the main thread alone, with the store gate closed.
extern bool map_store_blank;
// A reader-writer lock in one word (the number of readers, or the writer
// bit), for holds as short as one column copy or one block write: a waiter
// spins briefly and then yields. Shared and exclusive holds also wait while
// the store gate is closed (see above). Meets the standard Lockable and
// SharedLockable requirements, so std::unique_lock and std::shared_lock work.
struct map_column_lock {
    std::atomic<uint32_t> word{0};
    void lock();
    bool try_lock();
    void unlock();
    void lock_shared();
    void unlock_shared();
};
// One lock per column, at index x + map_size_x * z (the column's block run
// starts at map_size_y times that): 4 bytes each, 1 MiB for the map.
// Created by map_init.
extern struct map_column_lock* map_column_locks;

// Allocates the store (all air) and the column locks on the first call; a
// later call only fills the store with air again (tests start from a clean
// world that way). Call from the main thread before any other map operation
// and before any worker starts. Ends the process (FATAL) when out of memory.
void map_init(void);
// Takes the store's address space and the column locks without touching a
// block: the store is blank (reads as air everywhere) and holds no memory
// until a map is loaded into it or a block is set. The client starts this
// way, since its server browser needs no world. Main thread, before any
// worker starts; a no-op once the store exists.
void map_reserve(void);
// Gives the store's memory back to the system after a match: the store is
// blank again. Waits for every column holder like a map load. Main thread,
// holding no column lock.
void map_release(void);

// The block at (x, y, z), or MAP_AIR outside the map. Takes the column's
// shared lock for the read. Any thread not holding a column lock.
uint32_t map_get(int x, int y, int z);
// map_get for the main thread alone. The main thread is the only writer of
// the store, so its own reads can never meet a write and need no lock; the
// per-frame simulations (particles, grenades, the floating-block search)
// look up many cells and read this way. Any other thread uses map_get.
uint32_t map_get_main(int x, int y, int z);
// map_get_main(x, y, z) != MAP_AIR, for the many air tests of the physics'
// searches: the compact store answers from its solid masks alone.
bool map_solid_main(int x, int y, int z);
// Stores colour (MAP_AIR removes the block) under the column's exclusive
// lock (a blank store is filled with air first, as by map_init), then reports every chunk whose mesh depends on the block to
// map_chunk_listener. Ignored outside the map. Main thread.
void map_set(int x, int y, int z, uint32_t color);
// The same for `count` cells (x, y, z triples) in one colour, as one edit:
// each stale chunk is reported once, however many of the cells it holds.
// Main thread.
void map_set_cells(const int32_t* cells, int count, uint32_t color);
// The same with cell i in colors[i].
void map_set_cells_each(const int32_t* cells, int count, const uint32_t* colors);
// Stores colour like map_set but tells no chunk: for building a world before
// anything meshes it (tests, a server's fixtures). Main thread.
void map_put(int x, int y, int z, uint32_t color);

// The colour a block built at (x, y, z) is stored with: the builder's colour
// a little lighter or darker (by up to 3/32, a step fixed by the place).
// Every block of a map has a small variation of its own from the map
// itself; without one, neighbouring built blocks of one colour show no edge
// between them and a built wall reads as one flat, unshaded slab.
inline uint32_t map_placed_color(uint32_t color, int x, int y, int z) {
    uint32_t h = (uint32_t)x * 0x8DA6B343u ^ (uint32_t)y * 0xD8163841u ^ (uint32_t)z * 0xCB1AB31Fu;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    int step = (int)(h % 7u) - 3;
    uint32_t out = 0;
    for(int shift = 0; shift < 24; shift += 8) {
        int c = (int)(color >> shift & 0xFFu) * (32 + step) / 32;
        out |= (uint32_t)(c > 255 ? 255 : c) << shift;
    }
    return out;
}

// Told of every chunk that a block edit makes stale, once per chunk, with a
// block (x, y, z) inside that chunk: the edited chunk first, then the chunks
// across the borders the block touches (sides, then corners), the chunks
// across the map's edges (the world wraps around for meshing and drawing),
// and the next chunk along +z when the edit changes the sunlight of blocks
// there. The chunk module installs chunk_block_update here when it starts;
// nullptr (the start value) drops the requests, so the store works without a
// mesher. Called on the main thread, with no column lock held.
extern void (*map_chunk_listener)(int x, int y, int z);

// The 64 blocks of column (x, z), out[y] for y = 0..63, read under the
// column's shared lock. Air outside the map. Any thread holding no column
// lock.
void map_copy_column(int x, int z, uint32_t out[map_size_y]);
// Bit y set where block (x, y, z) is air, for the 64 blocks of column
// (x, z) (all set outside the map), under the column's shared lock: what a
// mesher needs of the columns around its chunk, without their colours. Any
// thread holding no column lock.
uint64_t map_column_air(int x, int z);
// map_copy_column for the main thread alone, without the lock (as
// map_get_main): whole-world passes such as a digest of every block.
void map_copy_column_main(int x, int z, uint32_t out[map_size_y]);
// Copies the columns x0 .. x0 + width - 1, z0 .. z0 + depth - 1 into out,
// column by column, taking each column's shared lock once and holding only
// that one: out[((z - z0) * width + (x - x0)) * map_size_y + y]. With wrap
// set, coordinates outside the map are taken modulo the map size (the
// neighbour across the map's edge); without it, columns outside the map are
// air. out holds width * depth * map_size_y values and belongs to the
// caller. Any thread holding no column lock.
void map_copy_columns(int x0, int z0, int width, int depth, int wrap, uint32_t* out);

// Sunlight factor of the block, in (0, 1]: 1 at the top, darker under a
// diagonal of solid blocks towards -z (37/127 under a full one). Blocks
// outside the map count as air (no wrap-around here). Reads up to nine
// blocks, each under its own column lock. Any thread holding no column lock.
float map_sunblock(int x, int y, int z);
// The same computed from a copy made by map_copy_columns(x0, z0, width,
// depth, ...), which must cover the columns (x, z - 9 .. z) that lie inside
// the map. No lock is taken. Any thread.
float map_sunblock_copy(const uint32_t* copy, int x0, int z0, int width, int depth, int x, int y, int z);

// The cells of the line from (x1, y1, z1) to (x2, y2, z2) in VXL axes,
// start included, end included when reached, at most 64, stopping where the
// line would leave the map. Writes up to 64 (x, y, z) triples to output when
// it is not null. Returns the number of cells. Pure: no store access.
int map_cube_line(int x1, int y1, int z1, int x2, int y2, int z2, int32_t* output);

// Decodes `length` bytes of VXL data into the world's store, with the store
// gate closed for the whole decode, so no reader sees a half-loaded map.
// Never reads past data + length: when the data ends inside a column, that
// column keeps what was decoded (heights below the last span read stay
// solid; a column cut before its first header is air), every column after
// it becomes air, a warning is logged and the result is false. Bytes after
// the last column are ignored (with a warning). Draws from lcg_rand for the
// underground colours. Main thread (it shares lcg_rand), or a thread the
// main thread keeps away from the store meanwhile. The caller queues the
// chunk rebuilds afterwards (chunk_rebuild_all).
bool map_vxl_load_world(const void* data, size_t length);
// The same, with the bytes the columns took in *used (the rest is a tail
// the decoder ignored): what is worth keeping of the data.
bool map_vxl_load_world_used(const void* data, size_t length, size_t* used);
// map_vxl_load_world into a private dense store instead (map_size_x *
// map_size_y * map_size_z values at map_index), without any lock: the same
// blocks, the same draws from lcg_rand, the same log lines.
bool map_vxl_load(const void* data, size_t length, uint32_t* destination);
bool map_vxl_load_used(const void* data, size_t length, uint32_t* destination, size_t* used);
// The decoder of map_vxl_load on the first `columns` columns only (cut to
// a multiple of 16), into a dense store of columns * map_size_y values, without the locks or the log lines, and with underground
// colours drawn once per process: a small private store makes each run cheap
// for the fuzzer. Returns the number of columns read
// whole. Not thread-safe (one reader record).
int map_vxl_decode_columns(const void* data, size_t length, uint32_t* destination, int columns);
// The same, with the bytes the columns took in *used (the whole-map fuzzer
// checks what a tail after the last column does).
int map_vxl_decode_columns_used(const void* data, size_t length, uint32_t* destination, int columns, size_t* used);
// map_vxl_decode_columns into the world's store instead, in its layout: the
// first `columns` columns decoded and air everywhere else (as after
// map_init), without the locks or the gate: no other thread may use the
// store. With lcg_rand in the same state, the world then holds what
// map_vxl_decode_columns gives, block for block: the fuzzer compares the
// two.
int map_vxl_decode_columns_world(const void* data, size_t length, int columns);

// Encodes a whole dense store (values at map_index; read without locks, so
// pass a private store) as VXL. Blocks next to air
// (sideways across the map's edges too, and the top layer) keep their exact
// colour; solid blocks hidden on all six sides may be left to the decoder's
// underground colour. So map_vxl_load(map_vxl_encode(s)) has the solidity of
// s everywhere and its colours wherever they can be seen, and encoding that
// again gives the same bytes. Colour bytes above the low 24 bits are
// dropped. Returns a malloc'd buffer the caller frees, its size in *length.
// Ends the process (FATAL) when out of memory. Any thread.
uint8_t* map_vxl_encode(const uint32_t* store, size_t* length);
// The same of the world's store, read without locks: the main thread (the
// only writer) or a thread the main thread keeps away from the store.
uint8_t* map_vxl_encode_world(size_t* length);

// The whole world's store as a dense array (map_size_x * map_size_y *
// map_size_z values at map_index, hidden colours included), read without
// locks like map_vxl_encode_world: for comparisons in tests and tools.
void map_copy_world(uint32_t* out);
// Replaces the world's store by a dense one (a generated map), with the
// store gate closed like a load. Main thread. The caller queues the chunk
// rebuilds afterwards.
void map_store_world(const uint32_t* blocks);
// Bytes of the store the system holds in memory (resident pages of its
// mappings), for measurements and the tests of map_release.
size_t map_store_resident_bytes(void);

// How the store keeps its blocks. Compact (the default): per column a solid
// mask, a mask of the solid blocks whose colour differs from the decoder's
// underground colour for that place, and only those colours; the hidden
// colours of a loaded map are computed again from the load's noise tables.
// Dense: 64 MiB, every block's value. Both give the same blocks everywhere.
enum map_layout { MAP_LAYOUT_COMPACT, MAP_LAYOUT_DENSE };
// The compact store's address space: one private mapping of this size
// (the dense layout takes one of 64 MiB), touched only where it is used;
// measurements find the store's memory by it.
constexpr size_t MAP_STORE_SPACE_BYTES = (size_t)262 << 20;
// Chooses the layout while the store is blank (after map_reserve or
// map_release); false, and nothing changes, while it holds a map. Main
// thread, no worker reading. For benchmarks and tests that compare the two.
bool map_layout_select(enum map_layout layout);
enum map_layout map_layout_current(void);
struct map_store_figures {
    size_t resident_bytes; // as map_store_resident_bytes
    size_t colours;        // colours kept apart from the underground ones (compact)
    size_t pool_used;      // room those colours take, holes left by moves included
    int relocations;       // columns that outgrew their room (since start)
    int compactions;       // times the colours were packed together again (since start)
};
void map_store_figures_get(struct map_store_figures* figures);
// For tests and benchmarks: once the colours take this much more room than
// after the last load or packing, they are packed together again (0, the
// start value: only when their whole address space is used).
void map_store_headroom_set(size_t entries);

// Recent damage to blocks, for the crack overlay. A slot is live while its
// time is at most MAP_DAMAGE_SECONDS old. The overlay (main thread) may
// reset a slot's time to 0 when its block has become air.
constexpr int MAP_DAMAGE_SLOTS = 8;
constexpr float MAP_DAMAGE_SECONDS = 10.0f;
struct map_damage_slot {
    int32_t x, y, z; // internal coordinates
    int8_t damage;   // 0..100
    float time;      // frame clock (player_clock) of the last hit
};
extern struct map_damage_slot map_damage_slots[MAP_DAMAGE_SLOTS];

// Adds a hit of `amount` (clamped to 0..100) to the block's damage at time
// `now` (the frame clock) and returns the damage after it, at most 100 (100:
// the block breaks). Main thread.
int map_damage_at(int x, int y, int z, int amount, float now);
