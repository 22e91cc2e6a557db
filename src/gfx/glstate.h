#pragma once
// The GL state the frame's drawing passes share and must hand on as they
// found it: the matrix mode (and which software matrix is selected), the
// texture units (the active ones, and on each unit whether 2D texturing and
// the coordinate generation are on and how textures combine), the fog
// (GL's own and the spherical fog of glx), the depth range and the switches
// every pass sets for itself (depth test and writes, blending, alpha test,
// face culling, lighting) and the program in use (GLSL or assembly). A pass records it
// before it runs and compares after; the frame's pass list does so in
// debug builds. Main thread, with the GL context current.

#include <cstddef>

#define GLSTATE_UNITS 2

struct glstate {
    int matrix_mode;
    const float* matrix; // the software matrix selected (matrix_current)
    int active_texture;
    int client_active_texture;
    bool texture_2d[GLSTATE_UNITS];
    bool texgen_s[GLSTATE_UNITS];
    bool texgen_t[GLSTATE_UNITS];
    int texture_env_mode[GLSTATE_UNITS];
    bool fog;
    bool sphere_fog;
    float depth_range[2];
    bool depth_test;
    bool depth_mask;
    bool blend;
    bool alpha_test;
    bool cull_face;
    bool lighting;
    int program; // the GLSL program; 0: none
    bool assembly_program; // an assembly vertex or fragment program on
};

// Reads the state (the second unit only with glx_multitexture; its fields
// stay false and 0 otherwise). Leaves the active texture unit as it was.
void glstate_read(struct glstate* state);
// Writes the names of the fields in which `after` differs from `before`
// into `out` ("matrix mode, depth range"; "" when none) and returns true
// when there is none.
bool glstate_same(const struct glstate* before, const struct glstate* after, char* out, size_t size);
