/*
 * Plays a scripted game server over ENet on loopback, with one thread that owns the host. Builder
 * functions turn packets, waits and floods into actions; a text script is parsed into the same
 * actions. Tests queue them from their own thread, and every turn of the loop takes the lock,
 * services ENet, plays what is due and flushes. Connect actions are replayed for every accepted
 * connection, while queued ones are consumed once. The lock guards all state that the two threads
 * share, so the private helpers expect it to be held already.
 */
#include "testserver.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>

#include <arpa/inet.h>
#include <enet/enet.h>

#include "testmap.h"

namespace {

// The server whose host is being serviced on this thread, for the intercept
// callback, which gets only the host.
thread_local TestServer* serving = nullptr;

double clock_seconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

} // namespace

TestServerAction testserver_send(uint8_t id, const void* payload, size_t length) {
    TestServerAction a{TestServerAction::SEND, {}, 0, 0};
    // Sized up front: GCC 12 at -O3 misreads an insert after push_back as
    // writing out of bounds.
    a.packet.resize(length + 1);
    a.packet[0] = id;
    // Messages without a body pass a null payload with length 0, which must not reach memcpy.
    if(length)
        memcpy(a.packet.data() + 1, payload, length);
    return a;
}

TestServerAction testserver_wait(double seconds) {
    return TestServerAction{TestServerAction::WAIT, {}, seconds, 0};
}

// The awaited id travels in the action's reason field, where play_due_actions looks it up.
TestServerAction testserver_await(uint8_t id) {
    return TestServerAction{TestServerAction::AWAIT, {}, 0, id};
}

TestServerAction testserver_disconnect(uint32_t reason) {
    return TestServerAction{TestServerAction::DISCONNECT, {}, 0, reason};
}

// Keeps only the packet bytes of the given actions and ignores their kind, so the list should hold
// send actions. The flood cycles through them until `seconds` have passed.
TestServerAction testserver_flood(const std::vector<TestServerAction>& packets, double per_second, double seconds) {
    TestServerAction a{TestServerAction::FLOOD, {}, seconds, 0};
    for(const TestServerAction& p : packets)
        a.packets.push_back(p.packet);
    a.rate = per_second;
    return a;
}

// Here `seconds` is the interval between two sends, not a duration; the repeat runs until the
// client disconnects or another one connects.
TestServerAction testserver_repeat(const TestServerAction& send, double seconds) {
    return TestServerAction{TestServerAction::REPEAT, send.packet, seconds, 0};
}

// Announces the map, then cuts the stream into chunks in order. A stream of 20000 bytes with
// chunk_size 8192 gives chunks of 8192, 8192 and 3616 bytes; chunk_size 0 sends it all in one.
std::vector<TestServerAction> testserver_map(const std::vector<uint8_t>& zlib, size_t chunk_size, bool long_form,
                                             uint32_t crc, const char* name) {
    std::vector<TestServerAction> actions;
    PacketMapStart start{};
    // The announced size is that of the compressed stream, which is what the chunks add up to.
    start.size = (uint32_t)zlib.size();
    start.long_form = long_form;
    // Most significant byte first: 0x12345678 is stored as 12 34 56 78.
    start.crc[0] = (uint8_t)(crc >> 24), start.crc[1] = (uint8_t)(crc >> 16);
    start.crc[2] = (uint8_t)(crc >> 8), start.crc[3] = (uint8_t)crc;
    snprintf(start.name, sizeof(start.name), "%s", name ? name : "");
    actions.push_back(testserver_packet(start));
    if(chunk_size == 0)
        chunk_size = zlib.size();
    for(size_t offset = 0; offset < zlib.size(); offset += chunk_size) {
        size_t n = std::min(chunk_size, zlib.size() - offset);
        actions.push_back(testserver_send(PACKET_MAP_CHUNK, zlib.data() + offset, n));
    }
    return actions;
}

PacketStateData testserver_state(uint8_t gamemode, uint8_t player_id) {
    PacketStateData s{};
    s.player_id = player_id;
    s.fog_red = 128, s.fog_green = 232, s.fog_blue = 255;
    s.team_1_red = 44, s.team_1_green = 117, s.team_1_blue = 179;
    s.team_2_red = 137, s.team_2_green = 179, s.team_2_blue = 44;
    snprintf(s.team_1_name, sizeof(s.team_1_name), "Blue");
    snprintf(s.team_2_name, sizeof(s.team_2_name), "Green");
    s.gamemode = gamemode;
    if(gamemode == GAMEMODE_CTF) {
        s.ctf.capture_limit = 10;
        s.ctf.team_1_intel = {100, 256, 30};
        s.ctf.team_2_intel = {412, 256, 30};
        s.ctf.team_1_base = {90, 256, 30};
        s.ctf.team_2_base = {422, 256, 30};
    } else if(gamemode == GAMEMODE_TC) {
        s.tc.territory_count = 4;
        // The x positions are 64, 192, 320 and 448, evenly spaced over the map; the first two
        // entries get 0 and the last two 1.
        for(int i = 0; i < 4; i++)
            s.tc.territories[i] = {{64.0f + 128.0f * i, 256, 30}, (uint8_t)(i < 2 ? 0 : 1)};
    }
    return s;
}

// Pads the encoded state with zero bytes up to `size`. It never cuts the record: a size below the
// encoded length, such as 0, changes nothing, and one above PACKET_PAYLOAD_MAX is capped there.
TestServerAction testserver_state_sized(uint8_t gamemode, uint8_t player_id, size_t size) {
    PacketStateData state = testserver_state(gamemode, player_id);
    uint8_t payload[PACKET_PAYLOAD_MAX] = {};
    size_t length = packet_write(&state, payload);
    return testserver_send(PACKET_STATE_DATA, payload, std::min(std::max(length, size), sizeof(payload)));
}

// Derives everything that varies from the id, so a test can predict it: id 5 is team 1, weapon 2,
// score 5 and named "Player5".
PacketPlayerInfo testserver_existing_player(uint8_t id) {
    PacketPlayerInfo p{};
    p.player_id = id;
    p.team = (uint8_t)(id % 2); // team ids 0 and 1
    p.weapon = id % 3;
    p.held_item = 2;
    p.score = id;
    p.red = 200, p.green = 40, p.blue = 40;
    snprintf(p.name, sizeof(p.name), "Player%u", id);
    return p;
}

TestServerAction testserver_chat(uint8_t player_id, uint8_t kind, const std::string& text) {
    // The text follows the two leading bytes without a terminating zero, so "hi" makes a payload
    // of four bytes.
    std::vector<uint8_t> payload = {player_id, kind};
    payload.insert(payload.end(), text.begin(), text.end());
    return testserver_send(PACKET_CHAT_MESSAGE, payload.data(), payload.size());
}

TestServerAction testserver_system_chat(const std::string& text) {
    return testserver_chat(33, CHAT_KIND_SYSTEM, text);
}

// The count goes out in one byte, so callers must stay within 255 pairs; script_line enforces that
// for scripts.
TestServerAction testserver_extensions(const std::vector<std::pair<uint8_t, uint8_t>>& offered) {
    std::vector<uint8_t> payload = {(uint8_t)offered.size()};
    for(const auto& e : offered) {
        payload.push_back(e.first);
        payload.push_back(e.second);
    }
    return testserver_send(PACKET_EXTENSION_INFO, payload.data(), payload.size());
}

TestServerAction testserver_world_update(const std::vector<PacketPlayerInfo>& existing) {
    // One 24-byte record of six floats for each of 32 slots, found by player id: id 3 starts at
    // byte 72 and stands at x = 130. Slots without a player stay zero, and ids from 32 on are
    // skipped because their record would fall outside the buffer.
    uint8_t payload[32 * 24] = {};
    for(const PacketPlayerInfo& p : existing) {
        if(p.player_id >= 32)
            continue;
        // A little apart on the map's middle line, facing +x.
        float record[6] = {100.0f + 10.0f * p.player_id, 256.0f, 30.0f, 1.0f, 0.0f, 0.0f};
        memcpy(payload + 24 * p.player_id, record, sizeof(record));
    }
    return testserver_send(PACKET_PLAYER_MOTION, payload, sizeof(payload));
}

// Makes a reproducible list: the same count, spread and seed give the same lines. Starting points
// fall in a square of `spread` blocks around the map's centre.
std::vector<TestServerAction> testserver_block_lines(int count, int spread, uint32_t seed) {
    spread = std::clamp(spread, 1, 512);
    uint32_t state = seed * 2654435761u + 1u;
    auto next = [&state](int n) {
        state = state * 1664525u + 1013904223u;
        // The low bits of such a generator repeat after short periods, so the lowest eight are
        // dropped before taking the remainder.
        return (int)((state >> 8) % (uint32_t)n);
    };
    // A spread of 512 starts at 0 and reaches 511; a spread of 100 covers 206 to 305.
    const int low = 256 - spread / 2;
    std::vector<TestServerAction> lines;
    for(int k = 0; k < count; k++) {
        // Map coordinates: z is the depth from the top, so 4..19 is air
        // over the ground of every generated map.
        packet_block start = {low + next(spread), low + next(spread), 4 + next(16)};
        int length = 1 + next(39);
        packet_block end = start;
        switch(next(3)) {
            case 0: end.x = std::min(start.x + length, 511); break;
            case 1: end.y = std::min(start.y + length, 511); break;
            // The slanted case climbs a third as far as it runs, and z is held at 19 to stay in
            // the air: from z = 10 with length 30 it would reach 20 and is cut to 19.
            default: end.z = std::min(start.z + length / 3, 19), end.x = std::min(start.x + length, 511); break;
        }
        // A start at the map's edge can be clamped back onto itself, as with x = 511 in the first
        // case. The end then moves one block along x, so a line always spans two blocks or more.
        if(end.x == start.x && end.y == start.y && end.z == start.z)
            end.x = start.x > 0 ? start.x - 1 : 1;
        lines.push_back(testserver_packet(PacketBlockLine{0, start, end}));
    }
    return lines;
}

TestServerGreeting testserver_field_greeting(uint8_t player_id) {
    TestServerGreeting g;
    g.player_id = player_id;
    g.short_map_start = true;
    g.version_request = true;
    g.extensions = {{PACKET_EXTENSION_CHAT_TYPES, 1}, {PACKET_EXTENSION_KICK_REASON, 1}};
    g.existing = {testserver_existing_player(1), testserver_existing_player(2)};
    g.state_size = 104;
    g.system_chat = "Welcome to the field server";
    g.world_updates = true;
    return g;
}

// Builds the join sequence in the order it is sent: map, version request, extensions, players,
// state, chat, position updates. The map is compressed here, on the caller's thread, before the
// actions are queued.
std::vector<TestServerAction> testserver_greeting(const TestServerGreeting& g, const std::vector<uint8_t>& vxl) {
    std::vector<uint8_t> zlib = testmap_zlib(vxl, 9);
    std::vector<TestServerAction> actions =
        testserver_map(zlib, g.chunk_size, !g.short_map_start, testmap_crc32(vxl), "greeting");
    if(g.version_request)
        actions.push_back(testserver_send(PACKET_CLIENT_INFO_REQUEST, nullptr, 0));
    if(g.version_request && !g.extensions.empty()) {
        // The offer is held until the client's info message is heard, and since actions play in
        // order, everything after it waits for that reply too.
        actions.push_back(testserver_await(PACKET_CLIENT_INFO));
        actions.push_back(testserver_extensions(g.extensions));
    }
    for(const PacketPlayerInfo& p : g.existing)
        actions.push_back(testserver_packet(p));
    actions.push_back(testserver_state_sized(g.gamemode, g.player_id, g.state_size));
    if(!g.system_chat.empty())
        actions.push_back(testserver_system_chat(g.system_chat));
    if(g.world_updates)
        actions.push_back(testserver_repeat(testserver_world_update(g.existing), 1.0 / 60.0));
    return actions;
}

TestServer::TestServer() = default;

TestServer::~TestServer() {
    stop();
}

// Returns false if ENet or the socket cannot be set up, and then no thread is running.
bool TestServer::start(int port) {
    if(enet_initialize() != 0)
        return false;
    ENetAddress address;
    enet_address_set_host_ip(&address, "127.0.0.1");
    address.port = (enet_uint16)port;
    host = enet_host_create(&address, 8, 1, 0, 0);
    if(!host)
        return false;
    // The client must use the same range coder, or it cannot read the compressed datagrams.
    enet_host_compress_with_range_coder(host);
    host->intercept = intercept;
    // With port 0 the system picks a free one, so the number is read back from the host instead of
    // the argument.
    bound_port = host->address.port;
    start_time = clock_seconds();
    stopping = false;
    // Started last: the loop reads the host and start_time, which must be in place by then.
    thread = std::thread([this] { loop(); });
    return true;
}

// Does nothing when the host is already gone, so the destructor may follow an explicit stop.
void TestServer::stop() {
    if(!host)
        return;
    {
        std::lock_guard<std::mutex> guard(lock);
        stopping = true;
    }
    // The lock is released before joining because the loop needs it to see `stopping`; the host is
    // destroyed only once no thread can be servicing it.
    if(thread.joinable())
        thread.join();
    enet_host_destroy(host);
    host = nullptr;
    client = nullptr;
}

void TestServer::refuse_version(uint32_t version, uint32_t reason) {
    std::lock_guard<std::mutex> guard(lock);
    refused.push_back({version, reason});
}

void TestServer::on_connect(const std::vector<TestServerAction>& actions) {
    std::lock_guard<std::mutex> guard(lock);
    connect_actions.insert(connect_actions.end(), actions.begin(), actions.end());
}

// Actions queued before a client is there simply wait, and go out ahead of the connect actions,
// which are appended when it connects.
void TestServer::run(const std::vector<TestServerAction>& actions) {
    std::lock_guard<std::mutex> guard(lock);
    pending.insert(pending.end(), actions.begin(), actions.end());
}

// Arms a single repeat; intercept sends it when the next connection request comes in and disarms
// it again.
void TestServer::repeat_last_disconnect() {
    std::lock_guard<std::mutex> guard(lock);
    last_disconnect.repeat = true;
}

std::vector<TestServerMessage> TestServer::messages() {
    std::lock_guard<std::mutex> guard(lock);
    return received;
}

std::vector<TestServerEvent> TestServer::events() {
    std::lock_guard<std::mutex> guard(lock);
    return seen;
}

void TestServer::clear_messages() {
    std::lock_guard<std::mutex> guard(lock);
    received.clear();
}

bool TestServer::client_connected() {
    std::lock_guard<std::mutex> guard(lock);
    return client != nullptr;
}

bool TestServer::idle() {
    std::lock_guard<std::mutex> guard(lock);
    return pending.empty() && !peer_busy;
}

bool TestServer::wait_until(const std::function<bool()>& cond, double seconds) {
    double end = clock_seconds() + seconds;
    // The condition runs on the caller's thread without the lock, so it may call messages(),
    // idle() and the like, which take it themselves.
    while(!cond()) {
        if(clock_seconds() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

double TestServer::now() const {
    return clock_seconds() - start_time;
}

// Called with the lock held.
void TestServer::note_disconnect(ENetPeer* peer, uint32_t reason) {
    // Copied now because ENet resets and reuses the peer after the disconnect, while the repeat
    // may be sent much later.
    last_disconnect.valid = true;
    last_disconnect.host = peer->address.host;
    last_disconnect.port = peer->address.port;
    last_disconnect.peer_id = peer->outgoingPeerID;
    last_disconnect.session = peer->outgoingSessionID;
    last_disconnect.reason = reason;
}

// Runs inside enet_host_service on the server thread, the lock held, for
// every datagram before ENet reads it. Only a connection request carries
// the peer id that means "none yet".
int TestServer::intercept(ENetHost* host, ENetEvent*) {
    TestServer* self = serving;
    if(!self || !self->last_disconnect.repeat || !self->last_disconnect.valid || host->receivedDataLength < 2)
        return 0;
    // The first two bytes, high byte first, hold the peer id in the low 12 bits below the flag and
    // session bits. A request starting with 8F FF gives 0x0FFF once masked, the "none yet" id.
    uint16_t peer_id = (uint16_t)(host->receivedData[0] << 8 | host->receivedData[1]);
    peer_id &= ~(ENET_PROTOCOL_HEADER_FLAG_MASK | ENET_PROTOCOL_HEADER_SESSION_MASK);
    if(peer_id != ENET_PROTOCOL_MAXIMUM_PEER_ID)
        return 0;
    self->last_disconnect.repeat = false;
    // The header with a sent time, then one acknowledged DISCONNECT command.
    const auto& d = self->last_disconnect;
    // Four bytes of datagram header, four of command header and four for the reason.
    uint8_t datagram[12];
    // Old peer id 5 with session 2 gives 0xA005: 0x8000 for the sent time flag, 0x2000 for the
    // session and 5 for the peer.
    uint16_t header = htons((uint16_t)(d.peer_id | d.session << ENET_PROTOCOL_HEADER_SESSION_SHIFT |
                                       ENET_PROTOCOL_HEADER_FLAG_SENT_TIME));
    uint16_t sent_time = htons((uint16_t)host->serviceTime), sequence = htons(1);
    uint32_t reason = htonl(d.reason);
    memcpy(datagram, &header, 2);
    memcpy(datagram + 2, &sent_time, 2);
    datagram[4] = (uint8_t)ENET_PROTOCOL_COMMAND_DISCONNECT | (uint8_t)ENET_PROTOCOL_COMMAND_FLAG_ACKNOWLEDGE;
    datagram[5] = 0xFF;
    memcpy(datagram + 6, &sequence, 2);
    memcpy(datagram + 8, &reason, 4);
    ENetAddress to = {d.host, d.port};
    ENetBuffer buffer;
    buffer.data = datagram;
    buffer.dataLength = sizeof(datagram);
    // Goes straight out of the host's socket, so it comes from the server's real port and leaves
    // before ENet has answered the new request.
    enet_socket_send(host->socket, &to, &buffer, 1);
    // Zero lets ENet process the datagram as usual, so the new connection still goes ahead.
    return 0;
}

// Called with the lock held.
void TestServer::handle_connect(ENetPeer* peer, uint32_t version) {
    // A refused peer is dropped with its reason after connecting and never becomes `client`, so no
    // actions are played to it. The first entry for a version wins.
    for(const auto& r : refused) {
        if(r.first == version) {
            seen.push_back({TestServerEvent::REFUSE, now(), version});
            note_disconnect(peer, r.second);
            enet_peer_disconnect(peer, r.second);
            return;
        }
    }
    seen.push_back({TestServerEvent::CONNECT, now(), version});
    client = peer;
    repeats.clear();
    // Awaits count only what this connection sends, not what an earlier one sent.
    memset(heard, 0, sizeof(heard));
    pending.insert(pending.end(), connect_actions.begin(), connect_actions.end());
    // A wait left over from an earlier connection must not delay this one.
    not_before = 0;
}

// Called with the lock held.
// Catches up with the rate: as many packets as are due since the start, a
// bounded batch per turn so the loop still serves ENet.
void TestServer::play_flood() {
    double elapsed = now() - flood.start;
    if(!client || elapsed >= flood.action.seconds || flood.action.packets.empty()) {
        flood.active = false;
        return;
    }
    // At 500 packets per second, 0.1 s after the start 50 should be out; if 45 are, 5 are due. A
    // longer backlog is worked off at up to 2000 per turn.
    long due = std::min((long)(elapsed * flood.action.rate) - flood.sent, 2000L);
    for(long k = 0; k < due; k++, flood.sent++, flood.total++) {
        // `sent` counts within this flood and picks the next packet in the cycle; `total` keeps
        // adding up over all floods.
        const std::vector<uint8_t>& bytes = flood.action.packets[flood.sent % flood.action.packets.size()];
        enet_peer_send(client, 0, enet_packet_create(bytes.data(), bytes.size(), ENET_PACKET_FLAG_RELIABLE));
    }
}

bool TestServer::flooding() {
    std::lock_guard<std::mutex> guard(lock);
    return flood.active;
}

void TestServer::stop_flood() {
    std::lock_guard<std::mutex> guard(lock);
    flood.active = false;
}

long TestServer::flood_sent() {
    std::lock_guard<std::mutex> guard(lock);
    return flood.total;
}

// Called with the lock held.
void TestServer::send_to_client(const std::vector<uint8_t>& bytes) {
    ENetPacket* packet = enet_packet_create(bytes.data(), bytes.size(), ENET_PACKET_FLAG_RELIABLE);
    // This only queues the packet; the flush at the end of the loop's turn puts it on the wire.
    enet_peer_send(client, 0, packet);
}

// Called with the lock held. A repeat that fell behind (a slow machine)
// sends once and goes on from now, as a server's tick would.
void TestServer::play_repeats() {
    if(!client)
        return;
    double t = now();
    for(Repeat& r : repeats) {
        if(t < r.next)
            continue;
        send_to_client(r.packet);
        // With a 0.10 s interval and a send due at 1.00 s, a turn at 1.03 s sets the next one to
        // 1.10 s. A turn as late as 1.50 s sets it to 1.50 s, so missed sends are not made up.
        r.next = std::max(r.next + r.interval, t);
    }
}

void TestServer::play_due_actions() {
    if(flood.active)
        play_flood();
    // Plays as many actions as it can in one turn, stopping at a wait, an unanswered await or a
    // flood. Actions behind a flood stay queued until it ends.
    while(client && !flood.active && !pending.empty() && now() >= not_before) {
        // The await stays at the front until its id is heard. A message that came before the await
        // was reached counts as well.
        if(pending.front().kind == TestServerAction::AWAIT && !heard[pending.front().reason & 0xFF])
            break;
        // Copied, since erasing the front destroys the original.
        TestServerAction action = pending.front();
        pending.erase(pending.begin());
        if(action.kind == TestServerAction::WAIT) {
            not_before = now() + action.seconds;
        } else if(action.kind == TestServerAction::AWAIT) {
            continue; // heard already
        } else if(action.kind == TestServerAction::FLOOD) {
            flood.action = action;
            flood.active = true;
            flood.start = now();
            flood.sent = 0;
            play_flood();
        } else if(action.kind == TestServerAction::DISCONNECT) {
            note_disconnect(client, action.reason);
            repeats.clear();
            // Unlike a plain disconnect, this lets the packets queued before it reach the client
            // first.
            enet_peer_disconnect_later(client, action.reason);
        } else if(action.kind == TestServerAction::REPEAT) {
            // Due immediately, so the first copy goes out in play_repeats below, in this same
            // turn.
            repeats.push_back({action.packet, action.seconds, now()});
        } else {
            send_to_client(action.packet);
        }
    }
    play_repeats();
    // Sampled here once per turn, so that idle() never has to look into ENet's lists from another
    // thread.
    peer_busy = client && (!enet_list_empty(&client->outgoingCommands) ||
                           !enet_list_empty(&client->sentReliableCommands));
}

void TestServer::loop() {
    // Thread-local, so that several servers in one process each find their own object in the
    // callback.
    serving = this;
    for(;;) {
        ENetEvent event;
        std::unique_lock<std::mutex> guard(lock);
        if(stopping)
            break;
        // The zero timeout keeps ENet from blocking while the lock is held; the pause comes after
        // the unlock, and only when no event arrived.
        int got = enet_host_service(host, &event, 0);
        if(got > 0 && event.type == ENET_EVENT_TYPE_CONNECT) {
            handle_connect(event.peer, event.data);
        } else if(got > 0 && event.type == ENET_EVENT_TYPE_DISCONNECT) {
            seen.push_back({TestServerEvent::DISCONNECT, now(), event.data});
            // A refused or replaced peer also ends up here, and must not take the current client
            // down with it.
            if(event.peer == client) {
                client = nullptr;
                repeats.clear();
            }
        } else if(got > 0 && event.type == ENET_EVENT_TYPE_RECEIVE) {
            const uint8_t* data = event.packet->data;
            size_t length = event.packet->dataLength;
            // The first byte is the message id and the rest its payload. Messages of every peer
            // are recorded, but only the current client's satisfy an await.
            if(length > 0)
                received.push_back({now(), data[0], std::vector<uint8_t>(data + 1, data + length)});
            if(length > 0 && event.peer == client)
                heard[data[0]] = true;
            enet_packet_destroy(event.packet);
        }
        play_due_actions();
        enet_host_flush(host);
        guard.unlock();
        if(got <= 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// Script ------------------------------------------------------------------------

namespace {

// Reads the rest of the line as hex, with spaces allowed between whole bytes: "0aff 10" gives 0A,
// FF, 10. A word with an odd number of digits fails, and an empty rest is a valid empty payload.
bool hex_bytes(std::istringstream& in, std::vector<uint8_t>* out) {
    std::string word;
    while(in >> word) {
        if(word.size() % 2)
            return false;
        for(size_t i = 0; i < word.size(); i += 2) {
            char* end;
            std::string pair = word.substr(i, 2);
            long v = strtol(pair.c_str(), &end, 16);
            // strtol stops at the first character that is not hex, so anything left over, as in
            // "0g", is an error.
            if(*end)
                return false;
            out->push_back((uint8_t)v);
        }
    }
    return true;
}

std::vector<uint8_t> read_binary(const std::string& path) {
    // A file that cannot be opened reads as empty, which map_command rejects.
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The map is made only once the rest of the line has been understood.
bool map_command(std::istringstream& in, const std::function<std::vector<uint8_t>()>& make,
                 std::vector<TestServerAction>* out) {
    size_t chunk;
    std::string form, name;
    if(!(in >> chunk >> form) || (form != "short" && form != "long"))
        return false;
    in >> name;
    std::vector<uint8_t> vxl = make();
    if(vxl.empty())
        return false;
    std::vector<uint8_t> zlib = testmap_zlib(vxl, 9);
    auto actions = testserver_map(zlib, chunk, form == "long", testmap_crc32(vxl), name.c_str());
    out->insert(out->end(), actions.begin(), actions.end());
    return true;
}

// Parses one line and appends its actions to `out`; blank lines and lines starting with # are
// accepted and add nothing. False means the command or its arguments were not understood.
bool script_line(TestServer* server, const std::string& line, std::vector<TestServerAction>* out) {
    std::istringstream in(line);
    std::string command;
    if(!(in >> command) || command[0] == '#')
        return true;
    if(command == "refuse") {
        uint32_t version, reason;
        if(!(in >> version >> reason))
            return false;
        // Takes effect at once rather than through `out`, so it stands even when a later line
        // fails to parse.
        server->refuse_version(version, reason);
        return true;
    }
    if(command == "map") {
        uint32_t seed;
        int noise;
        if(!(in >> seed >> noise))
            return false;
        return map_command(in, [&] { return testmap_vxl(testmap_generate(seed, noise)); }, out);
    }
    if(command == "mapfile") {
        std::string path;
        if(!(in >> path))
            return false;
        return map_command(in, [&] { return read_binary(path); }, out);
    }
    if(command == "state") {
        std::string mode;
        int player;
        if(!(in >> mode >> player) || (mode != "ctf" && mode != "tc"))
            return false;
        size_t size = 0;
        // The size is optional: running out of input leaves it at 0, meaning no padding, while a
        // word that is not a number is an error.
        if(!(in >> size) && !in.eof())
            return false;
        out->push_back(testserver_state_sized(mode == "ctf" ? GAMEMODE_CTF : GAMEMODE_TC, (uint8_t)player, size));
        return true;
    }
    if(command == "players") {
        int count;
        if(!(in >> count) || count < 0 || count > 32)
            return false;
        // From id 1 on: scripts give the client id 0.
        for(int id = 1; id <= count; id++)
            out->push_back(testserver_packet(testserver_existing_player((uint8_t)id)));
        return true;
    }
    if(command == "syschat") {
        std::string text;
        // Skips the blanks after the command, then keeps the rest of the line with its inner
        // spaces.
        std::getline(in >> std::ws, text);
        out->push_back(testserver_system_chat(text));
        return true;
    }
    if(command == "chat") {
        int id, kind;
        std::string text;
        if(!(in >> id >> kind) || id < 0 || id > 255 || kind < 0 || kind > 255)
            return false;
        std::getline(in >> std::ws, text);
        out->push_back(testserver_chat((uint8_t)id, (uint8_t)kind, text));
        return true;
    }
    if(command == "extensions") {
        std::vector<std::pair<uint8_t, uint8_t>> offered;
        std::string pair;
        while(in >> pair) {
            // Read as whole numbers and range-checked afterwards; extracting into a uint8_t would
            // take a single character, '1' out of "192:1".
            unsigned id, version;
            char colon;
            std::istringstream p(pair);
            if(!(p >> id >> colon >> version) || colon != ':' || id > 255 || version > 255 || offered.size() == 255)
                return false;
            offered.push_back({(uint8_t)id, (uint8_t)version});
        }
        out->push_back(testserver_extensions(offered));
        return true;
    }
    if(command == "flood") {
        std::string kind;
        double rate, seconds;
        int spread = 512;
        if(!(in >> kind >> rate >> seconds) || !(rate > 0 && rate <= 1e6) || !(seconds > 0 && seconds <= 3600))
            return false;
        in >> spread;
        std::vector<TestServerAction> packets;
        if(kind == "lines") {
            packets = testserver_block_lines(4096, spread, 1);
        } else if(kind == "chat") {
            // The sender ids run from 1 to 31 and start over, so k = 31 is player 1 again.
            for(int k = 0; k < 64; k++)
                packets.push_back(testserver_chat((uint8_t)(1 + k % 31), CHAT_KIND_GLOBAL, "flood line " + std::to_string(k)));
        } else if(kind == "world") {
            std::vector<PacketPlayerInfo> everyone;
            for(int id = 1; id < 32; id++)
                everyone.push_back(testserver_existing_player((uint8_t)id));
            packets.push_back(testserver_world_update(everyone));
        } else {
            return false;
        }
        out->push_back(testserver_flood(packets, rate, seconds));
        return true;
    }
    if(command == "worldupdates") {
        double hz;
        if(!(in >> hz) || !(hz > 0 && hz <= 1000))
            return false;
        // Every slot but the client's has a place; the client moves only
        // the players it knows.
        std::vector<PacketPlayerInfo> everyone;
        for(int id = 1; id < 32; id++)
            everyone.push_back(testserver_existing_player((uint8_t)id));
        // The rate becomes an interval: 20 Hz repeats every 0.05 s.
        out->push_back(testserver_repeat(testserver_world_update(everyone), 1.0 / hz));
        return true;
    }
    if(command == "send" || command == "echo") {
        // An echo is a send with a fixed id, so only "send" reads one from the line.
        int id = PACKET_ECHO_REQUEST;
        if(command == "send" && !(in >> id))
            return false;
        std::vector<uint8_t> payload;
        if(id < 0 || id > 255 || !hex_bytes(in, &payload))
            return false;
        out->push_back(testserver_send((uint8_t)id, payload.data(), payload.size()));
        return true;
    }
    if(command == "clientinfo") {
        out->push_back(testserver_send(PACKET_CLIENT_INFO_REQUEST, nullptr, 0));
        return true;
    }
    if(command == "await") {
        int id;
        if(!(in >> id) || id < 0 || id > 255)
            return false;
        out->push_back(testserver_await((uint8_t)id));
        return true;
    }
    if(command == "wait") {
        double seconds;
        if(!(in >> seconds))
            return false;
        out->push_back(testserver_wait(seconds));
        return true;
    }
    if(command == "disconnect") {
        uint32_t reason;
        if(!(in >> reason))
            return false;
        out->push_back(testserver_disconnect(reason));
        return true;
    }
    return false;
}

} // namespace

// Line numbers in the error start at 1 and count blank and comment lines, so they match the
// script's text.
bool testserver_script(TestServer* server, const std::string& text, std::string* error) {
    std::istringstream lines(text);
    std::string line;
    std::vector<TestServerAction> actions;
    int number = 0;
    while(std::getline(lines, line)) {
        number++;
        if(!script_line(server, line, &actions)) {
            if(error)
                *error = "line " + std::to_string(number) + ": cannot understand '" + line + "'";
            return false;
        }
    }
    // Handed over only when every line has parsed, so a faulty script queues no actions.
    server->on_connect(actions);
    return true;
}
