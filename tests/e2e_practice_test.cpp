// The run command's pair: the practice server program and the client
// binary under Xvfb. The client joins the practice match, real keys 1, 1
// spawn the player, the bots are in the match and one of them finds the
// player and hits him; and the player's own aimed shot hits a bot. The
// client joins by address here; e2e_practice_browser_test joins through
// the browser.
#include <gtest/gtest.h>

#include <chrono>

#include <cmath>
#include <string>
#include <vector>

#include "harness.h"
#include "practice.h"
#include "sv_game.h"
#include "sv_map.h"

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

namespace {

// The server's view of a player's look, as yaw (about the vertical) and
// pitch (from straight up), the camera's own angles.
struct Angles {
    float yaw, pitch;
};

Angles angles_of(struct vec3f d) {
    float n = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    return {std::atan2(d.x, d.z), std::acos(d.y / n)};
}

float wrap(float a) {
    while(a > 3.14159265F)
        a -= 6.2831853F;
    while(a < -3.14159265F)
        a += 6.2831853F;
    return a;
}

// With the practice server in this process, the test knows where everybody
// is: a bot that cannot shoot is held still in front of the player, real
// mouse motion turns the player's view onto it, and a real click fires.
TEST(E2ePractice, ThePlayersShotHitsABotAndTheServerCountsIt) {
    ClientRun client(800, 600);
    ASSERT_TRUE(client.xvfb.ok());
    int port = practice_start_file(CUBEWARD_RUN_DIR "/maps/meadow.vxl", GAMEMODE_CTF, 0);
    ASSERT_GT(port, 0);
    write_file(client.run.file("config.ini"),
               "[client]\nname = Aimer\nxres = 640\nyres = 480\nwindowed = 1\nmouse_sensitivity = 5\n");
    ASSERT_TRUE(client.start({"-cbx://127.0.0.1:" + std::to_string(port)}));
    auto pump = [&](const std::function<bool()>& cond, double seconds = HARNESS_TIMEOUT) {
        return practice_pump_until({}, cond, seconds);
    };
    ASSERT_TRUE(pump([&] { return client.log().find("map data was") != std::string::npos; })) << client.log();
    ASSERT_TRUE(client.find_window()) << client.log();
    ASSERT_TRUE(client.key("1"));
    ASSERT_TRUE(client.key("1"));
    int me = -1;
    ASSERT_TRUE(pump([&] {
        for(int id = 0; id < SV_PLAYERS; id++)
            if(sv_players[id].used && !sv_players[id].bot && sv_players[id].alive)
                me = id;
        return me >= 0;
    })) << client.log();
    int bot = sv_game_add_bot();
    ASSERT_GE(bot, 0);
    ASSERT_EQ(sv_players[bot].team, 1);

    // A few blocks ahead of the player where nothing stands between them,
    // unarmed, standing.
    struct vec3f spot = {};
    auto in_sight = [&](struct vec3f at) {
        struct vec3f eye = sv_game_eye(me);
        return sv_map_clear_line(packet_point_to_map({eye.x, eye.y, eye.z}),
                                 packet_point_to_map({at.x, at.y + 0.4F, at.z}))
            && sv_map_clear_line(packet_point_to_map({eye.x, eye.y, eye.z}),
                                 packet_point_to_map({at.x, at.y + 1.2F, at.z}));
    };
    ASSERT_TRUE(pump([&] {
        const struct vec3f& p = sv_players[me].body.pos;
        for(float d = 8.0F; d <= 20.0F; d += 1.0F)
            for(float side : {0.0F, 3.0F, -3.0F, 6.0F, -6.0F}) {
                spot = {std::floor(p.x + d) + 0.5F, p.y, std::floor(p.z + side) + 0.5F};
                if(in_sight(spot))
                    return true;
            }
        return false;
    })) << "no open ground in front of the player";
    auto hold_bot = [&] {
        struct sv_player* b = &sv_players[bot];
        if(b->alive) {
            b->body.pos = b->body.smooth_pos = spot;
            b->body.velocity = {0, 0, 0};
            b->magazine = b->reserve = 0;
        }
    };
    auto error = [&] {
        struct vec3f eye = sv_game_eye(me);
        const struct vec3f& t = sv_players[bot].body.smooth_pos;
        Angles want = angles_of({t.x - eye.x, t.y + 0.4F - eye.y, t.z - eye.z});
        Angles have = angles_of(sv_players[me].body.orientation);
        return Angles{wrap(have.yaw - want.yaw), want.pitch - have.pitch};
    };
    // The camera turns 0.002 radians a pixel: yaw falls as the mouse goes
    // right, pitch grows as it goes down. The server hears the view a frame
    // or more late, so the trigger is held only while the aim has stayed
    // on the bot for two looks in a row, and the aim is corrected all the
    // time; the rifle fires twice a second while held.
    auto now_seconds = [] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    };
    auto settle_view = [&] {
        struct vec3f seen = sv_players[me].body.orientation;
        double still_since = now_seconds();
        pump([&] {
            hold_bot();
            const struct vec3f& now = sv_players[me].body.orientation;
            if(now.x != seen.x || now.y != seen.y || now.z != seen.z) {
                seen = now;
                still_since = now_seconds();
            }
            return now_seconds() - still_since >= 0.3;
        }, 5.0);
    };
    int steady = 0;
    bool firing = false;
    bool hit = pump([&] {
        hold_bot();
        if(sv_players[bot].health < 100 || !sv_players[bot].alive)
            return true;
        Angles e = error();
        bool on = std::fabs(e.yaw) < 0.006F && std::fabs(e.pitch) < 0.006F;
        steady = on ? steady + 1 : 0;
        if(!on) {
            if(firing)
                client.mouse_up(1);
            firing = false;
            client.mouse_move_relative((int)std::lround(e.yaw / 0.002F), (int)std::lround(e.pitch / 0.002F));
        } else if(steady >= 2 && !firing) {
            firing = client.mouse_down(1);
        }
        // The next correction waits for the view the server hears to stand
        // still: on a loaded machine the turn arrives over several frames,
        // and correcting a half-heard turn again overshoots, so the aim
        // would swing around the bot instead of settling on it.
        settle_view();
        return false;
    }, 150.0);
    if(firing)
        client.mouse_up(1);
    Angles e = error();
    EXPECT_TRUE(hit) << "aim error " << e.yaw << " " << e.pitch << ", bot at " << spot.x - sv_players[me].body.pos.x
                     << " " << spot.y - sv_players[me].body.pos.y << " " << spot.z - sv_players[me].body.pos.z
                     << "\n" << client.log();

    ASSERT_TRUE(client.close_window());
    ASSERT_TRUE(pump([&] { return !client.process.running(); })) << client.log();
    practice_stop();
}

} // namespace
