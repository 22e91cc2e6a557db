#pragma once
// The chat of the in-game screen: opening the input line (global, team, or
// a command), editing it through the shared text line, completing the last
// word with Tab, sending it as PacketChatMessage, and drawing the newest
// lines of the chat channel (bottom left) and of the kill feed (top left).
// The line store itself is main's (chat, chat_color, chat_timer). Main
// thread only.

#include <cstdint>

struct hud_frame;

// Opens the input line in mode 1 (global) or 2 (team) with `text` in it
// (empty, or "/" for a command).
void hud_chat_open(int mode, const char* text);
// A key event while the input line is open. action: raw (0 released, 1
// pressed, 2 repeated); presses are ignored, releases and repeats act, so a
// held backspace deletes repeatedly. Tab (view_score) completes, enter
// sends a non-empty line and closes, escape closes without sending.
void hud_chat_keyboard(int key, int action, int mods, int raw_key);
// The candidate that best matches `word` (players' names and "#id" texts
// in slot order, the two team names, the server commands), or null when
// none matches at all. Matching, position by position: equal characters
// score 2, equal but for case 1, a "*" in the word 1; any other difference
// rules the candidate out. The result is valid until the next call.
const char* chat_complete(const char* word);
// The open input line with its label, then the six newest lines of each
// channel that are younger than 10 seconds (the chat channel's also while
// the input is open), newest first, wrapped to their regions (the chat
// above the bottom row, the kill feed in the top left).
void hud_chat_render(const struct hud_frame* f);
// A line of the client's own about itself (the recorder saying where it
// records, a screenshot saved), drawn among the chat channel's lines by its time like one of
// them for 10 seconds, but kept out of the line store: the store is part
// of what a recording plays back, and this line is not. Shown anew, it replaces the
// one before; cleared with a null text. Reported as "chat/note1", ...
void hud_chat_note(uint32_t color, const char* text);
// The note's text, empty when there is none.
const char* hud_chat_note_text(void);
// The colour a line of colour `color` (0x00BBGGRR) is drawn in: too dark a
// colour lifted towards white, hue kept.
uint32_t hud_chat_readable(uint32_t color);
