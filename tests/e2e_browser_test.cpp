// The client binary started without arguments opens the server browser:
// a master on loopback lists the scripted test server, whose row appears
// on screen; a real click on it joins; the server kicks the client and
// the browser comes back with the reason in its box and the cursor free;
// typing the path of a map file and enter opens it without a server.
// Typed addresses that fail show why, and the join can be given up.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "harness.h"
#include "httpserver.h"
#include "testmap.h"
#include "testserver.h"

namespace {

constexpr int W = 800, H = 600, L = 100;


// Pixels of the red disconnect box around the window's centre.
int red_box(const Png& png) {
    int n = 0;
    for(unsigned y = H / 2 - 40; y < H / 2 + 40; y++)
        for(unsigned x = W / 2 - 160; x < W / 2 + 160; x++) {
            auto p = png.pixel(x, y);
            n += p[0] > p[1] + 80 && p[0] > p[2] + 80;
        }
    return n;
}

TEST(E2eBrowser, ListsJoinsByClickShowsTheKickReasonAndOpensATypedMap) {
    TestServer server;
    ASSERT_TRUE(server.start(0));
    std::string list = "[{\"name\":\"Scripted\",\"players_current\":3,\"players_max\":16,\"map\":\"testmap\","
                       "\"game_mode\":\"ctf\",\"identifier\":\"cbx://127.0.0.1:" +
                       std::to_string(server.port()) + "\",\"country\":\"DE\"}]";
    HttpServer master([&](const std::string& path) {
        return path == "/serverlist.json" ? http_reply(200, "OK", list) : http_reply(404, "Not Found", "");
    });
    ASSERT_TRUE(master.start());

    ClientRun client(1024, 768);
    ASSERT_TRUE(client.xvfb.ok());
    write_file(client.run.file("config.ini"), "[client]\nxres = 800\nyres = 600\nwindowed = 1\nshow_news = 0\n"
                                              "master_host = " + master.host() + "\n"
                                              // A practice server of another test
                                              // would answer LAN queries.
                                              "lan_address = \n");
    std::vector<uint8_t> vxl = testmap_vxl(testmap_generate(5, 4));
    write_file(client.run.file("local.vxl"), std::string(vxl.begin(), vxl.end()));
    ASSERT_TRUE(client.start());
    ASSERT_TRUE(client.find_window()) << client.log();
    ASSERT_TRUE(client.wait_log("server list: 1 servers")) << client.log();

    Png png;
    ASSERT_TRUE(client.screenshot_until([](const Png& shot) { return browser_top_row_text(shot) > 40; }, &png)) << client.log();

    // A real click on the row joins the server.
    ASSERT_TRUE(client.mouse_move(L + 200, 178));
    ASSERT_TRUE(client.click(1));
    ASSERT_TRUE(server.wait_until([&] { return server.client_connected(); }, HARNESS_TIMEOUT)) << client.log();
    ASSERT_TRUE(client.wait_log("Joined cbx://127.0.0.1:" + std::to_string(server.port()))) << client.log();

    // Kicked: back in the browser with the reason in the box.
    server.run({testserver_disconnect(10)});
    ASSERT_TRUE(client.wait_log("server disconnected! reason: Kicked")) << client.log();
    ASSERT_TRUE(client.screenshot_until([](const Png& shot) { return red_box(shot) > 10000; }, &png, HARNESS_TIMEOUT))
        << client.log();

    // The cursor is free again: pointing at the row lights its band.
    ASSERT_TRUE(client.mouse_move(L + 450, 178));
    EXPECT_TRUE(client.screenshot_until(
        [](const Png& shot) {
            auto p = shot.pixel(L + 597, 178);
            return p[0] > 110 && p[1] > 110 && p[2] > 110;
        },
        &png, HARNESS_TIMEOUT))
        << client.log();

    // A typed map path and enter open the map.
    ASSERT_TRUE(client.type("local.vxl"));
    ASSERT_TRUE(client.key("Return"));
    ASSERT_TRUE(client.wait_log("Opened local map local.vxl")) << client.log();
    EXPECT_NE(read_file(client.run.file("config.ini")).find("local.vxl"), std::string::npos)
        << "the typed text is kept for next time";

    ASSERT_TRUE(client.close_window());
    int status = -1;
    ASSERT_TRUE(client.wait_exit(&status)) << client.log();
    EXPECT_EQ(status, 0) << client.log();
}

// A UDP port on loopback that nothing listens on (bound, read, closed).
int silent_port() {
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof(a);
    int port = -1;
    if(fd >= 0 && bind(fd, (sockaddr*)&a, sizeof(a)) == 0 && getsockname(fd, (sockaddr*)&a, &size) == 0)
        port = ntohs(a.sin_port);
    if(fd >= 0)
        close(fd);
    return port;
}

// Bright pixels in the band of the "Connecting to ..." line.
int connecting_text(const Png& png) {
    int n = 0;
    for(unsigned y = 310; y < 334; y++)
        for(unsigned x = 100; x < 700; x++) {
            auto p = png.pixel(x, y);
            n += p[0] > 200 && p[1] > 200 && p[2] > 200;
        }
    return n;
}

// Pixels that differ between two pictures around the turning wait sign.
int spinner_change(const Png& a, const Png& b) {
    int n = 0;
    for(unsigned y = 312; y < 368; y++)
        for(unsigned x = 372; x < 428; x++)
            n += a.pixel(x, y) != b.pixel(x, y);
    return n;
}

// Where a text first occurs in the log after `from`; npos when not.
size_t log_at(const std::string& log, const std::string& text, size_t from = 0) {
    return log.find(text, from);
}

// Typed addresses that fail: frames go on while the join waits (the wait
// sign turns between two pictures), each failure shows its reason in the
// red box and the failed address is not kept; Escape and the Cancel
// button give the join up at once.
TEST(E2eBrowser, AJoinThatFailsKeepsTheFramesComingAndSaysWhy) {
    ClientRun client(1024, 768);
    ASSERT_TRUE(client.xvfb.ok());
    write_file(client.run.file("config.ini"), "[client]\nxres = 800\nyres = 600\nwindowed = 1\nshow_news = 0\n"
                                              "lan_address = \nlast_address = cbx://kept\n");
    ASSERT_TRUE(client.start());
    ASSERT_TRUE(client.find_window()) << client.log();
    int port = silent_port();
    ASSERT_GT(port, 0);
    std::string silent = "cbx://127.0.0.1:" + std::to_string(port);

    // Nothing listening: the connecting screen, turning, until "No response".
    ASSERT_TRUE(client.key("Escape")); // the kept address off the line
    ASSERT_TRUE(client.type(silent));
    ASSERT_TRUE(client.key("Return"));
    ASSERT_TRUE(client.wait_log("Connecting to 127.0.0.1 at port " + std::to_string(port))) << client.log();
    Png first, later;
    ASSERT_TRUE(client.screenshot(&first)) << client.log();
    EXPECT_GT(connecting_text(first), 100) << "the connecting line";
    ASSERT_TRUE(client.screenshot_until([&](const Png& shot) { return spinner_change(first, shot) > 40; }, &later, 20))
        << client.log();
    std::string log = client.log();
    size_t failed = log_at(log, "Could not join");
    EXPECT_EQ(failed, std::string::npos) << "both pictures were taken while the join waited:\n" << log;
    EXPECT_GT(connecting_text(later), 100);
    ASSERT_TRUE(client.wait_log("could not join 127.0.0.1:" + std::to_string(port) + ": No response", 30))
        << client.log();
    Png png;
    ASSERT_TRUE(client.screenshot_until([](const Png& shot) { return red_box(shot) > 10000; }, &png, HARNESS_TIMEOUT))
        << client.log();
    EXPECT_NE(read_file(client.run.file("config.ini")).find("cbx://kept"), std::string::npos)
        << "a failed address is not kept";

    // A name that no lookup can find: its own reason, no lookup made.
    std::string unknown = "cbx://" + std::string(64, 'x') + ".invalid";
    ASSERT_TRUE(client.key("Escape"));
    ASSERT_TRUE(client.type(unknown));
    ASSERT_TRUE(client.key("Return"));
    ASSERT_TRUE(client.wait_log(": Name not found")) << client.log();
    ASSERT_TRUE(client.screenshot_until([](const Png& shot) { return red_box(shot) > 10000; }, &png, HARNESS_TIMEOUT))
        << client.log();

    // Cancel by Escape, then by the button: the browser at once, no failure.
    for(int by_button = 0; by_button < 2; by_button++) {
        size_t before = client.log().size();
        ASSERT_TRUE(client.key("Escape"));
        ASSERT_TRUE(client.type(silent));
        ASSERT_TRUE(client.key("Return"));
        ASSERT_TRUE(wait_until([&] { return log_at(client.log(), "Connecting to 127.0.0.1", before) != std::string::npos; }))
            << client.log();
        if(by_button) {
            ASSERT_TRUE(client.mouse_move(400, 405));
            ASSERT_TRUE(client.click(1));
        } else {
            ASSERT_TRUE(client.key("Escape"));
        }
        ASSERT_TRUE(wait_until([&] { return log_at(client.log(), "Cancelled joining", before) != std::string::npos; }, 10))
            << client.log();
        EXPECT_EQ(log_at(client.log(), "no response", before), std::string::npos)
            << "given up before the first wait ran out:\n" << client.log();
    }
    EXPECT_NE(read_file(client.run.file("config.ini")).find("cbx://kept"), std::string::npos);

    ASSERT_TRUE(client.close_window());
    int status = -1;
    ASSERT_TRUE(client.wait_exit(&status)) << client.log();
    EXPECT_EQ(status, 0) << client.log();
}

// Reddish pixels in the band under the line: a failure's reason.
int reason_text(const Png& png) {
    int n = 0;
    for(unsigned y = 334; y < 372; y++)
        for(unsigned x = 100; x < 700; x++) {
            auto p = png.pixel(x, y);
            n += p[0] > 180 && p[0] > p[1] + 80 && p[0] > p[2] + 80;
        }
    return n;
}

// An address on the command line is joined while the frames go on: the
// connecting screen turns; a failure puts its reason on that screen, and
// Escape there ends the client with status 1 and the error line; Escape
// while joining gives the join up into the browser instead.
TEST(E2eBrowser, ACommandLineJoinDrawsItsFramesSaysWhyAndExitsOne) {
    int port = silent_port();
    ASSERT_GT(port, 0);
    std::string silent = "cbx://127.0.0.1:" + std::to_string(port);
    const std::string config = "[client]\nname = Tester\nxres = 800\nyres = 600\nwindowed = 1\nshow_news = 0\n"
                               "lan_address = \n";
    {
        ClientRun client(1024, 768);
        ASSERT_TRUE(client.xvfb.ok());
        write_file(client.run.file("config.ini"), config);
        ASSERT_TRUE(client.start({"-" + silent}));
        ASSERT_TRUE(client.find_window()) << client.log();
        Png first, later;
        ASSERT_TRUE(client.screenshot_until([](const Png& shot) { return connecting_text(shot) > 100; }, &first, 20))
            << client.log();
        ASSERT_TRUE(client.screenshot_until([&](const Png& shot) { return spinner_change(first, shot) > 40; }, &later, 20))
            << client.log();
        EXPECT_EQ(client.log().find("could not join"), std::string::npos) << "both taken while joining:\n" << client.log();
        ASSERT_TRUE(client.wait_log(": No response", 30)) << client.log();
        Png failed;
        ASSERT_TRUE(client.screenshot_until([](const Png& shot) { return reason_text(shot) > 100; }, &failed, 20))
            << client.log();
        // Escape closes the reason at once (left alone it goes after a
        // moment: the command-line test of e2e_client waits for that).
        ASSERT_TRUE(client.key("Escape"));
        int status = -1;
        ASSERT_TRUE(client.wait_exit(&status)) << client.log();
        EXPECT_EQ(status, 1) << client.log();
        std::string log = client.log();
        size_t reason = log.find(": No response"), error = log.find("Error: Connection failed (use --help for instructions)");
        ASSERT_NE(error, std::string::npos) << log;
        EXPECT_LT(reason, error) << log;
        EXPECT_EQ(log.find("Connection to"), std::string::npos) << log;
    }
    {
        ClientRun client(1024, 768);
        ASSERT_TRUE(client.xvfb.ok());
        write_file(client.run.file("config.ini"), config);
        ASSERT_TRUE(client.start({"-" + silent}));
        ASSERT_TRUE(client.find_window()) << client.log();
        ASSERT_TRUE(client.wait_log("Connecting to 127.0.0.1 at port " + std::to_string(port))) << client.log();
        ASSERT_TRUE(client.key("Escape"));
        ASSERT_TRUE(client.wait_log("Cancelled joining " + silent, 10)) << client.log();
        // The browser: the connecting line is gone, the frames go on.
        Png browser;
        ASSERT_TRUE(client.screenshot_until([](const Png& shot) { return connecting_text(shot) < 20; }, &browser, 20))
            << client.log();
        ASSERT_TRUE(client.close_window());
        int status = -1;
        ASSERT_TRUE(client.wait_exit(&status)) << client.log();
        EXPECT_EQ(status, 0) << client.log();
        EXPECT_EQ(client.log().find("no response"), std::string::npos) << client.log();
        EXPECT_EQ(client.log().find("Connection failed"), std::string::npos) << client.log();
    }
}

} // namespace
