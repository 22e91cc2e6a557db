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
