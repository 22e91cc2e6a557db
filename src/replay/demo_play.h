#pragma once
// Playing back a match recording without a server: each recorded frame
// runs with its recorded clock and dt, its recorded packets go through
// network_dispatch (the same length checks and handlers as live ones) and
// its recorded input through the window_*_event entry points, and the
// random sources start from the recording's states, so the same frames
// come out. While a recording plays nothing is sent and the real keyboard
// and mouse reach only the playback controls: pause, faster, slower, leave,
// and the free camera while paused.
//
// Main thread only. The frame loop calls demo_play_frame in place of its
// live frame while demo_play_active.

#include <cstdint>

// Playback speeds, as factors of the recorded pace.
#define DEMO_PLAY_SPEEDS 6
// At most this many recorded frames run per shown frame: a machine slower
// than the recording falls behind instead of freezing.
#define DEMO_PLAY_BATCH 16

// Opens the recording, seeds the random sources from its header and makes
// the in-game screen current. False when the file cannot be played: the
// reason is logged and shown as a notice (the caller stays where it was).
bool demo_play_open(const char* path);

// What a recorded frame runs in place of the live one, from the frame loop
// above: it hands the table over at start-up (demo_play_init), kept, not
// copied.
struct demo_play_loop {
    // The frame's first half at the recorded `clock` and `dt`: the display
    // (only its simulation without `draw`), particles and sound.
    void (*begin)(double clock, float dt, bool draw);
    // Its last step, after the frame's messages and input.
    void (*end)(void);
    // The global key handler (binding id, scan code, WINDOW_* action,
    // modifier flag): the window and screenshot keys keep working.
    void (*key)(int id, int scancode, int action, int mods);
};
void demo_play_init(const struct demo_play_loop* frame);
// True from demo_play_open until the end of the recording or leaving it.
bool demo_play_active(void);
// Stops playing and returns to the server browser with `notice` shown (none
// when null).
void demo_play_stop(const char* notice);
// One shown frame: as many recorded frames as the speed asks (none while
// paused), then the picture of the last, the playback line, and the swap
// with the real events handled.
void demo_play_frame(void);
// The last reason a recording could not be opened ("" when none).
const char* demo_play_error(void);

// What the playback line shows, also for tests.
struct demo_play_status {
    double position; // recorded seconds played
    float speed;     // factor of the recorded pace
    bool paused;
    uint64_t frames; // recorded frames run
};
struct demo_play_status demo_play_status(void);

// Puts the recorder and the playback between the window's raw input and
// the game (window_set_tap): while a recording plays the real keys, cursor
// and buttons reach only the demo_play_real_* controls below, and otherwise
// every event is recorded while a recording runs. Once at start-up.
void demo_play_tap_input(void);
// The real input while a recording plays (the tap sends it here instead of
// to the game): raw window-system codes.
void demo_play_real_key(int key, int scancode, int action, int mods);
void demo_play_real_cursor(double x, double y);
// A press on the timeline (WINDOW_MOUSE_LMB's raw button) jumps there; a
// drag moves the mark and jumps where it is let go.
void demo_play_real_button(int button, int action, int mods);

// Following another player than the recorded one: through their eyes or
// from behind them, drawn from the recorded world messages as the client
// draws other players (the recording itself plays on unchanged). -1 is the
// recorded view.
#define DEMO_PLAY_RECORDED_VIEW -1
// The next connected player (not the recording's own, not a spectator)
// after the one followed, and after the last one the recorded view again.
void demo_play_follow_next(void);
// Through the eyes or from behind.
void demo_play_follow_behind(bool behind);
// The player followed (DEMO_PLAY_RECORDED_VIEW for none) and where the
// last shown frame's eye stood.
struct demo_play_follow {
    int id;
    bool behind;
    float eye_x, eye_y, eye_z;
};
struct demo_play_follow demo_play_following(void);

// Playback controls (what the keys do).
void demo_play_toggle_pause(void);
void demo_play_change_speed(int steps);

// Runs the next recorded frame at once, drawn or with drawing off
// (display's simulation only), and returns false at the end of the
// recording: replay as fast as the machine goes, for benchmarks and batch
// checks. Nothing is presented; the caller swaps when it wants to see it.
bool demo_play_step(bool draw);
inline bool demo_play_step_undrawn(void) {
    return demo_play_step(false);
}
// Jumps to the first recorded frame at or after `seconds` from the first
// frame (the last frame when the recording ends before), running the frames
// on the way without drawing them; backwards, from the start of the file.
// The jump's frame is drawn as straight playback would draw it. Paused
// playback stays paused there.
void demo_play_seek(double seconds);
// Seconds a key press jumps back or forward.
#define DEMO_PLAY_JUMP 10.0
// The recorded seconds (from the first frame) of the frame demo_play_step
// runs next; false when none is left.
bool demo_play_next_position(double* seconds);
// While on (an export), the recorded window sizes are not applied (the
// picture keeps its own size) and the real keys do nothing but ask to stop
// (Escape).
void demo_play_keep_size(bool keep);
// Escape was pressed since demo_play_keep_size(true).
bool demo_play_stop_asked(void);
