#pragma once
// Where each element of the HUD and the menus went this frame: the 2D pass
// clears the registry (layout_begin) and every element that draws reports
// its rectangle by name. A test walks window sizes, UI scales and screens
// and asks layout_faults for overlaps and clipping, so a layout change that
// makes two parts collide fails at once instead of in a screenshot. The
// registry only records: drawing never reads it back. Main thread only.
//
// Rectangles are window pixels, origin bottom left, y up, as the 2D pass
// draws.

#include <cstddef>

struct layout_box {
    float x0, y0, x1, y1; // left, bottom, right, top
};

#define LAYOUT_NAME 40
struct layout_entry {
    char name[LAYOUT_NAME];
    struct layout_box box;
};

// Entries a frame keeps; later reports are dropped (and counted).
#define LAYOUT_MAX_ENTRIES 256

// Empties the registry for a window w x h pixels.
void layout_begin(float w, float h);
// Records a rectangle (corners in any order). A name "panel/part" marks a
// part that sits inside the element "panel": the two may overlap, and two
// parts of one panel may not. Names longer than LAYOUT_NAME - 1 are cut.
void layout_add(const char* name, float x0, float y0, float x1, float y1);
void layout_add_box(const char* name, struct layout_box box);
// The box of text as font_render draws it with the current face: the pen
// starts at x, the line's top at `top`; width is the measured length. The
// height is the ink of the face's tallest and deepest glyphs, so an outline
// or a descender is inside it.
struct layout_box layout_text_box(float x, float top, float size, const char* text);
// layout_text_box recorded under name; returns the box.
struct layout_box layout_add_text(const char* name, float x, float top, float size, const char* text);
// The same for text centred on x, and for text ending at x.
struct layout_box layout_add_text_centred(const char* name, float x, float top, float size, const char* text);
struct layout_box layout_add_text_right(const char* name, float x, float top, float size, const char* text);

int layout_count(void);
// Entry `index` of this frame, 0 <= index < layout_count().
const struct layout_entry* layout_get(int index);
// The entry of that name, or null.
const struct layout_entry* layout_find(const char* name);
// Reports dropped because the registry was full.
int layout_dropped(void);
// The window size given to layout_begin.
float layout_width(void);
float layout_height(void);

// True when the two boxes share area (touching edges do not count; a
// box of no area intersects nothing).
bool layout_intersect(struct layout_box a, struct layout_box b);
// True when b is inside a (edges included, with `slack` pixels to spare).
bool layout_contains(struct layout_box a, struct layout_box b, float slack);
// Faults of this frame: every pair of entries that overlap (a part and its
// own panel excepted), every entry outside the window, every dropped
// report. Describes them, one a line, into out (cut at size); returns their
// number.
int layout_faults(char* out, size_t size);
