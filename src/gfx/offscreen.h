#pragma once
// A picture of any size drawn without the window: a framebuffer object
// with a colour and a depth buffer that every later draw call goes into
// until offscreen_end. Used for exporting video, where the picture's size
// is the video's and the window may be hidden or smaller than it. Main
// thread only, with the GL context current.

#include <cstdint>
#include <vector>

// Binds a target of width x height (replacing one made before) and sets the
// viewport to it. False, with the reason in the log, when the driver has no
// framebuffer objects (before GL 3.0 and without the extension) or refuses
// the size.
bool offscreen_begin(int width, int height);
// Draws to the window again and frees the target.
void offscreen_end(void);
// While paused, drawing goes to the window (a progress screen between two
// pictures of the target); the target stays.
void offscreen_pause(bool paused);
// True while draw calls go into the target (begun and not paused).
bool offscreen_drawing(void);
// Reads what was drawn into `rgba` (top row first, 4 bytes a pixel),
// resized to the target. Without a target, the window's back buffer.
void offscreen_read(int width, int height, std::vector<uint8_t>* rgba);
