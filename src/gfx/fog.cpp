#include "fog.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "glx.h"
#include "log.h"
#include "texture.h"
#include "window.h"

bool fog_shader;

// The programs are built the first time the chunks ask for them, not at
// start: the compiler's memory (several MiB in a software driver) then stays
// out of the server browser, which draws no chunk.
enum fog_state { FOG_UNTRIED, FOG_BUILT, FOG_FAILED };
static enum fog_state fog_state;

static struct {
    PFNGLCREATESHADERPROC create_shader;
    PFNGLSHADERSOURCEPROC shader_source;
    PFNGLCOMPILESHADERPROC compile_shader;
    PFNGLGETSHADERIVPROC get_shader_iv;
    PFNGLGETSHADERINFOLOGPROC get_shader_info_log;
    PFNGLDELETESHADERPROC delete_shader;
    PFNGLCREATEPROGRAMPROC create_program;
    PFNGLDELETEPROGRAMPROC delete_program;
    PFNGLATTACHSHADERPROC attach_shader;
    PFNGLLINKPROGRAMPROC link_program;
    PFNGLGETPROGRAMIVPROC get_program_iv;
    PFNGLGETPROGRAMINFOLOGPROC get_program_info_log;
    PFNGLUSEPROGRAMPROC use_program;
    PFNGLGETUNIFORMLOCATIONPROC get_uniform_location;
    PFNGLUNIFORM4FVPROC uniform_4fv;
    PFNGLUNIFORM3FVPROC uniform_3fv;
    PFNGLUNIFORM1IPROC uniform_1i;
} fog_entry;

// One program per colour source; uniforms looked up once.
struct fog_program {
    GLuint name;
    GLint s_plane, t_plane, colour, texels;
};
static struct fog_program fog_programs[2];

// The position through the fixed-function transform (ftransform keeps the
// depth of every pixel equal to what the other passes compute, so damage
// marks and outlines still sit on the faces), the one colour source the
// program reads, and the fog's texture coordinates as eye-linear generation
// makes them, in texels. Every varying left out is work the rasteriser
// saves per pixel.
static const char* const fog_vertex_source = "#version 110\n"
                                             "uniform vec4 s_plane, t_plane;\n"
                                             "varying vec2 fog_texels;\n"
                                             "void main() {\n"
                                             "    vec4 eye = gl_ModelViewMatrix * gl_Vertex;\n"
                                             "    gl_Position = ftransform();\n"
                                             "#ifdef TEXTURED\n"
                                             "    gl_TexCoord[0] = gl_MultiTexCoord0;\n"
                                             "#else\n"
                                             "    gl_FrontColor = gl_Color;\n"
                                             "#endif\n"
                                             "    fog_texels = 512.0 * vec2(dot(s_plane, eye), dot(t_plane, eye));\n"
                                             "}\n";

// The gradient's nearest texel (clamped to the edge) and the alpha
// texture_gradient_fog gives that texel, then GL_DECAL's blend. Chunk
// meshes are opaque.
static const char* const fog_fragment_source =
    "#version 110\n"
    "uniform vec3 colour;\n"
    "uniform sampler2D texels;\n"
    "varying vec2 fog_texels;\n"
    "void main() {\n"
    "    vec2 texel = clamp(floor(fog_texels), 0.0, 511.0) - 256.0;\n"
    "    float alpha = min(255.0, floor(0.99609375 * length(texel))) / 255.0;\n"
    "#ifdef TEXTURED\n"
    "    vec3 base = texture2D(texels, gl_TexCoord[0].st).rgb;\n"
    "#else\n"
    "    vec3 base = gl_Color.rgb;\n"
    "#endif\n"
    "    gl_FragColor = vec4(mix(base, colour, alpha), 1.0);\n"
    "}\n";

static bool fog_entries(void) {
#define FOG_ENTRY(field, name) fog_entry.field = (decltype(fog_entry.field))window_proc_address(name)
    FOG_ENTRY(create_shader, "glCreateShader");
    FOG_ENTRY(shader_source, "glShaderSource");
    FOG_ENTRY(compile_shader, "glCompileShader");
    FOG_ENTRY(get_shader_iv, "glGetShaderiv");
    FOG_ENTRY(get_shader_info_log, "glGetShaderInfoLog");
    FOG_ENTRY(delete_shader, "glDeleteShader");
    FOG_ENTRY(create_program, "glCreateProgram");
    FOG_ENTRY(delete_program, "glDeleteProgram");
    FOG_ENTRY(attach_shader, "glAttachShader");
    FOG_ENTRY(link_program, "glLinkProgram");
    FOG_ENTRY(get_program_iv, "glGetProgramiv");
    FOG_ENTRY(get_program_info_log, "glGetProgramInfoLog");
    FOG_ENTRY(use_program, "glUseProgram");
    FOG_ENTRY(get_uniform_location, "glGetUniformLocation");
    FOG_ENTRY(uniform_4fv, "glUniform4fv");
    FOG_ENTRY(uniform_3fv, "glUniform3fv");
    FOG_ENTRY(uniform_1i, "glUniform1i");
#undef FOG_ENTRY
    // As with buffer objects: only a null answer proves anything.
    const void* const all[] = {
        (const void*)fog_entry.create_shader,        (const void*)fog_entry.shader_source,
        (const void*)fog_entry.compile_shader,       (const void*)fog_entry.get_shader_iv,
        (const void*)fog_entry.get_shader_info_log,  (const void*)fog_entry.delete_shader,
        (const void*)fog_entry.create_program,       (const void*)fog_entry.attach_shader,
        (const void*)fog_entry.link_program,         (const void*)fog_entry.get_program_iv,
        (const void*)fog_entry.get_program_info_log, (const void*)fog_entry.use_program,
        (const void*)fog_entry.get_uniform_location, (const void*)fog_entry.uniform_4fv,
        (const void*)fog_entry.uniform_3fv,          (const void*)fog_entry.uniform_1i,
        (const void*)fog_entry.delete_program,
    };
    for(const void* entry : all)
        if(!entry)
            return false;
    return true;
}

static GLuint fog_compile(GLenum kind, const char* define) {
    GLuint shader = fog_entry.create_shader(kind);
    const char* body = kind == GL_VERTEX_SHADER ? fog_vertex_source : fog_fragment_source;
    // The version line must come first: the define goes after it.
    const char* rest = strchr(body, '\n') + 1;
    const char* parts[3] = {"#version 110\n", define, rest};
    fog_entry.shader_source(shader, 3, parts, nullptr);
    fog_entry.compile_shader(shader);
    GLint done = 0;
    fog_entry.get_shader_iv(shader, GL_COMPILE_STATUS, &done);
    if(!done) {
        char message[512] = "";
        fog_entry.get_shader_info_log(shader, sizeof(message), nullptr, message);
        log_warn("The fog program's %s shader did not compile: %s", kind == GL_VERTEX_SHADER ? "vertex" : "fragment",
                 message);
        fog_entry.delete_shader(shader);
        return 0;
    }
    return shader;
}

static bool fog_build(struct fog_program* p, bool textured) {
    const char* define = textured ? "#define TEXTURED 1\n" : "\n";
    GLuint vertex = fog_compile(GL_VERTEX_SHADER, define), fragment = fog_compile(GL_FRAGMENT_SHADER, define);
    bool built = vertex && fragment;
    if(built) {
        p->name = fog_entry.create_program();
        fog_entry.attach_shader(p->name, vertex);
        fog_entry.attach_shader(p->name, fragment);
        fog_entry.link_program(p->name);
        GLint linked = 0;
        fog_entry.get_program_iv(p->name, GL_LINK_STATUS, &linked);
        if(!linked) {
            char message[512] = "";
            fog_entry.get_program_info_log(p->name, sizeof(message), nullptr, message);
            log_warn("The fog program did not link: %s", message);
            built = false;
        }
    }
    // Attached shaders live on with the program.
    if(vertex)
        fog_entry.delete_shader(vertex);
    if(fragment)
        fog_entry.delete_shader(fragment);
    if(!built)
        return false;
    p->s_plane = fog_entry.get_uniform_location(p->name, "s_plane");
    p->t_plane = fog_entry.get_uniform_location(p->name, "t_plane");
    p->colour = fog_entry.get_uniform_location(p->name, "colour");
    p->texels = fog_entry.get_uniform_location(p->name, "texels");
    return true;
}

void fog_init(void) {
    fog_state = FOG_FAILED;
    fog_programs[0] = {};
    fog_programs[1] = {};
    fog_shader = glx_buffers_supported((const char*)glGetString(GL_VERSION)) && fog_entries();
    if(fog_shader)
        fog_state = FOG_UNTRIED;
    else
        log_info("Chunk fog from the gradient texture");
}

static void fog_delete_programs(void) {
    for(struct fog_program& p : fog_programs) {
        if(p.name)
            fog_entry.delete_program(p.name);
        p = {};
    }
}

bool fog_ready(void) {
    if(fog_state == FOG_UNTRIED) {
        bool built = fog_build(&fog_programs[0], false) && fog_build(&fog_programs[1], true);
        fog_state = built ? FOG_BUILT : FOG_FAILED;
        if(!built) {
            fog_delete_programs();
            fog_shader = false;
        }
        log_info("Chunk fog %s", built ? "computed per pixel" : "from the gradient texture");
    }
    return fog_state == FOG_BUILT;
}

bool fog_eye_plane(const float m[16], const float plane[4], float out[4]) {
    // Gauss-Jordan on [m | I] in double; row r of the inverse is then the
    // right half. out = plane x m^-1.
    double a[4][8];
    for(int r = 0; r < 4; r++)
        for(int c = 0; c < 4; c++) {
            a[r][c] = m[4 * c + r];
            a[r][c + 4] = r == c ? 1.0 : 0.0;
        }
    for(int c = 0; c < 4; c++) {
        int pivot = c;
        for(int r = c + 1; r < 4; r++)
            if(fabs(a[r][c]) > fabs(a[pivot][c]))
                pivot = r;
        if(fabs(a[pivot][c]) < 1e-12)
            return false;
        for(int k = 0; k < 8; k++) {
            double t = a[c][k];
            a[c][k] = a[pivot][k];
            a[pivot][k] = t;
        }
        double scale = 1.0 / a[c][c];
        for(int k = 0; k < 8; k++)
            a[c][k] *= scale;
        for(int r = 0; r < 4; r++) {
            double f = r == c ? 0.0 : a[r][c];
            for(int k = 0; k < 8 && f != 0.0; k++)
                a[r][k] -= f * a[c][k];
        }
    }
    for(int c = 0; c < 4; c++) {
        double sum = 0.0;
        for(int r = 0; r < 4; r++)
            sum += (double)plane[r] * a[r][c + 4];
        out[c] = (float)sum;
    }
    return true;
}

bool fog_begin(void) {
    if(!fog_shader || !texture_gradient.pixels || !fog_ready())
        return false;
    float modelview[16], s_object[4], t_object[4], s_plane[4], t_plane[4];
    glGetFloatv(GL_MODELVIEW_MATRIX, modelview);
    glx_sphericalfog_planes(s_object, t_object);
    if(!fog_eye_plane(modelview, s_object, s_plane) || !fog_eye_plane(modelview, t_object, t_plane))
        return false;
    // The gradient's corner texel lies beyond the circle: the fog colour
    // itself, as the texture holds it.
    uint32_t corner = texture_gradient.pixels[0];
    const float colour[3] = {(float)(corner & 0xFF) / 255.0F, (float)((corner >> 8) & 0xFF) / 255.0F,
                             (float)((corner >> 16) & 0xFF) / 255.0F};
    for(const struct fog_program& p : fog_programs) {
        fog_entry.use_program(p.name);
        fog_entry.uniform_4fv(p.s_plane, 1, s_plane);
        fog_entry.uniform_4fv(p.t_plane, 1, t_plane);
        fog_entry.uniform_3fv(p.colour, 1, colour);
        fog_entry.uniform_1i(p.texels, 0);
    }
    fog_entry.use_program(fog_programs[0].name);
    return true;
}

void fog_colours_from_texture(bool textured) {
    if(!fog_ready())
        return;
    fog_entry.use_program(fog_programs[textured ? 1 : 0].name);
}

void fog_end(void) {
    if(fog_state != FOG_BUILT)
        return;
    fog_entry.use_program(0);
}
