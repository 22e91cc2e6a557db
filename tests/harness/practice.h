#pragma once
// The practice server driven in-process for tests: its modules started on a
// generated map, bound to 127.0.0.1 on a free port, and ticked (with the
// real clock) by the same pump that services scripted clients. A scripted
// client is a bare ENet connection that records every message the server
// sends and sends whatever a test builds, so tests see the bytes as a real
// client would. Everything runs on the test's thread.

#include <cstdint>
#include <functional>
#include <vector>

#include "packet.h"

struct _ENetHost;
struct _ENetPeer;

struct PracticeMessage {
    uint8_t id;
    std::vector<uint8_t> payload;
};

class PracticeClient {
  public:
    PracticeClient();
    ~PracticeClient();
    PracticeClient(const PracticeClient&) = delete;
    PracticeClient& operator=(const PracticeClient&) = delete;

    // Starts connecting to 127.0.0.1:port with this protocol version; the
    // pump completes it.
    bool connect(int port, uint32_t version = 3);
    void send(uint8_t id, const void* payload, size_t length);
    template <typename T> void send_packet(const T& message) {
        uint8_t payload[PACKET_PAYLOAD_MAX];
        size_t length = packet_write(&message, payload);
        send(T::id, payload, length);
    }
    // Handles what arrived; answers PacketMapStart with PacketMapCached (0)
    // like a client without the map.
    void service();

    // Messages with this id received so far, decoded.
    template <typename T> std::vector<T> all() const {
        std::vector<T> out;
        for(const PracticeMessage& m : received) {
            T value;
            if(m.id == T::id && packet_read(m.payload.data(), m.payload.size(), &value))
                out.push_back(value);
        }
        return out;
    }
    size_t count(uint8_t id) const;

    bool connected = false;
    bool disconnected = false;
    uint32_t disconnect_reason = 0;
    int player_id = -1; // from PacketStateData
    std::vector<PracticeMessage> received;

  private:
    struct _ENetHost* host = nullptr;
    struct _ENetPeer* peer = nullptr;
};

// Starts the server modules: a map generated from `seed`, the mode, `bots`
// bots, listening on a free loopback port (returned). Call once per test;
// practice_stop frees everything again.
int practice_start(uint32_t seed, int mode, int bots);
// The same on a VXL map file; 0 when the file does not load.
int practice_start_file(const char* path, int mode, int bots);
void practice_stop(void);
// Ticks the server and services the clients about every millisecond until
// cond holds; false when `seconds` pass first.
bool practice_pump_until(const std::vector<PracticeClient*>& clients, const std::function<bool()>& cond,
                         double seconds);
// Joins a scripted client that has the match state: sends the join request
// and waits for its own PacketCreatePlayer.
bool practice_join(PracticeClient* client, const std::vector<PracticeClient*>& all, int team, int weapon,
                   const char* name);
