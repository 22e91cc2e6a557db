/*
 * Takes a snapshot of the GL switches that drawing passes share and names the differences between
 * two snapshots. glstate_read fills a record from GL queries, from the program's own matrix and
 * fog variables and from the fog module; glstate_same compares two such records field by field and
 * touches no GL. Reading switches texture units on the way and puts the active one back, so a
 * snapshot does not itself show up as a change.
 */
#include "glstate.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <cstdio>
#include <cstring>

#include "fog.h"
#include "glx.h"
#include "matrix.h"

// The value starts at 0, so a query that GL rejects yields 0 and not an undefined number.
static int glstate_int(GLenum name) {
    GLint value = 0;
    glGetIntegerv(name, &value);
    return value;
}

// The queries answer for the active texture unit, so the caller selects `unit` first; the argument
// only picks the array slot.
static void glstate_read_unit(struct glstate* state, int unit) {
    state->texture_2d[unit] = glIsEnabled(GL_TEXTURE_2D);
    state->texgen_s[unit] = glIsEnabled(GL_TEXTURE_GEN_S);
    state->texgen_t[unit] = glIsEnabled(GL_TEXTURE_GEN_T);
    GLint mode = 0;
    glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &mode);
    state->texture_env_mode[unit] = mode;
}

void glstate_read(struct glstate* state) {
    // Clears the second unit's slots too, which stay untouched without multitexture and must still
    // compare equal between two records.
    memset(state, 0, sizeof(*state));
    state->matrix_mode = glstate_int(GL_MATRIX_MODE);
    // The address is kept, not the sixteen values: a pass that changes the contents of the same
    // matrix is not noticed.
    state->matrix = matrix_current;
    state->active_texture = glx_multitexture ? glstate_int(GL_ACTIVE_TEXTURE) : GL_TEXTURE0;
    state->client_active_texture = glx_multitexture ? glstate_int(GL_CLIENT_ACTIVE_TEXTURE) : GL_TEXTURE0;
    if(glx_multitexture) {
        for(int unit = 0; unit < GLSTATE_UNITS; unit++) {
            glx_texture_unit(unit);
            glstate_read_unit(state, unit);
        }
        // The loop leaves unit 1 active. glx_texture_unit takes an index, so GL_TEXTURE1 goes back
        // in as 1.
        glx_texture_unit(state->active_texture - GL_TEXTURE0);
    } else {
        glstate_read_unit(state, 0);
    }
    state->fog = glIsEnabled(GL_FOG);
    state->sphere_fog = glx_fog;
    glGetFloatv(GL_DEPTH_RANGE, state->depth_range);
    GLboolean mask = GL_TRUE;
    glGetBooleanv(GL_DEPTH_WRITEMASK, &mask);
    state->depth_mask = mask;
    state->depth_test = glIsEnabled(GL_DEPTH_TEST);
    state->blend = glIsEnabled(GL_BLEND);
    state->alpha_test = glIsEnabled(GL_ALPHA_TEST);
    state->cull_face = glIsEnabled(GL_CULL_FACE);
    state->lighting = glIsEnabled(GL_LIGHTING);
    // Programs exist from GL 2.0, which the buffer scheme stands for.
    state->program = glx_version ? glstate_int(GL_CURRENT_PROGRAM) : 0;
    state->assembly_program = fog_assembly_switched_on();
}

// Adds `name` to the list in `out` when the field differs; false then.
static bool glstate_note(char* out, size_t size, bool differs, const char* name) {
    if(!differs)
        return true;
    // With size 0 the buffer is not read at all, so `out` may then be null. A full buffer loses
    // names but the result is still false.
    size_t used = size ? strlen(out) : 0;
    if(used + 1 < size)
        snprintf(out + used, size - used, "%s%s", used ? ", " : "", name);
    return false;
}

static bool glstate_units_same(const bool* a, const bool* b) {
    return !memcmp(a, b, GLSTATE_UNITS * sizeof(bool));
}

bool glstate_same(const struct glstate* before, const struct glstate* after, char* out, size_t size) {
    if(size)
        out[0] = 0;
    const struct glstate *a = before, *b = after;
    bool same = true;
    // `&=` and not `&&`: each glstate_note call must run even after a difference, or the list
    // would end at the first name.
    same &= glstate_note(out, size, a->matrix_mode != b->matrix_mode, "matrix mode");
    same &= glstate_note(out, size, a->matrix != b->matrix, "selected matrix");
    same &= glstate_note(out, size, a->active_texture != b->active_texture, "active texture unit");
    same &= glstate_note(out, size, a->client_active_texture != b->client_active_texture, "client texture unit");
    same &= glstate_note(out, size, !glstate_units_same(a->texture_2d, b->texture_2d), "2D texturing");
    same &= glstate_note(out, size, !glstate_units_same(a->texgen_s, b->texgen_s) || !glstate_units_same(a->texgen_t, b->texgen_t),
                 "texture coordinate generation");
    same &= glstate_note(out, size, memcmp(a->texture_env_mode, b->texture_env_mode, sizeof(a->texture_env_mode)) != 0,
                 "texture environment");
    same &= glstate_note(out, size, a->fog != b->fog, "fog");
    same &= glstate_note(out, size, a->sphere_fog != b->sphere_fog, "spherical fog");
    same &= glstate_note(out, size, a->program != b->program || a->assembly_program != b->assembly_program,
                         "program");
    // Compared byte for byte with no tolerance, so a pass has to restore the very same floats.
    same &= glstate_note(out, size, memcmp(a->depth_range, b->depth_range, sizeof(a->depth_range)) != 0, "depth range");
    same &= glstate_note(out, size, a->depth_test != b->depth_test, "depth test");
    same &= glstate_note(out, size, a->depth_mask != b->depth_mask, "depth writes");
    same &= glstate_note(out, size, a->blend != b->blend, "blending");
    same &= glstate_note(out, size, a->alpha_test != b->alpha_test, "alpha test");
    same &= glstate_note(out, size, a->cull_face != b->cull_face, "face culling");
    same &= glstate_note(out, size, a->lighting != b->lighting, "lighting");
    return same;
}
