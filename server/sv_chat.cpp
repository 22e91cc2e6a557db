/*
 * Sorts what a player typed into lines to pass on and commands to run. A received line is copied
 * and cleaned first; a leading slash then sends it to the command parser, and other text goes to
 * the relay. The commands that change the match share one gate, which starts its interval before
 * the argument is looked at, so a mistyped one uses up the turn too.
 */
#include "sv_chat.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "log.h"
#include "sv_bot.h"
#include "sv_game.h"

static void sv_chat_relay(int id, uint8_t kind, const char* text) {
    const struct sv_player* p = &sv_players[id];
    struct PacketChatMessage line = {};
    line.player_id = (uint8_t)id;
    line.kind = kind;
    snprintf(line.text, sizeof line.text, "%s", text);
    log_info("chat %s: %s", p->name, line.text);
    for(int k = 0; k < SV_PLAYERS; k++) {
        const struct sv_player* o = &sv_players[k];
        // The speaker's own slot is not left out, so the line comes back to him as well.
        if(o->used && o->ready && (kind == 0 || o->team == p->team))
            sv_net_packet(k, line);
    }
}

// Control characters would only garble the chat views.
static void sv_chat_clean(char* text) {
    for(unsigned char* c = (unsigned char*)text; *c; c++)
        if(*c < 0x20 || *c == 0x7F)
            *c = ' ';
}

void sv_chat_receive(int id, const struct PacketChatMessage* m) {
    char text[PACKET_CHAT_SIZE];
    snprintf(text, sizeof text, "%s", m->text);
    sv_chat_clean(text);
    if(!text[0])
        return;
    if(text[0] == '/') {
        sv_chat_command(id, text + 1);
        return;
    }
    // Squeezing the kind to 0 or 1 keeps a client from sending kind 2, which the server's own
    // lines carry.
    sv_chat_relay(id, m->kind == 1 ? 1 : 0, text);
}

static void sv_chat_bots(int id, const char* argument) {
    char* end;
    long n = strtol(argument, &end, 10);
    if(end == argument || n < 0 || n > SV_PLAYERS - 1) {
        sv_game_say(id, "usage: /bots N (0 to 31)");
        return;
    }
    sv_bot_set_count((int)n);
    char text[64];
    // Tells the count reached, not the one asked for: with 32 slots and one person, "/bots 31"
    // gives at most 30.
    snprintf(text, sizeof text, "%i bots in the match", sv_bot_count());
    sv_game_say(-1, text);
}

static void sv_chat_map(int id, const char* argument) {
    char text[128];
    if(!*argument) {
        sv_game_say(id, "usage: /map NAME (a map in maps/, or seed N)");
        return;
    }
    snprintf(text, sizeof text, "changing the map to %.40s", argument);
    sv_game_say(-1, text);
    if(!sv_game_change_map(argument)) {
        snprintf(text, sizeof text, "no map called %.40s", argument);
        sv_game_say(id, text);
    }
}

// Changing the match (bots, map) is the first player's, and at most once
// every SV_CHAT_CHANGE_INTERVAL seconds: one client repeating "/map" or
// "/bots" many times a second would otherwise keep everybody loading.
static bool sv_chat_may_change(int id) {
    static double last_change = -1e9;
    if(id != sv_game_first_person()) {
        sv_game_say(id, "only the first player on the server may change the match");
        return false;
    }
    double now = sv_game_now();
    // The second test lets a change through should the clock read earlier than the last change.
    if(now - last_change < SV_CHAT_CHANGE_INTERVAL && now >= last_change) {
        sv_game_say(id, "the match changed a moment ago; try again in a few seconds");
        return false;
    }
    last_change = now;
    return true;
}

void sv_chat_command(int id, const char* line) {
    char command[16] = "";
    int used = 0;
    // For "bots 4" the word takes 4 characters and the blank one, so used is 5 and the argument is
    // "4".
    sscanf(line, "%15s %n", command, &used);
    const char* argument = line + used;
    if(strcmp(command, "help") == 0) {
        sv_game_say(id, "/help: this list. /bots N: play with N bots. /map NAME: a map from maps/, or seed N");
    } else if(strcmp(command, "bots") == 0) {
        if(sv_chat_may_change(id))
            sv_chat_bots(id, argument);
    } else if(strcmp(command, "map") == 0) {
        if(sv_chat_may_change(id))
            sv_chat_map(id, argument);
    } else {
        sv_game_say(id, "unknown command; /help lists them");
    }
}
