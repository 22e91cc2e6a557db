// The software matrices as OpenGL sees them, and the mesh layer's two
// storage schemes, drawn for real and read back.
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "camera.h"
#include "config.h"
#include "fog.h"
#include "glstate.h"
#include "glx.h"
#include "main.h"
#include "matrix.h"
#include "window.h"

namespace {

// Runs the matrix, mesh, fog and state code against one real 64 by 64 OpenGL window and checks
// what GL then reports or paints. The window is created once before the first test, so GL state
// and globals such as the selected matrix, the camera and the render distance carry over from one
// test to the next. Tests that draw therefore start from a known projection and a cleared frame,
// and tests that switch something on switch it off again. The mesh tests run twice, once for
// display lists and once for buffer objects, by overriding the flag that picks the scheme.
constexpr int W = 64, H = 64;

// The window has to come before glx_init, which needs a current context. Multisampling is off so
// that a pixel holds a single sample and its colour can be compared exactly.
struct Window : ::testing::Environment {
    void SetUp() override {
        config_defaults(&settings);
        settings.xres = W;
        settings.yres = H;
        settings.multisamples = 0;
        window_init();
        window_set_input(&main_input);
        glx_init();
    }
};
// The initialiser registers the environment while the program loads, ahead of the test run; the
// variable exists only to make that call happen. GoogleTest takes ownership of the object, so
// nothing here deletes it.
const auto* window_env = ::testing::AddGlobalTestEnvironment(new Window);

// Packs red into the lowest byte and drops alpha, so the expected values read as blue, green, red:
// 0x0000FF is red and 0xFF0000 is blue. Row 0 is the bottom one, which matches pixel_projection.
uint32_t pixel(int x, int y) {
    uint8_t p[4];
    glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
    return p[0] | p[1] << 8 | p[2] << 16;
}

// One unit per pixel with the origin at the bottom left.
void pixel_projection(void) {
    // With the 64 by 64 viewport and the same ortho range, a vertex at (20, 20) lands on the
    // corner of pixel (20, 20). The model matrix is left selected, and the enhanced mesh test
    // relies on that when it pushes and translates without selecting first.
    glViewport(0, 0, W, H);
    matrix_select(matrix_projection);
    matrix_identity();
    matrix_ortho(0, W, 0, H, -10, 10);
    matrix_upload_p();
    matrix_select(matrix_view);
    matrix_identity();
    matrix_select(matrix_model);
    matrix_identity();
    matrix_upload();
    // Culling and the depth test are off so that winding and depth left by other tests cannot hide
    // a quad.
    glDisable(GL_CULL_FACE);
    glDisable(GL_DEPTH_TEST);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
}

// A quad from (x0, y0) to (x1, y1), counter-clockwise, one colour.
struct NormalQuad {
    // Three shorts for the position and three bytes for the colour of each of the four corners,
    // the layout handed over with GLX_DISPLAYLIST_NORMAL.
    int16_t vertices[12];
    uint8_t colors[12];
    NormalQuad(int16_t x0, int16_t y0, int16_t x1, int16_t y1, uint8_t r, uint8_t g, uint8_t b)
        : vertices{x0, y0, 0, x1, y0, 0, x1, y1, 0, x0, y1, 0}, colors{r, g, b, r, g, b, r, g, b, r, g, b} {}
};

// The layout for GLX_DISPLAYLIST_ENHANCED: float positions, four colour bytes and a signed-byte
// normal per corner. The colour is fixed to opaque blue, and the normal points along +z, with 127
// as the largest signed byte.
struct EnhancedQuad {
    float vertices[12];
    uint8_t colors[16];
    int8_t normals[12];
    EnhancedQuad(float x0, float y0, float x1, float y1) : vertices{x0, y0, 0, x1, y0, 0, x1, y1, 0, x0, y1, 0} {
        for(int k = 0; k < 4; k++) {
            colors[4 * k] = 0;
            colors[4 * k + 1] = 0;
            colors[4 * k + 2] = 255;
            colors[4 * k + 3] = 255;
            normals[3 * k] = 0;
            normals[3 * k + 1] = 0;
            normals[3 * k + 2] = 127;
        }
    }
};

} // namespace

TEST(GlMatrix, UploadGivesViewTimesModelAndTheProjection) {
    matrix_select(matrix_view);
    matrix_identity();
    matrix_translate(1, 2, 3);
    matrix_select(matrix_model);
    matrix_identity();
    matrix_scale3(2, 3, 4);
    matrix_upload();
    // The expected product is built in the model matrix itself, after the upload, so GL still
    // holds the earlier result. The view moves by (1, 2, 3) and the model scales by (2, 3, 4), so
    // view times model keeps the translation 1, 2, 3; the reverse order would scale it to 2, 6,
    // 12.
    float want[16];
    matrix_select(matrix_view);
    matrix_push();
    matrix_select(matrix_model);
    matrix_load(matrix_view);
    matrix_scale3(2, 3, 4);
    std::copy(matrix_model, matrix_model + 16, want);
    matrix_select(matrix_view);
    matrix_pop();

    float got[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, got);
    for(int k = 0; k < 16; k++)
        EXPECT_FLOAT_EQ(got[k], want[k]) << k;

    matrix_select(matrix_projection);
    matrix_identity();
    matrix_perspective(70, 4.0F / 3.0F, 0.1F, 320);
    matrix_upload_p();
    // The projection upload leaves GL in projection mode, so code that calls GL matrix functions
    // directly afterwards must set the mode itself.
    GLint mode;
    glGetIntegerv(GL_MATRIX_MODE, &mode);
    EXPECT_EQ(mode, GL_PROJECTION);
    glGetFloatv(GL_PROJECTION_MATRIX, got);
    for(int k = 0; k < 16; k++)
        EXPECT_FLOAT_EQ(got[k], matrix_projection[k]) << k;
}

TEST(GlLayer, SchemeFollowsTheMajorVersion) {
    struct Case {
        const char* version;
        bool buffers;
    } cases[] = {
        {"4.5 (Compatibility Profile) Mesa 22.3.6", true},
        {"2.1 Mesa 7.0", true},
        {"10.0", true},
        {"1.5", false},
        {"1.1", false},
        {"0.9", false},
        {"", false},
        {"OpenGL ES 3.2", false},
        {nullptr, false},
    };
    // The major number must be read whole: "10.0" counts as ten, where a look at the first digit
    // alone would see 1. Text that does not start with a number, empty text and null all fall back
    // to display lists.
    for(const Case& c : cases)
        EXPECT_EQ(glx_buffers_supported(c.version), c.buffers) << (c.version ? c.version : "(null)");
    // Mesa's software renderer answers with a 4.x compatibility context.
    EXPECT_TRUE(glx_version);
}

TEST(GlLayer, ASecondTextureUnitFromVersionOneThreeOrTheExtension) {
    struct Case {
        const char* version;
        const char* extensions;
        bool multitexture;
    } cases[] = {
        {"4.5 (Compatibility Profile) Mesa 22.3.6", "", true},
        {"1.3", nullptr, true},
        {"1.2.1", "GL_EXT_bgra GL_ARB_multitexture GL_EXT_abgr", true},
        {"1.2", "GL_ARB_multitexture", true},
        {"1.2", "GL_ARB_multitexture_plus GL_XGL_ARB_multitexture", false},
        {"1.1", "GL_EXT_texture", false},
        {"1.12", nullptr, true},
        {nullptr, nullptr, false},
    };
    // Minor versions compare as numbers, so "1.12" is above 1.3. Below that the extension must
    // match as a whole word: "GL_ARB_multitexture_plus" and "GL_XGL_ARB_multitexture" both contain
    // the name and still do not count.
    for(const Case& c : cases)
        EXPECT_EQ(glx_multitexture_supported(c.version, c.extensions), c.multitexture)
            << (c.version ? c.version : "(null)") << " / " << (c.extensions ? c.extensions : "(null)");
    EXPECT_TRUE(glx_multitexture);
}

// The renderers that bin a frame in the process's own heap, from their
// GL_RENDERER; the test's own context is one.
TEST(GlLayer, SoftwareRenderersKnownByName) {
    struct Case {
        const char* renderer;
        bool software;
    } cases[] = {
        {"llvmpipe (LLVM 15.0.6, 256 bits)", true},
        {"softpipe", true},
        {"Mesa X11 Software Rasterizer", true},
        {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false},
        {"AMD Radeon RX 580 Series (polaris10, LLVM 15.0.6, DRM 3.49, 6.1.0)", false},
        {"", false},
        {nullptr, false},
    };
    // The AMD row mentions LLVM and the Intel row mentions Mesa, yet both are hardware, so neither
    // word may decide the answer.
    for(const Case& c : cases)
        EXPECT_EQ(glx_software_renderer_named(c.renderer), c.software) << (c.renderer ? c.renderer : "(null)");
    EXPECT_TRUE(glx_software_renderer);
}

// The parameter overrides glx_version, which selects buffer objects when true and display lists
// when false. The old value is captured when the fixture is constructed, before SetUp changes it,
// and TearDown puts it back for later tests. A mesh has to be created, drawn and destroyed under
// the same value, so each test destroys its own.
struct GlMeshTest : ::testing::TestWithParam<bool> {
    bool saved = glx_version;
    void SetUp() override {
        glx_version = GetParam();
        pixel_projection();
    }
    void TearDown() override { glx_version = saved; }
};

TEST_P(GlMeshTest, NormalMeshDrawsItsQuadsAndCanBeReplaced) {
    struct glx_displaylist mesh = {};
    glx_displaylist_create(&mesh);
    if(GetParam()) {
        // Just one of the two kinds of GL name may be in use, depending on the scheme; the other
        // stays zero.
        EXPECT_NE(mesh.buffers[0], 0u);
        EXPECT_EQ(mesh.list, 0u);
    } else {
        EXPECT_NE(mesh.list, 0u);
        EXPECT_EQ(mesh.buffers[0], 0u);
        EXPECT_TRUE(glIsList(mesh.list));
    }
    {
        // The layer copies the arrays: they go away before the draw.
        NormalQuad quads[2] = {{4, 4, 20, 20, 255, 0, 0}, {30, 30, 60, 60, 0, 255, 0}};
        glx_displaylist_update(&mesh, 8, GLX_DISPLAYLIST_NORMAL, quads[0].colors, quads[0].vertices, nullptr);
        std::vector<uint8_t> colors(quads[0].colors, quads[0].colors + 12);
        std::vector<int16_t> vertices(quads[0].vertices, quads[0].vertices + 12);
        colors.insert(colors.end(), quads[1].colors, quads[1].colors + 12);
        vertices.insert(vertices.end(), quads[1].vertices, quads[1].vertices + 12);
        // The same mesh is filled a second time without being destroyed. Eight vertices take 24
        // colour bytes and 24 coordinates, which is what both vectors now hold.
        glx_displaylist_update(&mesh, 8, GLX_DISPLAYLIST_NORMAL, colors.data(), vertices.data(), nullptr);
    }
    // The size counts vertices, not quads, and the null normal pointer is what leaves has_normal
    // at 0.
    EXPECT_EQ(mesh.size, 8);
    EXPECT_EQ(mesh.has_normal, 0);
    glx_displaylist_draw(&mesh, GLX_DISPLAYLIST_NORMAL);
    // (10, 10) lies in the red quad from 4 to 20, (45, 45) in the green one from 30 to 60, and
    // (25, 25) in the gap between them, which must keep the clear colour.
    EXPECT_EQ(pixel(10, 10), 0x0000FFu);
    EXPECT_EQ(pixel(45, 45), 0x00FF00u);
    EXPECT_EQ(pixel(25, 25), 0x000000u);

    // An empty update leaves a mesh that draws nothing.
    pixel_projection();
    glx_displaylist_update(&mesh, 0, GLX_DISPLAYLIST_NORMAL, nullptr, nullptr, nullptr);
    glx_displaylist_draw(&mesh, GLX_DISPLAYLIST_NORMAL);
    // The frame was cleared just before, so black here shows that the old red quad is really gone
    // from the mesh and not merely painted over.
    EXPECT_EQ(pixel(10, 10), 0x000000u);
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    glx_displaylist_destroy(&mesh);
}

TEST_P(GlMeshTest, EnhancedMeshWithNormalsFollowsTheModelMatrix) {
    struct glx_displaylist mesh = {};
    glx_displaylist_create(&mesh);
    EnhancedQuad quad(0, 0, 8.5F, 8.5F);
    glx_displaylist_update(&mesh, 4, GLX_DISPLAYLIST_ENHANCED, quad.colors, quad.vertices, quad.normals);
    EXPECT_EQ(mesh.has_normal, 1);
    matrix_push();
    // The scale applies to the vertices first and the translation second, so the quad from 0 to
    // 8.5 covers 40 to 57 across and 10 to 27 up. Its point (4, 4) ends up at (48, 18), the pixel
    // checked below.
    matrix_translate(40, 10, 0);
    matrix_scale(2);
    matrix_upload();
    glx_displaylist_draw(&mesh, GLX_DISPLAYLIST_ENHANCED);
    matrix_pop();
    // Popping restores only the software matrix; this second upload brings GL's modelview back in
    // step with it.
    matrix_upload();
    EXPECT_EQ(pixel(48, 18), 0xFF0000u);
    // Where the quad would have been drawn had the model matrix been ignored.
    EXPECT_EQ(pixel(4, 4), 0x000000u);
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    glx_displaylist_destroy(&mesh);
}

TEST_P(GlMeshTest, UnknownKindLeavesAnEmptyMesh) {
    struct glx_displaylist mesh = {};
    glx_displaylist_create(&mesh);
    // The white quad fills the window, so anything drawn at all would show at the centre pixel.
    NormalQuad quad(0, 0, 64, 64, 255, 255, 255);
    glx_displaylist_update(&mesh, 4, 7, quad.colors, quad.vertices, nullptr);
    EXPECT_EQ(mesh.size, 0);
    glx_displaylist_draw(&mesh, 7);
    EXPECT_EQ(pixel(32, 32), 0x000000u);
    glx_displaylist_destroy(&mesh);
}

// Texture coordinates in place of colours: two quads showing the two
// texels of a 2 x 1 texture, sampled nearest, through either scheme.
TEST_P(GlMeshTest, TexturedMeshShowsItsTexels) {
    const uint8_t texels[8] = {255, 0, 0, 0, 0, 0, 255, 0};
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    // The default minifying filter needs mipmaps, and this texture has only level 0; without this
    // line it would be incomplete and GL would not sample it.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 2, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
    // Replace takes the texel's colour as it is, whereas modulate would multiply it by whatever
    // current colour GL holds, since this mesh carries no colours.
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    glEnable(GL_TEXTURE_2D);
    NormalQuad left(4, 4, 20, 20, 0, 0, 0), right(30, 30, 60, 60, 0, 0, 0);
    std::vector<int16_t> vertices(left.vertices, left.vertices + 12);
    vertices.insert(vertices.end(), right.vertices, right.vertices + 12);
    // Each quad samples the middle of one texel.
    const float texcoords[16] = {0.25F, 0.5F, 0.25F, 0.5F, 0.25F, 0.5F, 0.25F, 0.5F,
                                 0.75F, 0.5F, 0.75F, 0.5F, 0.75F, 0.5F, 0.75F, 0.5F};
    struct glx_displaylist mesh = {};
    glx_displaylist_create(&mesh);
    glx_displaylist_update(&mesh, 8, GLX_DISPLAYLIST_TEXTURED, texcoords, vertices.data(), nullptr);
    glx_displaylist_draw(&mesh, GLX_DISPLAYLIST_TEXTURED);
    // The context is shared, so texturing, the environment mode and the binding go back to their
    // defaults before the checks. The pixels are already in the framebuffer and are not affected.
    glDisable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glBindTexture(GL_TEXTURE_2D, 0);
    EXPECT_EQ(pixel(10, 10), 0x0000FFu);
    EXPECT_EQ(pixel(45, 45), 0xFF0000u);
    EXPECT_EQ(pixel(25, 25), 0x000000u);
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    glx_displaylist_destroy(&mesh);
    glDeleteTextures(1, &texture);
}

INSTANTIATE_TEST_SUITE_P(Schemes, GlMeshTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "BufferObjects" : "DisplayLists"; });

TEST(GlFog, PlanesFollowTheCameraAndTheRenderDistance) {
    settings.render_distance = 100.0F;
    camera_x = 40.0F;
    camera_z = 300.0F;
    camera_publish();
    matrix_select(matrix_view);
    matrix_identity();
    matrix_select(matrix_model);
    matrix_identity();
    // GL multiplies an eye plane by the inverse of the modelview in force when the plane is set.
    // With the identity uploaded before the fog is enabled, the planes read back are the very
    // numbers passed in.
    matrix_upload();
    glx_enable_sphericalfog();
    EXPECT_TRUE(glx_fog);
    EXPECT_TRUE(glIsEnabled(GL_TEXTURE_GEN_S));
    EXPECT_TRUE(glIsEnabled(GL_TEXTURE_GEN_T));
    EXPECT_TRUE(glIsEnabled(GL_TEXTURE_2D));
    GLint mode;
    glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &mode);
    EXPECT_EQ(mode, GL_DECAL);
    // T = 0.5 + (x - cx) / 2d and S = 0.5 + (z - cz) / 2d: 0.5 at the
    // camera, 0 and 1 at the render distance.
    float t[4], s[4];
    glGetTexGenfv(GL_T, GL_EYE_PLANE, t);
    glGetTexGenfv(GL_S, GL_EYE_PLANE, s);
    EXPECT_FLOAT_EQ(t[0], 0.005F);
    // With a distance of 100 the slope is 1 / 200 = 0.005 and this constant is 0.5 - 0.2 = 0.3. At
    // x = 140, one render distance from the camera, T is 0.7 + 0.3 = 1. For S the constant is 0.5
    // - 1.5 = -1, which gives 1 at z = 400.
    EXPECT_FLOAT_EQ(t[3], 0.5F - 40.0F / 200.0F);
    EXPECT_FLOAT_EQ(s[2], 0.005F);
    EXPECT_FLOAT_EQ(s[3], 0.5F - 300.0F / 200.0F);
    EXPECT_EQ(t[1], 0.0F);
    EXPECT_EQ(s[0], 0.0F);

    glx_disable_sphericalfog();
    EXPECT_FALSE(glx_fog);
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_GEN_S));
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
    glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &mode);
    EXPECT_EQ(mode, GL_MODULATE);
}

// The fog program is handed the planes eye-linear generation keeps: the
// object-space planes under the modelview of the moment, for a camera
// turned and moved off the origin; a singular modelview has none.
TEST(GlFog, TheProgramsEyePlanesAreTheOnesTextureGenerationKeeps) {
    settings.render_distance = 128.0F;
    camera_x = 123.0F;
    camera_z = 401.5F;
    camera_publish();
    matrix_select(matrix_view);
    matrix_identity();
    matrix_rotate(35.0F, 1.0F, 0.0F, 0.0F);
    matrix_rotate(-120.0F, 0.0F, 1.0F, 0.0F);
    matrix_translate(-123.0F, -40.0F, -401.5F);
    matrix_select(matrix_model);
    matrix_identity();
    matrix_upload();
    glx_enable_sphericalfog();
    float kept[2][4], object[2][4], modelview[16];
    // Read while the fog is still on and the turned modelview is loaded; index 0 is S and index 1
    // is T, the same order in which glx_sphericalfog_planes fills its two arguments below.
    glGetTexGenfv(GL_S, GL_EYE_PLANE, kept[0]);
    glGetTexGenfv(GL_T, GL_EYE_PLANE, kept[1]);
    glGetFloatv(GL_MODELVIEW_MATRIX, modelview);
    glx_disable_sphericalfog();
    glx_sphericalfog_planes(object[0], object[1]);
    for(int k = 0; k < 2; k++) {
        float eye[4];
        ASSERT_TRUE(fog_eye_plane(modelview, object[k], eye));
        // The tolerance is absolute near zero and grows with the value: a kept coefficient of 3
        // may differ by 4e-5. The two sides invert the modelview separately, so their rounding
        // need not agree.
        for(int c = 0; c < 4; c++)
            EXPECT_NEAR(eye[c], kept[k][c], 1e-5F * (1.0F + std::fabs(kept[k][c]))) << k << " " << c;
    }
    // The second column is all zero, so the y axis collapses and the matrix has no inverse.
    const float flat[16] = {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    float out[4];
    EXPECT_FALSE(fog_eye_plane(flat, object[0], out));
    // Only the view needs resetting, as the model matrix is still the identity set above.
    matrix_select(matrix_view);
    matrix_identity();
    matrix_select(matrix_model);
    matrix_upload();
}

// The frame's passes are checked with these two after each pass: every kind
// of change a pass can leave behind is caught and named, and undoing it
// makes the state whole again.
TEST(GlState, EveryLeftChangeIsNamedAndItsUndoIsWhole) {
    // The name must occur in the text glstate_same writes for the change. The undo has to restore
    // exactly what was there before, so each case starts from the state the previous one left.
    struct Case {
        const char* name;
        void (*change)(void);
        void (*undo)(void);
    };
    const Case cases[] = {
        {"matrix mode", [] { glMatrixMode(GL_TEXTURE); }, [] { glMatrixMode(GL_MODELVIEW); }},
        {"selected matrix", [] { matrix_select(matrix_projection); }, [] { matrix_select(matrix_model); }},
        {"active texture unit", [] { glx_texture_unit(1); }, [] { glx_texture_unit(0); }},
        {"2D texturing",
         [] {
             // Texturing is switched on for the second unit and unit 0 is made active again, so
             // the active unit does not differ and the change can only be noticed by looking at
             // unit 1 as well.
             glx_texture_unit(1);
             glEnable(GL_TEXTURE_2D);
             glx_texture_unit(0);
         },
         [] {
             glx_texture_unit(1);
             glDisable(GL_TEXTURE_2D);
             glx_texture_unit(0);
         }},
        {"texture environment", [] { glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_DECAL); },
         [] { glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE); }},
        {"fog", [] { glEnable(GL_FOG); }, [] { glDisable(GL_FOG); }},
        {"spherical fog", glx_enable_sphericalfog, glx_disable_sphericalfog},
        {"depth range", [] { glDepthRange(0.0, 0.05); }, [] { glDepthRange(0.0, 1.0); }},
        {"depth writes", [] { glDepthMask(GL_FALSE); }, [] { glDepthMask(GL_TRUE); }},
        {"blending", [] { glEnable(GL_BLEND); }, [] { glDisable(GL_BLEND); }},
        {"program", [] { fog_colours_from_texture(true); }, fog_end},
        // The GLSL programs that stand in for the assembly ones.
        {"program",
         [] {
             fog_assembly = false;
             fog_colours_from_texture(true);
         },
         [] {
             // The program is ended while the flag still has the value it was started under, and
             // only then is the flag turned back.
             fog_end();
             fog_assembly = true;
         }},
    };
    // Without the fog program or a second unit, some changes below could not take effect, so the
    // test stops here instead of reporting misleading differences.
    ASSERT_TRUE(fog_shader) << "the software renderer builds the fog program";
    ASSERT_TRUE(glx_multitexture) << "the software renderer has a second unit";
    // The undo steps return to fixed values: modelview mode, the model matrix and modulate. These
    // must therefore be in force at the start, or the first undo would itself count as a change.
    glMatrixMode(GL_MODELVIEW);
    matrix_select(matrix_model);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    for(const Case& c : cases) {
        struct glstate before, after;
        glstate_read(&before);
        c.change();
        glstate_read(&after);
        char changed[256];
        EXPECT_FALSE(glstate_same(&before, &after, changed, sizeof(changed))) << c.name;
        // A search and not an exact match, because one change can touch several things: spherical
        // fog also turns on 2D texturing and sets the decal environment.
        EXPECT_NE(strstr(changed, c.name), nullptr) << c.name << ": " << changed;
        c.undo();
        glstate_read(&after);
        EXPECT_TRUE(glstate_same(&before, &after, changed, sizeof(changed))) << c.name << ": " << changed;
        // The buffer still holds the names from the first comparison, so a match has to overwrite
        // it with empty text.
        EXPECT_STREQ(changed, "") << c.name;
    }
}
