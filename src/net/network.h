#pragma once
// The link to one game server over ENet: address parsing, connecting,
// the per-frame pump that hands each received packet to the handler of its
// id, the periodic sends of the local player's state, and the map transfer
// with its cache under "cache/".
//
// Main thread only. Handlers run synchronously inside network_update (or
// network_dispatch) and may send.

#include <cstddef>
#include <cstdint>

#include "packet.h"

#define NETWORK_DEFAULT_PORT 32887
// Room for a host name (253 characters) and its terminator.
#define NETWORK_HOST_SIZE 256

// A receive handler gets the payload (the bytes after the id byte, valid
// only during the call) and its length.
typedef void (*network_handler)(const uint8_t* data, size_t length);

// 1 while a server connection is established.
extern int network_connected;
// 1 once the server spawned the local player in the current match; cleared
// by PacketMapStart and by any disconnect. Gates the periodic sends.
extern int network_logged_in;

// Map transfer, for the loading screen: compressed bytes announced and
// received so far; `network_map_loading` is 1 from PacketMapStart to
// PacketStateData; `network_map_cached` is 1 when the announced map came
// from the cache.
extern uint32_t network_map_total;
extern int network_map_received;
extern int network_map_loading;
extern int network_map_cached;

// Starts ENet, creates the client host and fills the handler table. Once,
// before any other network call. When ENet cannot start, every later call
// behaves as when not connected.
void network_init(void);
// Replaces the handler of one id (null: the id becomes invalid). The game
// message handlers (handlers.h) register themselves through this from
// network_init.
void network_set_handler(uint8_t id, network_handler handler);

// Keeps the `maps` most recently used map files of the cache (their
// modification time is their last use) within `bytes` together, removing
// the least recently used; the newest stays whatever its size. Each map
// cache write ends with it (settings.map_cache_maps, 256 MiB).
void network_cache_trim(int maps, long long bytes);
// Removes the temporary files of map cache writes whose process is gone
// (killed while writing). network_init calls it; any time after is fine.
void network_cache_sweep(void);

// Where a join started by network_connect_start stands. network_update
// moves it on each frame, never waiting.
enum {
    NETWORK_JOIN_IDLE = 0,      // none started, or cancelled
    NETWORK_JOIN_RESOLVING = 1, // looking the name up (on a thread)
    NETWORK_JOIN_WAITING = 2,   // connect request sent, no answer yet
    NETWORK_JOIN_JOINING = 3,   // connected; a refusal of the version may follow
    NETWORK_JOIN_JOINED = 4,    // the join stands (network_connected)
    NETWORK_JOIN_FAILED = 5,    // network_connect_failure says why
};
// Parses "...cbx://host[:port]..." (see network_identifier_split) and starts
// a join that network_update carries on: the name looked up off the main
// thread, protocol version 3 and then 4, each given 2.5 s to answer, then a
// second in which a refusal of version 3 still moves on to 4 (ended early
// once the map starts coming). Each attempt opens a new client socket, so
// nothing left over from an earlier connection can reach it. False when
// it failed at once (the address does not parse, the name cannot be one).
bool network_connect_start(const char* address);
int network_connect_phase(void);
// Why the last join failed, for the player: "Name not found", "No
// response", a server's disconnect reason ("Wrong protocol", "Kicked", ...),
// "Not a server address" or "No network". Static text; "" before any.
const char* network_connect_failure(void);
// Gives the join up at once: the lookup's answer is dropped, a connected
// server is told without waiting for its answer. Nothing when no join is
// under way.
void network_connect_cancel(void);
// Called (from network_update or network_connect_start) when a join
// stands (NETWORK_JOIN_JOINED) or fails (NETWORK_JOIN_FAILED): the screens
// above the link register it to move on. Null: nobody is told.
typedef void (*network_join_listener)(int phase);
void network_set_join_listener(network_join_listener listener);

// How a link ended or began, as the recorder hears it and a recording's
// playback reports it (network_replay_connection).
enum {
    NETWORK_LINK_CONNECTED = 0,
    NETWORK_LINK_DISCONNECTED = 1, // by the server
    NETWORK_LINK_LOST = 2,         // timed out
};
// What a recorder hears of the link, at the live call sites; the replay
// layer registers it at start-up (network_set_recorder). A null entry, or
// no recorder, hears nothing. Main thread.
struct network_recorder {
    // The link is made, before its first packets.
    void (*connected)(const char* host, int port);
    // The server ended the link or it was lost (NETWORK_LINK_*, with the
    // network_reason code).
    void (*ended)(int event, uint32_t reason);
    // The client ends the link itself.
    void (*disconnected)(void);
    // A received packet, id byte first, before it is dispatched.
    void (*packet)(const uint8_t* packet, size_t length);
    // The announced match's map came from the cache (VXL bytes).
    void (*map_cached)(const uint8_t* vxl, size_t length);
    // A recording is being written: a received map is then decoded at once,
    // in the frame its last message came in, as the playback will decode it.
    bool (*recording)(void);
};
// The table is kept, not copied.
void network_set_recorder(const struct network_recorder* recorder);
// While on, a recording plays in place of the link: there is no peer,
// nothing is sent and the map cache is not read (a recording carries its
// own map). The playback sets it for as long as it runs.
void network_set_playback(bool on);
bool network_playback(void);
// Called when the server ended the match or the link was lost, after the
// log line and before the notice: the screens register it to return to the
// server browser. Null: nobody is told.
typedef void (*network_lost_listener)(void);
void network_set_lost_listener(network_lost_listener listener);

// network_connect_start, then network_update until the join stands and its
// first second has been handled (true) or it failed (false). Blocks for up
// to about 7 s: for the command line and tests, never in a frame.
bool network_connect(const char* address);
// Letters, digits and hyphens in dot-separated labels of 1 to 63
// characters, 253 at most: a name a lookup can find at all.
bool network_host_name_valid(const char* host);
// The per-frame pump: never waits. False only when the server disconnected
// the client during this call.
bool network_update(void);
// Orderly disconnect (blocks up to 3 s); nothing when not connected.
void network_disconnect(void);
// One reliable packet on channel 0: the id byte then `length` payload
// bytes (at most PACKET_PAYLOAD_MAX; longer is refused with an error line).
// Dropped silently when not connected. The payload is copied.
void network_send(uint8_t id, const void* payload, size_t length);
// PacketSetColor with the local player's block colour.
void network_send_color(void);
// PacketWeaponInput with the local player's buttons when they differ from
// the bits last sent (the periodic sends and every shot use it).
void network_send_buttons(void);
// The server's smoothed round-trip time in ms; 0 when not connected.
int network_ping(void);

// Writes the host text (cut to nothing: a host that does not fit in
// `host_size` fails) and the port of "cbx://host[:port]" found anywhere in
// `address`. A host of digits only is an IPv4 address as one number, least
// significant byte first (cbx://258 is 2.1.0.0). The port defaults to
// NETWORK_DEFAULT_PORT. False when there is no "cbx://", no host, or the
// port is not a number up to 65535. `address` is not modified.
bool network_identifier_split(const char* address, char* host, size_t host_size, int* port);
// Text of a disconnect reason code: "Banned", "Kicked", "Server shutting
// down", ..., "Unknown".
const char* network_reason(uint32_t code);
// What ends a connection whose server fell silent (vanished, or the link
// broke), distinct from every reason a server gives.
#define NETWORK_REASON_TIMEOUT "Connection timed out"
// What ends a connection whose server keeps the link but stops sending the
// map for NETWORK_MAP_STALL seconds.
#define NETWORK_REASON_MAP_STALLED "The server stopped sending the map"
#define NETWORK_MAP_STALL 10.0
// Received messages that may wait for handling, in bytes and in
// messages; past either, while no map is coming, the rest of a burst is
// dropped with one warning (and a line with the count once the queue has
// drained to a quarter), and the connection goes on. The count is what a
// few frames handle: after a flood of small messages the client catches up
// at once instead of working through tens of seconds of them.
#define NETWORK_BACKLOG_MAX ((size_t)4 << 20)
#define NETWORK_BACKLOG_MESSAGES 4096
// What waits for handling now, in bytes and in messages; 0 without a
// connection.
size_t network_backlog(void);
int network_backlog_messages(void);
// Seconds of each frame that received messages may take.
#define NETWORK_DISPATCH_BUDGET 0.004
// Another budget; 0 handles one message a frame (tests).
void network_set_dispatch_budget(double seconds);
// Another silence for the map (tests).
void network_set_map_stall(double seconds);
// Why the server connection last ended: a network_reason text ("Kicked:
// <reason>" for a kick whose reason line came just before it), or
// NETWORK_REASON_TIMEOUT; "" before any connection ended. Static text. The
// same text is shown as the notice and logged when it happens.
const char* network_disconnect_reason(void);

// True when the server of the current connection offered this protocol
// extension in its PacketExtensionInfo (which the client answers with its
// own list: PACKET_EXTENSION_CHAT_TYPES and PACKET_EXTENSION_KICK_REASON).
bool network_extension_offered(uint8_t id);
// A kick reason (the system line from id 255 of a server that offered
// PACKET_EXTENSION_KICK_REASON): a kick within a few seconds of it is shown
// and logged as "Kicked: <reason>". Forgotten at the next connection.
void network_kick_reason_note(const char* text);

// The receive path of one packet (id byte first), as network_update runs
// it for every packet: the handler of the id, or an error line for an id
// without one. Any length, 0 included.
void network_dispatch(const uint8_t* packet, size_t length);
// What a recording says the link did outside packets, for its playback:
// NETWORK_LINK_CONNECTED (network_connected without a peer: nothing is
// ever sent), NETWORK_LINK_DISCONNECTED by the server with `reason` (a
// network_reason code), NETWORK_LINK_LOST (timed out); the last two end
// the match as a live loss does (log, the lost listener, the notice).
void network_replay_connection(int event, uint32_t reason);
// A recording's map that the recorded client took from its cache (the
// zlib stream a transfer carries): decoded into the store at once, as the
// cache was, during the transfer PacketMapStart announced.
void network_replay_cached_map(const uint8_t* zlib, size_t length);
// The map steps that end PacketStateData: inflate what was received (unless
// the map came from the cache), decode it, release the transfer buffer, and
// start writing the map to the cache under its CRC-32 on a thread of its
// own. read_PacketStateData calls it last.
void network_map_finish(void);
// Waits until the cache file of the last received map is written (or its
// write failed); returns at once when no write is under way. Main thread.
// Runs at exit, so no process ends with a cache write half done.
void network_cache_wait(void);
// Gives back the buffer the maps are inflated into (kept from one map to
// the next within a match), after the cache write is done. For leaving a
// match; the next map allocates it again.
void network_map_buffer_release(void);

// Writes the record with its writer and sends it under the record's id.
template <typename T> void network_send_packet(const T* message) {
    uint8_t payload[PACKET_PAYLOAD_MAX];
    size_t length = packet_write(message, payload);
    network_send(T::id, payload, length);
}
