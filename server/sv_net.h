#pragma once
// The practice server's link: one ENet host (range-coder compression, as
// the client expects) on the bind address, one peer per player slot, and
// the plain UDP answers on the same port: "HI" to a ping ("HELLO") and a
// JSON object describing the match to a LAN query ("HELLOLAN"). Events go
// to the match (sv_game). Server thread only.

#include <cstddef>
#include <cstdint>

#include "packet.h"

// Player slots; also the LAN answer's player limit.
#define SV_PLAYERS 32
// The protocol version the server speaks.
#define SV_PROTOCOL_VERSION 3

// Binds address:port (port 0: a free one). False with a log line when the
// address is not a dotted IPv4 address or the port is taken.
bool sv_net_start(const char* address, int port);
void sv_net_stop(void);
int sv_net_port(void);
// Services the host for up to timeout_ms and hands every event to the
// match: connects (a slot is given or the peer refused), messages,
// disconnects.
void sv_net_service(int timeout_ms);
// Sends ENet's queued packets now.
void sv_net_flush(void);

// Sends one message to the player in slot id when it has a peer; reliable
// unless said otherwise. Payloads up to any length (map chunks).
void sv_net_send(int id, uint8_t packet_id, const void* payload, size_t length, bool reliable = true);
// Ends the slot's connection with a disconnect reason.
void sv_net_kick(int id, uint32_t reason);
// Whether the slot has a live connection.
bool sv_net_connected(int id);

template <typename T> void sv_net_packet(int id, const T& message, bool reliable = true) {
    uint8_t payload[PACKET_PAYLOAD_MAX];
    size_t length = packet_write(&message, payload);
    sv_net_send(id, T::id, payload, length, reliable);
}

// The plain answers are rate-limited: at most SV_NET_ANSWERS_PER_SOURCE a
// second to one source (address and port, of the last SV_NET_SOURCES seen)
// and SV_NET_ANSWERS_PER_SECOND to all together, so a flood of queries
// (from one source or from many) costs the server little and makes it
// nobody's amplifier.
#define SV_NET_SOURCES 64
#define SV_NET_ANSWERS_PER_SOURCE 4
#define SV_NET_ANSWERS_PER_SECOND 100
// One more answer to that source at `now` (seconds) is allowed (counted).
bool sv_net_answer_allowed(uint32_t host, uint16_t port, double now);
// What a datagram on the game port gets before ENet sees it: false when it
// is not a plain query (ENet's then); true when it is, with the answer in
// `answer` (size bytes) and its length in *length (0: unanswered, over the
// allowance).
bool sv_net_datagram(const uint8_t* data, size_t n, uint32_t host, uint16_t port, double now, char* answer,
                     size_t size, size_t* length);

// The LAN answer for a match: {"name", "map", "game_mode",
// "players_current", "players_max"}, texts escaped. Writes at most `size`
// bytes including the terminator; returns the length.
size_t sv_net_lan_answer(char* out, size_t size, const char* name, const char* map, const char* mode,
                         int players, int max_players);
