// The run command's pair: the practice server program and the client
// binary under Xvfb. The client joins the practice match, real keys 1, 1
// spawn the player, the bots are in the match and one of them finds the
// player and hits him. The browser is not part of it yet: the client joins
// with its address.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness.h"

namespace {

TEST(E2ePractice, JoinsTheMatchSpawnsAndMeetsTheBots) {
    ClientRun client(800, 600);
    ASSERT_TRUE(client.xvfb.ok());
    // The small flat map: the bots walk to the player's side quickly.
    ChildProcess server;
    SpawnOptions options;
    options.cwd = client.run.path();
    options.output_path = client.run.file("practice.log");
    ASSERT_TRUE(server.start({client.run.file("practice"), "--port", "0", "--bots", "2", "--map", "maps/meadow.vxl",
                              "--name", "e2e"},
                             options));
    std::vector<std::string> port;
    ASSERT_TRUE(server.wait_output("port ([0-9]+):", HARNESS_TIMEOUT, &port)) << server.output();

    write_file(client.run.file("config.ini"), "[client]\nname = Walker\nxres = 640\nyres = 480\nwindowed = 1\n");
    ASSERT_TRUE(client.start({"-cbx://127.0.0.1:" + port[1]}));
    ASSERT_TRUE(client.wait_log("map data was [0-9]+ bytes")) << client.log();
    ASSERT_TRUE(client.wait_log("Bot2 joined the Green team")) << client.log();
    ASSERT_TRUE(client.find_window()) << client.log();

    // Team 1 and the rifle.
    ASSERT_TRUE(client.key("1"));
    ASSERT_TRUE(client.key("1"));
    ASSERT_TRUE(server.wait_output("Walker joins team 0 with weapon 0")) << server.output();

    // The player walks east to meet the enemy, who heads for the intel
    // behind him, sees him on the way and shoots.
    ASSERT_TRUE(client.key_down("w"));
    bool hit = server.wait_output("Bot2 hit Walker", 180.0);
    ASSERT_TRUE(client.key_up("w"));
    ASSERT_TRUE(hit) << server.output();

    ASSERT_TRUE(client.close_window());
    int status = -1;
    ASSERT_TRUE(client.wait_exit(&status)) << client.log();
    EXPECT_EQ(status, 0) << client.log();
    server.stop();
    EXPECT_TRUE(server.output().find("ERROR") == std::string::npos) << server.output();
}

} // namespace
