#pragma once
// The block store's physics: after a block is removed, whatever lost its
// last connection to the ground is cut out of the map and becomes a falling
// piece of debris that tumbles, bounces and finally bursts into particles.
//
// The search walks the solid blocks connected to a start block, downwards
// first, until it meets a block of the two bottom layers (the structure
// stands) or runs out of blocks (it floats). Each block is looked at once
// per search; the set of blocks seen is a fixed, generation-stamped hash
// table, so a search costs time in proportion to the blocks it visits and
// nothing to reset. A structure larger than MAP_PHYSICS_CELLS blocks counts
// as standing: the walk stops there, so a huge mass that touches the ground
// far away never stalls a frame, and nothing that big is torn out.
//
// Main thread only (it writes the store through map_set); reads and writes
// go through the column locks. Debris drawing needs the GL context.

#include <cstddef>
#include <cstdint>

#include "glx.h"

constexpr int MAP_PHYSICS_CELLS = 65536;
constexpr int MAP_DEBRIS_SLOTS = 32;

struct map_cell {
    int32_t x, y, z; // internal axes
};

struct map_debris {
    struct map_cell* voxels; // owned, count cells
    uint32_t* colors;        // owned, one per voxel
    uint8_t* faces;          // owned: bit k set when face k of the voxel is open
    int32_t count;
    float velocity[3]; // blocks per 1/32 s
    float position[3]; // current centre
    float centre[3];   // centre at creation
    float rotation[2]; // degrees about x and y
    uint8_t active;
    uint8_t spin;       // bit 0: sense of the x rotation, bit 1: of the y rotation
    uint8_t mesh_built;
    struct glx_displaylist mesh;
};

// Read-only outside this module.
extern struct map_debris map_debris[MAP_DEBRIS_SLOTS];

// After the block at (x, y, z) became air: every solid neighbour whose
// structure no longer reaches the ground falls.
void map_update_physics(int x, int y, int z);
// The structure holding the solid block (x, y, z): when it floats it is cut
// out of the map and becomes debris (unless all debris slots are busy, then
// it stays). Answers whether it was cut out.
bool map_update_physics_sub(int x, int y, int z);
// Only the search: true when the structure holding (x, y, z) floats; its
// blocks are then map_physics_found()[0 .. *count - 1], valid until the
// next search. Changes nothing.
bool map_physics_search(int x, int y, int z, int* count);
const struct map_cell* map_physics_found(void);
// Called for every voxel of a piece of debris that comes to rest, with its
// colour and where it is drawn (world axes); nullptr (the start value) for
// none. The effects set it (particle_init) and burst the voxel into
// particles. Main thread.
extern void (*map_debris_burst_listener)(uint32_t color, float x, float y, float z);
// Moves and draws every piece of debris; once per frame from display.
void map_collapsing_render(float dt);
// Frees every debris slot (tests). Needs the GL context only for pieces
// that were drawn.
void map_debris_clear(void);
// The debris' own random generator state (main thread), saved and restored
// so that a replay spins debris as the live run did.
uint32_t map_physics_random_state(void);
void map_physics_random_seed(uint32_t state);
int map_debris_count(void);
// Leaving a match: frees every debris slot and gives the search's tables
// (2 MiB, dirty after a match's collapses) back to the system; searches
// after it find what they would have. Needs the GL context as
// map_debris_clear does.
void map_physics_release(void);
// Where the search's tables live (tests check that a release leaves no
// page of them resident).
struct map_physics_memory {
    const void* tables;
    size_t bytes;
};
struct map_physics_memory map_physics_memory(void);
