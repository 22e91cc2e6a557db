#include "ping.h"

#include <enet/enet.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "config.h"
#include "file.h"
#include "log.h"
#include "serverlist.h"

struct ping_pending_entry {
    ENetAddress address;
    double sent;        // seconds (ping_now) of the last "HELLO"
    char identifier[32];
    int repeats;
};

static struct {
    ENetSocket socket;
    ENetSocket lan_socket;
    bool initialised; // the socket fields hold what ping_init opened
    bool sockets;     // both are open
    std::mutex lock; // ping_lock: the pending list and the sockets' sends
    std::vector<struct ping_pending_entry> pending;
    std::thread thread;
    std::atomic<bool> stop;
    std::atomic<bool> running;
    ping_result_callback result;
    ping_done_callback done;
    ENetAddress lan; // host 0: no LAN discovery
} ping;

static double ping_now(void) {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

static ENetSocket ping_socket_open(void) {
    ENetSocket s = enet_socket_create(ENET_SOCKET_TYPE_DATAGRAM);
    if(s != ENET_SOCKET_NULL)
        enet_socket_set_option(s, ENET_SOCKOPT_NONBLOCK, 1);
    return s;
}

void ping_init(void) {
    ping.socket = ping_socket_open();
    ping.lan_socket = ping_socket_open();
    ping.sockets = ping.socket != ENET_SOCKET_NULL && ping.lan_socket != ENET_SOCKET_NULL;
    ping.initialised = true;
    if(!ping.sockets)
        log_error("cannot open the ping sockets: servers will not be pinged");
}

void ping_deinit(void) {
    ping_stop();
    if(!ping.initialised)
        return;
    if(ping.socket != ENET_SOCKET_NULL)
        enet_socket_destroy(ping.socket);
    if(ping.lan_socket != ENET_SOCKET_NULL)
        enet_socket_destroy(ping.lan_socket);
    ping.socket = ping.lan_socket = ENET_SOCKET_NULL;
    ping.sockets = false;
    ping.initialised = false;
}

static int ping_send(ENetSocket s, const ENetAddress* to, const char* text) {
    ENetBuffer buffer = {(void*)text, strlen(text)};
    return enet_socket_send(s, to, &buffer, 1);
}

// The LAN query. The system refuses a send to a broadcast address (a
// lan_address like 192.168.1.255, or 127.255.255.255 on loopback) unless
// the socket is allowed to broadcast: the permission is given for that send
// and taken back at once, so that no other send ever broadcasts.
static void ping_send_lan(const ENetAddress* to) {
    if(ping_send(ping.lan_socket, to, "HELLOLAN") >= 0 || errno != EACCES)
        return;
    enet_socket_set_option(ping.lan_socket, ENET_SOCKOPT_BROADCAST, 1);
    if(ping_send(ping.lan_socket, to, "HELLOLAN") < 0)
        log_warn("cannot ask the local network at port %u: %s", (unsigned)to->port, strerror(errno));
    enet_socket_set_option(ping.lan_socket, ENET_SOCKOPT_BROADCAST, 0);
}

bool ping_add(const char* host, int port, const char* identifier) {
    struct ping_pending_entry e = {};
    if(!ping.sockets || enet_address_set_host_ip(&e.address, host) < 0)
        return false;
    e.address.port = (enet_uint16)port;
    buffer_copy_text(e.identifier, identifier, sizeof(e.identifier));
    std::lock_guard<std::mutex> guard(ping.lock);
    e.sent = ping_now();
    ping.pending.push_back(e);
    ping_send(ping.socket, &e.address, "HELLO");
    return true;
}

// The answers waiting on the ping socket, at most PING_PASS_DATAGRAMS of
// them: an exact "HI" from a queued server gives its time; anything from a
// queued server ends its wait.
static void ping_receive_answers(void) {
    char data[PING_DATAGRAM_MAX + 1];
    for(int n = 0; n < PING_PASS_DATAGRAMS && !ping.stop.load(); n++) {
        ENetAddress from;
        ENetBuffer buffer = {data, sizeof(data)};
        int length = enet_socket_receive(ping.socket, &from, &buffer, 1);
        if(length == 0)
            return;
        if(length < 0)
            continue; // a refused earlier send or a truncated datagram
        for(size_t k = 0; k < ping.pending.size(); k++) {
            struct ping_pending_entry* e = &ping.pending[k];
            if(e->address.host != from.host || e->address.port != from.port)
                continue;
            if(length == 2 && !memcmp(data, "HI", 2))
                ping.result(nullptr, (float)(ping_now() - e->sent), e->identifier);
            ping.pending.erase(ping.pending.begin() + (long)k);
            break;
        }
    }
}

// Repeats "HELLO" to servers silent for too long; gives up the ones
// already asked PING_REPEATS more times.
static void ping_repeat_silent(void) {
    bool repeated = false;
    double now = ping_now();
    for(size_t k = ping.pending.size(); k-- > 0;) {
        struct ping_pending_entry* e = &ping.pending[k];
        if(now - e->sent <= PING_REPEAT_AFTER)
            continue;
        if(e->repeats < PING_REPEATS) {
            ping_send(ping.socket, &e->address, "HELLO");
            e->sent = now;
            e->repeats++;
            repeated = true;
        } else {
            ping.pending.erase(ping.pending.begin() + (long)k);
        }
    }
    if(repeated)
        log_warn("Ping timeout on some server(s), retrying");
}

static void ping_lan_ask(void) {
    if(!ping.lan.host)
        return;
    for(int port = PING_LAN_PORT_FIRST; port <= PING_LAN_PORT_LAST; port++) {
        ENetAddress to = ping.lan;
        to.port = (enet_uint16)port;
        ping_send_lan(&to);
    }
}

bool ping_lan_entry(const char* data, int length, uint32_t host, uint16_t port, double elapsed,
                    struct server_entry* entry) {
    if(length < 0 || length > PING_DATAGRAM_MAX) {
        log_warn("dropped a LAN answer that is too long");
        return false;
    }
    if(!serverlist_read_entry(data, (size_t)length, entry)) {
        log_warn("dropped a LAN answer that is not a server description");
        return false;
    }
    entry->ping = (int32_t)std::clamp(ceil(elapsed * 1000.0), -1.0, 2147483647.0);
    // The address as one number, first octet in the low byte, as network
    // addresses are written in identifiers.
    snprintf(entry->identifier, sizeof(entry->identifier), "cbx://%u:%u", (unsigned)host, (unsigned)port);
    buffer_copy_text(entry->country, "LAN", sizeof(entry->country));
    return true;
}

// The LAN answers waiting, at most PING_PASS_DATAGRAMS of them (a flood
// never keeps the thread in here, so it sees the stop flag and ping_stop
// waits for one short pass at most): a JSON object describing a server
// becomes a row; anything else is dropped.
static void ping_receive_lan(double t0) {
    char data[PING_DATAGRAM_MAX + 2];
    for(int n = 0; n < PING_PASS_DATAGRAMS && !ping.stop.load(); n++) {
        ENetAddress from;
        ENetBuffer buffer = {data, sizeof(data) - 1};
        int length = enet_socket_receive(ping.lan_socket, &from, &buffer, 1);
        if(length == 0)
            return;
        struct server_entry entry;
        if(ping_lan_entry(data, length, from.host, from.port, ping_now() - t0, &entry))
            ping.result(&entry, (float)(ping_now() - t0), nullptr);
    }
}

static void ping_thread_main(void) {
    double t0 = ping_now();
    {
        std::lock_guard<std::mutex> guard(ping.lock);
        ping_lan_ask();
    }
    while(!ping.stop.load()) {
        bool finished;
        {
            std::lock_guard<std::mutex> guard(ping.lock);
            ping_receive_answers();
            ping_repeat_silent();
            ping_receive_lan(t0);
            finished = ping.pending.empty() && (!ping.lan.host || ping_now() - t0 > PING_LAN_WINDOW);
            if(finished)
                ping.done();
        }
        if(finished)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ping.running.store(false);
}

static void ping_lan_target(void) {
    ping.lan = {};
    if(!settings.lan_address[0])
        return;
    if(enet_address_set_host_ip(&ping.lan, settings.lan_address) < 0) {
        log_warn("lan_address '%s' is not an IPv4 address: no LAN discovery", settings.lan_address);
        ping.lan = {};
    }
}

void ping_start(ping_done_callback done, ping_result_callback result) {
    if(!ping.sockets || ping.running.load())
        return;
    // Registered after the list's records were built, so it runs before
    // they are destroyed: at exit the thread is stopped and joined before
    // anything it calls into goes away, however the process ends.
    static bool stops_at_exit = (std::atexit(ping_stop), true);
    (void)stops_at_exit;
    // A thread that ended by itself is still to be joined.
    if(ping.thread.joinable())
        ping.thread.join();
    ping.done = done;
    ping.result = result;
    ping_lan_target();
    ping.stop.store(false);
    ping.running.store(true);
    ping.thread = std::thread(ping_thread_main);
}

void ping_stop(void) {
    // Raised before taking the lock: a pass under way ends at its next
    // datagram instead of running its full count.
    ping.stop.store(true);
    {
        std::lock_guard<std::mutex> guard(ping.lock);
        ping.pending.clear();
    }
    if(ping.thread.joinable())
        ping.thread.join();
}

bool ping_running(void) {
    return ping.running.load();
}
