#pragma once
// What the practice server does with each message a client sends, and the
// map transfer every client gets on connecting and at each new round.
// Nothing a client sends is trusted beyond its slot: the player id byte of
// a message is ignored, positions and directions must be finite and inside
// the map, counts are checked against the slot's own. Server thread only.

#include <cstddef>
#include <cstdint>

// PacketMapStart (long form), then, once the client has said whether it
// has the map cached (or after a short wait), the chunks, PacketStateData
// and every other player.
void sv_client_send_map(int id);
// Sends the chunks to clients whose cache answer is overdue.
void sv_client_step(double now);
// One message from the client in slot id.
void sv_client_receive(int id, uint8_t packet_id, const uint8_t* data, size_t length);
