/*
 * Turns INI text into handler calls, one line at a time. ini_parse loads the file and passes it to
 * ini_parse_string, which wraps it in a cursor that ini_text_gets advances. ini_parse_lines pulls
 * each line into one fixed buffer, and ini_line cuts it up in place. The section, the last name
 * and the first error's line number travel between lines in an ini_state on the stack.
 */
#include "ini.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "file.h"

static const int INI_MAX_LINE = 200; // 199 characters and the NUL
static const int INI_MAX_SECTION = 50;
static const int INI_MAX_NAME = 50;

static char* ini_rstrip(char* s) {
    char* p = s + strlen(s);
    while(p > s && isspace((unsigned char)*--p))
        *p = '\0';
    return s;
}

static char* ini_lskip(char* s) {
    while(*s && isspace((unsigned char)*s))
        s++;
    return s;
}

// First of the characters in `chars`, or of an inline comment (a ';' right
// after white space), or the end of the string.
static char* ini_find_chars_or_comment(char* s, const char* chars) {
    int was_space = 0;
    while(*s && (!chars || !strchr(chars, *s)) && !(was_space && *s == ';')) {
        was_space = isspace((unsigned char)*s);
        s++;
    }
    return s;
}

struct ini_state {
    char section[INI_MAX_SECTION];
    char prev_name[INI_MAX_NAME];
    int lineno;
    int error;
};

static void ini_line(struct ini_state* st, char* line, ini_handler handler, void* user) {
    st->lineno++;
    char* start = line;
    // The tests run in order and stop at the first mismatch, so a line shorter than three bytes is
    // not read past its NUL.
    if(st->lineno == 1 && (unsigned char)start[0] == 0xEF && (unsigned char)start[1] == 0xBB
       && (unsigned char)start[2] == 0xBF)
        start += 3;
    // Noted before the stripping below, which removes the white space that marks a continuation.
    int indented = start[0] && isspace((unsigned char)start[0]);
    start = ini_lskip(ini_rstrip(start));

    if(*start == ';' || *start == '#' || *start == '\0')
        return;

    // A continuation calls the handler again under the previous name, with the whole stripped line
    // as the value: '=' and " ;" have no meaning here.
    if(st->prev_name[0] && indented) {
        if(!handler(user, st->section, st->prev_name, start) && !st->error)
            st->error = st->lineno;
        return;
    }

    if(*start == '[') {
        char* end = ini_find_chars_or_comment(start + 1, "]");
        if(*end == ']') {
            *end = '\0';
            buffer_copy_text(st->section, start + 1, sizeof(st->section));
            // Without this, an indented first entry of the new section would continue the last
            // name of the old one.
            st->prev_name[0] = '\0';
        } else if(!st->error) {
            st->error = st->lineno;
        }
        return;
    }

    char* end = ini_find_chars_or_comment(start, "=:");
    if(*end != '=' && *end != ':') {
        if(!st->error)
            st->error = st->lineno;
        return;
    }
    *end = '\0';
    char* name = ini_rstrip(start);
    char* value = end + 1;
    // From "size = 10 ;px" the value " 10 ;px" is cut at the ';' and stripped to "10"; in "a;b"
    // the ';' stays, as no white space precedes it.
    end = ini_find_chars_or_comment(value, nullptr);
    if(*end == ';')
        *end = '\0';
    value = ini_rstrip(ini_lskip(value));

    // Kept for indented lines that follow, cut to 49 characters; the call below still passes the
    // full name.
    buffer_copy_text(st->prev_name, name, sizeof(st->prev_name));
    if(!handler(user, st->section, name, value) && !st->error)
        st->error = st->lineno;
}

// Reads the next line like fgets: at most size - 1 characters, up to and
// including a newline. Returns null at the end of the input.
typedef char* (*ini_reader)(char* line, int size, void* stream);

static int ini_parse_lines(ini_reader next, void* stream, ini_handler handler, void* user) {
    struct ini_state st = {};
    char line[INI_MAX_LINE];
    while(next(line, sizeof(line), stream))
        ini_line(&st, line, handler, user);
    return st.error;
}

struct ini_text {
    const char* text;
    unsigned long length;
    unsigned long pos;
};

static char* ini_text_gets(char* line, int size, void* stream) {
    struct ini_text* in = (struct ini_text*)stream;
    if(in->pos >= in->length)
        return nullptr;
    int n = 0;
    // Stops one short of size to leave room for the NUL; the rest of a longer line comes with the
    // next call.
    while(in->pos < in->length && n < size - 1) {
        char c = in->text[in->pos++];
        line[n++] = c;
        if(c == '\n')
            break;
    }
    line[n] = '\0';
    return line;
}

int ini_parse_string(const char* text, unsigned long length, ini_handler handler, void* user) {
    struct ini_text in = {text, length, 0};
    return ini_parse_lines(ini_text_gets, &in, handler, user);
}

int ini_parse(const char* path, ini_handler handler, void* user) {
    size_t length = 0;
    char* text = (char*)file_read(path, FILE_LIMIT_CONFIG, &length);
    if(!text)
        return -1;
    int result = ini_parse_string(text, length, handler, user);
    free(text);
    return result;
}
