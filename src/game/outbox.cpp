/*
 * Passes each call through the connected table; a null table or null entry silently drops it.
 */
#include "outbox.h"

static const struct outbox_link* outbox_link;

void outbox_connect(const struct outbox_link* link) {
    // Only the address is kept, so the table must stay alive.
    outbox_link = link;
}

void outbox_send(uint8_t id, const void* payload, size_t length) {
    if(outbox_link && outbox_link->send)
        outbox_link->send(id, payload, length);
}

void outbox_send_buttons(void) {
    if(outbox_link && outbox_link->send_buttons)
        outbox_link->send_buttons();
}

void outbox_dispatch(const uint8_t* packet, size_t length) {
    if(outbox_link && outbox_link->dispatch)
        outbox_link->dispatch(packet, length);
}
