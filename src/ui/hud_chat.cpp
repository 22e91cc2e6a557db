#include "hud_chat.h"

#include <GL/gl.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "config.h"
#include "file.h"
#include "font.h"
#include "handlers.h"
#include "hud.h"
#include "match.h"
#include "hud_layout.h"
#include "layout.h"
#include "network.h"
#include "packet.h"
#include "player.h"
#include "textline.h"

// Lines stay on screen this long after they came.
#define CHAT_SHOW_SECONDS 10.0F
// Lines of each channel drawn at most.
#define CHAT_SHOWN_LINES 6

static const char* const chat_commands[] = {
    "/help", "/medkit", "/squad", "/votekick", "/login", "/airstrike",
    "/streak", "/ratio", "/intel", "/time", "/admin", "/ping",
};

struct chat_candidate {
    char text[24];
    int score;
};

// Every player's name and id text, two team names and the commands.
#define CHAT_CANDIDATES (2 * PLAYER_SLOTS + 2 + sizeof(chat_commands) / sizeof(chat_commands[0]))
static struct chat_candidate candidates[CHAT_CANDIDATES];

void hud_chat_open(int mode, const char* text) {
    chat_input_mode = mode;
    struct textline line = match_chat_line();
    textline_set(&line, text);
}

// Completion -----------------------------------------------------------------

static int candidates_fill(void) {
    int n = 0;
    for(int id = 0; id < PLAYER_SLOTS; id++) {
        if(!players[id].connected)
            continue;
        buffer_copy_text(candidates[n++].text, players[id].name, sizeof(candidates[0].text));
        snprintf(candidates[n++].text, sizeof(candidates[0].text), "#%i", id);
    }
    buffer_copy_text(candidates[n++].text, gamestate.team_1.name, sizeof(candidates[0].text));
    buffer_copy_text(candidates[n++].text, gamestate.team_2.name, sizeof(candidates[0].text));
    for(const char* command : chat_commands)
        buffer_copy_text(candidates[n++].text, command, sizeof(candidates[0].text));
    return n;
}

static int candidate_score(const char* candidate, const char* word) {
    int score = 0;
    for(size_t k = 0; candidate[k] && word[k]; k++) {
        unsigned char c = (unsigned char)candidate[k], w = (unsigned char)word[k];
        if(c == w)
            score += 2;
        else if(tolower(c) == tolower(w) || w == '*')
            score += 1;
        else
            return 0;
    }
    return score;
}

const char* chat_complete(const char* word) {
    int n = candidates_fill();
    for(int k = 0; k < n; k++)
        candidates[k].score = candidate_score(candidates[k].text, word);
    // Stable: among equal scores the first candidate in the list wins, so
    // the same line always completes the same way.
    std::stable_sort(candidates, candidates + n,
                     [](const chat_candidate& a, const chat_candidate& b) { return a.score > b.score; });
    if(n == 0 || !candidates[0].text[0] || candidates[0].score <= 0)
        return nullptr;
    return candidates[0].text;
}

// The last word of the line (after its last space) replaced by its
// completion, when the line has room for it.
static void chat_complete_line(void) {
    char* line = chat[0][0];
    size_t length = strnlen(line, MATCH_CHAT_LINE_LIMIT + 1);
    if(length == 0)
        return;
    const char* space = strrchr(line, ' ');
    char* word = space ? (char*)space + 1 : line;
    const char* completion = chat_complete(word);
    if(!completion || strlen(completion) + length >= MATCH_CHAT_LINE_LIMIT)
        return;
    memcpy(word, completion, strlen(completion) + 1);
}

// Keys -------------------------------------------------------------------------

static void chat_send(void) {
    struct PacketChatMessage message = {};
    message.player_id = local_player_id;
    message.kind = chat_input_mode == 2 ? 1 : 0;
    snprintf(message.text, sizeof(message.text), "%s", chat[0][0]);
    network_send_packet(&message);
}

// Raw modifier bits: shift alone types capitals; control stands for the
// paste chord below.
#define CHAT_MOD_SHIFT 0x0001
#define CHAT_MOD_CONTROL 0x0002

// The paste key went down with a modifier held. The paste happens when the
// key comes up, and people often let go of the modifier first.
static bool paste_chord;

static int chat_paste_mods(int key, int action, int mods, int raw_key) {
    if(key != BINDING_PASTE && raw_key != config_key_translate(BINDING_PASTE, 1))
        return mods;
    if(action == 1)
        paste_chord = (mods & ~CHAT_MOD_SHIFT) != 0;
    else if(action == 0 && paste_chord)
        mods |= CHAT_MOD_CONTROL;
    if(action == 0)
        paste_chord = false;
    return mods;
}

void hud_chat_keyboard(int key, int action, int mods, int raw_key) {
    mods = chat_paste_mods(key, action, mods, raw_key);
    if(key == BINDING_VIEW_SCORE && action == 0)
        chat_complete_line();
    if(action == 1)
        return;
    struct textline line = match_chat_line();
    int result = textline_key(&line, key, mods, raw_key);
    if(result == TEXTLINE_SUBMIT) {
        if(line.text[0])
            chat_send();
        chat_input_mode = 0;
    } else if(result == TEXTLINE_CANCEL) {
        chat_input_mode = 0;
    }
}

// Drawing ----------------------------------------------------------------------

// Colours as the lines are drawn: a dark colour (pure red system lines,
// a dark blue team) is lifted towards white until it is bright enough to
// read over its black outline on any ground, keeping its hue.
uint32_t hud_chat_readable(uint32_t color) {
    float r = (float)(color & 0xFF), g = (float)((color >> 8) & 0xFF), b = (float)((color >> 16) & 0xFF);
    float light = 0.299F * r + 0.587F * g + 0.114F * b, wanted = 150.0F;
    if(light < wanted) {
        float t = (wanted - light) / (255.0F - light);
        r += (255.0F - r) * t, g += (255.0F - g) * t, b += (255.0F - b) * t;
    }
    return (uint32_t)r | (uint32_t)g << 8 | (uint32_t)b << 16;
}

// Bytes of text (from its start) that fit width at size: up to the last
// space that fits, or as many characters as fit when one word is wider.
static size_t chat_fit(const char* text, float size, float width) {
    char piece[sizeof(chat[0][0]) + 1];
    size_t length = strnlen(text, sizeof(chat[0][0]));
    if(font_length(size, text) <= width)
        return length;
    size_t fits = 0, space = 0;
    for(size_t n = 1; n <= length; n++) {
        memcpy(piece, text, n);
        piece[n] = 0;
        if(font_length(size, piece) > width)
            break;
        fits = n;
        if(text[n] == ' ')
            space = n;
    }
    if(space > 0)
        return space;
    return fits > 0 ? fits : 1;
}

// The rows a line takes, wrapped to width: their starts in `starts` (at
// most `room`); returns how many.
static int chat_wrap(const char* text, float size, float width, size_t* starts, size_t* lengths, int room) {
    int rows = 0;
    size_t at = 0, length = strnlen(text, sizeof(chat[0][0]));
    while(at < length && rows < room) {
        size_t n = chat_fit(text + at, size, width);
        starts[rows] = at;
        lengths[rows++] = n;
        at += n;
        while(at < length && text[at] == ' ')
            at++;
    }
    return rows;
}

static bool chat_line_fresh(int channel, int line, float now) {
    return now - chat_timer[channel][line] < CHAT_SHOW_SECONDS;
}

// The client's own line under the chat's (hud_chat_note).
static struct {
    char text[256];
    uint32_t color;
    float time;
} chat_note;

void hud_chat_note(uint32_t color, const char* text) {
    buffer_copy_text(chat_note.text, text ? text : "", sizeof(chat_note.text));
    chat_note.color = color;
    chat_note.time = (float)player_clock();
}

const char* hud_chat_note_text(void) {
    return chat_note.text;
}

static bool chat_note_fresh(float now) {
    return chat_note.text[0] && now - chat_note.time < CHAT_SHOW_SECONDS;
}

// One line wrapped into the rows from `row` on (at most `rows` in all),
// each row reported as <name><number>, numbered from `first`; returns the
// next free row.
static int chat_text_render(const char* text, uint32_t color, const char* name, int first, struct layout_box region,
                            float top, int row, int rows) {
    const struct hud_places* p = hud_places_now();
    char piece[sizeof(chat[0][0]) + 1];
    char label[48];
    size_t starts[CHAT_SHOWN_LINES], lengths[CHAT_SHOWN_LINES];
    int n = chat_wrap(text, p->text, region.x1 - region.x0, starts, lengths, rows - row);
    hud_color_rgb(hud_chat_readable(color));
    for(int k = 0; k < n; k++, row++) {
        memcpy(piece, text + starts[k], lengths[k]);
        piece[lengths[k]] = 0;
        float y = top - p->pitch * (float)row;
        font_render(region.x0, y, p->text, piece);
        snprintf(label, sizeof(label), "%s%i", name, first < 0 ? row + 1 : first + k);
        layout_add_text(label, region.x0, y, p->text, piece);
    }
    return row;
}

// The channel's fresh lines, newest first, wrapped into the region's rows
// from `top` down; at most `rows` rows. With `note`, the client's note
// stands among them by its time, as a line would. Returns the rows used.
static int chat_lines_render(int channel, struct layout_box region, float top, int rows, bool all, float now,
                             bool note) {
    static const char* const names[2] = {"chat/line", "killfeed/line"};
    bool note_left = note && chat_note_fresh(now);
    int row = 0;
    for(int i = 1; i <= CHAT_SHOWN_LINES && row < rows; i++) {
        if(!all && !chat_line_fresh(channel, i, now))
            continue;
        if(!chat[channel][i][0])
            continue;
        // Lines of the note's own frame go over it: a join's greeting is
        // handled in the frame whose link start begins a recording.
        if(note_left && chat_note.time > chat_timer[channel][i]) {
            row = chat_text_render(chat_note.text, chat_note.color, "chat/note", 1, region, top, row, rows);
            note_left = false;
            if(row >= rows)
                break;
        }
        row = chat_text_render(chat[channel][i], chat_color[channel][i], names[channel], -1, region, top, row, rows);
    }
    if(note_left && row < rows)
        row = chat_text_render(chat_note.text, chat_note.color, "chat/note", 1, region, top, row, rows);
    return row;
}

// The line's top that puts its ink at the region's top.
static float chat_first_top(const struct layout_box* region, float size) {
    struct layout_box b = layout_text_box(0.0F, 0.0F, size, "");
    return region->y1 - b.y1;
}

// The input line on top of the chat's region: the label, then the text.
static void chat_input_render(const struct layout_box* region, float top) {
    const struct hud_places* p = hud_places_now();
    const char* label = chat_input_mode == 2 ? "Team:" : "Global:";
    char text[sizeof(chat[0][0]) + 1];
    snprintf(text, sizeof(text), "%s_", chat[0][0]);
    glColor3f(1.0F, 1.0F, 1.0F);
    font_render(region->x0, top, p->text, label);
    layout_add_text("chat/label", region->x0, top, p->text, label);
    float x = region->x0 + font_length(p->text, label) + font_length(p->text, " ");
    // A long line shows its end, where the typing is.
    const char* shown = text;
    while(shown[0] && shown[1] && font_length(p->text, shown) > region->x1 - x)
        shown++;
    font_render(x, top, p->text, shown);
    layout_add_text("chat/input", x, top, p->text, shown);
}

void hud_chat_render(const struct hud_frame* f) {
    const struct hud_places* p = hud_places_now();
    font_select(FONT_TERMINAL);
    layout_add_box("chat", p->chat);
    layout_add_box("killfeed", p->killfeed);
    float top = chat_first_top(&p->chat, p->text);
    if(chat_input_mode != 0) {
        chat_input_render(&p->chat, top);
        top -= p->pitch;
    }
    chat_lines_render(0, p->chat, top, CHAT_SHOWN_LINES, chat_input_mode != 0, f->now, true);
    chat_lines_render(1, p->killfeed, chat_first_top(&p->killfeed, p->text), CHAT_SHOWN_LINES, false, f->now, false);
    glColor3f(1.0F, 1.0F, 1.0F);
    font_select(FONT_FIXEDSYS);
}
