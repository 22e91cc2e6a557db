#pragma once
// Many copies of one small voxel model (tracers, shell casings) drawn in a
// single call: the model's mesh is kept on the CPU once, and every copy is
// transformed into one shared vertex buffer, so a frame with a thousand
// tracers costs a few GL calls instead of a thousand draws.
//
// Main (render) thread only. A batch allocates its buffers on its first
// batch_add (the model must be loaded by then) and keeps them for the whole
// process; the record itself belongs to its module.

#include <cstdint>

struct kv6_model;

struct batch {
    struct kv6_model* model;
    int capacity;          // copies per frame at most
    // Draw the model as its bounding box, coloured like its two ends along
    // its longest axis and blended in between: a streak (a tracer) keeps
    // its look at 24 vertices instead of hundreds.
    bool as_streak;
    int per_copy;          // vertices of one copy; 0 for an empty model
    int copies;            // added since batch_begin
    bool prepared;
    float* base_vertices;  // the model's own mesh
    float* base_normals;
    float* vertices;       // capacity x per_copy x 3
    float* normals;        // capacity x per_copy x 3
    uint8_t* colors;       // capacity x per_copy x 4, filled once
};

// Corner signs of a cube's six faces (below, above, -x, +x, -z, +z), four
// corners each, wound counter-clockwise seen from outside.
extern const int8_t batch_cube_corners[24][3];

// Empties the batch for a new frame.
void batch_begin(struct batch* b);
// One copy through the 16-float column-major matrix (model space to the
// space the batch is drawn in). Copies beyond the capacity are dropped.
void batch_add(struct batch* b, const float* matrix);
// Draws every copy added since batch_begin, lit like kv6_render, with the
// modelview as uploaded.
void batch_draw(struct batch* b);
