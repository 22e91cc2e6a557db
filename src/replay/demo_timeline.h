#pragma once
// The timeline of the recording being played: its length and the moments
// that matter (kills and captures), read from the file by a reader of its
// own a few milliseconds a frame, so that a long or damaged file never
// stalls a frame; and the bar along the bottom of a replay that shows them
// with the time played, and turns a click or a drag into a jump. Main
// thread only.

#include <cstdint>

#define DEMO_TIMELINE_MARKS 512

enum {
    DEMO_MARK_KILL,
    DEMO_MARK_CAPTURE, // an intel or a territory
};

struct demo_timeline_mark {
    float at; // recorded seconds from the first frame
    uint8_t kind;
};

// Starts reading `path` (a recording that opened); an earlier one is
// closed. Marks past DEMO_TIMELINE_MARKS are dropped.
void demo_timeline_open(const char* path);
void demo_timeline_close(void);
// Reads on for at most `seconds`; true once the whole file has been read.
bool demo_timeline_scan(double seconds);
// The last frame's time so far (the recording's length once scanned).
double demo_timeline_length(void);
bool demo_timeline_complete(void);
int demo_timeline_mark_count(void);
const struct demo_timeline_mark* demo_timeline_mark_at(int index);

// The bar in the 2D pass's window pixels (origin bottom left): along the
// bottom edge, at the size unit s.
struct demo_timeline_bar {
    float x0, y0, x1, y1;
};
struct demo_timeline_bar demo_timeline_place(float window_width, float s);
// Draws the bar with `position` played (recorded seconds).
void demo_timeline_draw(const struct demo_timeline_bar* bar, double position);
// The recorded seconds under window pixel x on the bar (clamped to the
// recording), or -1 when (x, y) is not on it.
double demo_timeline_time_at(const struct demo_timeline_bar* bar, float x, float y);
