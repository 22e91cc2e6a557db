#include "redraw.h"

#include <cmath>

static struct {
    bool stale = true;     // invalidated since the last drawn frame
    bool animating;        // a drawing of the frame being drawn moves
    double drawn_step = -1.0; // drift step of the last drawn frame
    unsigned long drawn;
} redraw;

static double redraw_step(double now) {
    return std::floor(now * REDRAW_DRIFT_STEPS);
}

void redraw_invalidate(void) {
    redraw.stale = true;
}

void redraw_animate(void) {
    redraw.animating = true;
}

bool redraw_due(double now) {
    return redraw.stale || redraw.animating || redraw_step(now) != redraw.drawn_step;
}

void redraw_begin(double now) {
    redraw.stale = false;
    redraw.animating = false;
    redraw.drawn_step = redraw_step(now);
    redraw.drawn++;
}

double redraw_next(double now) {
    double next = (redraw_step(now) + 1.0) / REDRAW_DRIFT_STEPS - now;
    return next > 0.0 ? next : 0.0;
}

double redraw_drift_clock(double now) {
    return redraw_step(now) / REDRAW_DRIFT_STEPS;
}

unsigned long redraw_drawn_count(void) {
    return redraw.drawn;
}
