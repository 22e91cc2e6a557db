#pragma once
// The regions of the match HUD, measured from the window's edges each frame
// so that its parts never meet at any window size or UI scale:
//
//   kill feed (top left)                         minimap (top right)
//                                                timing overlay under it
//        centre band: notices, prompts, death text, choices
//   chat (left, above the bottom row)
//   bottom row: ping/fps corner (left), health (centre), tool and palette
//   (right)
//
// The score view and the big map take the view region (the chat and the
// kill feed give way while one is open); the overview camera's screen
// (controls help, team lists, the choices) takes the whole window. Main
// thread only; reads settings, the camera mode and the screen state.

#include "layout.h"

struct hud_places {
    float w, h, s; // window pixels and the HUD's size unit
    float margin;  // the gap kept between regions
    float text;    // size of the chat and kill-feed lines (small-print face)
    float pitch;   // their line pitch
    struct layout_box bottom;   // the bottom row's band
    struct layout_box corner;   // ping and frame rate, left in the bottom row
    struct layout_box minimap;  // the minimap's frame
    struct layout_box timing;   // the frame timing overlay (when on)
    float timing_s;             // the size unit it is drawn with
    struct layout_box marker;   // the carried objective's slot
    struct layout_box killfeed; // the kill feed's lines
    struct layout_box chat;     // the chat's lines and its input line
    struct layout_box centre;   // the band of the centred texts
    struct layout_box view;     // the score view's and the big map's region
};

// A replay is playing (set and cleared by the player of recordings). The
// layout does not change for it: a replayed frame shows the HUD where the
// live one did.
extern bool hud_banner_shown;
// The replay's banner lines (the second may be null), centred in the
// highest gap of the centre band the frame's parts left free (shrunk when
// none is tall enough), reported as "banner" and "banner2". Inside the
// frame, after the 2D pass.
void hud_banner_render(const char* first, const char* second);

// The HUD unit for a window w x h at UI scale `ui`: height / 600 times the
// scale, but never more than keeps a 640 x 480 unit frame in the window.
float hud_unit(float w, float h, float ui);
// The regions for the window of `settings` at unit s.
void hud_places_compute(float w, float h, float s, struct hud_places* out);
// The regions of this frame: computed at the start of the in-game 3D and
// 2D passes from settings.
const struct hud_places* hud_places_now(void);
void hud_places_update(float s);

// The frame timing overlay: over the match under the minimap (reported as
// "timing"), over a menu in the top-right corner.
void hud_timing_render(float unit);

// A column of centred items, top to bottom, in a band: the items are
// measured first (hud_stack_add with their height at full size), then
// hud_stack_fit gives the factor that makes all of them fit the band (at
// most 1), and hud_stack_next hands out each item's top in order.
#define HUD_STACK_ITEMS 16
struct hud_stack {
    struct layout_box band;
    float heights[HUD_STACK_ITEMS];
    int count, next;
    float gap, k, y;
};
void hud_stack_begin(struct hud_stack* st, struct layout_box band, float gap);
void hud_stack_add(struct hud_stack* st, float height);
// The shrink factor; places the column's top so that it is centred in the
// band.
float hud_stack_fit(struct hud_stack* st);
// The top of the next item (in the added order).
float hud_stack_next(struct hud_stack* st);

// A text size rounded down to half a pixel (at least the font's least):
// sizes derived from changing fractions stay a small set to bake.
float hud_size_step(float size);
// The size at which text fits `width`, at most `size` (in half-pixel steps
// when it has to shrink).
float hud_text_fit(float size, const char* text, float width);
// The ink height of a line of text at size in the current face.
float hud_text_height(float size);
