#include "hud_button.h"

#include <GL/gl.h>

#include "config.h"
#include "font.h"
#include "hud_menu.h"
#include "layout.h"
#include "window.h"

// Padding around the label, in units of its size: room on either side and
// a line height that keeps the text clear of the edges.
#define BUTTON_PAD_X 0.6F
#define BUTTON_HEIGHT 1.6F

struct hud_rect hud_button_place(float centre_x, float top, float size, const char* label) {
    float w = font_length(size, label) + 2.0F * BUTTON_PAD_X * size;
    return {centre_x - w / 2.0F, top, w, BUTTON_HEIGHT * size};
}

struct hud_rect hud_button_place_right(float right, float top, float size, const char* label) {
    struct hud_rect r = hud_button_place(0.0F, top, size, label);
    r.x = right - r.w;
    return r;
}

void hud_button_draw(const char* name, const struct hud_rect* r, float size, const char* label, bool hovered) {
    layout_add(name, r->x, r->y - r->h, r->x + r->w, r->y);
    float shade = hovered ? 0.45F : 0.2F;
    hud_menu_box(r->x, r->y, r->w, r->h, shade, shade, shade, 0.9F);
    glColor3f(1.0F, 1.0F, 1.0F);
    // font_render's y is the line's top; the line is `size` high.
    font_centered(r->x + r->w / 2.0F, r->y - (r->h - size) / 2.0F, size, label);
}

bool hud_rect_hit(const struct hud_rect* r, double x, double y) {
    double up = (double)settings.yres - y;
    return x >= r->x && x < r->x + r->w && up <= r->y && up > r->y - r->h;
}

bool hud_rect_hovered(const struct hud_rect* r) {
    double x, y;
    window_mouseloc(&x, &y);
    return hud_rect_hit(r, x, y);
}
