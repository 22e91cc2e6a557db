/*
 * Runs the server's ENet host and routes its events to the match, while answering two plain-text
 * queries on the same socket. sv_net_service drives it: incoming datagrams first pass the
 * intercept, which either answers them under a rate limit or leaves them to ENet, and the
 * resulting events go to the connect, disconnect and receive paths. The slot table in sv_net, set
 * on connect and cleared on disconnect, ties player ids to peers. Service, flush, send and kick do
 * nothing without a host or peer, so they may be called before a start or after a stop.
 */
#include "sv_net.h"

#include <chrono>
#include <cstdio>
#include <cstring>

#include <enet/enet.h>

#include "log.h"
#include "sv_client.h"
#include "sv_game.h"

static struct {
    ENetHost* host;
    ENetPeer* peers[SV_PLAYERS];
    bool initialized;
} sv_net;

// The slot is stored in peer->data plus one, so that null means "no slot": slot 0 is kept as 1,
// and null gives -1. The table must also point back at this peer, so a stale number never names
// another player's slot.
static int sv_net_slot_of(ENetPeer* peer) {
    intptr_t slot = (intptr_t)peer->data - 1;
    return slot >= 0 && slot < SV_PLAYERS && sv_net.peers[slot] == peer ? (int)slot : -1;
}

// Uses the host's own socket, so the answer leaves from the game port. receivedAddress is the
// sender of the datagram in hand, so call this only from the intercept.
static void sv_net_reply(ENetHost* host, const void* data, size_t length) {
    ENetBuffer buffer;
    buffer.data = (void*)data;
    buffer.dataLength = length;
    enet_socket_send(host->socket, &host->receivedAddress, &buffer, 1);
}

// Sources being answered: a ring of the most recent, each with its count
// in the current second.
struct sv_net_source {
    uint32_t host;
    uint16_t port;
    double second; // start of the second being counted
    int answers;
    bool seen;
};

static struct {
    struct sv_net_source sources[SV_NET_SOURCES];
    int next;
    double second; // the same for all answers together
    int answers;
} sv_answers;

// A steady clock, so that setting the system time neither stretches nor cuts short a counting
// second.
static double sv_net_clock(void) {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// One more answer within the second's allowance; false when it must go
// unanswered.
static bool sv_net_count(int* answers, double* second, double now, int limit) {
    // The second starts at the first answer after the old one has run out, not on whole seconds.
    // With a limit of 4 and a start at 10.0, a fifth request at 10.9 is refused and one at 11.0
    // starts a new count. A time before the start also resets the count.
    if(now - *second >= 1.0 || now < *second) {
        *second = now;
        *answers = 0;
    }
    if(*answers >= limit)
        return false;
    (*answers)++;
    return true;
}

bool sv_net_answer_allowed(uint32_t host, uint16_t port, double now) {
    struct sv_net_source* source = nullptr;
    for(struct sv_net_source& s : sv_answers.sources)
        if(s.seen && s.host == host && s.port == port)
            source = &s;
    if(!source) {
        // Entries are replaced in the order they were added, not by last use; next wraps from 63
        // to 0.
        source = &sv_answers.sources[sv_answers.next];
        sv_answers.next = (sv_answers.next + 1) % SV_NET_SOURCES;
        *source = {host, port, now, 0, true};
    }
    // The source's own limit comes first, so that requests refused here use up nothing of the
    // allowance shared by all sources.
    if(!sv_net_count(&source->answers, &source->second, now, SV_NET_ANSWERS_PER_SOURCE))
        return false;
    return sv_net_count(&sv_answers.answers, &sv_answers.second, now, SV_NET_ANSWERS_PER_SECOND);
}

bool sv_net_datagram(const uint8_t* data, size_t n, uint32_t host, uint16_t port, double now, char* answer,
                     size_t size, size_t* length) {
    // The length is compared before the bytes, so memcmp never reads past a short datagram, and a
    // longer text that merely begins with HELLO is left to ENet.
    bool ping = n == 5 && memcmp(data, "HELLO", 5) == 0;
    bool lan = n == 8 && memcmp(data, "HELLOLAN", 8) == 0;
    *length = 0;
    if(!ping && !lan)
        return false;
    // Still true with a length of 0: the query is consumed in silence instead of being passed on
    // to ENet.
    if(!sv_net_answer_allowed(host, port, now))
        return true;
    if(ping && size >= 2) {
        memcpy(answer, "HI", 2);
        *length = 2;
    } else if(lan) {
        *length = sv_game_lan_answer(answer, size);
    }
    return true;
}

// Runs for every datagram before ENet reads it. The ping and the LAN query
// are plain texts on the game port; anything else is ENet's.
static int sv_net_intercept(ENetHost* host, ENetEvent*) {
    char answer[512];
    size_t length;
    const ENetAddress* from = &host->receivedAddress;
    if(!sv_net_datagram((const uint8_t*)host->receivedData, host->receivedDataLength, from->host, from->port,
                        sv_net_clock(), answer, sizeof answer, &length))
        return 0;
    if(length > 0)
        sv_net_reply(host, answer, length);
    // 1 tells ENet that the datagram is dealt with; the 0 above lets ENet parse it as its own
    // protocol.
    return 1;
}

bool sv_net_start(const char* address, int port) {
    if(!sv_net.initialized && enet_initialize() != 0) {
        log_error("the network library did not start");
        return false;
    }
    // Stays set after sv_net_stop, so a later start does not initialize the library a second time.
    sv_net.initialized = true;
    ENetAddress bind;
    if(enet_address_set_host_ip(&bind, address) != 0) {
        log_error("'%s' is not an IPv4 address", address);
        return false;
    }
    bind.port = (enet_uint16)port;
    // A few peers beyond the slots, so that a full server can still tell a
    // newcomer why it is refused.
    sv_net.host = enet_host_create(&bind, SV_PLAYERS + 4, 1, 0, 0);
    if(!sv_net.host) {
        log_error("cannot listen on %s port %i", address, port);
        return false;
    }
    // Compression must match on both ends, and both it and the intercept are in place before the
    // first service call reads a datagram.
    enet_host_compress_with_range_coder(sv_net.host);
    sv_net.host->intercept = sv_net_intercept;
    return true;
}

void sv_net_stop(void) {
    if(!sv_net.host)
        return;
    // Disconnecting "now" notifies the client at once and raises no local event, so
    // sv_game_disconnected is not called for these players.
    for(int id = 0; id < SV_PLAYERS; id++)
        if(sv_net.peers[id])
            enet_peer_disconnect_now(sv_net.peers[id], 0);
    enet_host_destroy(sv_net.host);
    sv_net.host = nullptr;
    // The peers live in the host's memory, so these pointers are dead once it is destroyed.
    memset(sv_net.peers, 0, sizeof sv_net.peers);
}

int sv_net_port(void) {
    return sv_net.host ? sv_net.host->address.port : 0;
}

static void sv_net_on_connect(ENetPeer* peer, uint32_t version) {
    if(version != SV_PROTOCOL_VERSION) {
        log_info("refused a client with protocol version %u", version);
        // A refused peer gets no slot and its data stays null, so its later disconnect event does
        // not reach the match.
        enet_peer_disconnect_later(peer, 3); // "Wrong protocol"
        return;
    }
    int id = sv_game_connect();
    if(id < 0) {
        enet_peer_disconnect_later(peer, 4); // "Server full"
        return;
    }
    // Both directions of the link are set before sv_game_connected, so that messages sent to this
    // id from there find their peer.
    sv_net.peers[id] = peer;
    peer->data = (void*)(intptr_t)(id + 1);
    sv_game_connected(id);
}

static void sv_net_on_disconnect(ENetPeer* peer) {
    int id = sv_net_slot_of(peer);
    // ENet reuses peer objects, so the old slot number must not remain for the next connection.
    peer->data = nullptr;
    if(id < 0)
        return;
    // Cleared before the match is told, so that sends to this id from there do nothing.
    sv_net.peers[id] = nullptr;
    sv_game_disconnected(id);
}

void sv_net_service(int timeout_ms) {
    if(!sv_net.host)
        return;
    ENetEvent event;
    int result = enet_host_service(sv_net.host, &event, (enet_uint32)timeout_ms);
    while(result > 0) {
        if(event.type == ENET_EVENT_TYPE_CONNECT) {
            sv_net_on_connect(event.peer, event.data);
        } else if(event.type == ENET_EVENT_TYPE_DISCONNECT) {
            sv_net_on_disconnect(event.peer);
        } else if(event.type == ENET_EVENT_TYPE_RECEIVE) {
            int id = sv_net_slot_of(event.peer);
            // The first byte is the packet id and the rest its payload, hence empty packets are
            // skipped. The payload pointer is valid only until the packet is destroyed below.
            if(id >= 0 && event.packet->dataLength > 0)
                sv_client_receive(id, event.packet->data[0], event.packet->data + 1, event.packet->dataLength - 1);
            enet_packet_destroy(event.packet);
        }
        // Only the first call waits, for up to timeout_ms; this one takes events already queued. 0
        // (none left) or a negative result (failure) ends the loop.
        result = enet_host_check_events(sv_net.host, &event);
    }
}

void sv_net_flush(void) {
    if(sv_net.host)
        enet_host_flush(sv_net.host);
}

void sv_net_send(int id, uint8_t packet_id, const void* payload, size_t length, bool reliable) {
    if(id < 0 || id >= SV_PLAYERS || !sv_net.peers[id])
        return;
    // With null data ENet only allocates the packet; the extra byte holds the packet id in front
    // of the payload.
    ENetPacket* packet = enet_packet_create(nullptr, length + 1, reliable ? ENET_PACKET_FLAG_RELIABLE : 0);
    if(!packet)
        return;
    packet->data[0] = packet_id;
    if(length)
        memcpy(packet->data + 1, payload, length);
    // A successful send hands the packet to ENet; after a failed one it still belongs to this
    // function and must be freed here.
    if(enet_peer_send(sv_net.peers[id], 0, packet) != 0)
        enet_packet_destroy(packet);
}

void sv_net_kick(int id, uint32_t reason) {
    if(id < 0 || id >= SV_PLAYERS || !sv_net.peers[id])
        return;
    // Packets already queued go out first. The slot stays taken until the disconnect event
    // arrives, so sv_net_connected remains true until then.
    enet_peer_disconnect_later(sv_net.peers[id], reason);
}

bool sv_net_connected(int id) {
    return id >= 0 && id < SV_PLAYERS && sv_net.peers[id];
}

// Writes text as a JSON string (quotes included), control characters and
// bytes above 127 as \u escapes so the answer is plain ASCII.
static size_t sv_net_json_text(char* out, size_t size, const char* text) {
    size_t n = 0;
    auto put = [&](char c) {
        // Keeps one byte back for the terminator written at the end, so size must be at least 1.
        if(n + 1 < size)
            out[n++] = c;
    };
    put('"');
    for(const unsigned char* s = (const unsigned char*)text; *s; s++) {
        if(*s == '"' || *s == '\\') {
            put('\\');
            put((char)*s);
        } else if(*s < 0x20 || *s > 0x7E) {
            char escape[8];
            snprintf(escape, sizeof escape, "\\u%04x", *s);
            for(char* e = escape; *e; e++)
                put(*e);
        } else {
            put((char)*s);
        }
    }
    put('"');
    out[n] = '\0';
    return n;
}

size_t sv_net_lan_answer(char* out, size_t size, const char* name, const char* map, const char* mode,
                         int players, int max_players) {
    char n[200], m[200], g[40];
    sv_net_json_text(n, sizeof n, name);
    sv_net_json_text(m, sizeof m, map);
    sv_net_json_text(g, sizeof g, mode);
    int length = snprintf(out, size, "{\"name\":%s,\"map\":%s,\"game_mode\":%s,\"players_current\":%i,\"players_max\":%i}",
                          n, m, g, players, max_players);
    if(length < 0)
        return 0;
    // snprintf returns the length it wanted, not what it wrote: for a size of 512 and a wanted 600
    // the result is 511. size must be at least 1.
    return (size_t)length < size ? (size_t)length : size - 1;
}
