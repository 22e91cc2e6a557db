/*
 * Keeps one on/off flag and, while it is set, draws a red dot and "REC" ending at the corner's
 * right edge, then sets the colour back to white for later drawing.
 */
#include "hud_rec.h"

#include <GL/gl.h>

#include "font.h"
#include "hud.h"
#include "hud_layout.h"
#include "layout.h"
#include "texture.h"

static bool rec_on;

void hud_rec_show(bool on) {
    rec_on = on;
}

bool hud_rec_shown(void) {
    return rec_on;
}

void hud_rec_draw(const struct hud_frame* f) {
    if(!rec_on)
        return;
    float s = f->s, size = 20.0F * s;
    // At the right end of the bottom row's corner, beside the ping and fps
    // lines.
    const struct layout_box corner = hud_places_now()->corner;
    font_select(FONT_FIXEDSYS);
    // The 20 units are the 14-unit dot plus the 6-unit gap; the font is selected first because the
    // length is measured with it.
    float width = 20.0F * s + font_length(size, "REC");
    float left = corner.x1 - width, top = corner.y1;
    float dot = 14.0F * s;
    glColor3f(0.9F, 0.1F, 0.1F);
    texture_draw_empty(left, top - (size - dot) / 2.0F, dot, dot);
    font_select(FONT_FIXEDSYS);
    font_render(left + dot + 6.0F * s, top, size, "REC");
    struct layout_box text = layout_text_box(left + dot + 6.0F * s, top, size, "REC");
    layout_add("corner/rec", left, text.y0, text.x1, text.y1);
    glColor3f(1.0F, 1.0F, 1.0F);
}
