#pragma once
// The lasting recording sign: a red dot and "REC" at the left edge of the
// match's screen for as long as a recording is written. The recorder (a
// layer above the screens) says when it starts and stops. Main thread
// only.

struct hud_frame;

void hud_rec_show(bool on);
bool hud_rec_shown(void);
// Draws the sign when on and reports it to the layout registry as
// "corner/rec", at the right end of the bottom row's corner, beside the
// ping and fps lines.
void hud_rec_draw(const struct hud_frame* f);
