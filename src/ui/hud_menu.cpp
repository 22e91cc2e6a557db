#include "hud_menu.h"

#include <GL/gl.h>

#include <algorithm>
#include <cstdio>

#include "config.h"
#include "font.h"
#include "hud.h"
#include "layout.h"
#include "redraw.h"
#include "texture.h"
#include "window.h"

float hud_menu_left(float s) {
    return (settings.xres - 600.0F * s) * 0.5F;
}

// The background repeats every 512 pixels and drifts diagonally, so the
// menus never look frozen while a list loads: 16 pixels a second, in whole
// pixels, so that a menu left alone is drawn only 16 times a second.
static void hud_menu_background(void) {
    float w = (float)settings.xres, h = (float)settings.yres;
    float t = (float)redraw_drift_clock(window_time()) / 32.0F;
    glColor3f(0.5F, 0.5F, 0.5F);
    texture_draw_sector(&texture_ui_bg, 0.0F, h, w, h, t, t, w / 512.0F, h / 512.0F);
}

void hud_menu_box(float x, float y, float w, float h, float r, float g, float b, float a) {
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glColor4f(r, g, b, a);
    texture_draw_empty(x, y, w, h);
    glDisable(GL_BLEND);
    glColor4f(1.0F, 1.0F, 1.0F, 1.0F);
}

// The right end of the title drawn last, in units from L: the tabs keep
// clear of it.
static float menu_title_end = 0.0F;

void hud_menu_frame(const char* title, float s) {
    hud_menu_background();
    hud_menu_box((settings.xres - HUD_MENU_PANEL_WIDTH * s) * 0.5F, HUD_MENU_PANEL_TOP * s, HUD_MENU_PANEL_WIDTH * s,
                 600.0F * s, 0.0F, 0.0F, 0.0F, 0.66F);
    glColor3f(1.0F, 1.0F, 0.0F);
    font_render(hud_menu_left(s), 535.0F * s, 36.0F * s, title);
    struct layout_box b = layout_add_text("title", hud_menu_left(s), 535.0F * s, 36.0F * s, title);
    menu_title_end = s > 0.0F ? (b.x1 - hud_menu_left(s)) / s : 0.0F;
    glColor3f(1.0F, 1.0F, 1.0F);
}

float hud_menu_tab_centre(const struct hud_menu_tab* tabs, int count, int index, float s) {
    // Each tab at its place, but after the title and after the tab before
    // it by at least a space, measured at this size.
    float gap = font_length(20.0F * s, " ") / std::max(s, 0.01F);
    float end = menu_title_end + gap, centre = 0.0F;
    for(int k = 0; k <= index && k < count; k++) {
        float half = font_length(20.0F * s, tabs[k].label) * 0.5F / std::max(s, 0.01F);
        centre = std::max(tabs[k].x_offset, end + half);
        end = centre + half + gap;
    }
    return hud_menu_left(s) + centre * s;
}

void hud_menu_tabs(const struct hud_menu_tab* tabs, int count, float s) {
    glColor3f(0.5F, 0.5F, 0.5F);
    // The line's top at 523 s: the words then fill the band a click hits
    // (77 s to 97 s from the window's top).
    char name[40];
    for(int k = 0; k < count; k++) {
        float centre = hud_menu_tab_centre(tabs, count, k, s);
        font_centered(centre, 523.0F * s, 20.0F * s, tabs[k].label);
        snprintf(name, sizeof(name), "tab:%s", tabs[k].label);
        layout_add_text_centred(name, centre, 523.0F * s, 20.0F * s, tabs[k].label);
    }
    glColor3f(1.0F, 1.0F, 1.0F);
}

bool hud_menu_tab_click(const struct hud_menu_tab* tabs, int count, double x, double y, float s) {
    if(y < 77.0 * s || y >= 97.0 * s)
        return false;
    for(int k = 0; k < count; k++) {
        float half = font_length(20.0F * s, tabs[k].label) * 0.5F;
        float centre = hud_menu_tab_centre(tabs, count, k, s);
        if(x >= centre - half && x < centre + half) {
            if(tabs[k].target)
                hud_change(tabs[k].target);
            return true;
        }
    }
    return false;
}

void hud_menu_input_box(float x, float y, float middle, float s) {
    float h = 32.0F * s;
    texture_draw_sector(&texture_ui_input, x, y, 8.0F * s, h, 0.0F, 0.0F, 0.25F, 1.0F);
    texture_draw_sector(&texture_ui_input, x + 8.0F * s, y, middle, h, 0.25F, 0.0F, 0.5F, 1.0F);
    texture_draw_sector(&texture_ui_input, x + 8.0F * s + middle, y, 8.0F * s, h, 0.75F, 0.0F, 0.25F, 1.0F);
}
