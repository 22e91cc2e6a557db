#pragma once
// Pictures of the window: the framebuffer being drawn read back and written
// as a PNG file, for the screenshot key (into the screenshots folder, with a
// chat line) and for a recording's digest (at the path it names). Every
// screenshot the program writes goes through here. Main thread only, with
// the GL context current.

// Writes the framebuffer being drawn (settings.xres x settings.yres) as a
// PNG file at `path`; false (and a warning) when it cannot.
bool screenshot_write(const char* path);
// The screenshot key: writes <screenshots folder>/<calendar seconds>.png and
// reports it in the chat ("Saved screenshot as ...").
void screenshot_take(void);
