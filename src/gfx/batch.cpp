/*
 * Draws many copies of one voxel model by transforming its mesh on the CPU into shared client-side
 * arrays and handing them to a single glDrawArrays. The first batch_add builds the mesh and
 * allocates room for the full capacity; later frames reuse it. A frame runs batch_begin, then
 * batch_add per copy, then batch_draw, with the copy count as both write position and draw length.
 * Colours are filled in once, so only positions and normals are rewritten each frame.
 */
#include "batch.h"

#include <GL/gl.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "log.h"
#include "model.h"

const int8_t batch_cube_corners[24][3] = {
    {-1, -1, -1}, {1, -1, -1}, {1, -1, 1},  {-1, -1, 1}, {-1, 1, -1}, {-1, 1, 1},  {1, 1, 1},   {1, 1, -1},
    {-1, -1, -1}, {-1, -1, 1}, {-1, 1, 1},  {-1, 1, -1}, {1, -1, -1}, {1, 1, -1},  {1, 1, 1},   {1, -1, 1},
    {-1, -1, -1}, {-1, 1, -1}, {1, 1, -1},  {1, -1, -1}, {-1, -1, 1}, {1, -1, 1},  {1, 1, 1},   {-1, 1, 1},
};

// One normal per group of four corners in batch_cube_corners, in the same face order; the two
// tables must change together.
static const int8_t batch_face_normals[6][3] = {{0, -1, 0}, {0, 1, 0}, {-1, 0, 0}, {1, 0, 0}, {0, 0, -1}, {0, 0, 1}};

// The mean colour of the vertices lying at one end (end = -1 the low end,
// +1 the high end) of the mesh along axis a.
static void batch_end_color(const float* v, const uint8_t* c, int n, int a, float lo, float hi, int end,
                            uint8_t out[4]) {
    // The exact float comparison below works because lo and hi were copied unchanged from these
    // same vertices.
    float at = end < 0 ? lo : hi;
    int sum[4] = {0, 0, 0, 0}, k = 0;
    for(int i = 0; i < n; i++) {
        if(v[i * 3 + a] != at)
            continue;
        for(int ch = 0; ch < 4; ch++)
            sum[ch] += c[i * 4 + ch];
        k++;
    }
    // Integer mean, rounded down: two vertices with 10 and 11 give 10.
    for(int ch = 0; ch < 4; ch++)
        out[ch] = (uint8_t)(k ? sum[ch] / k : 255);
}

// Replaces the n-vertex mesh in vertices, colors and normals by its
// bounding box with the end colours; answers 24.
static int batch_make_streak(float* vertices, uint8_t* colors, int8_t* normals, int n) {
    float lo[3], hi[3];
    for(int a = 0; a < 3; a++) {
        lo[a] = hi[a] = vertices[a];
        for(int i = 1; i < n; i++) {
            lo[a] = std::min(lo[a], vertices[i * 3 + a]);
            hi[a] = std::max(hi[a], vertices[i * 3 + a]);
        }
    }
    // The strict comparison leaves ties to the lower axis: extents 2, 2, 6 pick axis 2, while 4,
    // 4, 1 stay with axis 0.
    int axis = 0;
    for(int a = 1; a < 3; a++)
        if(hi[a] - lo[a] > hi[axis] - lo[axis])
            axis = a;
    // Both end colours must be taken before the loop below, which overwrites the vertices and
    // colours they are averaged from.
    uint8_t ends[2][4];
    batch_end_color(vertices, colors, n, axis, lo[axis], hi[axis], -1, ends[0]);
    batch_end_color(vertices, colors, n, axis, lo[axis], hi[axis], 1, ends[1]);
    for(int k = 0; k < 24; k++) {
        for(int a = 0; a < 3; a++) {
            vertices[k * 3 + a] = batch_cube_corners[k][a] < 0 ? lo[a] : hi[a];
            // Corner k belongs to face k / 4: corner 5 is on face 1 and gets the normal (0, 127,
            // 0).
            normals[k * 3 + a] = (int8_t)(batch_face_normals[k / 4][a] * 127);
        }
        memcpy(colors + k * 4, ends[batch_cube_corners[k][axis] < 0 ? 0 : 1], 4);
    }
    return 24;
}

// The model's variant 0 mesh with float normals, and room for every copy.
static void batch_prepare(struct batch* b) {
    // Set before the early return, so a batch without voxels or capacity is not prepared again on
    // every batch_add.
    b->prepared = true;
    int voxels = b->model ? b->model->voxel_count : 0;
    if(voxels <= 0 || b->capacity <= 0)
        return;
    size_t room = (size_t)voxels * KV6_VERTICES_PER_VOXEL;
    uint8_t* colors = (uint8_t*)malloc(room * 4);
    float* vertices = (float*)malloc(room * 3 * sizeof(float));
    int8_t* normals = (int8_t*)malloc(room * 3);
    CHECK_ALLOCATION_ERROR(colors);
    CHECK_ALLOCATION_ERROR(vertices);
    CHECK_ALLOCATION_ERROR(normals);
    int n = kv6_mesh_fill(b->model, 0, 0, 0, colors, vertices, normals);
    if(b->as_streak && n > 0)
        n = batch_make_streak(vertices, colors, normals, n);
    // Sized by the vertices actually produced, not by the upper bound in room.
    size_t all = (size_t)b->capacity * (size_t)n;
    b->base_vertices = vertices;
    // malloc(0) may answer null, which would look like a failed allocation; hence at least one
    // byte.
    b->base_normals = (float*)malloc(std::max<size_t>(1, (size_t)n * 3 * sizeof(float)));
    b->vertices = (float*)malloc(std::max<size_t>(1, all * 3 * sizeof(float)));
    b->normals = (float*)malloc(std::max<size_t>(1, all * 3 * sizeof(float)));
    b->colors = (uint8_t*)malloc(std::max<size_t>(1, all * 4));
    CHECK_ALLOCATION_ERROR(b->base_normals);
    CHECK_ALLOCATION_ERROR(b->vertices);
    CHECK_ALLOCATION_ERROR(b->normals);
    CHECK_ALLOCATION_ERROR(b->colors);
    for(int k = 0; k < n * 3; k++)
        b->base_normals[k] = normals[k];
    // Every copy has the same colours: written once, never per frame.
    for(int c = 0; c < b->capacity; c++)
        memcpy(b->colors + (size_t)c * (size_t)n * 4, colors, (size_t)n * 4);
    free(colors);
    free(normals);
    b->per_copy = n;
}

void batch_begin(struct batch* b) {
    b->copies = 0;
}

// Reads m by columns: w = 1 adds the translation in m[12] to m[14], w = 0 leaves it out, as
// normals need.
static void batch_transform(const float* m, const float* in, float* out, float w) {
    for(int r = 0; r < 3; r++)
        out[r] = m[r] * in[0] + m[4 + r] * in[1] + m[8 + r] * in[2] + m[12 + r] * w;
}

void batch_add(struct batch* b, const float* matrix) {
    if(!b->prepared)
        batch_prepare(b);
    if(b->per_copy == 0 || b->copies >= b->capacity)
        return;
    // Index in floats, not vertices: with 24 vertices a copy, the third copy starts at 2 * 24 * 3
    // = 144.
    size_t first = (size_t)b->copies * (size_t)b->per_copy * 3;
    for(int v = 0; v < b->per_copy; v++) {
        batch_transform(matrix, b->base_vertices + v * 3, b->vertices + first + v * 3, 1.0F);
        batch_transform(matrix, b->base_normals + v * 3, b->normals + first + v * 3, 0.0F);
    }
    b->copies++;
}

void batch_draw(struct batch* b) {
    // Also keeps the unallocated arrays of an unprepared or empty batch away from GL.
    if(b->copies == 0)
        return;
    // A streak's colours blend along it.
    GLint shading = GL_SMOOTH;
    glGetIntegerv(GL_SHADE_MODEL, &shading);
    glShadeModel(GL_SMOOTH);
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    glEnable(GL_COLOR_MATERIAL);
    glColorMaterial(GL_FRONT, GL_AMBIENT_AND_DIFFUSE);
    // The normals are up to 127 long and carry the matrix's scale, so GL must bring them to unit
    // length before lighting.
    glEnable(GL_NORMALIZE);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    glEnableClientState(GL_NORMAL_ARRAY);
    glVertexPointer(3, GL_FLOAT, 0, b->vertices);
    glColorPointer(4, GL_UNSIGNED_BYTE, 0, b->colors);
    glNormalPointer(GL_FLOAT, 0, b->normals);
    glDrawArrays(GL_QUADS, 0, b->copies * b->per_copy);
    // These states end switched off whatever they were before; only the shade model is put back.
    glDisableClientState(GL_NORMAL_ARRAY);
    glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisable(GL_NORMALIZE);
    glDisable(GL_COLOR_MATERIAL);
    glDisable(GL_LIGHT0);
    glDisable(GL_LIGHTING);
    glShadeModel((GLenum)shading);
}
