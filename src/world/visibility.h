#pragma once
// Which chunks can add pixels to the frame: a software depth buffer of the
// solid slabs of the chunks already chosen for drawing, nearest first, and
// a test of each next chunk's mesh box against it.
//
// Conservative by construction, in the frame it is asked for (no result of
// an earlier frame is used, so a chunk that comes into view is drawn in that
// very frame):
//   - an occluder is a box of blocks that are all solid (a slab of a cell
//     of columns, finer near the eye), so every ray into it crosses a drawn
//     face no farther than the box's farthest corner;
//   - the buffer marks a pixel only where the whole pixel square lies inside
//     an occluder's outline, and keeps that corner's depth;
//   - a chunk is hidden only when every buffer pixel its box's outline
//     touches is marked nearer than the box's nearest corner.
// What a culled chunk would have drawn lies behind drawn faces, whatever
// the buffer's resolution. Main thread only, except visibility_measure,
// which the mesh workers call on their own records.

#include <cstdint>

// The cells a chunk is tested in: 4 x 4 columns.
#define VISIBILITY_CELL 4
#define VISIBILITY_CELLS (16 / VISIBILITY_CELL) // cells along a chunk's side

// What a chunk's mesh tells the visibility test, measured when it is built.
struct visibility_chunk {
    // The mesh's box in block coordinates (absolute, as its vertices): the
    // smallest and the largest vertex coordinate on each axis; low[0] >
    // high[0] for an empty mesh.
    int16_t low[3], high[3];
    // Bit y set where column (lx, lz) holds a solid block, at [lz * 16 + lx]:
    // what the slabs are made of.
    uint64_t solid[16 * 16];
    // The heights [bottom, top) of the blocks of cell (cx, cz) (at
    // [cz * VISIBILITY_CELLS + cx]) that touch air, so whose faces the mesh
    // may hold; bottom == top for none.
    uint8_t shown[VISIBILITY_CELLS * VISIBILITY_CELLS][2];
};

// Fills out from the chunk's air masks (bit y set where column (lx, lz) is
// air, at air[lz + 1][lx + 1], as the mesh workers' copy holds them) and its
// finished mesh (`size` vertices, 3 x int16 each).
void visibility_measure(struct visibility_chunk* out, const uint64_t (*air)[18], const int16_t* vertices, int size);

// Starts a frame with the matrices as they stand (matrix.h: projection x
// view x model), the eye in world coordinates, and the horizontal distance
// from the eye within which a slab may occlude (beyond it the chunks in
// front of a slab need not all be drawn). Returns false where no chunk may
// be culled this frame: the eye in or right beside a solid block (the near
// plane can cut into the faces in front of it) or below the map (bottom
// faces are never drawn), and for a few frames after the slabs hid next to
// nothing while the eye stays within a few blocks of where they did
// (culling there costs more than it saves).
bool visibility_begin(float eye_x, float eye_y, float eye_z, float reach);
// true (the start value): the slabs rest as visibility_begin says; false
// makes them every frame (tests that must see the test run in each view).
extern bool visibility_rests;
// true: the chunk with its corner at block (x, z), moved by (dx, 0, dz) (a
// wrapped copy), adds no pixel in front of the slabs added so far this
// frame: its mesh's box is hidden, or each of its cells' shown blocks are.
bool visibility_hidden(const struct visibility_chunk* v, int x, int z, float dx, float dz);
// Adds the chunk's slabs, moved by (dx, 0, dz); its corner is at block
// (x, z). around[1 + j][1 + i] is the chunk i chunks along x and j along z
// from it (around[1][1] itself), nullptr where unknown: a slab reaches into
// the cells beside it that are solid at its heights too, so that the
// outlines of neighbouring slabs overlap instead of leaving a pixel's crack
// between them. Only chunks being drawn this frame (or hidden by those)
// may be passed.
void visibility_occlude(const struct visibility_chunk* const around[3][3], int x, int z, float dx, float dz);
// Counters since the last visibility_begin: slabs drawn into the buffer,
// chunks tested and found hidden, buffer pixels written.
struct visibility_counts {
    int slabs, tested, hidden;
    long pixels;
};
struct visibility_counts visibility_last_counts(void);
