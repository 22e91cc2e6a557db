#include "frametime.h"

#include <GL/gl.h>

#include <chrono>
#include <cstdio>

#include "config.h"
#include "font.h"
#include "texture.h"

typedef std::chrono::steady_clock frametime_clock;

static struct {
    frametime_clock::time_point started[FRAMETIME_PHASES];
    double current[FRAMETIME_PHASES]; // ms so far in the frame being made
    frametime_clock::time_point frame_start;
    bool frame_started;
    // Ring of finished frames: phases and the whole frame, in ms.
    float history[FRAMETIME_HISTORY][FRAMETIME_PHASES + 1];
    int newest;
    int count;
    // Chunks-per-second window.
    frametime_clock::time_point second_start;
    int second_chunks_at_start;
    int chunks_per_second;
} frametime;

static double frametime_ms(frametime_clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// A software renderer rasterises when the frame is handed over (or on
// any glFinish), so without waiting for the GL a drawing phase counts only
// its submission, and the drawing itself lands in whatever waits next: the
// buffer swap. While the overlay is shown, each drawing phase starts and
// ends with everything submitted so far drawn, so its time holds its own
// drawing. That costs the overlap of drawing and submitting, a little
// frame time, only while somebody looks at the numbers.
static bool frametime_waits(int phase) {
    return settings.show_timing && phase != FRAMETIME_NETWORK;
}

void frametime_begin(int phase) {
    if(phase < 0 || phase >= FRAMETIME_PHASES)
        return;
    if(frametime_waits(phase))
        glFinish();
    frametime.started[phase] = frametime_clock::now();
}

void frametime_end(int phase) {
    if(phase < 0 || phase >= FRAMETIME_PHASES)
        return;
    if(frametime_waits(phase))
        glFinish();
    frametime.current[phase] += frametime_ms(frametime_clock::now() - frametime.started[phase]);
}

static void frametime_count_chunks(frametime_clock::time_point now, int chunks_uploaded) {
    double since = frametime_ms(now - frametime.second_start);
    if(frametime.count == 0 || since < 0.0) {
        frametime.second_start = now;
        frametime.second_chunks_at_start = chunks_uploaded;
    } else if(since >= 1000.0) {
        frametime.chunks_per_second = (int)((chunks_uploaded - frametime.second_chunks_at_start) * 1000.0 / since);
        frametime.second_start = now;
        frametime.second_chunks_at_start = chunks_uploaded;
    }
}

void frametime_frame(int chunks_uploaded) {
    frametime_clock::time_point now = frametime_clock::now();
    frametime_count_chunks(now, chunks_uploaded);
    int slot = (frametime.newest + 1) % FRAMETIME_HISTORY;
    float* row = frametime.history[slot];
    // The world pass contains the uploads; each is shown on its own.
    double world = frametime.current[FRAMETIME_WORLD] - frametime.current[FRAMETIME_UPLOAD];
    frametime.current[FRAMETIME_WORLD] = world > 0.0 ? world : 0.0;
    for(int k = 0; k < FRAMETIME_PHASES; k++) {
        row[k] = (float)frametime.current[k];
        frametime.current[k] = 0.0;
    }
    row[FRAMETIME_PHASES] = frametime.frame_started ? (float)frametime_ms(now - frametime.frame_start) : 0.0F;
    frametime.frame_start = now;
    frametime.frame_started = true;
    frametime.newest = slot;
    if(frametime.count < FRAMETIME_HISTORY)
        frametime.count++;
}

double frametime_last(int phase) {
    if(phase < 0 || phase >= FRAMETIME_PHASES || frametime.count == 0)
        return 0.0;
    return frametime.history[frametime.newest][phase];
}

double frametime_last_frame(void) {
    return frametime.count ? frametime.history[frametime.newest][FRAMETIME_PHASES] : 0.0;
}

double frametime_last_rest(void) {
    if(frametime.count == 0)
        return 0.0;
    const float* row = frametime.history[frametime.newest];
    double rest = row[FRAMETIME_PHASES];
    for(int p = 0; p < FRAMETIME_PHASES; p++)
        rest -= row[p];
    return rest > 0.0 ? rest : 0.0;
}

int frametime_chunks_per_second(void) {
    return frametime.chunks_per_second;
}

static const char* const frametime_names[FRAMETIME_PHASES] = {"world", "uploads", "3D overlay", "2D pass",
                                                              "network"};
static const float frametime_colors[FRAMETIME_PHASES + 1][3] = {
    {0.3F, 0.9F, 0.3F}, {1.0F, 0.9F, 0.2F}, {0.3F, 0.8F, 1.0F}, {1.0F, 0.4F, 1.0F}, {1.0F, 0.3F, 0.3F},
    {0.6F, 0.6F, 0.6F}, // the rest of the frame (swap, sleep, sound)
};

// One bar a frame, oldest on the left, phases stacked from the bottom and
// the rest of the frame in grey; 1 ms is s pixels high, capped at 50 ms.
static void frametime_graph(float right, float bottom, float s) {
    const float bar = 1.0F;
    float left = right - (float)FRAMETIME_HISTORY * bar;
    for(int k = 0; k < frametime.count; k++) {
        int slot = (frametime.newest - k + FRAMETIME_HISTORY) % FRAMETIME_HISTORY;
        const float* row = frametime.history[slot];
        float x = right - (k + 1) * bar;
        float y = bottom, used = 0.0F;
        for(int p = 0; p <= FRAMETIME_PHASES; p++) {
            float ms = p < FRAMETIME_PHASES ? row[p] : row[FRAMETIME_PHASES] - used;
            used += p < FRAMETIME_PHASES ? row[p] : 0.0F;
            float h = ms > 0.0F ? ms * s : 0.0F;
            if(y + h > bottom + 50.0F * s)
                h = bottom + 50.0F * s - y;
            if(h <= 0.0F)
                continue;
            glColor3fv(frametime_colors[p]);
            texture_draw_empty(x, y + h, bar, h);
            y += h;
        }
    }
    glColor3f(0.4F, 0.4F, 0.4F);
    // Guides at 16.7 ms (60 fps) and 33.3 ms (30 fps).
    texture_draw_empty(left, bottom + 16.7F * s + 1.0F, (float)FRAMETIME_HISTORY * bar, 1.0F);
    texture_draw_empty(left, bottom + 33.3F * s + 1.0F, (float)FRAMETIME_HISTORY * bar, 1.0F);
}

// Text lines over the graph: the phases, the rest, the frame, the chunks
// and what the numbers are.
#define FRAMETIME_LINES (FRAMETIME_PHASES + 4)

float frametime_height(float s) {
    return FRAMETIME_LINES * 12.0F * s + 58.0F * s;
}

void frametime_box(float s, float right, float top, float box[4]) {
    float width = (float)FRAMETIME_HISTORY + 8.0F * s;
    box[0] = right - width + 4.0F * s;
    box[1] = top - frametime_height(s) + 4.0F * s;
    box[2] = right + 4.0F * s;
    box[3] = top + 4.0F * s;
}

void frametime_render(float s, float right, float top) {
    float size = 12.0F * s;
    char text[64];
    // A dark backdrop keeps the numbers readable over a bright sky.
    float box[4];
    frametime_box(s, right, top, box);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glColor4f(0.0F, 0.0F, 0.0F, 0.5F);
    texture_draw_empty(box[0], box[3], box[2] - box[0], box[3] - box[1]);
    glDisable(GL_BLEND);
    font_select(FONT_FIXEDSYS);
    for(int p = 0; p < FRAMETIME_PHASES; p++) {
        glColor3fv(frametime_colors[p]);
        snprintf(text, sizeof(text), "%s %.2f ms", frametime_names[p], frametime_last(p));
        font_render(right - font_length(size, text), top - p * size, size, text);
    }
    glColor3fv(frametime_colors[FRAMETIME_PHASES]);
    snprintf(text, sizeof(text), "rest %.2f ms", frametime_last_rest());
    font_render(right - font_length(size, text), top - (float)FRAMETIME_PHASES * size, size, text);
    glColor3f(1.0F, 1.0F, 1.0F);
    snprintf(text, sizeof(text), "frame %.2f ms", frametime_last_frame());
    font_render(right - font_length(size, text), top - (float)(FRAMETIME_PHASES + 1) * size, size, text);
    snprintf(text, sizeof(text), "chunks meshed %i/s", frametime_chunks_per_second());
    font_render(right - font_length(size, text), top - (float)(FRAMETIME_PHASES + 2) * size, size, text);
    glColor3fv(frametime_colors[FRAMETIME_PHASES]);
    const char* label = "phase times include drawing";
    font_render(right - font_length(size, label), top - (float)(FRAMETIME_PHASES + 3) * size, size, label);
    frametime_graph(right, top - (float)FRAMETIME_LINES * size - 50.0F * s, s);
    glColor3f(1.0F, 1.0F, 1.0F);
}
