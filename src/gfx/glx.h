#pragma once
// Thin layer over OpenGL 1.x for quad meshes and the spherical fog.
//
// A mesh lives either in a display list or in three buffer objects; which
// one is decided once by glx_init from the driver's version and never
// changes, so every glx_displaylist is created, updated, drawn and destroyed
// under the same scheme. Main (render) thread only, with the GL context
// current.

#include <cstddef>
#include <cstdint>

// Data kinds of a mesh (the `type` argument of update and draw). Vertex,
// colour and normal arrays are tightly packed, 4 vertices per quad.
enum {
    // Positions 3 x int16, colours 3 x uint8 RGB: chunk meshes.
    GLX_DISPLAYLIST_NORMAL = 0,
    // Positions 3 x float, colours 4 x uint8 RGBA: debris and models.
    GLX_DISPLAYLIST_ENHANCED = 1,
    // Positions 3 x int16, texture coordinates 2 x float on texture unit 0
    // (in place of colours): chunk meshes coloured from a texture.
    GLX_DISPLAYLIST_TEXTURED = 2,
};
// Normals, when given, are 3 x int8 per vertex in both kinds.

struct glx_displaylist {
    uint32_t list;       // display-list name (display-list scheme)
    uint32_t buffers[3]; // positions, colours, normals (buffer scheme)
    int32_t size;        // vertices in the mesh
    int32_t has_normal;
};

// True when meshes use buffer objects, false for display lists. Set once by
// glx_init.
extern bool glx_version;
// True while the spherical fog projection is on; code that must draw without
// fog (name tags) switches it off and back on around its drawing.
extern bool glx_fog;
// True when the driver offers a second texture unit (GL 1.3 or the
// multitexture extension), so a mesh can take its colours from a texture
// on unit 0 while the fog moves to unit 1. Set by glx_init; tests clear it
// to see the program as a driver without it would run it.
extern bool glx_multitexture;
// True when the renderer rasterises in software (Mesa's llvmpipe, softpipe
// or swrast), where a frame's binned geometry lives in this process's heap.
// Set by glx_init.
extern bool glx_software_renderer;
// The decision glx_init makes, from a GL_RENDERER string (null: false).
bool glx_software_renderer_named(const char* renderer);
// A software renderer bins what a frame submits in this process's heap
// until the buffer swap rasterises it, and the heap keeps the high-water
// mark resident. Drawing code reports what it just submitted, as an
// estimate of the bytes binned: about GLX_BINNED_PER_QUAD a quad, and
// GLX_BINNED_PER_STATE for a draw in new state (each one stores the whole
// texture and sampler state, in a 64 KiB block). Past GLX_BINNED_BUDGET in
// a frame (since its start or the last wait), what is binned is rasterised
// (glFinish): the same picture, since the parts land in drawing order.
// Nothing on a hardware renderer, where waiting would stall the pipeline.
#define GLX_BINNED_PER_QUAD 670
#define GLX_BINNED_PER_STATE 65536
#define GLX_BINNED_BUDGET ((size_t)4 << 20)
void glx_binned(size_t bytes);
// A new frame: the swap rasterised everything before it.
void glx_binned_frame(void);
// The largest texture side the driver takes, and whether a side may be any
// size (else a power of two). Set by glx_init; before that, without a
// context, 8192 and true.
extern int glx_max_texture_size;
extern bool glx_npot_textures;

// Reads GL_VERSION: major version 2 or later selects buffer objects and
// looks their entry points up through the window system. Call once after the
// context exists and before any mesh is created.
void glx_init(void);
// The decision glx_init makes, from a GL_VERSION string (null = 1.x).
bool glx_buffers_supported(const char* version);
// Whether the GL_EXTENSIONS string names the extension (whole names only).
bool glx_has_extension(const char* extensions, const char* name);
// Whether GL_VERSION and GL_EXTENSIONS promise a second texture unit.
bool glx_multitexture_supported(const char* version, const char* extensions);
// Selects the texture unit (0 or 1) later texture state calls change. Only
// with glx_multitexture.
void glx_texture_unit(int unit);

// The record owns GL names from create until destroy; the caller owns the
// record itself.
void glx_displaylist_create(struct glx_displaylist* x);
void glx_displaylist_destroy(struct glx_displaylist* x);
// Replaces the mesh with `size` vertices of the given kind. The arrays are
// copied into GL storage: the caller may free them afterwards. normals may
// be null. size 0 gives a mesh that draws nothing.
void glx_displaylist_update(struct glx_displaylist* x, int size, int type, const void* color, const void* vertex,
                            const void* normal);
// Draws the mesh as quads with the current matrices.
void glx_displaylist_draw(struct glx_displaylist* x, int type);
// Draws only the vertices first[k] .. first[k] + count[k] - 1 of the mesh,
// k < ranges, and returns true; a display list cannot be drawn in part, so
// under that scheme the whole mesh is drawn and the answer is false.
bool glx_displaylist_draw_ranges(struct glx_displaylist* x, int type, const int32_t* first, const int32_t* count,
                                 int ranges);

// Blends everything drawn towards the fog colour with the horizontal
// distance from the camera, fully fogged at settings.render_distance. Call
// with matrix_view uploaded as the modelview (matrix_model identity), since
// the texture planes are given in eye space at that moment.
void glx_enable_sphericalfog(void);
// Where the camera stands (world x, z): the centre of the fog from the next
// glx_enable_sphericalfog on. The camera sets it whenever it moves
// (camera_publish); until then the camera's start (256, 256).
void glx_sphericalfog_centre(float x, float z);
// The object-space texture generation planes of S and T for the current
// centre and settings.render_distance (4 floats each).
void glx_sphericalfog_planes(float s_plane[4], float t_plane[4]);
void glx_disable_sphericalfog(void);
