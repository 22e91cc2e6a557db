#pragma once
// The game's messages to the server. Weapons and grenades hand them here;
// the connection (net) says at start-up where they go (network_init calls
// outbox_connect), so that the game never calls up into the network. Until
// then, or after outbox_connect(nullptr), messages are dropped and a
// dispatched one reaches no handler. Main thread only.

#include <cstddef>
#include <cstdint>

#include "packet.h"

struct outbox_link {
    // One reliable message: its id and payload (network_send).
    void (*send)(uint8_t id, const void* payload, size_t length);
    // The local player's buttons, when they differ from the bits last sent
    // (network_send_buttons).
    void (*send_buttons)(void);
    // The receive path of one message, id byte first, as if the server had
    // sent it (network_dispatch).
    void (*dispatch)(const uint8_t* packet, size_t length);
};
// The table is kept, not copied.
void outbox_connect(const struct outbox_link* link);

void outbox_send(uint8_t id, const void* payload, size_t length);
void outbox_send_buttons(void);
void outbox_dispatch(const uint8_t* packet, size_t length);

// Writes the record with its writer and sends it under the record's id.
template <typename T> void outbox_send_packet(const T* message) {
    uint8_t payload[PACKET_PAYLOAD_MAX];
    size_t length = packet_write(message, payload);
    outbox_send(T::id, payload, length);
}
