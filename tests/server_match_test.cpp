// The practice server with scripted clients over real ENet on loopback:
// joining, motion, a kill with its countdown and respawn, blocks, chat,
// the ping and LAN answers, refused versions and nonsense from a client.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include <nlohmann/json.hpp>

#include "practice.h"
#include "sv_bot.h"
#include "sv_game.h"
#include "sv_net.h"

namespace {

// Runs the practice server inside the test process and plays scripted clients against it over
// loopback. The fixture starts a capture-the-flag match, connects a and b and joins them to teams
// 0 and 1, so a test body begins with two living opponents. A test then sends packets, pumps until
// a condition holds, and checks two things: the packets a client has collected so far, and the
// server's own state in sv_players or sv_game_ctf(). The territory test starts its own server in
// another mode, and the last test calls the datagram function directly with an invented clock.
class ServerMatchTest : public ::testing::Test {
  protected:
    // A failed ASSERT here makes googletest skip the test body but still run TearDown, so
    // practice_stop() also follows a start that failed. Both clients are connected before the
    // first one joins, and each join is given the whole client list.
    void SetUp() override {
        port = practice_start(5, GAMEMODE_CTF, 0);
        ASSERT_GT(port, 0);
        ASSERT_TRUE(a.connect(port));
        ASSERT_TRUE(b.connect(port));
        ASSERT_TRUE(practice_join(&a, clients(), 0, 0, "alice"));
        ASSERT_TRUE(practice_join(&b, clients(), 1, 0, "bob"));
    }
    void TearDown() override { practice_stop(); }
    std::vector<PracticeClient*> clients() { return {&a, &b}; }
    // Returns whether cond came true before the time ran out. It serves a and b alone; a test with
    // a further client has to call practice_pump_until with its own list, or that client is left
    // out.
    bool pump(const std::function<bool()>& cond, double seconds = 30.0) {
        return practice_pump_until(clients(), cond, seconds);
    }
    // Puts a's player next to b's, so that hits are in reach.
    void stand_next_to_b() {
        // A reference into the server's table, so the condition below compares with where b is
        // now, not where b was when the packet was sent.
        const struct player& body = sv_players[b.player_id].body;
        // The offset is added in the game's coordinates and then converted, because position
        // packets carry map coordinates.
        struct PacketPositionData at = {packet_point_to_map({body.pos.x + 1.5F, body.pos.y, body.pos.z})};
        a.send_packet(at);
        ASSERT_TRUE(pump([&] {
            const struct vec3f& p = sv_players[a.player_id].body.pos;
            return std::abs(p.x - (body.pos.x + 1.5F)) < 0.5F;
        }));
    }

    // Kept for tests that open more clients or send plain UDP to the same server.
    int port = 0;
    // a joins first, on team 0, and b second, on team 1. The command test depends on that order,
    // the intel test on the teams.
    PracticeClient a, b;
};

TEST_F(ServerMatchTest, JoinedPlayersSeeEachOtherAndTheirMotion) {
    // Each learned of the other's spawn with its name.
    bool b_saw_a = false;
    // All spawns received so far are searched, because b is told of its own spawn as well and the
    // order is not assumed. Nothing is pumped first, so the joins in SetUp must already have
    // brought these packets.
    for(const auto& c : b.all<PacketCreatePlayer>())
        b_saw_a |= c.player_id == a.player_id && std::string(c.name) == "alice" && c.team == 0;
    EXPECT_TRUE(b_saw_a);
    struct PacketStateData state = b.all<PacketStateData>().back();
    EXPECT_EQ(state.player_id, b.player_id);
    EXPECT_EQ(state.gamemode, GAMEMODE_CTF);

    // A unit vector along y. The check further down asks for more than 0.99 rather than exactly 1,
    // which leaves room for rounding on the way.
    struct PacketOrientationData look = {{0.0F, 1.0F, 0.0F}};
    a.send_packet(look);
    struct PacketInputData walk = {(uint8_t)a.player_id, 0x01};
    a.send_packet(walk);
    auto b_sees_a_walk = [&] {
        for(const auto& m : b.all<PacketInputData>())
            if(m.player_id == a.player_id && m.input == 0x01)
                return true;
        return false;
    };
    ASSERT_TRUE(pump(b_sees_a_walk));
    // The motion relay carries a's new look direction to b.
    auto b_sees_a_look = [&] {
        // One motion packet holds records for several players, and count tells how many entries of
        // records are filled.
        for(const auto& m : b.all<PacketPlayerMotion>())
            for(int k = 0; k < m.count; k++)
                if(m.records[k].player_id == a.player_id && m.records[k].orientation.y > 0.99F)
                    return true;
        return false;
    };
    ASSERT_TRUE(pump(b_sees_a_look));
}

TEST_F(ServerMatchTest, AKillIsAnnouncedCountedDownAndRespawned) {
    stand_next_to_b();
    // A rifle hit on the legs costs 33, so b drops from 100 to 67 and survives.
    struct PacketHit legs = {(uint8_t)b.player_id, 3};
    a.send_packet(legs);
    ASSERT_TRUE(pump([&] { return !b.all<PacketSetHP>().empty(); }));
    EXPECT_EQ(b.all<PacketSetHP>().back().health, 100 - 33);
    EXPECT_EQ(b.all<PacketSetHP>().back().damage_kind, 1);

    // A rifle head hit kills; only one hit of one shot counts, so wait for
    // the next shot's time.
    size_t spawns_before = b.all<PacketCreatePlayer>().size();
    struct PacketHit head = {(uint8_t)b.player_id, 1};
    // Both ids are compared, so a kill by someone else would not pass. The wait below asks this of
    // both clients, since killer and victim must each be told.
    auto killed = [&](PracticeClient& c) {
        for(const auto& k : c.all<PacketKillAction>())
            if(k.victim_id == b.player_id && k.killer_id == a.player_id)
                return true;
        return false;
    };
    // The packet is sent inside the condition and so goes out again at each check until one hit
    // counts. The score of 1 below also shows that surplus hits on a dead player add no second
    // kill.
    ASSERT_TRUE(pump([&] {
        a.send_packet(head);
        return killed(a) && killed(b);
    }));
    struct PacketKillAction kill = b.all<PacketKillAction>().back();
    EXPECT_EQ(kill.kind, 1); // headshot
    EXPECT_EQ(kill.respawn_time, 5);
    // Read before pumping again, while the five-second countdown is still running.
    EXPECT_FALSE(sv_players[b.player_id].alive);
    EXPECT_EQ(sv_players[a.player_id].score, 1);

    // The search starts at spawns_before, because b's first spawn from SetUp is still in the
    // history and would otherwise satisfy the condition at once.
    auto respawned = [&] {
        auto spawns = b.all<PacketCreatePlayer>();
        for(size_t k = spawns_before; k < spawns.size(); k++)
            if(spawns[k].player_id == b.player_id)
                return true;
        return false;
    };
    ASSERT_TRUE(pump(respawned, 30.0));
    EXPECT_TRUE(sv_players[b.player_id].alive);
    EXPECT_EQ(sv_players[b.player_id].health, 100);
}

TEST_F(ServerMatchTest, BlocksBuiltAndChatReachEveryone) {
    const struct player& body = sv_players[a.player_id].body;
    struct packet_vec3 at = packet_point_to_map({body.pos.x, body.pos.y, body.pos.z});
    // The casts cut the position down to whole cells, and the block goes two cells along x so that
    // it does not land in a's own body: x = 100.7 gives cell 102.
    struct PacketBlockAction build = {(uint8_t)a.player_id, 0, {(int32_t)at.x + 2, (int32_t)at.y, (int32_t)at.z}};
    a.send_packet(build);
    auto seen = [&](PracticeClient& c) {
        for(const auto& m : c.all<PacketBlockAction>())
            if(m.player_id == a.player_id && m.action == 0 && m.block.x == build.block.x)
                return true;
        return false;
    };
    ASSERT_TRUE(pump([&] { return seen(a) && seen(b); }));
    // A single cell costs one block, which leaves 49 of 50.
    EXPECT_EQ(sv_players[a.player_id].blocks, 49);

    struct PacketChatMessage hello = {(uint8_t)a.player_id, 0, "hello"};
    a.send_packet(hello);
    auto heard = [&](PracticeClient& c, const char* text) {
        for(const auto& m : c.all<PacketChatMessage>())
            if(m.player_id == a.player_id && std::string(m.text) == text)
                return true;
        return false;
    };
    ASSERT_TRUE(pump([&] { return heard(a, "hello") && heard(b, "hello"); }));

    // Team chat stays in the team; a command is answered to the asker.
    struct PacketChatMessage team = {(uint8_t)a.player_id, 1, "ours"};
    a.send_packet(team);
    struct PacketChatMessage help = {(uint8_t)b.player_id, 0, "/help"};
    b.send_packet(help);
    auto answered = [&] {
        for(const auto& m : b.all<PacketChatMessage>())
            if(m.kind == 2 && std::string(m.text).find("/bots N") != std::string::npos)
                return true;
        return false;
    };
    // Once a has its own team line back, the server has handled it, and b's answer shows that b is
    // still receiving. That gives the check for absence below its meaning; without the wait it
    // would pass simply because nothing had arrived yet.
    ASSERT_TRUE(pump([&] { return heard(a, "ours") && answered(); }));
    EXPECT_FALSE(heard(b, "ours"));
}

// Stands a's player on the ground at an objective lying at `object`.
void teleport_onto(PracticeClient& c, struct packet_vec3 object) {
    // Map z grows downwards, so subtracting 2.25 puts the body's point above the object and its
    // feet on the ground: z = 40 gives 37.75.
    struct PacketPositionData at = {{object.x, object.y, object.z - 2.25F}};
    c.send_packet(at);
}

TEST_F(ServerMatchTest, IntelIsPickedUpCarriedHomeAndCaptured) {
    // Points at the live match state, so the positions and the score read through it later are the
    // current ones.
    const struct sv_ctf* ctf = sv_game_ctf();
    // Index 1 is the other team's intel; a, on team 0, cannot take its own.
    teleport_onto(a, ctf->intel[1]);
    auto picked = [&](PracticeClient& c) {
        for(const auto& m : c.all<PacketIntelPickup>())
            if(m.player_id == a.player_id)
                return true;
        return false;
    };
    ASSERT_TRUE(pump([&] { return picked(a) && picked(b); }));
    teleport_onto(a, ctf->base[0]);
    auto captured = [&](PracticeClient& c) {
        // winning must be 0, because one capture does not yet end the match.
        for(const auto& m : c.all<PacketIntelCapture>())
            if(m.player_id == a.player_id && m.winning == 0)
                return true;
        return false;
    };
    ASSERT_TRUE(pump([&] { return captured(a) && captured(b); }));
    // The intel goes back to its place, and everybody is told where.
    auto moved_home = [&] {
        for(const auto& m : b.all<PacketMoveObject>())
            if(m.object_id == 1 && m.pos.x == ctf->home[1].x)
                return true;
        return false;
    };
    ASSERT_TRUE(pump(moved_home));
    EXPECT_EQ(ctf->score[0], 1);
    EXPECT_EQ(sv_players[a.player_id].score, 10);
}

TEST_F(ServerMatchTest, AGrenadeHurtsNearbyEnemiesAndBreaksBlocks) {
    const struct player& body = sv_players[b.player_id].body;
    struct packet_vec3 at = packet_point_to_map({body.pos.x, body.pos.y, body.pos.z});
    // Dropped at b's feet with a short fuse.
    struct PacketGrenade grenade = {(uint8_t)a.player_id, 0.2F, {at.x, at.y, at.z + 2.0F}, {0, 0, 0}};
    a.send_packet(grenade);
    auto relayed = [&] { return !b.all<PacketGrenade>().empty(); };
    // A blast may kill outright or only wound, depending on distance, so either a grenade kill or
    // a health packet is accepted.
    auto hurt = [&] {
        for(const auto& k : b.all<PacketKillAction>())
            if(k.victim_id == b.player_id && k.kind == 3)
                return true;
        return !b.all<PacketSetHP>().empty();
    };
    auto blast = [&] {
        for(const auto& m : a.all<PacketBlockAction>())
            if(m.action == 3)
                return true;
        return false;
    };
    ASSERT_TRUE(pump([&] { return relayed() && hurt() && blast(); }));
    // One of three grenades is spent.
    EXPECT_EQ(sv_players[a.player_id].grenades, 2);
}

TEST(ServerTerritoryTest, StandingAtATerritoryStartsItsCaptureBar) {
    int port = practice_start(5, GAMEMODE_TC, 0);
    ASSERT_GT(port, 0);
    PracticeClient c;
    ASSERT_TRUE(c.connect(port));
    ASSERT_TRUE(practice_join(&c, {&c}, 0, 1, "taker"));
    struct PacketStateData state = c.all<PacketStateData>().back();
    ASSERT_EQ(state.gamemode, GAMEMODE_TC);
    ASSERT_EQ(state.tc.territory_count, 7);
    // The middle one belongs to nobody.
    struct packet_vec3 middle = state.tc.territories[3].pos;
    // Teams are 0 and 1, so 2 stands for no owner. Index 3 is the middle of the seven, 0 to 6.
    EXPECT_EQ(state.tc.territories[3].team, 2);
    struct PacketPositionData at = {{middle.x, middle.y, middle.z - 2.25F}};
    c.send_packet(at);
    auto bar = [&] {
        // Rate 1 is the speed for one player standing there alone.
        for(const auto& m : c.all<PacketProgressBar>())
            if(m.territory == 3 && m.team == 0 && m.rate == 1)
                return true;
        return false;
    };
    EXPECT_TRUE(practice_pump_until({&c}, bar, 30.0));
    practice_stop();
}

// One datagram to the server's port and its answer.
std::string udp_ask(int port, const std::string& question) {
    int s = socket(AF_INET, SOCK_DGRAM, 0);
    struct sockaddr_in to = {};
    to.sin_family = AF_INET;
    to.sin_port = htons((uint16_t)port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sendto(s, question.data(), question.size(), 0, (struct sockaddr*)&to, sizeof to);
    char answer[600];
    ssize_t n = -1;
    // MSG_DONTWAIT makes recv return -1 while nothing has arrived, so the pump is not held up by
    // the wait. The client list is empty because this socket does not speak ENet.
    practice_pump_until({}, [&] {
        n = recv(s, answer, sizeof answer, MSG_DONTWAIT);
        return n >= 0;
    }, 30.0);
    close(s);
    // A timeout and an empty answer both come back as an empty string.
    return n > 0 ? std::string(answer, (size_t)n) : std::string();
}

TEST_F(ServerMatchTest, PingAndLanAnswersOnTheGamePort) {
    EXPECT_EQ(udp_ask(port, "HELLO"), "HI");
    // With exceptions switched off, a missing or broken answer parses to a discarded value. The
    // is_object check then fails plainly, before the lookups by key.
    auto lan = nlohmann::json::parse(udp_ask(port, "HELLOLAN"), nullptr, false);
    ASSERT_TRUE(lan.is_object());
    EXPECT_EQ(lan["name"], "practice");
    EXPECT_EQ(lan["game_mode"], "ctf");
    EXPECT_EQ(lan["map"], "seed 5");
    EXPECT_EQ(lan["players_current"], 2);
    EXPECT_EQ(lan["players_max"], 32);
}

TEST_F(ServerMatchTest, WrongVersionsAndNonsenseAreRefusedWithoutHarm) {
    PracticeClient old;
    // The connection itself succeeds even with version 4; the refusal comes afterwards as a
    // disconnect with a reason. So old must be in the pumped list to hear it.
    ASSERT_TRUE(old.connect(port, 4));
    ASSERT_TRUE(practice_pump_until({&a, &b, &old}, [&] { return old.disconnected; }, 30.0));
    EXPECT_EQ(old.disconnect_reason, 3u);

    // Every id with payloads too short, too long, or full of 0xFF.
    for(int id = 0; id < 256; id++) {
        for(size_t length : {0, 1, 3, 13, 40, 600}) {
            // The fill byte varies with id and length and wraps at 256: id 100 with length 13
            // gives 713, stored as 201.
            std::vector<uint8_t> junk(length, (uint8_t)(id * 7 + length));
            if(length == 40)
                std::fill(junk.begin(), junk.end(), 0xFF);
            a.send((uint8_t)id, junk.data(), junk.size());
        }
    }
    // The match goes on: a chat line still comes through.
    struct PacketChatMessage still = {(uint8_t)b.player_id, 0, "still here"};
    b.send_packet(still);
    auto heard = [&] {
        for(const auto& m : b.all<PacketChatMessage>())
            if(std::string(m.text) == "still here")
                return true;
        return false;
    };
    ASSERT_TRUE(pump(heard));
    EXPECT_TRUE(sv_players[b.player_id].used);
}

// One client cannot break the match for all: only the first player may
// change it, at most once every few seconds; bots always leave a slot for
// a newcomer; the plain queries are answered a few times a second per
// source, and a limited number in all.
TEST_F(ServerMatchTest, MatchCommandsAreTheFirstPlayersAndRationed) {
    auto told = [](PracticeClient& c, const std::string& part) {
        for(const auto& m : c.all<PacketChatMessage>())
            if(std::string(m.text).find(part) != std::string::npos)
                return true;
        return false;
    };
    struct PacketChatMessage bots = {(uint8_t)b.player_id, 0, "/bots 31"};
    b.send_packet(bots);
    ASSERT_TRUE(pump([&] { return told(b, "only the first player"); }));
    EXPECT_EQ(sv_bot_count(), 0);

    // The same command text is sent again under a's id, so the sender is what decides.
    bots.player_id = (uint8_t)a.player_id;
    a.send_packet(bots);
    ASSERT_TRUE(pump([&] { return sv_bot_count() > 0; }));
    // 31 bots were asked for, but the two people and one free slot are taken off first: with 32
    // slots that gives 29.
    EXPECT_EQ(sv_bot_count(), SV_PLAYERS - 1 - 2) << "one slot stays free";
    // This has to follow the accepted /bots command at once, since it is the waiting time after
    // that change that refuses it.
    struct PacketChatMessage map = {(uint8_t)a.player_id, 0, "/map seed 6"};
    a.send_packet(map);
    ASSERT_TRUE(pump([&] { return told(a, "try again in a few seconds"); }));

    PracticeClient c;
    ASSERT_TRUE(c.connect(port));
    ASSERT_TRUE(practice_join(&c, {&a, &b, &c}, 0, 0, "carol")) << "a newcomer finds the free slot";
    // Three people and one free slot now leave 28 of 32, so one bot had to go.
    EXPECT_EQ(sv_bot_count(), SV_PLAYERS - 1 - 3) << "and a bot makes room for the next";
    EXPECT_EQ(sv_game_first_person(), a.player_id);
}

TEST(ServerQueries, AnswersAreRationedPerSourceAndInAll) {
    char answer[512];
    size_t length;
    const uint8_t lan[] = {'H', 'E', 'L', 'L', 'O', 'L', 'A', 'N'}, ping[] = {'H', 'E', 'L', 'L', 'O'};
    EXPECT_FALSE(sv_net_datagram((const uint8_t*)"HELLOLA", 7, 1, 1, 0.0, answer, sizeof answer, &length))
        << "not a query: ENet's";
    int answered = 0;
    for(int k = 0; k < 1000; k++) {
        // The return value says that the datagram was a query, and it stays true when the ration
        // is used up; a length of 0 then means no answer. The 1000 calls cover just 0.1 seconds of
        // the invented clock.
        ASSERT_TRUE(sv_net_datagram(lan, sizeof lan, 0x0100007F, 5000, 100.0 + k * 1e-4, answer, sizeof answer, &length));
        answered += length > 0;
    }
    EXPECT_EQ(answered, SV_NET_ANSWERS_PER_SOURCE) << "one source, one second";
    ASSERT_TRUE(sv_net_datagram(ping, sizeof ping, 0x0100007F, 5000, 101.5, answer, sizeof answer, &length));
    EXPECT_EQ(std::string(answer, length), "HI") << "the next second answers again";
    answered = 0;
    // Each call uses a new port on the same address, and a port counts as its own source, so the
    // limit per source never bites and the total does. Starting at 200.0 keeps earlier answers out
    // of this second.
    for(int k = 0; k < 5000; k++) {
        ASSERT_TRUE(sv_net_datagram(lan, sizeof lan, 0x0100007F, (uint16_t)(10000 + k), 200.0 + k * 1e-5, answer,
                                    sizeof answer, &length));
        answered += length > 0;
    }
    EXPECT_EQ(answered, SV_NET_ANSWERS_PER_SECOND) << "many sources, one second";
}

} // namespace
