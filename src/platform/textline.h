#pragma once
// One line of typed text kept in a buffer its owner provides: typing,
// backspace, paste from the clipboard, and the keys that end the line.
// The chat input and the server browser's address line both edit through
// it. Main thread only (the window's event handlers).
//
// The line holds printable ASCII (32..126) only: the fonts draw nothing
// else, and a byte outside that range in a name or an address only
// confuses whoever reads it.

#include <cstddef>

struct textline {
    // NUL-terminated, owned by the caller, with room for limit + 1 bytes.
    char* text;
    // The most characters the line holds.
    size_t limit;
};

// What textline_key made of a key.
enum {
    TEXTLINE_IGNORED = 0, // not a key of the line
    TEXTLINE_EDITED = 1,  // backspace or paste (the text may be unchanged)
    TEXTLINE_SUBMIT = 2,  // enter
    TEXTLINE_CANCEL = 3,  // escape
};

size_t textline_length(const struct textline* line);
// Replaces the text, cut to the limit and to its printable characters.
void textline_set(struct textline* line, const char* text);
// Appends one typed character; false when it is not printable ASCII or
// the line is full.
bool textline_type(struct textline* line, unsigned int codepoint);
// Removes the last character; false on an empty line.
bool textline_backspace(struct textline* line);
// Appends pasted text up to its first line break, skipping what is not
// printable, as far as the limit allows. Returns the characters added.
size_t textline_append(struct textline* line, const char* text);
// One key event the owner has decided to act on (the chat acts on
// releases and repeats, the browser on presses and repeats, so holding
// backspace deletes repeatedly in both). key: binding id; mods: the raw
// modifier bits; raw_key: the window system's key code. Paste is the paste
// binding's key with a modifier other than shift held (shift alone types a
// capital letter) and takes the clipboard's text.
int textline_key(struct textline* line, int key, int mods, int raw_key);
