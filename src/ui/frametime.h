#pragma once
// Per-frame phase times and the frame timing overlay: milliseconds of the
// world, chunk uploads, the 3D overlay, the 2D pass and the network per
// frame, chunks meshed per second, and a graph of the last few seconds.
// The frame loop brackets each phase with frametime_begin/end and closes
// every frame with frametime_frame. While the overlay is shown
// (settings.show_timing) every drawing phase begins and ends with a
// glFinish, so that the GL's drawing of a phase counts in that phase and
// not in the buffer swap where a software renderer would do it; the
// overlay says so. Main thread only.
//
// One module with the screens (ui): the numbers are measured for the
// overlay alone, and nothing below the frame loop reads them.

enum {
    FRAMETIME_WORLD = 0,      // the 3D world pass, without the uploads inside it
    FRAMETIME_UPLOAD = 1,     // finished chunk meshes handed to GL
    FRAMETIME_OVERLAY_3D = 2, // the screen's render_3D
    FRAMETIME_PASS_2D = 3,    // the screen's render_2D
    FRAMETIME_NETWORK = 4,    // network_update
    FRAMETIME_PHASES = 5,
};

// Frames the graph keeps (a few seconds at usual rates).
#define FRAMETIME_HISTORY 256

void frametime_begin(int phase);
// Adds the time since the phase's frametime_begin to this frame's share.
void frametime_end(int phase);
// Ends the frame: its phase times and its whole length go into the
// history; `chunks_uploaded` is the running count of uploaded meshes.
void frametime_frame(int chunks_uploaded);
// Milliseconds of the phase in the last finished frame.
double frametime_last(int phase);
// Milliseconds of the whole last finished frame.
double frametime_last_frame(void);
// What the last finished frame spent outside the phases (the swap, the
// frame cap's wait, sound), in milliseconds.
double frametime_last_rest(void);
// Chunk meshes uploaded per second, over the last whole second.
int frametime_chunks_per_second(void);
// Draws the numbers and the graph with their right edge at `right` and the
// first line's top at `top`; s is the size unit. 2D pass state expected.
void frametime_render(float s, float right, float top);
// The rectangle frametime_render fills (its dark backdrop, which holds
// the numbers and the graph) as left, bottom, right, top; and its height.
void frametime_box(float s, float right, float top, float box[4]);
float frametime_height(float s);
