#pragma once
// A scripted game server on ENet for tests and local practice. It listens on
// 127.0.0.1 only, runs on its own thread, accepts clients (or refuses chosen
// protocol versions with a reason), plays a list of actions to each client
// it accepts (messages, map transfers, waits, waits for a reply, a
// disconnect), and records every message a client sends with the time it
// arrived.
//
// Thread: every public call may come from any thread; the ENet host is
// touched only by the server thread. No test framework: the standalone
// program tools/testserver links it too.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "packet.h"

struct _ENetHost;
struct _ENetPeer;
struct _ENetEvent;

struct TestServerMessage {
    double time; // seconds since start()
    uint8_t id;
    std::vector<uint8_t> payload;
};

struct TestServerEvent {
    enum Kind { CONNECT, REFUSE, DISCONNECT } kind;
    double time;
    uint32_t data; // CONNECT/REFUSE: the client's protocol version
};

struct TestServerAction {
    enum Kind { SEND, WAIT, AWAIT, DISCONNECT, FLOOD, REPEAT } kind;
    std::vector<uint8_t> packet; // SEND, REPEAT: id byte, then the payload
    double seconds;              // WAIT; FLOOD: how long at most; REPEAT: the interval
    uint32_t reason;             // DISCONNECT; AWAIT: the message id
    // FLOOD: the packets sent in turn (each as `packet`), how many a second.
    std::vector<std::vector<uint8_t>> packets;
    double rate;
};

// Builders for actions.
TestServerAction testserver_send(uint8_t id, const void* payload, size_t length);
TestServerAction testserver_wait(double seconds);
// Holds the actions after it until the client has sent a message with this
// id on its current connection (at once when it already has). A reply the
// client has not sent yet is not there: ENet acknowledges a request when it
// arrives, not when the client has answered it, and a server that is
// disconnecting drops what still comes in.
TestServerAction testserver_await(uint8_t id);
TestServerAction testserver_disconnect(uint32_t reason);
// Sends `packets` in turn, `per_second` of them a second, for `seconds` or
// until stop_flood; the actions after it wait for its end. A hostile server.
TestServerAction testserver_flood(const std::vector<TestServerAction>& packets, double per_second, double seconds);
// Sends the packet now and then every `seconds` to the current client until
// it goes or is disconnected, while the actions after it go on (a server's
// world updates).
TestServerAction testserver_repeat(const TestServerAction& send, double seconds);
template <typename T> TestServerAction testserver_packet(const T& message) {
    uint8_t payload[PACKET_PAYLOAD_MAX];
    size_t length = packet_write(&message, payload);
    return testserver_send(T::id, payload, length);
}
// PacketMapStart (the short form, or the long form with CRC and name),
// then the stream in chunks of `chunk_size` bytes (the last may be shorter).
std::vector<TestServerAction> testserver_map(const std::vector<uint8_t>& zlib, size_t chunk_size, bool long_form,
                                             uint32_t crc, const char* name);
// A PacketStateData for the game mode (GAMEMODE_CTF or GAMEMODE_TC) with
// plausible teams, colours and objectives.
struct PacketStateData testserver_state(uint8_t gamemode, uint8_t player_id);
// That state as a message padded with zeros to `size` payload bytes (a size
// below the layout's sends the layout's).
TestServerAction testserver_state_sized(uint8_t gamemode, uint8_t player_id, size_t size);
// A player who was there before the client joined: PacketPlayerInfo of
// "Player<id>", team by the id's parity.
struct PacketPlayerInfo testserver_existing_player(uint8_t id);
// A system chat line (kind 2) from player id 33, without a terminating zero.
TestServerAction testserver_system_chat(const std::string& text);
// A chat line of any kind from any id, without a terminating zero.
TestServerAction testserver_chat(uint8_t player_id, uint8_t kind, const std::string& text);
// PacketExtensionInfo offering these (id, version) pairs.
TestServerAction testserver_extensions(const std::vector<std::pair<uint8_t, uint8_t>>& offered);
// PacketPlayerMotion of 32 records of 24 bytes (player ids 0..31); the
// players in `existing` stand at places of their own, the other records
// are zeros.
TestServerAction testserver_world_update(const std::vector<struct PacketPlayerInfo>& existing);

// `count` different PacketBlockLine messages of player 0, each a line of
// 2 to 40 blocks in the air above the ground of a square of `spread`
// columns (1..512) in the map's middle: a flood of them over the whole map
// makes every chunk stale again and again, over a few columns the same
// one. The same seed gives the same lines.
std::vector<TestServerAction> testserver_block_lines(int count, int spread, uint32_t seed);

// How a server greets a client that joins: the map transfer, then what comes
// with the match state. The defaults are the plain greeting of this suite;
// each option is a habit of servers met in the field.
struct TestServerGreeting {
    uint8_t gamemode = GAMEMODE_CTF;
    uint8_t player_id = 0;
    size_t chunk_size = 8192;
    bool short_map_start = false; // the 4-byte PacketMapStart: no CRC, no name, no cache question
    bool version_request = false; // PacketClientInfoRequest between the map chunks and the state
    // With the version request: PacketExtensionInfo with these (id, version)
    // pairs right after the client's version answer (the server never waits
    // for the client's own list).
    std::vector<std::pair<uint8_t, uint8_t>> extensions;
    std::vector<struct PacketPlayerInfo> existing; // players already there, announced before the state
    size_t state_size = 0;        // the state padded to this many bytes (104 seen); 0: its layout
    std::string system_chat;      // a system line after the state (testserver_system_chat)
    bool world_updates = false;   // testserver_world_update 60 times a second from the state on
};
// Every habit on: a 4-byte MapStart, the version request between map and
// state, the extensions offered after its answer (chat types and kick
// reason, version 1), two players already there, a 104-byte state, a system line and
// world updates.
TestServerGreeting testserver_field_greeting(uint8_t player_id);
std::vector<TestServerAction> testserver_greeting(const TestServerGreeting& greeting,
                                                  const std::vector<uint8_t>& vxl);

class TestServer {
  public:
    TestServer();
    ~TestServer();
    TestServer(const TestServer&) = delete;
    TestServer& operator=(const TestServer&) = delete;

    // Binds 127.0.0.1:port (0 = a free port) and starts the thread.
    bool start(int port = 0);
    void stop();
    int port() const { return bound_port; }

    // Connections asking for this protocol version are refused with the
    // reason as disconnect data.
    void refuse_version(uint32_t version, uint32_t reason);
    // Played to every accepted client from its connect on.
    void on_connect(const std::vector<TestServerAction>& actions);
    // Played to the current client now, after what is still pending.
    void run(const std::vector<TestServerAction>& actions);
    // The next connection request makes the server first send its last
    // disconnect (a refusal or a DISCONNECT action) once more, to the
    // address it went to: a retransmission that crossed the client's
    // acknowledgement arrives just like that, while the client connects
    // again.
    void repeat_last_disconnect();
    // True while a FLOOD action is sending; stop_flood ends it now.
    bool flooding();
    void stop_flood();
    // Packets the floods have handed to ENet so far.
    long flood_sent();

    std::vector<TestServerMessage> messages();
    std::vector<TestServerEvent> events();
    void clear_messages();
    bool client_connected();
    // True when no action is pending and the ENet queues of the current
    // client are empty (everything sent was acknowledged).
    bool idle();
    // Waits (without pumping anything else) until cond holds or the time is
    // up; cond is called with no lock held.
    bool wait_until(const std::function<bool()>& cond, double seconds);
    double now() const;

  private:
    void loop();
    void handle_connect(struct _ENetPeer* peer, uint32_t version);
    void play_due_actions();
    void send_to_client(const std::vector<uint8_t>& packet);
    void play_repeats();
    void play_flood();
    void note_disconnect(struct _ENetPeer* peer, uint32_t reason);
    static int intercept(struct _ENetHost* host, struct _ENetEvent* event);

    struct _ENetHost* host = nullptr;
    struct _ENetPeer* client = nullptr;
    int bound_port = 0;
    std::thread thread;
    bool stopping = false;
    double start_time = 0;

    std::mutex lock;
    std::vector<std::pair<uint32_t, uint32_t>> refused;
    std::vector<TestServerAction> connect_actions;
    std::vector<TestServerAction> pending;
    struct Repeat {
        std::vector<uint8_t> packet;
        double interval, next;
    };
    std::vector<Repeat> repeats; // for the current client
    double not_before = 0;
    std::vector<TestServerMessage> received;
    std::vector<TestServerEvent> seen;
    bool peer_busy = false;
    bool heard[256] = {}; // ids the current client has sent
    struct {
        TestServerAction action;
        bool active;
        double start;
        long sent, total;
    } flood = {};
    // The last disconnect sent, as the datagram header addresses it.
    struct {
        bool valid, repeat;
        uint32_t host;
        uint16_t port, peer_id;
        uint8_t session;
        uint32_t reason;
    } last_disconnect = {};
};

// Reads a script, one command a line ('#' starts a comment):
//   refuse VERSION REASON        refuse a protocol version
//   map SEED NOISE CHUNK short   a generated map, short PacketMapStart
//   map SEED NOISE CHUNK long NAME   the long form with CRC and name
//   mapfile PATH CHUNK long NAME a VXL file from disk, compressed here
//   state ctf|tc PLAYER_ID [SIZE]  PacketStateData, padded to SIZE bytes
//   players N                    players 1..N already there (PacketPlayerInfo)
//   syschat TEXT...              a system line from id 33, no terminator
//   chat ID KIND TEXT...         a chat line of KIND from ID, no terminator
//   extensions ID:VERSION...     PacketExtensionInfo offering those
//   worldupdates HZ              32-record PacketPlayerMotion HZ times a second
//                                (players 1..31 at places of their own)
//   send ID HEX...               any message, payload as hex bytes
//   echo HEX...                  PacketEchoRequest
//   clientinfo                   PacketClientInfoRequest
//   flood lines|chat|world RATE SECONDS [SPREAD]
//                                a hostile flood of RATE messages a second:
//                                block lines (testserver_block_lines over
//                                SPREAD columns, 512 when left out), chat
//                                lines or 32-record world updates
//   wait SECONDS
//   await ID                     until the client has sent message ID
//   disconnect REASON
// Everything but refuse is played to each accepted client. False with a
// message naming the line when a line cannot be understood.
bool testserver_script(TestServer* server, const std::string& text, std::string* error);
