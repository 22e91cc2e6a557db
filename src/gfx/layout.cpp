/*
 * Collects the named boxes of one screen and reports those that leave the window, stick out of
 * their panel or overlap. layout_begin empties the one static list and sets the window size, the
 * add functions append to it, and layout_faults then checks the whole list. Slashes in the names
 * carry the structure: "menu/list" lies in the panel "menu", and such pairs may overlap. The y
 * axis points up, so text reaches down from its top.
 */
#include "layout.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "font.h"

static struct {
    struct layout_entry entries[LAYOUT_MAX_ENTRIES];
    int count;
    int dropped;
    float w, h;
} layout;

void layout_begin(float w, float h) {
    // Only the counters are reset. Pointers from layout_get or layout_find still point into the
    // array, but the next reports overwrite what they show.
    layout.count = 0;
    layout.dropped = 0;
    layout.w = w;
    layout.h = h;
}

void layout_add(const char* name, float x0, float y0, float x1, float y1) {
    if(layout.count >= LAYOUT_MAX_ENTRIES) {
        layout.dropped++;
        return;
    }
    struct layout_entry* e = &layout.entries[layout.count++];
    // A name too long for the field is cut, and later look-ups compare with the cut form.
    snprintf(e->name, sizeof(e->name), "%s", name);
    // Corners may come in either order: (10, 40) and (30, 20) are stored as 10, 20, 30, 40. The
    // comparisons further down rely on x0 <= x1 and y0 <= y1.
    e->box = {std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1)};
}

void layout_add_box(const char* name, struct layout_box box) {
    layout_add(name, box.x0, box.y0, box.x1, box.y1);
}

// How far the face's glyphs reach above and below the line's top at this
// size; font_render puts the baseline 0.75 size under the top.
static void text_extent(float size, float* above, float* below) {
    *above = 0.0F;
    *below = size;
    // Without a font of this size the extent stays at the plain line, nothing above and `size`
    // below.
    struct font_entry* entry = font_find(size);
    if(!entry)
        return;
    float ascent = 0.0F, descent = 0.0F;
    // Measures all visible ASCII characters and not the text itself, so each line of one size gets
    // the same height whatever it says.
    for(int c = ' ' + 1; c < 127; c++) {
        const struct font_glyph* g = &entry->chardata[c - 31];
        if(g->y1 <= g->y0)
            continue;
        ascent = std::max(ascent, -g->yoff);
        descent = std::max(descent, g->yoff + (float)(g->y1 - g->y0));
    }
    // With size 20 the baseline is 15 under the top. A glyph with yoff -16 and height 20 gives
    // ascent 16 and descent 4, so the text reaches 1 above the top and 19 below it.
    float baseline = 0.75F * size;
    *above = std::max(0.0F, ascent - baseline);
    *below = baseline + descent;
}

struct layout_box layout_text_box(float x, float top, float size, const char* text) {
    float above, below;
    text_extent(size, &above, &below);
    return {x, top - below, x + font_length(size, text), top + above};
}

struct layout_box layout_add_text(const char* name, float x, float top, float size, const char* text) {
    struct layout_box b = layout_text_box(x, top, size, text);
    layout_add_box(name, b);
    return b;
}

struct layout_box layout_add_text_centred(const char* name, float x, float top, float size, const char* text) {
    // A text 60 wide centred at x = 100 runs from 70 to 130; the right-aligned variant would run
    // from 40 to 100.
    return layout_add_text(name, x - font_length(size, text) / 2.0F, top, size, text);
}

struct layout_box layout_add_text_right(const char* name, float x, float top, float size, const char* text) {
    return layout_add_text(name, x - font_length(size, text), top, size, text);
}

int layout_count(void) {
    return layout.count;
}

const struct layout_entry* layout_get(int index) {
    // The index is not checked: it must be from 0 to layout_count() - 1.
    return &layout.entries[index];
}

const struct layout_entry* layout_find(const char* name) {
    for(int k = 0; k < layout.count; k++)
        if(!strcmp(layout.entries[k].name, name))
            return &layout.entries[k];
    return nullptr;
}

int layout_dropped(void) {
    return layout.dropped;
}

float layout_width(void) {
    return layout.w;
}

float layout_height(void) {
    return layout.h;
}

bool layout_intersect(struct layout_box a, struct layout_box b) {
    // Strict comparisons: boxes that only share an edge, such as 0..10 and 10..20, do not overlap,
    // and a box without width or height overlaps nothing.
    return a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1 && a.x0 < a.x1 && a.y0 < a.y1 && b.x0 < b.x1 &&
           b.y0 < b.y1;
}

bool layout_contains(struct layout_box a, struct layout_box b, float slack) {
    return b.x0 >= a.x0 - slack && b.y0 >= a.y0 - slack && b.x1 <= a.x1 + slack && b.y1 <= a.y1 + slack;
}

// "a" is "b"'s panel, or its panel's panel.
static bool is_ancestor(const char* a, const char* b) {
    size_t n = strlen(a);
    // The slash test keeps "menu" from counting as the panel of "menubar". Equal names are not
    // ancestors of each other, so two entries of one name are still tested for overlap.
    return strncmp(a, b, n) == 0 && b[n] == '/';
}

// The nearest panel of the entry that was reported, or null.
static const struct layout_entry* parent_of(const char* name) {
    char path[LAYOUT_NAME];
    snprintf(path, sizeof(path), "%s", name);
    // Cuts one part off the end each round: "a/b/c" tries "a/b", then "a". A panel that was not
    // reported is stepped over in favour of the next one out.
    for(char* cut = strrchr(path, '/'); cut; cut = strrchr(path, '/')) {
        *cut = 0;
        const struct layout_entry* e = layout_find(path);
        if(e)
            return e;
    }
    return nullptr;
}

struct fault_text {
    char* out;
    size_t size, used;
    int count;
};

static void fault(struct fault_text* t, const char* what, const struct layout_entry* a, const struct layout_entry* b) {
    // Counted before the buffer is looked at, so the total is right even with no buffer or a full
    // one.
    t->count++;
    if(!t->out || t->used + 1 >= t->size)
        return;
    const struct layout_box p = a->box;
    int n;
    if(b)
        n = snprintf(t->out + t->used, t->size - t->used, "%s %s (%.0f,%.0f-%.0f,%.0f) and %s (%.0f,%.0f-%.0f,%.0f)\n",
                     what, a->name, p.x0, p.y0, p.x1, p.y1, b->name, b->box.x0, b->box.y0, b->box.x1, b->box.y1);
    else
        n = snprintf(t->out + t->used, t->size - t->used, "%s %s (%.0f,%.0f-%.0f,%.0f) in %.0f x %.0f\n", what, a->name,
                     p.x0, p.y0, p.x1, p.y1, layout.w, layout.h);
    // snprintf returns the length it wanted, which may exceed the room. With size 100, used 80 and
    // a line of 40, `used` becomes 99, and the test above then stops further writing.
    t->used = std::min(t->size - 1, t->used + (size_t)std::max(n, 0));
}

int layout_faults(char* out, size_t size) {
    struct fault_text t = {out, size, 0, 0};
    if(out && size)
        out[0] = 0;
    const struct layout_box window = {0.0F, 0.0F, layout.w, layout.h};
    for(int i = 0; i < layout.count; i++) {
        const struct layout_entry* a = &layout.entries[i];
        // Half a pixel of rounding is not clipping.
        if(!layout_contains(window, a->box, 0.5F))
            fault(&t, "outside", a, nullptr);
        const struct layout_entry* parent = parent_of(a->name);
        if(parent && !layout_contains(parent->box, a->box, 0.5F))
            fault(&t, "sticks out of its panel:", a, parent);
        // Starting behind i tests each pair once and no entry against itself.
        for(int j = i + 1; j < layout.count; j++) {
            const struct layout_entry* b = &layout.entries[j];
            if(is_ancestor(a->name, b->name) || is_ancestor(b->name, a->name))
                continue;
            if(layout_intersect(a->box, b->box))
                fault(&t, "overlap:", a, b);
        }
    }
    if(layout.dropped > 0) {
        // Counts as one fault however many reports were dropped, so a list that was not checked in
        // full never returns 0.
        t.count++;
        if(out && t.used + 1 < size)
            snprintf(out + t.used, size - t.used, "%i reports dropped\n", layout.dropped);
    }
    return t.count;
}
