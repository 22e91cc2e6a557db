// The client binary started without arguments opens the server browser:
// a master on loopback lists the scripted test server, whose row appears
// on screen; a real click on it joins; the server kicks the client and
// the browser comes back with the reason in its box and the cursor free;
// typing the path of a map file and enter opens it without a server.
#include <gtest/gtest.h>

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

} // namespace
