#include "network.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <enet/enet.h>
#include <libdeflate.h>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include "camera.h"
#include "chunk.h"
#include "config.h"
#include "file.h"
#include "handlers.h"
#include "log.h"
#include "map.h"
#include "match.h"
#include "model.h"
#include "outbox.h"
#include "paths.h"
#include "player.h"
#include "version.h"
#include "weapon.h"

int network_connected;
int network_logged_in;

uint32_t network_map_total;
int network_map_received;
int network_map_loading;
// When the transfer last brought data (network_clock), and how long it may
// stay silent.
static double network_map_heard_at;
static double network_map_stall = NETWORK_MAP_STALL;
int network_map_cached;

static ENetHost* network_host;
static ENetPeer* network_peer;
static uint8_t network_send_buffer[1 + PACKET_PAYLOAD_MAX];
static network_handler packet_handlers[256];

// The last kick reason of this connection (network_kick_reason_note).
static char network_kick_reason[PACKET_CHAT_SIZE];
static double network_kick_reason_time;

// Who hears of the link beyond the handlers: the recorder, the playback's
// flag and the screens' return to the browser.
static struct {
    const struct network_recorder* recorder;
    bool playback;
    network_lost_listener lost;
} network_listeners;

void network_set_recorder(const struct network_recorder* recorder) {
    network_listeners.recorder = recorder;
}

void network_set_playback(bool on) {
    network_listeners.playback = on;
}

void network_set_lost_listener(network_lost_listener listener) {
    network_listeners.lost = listener;
}

// The recorder's entry `slot` with the arguments, when there is one.
#define NETWORK_RECORD(slot, ...)                                                                                      \
    do {                                                                                                               \
        if(network_listeners.recorder && network_listeners.recorder->slot)                                             \
            network_listeners.recorder->slot(__VA_ARGS__);                                                             \
    } while(0)

static uint8_t last_input;
static uint8_t last_buttons;
static uint8_t network_last_tool;
static double last_position_send;
static double last_orientation_send;

static uint8_t* network_map_data;
static int network_map_capacity;
// Set when a transfer outgrew any possible map: nothing is inflated.
static int network_map_overflow;
// Set while network_receive runs a handler: a map that ends there is
// decoded beside the frames.
static bool network_receiving;
static bool network_map_decoding(void);
static void network_map_decode_step(void);
static void network_map_decode_wait(void);
static bool network_map_decode_beside(void);
static void network_map_cached_start(const char* path);
static void network_map_cached_reply(void);

#define MAP_BUFFER_STEP 1048576
// Compressed data can exceed its source only by the stream's framing.
#define MAP_COMPRESSED_MAX (MAP_VXL_MAX_BYTES + MAP_BUFFER_STEP)

// The map cache folder: "cache" in a run directory, the XDG one when
// installed.
#define CACHE_DIRECTORY paths_cache_dir()

// Events a frame takes from ENet at most (a flood of them costs a
// microsecond or so each).
#define NETWORK_RECEIVE_PASS 16384

// The periodic sends and the connect wait run on their own monotonic clock:
// they are the link's timing, independent of the window (which tests and
// the connect procedure do not pump).
static double network_clock(void) {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// Address parsing -----------------------------------------------------------

static bool all_digits(const char* text, size_t length) {
    if(length == 0)
        return false;
    for(size_t i = 0; i < length; i++) {
        if(text[i] < '0' || text[i] > '9')
            return false;
    }
    return true;
}

// The one-number IPv4 form: least significant byte first.
static bool number_to_dotted(const char* text, size_t length, char* host, size_t host_size) {
    uint64_t n = 0;
    for(size_t i = 0; i < length; i++) {
        n = n * 10 + (uint64_t)(text[i] - '0');
        if(n > 0xFFFFFFFFull)
            return false;
    }
    int written = snprintf(host, host_size, "%i.%i.%i.%i", (int)(n & 0xFF), (int)((n >> 8) & 0xFF),
                           (int)((n >> 16) & 0xFF), (int)(n >> 24));
    return written > 0 && (size_t)written < host_size;
}

static bool parse_port(const char* text, int* port) {
    long value = 0;
    int digits = 0;
    while(text[digits] >= '0' && text[digits] <= '9') {
        value = value * 10 + (text[digits] - '0');
        if(value > 65535)
            return false;
        digits++;
    }
    if(digits == 0)
        return false;
    *port = (int)value;
    return true;
}

bool network_identifier_split(const char* address, char* host, size_t host_size, int* port) {
    const char* start = address ? strstr(address, "cbx://") : nullptr;
    if(!start || host_size == 0)
        return false;
    start += 6;
    const char* colon = strchr(start, ':');
    size_t length = colon ? (size_t)(colon - start) : strlen(start);
    int parsed_port = NETWORK_DEFAULT_PORT;
    if(length == 0 || (colon && !parse_port(colon + 1, &parsed_port)))
        return false;
    if(all_digits(start, length)) {
        if(!number_to_dotted(start, length, host, host_size))
            return false;
    } else {
        if(length >= host_size)
            return false;
        memcpy(host, start, length);
        host[length] = 0;
    }
    *port = parsed_port;
    return true;
}

const char* network_reason(uint32_t code) {
    switch(code) {
        case 1: return "Banned";
        case 2: return "Connection limit";
        case 3: return "Wrong protocol";
        case 4: return "Server full";
        case 5: return "Server shutting down";
        case 10: return "Kicked";
        default: return "Unknown";
    }
}

// Sending ---------------------------------------------------------------------

void network_send(uint8_t id, const void* payload, size_t length) {
    // A recording answers nobody.
    if(!network_connected || !network_peer || network_listeners.playback)
        return;
    if(length > PACKET_PAYLOAD_MAX) {
        log_error("%s of %zu bytes does not fit in one packet, not sent", packet_sent_name(id), length);
        return;
    }
    network_send_buffer[0] = id;
    if(length)
        memcpy(network_send_buffer + 1, payload, length);
    ENetPacket* packet = enet_packet_create(network_send_buffer, length + 1, ENET_PACKET_FLAG_RELIABLE);
    if(!packet || enet_peer_send(network_peer, 0, packet) < 0) {
        log_warn("could not queue %s", packet_sent_name(id));
        if(packet)
            enet_packet_destroy(packet);
    }
}

void network_send_color(void) {
    const struct player* p = &players[local_player_id];
    struct PacketSetColor color = {local_player_id, p->block_color.red, p->block_color.green, p->block_color.blue};
    network_send_packet(&color);
}

bool network_playback(void) {
    return network_listeners.playback;
}

int network_ping(void) {
    if(!network_connected || !network_peer || network_listeners.playback)
        return 0;
    return (int)network_peer->roundTripTime;
}

void network_send_buttons(void) {
    const struct player* p = &players[local_player_id];
    if(p->buttons == last_buttons)
        return;
    struct PacketWeaponInput buttons = {local_player_id, (uint8_t)(p->buttons & (BUTTON_PRIMARY | BUTTON_SECONDARY))};
    network_send_packet(&buttons);
    last_buttons = p->buttons;
}

// The local player's state, each message when its field changed or its
// interval passed.
static void network_send_state(void) {
    const struct player* p = &players[local_player_id];
    if(p->input != last_input) {
        struct PacketInputData input = {local_player_id, p->input};
        network_send_packet(&input);
        last_input = p->input;
    }
    network_send_buttons();
    if(p->held_item != network_last_tool) {
        struct PacketSetTool tool = {local_player_id, p->held_item};
        network_send_packet(&tool);
        network_last_tool = p->held_item;
    }
    double now = network_clock();
    if(now - last_position_send > 1.0) {
        last_position_send = now;
        struct PacketPositionData position = {packet_point_to_map({p->pos.x, p->pos.y, p->pos.z})};
        network_send_packet(&position);
    }
    if(now - last_orientation_send > 0.05) {
        last_orientation_send = now;
        struct PacketOrientationData orientation = {
            packet_vector_to_map({p->orientation.x, p->orientation.y, p->orientation.z})};
        network_send_packet(&orientation);
    }
}

// Receiving ---------------------------------------------------------------------

void network_dispatch(const uint8_t* packet, size_t length) {
    if(length == 0) {
        log_error("Invalid packet id %i, length: %i", -1, 0);
        return;
    }
    uint8_t id = packet[0];
    network_handler handler = packet_handlers[id];
    if(handler) {
        log_debug("Packet id %i", id);
        handler(packet + 1, length - 1);
    } else {
        log_error("Invalid packet id %i, length: %i", id, (int)(length - 1));
    }
}

// Silence -------------------------------------------------------------------
// ENet reports a link that timed out as a disconnect with data 0, the same
// as a server's own disconnect without a reason. A timeout comes only after
// the server has acknowledged nothing for seconds (ENet waits at least
// ENET_PEER_TIMEOUT_MINIMUM ms), while a live server acknowledges the
// pings ENet sends twice a second: the silence before the event tells them
// apart.
#define NETWORK_SILENCE_TIMEOUT 2.5

static const char* network_last_reason = "";
static enet_uint32 network_heard_stamp; // the peer's lastReceiveTime as last seen
static double network_heard_at;         // network_clock when it last changed

static void network_heard_now(void) {
    network_heard_stamp = network_peer ? network_peer->lastReceiveTime : 0;
    network_heard_at = network_clock();
}

static void network_note_heard(void) {
    if(network_peer && network_peer->lastReceiveTime != network_heard_stamp)
        network_heard_now();
}

static const char* network_reason_with_kick(uint32_t code);
static void network_extensions_forget(void);

static const char* network_lost_reason(uint32_t code) {
    if(code == 0 && network_clock() - network_heard_at >= NETWORK_SILENCE_TIMEOUT)
        return NETWORK_REASON_TIMEOUT;
    return network_reason_with_kick(code);
}

const char* network_disconnect_reason(void) {
    return network_last_reason;
}

static void network_lost_text(const char* text, uint32_t reason) {
    network_map_decode_wait();
    network_last_reason = text;
    NETWORK_RECORD(ended, strcmp(text, NETWORK_REASON_TIMEOUT) ? NETWORK_LINK_DISCONNECTED : NETWORK_LINK_LOST, reason);
    // The link is gone before the browser opens: its start would otherwise
    // say goodbye to a server that has already left and wait for an answer.
    network_connected = 0;
    network_logged_in = 0;
    // A kick, a shutdown or a timeout is how a match ends, not a fault.
    log_info("server disconnected! reason: %s", text);
    if(network_listeners.lost)
        network_listeners.lost();
    notice_show(text, 10.0f);
}

static bool network_join_disconnected(uint32_t reason);
static void map_buffer_release(void);
static void network_join_step(void);

static void network_lost(uint32_t reason) {
    network_lost_text(network_lost_reason(reason), reason);
}

void network_replay_connection(int event, uint32_t reason) {
    if(event == 0) {
        network_extensions_forget();
        network_connected = 1;
        network_logged_in = 0;
        return;
    }
    network_lost_text(event == 2 ? NETWORK_REASON_TIMEOUT : network_reason_with_kick(reason), reason);
}

// Messages taken from ENet and not yet handled, oldest first. Each frame
// takes every message that has arrived (ENet acknowledges them, so the
// server never holds a backlog of its own that would go on arriving long
// after a flood) and handles them for at most the dispatch budget. The
// queue is bounded in messages and bytes: past the bound, while no map is
// coming, the rest of the burst is dropped, with one warning, and the
// connection goes on; so after a flood at most a bound's worth is left to
// handle, a few frames' work.
static struct {
    ENetPacket* packets[NETWORK_BACKLOG_MESSAGES];
    int head, count;
    size_t bytes;
    bool dropping;  // a flood is being dropped (warned once)
    long dropped;   // messages of this flood dropped
} network_queue;
static double network_dispatch_budget = NETWORK_DISPATCH_BUDGET;

size_t network_backlog(void) {
    return network_queue.bytes;
}

int network_backlog_messages(void) {
    return network_queue.count;
}

void network_set_dispatch_budget(double seconds) {
    network_dispatch_budget = seconds;
}

static bool network_queue_full(size_t more) {
    return network_queue.count >= NETWORK_BACKLOG_MESSAGES || network_queue.bytes + more > NETWORK_BACKLOG_MAX;
}

static void network_queue_push(ENetPacket* packet) {
    network_queue.packets[(network_queue.head + network_queue.count) % NETWORK_BACKLOG_MESSAGES] = packet;
    network_queue.count++;
    network_queue.bytes += packet->dataLength;
}

static ENetPacket* network_queue_pop(void) {
    ENetPacket* packet = network_queue.packets[network_queue.head];
    network_queue.head = (network_queue.head + 1) % NETWORK_BACKLOG_MESSAGES;
    network_queue.count--;
    network_queue.bytes -= packet->dataLength;
    return packet;
}

// What a connection left unhandled goes with it.
static void network_queue_clear(void) {
    while(network_queue.count > 0)
        enet_packet_destroy(network_queue_pop());
    network_queue.head = 0;
    network_queue.dropping = false;
    network_queue.dropped = 0;
}

// A message that finds the queue full: dropped (a flood), one warning per
// flood; the flood ends when the queue has drained to a quarter.
static void network_queue_drop(ENetPacket* packet) {
    if(!network_queue.dropping)
        log_warn("the server sends faster than the client can handle: %i messages (%zu bytes) wait; the rest of "
                 "the burst is dropped",
                 network_queue.count, network_queue.bytes);
    network_queue.dropping = true;
    network_queue.dropped++;
    enet_packet_destroy(packet);
}

static void network_queue_drained(void) {
    if(!network_queue.dropping || network_queue.count > NETWORK_BACKLOG_MESSAGES / 4
       || network_queue.bytes > NETWORK_BACKLOG_MAX / 4)
        return;
    log_info("%ld messages of the server's burst were dropped", network_queue.dropped);
    network_queue.dropping = false;
    network_queue.dropped = 0;
}

// Handles one queued message; false when the link ended in a handler (a
// nested disconnect).
static bool network_queue_dispatch_one(void) {
    ENetPacket* packet = network_queue_pop();
    NETWORK_RECORD(packet, packet->data, packet->dataLength);
    network_receiving = true;
    network_dispatch(packet->data, packet->dataLength);
    network_receiving = false;
    enet_packet_destroy(packet);
    return network_connected;
}

// Takes what ENet has received into the queue, at most
// NETWORK_RECEIVE_PASS events a frame. While a map is coming nothing is
// dropped: a full queue leaves the rest with ENet (which takes no more past
// its own bound of the same size, and the server sends them again later).
// True with *disconnect set when the server's disconnect came.
static bool network_take(ENetEvent* disconnect) {
    ENetEvent event;
    for(int k = 0; k < NETWORK_RECEIVE_PASS; k++) {
        if(network_map_loading && network_queue_full(0))
            return false;
        if(enet_host_service(network_host, &event, 0) <= 0)
            return false;
        if(event.type == ENET_EVENT_TYPE_DISCONNECT) {
            *disconnect = event;
            return true;
        }
        if(event.type != ENET_EVENT_TYPE_RECEIVE)
            continue;
        if(network_queue_full(event.packet->dataLength) && !network_map_loading)
            network_queue_drop(event.packet);
        else
            network_queue_push(event.packet);
    }
    return false;
}

// Handles queued messages for at most the dispatch budget (at least one):
// a server that floods must not freeze the frame. False: the server
// disconnected; *ended: a handler ended the link.
static bool network_receive(bool* ended) {
    double deadline = network_clock() + network_dispatch_budget;
    *ended = false;
    // What comes after a map waits, in order, until the map is in the store.
    if(network_map_decoding())
        return true;
    network_note_heard();
    ENetEvent disconnect = {};
    bool gone = network_take(&disconnect);
    // The messages before a disconnect are the server's last words (a kick's
    // reason line): all of them are handled first.
    for(bool first = true; network_queue.count > 0 && !network_map_decoding(); first = false) {
        if(!gone && !first && (network_dispatch_budget <= 0.0 || network_clock() >= deadline))
            break;
        if(!network_queue_dispatch_one()) {
            *ended = true;
            return true;
        }
    }
    network_queue_drained();
    if(gone) {
        network_queue_clear();
        if(!network_join_disconnected(disconnect.data))
            network_lost(disconnect.data);
        return false;
    }
    return true;
}

// A server that keeps the link alive but stops sending the map would leave
// the loading screen up for as long as it likes: after a silence of
// network_map_stall seconds the client leaves and says why.
static bool network_map_stalled(void) {
    if(!network_map_loading || !network_map_data || network_clock() - network_map_heard_at < network_map_stall)
        return false;
    log_warn("no map data for %.0f s: leaving the server", network_map_stall);
    network_disconnect();
    network_last_reason = NETWORK_REASON_MAP_STALLED;
    network_map_loading = 0;
    map_buffer_release();
    if(network_listeners.lost)
        network_listeners.lost();
    notice_show(NETWORK_REASON_MAP_STALLED, 10.0f);
    return true;
}

void network_set_map_stall(double seconds) {
    network_map_stall = seconds;
}

bool network_update(void) {
    network_join_step();
    network_map_decode_step();
    if(!network_connected || !network_host)
        return true;
    bool ended;
    bool kept = network_receive(&ended);
    handlers_update();
    if(!kept || ended)
        return kept;
    if(network_map_stalled())
        return false;
    if(!network_logged_in || players[local_player_id].team == TEAM_SPECTATORS)
        return true;
    network_send_state();
    return true;
}

// Connecting ------------------------------------------------------------------
// A join runs beside the frame loop: network_connect_start opens it and
// every network_update moves it on without waiting. The name lookup, the
// one step that can block for seconds, runs on a thread of its own; the
// connect event and the first second's packets (map start and chunks, or a
// refusal) are then taken from the socket frame by frame.

// The client host with its UDP socket; each connection attempt gets a new
// one. Until a connecting peer learns its session it takes any datagram
// addressed to its slot, so on a reused socket a datagram still on its way
// from the last connection (a disconnect the server repeated because our
// acknowledgement crossed it, a late answer to an attempt given up) would
// end the new attempt. On a new socket those reach a closed port.
static ENetHost* network_host_create(void) {
    ENetHost* host = enet_host_create(nullptr, 1, 1, 0, 0);
    if(host) {
        enet_host_compress_with_range_coder(host);
        // The backlog of messages received but not yet handled is bounded
        // (ENet's own bound is 32 MiB of payload, hundreds of MiB of small
        // messages): past it ENet takes no more from the server until the
        // frames have caught up, and the server sends them again later.
        host->maximumWaitingData = NETWORK_BACKLOG_MAX;
    }
    return host;
}

static bool network_host_renew(void) {
    ENetHost* fresh = network_host_create();
    if(!fresh) {
        log_error("cannot open a network socket for the connection");
        return false;
    }
    enet_host_destroy(network_host);
    network_host = fresh;
    network_peer = nullptr;
    return true;
}

// How long each protocol version waits for the connect event, and how long
// after it the join still takes a refusal of the version for one.
#define NETWORK_CONNECT_WAIT 2.5
#define NETWORK_JOIN_SETTLE 1.0

// The lookup's result, shared with its thread: a join given up (cancelled,
// or replaced by another) leaves a lookup that is still running to finish
// into a record nobody reads.
struct network_lookup {
    std::atomic<int> state{0}; // 0 running, 1 found, 2 not found
    enet_uint32 address = 0;
};

static struct {
    int phase;
    char host[NETWORK_HOST_SIZE];
    int port;
    uint32_t version;
    double since;        // network_clock when the phase began
    double connected_at; // network_clock of the connect event
    ENetAddress address;
    std::shared_ptr<struct network_lookup> lookup;
    const char* failure;
} network_join = {NETWORK_JOIN_IDLE, "", 0, 3, 0.0, 0.0, {}, nullptr, ""};

int network_connect_phase(void) {
    return network_join.phase;
}

const char* network_connect_failure(void) {
    return network_join.failure;
}

// Letters, digits and hyphens in dot-separated labels of 1 to 63
// characters: what the name service can look up at all. Anything else
// fails here, without a lookup that would only fail later.
bool network_host_name_valid(const char* host) {
    size_t total = strlen(host), label = 0;
    if(total == 0 || total > 253)
        return false;
    for(const char* c = host; *c; c++) {
        if(*c == '.') {
            if(label == 0)
                return false;
            label = 0;
            continue;
        }
        if(!isalnum((unsigned char)*c) && *c != '-')
            return false;
        if(++label > 63)
            return false;
    }
    return true;
}

static network_join_listener network_join_told;

void network_set_join_listener(network_join_listener listener) {
    network_join_told = listener;
}

static void network_join_tell(void) {
    if(network_join_told)
        network_join_told(network_join.phase);
}

static void network_join_fail(const char* reason) {
    log_warn("could not join %s:%i: %s", network_join.host, network_join.port, reason);
    if(network_peer)
        enet_peer_reset(network_peer);
    network_peer = nullptr;
    network_connected = 0;
    network_logged_in = 0;
    network_join.lookup.reset();
    network_join.failure = reason;
    network_join.phase = NETWORK_JOIN_FAILED;
    network_join_tell();
}

static void network_join_phase(int phase) {
    network_join.phase = phase;
    network_join.since = network_clock();
}

// Sends the connect request of the current protocol version.
static void network_join_request(void) {
    network_queue_clear();
    if(!network_host_renew()) {
        network_join_fail("No network");
        return;
    }
    network_peer = enet_host_connect(network_host, &network_join.address, 1, network_join.version);
    network_logged_in = 0;
    network_extensions_forget();
    if(!network_peer) {
        network_join_fail("No network");
        return;
    }
    network_join_phase(NETWORK_JOIN_WAITING);
}

// The next protocol version after a refusal or silence, or the failure
// with this reason once both were tried.
static void network_join_next_version(const char* reason) {
    if(network_join.version == 3) {
        if(network_peer)
            enet_peer_reset(network_peer);
        network_peer = nullptr;
        network_join.version = 4;
        network_join_request();
        return;
    }
    network_join_fail(reason);
}

static void network_join_lookup_start(void) {
    auto lookup = std::make_shared<struct network_lookup>();
    network_join.lookup = lookup;
    std::string host = network_join.host;
    network_join_phase(NETWORK_JOIN_RESOLVING);
    std::thread([lookup, host] {
        ENetAddress found;
        bool ok = enet_address_set_host(&found, host.c_str()) == 0;
        lookup->address = found.host;
        lookup->state.store(ok ? 1 : 2);
    }).detach();
}

bool network_connect_start(const char* address) {
    network_connect_cancel();
    network_join.failure = "";
    network_join.version = 3;
    if(!network_identifier_split(address, network_join.host, sizeof(network_join.host), &network_join.port)) {
        network_join_fail("Not a server address");
        return false;
    }
    log_info("Connecting to %s at port %i", network_join.host, network_join.port);
    if(!network_host) {
        log_error("no network host, cannot connect");
        network_join_fail("No network");
        return false;
    }
    if(network_connected)
        network_disconnect();
    network_join.address.port = (enet_uint16)network_join.port;
    // A dotted address needs no lookup; a name that cannot be one needs
    // none either.
    if(enet_address_set_host_ip(&network_join.address, network_join.host) == 0) {
        network_join_request();
    } else if(!network_host_name_valid(network_join.host)) {
        log_warn("cannot resolve %s", network_join.host);
        network_join_fail("Name not found");
    } else {
        network_join_lookup_start();
    }
    return network_join.phase != NETWORK_JOIN_FAILED;
}

static void network_join_resolving(void) {
    int state = network_join.lookup->state.load();
    if(state == 0)
        return;
    network_join.address.host = network_join.lookup->address;
    network_join.lookup.reset();
    if(state == 2) {
        log_warn("cannot resolve %s", network_join.host);
        network_join_fail("Name not found");
        return;
    }
    network_join_request();
}

static void network_join_waiting(void) {
    ENetEvent event;
    int got = enet_host_service(network_host, &event, 0);
    if(got > 0 && event.type == ENET_EVENT_TYPE_CONNECT) {
        network_connected = 1;
        network_heard_now();
        NETWORK_RECORD(connected, network_join.host, network_join.port);
        network_join_phase(NETWORK_JOIN_JOINING);
        network_join.connected_at = network_join.since;
        return;
    }
    if(got > 0 && event.type == ENET_EVENT_TYPE_RECEIVE)
        enet_packet_destroy(event.packet);
    bool silent = got == 0 && network_clock() - network_join.since >= NETWORK_CONNECT_WAIT;
    if(got < 0 || silent || (got > 0 && event.type == ENET_EVENT_TYPE_DISCONNECT)) {
        log_warn("no response from %s:%i to protocol version %u", network_join.host, network_join.port,
                 network_join.version);
        network_join_next_version("No response");
    }
}

// A server that refuses the version says so at once; after the settling
// time (or once the map starts coming) the join stands.
static void network_join_joining(void) {
    if(network_map_loading || network_clock() - network_join.since >= NETWORK_JOIN_SETTLE) {
        network_join_phase(NETWORK_JOIN_JOINED);
        network_join_tell();
    }
}

// The disconnect event while joining: a refusal of version 3 tries 4, any
// other ends the join with the server's reason. True when handled here.
static bool network_join_disconnected(uint32_t reason) {
    if(network_join.phase != NETWORK_JOIN_JOINING)
        return false;
    network_connected = 0;
    network_logged_in = 0;
    const char* text = network_lost_reason(reason);
    network_last_reason = text;
    NETWORK_RECORD(ended, strcmp(text, NETWORK_REASON_TIMEOUT) ? NETWORK_LINK_DISCONNECTED : NETWORK_LINK_LOST, reason);
    // A refused version or a kick during the join: the server's answer, no fault here.
    log_info("server disconnected! reason: %s", text);
    network_peer = nullptr; // ENet has reset it with the event
    if(reason == 3 && network_join.version == 3) {
        notice_show(text, 3.0F);
        network_join_next_version(text);
    } else {
        network_join_fail(text);
    }
    return true;
}

static void network_join_step(void) {
    switch(network_join.phase) {
        case NETWORK_JOIN_RESOLVING: network_join_resolving(); break;
        case NETWORK_JOIN_WAITING: network_join_waiting(); break;
        case NETWORK_JOIN_JOINING: network_join_joining(); break;
        default: break;
    }
}

void network_connect_cancel(void) {
    int phase = network_join.phase;
    if(phase != NETWORK_JOIN_RESOLVING && phase != NETWORK_JOIN_WAITING && phase != NETWORK_JOIN_JOINING)
        return;
    log_info("Connecting to %s cancelled", network_join.host);
    network_join.lookup.reset();
    if(network_peer && phase == NETWORK_JOIN_JOINING) {
        // Told, not waited for: the server learns at once, the player
        // waits for nothing.
        NETWORK_RECORD(disconnected);
        enet_peer_disconnect_now(network_peer, 0);
    } else if(network_peer) {
        enet_peer_reset(network_peer);
    }
    network_peer = nullptr;
    network_connected = 0;
    network_logged_in = 0;
    network_join.phase = NETWORK_JOIN_IDLE;
}

bool network_connect(const char* address) {
    if(!network_connect_start(address))
        return false;
    double start = network_clock();
    while(network_join.phase != NETWORK_JOIN_FAILED) {
        network_update();
        // The whole first second is handled before the caller goes on, as
        // callers of this waiting form expect.
        if(network_join.phase == NETWORK_JOIN_JOINED &&
           network_clock() - network_join.connected_at >= NETWORK_JOIN_SETTLE)
            return true;
        if(network_join.phase == NETWORK_JOIN_IDLE || network_clock() - start > 30.0)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if(network_join.phase != NETWORK_JOIN_FAILED)
        network_connect_cancel();
    network_connected = 0;
    return false;
}

void network_disconnect(void) {
    network_map_decode_wait();
    network_connect_cancel();
    network_queue_clear();
    if(network_join.phase == NETWORK_JOIN_JOINED)
        network_join.phase = NETWORK_JOIN_IDLE;
    if(!network_connected)
        return;
    // A recording's link has no peer behind it.
    if(network_listeners.playback || !network_peer) {
        network_connected = 0;
        network_logged_in = 0;
        return;
    }
    NETWORK_RECORD(disconnected);
    enet_peer_disconnect(network_peer, 0);
    network_connected = 0;
    network_logged_in = 0;
    ENetEvent event;
    while(enet_host_service(network_host, &event, 3000) > 0) {
        if(event.type == ENET_EVENT_TYPE_DISCONNECT)
            return;
        if(event.type == ENET_EVENT_TYPE_RECEIVE)
            enet_packet_destroy(event.packet);
    }
    enet_peer_reset(network_peer);
}

// Handlers owned by the link ----------------------------------------------------

static void read_PacketEchoRequest(const uint8_t* data, size_t length) {
    if(length > PACKET_PAYLOAD_MAX) {
        log_warn("PacketEchoRequest of %zu bytes is too long to echo", length);
        return;
    }
    network_send(PACKET_ECHO_REPLY, data, length);
}

#if defined(__linux__)
#define NETWORK_SYSTEM "Linux"
#elif defined(_WIN32)
#define NETWORK_SYSTEM "Windows"
#elif defined(__APPLE__)
#define NETWORK_SYSTEM "macOS"
#else
#define NETWORK_SYSTEM "Unknown"
#endif

static void read_PacketClientInfoRequest(const uint8_t* data, size_t length) {
    (void)data;
    (void)length;
    struct PacketClientInfo info = {'C', CUBEWARD_VERSION_MAJOR, CUBEWARD_VERSION_MINOR, CUBEWARD_VERSION_REVISION, "Cubeward (" NETWORK_SYSTEM ")"};
    network_send_packet(&info);
}

static void read_ShortPlayerDataPacket(const uint8_t* data, size_t length) {
    (void)data;
    (void)length;
    log_warn("Unexpected ShortPlayerDataPacket");
}

// Protocol extensions -------------------------------------------------------------
// A server that speaks extensions lists them in PacketExtensionInfo and
// never waits for the answer; it keeps whatever list the client sends back
// and speaks only those. The client's own list: kick reasons, and the chat
// kinds 3-6 (the handlers draw them).

static uint8_t network_offered[256]; // version per extension id; 0: not offered
static bool network_extensions_damaged; // warned about on this connection

static const struct {
    uint8_t id, version;
} network_spoken[] = {
    {PACKET_EXTENSION_CHAT_TYPES, 1},
    {PACKET_EXTENSION_KICK_REASON, 1},
};

static void network_extensions_forget(void) {
    memset(network_offered, 0, sizeof(network_offered));
    network_extensions_damaged = false;
    network_kick_reason[0] = 0;
}

bool network_extension_offered(uint8_t id) {
    return network_offered[id] != 0;
}

static void network_send_extensions(void) {
    struct PacketExtensionInfo reply = {};
    for(const auto& e : network_spoken) {
        reply.extensions[reply.count].id = e.id;
        reply.extensions[reply.count].version = e.version;
        reply.count++;
    }
    network_send_packet(&reply);
}

static void read_PacketExtensionInfo(const uint8_t* data, size_t length) {
    static struct PacketExtensionInfo info;
    if(!packet_read(data, length, &info)) {
        // A server that sends it damaged does so on every connection.
        if(!network_extensions_damaged)
            log_warn("PacketExtensionInfo of %zu bytes is damaged (its count runs past its end), ignored", length);
        network_extensions_damaged = true;
        return;
    }
    for(size_t i = 0; i < info.count; i++) {
        uint8_t id = info.extensions[i].id, version = info.extensions[i].version;
        bool known = false;
        for(const auto& e : network_spoken)
            known = known || e.id == id;
        if(!known)
            log_debug("the server offers extension %i version %i, not spoken here", id, version);
        // Version 0 is not an offer.
        network_offered[id] = version;
    }
    network_send_extensions();
}

// Kick reasons ----------------------------------------------------------------------
// A server told of PACKET_EXTENSION_KICK_REASON sends the reason as a system
// line from id 255 just before it kicks.
#define NETWORK_KICK_REASON_SECONDS 5.0

void network_kick_reason_note(const char* text) {
    snprintf(network_kick_reason, sizeof(network_kick_reason), "%s", text);
    network_kick_reason_time = player_clock();
}

// The text of a disconnect with `code`: "Kicked: <reason>" for a kick whose
// reason came just before, else the reason's own text. Static storage.
static const char* network_reason_with_kick(uint32_t code) {
    static char text[sizeof(network_kick_reason) + 16];
    bool recent = network_kick_reason[0] && player_clock() - network_kick_reason_time <= NETWORK_KICK_REASON_SECONDS;
    if(code != 10 || !recent)
        return network_reason(code);
    snprintf(text, sizeof(text), "%s: %s", network_reason(code), network_kick_reason);
    return text;
}

// Map transfer ----------------------------------------------------------------

static void map_buffer_release(void) {
    free(network_map_data);
    network_map_data = nullptr;
    network_map_capacity = 0;
}

static void cache_path(char* path, size_t size, const uint8_t crc[4]) {
    snprintf(path, size, "%s/%02X%02X%02X%02X.vxl", CACHE_DIRECTORY, crc[0], crc[1], crc[2], crc[3]);
}

// Reads a whole cache file; false (nothing allocated, warned) when it
// cannot: the map is then asked for again.
static bool cache_read(const char* path, uint8_t** data, size_t* length) {
    *data = (uint8_t*)file_read(path, MAP_VXL_MAX_BYTES, length);
    if(*data && *length == 0) {
        free(*data);
        *data = nullptr;
    }
    if(!*data)
        log_warn("cannot read the cached map %s", path);
    return *data != nullptr;
}

// A cache file read and decoded into the store, the part of taking a map
// from the cache that may run beside the frames: true with the file's bytes
// in *data (for a recorder) when it holds a whole map.
static bool map_cache_decode(const char* path, uint8_t** data, size_t* length) {
    *data = nullptr;
    *length = 0;
    if(!file_exists(path) || !cache_read(path, data, length))
        return false;
    return map_vxl_load_world(*data, *length);
}

// The rest, on the main thread once the map is decoded (or not); frees the
// file's bytes.
static bool map_cache_decoded(const char* path, bool loaded, uint8_t* data, size_t length) {
    if(loaded) {
        NETWORK_RECORD(map_cached, data, length);
        // Used now: the least recently used maps leave the cache first.
        utimensat(AT_FDCWD, path, nullptr, 0);
    }
    if(data || loaded)
        chunk_rebuild_all();
    if(data && !loaded)
        log_warn("cached map %s is damaged, asking for the map", path);
    free(data);
    return loaded;
}

static bool map_load_cached(const char* path) {
    uint8_t* data;
    size_t length;
    bool loaded = map_cache_decode(path, &data, &length);
    return map_cache_decoded(path, loaded, data, length);
}

static void read_PacketMapStart(const uint8_t* data, size_t length) {
    struct PacketMapStart start;
    if(!packet_read(data, length, &start))
        return;
    map_buffer_release();
    network_map_capacity = MAP_BUFFER_STEP;
    network_map_data = (uint8_t*)malloc(network_map_capacity);
    CHECK_ALLOCATION_ERROR(network_map_data);
    network_map_received = 0;
    network_map_overflow = 0;
    network_logged_in = 0;
    network_map_loading = 1;
    network_map_cached = 0;
    network_map_total = start.size;
    network_map_heard_at = network_clock();
    if(start.long_form) {
        log_info("map name: %s", start.name);
        log_info("map crc32: 0x%08X", (uint32_t)start.crc[0] | (uint32_t)start.crc[1] << 8 |
                                          (uint32_t)start.crc[2] << 16 | (uint32_t)start.crc[3] << 24);
        char path[PATHS_MAX + 16];
        cache_path(path, sizeof(path), start.crc);
        log_info("%s", path);
        // A replay takes the map its recording carries, never this
        // machine's cache: the store then changes at the recorded moment.
        if(network_listeners.playback) {
            network_map_cached_reply();
        } else if(network_map_decode_beside()) {
            network_map_cached_start(path);
        } else {
            network_map_cached = map_load_cached(path);
            network_map_cached_reply();
        }
    }
    players_clear_all();
    tool_destroys_forget();
    camera_mode = VIEW_OVERVIEW;
}

static void read_PacketMapChunk(const uint8_t* data, size_t length) {
    if(!network_map_data) {
        log_warn("PacketMapChunk of %zu bytes without a map transfer, dropped", length);
        return;
    }
    network_map_heard_at = network_clock();
    size_t needed = (size_t)network_map_received + length;
    if(network_map_overflow || needed > MAP_COMPRESSED_MAX) {
        if(!network_map_overflow)
            log_warn("map transfer exceeds %zu bytes, the map will not be loaded", (size_t)MAP_COMPRESSED_MAX);
        network_map_overflow = 1;
        return;
    }
    size_t capacity = (size_t)network_map_capacity;
    while(needed > capacity)
        capacity += MAP_BUFFER_STEP;
    if(capacity != (size_t)network_map_capacity) {
        uint8_t* grown = (uint8_t*)realloc(network_map_data, capacity);
        CHECK_ALLOCATION_ERROR(grown);
        network_map_data = grown;
        network_map_capacity = (int)capacity;
    }
    memcpy(network_map_data + network_map_received, data, length);
    network_map_received = (int)needed;
}

// Writes to a temporary name and renames it into place, so that a crash
// never leaves a truncated map under a valid name.
static void cache_write(const uint8_t* map, size_t length, uint32_t crc) {
    if(mkdir(CACHE_DIRECTORY, 0755) != 0 && errno != EEXIST) {
        log_warn("cannot create the map cache folder: %s", strerror(errno));
        return;
    }
    char path[PATHS_MAX + 16], temporary[PATHS_MAX + 48];
    snprintf(path, sizeof(path), "%s/%08X.vxl", CACHE_DIRECTORY, crc);
    snprintf(temporary, sizeof(temporary), "%s.%ld.tmp", path, (long)getpid());
    log_info("%s", path);
    FILE* f = fopen(temporary, "wb");
    bool ok = f && fwrite(map, 1, length, f) == length;
    // On disk before the rename: a power loss must not leave an empty file
    // under the final name.
    ok = ok && fflush(f) == 0 && fsync(fileno(f)) == 0;
    ok = f && fclose(f) == 0 && ok;
    if(!ok || rename(temporary, path) != 0) {
        log_warn("cannot write the map cache file %s", path);
        remove(temporary);
    }
}

// The cache keeps the most recently used maps (a file's modification time
// is its last use: a map taken from the cache is touched), at most
// `maps` of them and CACHE_BYTES_MAX bytes together; the rest go, least
// recently used first.
#define CACHE_BYTES_MAX (256LL * 1024 * 1024)

struct cache_file {
    char name[256];
    struct timespec used;
    long long bytes;
};

static bool cache_file_newer(const struct cache_file& a, const struct cache_file& b) {
    if(a.used.tv_sec != b.used.tv_sec)
        return a.used.tv_sec > b.used.tv_sec;
    return a.used.tv_nsec > b.used.tv_nsec;
}

static std::vector<struct cache_file> cache_list(void) {
    std::vector<struct cache_file> files;
    DIR* dir = opendir(CACHE_DIRECTORY);
    if(!dir)
        return files;
    while(struct dirent* entry = readdir(dir)) {
        size_t length = strlen(entry->d_name);
        if(length < 5 || length >= sizeof(files[0].name) || strcmp(entry->d_name + length - 4, ".vxl") != 0)
            continue;
        struct stat info;
        if(fstatat(dirfd(dir), entry->d_name, &info, 0) != 0 || !S_ISREG(info.st_mode))
            continue;
        struct cache_file f;
        memcpy(f.name, entry->d_name, length + 1);
        f.used = info.st_mtim;
        f.bytes = (long long)info.st_size;
        files.push_back(f);
    }
    closedir(dir);
    return files;
}

void network_cache_trim(int maps, long long bytes) {
    std::vector<struct cache_file> files = cache_list();
    std::sort(files.begin(), files.end(), cache_file_newer);
    long long kept_bytes = 0;
    int kept = 0;
    for(const struct cache_file& f : files) {
        // The newest map stays even when it alone is over the size.
        if(kept == 0 || (kept < maps && kept_bytes + f.bytes <= bytes)) {
            kept++;
            kept_bytes += f.bytes;
            continue;
        }
        char path[PATHS_MAX + 512];
        snprintf(path, sizeof(path), "%s/%s", CACHE_DIRECTORY, f.name);
        if(remove(path) == 0)
            log_info("removed %s from the map cache (least recently used)", path);
    }
}

// A write cut short by a kill leaves its temporary file behind: those whose
// process is gone are removed (a running client's own are left alone).
void network_cache_sweep(void) {
    file_sweep_temporaries(CACHE_DIRECTORY, nullptr);
}

// The inflated map, until its cache file is written (the writer then frees
// it: the match does not read it again, and its touched pages, megabytes,
// would stay for the whole match) or the match ends; the decompressor is
// made once. The cache writer owns the buffer until network_cache_wait
// returns; the main thread (or the decoding thread it starts) touches it
// only after that wait.
static uint8_t* map_inflated;
static struct libdeflate_decompressor* map_decompressor;
static std::thread map_cache_writer;

void network_cache_wait(void) {
    network_map_decode_wait();
    if(map_cache_writer.joinable())
        map_cache_writer.join();
}

void network_map_buffer_release(void) {
    network_cache_wait();
    free(map_inflated);
    map_inflated = nullptr;
}

// One inflate call into a buffer for the largest map there can be: pages
// the stream never reaches are never touched.
static bool map_inflate(size_t* length) {
    // Not network_cache_wait: the decoding thread runs this too (its start
    // has joined the writer already).
    if(map_cache_writer.joinable())
        map_cache_writer.join();
    // Reported under the message whose handler runs this.
    if(!map_decompressor && !(map_decompressor = libdeflate_alloc_decompressor()))
        log_out_of_memory("read_PacketStateData", __LINE__);
    if(!map_inflated && !(map_inflated = (uint8_t*)malloc(MAP_VXL_MAX_BYTES)))
        log_out_of_memory("read_PacketStateData", __LINE__);
    enum libdeflate_result result = libdeflate_zlib_decompress(map_decompressor, network_map_data, network_map_received,
                                                               map_inflated, MAP_VXL_MAX_BYTES, length);
    if(result != LIBDEFLATE_SUCCESS || *length == 0) {
        log_warn("map data does not inflate (result %i), keeping the previous map", (int)result);
        return false;
    }
    return true;
}

// The cache file is written beside the game, once the map is on its way to
// the screen: its checksum and the disk write (with its fsync) would
// otherwise hold up the first frame of the new map. A process that ends
// waits for the write (network_init registers the wait at exit), and one
// killed meanwhile leaves only a temporary file, which the next start
// removes.
// The file is named by the checksum of everything that arrived (the name
// the server's announcement gives next time) but holds only the bytes the
// map's columns took: a tail of junk after them is never written.
static void map_cache_start(size_t length, size_t used) {
    int maps = settings.map_cache_maps;
    map_cache_writer = std::thread([length, used, maps] {
        cache_write(map_inflated, used, (uint32_t)libdeflate_crc32(0, map_inflated, length));
        network_cache_trim(maps, CACHE_BYTES_MAX);
        free(map_inflated);
        map_inflated = nullptr;
    });
}

// Decoding beside the frames ----------------------------------------------------
// A map received over the live link is inflated and decoded on a thread of
// its own, and so is one the link's announcement finds in the cache (read
// and decoded; the store's pages are touched afresh after a match gave them
// back): in a debug build (or on a slow machine) the two take a good part
// of a second, which would otherwise be one frozen frame. Until the map is
// in the store the loading screen stays (network_map_loading), nothing else
// is dispatched (the messages wait in ENet's queue, in order), and the main
// thread leaves the store alone. A replay, a dispatch from outside the
// link and a link being recorded decode at once as before: their next
// message reads the new map, and a recording plays back as it was seen.

static struct {
    std::thread thread;
    std::atomic<bool> done{false};
    bool running;
    bool inflated, whole;
    size_t length, used;
    // A map taken from the cache: its file, and its bytes once read.
    bool from_cache;
    char path[PATHS_MAX + 16];
    uint8_t* cache_data;
} map_decode;

static bool network_map_decoding(void) {
    return map_decode.running;
}

static void network_map_cached_reply(void) {
    struct PacketMapCached cached = {(uint8_t)network_map_cached};
    network_send_packet(&cached);
}

// The steps after the decode, on the main thread. A map from the cache is
// answered for only now (a server waits for the answer before it sends
// the map or not); the transfer goes on until its state message.
static void network_map_decode_end(void) {
    map_decode.thread.join();
    map_decode.running = false;
    if(map_decode.from_cache) {
        network_map_cached =
            map_cache_decoded(map_decode.path, map_decode.inflated, map_decode.cache_data, map_decode.length);
        map_decode.cache_data = nullptr;
        network_map_cached_reply();
        return;
    }
    if(map_decode.inflated) {
        chunk_rebuild_all();
        if(map_decode.whole)
            map_cache_start(map_decode.length, map_decode.used);
        else
            log_warn("received map is damaged, not cached");
    }
    map_buffer_release();
    kv6_rebuild_complete();
    network_map_loading = 0;
}

static void network_map_decode_step(void) {
    if(map_decode.running && map_decode.done.load())
        network_map_decode_end();
}

static void network_map_decode_wait(void) {
    if(map_decode.running)
        network_map_decode_end();
}

static void network_map_decode_begin(bool from_cache) {
    network_map_loading = 1;
    map_decode.running = true;
    map_decode.from_cache = from_cache;
    map_decode.done.store(false);
}

// Reads and decodes the cache file at `path` beside the frames.
static void network_map_cached_start(const char* path) {
    network_map_decode_begin(true);
    snprintf(map_decode.path, sizeof(map_decode.path), "%s", path);
    map_decode.thread = std::thread([] {
        map_decode.inflated = map_cache_decode(map_decode.path, &map_decode.cache_data, &map_decode.length);
        map_decode.done.store(true);
    });
}

static void network_map_decode_start(void) {
    // The last cache write reads the inflate buffer: it ends first.
    if(map_cache_writer.joinable())
        map_cache_writer.join();
    network_map_decode_begin(false);
    map_decode.thread = std::thread([] {
        size_t length = 0, used = 0;
        map_decode.inflated = map_inflate(&length);
        used = length;
        map_decode.whole = map_decode.inflated && map_vxl_load_world_used(map_inflated, length, &used);
        map_decode.length = length;
        map_decode.used = used;
        map_decode.done.store(true);
    });
}

// Whether a map may be decoded beside the frames: it came over the live
// link, which is not being recorded.
static bool network_map_decode_beside(void) {
    bool recording = network_listeners.recorder && network_listeners.recorder->recording &&
                     network_listeners.recorder->recording();
    return network_receiving && !network_listeners.playback && !recording;
}

void network_map_finish(void) {
    log_info("map data was %i bytes", network_map_received);
    if(network_map_decode_beside() && !network_map_cached && network_map_data && !network_map_overflow) {
        network_map_decode_start();
        return;
    }
    size_t length;
    if(!network_map_cached && network_map_data && !network_map_overflow && map_inflate(&length)) {
        size_t used = length;
        bool decoded = map_vxl_load_world_used(map_inflated, length, &used);
        chunk_rebuild_all();
        // A replay's maps come from its recording: the cache is filled by
        // live matches only.
        if(decoded && !network_listeners.playback)
            map_cache_start(length, used);
        else if(!decoded)
            log_warn("received map is damaged, not cached");
    }
    map_buffer_release();
}

void network_replay_cached_map(const uint8_t* zlib, size_t length) {
    if(!network_map_data) {
        log_warn("a recorded map of %zu bytes without a map transfer, dropped", length);
        return;
    }
    read_PacketMapChunk(zlib, length);
    size_t vxl_length;
    bool inflated = !network_map_overflow && map_inflate(&vxl_length);
    network_map_received = 0;
    if(!inflated)
        return;
    network_map_cached = map_vxl_load_world(map_inflated, vxl_length);
    chunk_rebuild_all();
    if(!network_map_cached)
        log_warn("the recorded map is damaged");
}

// Start-up ----------------------------------------------------------------------

void network_set_handler(uint8_t id, network_handler handler) {
    packet_handlers[id] = handler;
}

static void network_register_handlers(void) {
    // The game messages; 29, 32, 34..59 and 61..255 are invalid from a server.
    handlers_init();
    packet_handlers[PACKET_SHORT_PLAYER_DATA] = read_ShortPlayerDataPacket;
    packet_handlers[PACKET_MAP_START] = read_PacketMapStart;
    packet_handlers[PACKET_MAP_CHUNK] = read_PacketMapChunk;
    packet_handlers[PACKET_ECHO_REQUEST] = read_PacketEchoRequest;
    packet_handlers[PACKET_CLIENT_INFO_REQUEST] = read_PacketClientInfoRequest;
    packet_handlers[PACKET_EXTENSION_INFO] = read_PacketExtensionInfo;
}

void network_init(void) {
    static bool waits_at_exit;
    if(!waits_at_exit)
        atexit(network_cache_wait);
    waits_at_exit = true;
    network_register_handlers();
    // The game's own messages (shots, hits, blocks, grenades) go out here.
    static const struct outbox_link link = {network_send, network_send_buttons, network_dispatch};
    outbox_connect(&link);
    network_cache_sweep();
    if(enet_initialize() != 0) {
        log_error("cannot start the network library; playing online is off");
        return;
    }
    network_host = network_host_create();
    if(!network_host)
        log_error("cannot create the network host; playing online is off");
}
