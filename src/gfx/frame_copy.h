#pragma once
// A copy of the window's picture, colour and depth exactly, kept in a
// framebuffer object and put back into the window later: a frame whose
// slow part has not changed since the copy starts from the copy instead
// of drawing that part again. Main thread only, with the GL context
// current, while drawing goes to the window (not off-screen).

// Copies the window's back buffer (width x height, its size) into the
// copy. False, the copy dropped, when the driver cannot do it exactly: no
// framebuffer objects, a multisampled window, or a depth buffer whose
// format no framebuffer object matches; the reason is logged once.
bool frame_copy_store(int width, int height);
// Puts the copy back into the window's back buffer: true when one of that
// size is held.
bool frame_copy_restore(int width, int height);
// Frees the copy.
void frame_copy_drop(void);
// Makes the copying ready before the first copy is needed: a software
// renderer compiles its code for each kind of copy (colour or depth, into
// the copy or back) the first time, 10-40 ms each on two cores, which
// would all fall on the first frame that keeps a picture. Each call does
// one of those copies, so that they spread over frames with time to spare
// (a loading screen's); the last one frees the buffers again. It
// overwrites the window's back buffer: call it before the frame's clear.
// True once all is done, or when no copy can be made.
bool frame_copy_warm(int width, int height);
