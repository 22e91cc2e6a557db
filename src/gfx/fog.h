#pragma once
// The spherical fog worked out per pixel by small programs instead of
// looked up in the gradient texture on a texture unit of its own. The
// programs take the very texel of texture_gradient that the texture path
// would take (nearest, clamped to the edge) and compute that texel's alpha
// with the gradient's own formula, so the picture is the same but for
// rounding in the last unit; what they save is a texture unit's
// coordinates and fetch per pixel, the dearest part of the fog on a
// software renderer.
//
// The programs are written in the assembly languages of
// ARB_vertex_program and ARB_fragment_program where the driver has both:
// it translates those without its GLSL compiler, whose state a software
// driver keeps (several MiB) for the rest of the context's life once it has
// compiled anything. GLSL programs of the same computation stand in where
// the assembly languages are missing or refused (GL 2.0).
//
// Only the chunk meshes use them (they cover most of the frame); models,
// particles and the rest keep the texture path of glx_enable_sphericalfog.
// Without either kind, or when no program builds, fog_shader stays false
// and the chunks keep the texture path too. Main thread only, with the GL
// context current.

// True when the chunks draw their fog with the programs: the driver has
// one of the two kinds and its programs built or are still to be built (a
// build that fails for both clears it). Cleared by tests and benchmarks to
// draw the texture path for comparison.
extern bool fog_shader;
// True when the programs are (or are to be) the assembly ones; false where
// the driver lacks them or refused them. Tests and benchmarks clear it to
// draw with the GLSL programs, which the next fogging frame then builds.
extern bool fog_assembly;

// Looks up the entry points of both kinds, building nothing yet. Called by
// glx_init once the driver is known (again for every new context: it
// forgets programs of an earlier one).
void fog_init(void);
// Builds the two programs (vertex colours; colours from the texture on
// unit 0) of the kind in use the first time it is called after fog_init,
// so that a client that never draws a chunk (the server browser) holds no
// program; logs which kind computes the fog. True when they are built. A
// refused assembly program logs the driver's message and the GLSL ones are
// tried; when those fail too, fog_shader is cleared.
bool fog_ready(void);
// Deletes the programs built so far; the next fogging frame builds them
// again (the benchmark of that first frame).
void fog_release(void);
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
// Whether an assembly program is switched on in GL now (for the check of
// the state the frame's passes hand on); false without the extensions.
bool fog_assembly_switched_on(void);

// The eye-space plane a texture generation plane given in object space
// under `modelview` (16 floats, column-major) becomes: plane x modelview^-1,
// as GL_EYE_LINEAR stores it. False for a singular matrix.
bool fog_eye_plane(const float modelview[16], const float plane[4], float out[4]);
