#include "fog.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "glx.h"
#include "log.h"
#include "texture.h"
#include "window.h"

bool fog_shader;
bool fog_assembly;

// The programs are built the first time the chunks ask for them, not at
// start: a client that never fogs a chunk (the server browser) then holds
// nothing of them. The assembly programs come first: the driver translates
// them without its GLSL compiler, whose state (several MiB in a software
// driver, for the context's life) a GLSL build would pull in.
enum fog_kind { FOG_ASSEMBLY, FOG_GLSL, FOG_KINDS };
enum fog_state { FOG_MISSING, FOG_UNTRIED, FOG_BUILT, FOG_FAILED };
static enum fog_state fog_states[FOG_KINDS];
// The kind fog_begin chose, which fog_colours_from_texture and fog_end
// switch.
static enum fog_kind fog_active;

static struct {
    PFNGLGENPROGRAMSARBPROC gen_programs;
    PFNGLDELETEPROGRAMSARBPROC delete_programs;
    PFNGLBINDPROGRAMARBPROC bind_program;
    PFNGLPROGRAMSTRINGARBPROC program_string;
    PFNGLPROGRAMLOCALPARAMETER4FVARBPROC local_parameter;
    PFNGLGETPROGRAMIVARBPROC get_program_iv;
} fog_arb;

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

// The same two programs in the assembly languages. The vertex program
// keeps the fixed-function position (ARB_position_invariant, as ftransform
// does above) and forms the eye position column by column as the GLSL
// matrix product does, so the fog's coordinates round alike (dot products
// with the rows put up to three times as many pixels one unit off the
// texture's picture); local 0 and 1 are the eye planes. The fragment program's local 0 is the fog colour.
// The square root is the reciprocal of the reciprocal root, the only root
// the language has (and 0 at the centre texel, where x times it would be
// 0 times infinity).
static const char* const fog_vertex_assembly = "!!ARBvp1.0\n"
    "OPTION ARB_position_invariant;\n"
    "PARAM planes[2] = { program.local[0..1] };\n"
    "PARAM columns[4] = { state.matrix.modelview.transpose };\n"
    "PARAM texels_per_unit = { 512.0, 512.0, 512.0, 512.0 };\n"
    "TEMP eye, plane;\n"
    "MUL eye, columns[0], vertex.position.x;\n"
    "MAD eye, columns[1], vertex.position.y, eye;\n"
    "MAD eye, columns[2], vertex.position.z, eye;\n"
    "MAD eye, columns[3], vertex.position.w, eye;\n"
    "DP4 plane.x, planes[0], eye;\n"
    "DP4 plane.y, planes[1], eye;\n"
    "MUL result.texcoord[1].xy, plane, texels_per_unit;\n";
// The colour source: from the vertices, or the texture on unit 0.
static const char* const fog_vertex_assembly_colour[2] = {"MOV result.color, vertex.color;\n",
                                                          "MOV result.texcoord[0], vertex.texcoord[0];\n"};
static const char* const fog_fragment_assembly = "!!ARBfp1.0\n"
    "PARAM colour = program.local[0];\n"
    "TEMP texel, alpha, base;\n"
    "FLR texel.xy, fragment.texcoord[1];\n"
    "MAX texel.xy, texel, 0.0;\n"
    "MIN texel.xy, texel, 511.0;\n"
    "SUB texel.xy, texel, 256.0;\n"
    "MUL alpha.x, texel.x, texel.x;\n"
    "MAD alpha.x, texel.y, texel.y, alpha.x;\n"
    "RSQ alpha.x, alpha.x;\n"
    "RCP alpha.x, alpha.x;\n"
    "MUL alpha.x, alpha.x, 0.99609375;\n"
    "FLR alpha.x, alpha.x;\n"
    "MIN alpha.x, alpha.x, 255.0;\n"
    "MUL alpha.x, alpha.x, 0.0039215686274509803;\n";
static const char* const fog_fragment_assembly_colour[2] = {"MOV base.xyz, fragment.color;\n",
                                                            "TEX base.xyz, fragment.texcoord[0], texture[0], 2D;\n"};
static const char* const fog_fragment_assembly_end = "LRP result.color.xyz, alpha.x, colour, base;\n"
                                                     "MOV result.color.w, 1.0;\n"
                                                     "END\n";

// One assembly program pair per colour source.
static GLuint fog_assembly_programs[2][2]; // [textured][vertex, fragment]

static bool fog_glsl_entries(void) {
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

static bool fog_assembly_entries(void) {
    const char* extensions = (const char*)glGetString(GL_EXTENSIONS);
    if(!glx_has_extension(extensions, "GL_ARB_vertex_program") ||
       !glx_has_extension(extensions, "GL_ARB_fragment_program"))
        return false;
    fog_arb.gen_programs = (PFNGLGENPROGRAMSARBPROC)window_proc_address("glGenProgramsARB");
    fog_arb.delete_programs = (PFNGLDELETEPROGRAMSARBPROC)window_proc_address("glDeleteProgramsARB");
    fog_arb.bind_program = (PFNGLBINDPROGRAMARBPROC)window_proc_address("glBindProgramARB");
    fog_arb.program_string = (PFNGLPROGRAMSTRINGARBPROC)window_proc_address("glProgramStringARB");
    fog_arb.local_parameter =
        (PFNGLPROGRAMLOCALPARAMETER4FVARBPROC)window_proc_address("glProgramLocalParameter4fvARB");
    fog_arb.get_program_iv = (PFNGLGETPROGRAMIVARBPROC)window_proc_address("glGetProgramivARB");
    return fog_arb.gen_programs && fog_arb.delete_programs && fog_arb.bind_program && fog_arb.program_string &&
           fog_arb.local_parameter && fog_arb.get_program_iv;
}

// Loads one assembly program from its parts into `name`; the driver
// reports where a program it refuses goes wrong.
static bool fog_assemble(GLenum target, GLuint name, const char* body, const char* colour, const char* end) {
    char text[2048];
    int length = snprintf(text, sizeof(text), "%s%s%s", body, colour, end);
    if(length <= 0 || (size_t)length >= sizeof(text))
        return false;
    fog_arb.bind_program(target, name);
    fog_arb.program_string(target, GL_PROGRAM_FORMAT_ASCII_ARB, length, text);
    GLint position = -1, native = 0;
    glGetIntegerv(GL_PROGRAM_ERROR_POSITION_ARB, &position);
    const char* kind = target == GL_VERTEX_PROGRAM_ARB ? "vertex" : "fragment";
    if(position != -1) {
        const char* message = (const char*)glGetString(GL_PROGRAM_ERROR_STRING_ARB);
        log_warn("The fog's %s assembly program was refused at character %d: %s", kind, position,
                 message ? message : "");
        // The refusal's GL_INVALID_OPERATION is ours, not a later caller's.
        glGetError();
    } else {
        // A program the driver takes but would not run in its own code is no
        // cheaper than the GLSL one.
        fog_arb.get_program_iv(target, GL_PROGRAM_UNDER_NATIVE_LIMITS_ARB, &native);
        if(!native)
            log_warn("The fog's %s assembly program is beyond the driver's native limits", kind);
    }
    bool built = position == -1 && native;
    fog_arb.bind_program(target, 0);
    return built;
}

static void fog_assembly_delete(void) {
    for(GLuint(&pair)[2] : fog_assembly_programs) {
        if(pair[0])
            fog_arb.delete_programs(2, pair);
        pair[0] = pair[1] = 0;
    }
}

static bool fog_assembly_build(void) {
    for(int textured = 0; textured < 2; textured++) {
        GLuint* pair = fog_assembly_programs[textured];
        fog_arb.gen_programs(2, pair);
        if(!fog_assemble(GL_VERTEX_PROGRAM_ARB, pair[0], fog_vertex_assembly, fog_vertex_assembly_colour[textured],
                         "END\n") ||
           !fog_assemble(GL_FRAGMENT_PROGRAM_ARB, pair[1], fog_fragment_assembly,
                         fog_fragment_assembly_colour[textured], fog_fragment_assembly_end)) {
            fog_assembly_delete();
            return false;
        }
    }
    return true;
}

static void fog_glsl_delete(void) {
    for(struct fog_program& p : fog_programs) {
        if(p.name)
            fog_entry.delete_program(p.name);
        p = {};
    }
}

static bool fog_glsl_build(void) {
    if(fog_build(&fog_programs[0], false) && fog_build(&fog_programs[1], true))
        return true;
    fog_glsl_delete();
    return false;
}

void fog_init(void) {
    fog_programs[0] = {};
    fog_programs[1] = {};
    memset(fog_assembly_programs, 0, sizeof(fog_assembly_programs));
    const char* version = (const char*)glGetString(GL_VERSION);
    fog_states[FOG_ASSEMBLY] = fog_assembly_entries() ? FOG_UNTRIED : FOG_MISSING;
    fog_states[FOG_GLSL] = glx_buffers_supported(version) && fog_glsl_entries() ? FOG_UNTRIED : FOG_MISSING;
    fog_assembly = fog_states[FOG_ASSEMBLY] == FOG_UNTRIED;
    fog_shader = fog_assembly || fog_states[FOG_GLSL] == FOG_UNTRIED;
    if(!fog_shader)
        log_info("Chunk fog from the gradient texture");
}

void fog_release(void) {
    if(fog_states[FOG_ASSEMBLY] == FOG_BUILT)
        fog_assembly_delete();
    if(fog_states[FOG_GLSL] == FOG_BUILT)
        fog_glsl_delete();
    for(enum fog_state& state : fog_states)
        if(state == FOG_BUILT)
            state = FOG_UNTRIED;
}

// Builds the kind the first time it is asked for; true when it is built.
static bool fog_kind_ready(enum fog_kind kind) {
    if(fog_states[kind] != FOG_UNTRIED)
        return fog_states[kind] == FOG_BUILT;
    bool built = kind == FOG_ASSEMBLY ? fog_assembly_build() : fog_glsl_build();
    fog_states[kind] = built ? FOG_BUILT : FOG_FAILED;
    if(built)
        log_info("Chunk fog computed per pixel by %s programs", kind == FOG_ASSEMBLY ? "assembly" : "GLSL");
    return built;
}

bool fog_ready(void) {
    if(!fog_shader)
        return false;
    if(fog_assembly && fog_kind_ready(FOG_ASSEMBLY)) {
        fog_active = FOG_ASSEMBLY;
        return true;
    }
    // Where the assembly programs are missing or refused, the GLSL ones.
    fog_assembly = false;
    if(fog_kind_ready(FOG_GLSL)) {
        fog_active = FOG_GLSL;
        return true;
    }
    fog_shader = false;
    log_info("Chunk fog from the gradient texture");
    return false;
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

static void fog_use(bool textured) {
    if(fog_active == FOG_ASSEMBLY) {
        const GLuint* pair = fog_assembly_programs[textured ? 1 : 0];
        fog_arb.bind_program(GL_VERTEX_PROGRAM_ARB, pair[0]);
        fog_arb.bind_program(GL_FRAGMENT_PROGRAM_ARB, pair[1]);
        glEnable(GL_VERTEX_PROGRAM_ARB);
        glEnable(GL_FRAGMENT_PROGRAM_ARB);
    } else {
        fog_entry.use_program(fog_programs[textured ? 1 : 0].name);
    }
}

// The fog's planes and colour into every program of the active kind.
static void fog_parameters(const float s_plane[4], const float t_plane[4], const float colour[4]) {
    for(int textured = 0; textured < 2; textured++) {
        if(fog_active == FOG_ASSEMBLY) {
            const GLuint* pair = fog_assembly_programs[textured];
            fog_arb.bind_program(GL_VERTEX_PROGRAM_ARB, pair[0]);
            fog_arb.local_parameter(GL_VERTEX_PROGRAM_ARB, 0, s_plane);
            fog_arb.local_parameter(GL_VERTEX_PROGRAM_ARB, 1, t_plane);
            fog_arb.bind_program(GL_FRAGMENT_PROGRAM_ARB, pair[1]);
            fog_arb.local_parameter(GL_FRAGMENT_PROGRAM_ARB, 0, colour);
        } else {
            const struct fog_program& p = fog_programs[textured];
            fog_entry.use_program(p.name);
            fog_entry.uniform_4fv(p.s_plane, 1, s_plane);
            fog_entry.uniform_4fv(p.t_plane, 1, t_plane);
            fog_entry.uniform_3fv(p.colour, 1, colour);
            fog_entry.uniform_1i(p.texels, 0);
        }
    }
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
    const float colour[4] = {(float)(corner & 0xFF) / 255.0F, (float)((corner >> 8) & 0xFF) / 255.0F,
                             (float)((corner >> 16) & 0xFF) / 255.0F, 1.0F};
    fog_parameters(s_plane, t_plane, colour);
    fog_use(false);
    return true;
}

void fog_colours_from_texture(bool textured) {
    if(!fog_ready())
        return;
    fog_use(textured);
}

void fog_end(void) {
    if(fog_states[fog_active] != FOG_BUILT)
        return;
    if(fog_active == FOG_ASSEMBLY) {
        glDisable(GL_VERTEX_PROGRAM_ARB);
        glDisable(GL_FRAGMENT_PROGRAM_ARB);
        fog_arb.bind_program(GL_VERTEX_PROGRAM_ARB, 0);
        fog_arb.bind_program(GL_FRAGMENT_PROGRAM_ARB, 0);
    } else {
        fog_entry.use_program(0);
    }
}

bool fog_assembly_switched_on(void) {
    if(fog_states[FOG_ASSEMBLY] == FOG_MISSING)
        return false;
    return glIsEnabled(GL_VERTEX_PROGRAM_ARB) || glIsEnabled(GL_FRAGMENT_PROGRAM_ARB);
}
