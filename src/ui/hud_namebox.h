#pragma once
// The short box over the server browser that asks a new player's name:
// it opens when the settings hold no name, the line starts with a random
// suggestion ("Player1234"), Enter or the OK button keeps what is there
// and saves it in config.ini. While it is open it takes the keys and the
// clicks the browser would get. Main thread only.

// The most characters a name has (the settings row's limit).
#define NAMEBOX_LIMIT 15

// Opens the box when settings.name is empty (the browser's init).
void namebox_start(void);
bool namebox_open(void);
// A suggestion: "Player" and four digits.
void namebox_suggest(char* out, unsigned long size);
void namebox_draw(float s);
// A key or a click (window coordinates, y down) for the box: true when the
// box is open and took it.
bool namebox_key(int key, int action, int mods, int raw_key);
bool namebox_click(double x, double y);
