#pragma once
// Recording matches into demos/ (see demo_file.h for the format): every
// packet received, the window events as the frame loop saw them and each
// frame's clock and time step.
//
// With settings.record_demos a recording starts with every connection and
// ends with it; the record key starts and stops one at any time while
// connected. A recording started in the middle of a match begins with a
// snapshot of what the client knows (demo_snapshot.h), so it plays back on
// its own. Start and stop each put a line with the file name in the chat.
//
// The hooks sit at the live call sites (the network receive loop, the
// window system's callbacks, the frame start) and cost a test of one flag
// while nothing is recorded. Main thread only.

#include <cstddef>
#include <cstdint>

#include "paths.h"

// "demos" in a run directory, the XDG one when installed.
#define DEMO_DIRECTORY paths_demo_dir()

// Opens "demos/<date>_<server>.demo" (creating demos/) for the connected
// server and writes the header and the cursor position; mid-match, the
// snapshot follows. False with a chat line saying why when not connected or
// when the file cannot be created; false without a word during playback
// (the record key's press is part of what is played). While a map is still
// arriving the start waits for its end (true). True when already recording.
bool demo_record_start(void);
// Writes what is pending and closes the file, with a chat line.
void demo_record_stop(void);
// The record key: starts when stopped, stops when recording.
void demo_record_toggle(void);
bool demo_recording(void);
// The file being (or last) written; empty before the first.
const char* demo_record_path(void);
// While on (playback), nothing is recorded and nothing can start.
void demo_record_playback(bool on);

// The file name for a recording of `server` ("cbx://host:port") started
// at `when` (local time): "demos/YYYY-MM-DD_HH-MM-SS_host_port.demo", the
// server part reduced to [A-Za-z0-9._-]; `attempt` > 1 adds "_<attempt>"
// before ".demo".
void demo_record_file_name(char* out, size_t size, const char* server, int64_t when, int attempt);

// Hooks ---------------------------------------------------------------------------

// Registers the link's hooks below with the network (network_set_recorder);
// once at start-up, before the first connection.
void demo_record_init(void);

// The connection is made (before its first packets): starts a recording
// when settings.record_demos asks, then records the event.
void demo_record_connected(const char* host, int port);
// What the connection did outside packets (DEMO_CONNECTION_*, the same
// codes as NETWORK_LINK_*); anything but DEMO_CONNECTION_CONNECTED ends the
// recording.
void demo_record_connection(int event, uint32_t reason);
// The client ends the connection itself: the recording ends.
void demo_record_disconnected(void);
// At the start of each frame, before anything the frame does: writes the
// previous frame's records to the file, then this frame's clock and dt.
void demo_record_frame(double clock, float dt);
// A received packet, id byte first, before it is dispatched.
void demo_record_packet(const uint8_t* packet, size_t length);
// The map of the announced match came from the cache (VXL bytes): it goes
// into the recording compressed, as a transfer would have brought it.
void demo_record_map_cached(const uint8_t* vxl, size_t length);
void demo_record_key(int key, int scancode, int action, int mods);
void demo_record_char(unsigned int codepoint);
void demo_record_button(int button, int action, int mods);
void demo_record_cursor(double x, double y);
void demo_record_scroll(double xoffset, double yoffset);
void demo_record_resize(int width, int height);
