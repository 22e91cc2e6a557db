#pragma once
// The screen shown while a join runs (hud_connecting): "Connecting to
// <name or address>..." under a turning wait sign, what the join is doing,
// and a Cancel button (Escape too). The frames go on while the network
// module carries the join forward; when it stands the in-game screen
// opens, when it fails the browser comes back with the reason in its box.
// Main thread only.

struct hud;
extern struct hud hud_connecting;

// Starts joining `address` (a cbx:// address) and shows this screen.
// `label` is what the player knows the server by (its listed name, or
// the typed text); `remember` is kept as the last address once the join
// stands (null or empty: nothing is kept).
void connecting_begin(const char* address, const char* label, const char* remember);

// A join with no browser behind it (the command line's): as
// connecting_begin, but a failure stays on this screen, headed "Could not
// join <address>" with the reason under it, for CONNECTING_FAILURE_SHOWN
// seconds or until Escape or its Close button; Cancel still goes to the
// browser. False when it failed at once (not an address, a name no lookup
// can find): nothing has been shown then. A join that stands logs
// "Connection to <address> successful".
#define CONNECTING_FAILURE_SHOWN 2.0
bool connecting_begin_alone(const char* address);
// The alone join failed (its reason is on screen or was).
bool connecting_alone_failed(void);
// ... and the reason has been up long enough or was closed: time to go.
bool connecting_alone_failure_shown(void);
