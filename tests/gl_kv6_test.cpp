// The models drawn for real: lazy mesh building, the three team variants,
// the recoloured block, the model light, and a contact sheet of every model
// in every variant (kept as build/artifacts/kv6_contact_sheet.png).
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <lodepng.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "glwindow.h"
#include "config.h"
#include "glx.h"
#include "kv6_pose.h"
#include "map.h"
#include "matrix.h"
#include "model.h"
#include "handlers.h"
#include "window.h"

namespace {

// Within the 1280 x 1024 screen the test display has.
constexpr int W = 1280, H = 960;

struct Window : ::testing::Environment {
    void SetUp() override {
        gl_test_window(W, H);
        glx_init();
        ASSERT_EQ(chdir(CUBEWARD_RUN_DIR), 0);
        gamestate.team_1.red = 40;
        gamestate.team_1.green = 90;
        gamestate.team_1.blue = 230;
        gamestate.team_2.red = 40;
        gamestate.team_2.green = 200;
        gamestate.team_2.blue = 40;
        kv6_team_color(0, 40, 90, 230);
        kv6_team_color(1, 40, 200, 40);
        kv6_init();
    }
};
const auto* window_env = ::testing::AddGlobalTestEnvironment(new Window);

// A model of one voxel at the origin with every face visible.
struct OneVoxel {
    struct kv6_voxel voxel;
    struct kv6_model model;
    OneVoxel(uint32_t color, float scale, bool colorize = false) {
        memset(&model, 0, sizeof model);
        voxel = {0, 0, 0, 0x3F, color | 255u << 24};
        model.xsiz = model.ysiz = model.zsiz = 1;
        model.xpiv = model.ypiv = model.zpiv = 0.5f;
        model.voxels = &voxel;
        model.voxel_count = 1;
        model.scale = scale;
        model.colorize = colorize;
    }
    ~OneVoxel() {
        if(model.has_display_list && !model.colorize)
            for(auto& d : model.display_list)
                glx_displaylist_destroy(&d);
        if(model.colorize) {
            free(model.colors);
            free(model.vertices);
            free(model.normals);
        }
    }
};

// Looking at (0, 0, tz) from `distance` away, turned by yaw about +Y and
// raised by pitch; the light comes from above the viewer.
void look_at(int x, int y, int w, int h, float distance, float yaw, float pitch, float tz = 0.0f) {
    glViewport(x, y, w, h);
    matrix_select(matrix_projection);
    matrix_identity();
    matrix_perspective(40.0f, (float)w / (float)h, 0.05f, 100.0f);
    matrix_upload_p();
    matrix_select(matrix_view);
    matrix_identity();
    const double ex = distance * sin(yaw) * cos(pitch), ey = distance * sin(pitch), ez = distance * cos(yaw) * cos(pitch);
    matrix_lookAt(ex, ey, ez + tz, 0, 0, tz, 0, 1, 0);
    matrix_select(matrix_model);
    matrix_identity();
    matrix_upload();
    const float light[4] = {(float)ex, (float)ey + 4.0f, (float)(ez + tz), 0.0f};
    glLightfv(GL_LIGHT0, GL_POSITION, light);
}

void clear(void) {
    glViewport(0, 0, W, H);
    glClearColor(1, 1, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
}

// The centre pixel of a one-voxel model drawn in a 64 x 64 view.
uint32_t draw_center(struct kv6_model* model, uint8_t team) {
    clear();
    look_at(0, 0, 64, 64, 3.0f, 0.0f, 0.0f);
    kv6_calclight(-1, -1, -1);
    kv6_render(model, team);
    return gl_pixel(32, 32);
}

TEST(Kv6Render, FirstRenderBuildsAndSecondDraws) {
    OneVoxel v(0x808080, 1.0f);
    EXPECT_EQ(draw_center(&v.model, 0), 0xFFFFFFu);
    EXPECT_TRUE(v.model.has_display_list);
    EXPECT_NE(draw_center(&v.model, 0), 0xFFFFFFu);
}

TEST(Kv6Render, BlackVoxelsTakeTheVariantsTeamColour) {
    OneVoxel v(0x000000, 1.0f);
    draw_center(&v.model, 0);
    const uint32_t team1 = draw_center(&v.model, 0);
    const uint32_t team2 = draw_center(&v.model, 1);
    // Team 1 is mostly blue, team 2 mostly green.
    EXPECT_GT(team1 >> 16 & 255, team1 >> 8 & 255);
    EXPECT_GT(team2 >> 8 & 255, team2 >> 16 & 255);
    EXPECT_EQ(draw_center(&v.model, 2), 0u);
    EXPECT_EQ(draw_center(&v.model, 3), team1);
    EXPECT_EQ(draw_center(&v.model, 255), team1);
}

TEST(Kv6Render, NearBlackIsNotTeamColoured) {
    OneVoxel v(0x000001, 1.0f);
    draw_center(&v.model, 0);
    const uint32_t c = draw_center(&v.model, 0);
    EXPECT_LT(c >> 8 & 255, 8u); // no team green or blue mixed in
    EXPECT_EQ(c & 255, 0u);
}

TEST(Kv6Render, BlockRecolouringClampsAt255) {
    OneVoxel bright((200u << 16) | (100u << 8), 1.0f, true);
    bright.model.red = 1.0f;
    bright.model.green = 1.0f;
    bright.model.blue = 1.0f;
    draw_center(&bright.model, 0);
    ASSERT_EQ(bright.model.size, 24);
    draw_center(&bright.model, 0);
    // The top face (shade 1.0) comes first: red 200 -> 255, green 100 -> 230.
    EXPECT_EQ(bright.model.colors[0], 255);
    EXPECT_EQ(bright.model.colors[1], 230);
    EXPECT_EQ(bright.model.colors[2], 0);
    EXPECT_EQ(bright.model.colors[3], 255);
    // The base copy behind the drawn colours is untouched.
    EXPECT_EQ(bright.model.colors[24 * 4 + 0], 200);
    EXPECT_EQ(bright.model.colors[24 * 4 + 1], 100);
}

TEST(Kv6Render, RebuildCompleteDropsOnlyTeamColouredMeshes) {
    for(const auto& e : kv6_models)
        kv6_render(e.model, 0);
    kv6_rebuild_complete();
    for(const auto& e : kv6_models)
        EXPECT_EQ(e.model->has_display_list, e.team_colored ? 0 : 1) << e.file;
}

TEST(Kv6Light, NegativeCoordinatesGiveTheDefaultLight) {
    map_init();
    for(int k = 1; k <= 9; k++)
        map_set(100, 10 + k, 100 - k, 0x00808080);
    kv6_calclight(100, 10, 100);
    float ambient[4], diffuse[4];
    glGetLightfv(GL_LIGHT0, GL_AMBIENT, ambient);
    EXPECT_NEAR(ambient[0], 0.5f * map_sunblock(100, 10, 100), 1e-6f);
    EXPECT_LT(ambient[0], 0.2f);
    kv6_calclight(100, -1, 100);
    glGetLightfv(GL_LIGHT0, GL_AMBIENT, ambient);
    glGetLightfv(GL_LIGHT0, GL_DIFFUSE, diffuse);
    for(int k = 0; k < 3; k++) {
        EXPECT_FLOAT_EQ(ambient[k], 0.5f);
        EXPECT_FLOAT_EQ(diffuse[k], 0.5f);
    }
    EXPECT_FLOAT_EQ(ambient[3], 1.0f);
}

// Contact sheet ------------------------------------------------------------------

// Draws one model centred in a square view, turned to show three sides.
void sheet_model(struct kv6_model* m, uint8_t team, int x, int y, int size) {
    const float sx = m->xsiz * m->scale, sy = m->ysiz * m->scale, sz = m->zsiz * m->scale;
    const float extent = std::max(sx, std::max(sy, sz));
    look_at(x, y, size, size, extent * 1.9f + 0.05f, 0.75f, 0.45f);
    matrix_translate((m->xpiv - m->xsiz * 0.5f) * m->scale, (m->zpiv - m->zsiz * 0.5f) * m->scale,
                     (m->ypiv - m->ysiz * 0.5f) * m->scale);
    matrix_upload();
    if(m == &model_block) {
        const float colors[3][3] = {{0.9f, 0.2f, 0.2f}, {0.2f, 0.8f, 0.3f}, {0.45f, 0.45f, 0.45f}};
        m->red = colors[team][0];
        m->green = colors[team][1];
        m->blue = colors[team][2];
    }
    kv6_calclight(-1, -1, -1);
    kv6_render(m, team);
    kv6_render(m, team);
}

// Whole figures posed as the player drawing does, beside the box they stand
// for (0.9 wide; 2.7 high standing, 1.8 crouched).
void sheet_figure(int x, int y, int w, int h, float yaw, bool crouched, uint8_t team, bool intel) {
    look_at(x, y, w, h, 5.0f + 3.6f * fabsf(sinf(yaw)), yaw, 0.15f, 0.75f * fabsf(sinf(yaw)));
    struct kv6_pose pose = {0, -0.1f, 0, 0, 0, 1, crouched, intel};
    const float feet = crouched ? pose.y - 0.35f : pose.y - 1.25f;
    matrix_identity();
    matrix_upload();
    glDisable(GL_LIGHTING);
    glColor3f(0.6f, 0.6f, 0.6f);
    glBegin(GL_LINE_LOOP);
    glVertex3f(-0.45f, feet, pose.z + 0.45f);
    glVertex3f(0.45f, feet, pose.z + 0.45f);
    glVertex3f(0.45f, pose.y + 1.45f, pose.z + 0.45f);
    glVertex3f(-0.45f, pose.y + 1.45f, pose.z + 0.45f);
    glEnd();
    kv6_calclight(-1, -1, -1);
    kv6_pose_each(pose, [&](struct kv6_model* m) {
        matrix_upload();
        kv6_render(m, team);
        kv6_render(m, team);
    });
}

// A held tool as its owner sees it in first person: the eye at the origin
// looking along +Z, the tool frame of the player drawing, and the
// projection lowered by 0.25.
void sheet_first_person(struct kv6_model* m, int x, int y, int w, int h) {
    glViewport(x, y, w, h);
    glClear(GL_DEPTH_BUFFER_BIT);
    matrix_select(matrix_projection);
    matrix_identity();
    matrix_perspective(70.0f, (float)w / (float)h, 0.1f, 100.0f);
    matrix_translate(0.0f, -0.25f, 0.0f);
    matrix_upload_p();
    matrix_select(matrix_view);
    matrix_identity();
    matrix_lookAt(0, 0, 0, 0, 0, 1, 0, 1, 0);
    matrix_select(matrix_model);
    matrix_identity();
    matrix_upload();
    const float light[4] = {0.3f, 1.0f, -0.5f, 0.0f};
    glLightfv(GL_LIGHT0, GL_POSITION, light);
    matrix_pointAt(0, 0, 1);
    matrix_rotate(90.0f, 0.0f, 1.0f, 0.0f);
    matrix_translate(0.0f, -0.2f, -0.2f);
    matrix_translate(-0.34f, 0.0f, 1.0f);
    matrix_upload();
    m->red = 0.8f;
    m->green = 0.5f;
    m->blue = 0.2f;
    kv6_calclight(-1, -1, -1);
    kv6_render(m, 0);
    kv6_render(m, 0);
}

void save_png(const std::string& path) {
    std::vector<unsigned char> rgba((size_t)W * H * 4), flipped((size_t)W * H * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, W, H, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    for(int row = 0; row < H; row++)
        memcpy(&flipped[(size_t)row * W * 4], &rgba[(size_t)(H - 1 - row) * W * 4], (size_t)W * 4);
    ASSERT_EQ(lodepng::encode(path, flipped, W, H), 0u);
}

TEST(Kv6Sheet, EveryModelInEveryVariant) {
    clear();
    // 21 models x 3 variants in 9 columns of 110 px: three models a row.
    const int cell = 110;
    for(int i = 0; i < KV6_MODEL_COUNT; i++) {
        for(int team = 0; team < 3; team++) {
            const int col = (i % 3) * 3 + team, row = i / 3;
            sheet_model(kv6_models[i].model, (uint8_t)team, col * cell, H - (row + 1) * cell, cell);
        }
    }
    // Below them the held tools in first person.
    struct kv6_model* tools[6] = {&model_semi, &model_smg, &model_shotgun, &model_spade, &model_block, &model_grenade};
    for(int i = 0; i < 6; i++) {
        glEnable(GL_SCISSOR_TEST);
        glScissor(i * 165, 0, 161, H - 7 * cell - 4);
        glClearColor(0.55f, 0.7f, 0.85f, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glDisable(GL_SCISSOR_TEST);
        sheet_first_person(tools[i], i * 165, 0, 161, H - 7 * cell - 4);
    }
    // Figures on the right: standing and crouched, front and side.
    const int fx = 9 * cell, fw = (W - fx) / 2, fh = H / 3;
    sheet_figure(fx, H - fh, fw, fh, 0.0f, false, 0, false);
    sheet_figure(fx + fw, H - fh, fw, fh, 1.5708f, false, 1, true);
    sheet_figure(fx, H - 2 * fh, fw, fh, 0.6f, true, 0, true);
    sheet_figure(fx + fw, H - 2 * fh, fw, fh, 1.5708f, true, 1, false);
    sheet_figure(fx, 0, fw, fh, 3.1416f, false, 2, true);
    sheet_figure(fx + fw, 0, fw, fh, 2.4f, false, 0, false);
    const std::string dir = std::string(CUBEWARD_RUN_DIR) + "/../artifacts";
    mkdir(dir.c_str(), 0755);
    save_png(dir + "/kv6_contact_sheet.png");
    // Something was drawn in every cell.
    for(int i = 0; i < KV6_MODEL_COUNT; i++) {
        const int col = (i % 3) * 3, row = i / 3;
        std::vector<unsigned char> block((size_t)cell * cell * 4);
        glReadPixels(col * cell, H - (row + 1) * cell, cell, cell, GL_RGBA, GL_UNSIGNED_BYTE, block.data());
        int drawn = 0;
        for(size_t p = 0; p < block.size(); p += 4)
            drawn += block[p] != 255 || block[p + 1] != 255 || block[p + 2] != 255;
        EXPECT_GT(drawn, 40) << kv6_models[i].file;
    }
}

} // namespace
