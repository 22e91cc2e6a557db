#pragma once
// Pictures of the window: the framebuffer being drawn read back and written
// as a PNG file, for the screenshot key (into the screenshots folder, with a
// chat line) and for a recording's digest (at the path it names). Every
// screenshot the program writes goes through here. Main thread only, with
// the GL context current.

// Writes the framebuffer being drawn (settings.xres x settings.yres) as a
// PNG file at `path`, through a temporary file renamed into place; false
// (and a warning) when it cannot: then nothing is left under `path`, and
// screenshot_error says why.
bool screenshot_write(const char* path);
const char* screenshot_error(void);
// The screenshot key: writes <screenshots folder>/<calendar seconds>.png and
// says so in the log and in the client's note under the chat (hud_chat_note:
// "Saved screenshot as ..."), or the failure there and on screen ("Could not
// save the screenshot: ...").
void screenshot_take(void);
// Removes the temporary files a killed write left in the screenshots
// folder. At start-up.
void screenshot_sweep(void);
