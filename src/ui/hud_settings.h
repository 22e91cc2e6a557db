#pragma once
// The settings and controls screens (hud_settings, hud_controls in hud.h).
// Settings edits the rows of config_settings on settings_tmp and applies
// them with "Apply" (window, sound, field of view, save); it shows ten rows
// a page. Controls lists every named binding and rebinds one by a click on
// its box and a key press, saving at once. Main thread only.
//
// The commit and arrow rules are exposed for tests; they change only the
// row's field of settings_tmp.

#include <cstddef>

struct config_setting;

// Rows a page of the settings screen shows.
#define HUD_SETTINGS_PAGE_ROWS 10

// Typed text into the row's value: integers only when all decimal digits,
// floats when digits with at most one '.', clamped to [0, max]; texts cut
// to max characters. False (value unchanged) when the text does not qualify.
bool hud_settings_commit(const struct config_setting* row, const char* text);
// The right (direction > 0) or left arrow: the next suggested value above
// or below, or a step of 1 (integers) or 0.1 (floats), within [0, max].
void hud_settings_arrow(const struct config_setting* row, int direction);
// The value as the row shows it ("%i", "%0.2f", the text, or a name).
void hud_settings_value_text(const struct config_setting* row, char* out, size_t size);
// What "Apply" does: settings_tmp (brought into range) becomes settings,
// the window, the volume and the field of view take it at once, and
// config.ini (in the working directory) is saved.
void hud_settings_apply(void);
// The page the settings screen shows (0 first).
int hud_settings_page(void);
// The window sizes the resolution row steps through, smallest first: the
// common ones and the desktop's own (when a monitor reports it). Writes at
// most `capacity` and returns how many.
int hud_settings_resolutions(int sizes[][2], int capacity);
// The size unit of the menus (display_ui_unit).
float hud_settings_unit(void);
