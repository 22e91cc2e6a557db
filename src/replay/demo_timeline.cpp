/*
 * Reads a recording in slices of limited time, gathers its length and marks in one static state,
 * and draws them as a bar. demo_timeline_open resets the state, and demo_timeline_scan is then
 * called until it returns true; length and marks can be read meanwhile and grow as it goes.
 * Drawing and hit test take the same rectangle from demo_timeline_place, so a click lands on the
 * time drawn there.
 */
#include "demo_timeline.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>

#include "demo_file.h"
#include "layout.h"
#include "log.h"
#include "packet.h"
#include "texture.h"
#include "window.h"

static struct {
    struct demo_reader* reader;
    bool complete;
    bool clock_seen;
    double first_clock;
    double last_clock;
    double length;
    int mark_count;
    struct demo_timeline_mark marks[DEMO_TIMELINE_MARKS];
} timeline;

// Clears the length and the marks along with the reader, so mark pointers handed out earlier no
// longer describe anything.
void demo_timeline_close(void) {
    if(timeline.reader)
        demo_reader_close(timeline.reader);
    timeline = {};
}

void demo_timeline_open(const char* path) {
    demo_timeline_close();
    char error[256] = "";
    struct demo_header header;
    timeline.reader = demo_reader_open(path, &header, error, sizeof(error));
    // A file that does not open counts as fully read, with length 0 and no marks, so the scan does
    // not touch the null reader.
    timeline.complete = !timeline.reader;
}

// A packet record brings no time of its own here, so the mark takes the length so far, which is
// the time of the latest frame.
static void timeline_mark(uint8_t kind) {
    if(timeline.mark_count < DEMO_TIMELINE_MARKS)
        timeline.marks[timeline.mark_count++] = {(float)timeline.length, kind};
}

// Frame clocks that are not finite or run backwards mean nothing on a
// timeline; the length only ever grows.
static void timeline_frame(const struct demo_record* r) {
    double clock = demo_get_f64(r->data);
    if(!std::isfinite(clock))
        return;
    if(!timeline.clock_seen) {
        timeline.clock_seen = true;
        timeline.first_clock = clock;
    }
    // Clocks 100, 103, 101 and 105 give lengths 0, 3, 3 and 5.
    timeline.length = std::max(timeline.length, clock - timeline.first_clock);
}

static void timeline_packet(const struct demo_record* r) {
    if(r->length == 0)
        return;
    switch(r->data[0]) {
        case PACKET_KILL_ACTION: timeline_mark(DEMO_MARK_KILL); break;
        case PACKET_INTEL_CAPTURE:
        case PACKET_TERRITORY_CAPTURE: timeline_mark(DEMO_MARK_CAPTURE); break;
        default: break;
    }
}

// The end of the file and a damaged record both finish the scan and keep what was gathered. The
// clock is also read before the first record, so a budget of zero reads nothing.
bool demo_timeline_scan(double seconds) {
    if(timeline.complete)
        return true;
    double until = window_time() + seconds;
    struct demo_record r;
    // The clock is read every few records: a file of tiny records must not
    // spend the budget on reading the clock.
    for(int k = 0;; k++) {
        if(k % 64 == 0 && window_time() >= until)
            return false;
        if(demo_reader_next(timeline.reader, &r) != 1)
            break;
        if(r.kind == DEMO_FRAME)
            timeline_frame(&r);
        else if(r.kind == DEMO_PACKET)
            timeline_packet(&r);
    }
    demo_reader_close(timeline.reader);
    timeline.reader = nullptr;
    timeline.complete = true;
    return true;
}

double demo_timeline_length(void) {
    return timeline.length;
}

bool demo_timeline_complete(void) {
    return timeline.complete;
}

int demo_timeline_mark_count(void) {
    return timeline.mark_count;
}

const struct demo_timeline_mark* demo_timeline_mark_at(int index) {
    return index >= 0 && index < timeline.mark_count ? &timeline.marks[index] : nullptr;
}

// Drawing -----------------------------------------------------------------------

struct demo_timeline_bar demo_timeline_place(float window_width, float s) {
    // Along the bottom edge, thick enough to aim at even in a small window.
    float height = std::max(7.0F * s, 5.0F);
    float margin = 8.0F * s;
    return {margin, 1.0F, window_width - margin, 1.0F + height};
}

// The floor on the length avoids a division by zero before the first frames are read. A position
// beyond the part scanned so far is pinned to the right end.
static float timeline_x(const struct demo_timeline_bar* bar, double seconds) {
    double length = std::max(timeline.length, 1e-3);
    return bar->x0 + (float)(std::clamp(seconds / length, 0.0, 1.0)) * (bar->x1 - bar->x0);
}

static void timeline_rect(float x0, float y0, float x1, float y1) {
    texture_draw_empty(x0, y1, x1 - x0, y1 - y0);
}

void demo_timeline_draw(const struct demo_timeline_bar* bar, double position) {
    float h = bar->y1 - bar->y0;
    glEnable(GL_BLEND);
    glColor4f(0.0F, 0.0F, 0.0F, 0.55F);
    timeline_rect(bar->x0, bar->y0, bar->x1, bar->y1);
    glColor4f(1.0F, 1.0F, 1.0F, 0.85F);
    // The played part fills the middle 40 percent of the height, so the full-height marks stand
    // out over it.
    timeline_rect(bar->x0, bar->y0 + h * 0.3F, timeline_x(bar, position), bar->y1 - h * 0.3F);
    for(int k = 0; k < timeline.mark_count; k++) {
        const struct demo_timeline_mark* m = &timeline.marks[k];
        float x = timeline_x(bar, m->at);
        if(m->kind == DEMO_MARK_KILL)
            glColor4f(1.0F, 0.35F, 0.3F, 1.0F);
        else
            glColor4f(1.0F, 0.85F, 0.2F, 1.0F);
        timeline_rect(x - h * 0.15F, bar->y0, x + h * 0.15F, bar->y1);
    }
    glColor4f(1.0F, 1.0F, 1.0F, 1.0F);
    glDisable(GL_BLEND);
    layout_add("replay timeline", bar->x0, bar->y0, bar->x1, bar->y1);
}

// Inverse of timeline_x, with y counted from the bottom. For a bar from x 8 to 792, x = 400 gives
// 392 / 784, half the length. With its top at 8 and a height of 7, clicks up to y = 22 count.
double demo_timeline_time_at(const struct demo_timeline_bar* bar, float x, float y) {
    // A little above the bar still counts: it is thin.
    float reach = (bar->y1 - bar->y0) * 2.0F;
    if(x < bar->x0 || x > bar->x1 || y < bar->y0 || y > bar->y1 + reach)
        return -1.0;
    return (double)(x - bar->x0) / std::max(bar->x1 - bar->x0, 1.0F) * timeline.length;
}
