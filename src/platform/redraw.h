#pragma once
// Which frames of a menu (a screen without the world under it) are drawn.
// Its picture changes only when input arrives, when the drifting
// background has moved one more whole pixel (REDRAW_DRIFT_STEPS times a
// second), when something else invalidates it (a new screen, a resize, the
// window shown again) or while something on it moves smoothly (a drawing
// that animates says so every frame with redraw_animate). Every other
// frame is not drawn: the window keeps the last picture. Main thread only.

// The background moves one pixel per step.
#define REDRAW_DRIFT_STEPS 16

// The picture is stale: the next frame is drawn.
void redraw_invalidate(void);
// Something drawn in this frame moves smoothly: the next frame is drawn as
// well (at the menus' frame cap).
void redraw_animate(void);
// Whether the frame starting at `now` (window_time seconds) is drawn.
bool redraw_due(double now);
// The frame starting at `now` is about to be drawn: what made it due is
// used up (redraw_animate during its drawing makes the next one due).
void redraw_begin(double now);
// Seconds from `now` until the next drift step, when the next frame is due
// at the latest (input comes earlier).
double redraw_next(double now);
// `now` held at its last whole drift step: the clock the background
// drifts by, so that it changes only at the steps.
double redraw_drift_clock(double now);
// Frames begun with redraw_begin since start-up.
unsigned long redraw_drawn_count(void);
