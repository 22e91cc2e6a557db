#pragma once
// A labelled button placed by its measured size: a dark box around the
// label's width plus padding, lighter while the mouse is on it. The menus'
// new controls (Cancel, Refresh, Quit, OK) share it, so that each reports
// the rectangle it covers. Main thread only, inside render_2D or a mouse
// handler.

// A rectangle in drawing coordinates (y up from the bottom left): left
// edge x, top edge y, width and height.
struct hud_rect {
    float x, y, w, h;
};

// The button of `label` at text size `size` (pixels), centred on
// centre_x with its top at `top`.
struct hud_rect hud_button_place(float centre_x, float top, float size, const char* label);
// The same, its right edge at `right`.
struct hud_rect hud_button_place_right(float right, float top, float size, const char* label);
// Draws the box and the label (`hovered` lights the box) and reports the
// box to the layout registry under `name`.
void hud_button_draw(const char* name, const struct hud_rect* r, float size, const char* label, bool hovered);
// The window position (x right, y down from the top, as the mouse reports
// it) lies in the rectangle.
bool hud_rect_hit(const struct hud_rect* r, double x, double y);
// The mouse lies in the rectangle now.
bool hud_rect_hovered(const struct hud_rect* r);
