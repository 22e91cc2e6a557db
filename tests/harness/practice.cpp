/*
 * Plays both sides of a practice match on one thread: the server modules and scripted ENet clients
 * take turns inside the pump. A client's connection, map answer and player id therefore advance
 * only while a test pumps with that client in the list. Starting fills the global server state and
 * the tick clock, joining needs a running server and a connecting client, and stopping tears the
 * modules down again.
 */
#include "practice.h"

#include <chrono>
#include <cstring>
#include <thread>

#include <enet/enet.h>

#include "map.h"
#include "sv_game.h"
#include "sv_grenade.h"
#include "sv_map.h"
#include "sv_net.h"

namespace {

double practice_seconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// Outlives a single pump call, so time spent between two pumps is part of the next tick's step.
struct {
    double start, last;
} practice_clock;

} // namespace

PracticeClient::PracticeClient() = default;

PracticeClient::~PracticeClient() {
    if(host)
        enet_host_destroy(host);
}

bool PracticeClient::connect(int port, uint32_t version) {
    host = enet_host_create(nullptr, 1, 1, 0, 0);
    if(!host)
        return false;
    // ENet can read compressed datagrams only when the receiving host has a compressor set as
    // well.
    enet_host_compress_with_range_coder(host);
    ENetAddress address;
    enet_address_set_host_ip(&address, "127.0.0.1");
    address.port = (enet_uint16)port;
    // The version travels as the connect data. Success here means only that the attempt has begun;
    // connected is set later by service().
    peer = enet_host_connect(host, &address, 1, version);
    return peer != nullptr;
}

void PracticeClient::send(uint8_t id, const void* payload, size_t length) {
    // A message sent before the connection is up, or after it has ended, is dropped.
    if(!peer || !connected)
        return;
    // One byte more than the payload, for the message id in front.
    ENetPacket* packet = enet_packet_create(nullptr, length + 1, ENET_PACKET_FLAG_RELIABLE);
    packet->data[0] = id;
    if(length)
        memcpy(packet->data + 1, payload, length);
    enet_peer_send(peer, 0, packet);
}

void PracticeClient::service() {
    if(!host)
        return;
    ENetEvent event;
    // A zero timeout takes what has already arrived and returns, which leaves the thread free for
    // the server's turn.
    while(enet_host_service(host, &event, 0) > 0) {
        if(event.type == ENET_EVENT_TYPE_CONNECT) {
            connected = true;
        } else if(event.type == ENET_EVENT_TYPE_DISCONNECT) {
            connected = false;
            disconnected = true;
            disconnect_reason = event.data;
        } else if(event.type == ENET_EVENT_TYPE_RECEIVE) {
            const uint8_t* d = event.packet->data;
            size_t n = event.packet->dataLength;
            if(n > 0) {
                received.push_back({d[0], std::vector<uint8_t>(d + 1, d + n)});
                if(d[0] == PACKET_MAP_START) {
                    struct PacketMapCached answer = {0};
                    send_packet(answer);
                }
                // The byte after the message id is the player id the server assigned.
                if(d[0] == PACKET_STATE_DATA && n > 1)
                    player_id = d[1];
            }
            enet_packet_destroy(event.packet);
        }
    }
    // Sends the queued answers now rather than at the next service call.
    enet_host_flush(host);
}

size_t PracticeClient::count(uint8_t id) const {
    size_t n = 0;
    for(const PracticeMessage& m : received)
        n += m.id == id;
    return n;
}

// Returns the port the system chose, or 0 when the server cannot listen.
static int practice_listen(int mode, int bots) {
    if(!sv_net_start("127.0.0.1", 0))
        return 0;
    struct sv_settings settings = {"practice", mode, bots, 5};
    sv_game_start(&settings);
    practice_clock.start = practice_clock.last = practice_seconds();
    return sv_net_port();
}

int practice_start(uint32_t seed, int mode, int bots) {
    map_init();
    sv_map_generate(seed);
    return practice_listen(mode, bots);
}

int practice_start_file(const char* path, int mode, int bots) {
    map_init();
    return sv_map_load_file(path) ? practice_listen(mode, bots) : 0;
}

void practice_stop(void) {
    sv_game_stop();
    sv_grenade_clear();
    sv_net_stop();
}

bool practice_pump_until(const std::vector<PracticeClient*>& clients, const std::function<bool()>& cond,
                         double seconds) {
    double end = practice_seconds() + seconds;
    while(!cond()) {
        double now = practice_seconds();
        if(now > end)
            return false;
        sv_net_service(0);
        // At most 60 ticks a second, each given the time that really passed: after a 50 ms stall
        // there is one tick of 0.05 s, not three short ones.
        if(now - practice_clock.last >= 1.0 / 60.0) {
            sv_game_tick(now - practice_clock.start, (float)(now - practice_clock.last));
            practice_clock.last = now;
        }
        sv_net_flush();
        for(PracticeClient* c : clients)
            c->service();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

bool practice_join(PracticeClient* client, const std::vector<PracticeClient*>& all, int team, int weapon,
                   const char* name) {
    // Before the state arrives player_id is still -1, and the join request has to carry the
    // assigned one.
    if(!practice_pump_until(all, [&] { return client->count(PACKET_STATE_DATA) > 0; }, 60.0))
        return false;
    struct PacketPlayerInfo join = {};
    join.player_id = (uint8_t)client->player_id;
    join.team = (uint8_t)team;
    join.weapon = (uint8_t)weapon;
    join.held_item = 2;
    join.red = 200, join.green = 40, join.blue = 40;
    // The struct starts zeroed and the last byte is left alone, so a long name is cut but stays
    // terminated.
    strncpy(join.name, name, sizeof join.name - 1);
    client->send_packet(join);
    auto spawned = [&] {
        // Bots and other clients are announced by the same message, so only one with this client's
        // id counts.
        for(const auto& c : client->all<PacketCreatePlayer>())
            if(c.player_id == client->player_id)
                return true;
        return false;
    };
    return practice_pump_until(all, spawned, 30.0);
}
