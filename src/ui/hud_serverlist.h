#pragma once
// The server browser screen (hud_serverlist): the list in a scrollable
// table that can be sorted by any column, the address line (which also
// filters the rows), tabs to the settings and controls screens, the box
// with the reason of the last disconnect, the new-version banner and the
// wait spinner. Main thread only.
//
// The address line: typed text narrows the rows to those whose name, map,
// mode or address contains it (any case). Text that is plainly an address
// or a file path (it contains "cbx://" or '/', or ends in ".vxl") does not
// filter. Enter opens the typed text when it is a file or a cbx:// address;
// otherwise joins the first row shown, and when no row matches, the text
// as an address ("cbx://" is added when missing). The text typed last is
// kept in config.ini and is on the line when the browser opens.

#include <cstddef>

struct hud;

struct server_entry;

// Joins typed text: a local map when a file of that name exists (kept as
// the last address at once), else a server address through the connecting
// screen (kept once the join stands). Success makes the in-game screen
// current; a failed join opens the browser again with the reason in the
// box.
void serverlist_join(const char* text);
// Joins a server through the connecting screen: always an address, never a
// file (a list from the network must not open local files). `label` is
// what the screen calls it; `remember` is kept as the last address once
// the join stands (null: nothing).
void serverlist_join_address(const char* address, const char* label, const char* remember);
// The reason of a failed join in the browser's red box for ten seconds,
// under the heading "Could not join".
void serverlist_show_failure(const char* reason);
// The address line's text filters the rows (see above).
bool serverlist_filter_active(const char* text);
// The row matches the filter text.
bool serverlist_filter_match(const struct server_entry* e, const char* text);
// What Enter does with the line: writes the text to open or join into
// `target` and returns true, or false when there is nothing to do.
// `first_shown` is the identifier of the first row shown, or null.
bool serverlist_submit_target(const char* text, const char* first_shown, char* target, size_t size);
// Rows drawn in the last frame (after filtering), and the hovered one's
// index among them (-1 for none); for tests and benchmarks.
int serverlist_rows_shown(void);
// The counts over the rows shown in the last frame, LAN rows included:
// "N players" (or "1 player") and "on M servers" (or "on 1 server").
void serverlist_count_texts(char* players, size_t players_size, char* servers, size_t servers_size);
int serverlist_hovered(void);
float serverlist_scroll_offset(void);

// The screen the browser's "Recordings" tab opens. The recordings screen
// belongs to the replay layer, which offers it here at start-up; until then
// the tab is drawn but opens nothing.
void serverlist_set_recordings(struct hud* screen);
