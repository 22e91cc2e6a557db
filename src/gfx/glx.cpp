/*
 * Draws quad meshes through buffer objects or display lists, and sets up a fog that is a gradient
 * texture projected from above. glx_init asks the driver what it can do and fills the flags and
 * entry points that the rest relies on, so it has to run first. A mesh then goes through create,
 * update, draw and destroy, each branching on glx_version, while the layout table keeps update and
 * draw agreed on the array formats. The fog functions work on the active texture unit, and the
 * binned-bytes counter makes a software renderer finish early when a frame grows large.
 */
#include "glx.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "config.h"
#include "fog.h"
#include "log.h"
#include "texture.h"
#include "window.h"

bool glx_version;
bool glx_fog;
bool glx_multitexture;
int glx_max_texture_size = 8192;
bool glx_npot_textures = true;

// Null until glx_init. The four buffer pointers are called only under glx_version, which turns
// true only after all four were found; active_texture goes with glx_multitexture in the same way.
static struct {
    PFNGLGENBUFFERSPROC gen_buffers;
    PFNGLDELETEBUFFERSPROC delete_buffers;
    PFNGLBINDBUFFERPROC bind_buffer;
    PFNGLBUFFERDATAPROC buffer_data;
    PFNGLACTIVETEXTUREPROC active_texture;
} glx_entry;

// Bytes per vertex of positions and colours, and the GL types, per kind.
struct glx_layout {
    int position_bytes;
    GLenum position_type;
    int color_bytes; // or texture coordinate bytes, with `textured`
    bool textured;
};

// Fills `out` only for a known kind. As an example, 100 vertices of the normal kind take 600 bytes
// of positions and 300 of colours; the textured kind takes 800 bytes of coordinates in place of
// the colours.
static bool glx_layout_of(int type, struct glx_layout* out) {
    switch(type) {
        case GLX_DISPLAYLIST_NORMAL: *out = {6, GL_SHORT, 3, false}; return true;
        case GLX_DISPLAYLIST_ENHANCED: *out = {12, GL_FLOAT, 4, false}; return true;
        case GLX_DISPLAYLIST_TEXTURED: *out = {6, GL_SHORT, 8, true}; return true;
        default: return false;
    }
}

bool glx_buffers_supported(const char* version) {
    return version && atoi(version) >= 2;
}

// Whole words only: an extension's name can be the start of another's.
bool glx_has_extension(const char* extensions, const char* name) {
    size_t length = strlen(name);
    // A hit inside a longer name is passed over and the search goes on behind it. A null extension
    // string ends the loop at once, giving false.
    for(const char* p = extensions; p && (p = strstr(p, name)) != nullptr; p += length) {
        bool starts = p == extensions || p[-1] == ' ';
        if(starts && (p[length] == ' ' || p[length] == '\0'))
            return true;
    }
    return false;
}

// Major and minor of a GL_VERSION string ("4.5 (Compatibility ...)").
static int glx_version_number(const char* version) {
    if(!version)
        return 0;
    char* end = nullptr;
    long major = strtol(version, &end, 10);
    long minor = end && *end == '.' ? strtol(end + 1, nullptr, 10) : 0;
    // "4.5" becomes 405 and "1.3" becomes 103, so versions compare as plain integers. The cap at
    // 99 keeps a large minor number from spilling into the major: 1.150 gives 199, still below
    // 200.
    return (int)(major * 100 + (minor > 99 ? 99 : minor));
}

bool glx_multitexture_supported(const char* version, const char* extensions) {
    return glx_version_number(version) >= 103 || glx_has_extension(extensions, "GL_ARB_multitexture");
}

static void glx_init_textures(const char* version, const char* extensions) {
    GLint size = 0, units = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &size);
    // A failed query leaves 0, and a limit of 0 would allow no texture at all, hence the small
    // fallback.
    glx_max_texture_size = size > 0 ? size : 64;
    glx_npot_textures =
        glx_version_number(version) >= 200 || glx_has_extension(extensions, "GL_ARB_texture_non_power_of_two");
    glx_multitexture = false;
    if(!glx_multitexture_supported(version, extensions))
        return;
    glGetIntegerv(GL_MAX_TEXTURE_UNITS, &units);
    glx_entry.active_texture = (PFNGLACTIVETEXTUREPROC)window_proc_address("glActiveTexture");
    // A driver that has only the extension may export the function under its ARB name alone.
    if(!glx_entry.active_texture)
        glx_entry.active_texture = (PFNGLACTIVETEXTUREPROC)window_proc_address("glActiveTextureARB");
    glx_multitexture = units >= 2 && glx_entry.active_texture;
}

void glx_texture_unit(int unit) {
    // This moves the unit for texture state only. glEnableClientState and glTexCoordPointer follow
    // the client texture unit, which glActiveTexture leaves alone.
    glx_entry.active_texture(GL_TEXTURE0 + unit);
}

bool glx_software_renderer;

// Matches a part of the string, since renderer strings usually carry more than the name, such as a
// compiler version behind "llvmpipe".
bool glx_software_renderer_named(const char* renderer) {
    if(!renderer)
        return false;
    for(const char* name : {"llvmpipe", "softpipe", "Software Rasterizer"})
        if(strstr(renderer, name))
            return true;
    return false;
}

static size_t glx_binned_since_finish;

void glx_binned_frame(void) {
    glx_binned_since_finish = 0;
}

void glx_binned(size_t bytes) {
    if(!glx_software_renderer)
        return;
    glx_binned_since_finish += bytes;
    // The budget is 4194304 bytes, so 64 draws in new state at 65536 each reach it exactly, and
    // the 64th waits. The count then restarts, and a long frame can wait several times.
    if(glx_binned_since_finish < GLX_BINNED_BUDGET)
        return;
    glFinish();
    glx_binned_since_finish = 0;
}

void glx_init(void) {
    // Stays false through every early return below, so display lists are the fallback; true is set
    // only at the very end.
    glx_version = false;
    glx_software_renderer = glx_software_renderer_named((const char*)glGetString(GL_RENDERER));
    const char* version = (const char*)glGetString(GL_VERSION);
    glx_init_textures(version, (const char*)glGetString(GL_EXTENSIONS));
    log_info("Chunk colours %s", glx_multitexture ? "from textures on a second unit" : "per vertex");
    // The assembly fog programs need no GL 2.0; every context gets a fresh
    // start, whatever the driver.
    fog_init();
    if(!glx_buffers_supported(version))
        return;
    glx_entry.gen_buffers = (PFNGLGENBUFFERSPROC)window_proc_address("glGenBuffers");
    glx_entry.delete_buffers = (PFNGLDELETEBUFFERSPROC)window_proc_address("glDeleteBuffers");
    glx_entry.bind_buffer = (PFNGLBINDBUFFERPROC)window_proc_address("glBindBuffer");
    glx_entry.buffer_data = (PFNGLBUFFERDATAPROC)window_proc_address("glBufferData");
    // A non-null answer proves nothing, but a null one proves the entry point
    // is missing: keep drawing with display lists rather than crash.
    if(!glx_entry.gen_buffers || !glx_entry.delete_buffers || !glx_entry.bind_buffer || !glx_entry.buffer_data) {
        log_warn("Buffer objects unavailable, using display lists");
        return;
    }
    glx_version = true;
}

void glx_displaylist_create(struct glx_displaylist* x) {
    x->size = 0;
    x->has_normal = 0;
    if(glx_version) {
        // Three names are taken even if the mesh never gets normals, so that a later update can
        // add them without creating anything.
        glx_entry.gen_buffers(3, x->buffers);
    } else {
        x->list = glGenLists(1);
    }
}

void glx_displaylist_destroy(struct glx_displaylist* x) {
    if(glx_version) {
        glx_entry.delete_buffers(3, x->buffers);
    } else {
        glDeleteLists(x->list, 1);
    }
}

// Leaves the buffer bound; the caller binds 0 once it has stored its last array.
static void glx_buffer_store(uint32_t buffer, long bytes, const void* data) {
    glx_entry.bind_buffer(GL_ARRAY_BUFFER, buffer);
    glx_entry.buffer_data(GL_ARRAY_BUFFER, bytes, data, GL_DYNAMIC_DRAW);
}

static void glx_arrays_enable(bool normals, bool textured) {
    glEnableClientState(textured ? GL_TEXTURE_COORD_ARRAY : GL_COLOR_ARRAY);
    glEnableClientState(GL_VERTEX_ARRAY);
    if(normals)
        glEnableClientState(GL_NORMAL_ARRAY);
}

static void glx_arrays_disable(bool normals, bool textured) {
    if(normals)
        glDisableClientState(GL_NORMAL_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(textured ? GL_TEXTURE_COORD_ARRAY : GL_COLOR_ARRAY);
}

// Colours, or texture coordinates for the textured kind.
static void glx_color_pointer(const struct glx_layout& layout, const void* data) {
    if(layout.textured)
        glTexCoordPointer(2, GL_FLOAT, 0, data);
    else
        glColorPointer(layout.color_bytes, GL_UNSIGNED_BYTE, 0, data);
}

void glx_displaylist_update(struct glx_displaylist* x, int size, int type, const void* color, const void* vertex,
                            const void* normal) {
    struct glx_layout layout;
    if(!glx_layout_of(type, &layout) || size < 0) {
        // Pointers of an unknown layout would be read with the wrong sizes.
        log_warn("Mesh of unknown kind %d or size %d left empty", type, size);
        // The mesh is emptied and not left with its old contents. A valid layout is still needed,
        // because the code below uses it for the byte counts and for the arrays it switches on.
        size = 0;
        layout = {6, GL_SHORT, 3, false};
    }
    x->size = size;
    // Buffer 2 is not cleared when normals are absent and may hold those of an earlier update;
    // this flag keeps drawing away from it.
    x->has_normal = normal != nullptr;
    if(glx_version) {
        // The cast comes before the multiplication, so the product is computed as a long and not
        // as an int.
        glx_buffer_store(x->buffers[0], (long)size * layout.position_bytes, vertex);
        glx_buffer_store(x->buffers[1], (long)size * layout.color_bytes, color);
        if(x->has_normal)
            glx_buffer_store(x->buffers[2], (long)size * 3, normal);
        // With a buffer still bound, GL would take the client pointers of later gl*Pointer calls
        // as offsets into it.
        glx_entry.bind_buffer(GL_ARRAY_BUFFER, 0);
        return;
    }
    glx_arrays_enable(x->has_normal, layout.textured);
    // Array switches and pointers are client state and are not recorded in a list. glDrawArrays
    // reads the arrays while the list compiles, which is why the caller may free them afterwards.
    glNewList(x->list, GL_COMPILE);
    if(size > 0) {
        glx_color_pointer(layout, color);
        glVertexPointer(3, layout.position_type, 0, vertex);
        if(x->has_normal)
            glNormalPointer(GL_BYTE, 0, normal);
        glDrawArrays(GL_QUADS, 0, size);
    }
    glEndList();
    glx_arrays_disable(x->has_normal, layout.textured);
}

void glx_displaylist_draw(struct glx_displaylist* x, int type) {
    const int32_t first = 0, count = x->size;
    glx_displaylist_draw_ranges(x, type, &first, &count, 1);
}

bool glx_displaylist_draw_ranges(struct glx_displaylist* x, int type, const int32_t* first, const int32_t* count,
                                 int ranges) {
    if(!glx_version) {
        // The list holds the whole mesh with its format, so `type` and the ranges are not looked
        // at, even when `ranges` is 0.
        glCallList(x->list);
        return false;
    }
    struct glx_layout layout;
    // True here means that the ranges were respected, not that something was drawn.
    if(x->size <= 0 || ranges <= 0 || !glx_layout_of(type, &layout))
        return true;
    glx_arrays_enable(x->has_normal, layout.textured);
    // Each pointer call remembers the buffer bound at that moment, with null as offset 0. The bind
    // therefore comes right before it, and binding 0 ahead of the draw calls does no harm.
    glx_entry.bind_buffer(GL_ARRAY_BUFFER, x->buffers[0]);
    glVertexPointer(3, layout.position_type, 0, nullptr);
    glx_entry.bind_buffer(GL_ARRAY_BUFFER, x->buffers[1]);
    glx_color_pointer(layout, nullptr);
    if(x->has_normal) {
        glx_entry.bind_buffer(GL_ARRAY_BUFFER, x->buffers[2]);
        glNormalPointer(GL_BYTE, 0, nullptr);
    }
    glx_entry.bind_buffer(GL_ARRAY_BUFFER, 0);
    // A range that leaves the mesh is skipped whole, not shortened: with 100 vertices, first 96
    // and count 4 is drawn, but count 8 is not.
    for(int k = 0; k < ranges; k++)
        if(count[k] > 0 && first[k] >= 0 && first[k] + count[k] <= x->size)
            glDrawArrays(GL_QUADS, first[k], count[k]);
    glx_arrays_disable(x->has_normal, layout.textured);
    return true;
}

static struct {
    float x, z;
} glx_fog_centre = {256.0F, 256.0F};

void glx_sphericalfog_centre(float x, float z) {
    glx_fog_centre = {x, z};
}

void glx_sphericalfog_planes(float s_plane[4], float t_plane[4]) {
    // T follows world x and S world z, both 0.5 at the camera and 0 or 1 at
    // the render distance, where the gradient is fully opaque.
    float d = settings.render_distance;
    // With d = 128 and the centre at x = 256 the plane is 0.00390625 * x - 0.5: 0.5 at x = 256, 1
    // at 384 and 0 at 128.
    const float t[4] = {0.5F / d, 0.0F, 0.0F, 0.5F - glx_fog_centre.x / (2.0F * d)};
    const float s[4] = {0.0F, 0.0F, 0.5F / d, 0.5F - glx_fog_centre.z / (2.0F * d)};
    memcpy(s_plane, s, sizeof(s));
    memcpy(t_plane, t, sizeof(t));
}

void glx_enable_sphericalfog(void) {
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_DECAL);
    glBindTexture(GL_TEXTURE_2D, texture_gradient.texture_id);
    // Beyond the render distance the coordinates leave 0..1. Clamping repeats the gradient's edge
    // there, where wrapping would start it again and clear the fog.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);

    float s_plane[4], t_plane[4];
    glx_sphericalfog_planes(s_plane, t_plane);
    // Eye-linear coordinates come from the vertex after the modelview matrix, so meshes drawn
    // later with their own model matrix are still fogged by their place in the world.
    glTexGeni(GL_T, GL_TEXTURE_GEN_MODE, GL_EYE_LINEAR);
    glTexGenfv(GL_T, GL_EYE_PLANE, t_plane);
    glTexGeni(GL_S, GL_TEXTURE_GEN_MODE, GL_EYE_LINEAR);
    glTexGenfv(GL_S, GL_EYE_PLANE, s_plane);
    glEnable(GL_TEXTURE_GEN_T);
    glEnable(GL_TEXTURE_GEN_S);
    glx_fog = true;
}

// Must run with the same texture unit active as the enabling call. It sets fixed values, no
// texture and GL_MODULATE, and does not bring back what was bound before.
void glx_disable_sphericalfog(void) {
    glDisable(GL_TEXTURE_GEN_T);
    glDisable(GL_TEXTURE_GEN_S);
    glBindTexture(GL_TEXTURE_2D, 0);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glDisable(GL_TEXTURE_2D);
    glx_fog = false;
}
