// The client binary joins the test server on loopback from the command
// line, receives the map, caches it, and draws it; started so, it asks the
// local network nothing; a kick with a reason shows the reason.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "harness.h"
#include "packet.h"
#include "testmap.h"
#include "testserver.h"

namespace {

std::vector<uint8_t> realistic_vxl() {
    std::string bundled = read_file(CUBEWARD_RUN_DIR "/maps/hills.vxl");
    if(!bundled.empty())
        return std::vector<uint8_t>(bundled.begin(), bundled.end());
    return testmap_vxl(testmap_generate(1, 8));
}

// A scripted server that sends `vxl` as the map "hills" (best compression)
// and a capture-the-flag state to every client, and the client started
// against it from the command line in a 640 x 480 window.
::testing::AssertionResult serve_map_and_start(TestServer& server, ClientRun& client, const std::vector<uint8_t>& vxl) {
    std::vector<TestServerAction> actions = testserver_map(testmap_zlib(vxl, 9), 8192, true, testmap_crc32(vxl), "hills");
    actions.push_back(testserver_packet(testserver_state(GAMEMODE_CTF, 0)));
    server.on_connect(actions);
    if(!server.start(0))
        return ::testing::AssertionFailure() << "the scripted server did not start";
    if(!client.xvfb.ok())
        return ::testing::AssertionFailure() << "no display for the client";
    write_file(client.run.file("config.ini"), "[client]\nxres = 640\nyres = 480\nwindowed = 1\n");
    if(!client.start({"-cbx://127.0.0.1:" + std::to_string(server.port())}))
        return ::testing::AssertionFailure() << "the client did not start";
    return ::testing::AssertionSuccess();
}

// Pixels that are neither black nor the sky's colour, and how many
// different colours they have: terrain is many shades.
void terrain_pixels(const Png& png, int* count, size_t* shades) {
    std::set<uint32_t> colours;
    *count = 0;
    for(unsigned y = 0; y < png.height; y += 4) {
        for(unsigned x = 0; x < png.width; x += 4) {
            auto p = png.pixel(x, y);
            bool black = p[0] < 8 && p[1] < 8 && p[2] < 8;
            bool sky = std::abs(p[0] - 128) < 6 && std::abs(p[1] - 232) < 6 && p[2] > 248;
            if(black || sky)
                continue;
            (*count)++;
            colours.insert((uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16);
        }
    }
    *shades = colours.size();
}

TEST(E2eNetwork, JoinsFromTheCommandLineReceivesAndDrawsTheMap) {
    std::vector<uint8_t> vxl = realistic_vxl();
    uint32_t crc = testmap_crc32(vxl);
    TestServer server;
    ClientRun client(800, 600);
    ASSERT_TRUE(serve_map_and_start(server, client, vxl));
    ASSERT_TRUE(client.wait_log("Connection to cbx://127\\.0\\.0\\.1:[0-9]+ successful")) << client.log();
    ASSERT_TRUE(client.wait_log("map data was [0-9]+ bytes")) << client.log();

    // The map went to the cache under its CRC-32, and the server heard that
    // it was not cached before.
    char name[32];
    snprintf(name, sizeof(name), "cache/%08X.vxl", crc);
    ASSERT_TRUE(wait_for_file(client.run.file(name))) << client.log();
    ASSERT_TRUE(server.wait_until(
        [&] {
            for(auto& m : server.messages())
                if(m.id == PACKET_MAP_CACHED)
                    return true;
            return false;
        },
        HARNESS_TIMEOUT));

    ASSERT_TRUE(client.find_window()) << client.log();
    // Let the chunk workers mesh the map, then take screenshots until one
    // shows terrain (meshing a whole map takes a while under the sanitizers).
    int count = 0;
    size_t shades = 0;
    Png png;
    bool drawn = client.screenshot_until(
        [&](const Png& shot) {
            terrain_pixels(shot, &count, &shades);
            return count > 2000 && shades > 20;
        },
        &png);
    EXPECT_TRUE(drawn) << "terrain pixels " << count << ", shades " << shades << "\n" << client.log();

    ASSERT_TRUE(client.close_window());
    int status = -1;
    ASSERT_TRUE(client.wait_exit(&status)) << client.log();
    EXPECT_EQ(status, 0) << client.log();
    // Closing the client disconnects it properly.
    EXPECT_TRUE(server.wait_until(
        [&] {
            for(auto& e : server.events())
                if(e.kind == TestServerEvent::DISCONNECT)
                    return true;
            return false;
        },
        HARNESS_TIMEOUT));
}

// A socket on a LAN port of a loopback address of this test's own
// (own_loopback_text): the client's lan_address, which no
// other client of the suite asks, so it counts this client's queries.
struct LanListener {
    LanListener() {
        snprintf(address, sizeof(address), "%s", own_loopback_text().c_str());
        for(int port = 32880; port <= 32889 && fd < 0; port++) {
            fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
            sockaddr_in a = {};
            a.sin_family = AF_INET;
            inet_pton(AF_INET, address, &a.sin_addr);
            a.sin_port = htons((uint16_t)port);
            if(bind(fd, (sockaddr*)&a, sizeof(a)) < 0) {
                close(fd);
                fd = -1;
            }
        }
    }
    ~LanListener() {
        if(fd >= 0)
            close(fd);
    }
    int queries() {
        char data[64];
        while(recv(fd, data, sizeof(data), 0) > 0)
            count++;
        return count;
    }
    int fd = -1, count = 0;
    char address[32];
};

// The white text bands of the red box (rows with red well above green and
// blue), top to bottom, each as the widest white extent of its rows.
std::vector<int> red_box_text_widths(const Png& png) {
    std::vector<int> widths;
    bool in_band = false;
    for(unsigned y = 0; y < png.height; y++) {
        int red = 0, left = -1, right = -1;
        for(unsigned x = 0; x < png.width; x++) {
            auto p = png.pixel(x, y);
            red += p[0] > p[1] + 80 && p[0] > p[2] + 80;
            if(p[0] > 200 && p[1] > 200 && p[2] > 200) {
                if(left < 0)
                    left = (int)x;
                right = (int)x;
            }
        }
        bool text = red > 100 && left >= 0;
        if(text && !in_band)
            widths.push_back(0);
        if(text)
            widths.back() = std::max(widths.back(), right - left);
        in_band = text;
    }
    return widths;
}

TEST(E2eNetwork, StartedToJoinItAsksNoLanAndAKickShowsItsReason) {
    LanListener lan;
    ASSERT_GE(lan.fd, 0) << "no LAN port free on " << lan.address;
    TestServer server;
    TestServerGreeting greeting;
    greeting.version_request = true;
    greeting.extensions = {{PACKET_EXTENSION_CHAT_TYPES, 1}, {PACKET_EXTENSION_KICK_REASON, 1}};
    server.on_connect(testserver_greeting(greeting, testmap_vxl(testmap_generate(3, 2))));
    ASSERT_TRUE(server.start(0));
    ClientRun client(800, 600);
    ASSERT_TRUE(client.xvfb.ok());
    write_file(client.run.file("config.ini"), "[client]\nxres = 640\nyres = 480\nwindowed = 1\nshow_news = 0\n"
                                              "master_host = \nlan_address = " + std::string(lan.address) + "\n");
    ASSERT_TRUE(client.start({"-cbx://127.0.0.1:" + std::to_string(server.port())}));
    ASSERT_TRUE(client.wait_log("Connection to cbx://127\\.0\\.0\\.1:[0-9]+ successful")) << client.log();
    ASSERT_TRUE(server.wait_until([&] {
        for(auto& m : server.messages())
            if(m.id == PACKET_EXTENSION_INFO)
                return true;
        return false;
    }, HARNESS_TIMEOUT)) << "the client answers the extensions it was offered";
    EXPECT_EQ(lan.queries(), 0) << "started to join, the client never opened the browser";
    ASSERT_TRUE(client.find_window()) << client.log();

    server.run({testserver_chat(255, CHAT_KIND_SYSTEM, "griefing"), testserver_disconnect(10)});
    ASSERT_TRUE(client.wait_log("server disconnected! reason: Kicked: griefing")) << client.log();
    EXPECT_EQ(client.log().find("Invalid packet id 60"), std::string::npos) << client.log();
    // The box's heading and the reason under it: "Reason: Kicked." alone is
    // much narrower than "Disconnected from server"; with the reason it is
    // about as wide.
    Png png;
    std::vector<int> bands;
    EXPECT_TRUE(client.screenshot_until(
        [&](const Png& shot) {
            bands = red_box_text_widths(shot);
            return bands.size() >= 2 && bands.back() * 100 >= bands.front() * 85;
        },
        &png, HARNESS_TIMEOUT))
        << "text bands of the box: " << ::testing::PrintToString(bands);
    // Back in the browser, the client asks the local network.
    EXPECT_TRUE(wait_until([&] { return lan.queries() > 0; })) << client.log();
    ASSERT_TRUE(client.close_window());
    int status = -1;
    ASSERT_TRUE(client.wait_exit(&status)) << client.log();
}

// Pixels where two screenshots of the same size differ, in the rows above
// the team choice's turning figures (the lower two fifths of the screen).
int differing_pixels(const Png& a, const Png& b) {
    int n = 0;
    size_t end = std::min(a.rgba.size(), b.rgba.size()) / a.height * (a.height * 55 / 100);
    for(size_t k = 0; k + 3 < end; k += 4)
        n += memcmp(&a.rgba[k], &b.rgba[k], 3) != 0;
    return n;
}

// The whole map is on screen the moment the client says so: the overview it
// shows once a map has arrived (straight down on the map's middle, as far as
// the render distance reaches) is, pixel for pixel, the overview of every
// screenshot over the next seconds (above the team choice's figures). The client's report comes a fraction of
// a second after the map in an optimised build; how long it takes is the
// benchmarks' business, so the first screenshot waits for the report rather
// than for a time (sanitizer builds take several seconds).
TEST(E2eNetwork, TheOverviewWhenTheMapIsReportedOnScreenIsTheOverviewSecondsLater) {
    std::vector<uint8_t> vxl = realistic_vxl();
    TestServer server;
    ClientRun client(800, 600);
    ASSERT_TRUE(serve_map_and_start(server, client, vxl));
    ASSERT_TRUE(client.find_window()) << client.log();
    ASSERT_TRUE(client.wait_log("map data was [0-9]+ bytes")) << client.log();
    std::vector<std::string> report;
    ASSERT_TRUE(client.wait_log("Map on screen: every chunk meshed and uploaded ([0-9.]+) s after it arrived "
                                "\\(([0-9]+) frames\\)",
                                HARNESS_TIMEOUT, &report))
        << client.log();
    RecordProperty("seconds_to_map_on_screen", report[1]);
    RecordProperty("frames_to_map_on_screen", report[2]);
    Png first;
    ASSERT_TRUE(client.screenshot(&first)) << client.log();
    ASSERT_GT(first.width, 0u);

    auto start = std::chrono::steady_clock::now();
    int later = 0;
    bool waited = wait_until([&] {
        Png shot;
        if(!client.screenshot(&shot, 20))
            return false;
        later++;
        EXPECT_EQ(differing_pixels(first, shot), 0) << "screenshot " << later << "\n" << client.log();
        return std::chrono::steady_clock::now() - start > std::chrono::seconds(3);
    });
    EXPECT_TRUE(waited) << client.log();
    EXPECT_GE(later, 2);
    ASSERT_TRUE(client.close_window());
    int status = -1;
    ASSERT_TRUE(client.wait_exit(&status)) << client.log();
    EXPECT_EQ(status, 0) << client.log();
}

} // namespace
