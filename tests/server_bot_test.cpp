// Bots of the practice server, run in simulated time without a network:
// they walk for minutes on generated maps without ever standing inside a
// block and without getting stuck for good, and they fire only at enemies
// they can see.

#include <gtest/gtest.h>

#include <cmath>

#include "map.h"
#include "movement.h"
#include "sv_bot.h"
#include "sv_game.h"
#include "sv_grenade.h"
#include "sv_map.h"

namespace {

const float DT = 1.0F / 60.0F;

// Points well inside the body box (map axes: 0.45 wide each way, from the
// head 0.45 above the reference point to the feet 2.25 below it).
bool body_inside_block(const struct player& body) {
    struct packet_vec3 m = packet_point_to_map({body.pos.x, body.pos.y, body.pos.z});
    const float dz[] = {-0.35F, 0.5F, 1.4F, 2.15F};
    for(float x : {m.x - 0.4F, m.x + 0.4F})
        for(float y : {m.y - 0.4F, m.y + 0.4F})
            for(float h : dz)
                if(movement_cell_solid(x, y, m.z + h))
                    return true;
    return false;
}

struct BotRun {
    double now = 0.0;
    void tick() {
        now += DT;
        sv_game_tick(now, DT);
    }
};

class ServerBotTest : public ::testing::Test {
  protected:
    void TearDown() override {
        sv_game_stop();
        sv_grenade_clear();
    }
};

TEST_F(ServerBotTest, BotsWalkForMinutesWithoutEnteringBlocksOrStoppingForGood) {
    for(uint32_t seed : {1u, 7u}) {
        map_init();
        sv_map_generate(seed);
        struct sv_settings settings = {"bots", seed == 1 ? GAMEMODE_CTF : GAMEMODE_TC, 8, 5};
        sv_game_start(&settings);
        BotRun run;
        struct vec3f window_start[SV_PLAYERS];
        bool alive_all_window[SV_PLAYERS];
        float travelled[SV_PLAYERS] = {};
        auto begin_window = [&] {
            for(int id = 0; id < SV_PLAYERS; id++) {
                window_start[id] = sv_players[id].body.pos;
                alive_all_window[id] = sv_players[id].alive;
            }
        };
        begin_window();
        const int ticks = 3 * 60 * 60; // three simulated minutes
        for(int k = 1; k <= ticks; k++) {
            run.tick();
            for(int id = 0; id < SV_PLAYERS; id++) {
                const struct sv_player& p = sv_players[id];
                if(!p.used || !p.alive)
                    continue;
                ASSERT_FALSE(body_inside_block(p.body)) << "seed " << seed << " bot " << id << " at tick " << k
                                                        << ": " << p.body.pos.x << " " << p.body.pos.y << " "
                                                        << p.body.pos.z;
                alive_all_window[id] = alive_all_window[id] && p.alive;
            }
            if(k % (60 * 60) != 0)
                continue;
            // Over every minute a bot that lived through it got somewhere:
            // a wall, a house or a pit holds it up, but not for good.
            for(int id = 0; id < SV_PLAYERS; id++) {
                const struct sv_player& p = sv_players[id];
                if(!p.used || !alive_all_window[id])
                    continue;
                float dx = p.body.pos.x - window_start[id].x, dz = p.body.pos.z - window_start[id].z;
                float d = std::sqrt(dx * dx + dz * dz);
                travelled[id] += d;
                EXPECT_GT(d, 2.0F) << "seed " << seed << " bot " << id << " stuck near " << p.body.pos.x << " "
                                   << p.body.pos.z << " by tick " << k;
            }
            begin_window();
        }
        float total = 0.0F;
        for(float t : travelled)
            total += t;
        EXPECT_GT(total, 8 * 40.0F) << "seed " << seed;
        sv_game_stop();
    }
}

// A flat field with a wall across it that can be taken down.
struct Field {
    static constexpr int GROUND = 10; // world height of the top floor block
    Field() {
        map_init();
        for(int z = 180; z < 280; z++)
            for(int x = 180; x < 300; x++)
                for(int y = 0; y <= GROUND; y++)
                    map_put(x, y, z, 0x406040);
        wall(0x808080);
    }
    static void wall(uint32_t color) {
        for(int z = 180; z < 280; z++)
            for(int y = GROUND + 1; y < GROUND + 8; y++)
                map_set(240, y, z, color);
    }
};

// Holds a bot where the test wants it (world axes, standing on the field).
void hold(int id, float x, float z) {
    struct player* b = &sv_players[id].body;
    float y = Field::GROUND + 1 + 2.25F;
    b->pos = b->smooth_pos = {x, y, z};
    b->velocity = {0, 0, 0};
    b->in_air = 0;
}

TEST_F(ServerBotTest, BotFiresOnlyWithAClearLineOfSight) {
    Field field;
    struct sv_settings settings = {"bots", GAMEMODE_TC, 2, 5};
    sv_game_start(&settings);
    int a = -1, b = -1;
    for(int id = 0; id < SV_PLAYERS; id++) {
        if(sv_players[id].used && sv_players[id].team == 0)
            a = id;
        if(sv_players[id].used && sv_players[id].team == 1)
            b = id;
    }
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    BotRun run;
    auto step = [&] {
        hold(a, 220.5F, 230.5F);
        hold(b, 260.5F, 230.5F);
        run.tick();
    };
    int full_a = sv_players[a].magazine, full_b = sv_players[b].magazine;
    for(int k = 0; k < 10 * 60; k++) {
        step();
        ASSERT_FALSE(sv_bot_can_see(a, b));
        ASSERT_EQ(sv_players[a].magazine, full_a) << "fired through the wall at tick " << k;
        ASSERT_EQ(sv_players[b].magazine, full_b) << "fired through the wall at tick " << k;
    }
    Field::wall(MAP_AIR);
    bool fired = false;
    for(int k = 0; k < 10 * 60 && !fired; k++) {
        step();
        fired = sv_players[a].magazine < full_a && sv_players[b].magazine < full_b;
    }
    EXPECT_TRUE(fired) << "the bots never shot at each other in the open";
    EXPECT_TRUE(sv_bot_can_see(a, b));
}

} // namespace
