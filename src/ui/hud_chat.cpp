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

static void chat_input_render(const struct hud_frame* f) {
    float s = f->s, base = 0.15F * f->h;
    char text[sizeof(chat[0][0]) + 1];
    glColor3f(1.0F, 1.0F, 1.0F);
    font_render(11.0F * s, base + 20.0F * s, 8.0F * s, chat_input_mode == 2 ? "Team:" : "Global:");
    snprintf(text, sizeof(text), "%s_", chat[0][0]);
    font_render(11.0F * s, base + 10.0F * s, 8.0F * s, text);
}

static bool chat_line_fresh(int channel, int line, float now) {
    return now - chat_timer[channel][line] < CHAT_SHOW_SECONDS;
}

static void chat_line_render(int channel, int line, float x, float y, float size) {
    hud_color_rgb(chat_color[channel][line]);
    font_render(x, y, size, chat[channel][line]);
}

void hud_chat_render(const struct hud_frame* f) {
    float s = f->s;
    font_select(FONT_TERMINAL);
    if(chat_input_mode != 0)
        chat_input_render(f);
    for(int i = 0; i < CHAT_SHOWN_LINES; i++) {
        if(chat_line_fresh(0, i + 1, f->now) || chat_input_mode != 0)
            chat_line_render(0, i + 1, 11.0F * s, 0.15F * f->h - 10.0F * s * i, 8.0F * s);
        if(chat_line_fresh(1, i + 1, f->now))
            chat_line_render(1, i + 1, 11.0F * s, f->h - 22.0F * s - 10.0F * s * i, 8.0F * s);
    }
    glColor3f(1.0F, 1.0F, 1.0F);
    font_select(FONT_FIXEDSYS);
}
