#pragma once
// What each message from the game server does to the client: the player
// table, the match record `gamestate` (gamestate.h), the block store, the
// local inventory and camera, the chat and kill feed, notices and sounds.
//
// handlers_init registers one handler per message id in the network
// module's table; the network module calls it from network_init. The
// handlers run on the main thread inside network_update (or
// network_dispatch), get the payload without the id byte, and read it with
// the message readers of packet.h: a payload shorter than its layout is
// dropped with the reader's warning, a longer one is read by the layout.
// Every time they store is player_clock's.

#include <cstdint>

#include "gamestate.h"
#include "packet.h"

// The server's status line (chat kind 3): shown in the middle of the
// screen for HANDLERS_STATUS_SECONDS from `start` (player_clock).
#define HANDLERS_STATUS_SECONDS 4.0F
struct handlers_status_line {
    char text[256];
    float start;
};
extern struct handlers_status_line server_status;

// Registers the handler of every game message with network_set_handler,
// PacketStateData included (its game-state steps here, then
// network_map_finish). Called by network_init; calling it again does no harm.
void handlers_init(void);
// The work the messages of a frame leave for its end, done once whatever
// their number: the fog gradient follows the last fog colour. network_update
// calls it after dispatching; main thread.
void handlers_update(void);

// True for a position in map axes that names a place of the map: finite,
// x and y within the 512 x 512 columns, z from one map height above the top
// down to the bottom. Objective places the server sends that fail it are
// unknown: nothing is drawn there. (Player and grenade places from the
// server are refused only when far outside, by the handlers' own check,
// which shares this one's test.)
bool handlers_position_valid(struct packet_vec3 pos);
