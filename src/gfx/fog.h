#pragma once
// The spherical fog worked out per pixel by a small GLSL program instead of
// looked up in the gradient texture on a texture unit of its own. The
// program takes the very texel of texture_gradient that the texture path
// would take (nearest, clamped to the edge) and computes that texel's alpha
// with the gradient's own formula, so the picture is the same but for
// rounding in the last unit; what it saves is a texture unit's coordinates
// and fetch per pixel, the dearest part of the fog on a software renderer.
//
// Only the chunk meshes use it (they cover most of the frame); models,
// particles and the rest keep the texture path of glx_enable_sphericalfog.
// Needs GLSL (GL 2.0); without it, or when a program fails to build,
// fog_shader stays false and the chunks keep the texture path too. Main
// thread only, with the GL context current.

// True when the chunks draw their fog with the programs: the driver has
// GLSL and the programs built or are still to be built (a failed build
// clears it). Cleared by tests and benchmarks to draw the texture path for
// comparison.
extern bool fog_shader;

// Looks up the GLSL entry points, building nothing yet. Called by glx_init
// once the driver is known (again for every new context: it forgets
// programs of an earlier one).
void fog_init(void);
// Builds the two programs (vertex colours; colours from the texture on
// unit 0) the first time it is called after fog_init, so that a client
// that never draws a chunk (the server browser) holds no compiled program. True when they are built; a failed build logs the
// driver's message and clears fog_shader.
bool fog_ready(void);
// Takes over the fog for the drawing that follows: call with the modelview
// glx_enable_sphericalfog needs (matrix_view uploaded, matrix_model
// identity), while glx_fog is set. Reads the fog's centre, distance and
// colour as that function and the gradient texture have them. False (and
// nothing changed) when the programs are unavailable.
bool fog_begin(void);
// Which program draws: colours from the vertices (false) or from the
// texture bound on unit 0 (true). Between fog_begin and fog_end.
void fog_colours_from_texture(bool textured);
// Leaves the fixed-function pipeline in place again (no program).
void fog_end(void);

// The eye-space plane a texture generation plane given in object space
// under `modelview` (16 floats, column-major) becomes: plane x modelview^-1,
// as GL_EYE_LINEAR stores it. False for a singular matrix.
bool fog_eye_plane(const float modelview[16], const float plane[4], float out[4]);
