#pragma once
// The in-game screen's 2D pass: the map-loading screen, or the match's
// heads-up display (team and weapon prompts, crosshair or scope, damage
// direction, health, the counter of the tool in hand, the block palette,
// spectator prompts and the respawn countdown with its beeps, the controls
// help, the aimed-at player's name, the exit prompt, the centred notice and
// the frame-rate and ping corner). Main thread only, inside display().

// One unit per pixel, origin bottom-left; scalef = window height / 600
// scales every size that follows the window (scalex is not used).
void hud_ingame_render_2D(float scalex, float scalef);

// Where the three prompts of a choice go (text centres x, line tops y),
// left to right, for text `widths` and a least `gap` between them in a
// window `w` wide: centred at w/4, w/2 and 3w/4 on the line at `top` where
// they fit; else the outer two move out just enough, never past the
// window's edges; when even that is not enough, one under the other at
// w/2, `line` apart.
struct hud_prompt_place {
    float x, y;
};
void hud_prompt_row_layout(float w, float top, float line, const float widths[3], float gap,
                           struct hud_prompt_place out[3]);

#include "layout.h"

// The band the open team or gun choice takes this frame (the lower part
// of the overview, or of the centre band in first person), the height its
// texts need there, and the squares its models stand in over the texts (2
// team figures or 3 guns; returns how many). The 3D pass draws the models
// into these squares; the 2D pass reports them.
struct layout_box hud_choice_band(void);
float hud_choice_text_height(void);
int hud_choice_slots(struct layout_box band, float text_height, float s, struct layout_box out[3]);
// Where the controls help goes in `room` at unit s (shrunk to fit).
struct layout_box hud_controls_box(struct layout_box room, float s);

// The author credit at the bottom of the loading screen.
extern const char* const hud_loading_credit;
