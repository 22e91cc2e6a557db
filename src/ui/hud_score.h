#pragma once
// The score view (ping, team scores, the players in their team columns)
// and the territory capture bar of the in-game 2D pass. Main thread only,
// inside the in-game render_2D; both read the player table and gamestate
// without changing them.

#include <cstdint>

struct hud_frame;

#include "layout.h"

// Drawn in `view` while the score binding is held: the ping over the middle
// column of the spectators, the two teams at its sides, all shrunk to fit.
void hud_score_render(const struct hud_frame* f, struct layout_box view);
// The two team columns (score and players) in their boxes, and the others
// in `middle` when `spectators`.
void hud_score_columns(const struct hud_frame* f, struct layout_box first, struct layout_box second,
                       struct layout_box middle, bool spectators);
// The bar of the capture under way in territory control, while the local
// player stands near the territory, centred in band with its top at `top`;
// nothing otherwise.
void hud_capture_bar_render(struct layout_box band, float top, float height);

// One row of the player list: a connected player and its score.
struct hud_score_row {
    uint8_t id;
    int32_t score;
};
// Fills rows (room for 256) with the connected players, highest score
// first, equal scores in slot order; returns how many.
int hud_score_rows(struct hud_score_row* rows);
// The two "%i-%i" score texts of the match (team 1's, team 2's); false in
// a mode that shows none.
bool hud_score_texts(char* first, char* second, int size);
// The fraction of the capture bar shown now, or a negative value while no
// bar is shown (no capture, the capturers own it already, it is complete,
// or the local player is not near).
float hud_capture_fraction(float now);
