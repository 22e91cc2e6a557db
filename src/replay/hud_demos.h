#pragma once
// The recordings screen (hud_demos), a tab of the server browser: the
// match recordings under demos/, newest first, with their length and the
// time they were last written; a click on a row plays it. A playback that
// ends, or a file that cannot be played, comes back here with the reason
// in a box. Main thread only.

#include <cstdint>
#include <string>

#include "paths.h"

// "demos" in a run directory, the XDG one when installed.
#define HUD_DEMOS_DIRECTORY paths_demo_dir()

struct hud;
extern struct hud hud_demos;
// Offers the screen as the server browser's "Recordings" tab; once at
// start-up.
void hud_demos_offer(void);

// One listed recording.
struct hud_demo_entry {
    std::string name; // file name inside demos/
    int64_t modified; // Unix time
    uint64_t size;    // bytes
    double length;    // recorded seconds; -1 until measured, -2 "damaged"
                      // (not a recording, or records that stop making sense)
    std::string server; // as the recording's header names it
    std::string map;    // the first map's name a server announced; "" for none
};

// Reads demos/ again (the screen's init does): recordings only, newest
// first, names breaking ties.
void hud_demos_scan(void);
int hud_demos_count(void);
const struct hud_demo_entry* hud_demos_entry(int index);
// Recorded seconds from the first frame to the last (0 for none); -1 when
// the file is not a recording, -2 when its records stop making sense.
double hud_demos_measure(const char* path);
// Plays the listed recording at `index` (false when there is none or it
// cannot be played; the reason then shows on this screen).
bool hud_demos_play(int index);
// The longest name a recording can be given (without ".demo").
#define HUD_DEMOS_NAME_LIMIT 64
// Renames the listed recording to `name` + ".demo" in the same folder:
// letters, digits, spaces, '-', '_' and '.' only (no path, no leading dot),
// never over an existing file. False with the reason in `error`.
bool hud_demos_rename(int index, const char* name, char* error, size_t error_size);
// Removes the listed recording's file; false (and logged) when it cannot.
bool hud_demos_delete(int index);
// Writes the listed recording as a video beside it (<name>.mp4, or
// <name>_2.mp4 and so on when taken) at the window's size, 30 frames a
// second, showing its progress in the window (Escape stops it). False with
// the reason in `error`; `out` gets the video's path.
bool hud_demos_export(int index, std::string* out, char* error, size_t error_size);
