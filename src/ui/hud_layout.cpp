#include "hud_layout.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "camera.h"
#include "config.h"
#include "font.h"
#include "frametime.h"
#include "hud.h"
#include "hud_menu.h"

static struct hud_places places_now;
bool hud_banner_shown;

float hud_unit(float w, float h, float ui) {
    return std::min(h / 600.0F * ui, std::min(h / 480.0F, w / 640.0F));
}

float hud_text_height(float size) {
    struct layout_box b = layout_text_box(0.0F, 0.0F, size, "");
    return b.y1 - b.y0;
}

float hud_size_step(float size) {
    return std::max(FONT_SIZE_MIN, floorf(size * 2.0F) / 2.0F);
}

float hud_text_fit(float size, const char* text, float width) {
    float length = font_length(size, text);
    if(length <= width || length <= 0.0F)
        return size;
    // Half-pixel steps: every size drawn is baked once and kept, so a text
    // that changes every second (a clock) must not ask for a new one each
    // time. Hinting makes the length not quite proportional: step down
    // until it fits.
    float fitted = hud_size_step(size * width / length);
    while(fitted > FONT_SIZE_MIN && font_length(fitted, text) > width)
        fitted = hud_size_step(fitted - 0.5F);
    return fitted;
}

// The frame timing overlay under the minimap at the right edge, its unit
// cut down until it fits above the bottom row.
static void places_timing(struct hud_places* p) {
    p->timing = {p->w, p->h, p->w, p->h};
    p->timing_s = p->s;
    if(!settings.show_timing)
        return;
    float right = p->minimap.x1 - 4.0F * p->s, top = p->minimap.y0 - p->margin - 4.0F * p->s;
    float room = top - (p->bottom.y1 + p->margin);
    float height_per_unit = frametime_height(1.0F);
    // Its lines (the longest "chunks meshed 99999/s") stay inside the
    // backdrop, which is as wide as the history at any unit.
    font_select(FONT_FIXEDSYS);
    float widest = font_length(12.0F, "chunks meshed 99999/s") / 12.0F;
    p->timing_s = std::max(0.1F, std::min({p->s, room / height_per_unit, (float)FRAMETIME_HISTORY / widest / 12.0F}));
    float box[4];
    frametime_box(p->timing_s, right, top, box);
    p->timing = {box[0], box[1], box[2], box[3]};
}

void hud_places_compute(float w, float h, float s, struct hud_places* p) {
    p->w = w, p->h = h, p->s = s;
    p->margin = 8.0F * s;
    float m = p->margin;
    font_select(FONT_TERMINAL);
    p->text = 11.0F * s;
    p->pitch = hud_text_height(p->text) + 2.0F * s;
    font_select(FONT_FIXEDSYS);
    p->bottom = {0.0F, 0.0F, w, 64.0F * s};
    p->corner = {11.0F * s, 4.0F * s, w / 2.0F - 110.0F * s, 60.0F * s};
    p->minimap = {w - 144.0F * s, h - 144.0F * s, w - 14.0F * s, h - 14.0F * s};
    p->marker = {p->minimap.x0 - m - 64.0F * s, p->minimap.y1 - 64.0F * s, p->minimap.x0 - m, p->minimap.y1};
    places_timing(p);
    float right = settings.show_timing ? p->timing.x0 - m : w - m;
    p->killfeed = {11.0F * s, h - m - 6.0F * p->pitch, p->marker.x0 - m, h - m};
    p->chat = {11.0F * s, p->bottom.y1 + m, right, p->bottom.y1 + m + 7.0F * p->pitch};
    float top = std::min(p->killfeed.y0, p->minimap.y0) - m;
    p->centre = {m, p->chat.y1 + m, right, std::max(top, p->chat.y1 + m)};
    // The overview leaves the bottom row to the frame-rate corner when it
    // shows.
    if(camera_mode == VIEW_OVERVIEW)
        p->view = {m, settings.show_fps ? p->corner.y1 + m : m, w - m, h - m};
    else
        p->view = {m, p->bottom.y1 + m, right, p->minimap.y0 - m};
}

const struct hud_places* hud_places_now(void) {
    return &places_now;
}

void hud_places_update(float s) {
    hud_places_compute((float)settings.xres, (float)settings.yres, s, &places_now);
}

void hud_stack_begin(struct hud_stack* st, struct layout_box band, float gap) {
    st->band = band;
    st->count = st->next = 0;
    st->gap = gap;
    st->k = 1.0F;
    st->y = band.y1;
}

void hud_stack_add(struct hud_stack* st, float height) {
    if(st->count < HUD_STACK_ITEMS)
        st->heights[st->count++] = height;
}

float hud_stack_fit(struct hud_stack* st) {
    float total = 0.0F;
    for(int k = 0; k < st->count; k++)
        total += st->heights[k];
    float gaps = st->gap * (float)std::max(0, st->count - 1);
    float room = st->band.y1 - st->band.y0;
    st->k = total + gaps > room && total + gaps > 0.0F ? std::max(0.0F, room / (total + gaps)) : 1.0F;
    float used = (total + gaps) * st->k;
    st->y = st->band.y1 - (room - used) / 2.0F;
    return st->k;
}

float hud_stack_next(struct hud_stack* st) {
    float top = st->y;
    if(st->next < st->count)
        st->y -= (st->heights[st->next++] + st->gap) * st->k;
    return top;
}

void hud_timing_render(float unit) {
    if(hud_active == &hud_ingame) {
        const struct hud_places* p = &places_now;
        frametime_render(p->timing_s, p->minimap.x1 - 4.0F * p->s, p->minimap.y0 - p->margin - 4.0F * p->s);
        layout_add_box("timing", p->timing);
        return;
    }
    // Over a menu: in the window's top-right corner when the margin right
    // of the menu's panel holds it, else the frame's figures on one line in
    // the band above the panel, which the menus leave free at every size.
    float w = (float)settings.xres, h = (float)settings.yres;
    float right = w - 4.0F * unit, top = h - 4.0F * unit;
    float box[4];
    frametime_box(unit, right, top, box);
    if(box[0] >= (w + HUD_MENU_PANEL_WIDTH * unit) / 2.0F + 4.0F * unit) {
        frametime_render(unit, right, top);
        layout_add("timing", box[0], box[1], box[2], box[3]);
        return;
    }
    char line[128];
    snprintf(line, sizeof(line), "frame %.2f ms  2D pass %.2f ms  network %.2f ms  rest %.2f ms",
             frametime_last_frame(), frametime_last(FRAMETIME_PASS_2D), frametime_last(FRAMETIME_NETWORK),
             frametime_last_rest());
    font_select(FONT_FIXEDSYS);
    float size = hud_text_fit(12.0F * unit, line, w - 8.0F * unit);
    glColor3f(1.0F, 1.0F, 1.0F);
    font_render(right - font_length(size, line), top, size, line);
    layout_add_text_right("timing", right, top, size, line);
}

// One line of the banner, its box's top at `top`, fitted to `width` and at
// most `size`; returns its bottom.
static float banner_line(const char* name, const char* text, float top, float size, float cx, float width) {
    size = hud_text_fit(size, text, width);
    struct layout_box b = layout_text_box(0.0F, 0.0F, size, text);
    float line = top - b.y1;
    font_centered(cx, line, size, text);
    layout_add_text_centred(name, cx, line, size, text);
    return line + b.y0;
}

// The highest gap of the band that the parts drawn this frame leave free
// and that is `need` tall; else the tallest gap. Tops and bottoms in y.
static void banner_gaps(struct layout_box band, float need, float* top, float* bottom) {
    static struct layout_box taken[LAYOUT_MAX_ENTRIES];
    int n = 0;
    for(int k = 0; k < layout_count(); k++) {
        struct layout_box b = layout_get(k)->box;
        if(layout_intersect(b, band))
            taken[n++] = b;
    }
    std::sort(taken, taken + n, [](const layout_box& a, const layout_box& b) { return a.y1 > b.y1; });
    float cursor = band.y1, best_top = band.y1, best_bottom = band.y1;
    for(int k = 0; k <= n; k++) {
        float floor = k < n ? std::max(taken[k].y1, band.y0) : band.y0;
        if(cursor - floor >= need) {
            *top = cursor, *bottom = floor;
            return;
        }
        if(cursor - floor > best_top - best_bottom)
            best_top = cursor, best_bottom = floor;
        if(k < n)
            cursor = std::min(cursor, taken[k].y0);
    }
    *top = best_top, *bottom = best_bottom;
}

void hud_banner_render(const char* first, const char* second) {
    const struct hud_places* p = &places_now;
    font_select(FONT_FIXEDSYS);
    float size = 16.0F * p->s, gap = 4.0F * p->s;
    float line = hud_text_height(size);
    float need = (second ? 2.0F * line + gap : line) + 2.0F * gap;
    // Where the frame left room: the recorded HUD keeps its places, and the
    // banner takes the highest gap of the centre band it fits in (or the
    // largest, shrunk to fit).
    float top, bottom;
    banner_gaps(p->centre, need, &top, &bottom);
    float k = std::min(1.0F, std::max(0.0F, top - bottom) / need);
    if(k * size < FONT_SIZE_MIN)
        return;
    float cx = (p->centre.x0 + p->centre.x1) / 2.0F, width = p->centre.x1 - p->centre.x0;
    glColor3f(1.0F, 1.0F, 0.4F);
    float under = banner_line("banner", first, top - gap * k, size * k, cx, width);
    if(second)
        banner_line("banner2", second, under - gap * k, size * k, cx, width);
    glColor3f(1.0F, 1.0F, 1.0F);
}
