#pragma once
// The naive builder's picture from far fewer quads. Coplanar exposed faces
// are merged into rectangles whatever their colours; every face keeps the
// naive builder's colour (sunlight shade times face factor), stored as one
// texel of a per-chunk colour texture that the quad samples with nearest
// filtering. Each merged quad's texels form a rectangle of that texture, so
// the texture holds one texel per exposed face plus what shelf packing
// leaves over.
//
// Drawing needs two texture units: the colours on unit 0 (replace) and the
// spherical fog on unit 1, so the fog blends over the texture's colour the
// same way it blends over a vertex colour on unit 0; where the fog program
// (fog.h) is built it computes the same fog over either colour and unit 1
// stays unused. Without a second unit (glx_multitexture false) the naive
// builder is used instead.
//
// Threads: the builder runs on a worker with the worker's record, like the
// other builders; uploads and drawing are main-thread only.

#include <cstddef>

#include "chunk.h"

// Texels along s of every chunk texture; rows (t) follow the faces.
#define CHUNK_TEXTURE_WIDTH 64

// Fills the worker's result as GLX_DISPLAYLIST_TEXTURED: vertices (3 x
// int16, absolute block coordinates), texcoords (2 x float), the
// texture (texels, CHUNK_TEXTURE_WIDTH x texture_height RGB bytes), size,
// max_height and minimap. A chunk whose texture would not fit the driver's
// largest texture is built by the naive builder instead (kind NORMAL).
void chunk_generate_merged(struct chunk_worker* worker);
// Releases what the merged builder added to a worker record.
void chunk_merged_free(struct chunk_worker* worker);

// Main thread: replaces the chunk's colour texture with `texels`
// (CHUNK_TEXTURE_WIDTH x height RGB bytes), or deletes it for null (a mesh
// that is not textured).
void chunk_merged_upload_texture(struct chunk* c, const uint8_t* texels, int height);

// State of one chunk drawing pass. begin hands the fog to the fog program
// (fog.h) where there is one, else moves the gradient to unit 1 (either
// with matrix_view uploaded as the modelview, as glx_enable_sphericalfog
// needs); draw draws one chunk of either kind with the current matrices;
// end puts the gradient fog back on unit 0 and leaves matrix_model
// uploaded.
struct chunk_merged_pass {
    bool begun, fog, texturing, shaded;
};
void chunk_merged_draw_begin(struct chunk_merged_pass* pass);
// `faces` (bit FACE_*) chooses the face directions drawn; returns the
// vertices submitted.
int chunk_merged_draw(struct chunk_merged_pass* pass, struct chunk* c, int faces);
void chunk_merged_draw_end(struct chunk_merged_pass* pass);

// What the chunk meshes hold in GL now: vertex data and colour textures (at
// 4 bytes a texel, as drivers store RGB).
struct chunk_memory {
    size_t mesh_bytes, texture_bytes;
    int quads;
};
struct chunk_memory chunk_memory_in_use(void);
