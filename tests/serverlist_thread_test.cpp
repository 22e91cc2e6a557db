// The browser's data end to end on loopback, with the ping thread running
// beside the main thread (also under ThreadSanitizer): a master serves a
// list of 30 servers, some of them real UDP responders answering "HI"
// after a chosen delay, one that never answers, and a LAN responder that
// answers "HELLOLAN" with a JSON object. The result is sorted LAN first,
// then by players, ping and name; opening the browser again pings again.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <enet/enet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "config.h"
#include "harness.h"
#include "httpserver.h"
#include "log.h"
#include "netclient.h"
#include "ping.h"
#include "serverlist.h"

namespace {

// A UDP socket on 127.0.0.1 (or another loopback address) that answers
// each datagram equal to `ask` with `answer` after `delay_ms` (never when
// answer is empty) and counts them.
class UdpResponder {
  public:
    UdpResponder(std::string ask, std::string answer, int delay_ms, int port = 0,
                 uint32_t address = INADDR_LOOPBACK)
        : ask(std::move(ask)), answer(std::move(answer)), delay_ms(delay_ms) {
        fd = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a = {};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(address);
        a.sin_port = htons((uint16_t)port);
        socklen_t length = sizeof(a);
        if(bind(fd, (sockaddr*)&a, sizeof(a)) < 0 || getsockname(fd, (sockaddr*)&a, &length) < 0) {
            close(fd);
            fd = -1;
            return;
        }
        bound = ntohs(a.sin_port);
        thread = std::thread([this] { loop(); });
    }
    ~UdpResponder() {
        stopping = true;
        if(thread.joinable())
            thread.join();
        if(fd >= 0)
            close(fd);
    }
    bool ok() const { return fd >= 0; }
    int port() const { return bound; }
    int asked() const { return count.load(); }

  private:
    void loop() {
        while(!stopping) {
            pollfd p = {fd, POLLIN, 0};
            if(poll(&p, 1, 5) <= 0)
                continue;
            char data[1024];
            sockaddr_in from = {};
            socklen_t length = sizeof(from);
            ssize_t n = recvfrom(fd, data, sizeof(data), 0, (sockaddr*)&from, &length);
            if(n != (ssize_t)ask.size() || memcmp(data, ask.data(), ask.size()))
                continue;
            count++;
            if(answer.empty())
                continue;
            std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
            sendto(fd, answer.data(), answer.size(), 0, (sockaddr*)&from, length);
        }
    }
    std::string ask, answer;
    int delay_ms;
    int fd = -1, bound = 0;
    std::atomic<bool> stopping{false};
    std::atomic<int> count{0};
    std::thread thread;
};

// Asks the LAN at this process's own loopback address from now on: there
// the few LAN ports are free whatever other tests, or other copies of this
// one, hold on 127.0.0.1 meanwhile.
void ask_own_lan(void) {
    snprintf(settings.lan_address, sizeof(settings.lan_address), "%s", own_loopback_text().c_str());
}

// The first LAN port this test can have (others may be held by a server
// of another test running meanwhile).
std::unique_ptr<UdpResponder> lan_responder(const std::string& answer, uint32_t address = own_loopback_address()) {
    for(int port = PING_LAN_PORT_FIRST; port <= PING_LAN_PORT_LAST; port++) {
        auto r = std::make_unique<UdpResponder>("HELLOLAN", answer, 0, port, address);
        if(r->ok())
            return r;
    }
    return nullptr;
}

// Built by appending: GCC 12 reports a false -Wrestrict at -O3 for a text
// literal added to a std::string.
std::string entry_json(const std::string& name, int players, int port, const std::string& country = "US") {
    std::string out = "{\"name\":\"";
    out += name;
    out += "\",\"players_current\":";
    out += std::to_string(players);
    out += ",\"players_max\":32,\"map\":\"m\",\"game_mode\":\"ctf\",\"identifier\":\"cbx://127.0.0.1:";
    out += std::to_string(port);
    out += "\",\"country\":\"";
    out += country;
    out += "\"}";
    return out;
}

// The identifier a LAN row on 127.0.0.1 gets.
// The row identifier of a LAN server at address (host order) and port:
// the address as the bytes of the wire, read as one number.
std::string lan_identifier(int port, uint32_t address = own_loopback_address()) {
    std::string out = "cbx://";
    out += std::to_string((uint32_t)htonl(address));
    out += ":";
    out += std::to_string(port);
    return out;
}

std::vector<server_entry> snapshot() {
    std::lock_guard<std::mutex> guard(serverlist_lock);
    return std::vector<server_entry>(serverlist_entries, serverlist_entries + serverlist_count);
}

const server_entry* find(const std::vector<server_entry>& rows, const std::string& name) {
    for(auto& e : rows)
        if(name == e.name)
            return &e;
    return nullptr;
}

int index_of(const std::vector<server_entry>& rows, const std::string& name) {
    for(size_t k = 0; k < rows.size(); k++)
        if(name == rows[k].name)
            return (int)k;
    return -1;
}

bool poll_until(const std::function<bool()>& done, double timeout = HARNESS_TIMEOUT) {
    return wait_until(
        [&] {
            serverlist_poll();
            return done();
        },
        timeout);
}

TEST(ServerListPings, ListPingsLanAnswersAndTheirOrder) {
    enet_initialize();
    ping_init();
    UdpResponder fast("HELLO", "HI", 0), slow("HELLO", "HI", 150), bad("HELLO", "HIYA", 0), silent("HELLO", "", 0);
    ASSERT_TRUE(fast.ok() && slow.ok() && bad.ok() && silent.ok());
    // Named after this process: the same test running elsewhere on the
    // machine answers on the LAN ports too.
    const std::string basement_name = "Basement " + std::to_string(getpid());
    auto lan = lan_responder(R"({"name":")" + basement_name
                             + R"(","players_current":0,"players_max":8,"map":"cellar","game_mode":"tc"})");
    ASSERT_TRUE(lan) << "no LAN port free";

    std::string list = "[";
    list += entry_json("Fast", 10, fast.port());
    list += ",";
    list += entry_json("Slow", 10, slow.port());
    list += ",";
    list += entry_json("Bad answer", 10, bad.port());
    list += ",";
    list += entry_json("Silent", 10, silent.port());
    for(int k = 0; k < 26; k++) {
        list += ",";
        list += entry_json(std::string("Filler ").append(std::to_string(k)), k % 5, 1 + k);
    }
    list += "]";
    HttpServer master([&](const std::string& path) {
        if(path == "/serverlist.json")
            return http_reply(200, "OK", list);
        if(path == "/cw/version/")
            return http_reply(200, "OK", "v0.1.3\n", "text/plain");
        return http_reply(404, "Not Found", "");
    });
    ASSERT_TRUE(master.start());
    config_defaults(&settings);
    ask_own_lan();
    snprintf(settings.master_host, sizeof(settings.master_host), "%s", master.host().c_str());
    snprintf(settings.version_host, sizeof(settings.version_host), "%s", master.host().c_str());

    serverlist_refresh();
    ASSERT_TRUE(poll_until([] { return !serverlist_poll(); }));
    EXPECT_EQ(serverlist_players, 4 * 10 + 5 * (0 + 1 + 2 + 3 + 4));
    ASSERT_TRUE(poll_until([&] {
        auto rows = snapshot();
        const server_entry *f = find(rows, "Fast"), *s = find(rows, "Slow");
        return f && s && f->ping >= 0 && s->ping >= 0 && find(rows, basement_name);
    }));
    EXPECT_EQ(version_outdated, 1) << "a trailing line break is another version";

    auto rows = snapshot();
    EXPECT_GE(rows.size(), 31u);
    // LAN first, whatever its player count (a practice server of another
    // test may answer too, so only the order against the others counts).
    for(auto& e : rows) {
        if(strcmp(e.country, "LAN")) {
            EXPECT_LT(index_of(rows, basement_name), index_of(rows, e.name)) << e.name;
        }
    }
    const server_entry* basement = find(rows, basement_name);
    EXPECT_STREQ(basement->country, "LAN");
    EXPECT_EQ(std::string(basement->identifier), lan_identifier(lan->port()));
    EXPECT_GE(find(rows, "Slow")->ping, 151) << "the answer came 150 ms after the HELLO";
    EXPECT_LT(index_of(rows, "Fast"), index_of(rows, "Slow")) << "equal players: smaller ping first";
    EXPECT_EQ(find(rows, "Bad answer")->ping, -1) << "only an exact HI counts";
    // Filler rows are pinged at ports nobody answers on, so they stay
    // unmeasured; with equal players they keep the name order.
    for(size_t k = 1; k + 1 < rows.size(); k++)
        if(strcmp(rows[k].country, "LAN") && strcmp(rows[k + 1].country, "LAN")) {
            EXPECT_FALSE(serverlist_before(&rows[k + 1], &rows[k], SERVERLIST_SORT_DEFAULT, false)) << k;
        }

    // The silent server is asked once and three times again, then given up.
    ASSERT_TRUE(poll_until([] { return !ping_running(); }));
    EXPECT_EQ(silent.asked(), 1 + PING_REPEATS);
    EXPECT_EQ(find(snapshot(), "Silent")->ping, -1);

    // Opening the browser again pings again.
    int before = fast.asked();
    serverlist_refresh();
    ASSERT_TRUE(poll_until([&] {
        auto rows = snapshot();
        const server_entry* f = find(rows, "Fast");
        return fast.asked() > before && f && f->ping >= 0;
    }));
    serverlist_clear();
    ping_deinit();
}

// lan_address may be a network's broadcast address. On loopback that is
// 127.255.255.255: only a socket bound to it (not one bound to 127.0.0.1)
// receives what is sent there, and nothing leaves the machine.
TEST(ServerListPings, ABroadcastLanAddressReachesTheServersOfThatNetwork) {
    enet_initialize();
    ping_init();
    const uint32_t LOOPBACK_BROADCAST = 0x7FFFFFFFu; // 127.255.255.255
    const std::string name = "Broadcast " + std::to_string(getpid());
    auto lan = lan_responder(R"({"name":")" + name + R"(","players_current":2,"players_max":8,"map":"m","game_mode":"ctf"})",
                             LOOPBACK_BROADCAST);
    ASSERT_TRUE(lan) << "no LAN port free on 127.255.255.255";
    config_defaults(&settings);
    snprintf(settings.lan_address, sizeof(settings.lan_address), "127.255.255.255");
    LogCapture log;
    serverlist_refresh();
    ASSERT_TRUE(poll_until([&] { return find(snapshot(), name) != nullptr; })) << log.text();
    std::vector<server_entry> rows = snapshot();
    const server_entry* row = find(rows, name);
    EXPECT_STREQ(row->country, "LAN");
    EXPECT_EQ(std::string(row->identifier), lan_identifier(lan->port(), INADDR_LOOPBACK))
        << "the answer comes from 127.0.0.1";
    EXPECT_GE(lan->asked(), 1); // the same test elsewhere on the machine may ask too
    EXPECT_FALSE(log.contains("cannot ask the local network")) << log.text();
    serverlist_clear();
    config_defaults(&settings);
    ping_deinit();
}

TEST(ServerListPings, LanAnswersThatAreTooLongOrNotObjectsAreDropped) {
    enet_initialize();
    ping_init();
    std::string big = "{\"name\":\"";
    big.append(600, 'x').append("\"}");
    config_defaults(&settings);
    ask_own_lan();
    LogCapture log;
    std::vector<std::unique_ptr<UdpResponder>> lans;
    for(const std::string& answer : {big, std::string("[1,2]"), std::string("HI")}) {
        lans.push_back(lan_responder(answer));
        ASSERT_TRUE(lans.back()) << "no LAN port free";
    }
    serverlist_refresh();
    ASSERT_TRUE(poll_until([&] {
        for(auto& lan : lans)
            if(lan->asked() == 0)
                return false;
        return !ping_running();
    }));
    for(auto& e : snapshot())
        for(auto& lan : lans)
            EXPECT_NE(std::string(e.identifier), lan_identifier(lan->port()));
    EXPECT_TRUE(log.contains("dropped a LAN answer that is too long"));
    EXPECT_TRUE(log.contains("dropped a LAN answer that is not a server description"));
    serverlist_clear();
    ping_deinit();
}

// Answers the first "HELLOLAN" on a LAN port with a flood: every answer
// from a fresh socket (so from a new source port, a new LAN server each),
// as fast as the loopback takes them, until stopped or `seconds` pass.
class LanFlood {
  public:
    explicit LanFlood(double seconds) {
        for(int port = PING_LAN_PORT_FIRST; port <= PING_LAN_PORT_LAST && fd < 0; port++) {
            fd = socket(AF_INET, SOCK_DGRAM, 0);
            sockaddr_in a = {};
            a.sin_family = AF_INET;
            a.sin_addr.s_addr = htonl(own_loopback_address());
            a.sin_port = htons((uint16_t)port);
            if(bind(fd, (sockaddr*)&a, sizeof(a)) < 0) {
                close(fd);
                fd = -1;
            }
        }
        if(fd >= 0)
            thread = std::thread([this, seconds] { loop(seconds); });
    }
    ~LanFlood() {
        stopping = true;
        if(thread.joinable())
            thread.join();
        if(fd >= 0)
            close(fd);
    }
    bool ok() const { return fd >= 0; }
    int sent() const { return count.load(); }

  private:
    void loop(double seconds) {
        sockaddr_in asker = {};
        auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while(!stopping && std::chrono::steady_clock::now() < end) {
            pollfd p = {fd, POLLIN, 0};
            if(poll(&p, 1, 5) <= 0)
                continue;
            char data[64];
            socklen_t length = sizeof(asker);
            if(recvfrom(fd, data, sizeof(data), 0, (sockaddr*)&asker, &length) == 8 && !memcmp(data, "HELLOLAN", 8))
                break;
        }
        const std::string answer = R"({"name":"Flood","players_current":1,"players_max":8,"map":"m","game_mode":"ctf"})";
        while(!stopping && std::chrono::steady_clock::now() < end) {
            int s = socket(AF_INET, SOCK_DGRAM, 0);
            if(sendto(s, answer.data(), answer.size(), 0, (sockaddr*)&asker, sizeof(asker)) > 0)
                count++;
            close(s);
        }
    }
    int fd = -1;
    std::atomic<bool> stopping{false};
    std::atomic<int> count{0};
    std::thread thread;
};

double seconds_of(const std::function<void()>& work) {
    auto t0 = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Answers from thousands of sources: the rows stay bounded, the frame's
// poll never waits long for the list, and leaving the browser (a refresh
// stops the pings) is prompt while the flood goes on.
TEST(ServerListPings, ALanFloodFromManySourcesKeepsTheBrowserAnswering) {
    enet_initialize();
    ping_init();
    config_defaults(&settings);
    ask_own_lan();
    // The flood outlasts the wait below: on a slow machine the browser may
    // need all of it to see its rows fill.
    LanFlood flood(HARNESS_TIMEOUT + 10.0);
    ASSERT_TRUE(flood.ok()) << "no LAN port free";
    serverlist_refresh();
    double slowest_frame = 0;
    int lan_rows = 0;
    ASSERT_TRUE(wait_until([&] {
        slowest_frame = std::max(slowest_frame, seconds_of([] { serverlist_poll(); }));
        lan_rows = 0;
        for(auto& e : snapshot())
            lan_rows += !strcmp(e.country, "LAN");
        return flood.sent() > 3000 && lan_rows >= SERVERLIST_LAN_MAX;
    }));
    EXPECT_LE(lan_rows, SERVERLIST_LAN_MAX);
    EXPECT_LT(slowest_frame, 0.5);
    EXPECT_LT(seconds_of([] { serverlist_refresh(); }), 1.0) << "the pings stop while the flood goes on";
    EXPECT_LT(seconds_of([] { serverlist_clear(); }), 1.0);
    ping_deinit();
}

} // namespace
