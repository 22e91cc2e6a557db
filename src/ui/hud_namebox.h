#pragma once
// The short box over the server browser that asks a new player's name:
// it opens when the settings hold no name, the empty line shows a random
// suggestion ("Player1234") that typing replaces, Enter or the OK button
// keeps what is typed (the suggestion when nothing is) and saves it in
// config.ini. While it is open it takes the keys and the clicks the
// browser would get, and the typed line the browser's address line uses.
// Main thread only.

// The most characters a name has (the settings row's limit).
#define NAMEBOX_LIMIT 15

// Opens the box when settings.name is empty (the browser's init).
void namebox_start(void);
bool namebox_open(void);
// What the browser's address line holds: its own text, kept aside while
// the box borrows the typed line.
const char* namebox_address(void);
// A suggestion: "Player" and four digits.
void namebox_suggest(char* out, unsigned long size);
void namebox_draw(float s);
// A key or a click (window coordinates, y down) for the box: true when the
// box is open and took it.
bool namebox_key(int key, int action, int mods, int raw_key);
bool namebox_click(double x, double y);
