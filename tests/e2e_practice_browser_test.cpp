// The run command's way in: the practice program on one of the LAN ports
// (32880-32889), the client started without arguments opens the browser,
// which lists the practice server as a LAN server at the top; a real click
// on its row joins the match and keys 1, 1 spawn the player. While the
// browser stays open it asks the LAN again by itself: a server started
// later appears, one that stopped goes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "harness.h"
#include <unistd.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <memory>
#include <thread>

namespace {

constexpr int L = 100;


// The practice program on the first LAN port it can listen on at
// `address`; 0 when every one is taken.
int start_on_lan_port(std::unique_ptr<ChildProcess>* server, const SpawnOptions& options, const std::string& program,
                      const std::string& address) {
    for(int port = 32880; port <= 32889; port++) {
        *server = std::make_unique<ChildProcess>();
        (*server)->start({program, "--bind", address, "--port", std::to_string(port), "--bots", "1", "--map",
                          "maps/meadow.vxl", "--name", "browser-e2e"},
                         options);
        if((*server)->wait_output("practice server '", HARNESS_TIMEOUT))
            return port;
    }
    return 0;
}

TEST(E2ePracticeBrowser, TheBrowserListsThePracticeServerAndAClickJoinsIt) {
    ClientRun client(1024, 768);
    ASSERT_TRUE(client.xvfb.ok());
    std::unique_ptr<ChildProcess> server;
    SpawnOptions options;
    options.cwd = client.run.path();
    options.output_path = client.run.file("practice.log");
    std::string address = own_loopback_text();
    int port = start_on_lan_port(&server, options, client.run.file("practice"), address);
    ASSERT_GT(port, 0) << "no free port between 32880 and 32889";

    // No server list from the internet: the LAN row is the only one.
    write_file(client.run.file("config.ini"), "[client]\nname = Clicker\nxres = 800\nyres = 600\nwindowed = 1\n"
                                              "show_news = 0\nmaster_host = \nlan_address = " + address + "\n");
    ASSERT_TRUE(client.start());
    ASSERT_TRUE(client.find_window()) << client.log();
    Png png;
    ASSERT_TRUE(client.screenshot_until([](const Png& shot) { return browser_top_row_text(shot) > 40; }, &png)) << client.log();
    // The browser draws no chunk, so it builds no fog program (their
    // compiler's memory stays out of it); the match builds them, in the
    // assembly languages, which the software driver translates without its
    // GLSL compiler.
    EXPECT_EQ(client.log().find("Chunk fog"), std::string::npos) << client.log();

    ASSERT_TRUE(client.mouse_move(L + 200, 178));
    ASSERT_TRUE(client.click(1));
    ASSERT_TRUE(client.wait_log("map data was [0-9]+ bytes")) << client.log();
    EXPECT_NE(client.log().find("Connecting to " + address + " at port " + std::to_string(port)), std::string::npos)
        << client.log();
    ASSERT_TRUE(server->wait_output("player [0-9]+ connected")) << server->output();
    ASSERT_TRUE(client.key("1"));
    ASSERT_TRUE(client.key("1"));
    ASSERT_TRUE(server->wait_output("Clicker joins team 0")) << server->output() << client.log();
    EXPECT_TRUE(client.wait_log("Chunk fog computed per pixel by assembly programs")) << client.log();

    ASSERT_TRUE(client.close_window());
    int status = -1;
    ASSERT_TRUE(client.wait_exit(&status)) << client.log();
    EXPECT_EQ(status, 0) << client.log();
}

// A LAN server's answer on a UDP port of `address`: each "HELLOLAN" gets
// the JSON description back, until the object goes.
struct LanAnswer {
    LanAnswer(const std::string& address, int port, const std::string& json) : answer(json) {
        fd = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons((uint16_t)port);
        inet_pton(AF_INET, address.c_str(), &a.sin_addr);
        if(fd < 0 || bind(fd, (sockaddr*)&a, sizeof(a)) != 0) {
            if(fd >= 0)
                close(fd);
            fd = -1;
            return;
        }
        thread = std::thread([this] { loop(); });
    }
    ~LanAnswer() {
        stopping = true;
        if(thread.joinable())
            thread.join();
        if(fd >= 0)
            close(fd);
    }
    void loop() {
        while(!stopping) {
            pollfd p = {fd, POLLIN, 0};
            if(poll(&p, 1, 5) <= 0)
                continue;
            char data[64];
            sockaddr_in from{};
            socklen_t length = sizeof(from);
            ssize_t n = recvfrom(fd, data, sizeof(data), 0, (sockaddr*)&from, &length);
            if(n == 8 && !memcmp(data, "HELLOLAN", 8))
                sendto(fd, answer.data(), answer.size(), 0, (sockaddr*)&from, length);
        }
    }
    std::string answer;
    int fd = -1;
    std::atomic<bool> stopping{false};
    std::thread thread;
};

// The first LAN port of `address` a responder can have.
std::unique_ptr<LanAnswer> lan_answer(const std::string& address, const std::string& json) {
    for(int port = 32880; port <= 32889; port++) {
        auto r = std::make_unique<LanAnswer>(address, port, json);
        if(r->fd >= 0)
            return r;
    }
    return nullptr;
}

TEST(E2ePracticeBrowser, AnOpenBrowserFindsANewLanServerAndDropsAStoppedOne) {
    ClientRun client(1024, 768);
    ASSERT_TRUE(client.xvfb.ok());
    std::string address = own_loopback_text();
    write_file(client.run.file("config.ini"), "[client]\nxres = 800\nyres = 600\nwindowed = 1\n"
                                              "show_news = 0\nmaster_host = \nlan_address = " + address + "\n");
    ASSERT_TRUE(client.start());
    ASSERT_TRUE(client.find_window()) << client.log();
    Png png;
    ASSERT_TRUE(client.screenshot(&png)) << client.log();
    EXPECT_LT(browser_top_row_text(png), 40) << "nothing answers yet";

    // Started after the browser opened: listed without any input.
    auto lan = lan_answer(address, R"({"name":"Latecomer","players_current":1,"players_max":8,"map":"m","game_mode":"ctf"})");
    ASSERT_TRUE(lan) << "no free LAN port";
    ASSERT_TRUE(client.screenshot_until([](const Png& shot) { return browser_top_row_text(shot) > 40; }, &png, 60))
        << client.log();

    // Stopped: gone once an ask went unanswered.
    lan.reset();
    ASSERT_TRUE(client.wait_log("1 LAN servers stopped answering", 60)) << client.log();
    ASSERT_TRUE(client.screenshot_until([](const Png& shot) { return browser_top_row_text(shot) < 10; }, &png, 30))
        << client.log();

    ASSERT_TRUE(client.close_window());
    int status = -1;
    ASSERT_TRUE(client.wait_exit(&status)) << client.log();
    EXPECT_EQ(status, 0) << client.log();
}

} // namespace
