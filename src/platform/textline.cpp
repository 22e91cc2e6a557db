#include "textline.h"

#include <cstring>

#include "config.h"
#include "window.h"

static bool textline_printable(unsigned int c) {
    return c >= 32 && c <= 126;
}

size_t textline_length(const struct textline* line) {
    return strnlen(line->text, line->limit + 1);
}

void textline_set(struct textline* line, const char* text) {
    line->text[0] = '\0';
    for(const char* c = text; *c && textline_length(line) < line->limit; c++)
        textline_type(line, (unsigned char)*c);
}

bool textline_type(struct textline* line, unsigned int codepoint) {
    size_t length = textline_length(line);
    if(!textline_printable(codepoint) || length >= line->limit)
        return false;
    line->text[length] = (char)codepoint;
    line->text[length + 1] = '\0';
    return true;
}

bool textline_backspace(struct textline* line) {
    size_t length = textline_length(line);
    if(length == 0)
        return false;
    line->text[length - 1] = '\0';
    return true;
}

size_t textline_append(struct textline* line, const char* text) {
    size_t added = 0;
    for(const char* c = text; *c && *c != '\n' && *c != '\r'; c++) {
        if(textline_length(line) >= line->limit)
            break;
        added += textline_type(line, (unsigned char)*c);
    }
    return added;
}

// Raw modifier bit of shift: shift and the paste key is a capital letter
// being typed, not a paste.
#define TEXTLINE_MOD_SHIFT 0x0001

// The paste binding may share its key with another binding (V also
// sneaks), and the window layer reports the first binding of a key, so
// the key code decides.
static bool textline_is_paste(int key, int mods, int raw_key) {
    if((mods & ~TEXTLINE_MOD_SHIFT) == 0)
        return false;
    return key == BINDING_PASTE || raw_key == config_key_translate(BINDING_PASTE, 1);
}

int textline_key(struct textline* line, int key, int mods, int raw_key) {
    if(key == BINDING_ENTER)
        return TEXTLINE_SUBMIT;
    if(key == BINDING_QUIT_GAME)
        return TEXTLINE_CANCEL;
    if(key == BINDING_BACKSPACE) {
        textline_backspace(line);
        return TEXTLINE_EDITED;
    }
    if(textline_is_paste(key, mods, raw_key)) {
        const char* clipboard = window_clipboard();
        if(clipboard)
            textline_append(line, clipboard);
        return TEXTLINE_EDITED;
    }
    return TEXTLINE_IGNORED;
}
