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

// The author credit at the bottom of the loading screen.
extern const char* const hud_loading_credit;
