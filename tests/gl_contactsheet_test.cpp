// The contact sheet: every shipped image, the HUD pieces at the two window
// sizes the art is made for, and both faces of text, drawn through the real
// texture and font code onto one picture, written to
// <build>/artifacts/contact_sheet.png so the assets can be seen at a glance.
//
// The sheet is larger than any window, so it is drawn in window-sized tiles
// that are read back and stitched. Sections are listed in sheet_sections;
// each draws into a band of the sheet given by its top edge. A section that
// needs 3D (models) sets its own viewport with sheet_viewport and calls
// sheet_restore_2d when done.
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <lodepng.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "chunk.h"
#include "config.h"
#include "font.h"
#include "glx.h"
#include "main.h"
#include "match.h"
#include "matrix.h"
#include "model.h"
#include "handlers.h"
#include "texture.h"
#include "window.h"

namespace {

constexpr int TILE_W = 800, TILE_H = 600;
constexpr int SHEET_W = 1600;

struct SheetSection {
    const char* title;
    int height;                          // band height in sheet pixels, title included
    void (*draw)(float left, float top); // top-left of the band's content
};

int sheet_height;
int tile_x, tile_y; // the tile being drawn, in sheet pixels

// Sheet coordinates have the origin at the top left and y down; GL's 2D
// pass has y up, so every helper converts through up().
float up(float y) {
    return (float)sheet_height - y;
}

void sheet_restore_2d(void) {
    glViewport(0, 0, TILE_W, TILE_H);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(tile_x, tile_x + TILE_W, sheet_height - tile_y - TILE_H, sheet_height - tile_y, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
}

// Restricts drawing to the sheet rectangle (x, y, w, h) of the current tile,
// for sections that set up their own projection.
[[maybe_unused]] void sheet_viewport(float x, float y, float w, float h) {
    glViewport((int)(x - tile_x), (int)(tile_y + TILE_H - y - h), (int)w, (int)h);
}

void label(float x, float y, float size, const char* text) {
    font_render(x, up(y), size, text);
}

void checkerboard(float x, float y, float w, float h) {
    const float cell = 8;
    for(float cy = 0; cy < h; cy += cell)
        for(float cx = 0; cx < w; cx += cell) {
            float g = ((int)(cx / cell) + (int)(cy / cell)) % 2 ? 0.42F : 0.32F;
            glColor3f(g, g, g);
            texture_draw_empty(x + cx, up(y + cy), std::min(cell, w - cx), std::min(cell, h - cy));
        }
    glColor3f(1, 1, 1);
}

// Every image file at a size that shows its detail, on a checkerboard so
// transparency shows, with its file name.
void draw_images(float left, float top) {
    const int columns = 7;
    const float cell_w = 224, cell_h = 196, box = 190, box_h = 160;
    for(int k = 0; k < 27; k++) {
        const texture_file& file = texture_files[k];
        float x = left + (k % columns) * cell_w, y = top + (k / columns) * cell_h;
        float w = box, h = box_h;
        float aspect = file.record->height > 0 ? (float)file.record->width / file.record->height : 1;
        if(aspect > w / h)
            h = w / aspect;
        else
            w = h * aspect;
        if(file.record->width <= 16)
            w = h = 64; // the crosshair and the plain white square at 4x
        checkerboard(x, y, w, h);
        texture_draw(file.record, x, up(y), w, h);
        char text[96];
        snprintf(text, sizeof(text), "%s %ix%i", file.path + 4, file.record->width, file.record->height);
        label(x, y + box_h + 4, 14, text);
    }
}

// The HUD corner at one scale s, as the in-game screen lays it out.
void draw_hud_at(float left, float top, float s, const char* title) {
    label(left, top, 18, title);
    float y = top + 30;
    checkerboard(left, y, 620 * s / 1.8F + 40, 100 * s);
    glColor3f(1, 1, 1);
    texture_draw(&texture_health, left + 10, up(y + 10), 32 * s, 32 * s);
    label(left + 12 + 32 * s, y + 1, 53 * s, "100");
    glColor3f(1, 1, 0);
    float ax = left + 10 + 160 * s;
    texture_draw(&texture_ammo_semi, ax, up(y + 10), 32 * s, 32 * s);
    texture_draw(&texture_ammo_smg, ax + 36 * s, up(y + 10), 32 * s, 32 * s);
    texture_draw(&texture_ammo_shotgun, ax + 72 * s, up(y + 10), 32 * s, 32 * s);
    texture_draw(&texture_grenade, ax + 108 * s, up(y + 10), 32 * s, 32 * s);
    texture_draw(&texture_block, ax + 144 * s, up(y + 10), 32 * s, 32 * s);
    label(ax + 184 * s, y + 1, 53 * s, "10-50");
    glColor3f(1, 1, 1);
    texture_draw(&texture_target, left + 20, up(y + 60 * s), 16, 16);
    texture_draw(&texture_color_selection, left + 50, up(y + 36 * s), 64 * s, 64 * s);
}

void draw_menu_at(float left, float top, float s) {
    glColor3f(0.5F, 0.5F, 0.5F);
    texture_draw_sector(&texture_ui_bg, left, up(top), 620 * s / 1.8F + 40, 150 * s, 0, 0,
                        (620 * s / 1.8F + 40) / 512, 150 * s / 512);
    glColor3f(1, 1, 1);
    float x = left + 10, y = top + 10;
    texture_draw_sector(&texture_ui_input, x, up(y), 8 * s, 32 * s, 0, 0, 0.25F, 1);
    texture_draw_sector(&texture_ui_input, x + 8 * s, up(y), 168 * s, 32 * s, 0.25F, 0, 0.5F, 1);
    texture_draw_sector(&texture_ui_input, x + 176 * s, up(y), 8 * s, 32 * s, 0.75F, 0, 0.25F, 1);
    label(x + 10 * s, y + 4 * s, 24 * s, "127.0.0.1_");
    texture_draw(&texture_ui_join, x + 190 * s, up(y), 32 * s, 32 * s);
    texture_draw_rotated(&texture_ui_wait, x + 250 * s, up(y + 16 * s), 48 * s, 48 * s, 0.3F);
    y += 44 * s;
    texture_draw(&texture_ui_box_empty, x, up(y), 32 * s, 32 * s);
    texture_draw(&texture_ui_box_check, x + 40 * s, up(y), 32 * s, 32 * s);
    texture_draw_rotated(&texture_ui_arrow, x + 96 * s, up(y + 16 * s), 32 * s, 32 * s, 3.1415F);
    label(x + 116 * s, y + 6 * s, 20 * s, "0.50");
    texture_draw(&texture_ui_arrow, x + 160 * s, up(y), 32 * s, 32 * s);
    y += 44 * s;
    static const char* const codes[] = {"DE", "US", "GB", "FR", "BR", "JP", "SE", "CA", "AU", "LAN", "ZZ"};
    for(int k = 0; k < 11; k++) {
        float u, v;
        texture_flag_offset(codes[k], &u, &v);
        texture_draw_sector(&texture_ui_flags, x + k * 24 * s, up(y), 18 * s, 12 * s, u, v, TEXTURE_FLAG_CELL_U,
                            TEXTURE_FLAG_CELL_V);
        label(x + k * 24 * s, y + 13 * s, 8 * s, codes[k]);
    }
}

void draw_hud(float left, float top) {
    draw_hud_at(left, top, 1.0F, "s = 1 (800 x 600)");
    draw_menu_at(left, top + 160, 1.0F);
    draw_hud_at(left + 640, top, 1.8F, "s = 1.8 (1920 x 1080)");
    draw_menu_at(left + 640, top + 240, 1.8F);
}

void draw_text(float left, float top) {
    const char* sample = "Server list 0123456789 The quick brown fox jumps over the lazy dog.";
    const float sizes[] = {16, 20, 27, 36, 53};
    float y = top;
    glColor3f(1, 1, 1);
    font_select(FONT_FIXEDSYS);
    for(float size : sizes) {
        label(left, y, size, sample);
        y += size * 1.1F;
    }
    font_select(FONT_TERMINAL);
    const float small[] = {8, 12, 16};
    glColor3f(1, 1, 0);
    for(float size : small) {
        label(left, y, size, "Terminal face: Rookie's head  PING: 42ms  A1 B2 C3 !\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~");
        y += size * 1.5F * 1.1F;
    }
    font_select(FONT_FIXEDSYS);
    glColor3f(1, 0, 0);
    font_centered(left + 720, up(y + 4), 53, "Leave the match? Y/N");
    glColor3f(1, 1, 1);
}

// One model in one team variant in the sheet square (x, y, size), turned to
// show its top, front and left side. The block model is recoloured red,
// green and grey for the three columns.
void draw_model_cell(struct kv6_model* m, uint8_t team, float x, float y, float size) {
    sheet_viewport(x, y, size, size);
    const float extent = std::max(m->xsiz, std::max(m->ysiz, m->zsiz)) * m->scale;
    const float d = extent * 1.9F + 0.05F;
    matrix_select(matrix_projection);
    matrix_identity();
    matrix_perspective(40.0F, 1.0F, 0.02F, 100.0F);
    matrix_upload_p();
    matrix_select(matrix_view);
    matrix_identity();
    matrix_lookAt(d * 0.61, d * 0.43, d * 0.66, 0, 0, 0, 0, 1, 0);
    matrix_select(matrix_model);
    matrix_identity();
    matrix_upload();
    const float light[4] = {0.6F, 1.0F, 0.7F, 0.0F};
    glLightfv(GL_LIGHT0, GL_POSITION, light);
    matrix_translate((m->xpiv - m->xsiz * 0.5F) * m->scale, (m->zpiv - m->zsiz * 0.5F) * m->scale,
                     (m->ypiv - m->ysiz * 0.5F) * m->scale);
    matrix_upload();
    const float block[3][3] = {{0.9F, 0.2F, 0.2F}, {0.2F, 0.8F, 0.3F}, {0.45F, 0.45F, 0.45F}};
    m->red = block[team][0];
    m->green = block[team][1];
    m->blue = block[team][2];
    kv6_calclight(-1, -1, -1);
    kv6_render(m, team);
}

// Every model in team 1's, team 2's and no team's colours, three models a row.
void draw_models(float left, float top) {
    static bool built = false;
    if(!built) { // the first kv6_render of a model only builds its meshes
        for(const struct kv6_model_entry& e : kv6_models)
            kv6_render(e.model, 0);
        built = true;
    }
    const float cell = 160, gap = 30;
    glClear(GL_DEPTH_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
    for(int i = 0; i < KV6_MODEL_COUNT; i++) {
        const float x = left + (i % 3) * (3 * cell + gap), y = top + (i / 3) * (cell + 24);
        for(int team = 0; team < 3; team++)
            draw_model_cell(kv6_models[i].model, (uint8_t)team, x + team * cell, y, cell);
    }
    sheet_restore_2d();
    glColor3f(1, 1, 1);
    for(int i = 0; i < KV6_MODEL_COUNT; i++)
        label(left + (i % 3) * (3 * cell + gap), top + (i / 3) * (cell + 24) + cell, 14, kv6_models[i].file + 4);
}

const SheetSection sheet_sections[] = {
    {"Images", 4 * 196 + 10, draw_images},
    {"HUD and menu pieces at both scales", 560, draw_hud},
    {"Text", 330, draw_text},
    {"Models in team 1, team 2 and no team colours", 7 * 184, draw_models},
};

void draw_sheet(void) {
    glClearColor(0.16F, 0.17F, 0.2F, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    float top = 10;
    for(const SheetSection& section : sheet_sections) {
        glColor3f(0.55F, 0.8F, 1);
        label(10, top, 27, section.title);
        glColor3f(1, 1, 1);
        section.draw(10, top + 40);
        top += section.height + 40;
    }
}

int sheet_total_height(void) {
    int h = 10;
    for(const SheetSection& section : sheet_sections)
        h += section.height + 40;
    return h;
}

TEST(ContactSheet, EveryImageAndTextOnOnePicture) {
    config_defaults(&settings);
    settings.xres = TILE_W;
    settings.yres = TILE_H;
    settings.multisamples = 0;
    window_init();
    window_set_input(&main_input);
    ASSERT_EQ(chdir(CUBEWARD_RUN_DIR), 0);
    glx_init();
    font_init();
    chunk_minimap_init();
    texture_init(map_minimap, fog_color);
    gamestate.team_1 = {"Blue", 40, 90, 230};
    gamestate.team_2 = {"Green", 40, 200, 40};
    kv6_team_color(0, 40, 90, 230);
    kv6_team_color(1, 40, 200, 40);
    kv6_init();
    for(const texture_file& file : texture_files)
        EXPECT_NE(file.record->texture_id, 0u) << file.path;

    sheet_height = (sheet_total_height() + TILE_H - 1) / TILE_H * TILE_H;
    std::vector<unsigned char> image((size_t)SHEET_W * sheet_height * 4);
    std::vector<unsigned char> tile((size_t)TILE_W * TILE_H * 4);
    for(tile_y = 0; tile_y < sheet_height; tile_y += TILE_H)
        for(tile_x = 0; tile_x < SHEET_W; tile_x += TILE_W) {
            sheet_restore_2d();
            draw_sheet();
            glFinish();
            glReadPixels(0, 0, TILE_W, TILE_H, GL_RGBA, GL_UNSIGNED_BYTE, tile.data());
            for(int row = 0; row < TILE_H; row++) {
                int sheet_row = tile_y + TILE_H - 1 - row;
                memcpy(&image[((size_t)sheet_row * SHEET_W + tile_x) * 4], &tile[(size_t)row * TILE_W * 4], TILE_W * 4);
            }
        }
    for(size_t k = 3; k < image.size(); k += 4)
        image[k] = 255;

    std::set<uint32_t> colours;
    for(size_t k = 0; k < image.size(); k += 4 * 7)
        colours.insert(image[k] | image[k + 1] << 8 | image[k + 2] << 16);
    EXPECT_GT(colours.size(), 2000u);

    std::string dir = std::string(CUBEWARD_RUN_DIR) + "/../artifacts";
    std::filesystem::create_directories(dir);
    std::string path = dir + "/contact_sheet.png";
    EXPECT_EQ(lodepng::encode(path, image, SHEET_W, sheet_height), 0u) << path;
    printf("contact sheet: %s\n", path.c_str());
}

} // namespace
