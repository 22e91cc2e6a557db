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
