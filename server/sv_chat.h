#pragma once
// Chat on the practice server: lines go to everybody or to the speaker's
// team under the speaker's id; a line starting with '/' is a command
// answered to the speaker alone: /help, /bots N, /map NAME. The two that
// change the match are the first player's (the person connected longest),
// at most once every SV_CHAT_CHANGE_INTERVAL seconds. Server thread only.

#include "packet.h"

#define SV_CHAT_CHANGE_INTERVAL 5.0

void sv_chat_receive(int id, const struct PacketChatMessage* m);
// Runs a command line (without the '/') for player id; the answer goes to
// that player.
void sv_chat_command(int id, const char* line);
