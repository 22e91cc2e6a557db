/*
 * Checks the global table of player slots and two small queries on players: who can be followed,
 * and how high the eye sits. The table tests write straight into players and then reset or read
 * it, so each first sets the fields it depends on.
 */
#include <gtest/gtest.h>

#include "player.h"

namespace {

TEST(PlayerTable, ClearAllResetsEverySlot) {
    // Each slot gets values that differ from the cleared ones, so a field the reset misses shows
    // up.
    for(int id = 0; id < PLAYER_SLOTS; id++) {
        players[id].score = 7;
        players[id].connected = 1;
        players[id].alive = 1;
        players[id].held_item = ITEM_SPADE;
        players[id].input = 0xFF;
        players[id].velocity = {1, 2, 3};
    }
    players_clear_all();
    for(int id = 0; id < PLAYER_SLOTS; id++) {
        const struct player& p = players[id];
        EXPECT_EQ(p.score, 0);
        EXPECT_EQ(p.connected, 0);
        EXPECT_EQ(p.alive, 0);
        EXPECT_EQ(p.held_item, ITEM_GUN);
        EXPECT_EQ(p.input, 0);
        // The cleared block color is a grey of 111, not zero.
        EXPECT_EQ(p.block_color.red, 111);
        EXPECT_EQ(p.block_color.blue, 111);
        EXPECT_EQ(p.velocity.y, 0.0F);
    }
}

TEST(PlayerTable, ClearKeepsScore) {
    players[3].score = 12;
    players[3].connected = 1;
    player_clear(&players[3]);
    EXPECT_EQ(players[3].score, 12);
    EXPECT_EQ(players[3].connected, 0);
}

TEST(PlayerTable, FollowableByTeam) {
    // This leaves slot 5 with alive at 0, so the cases that expect true also show that a dead
    // player can be followed.
    players_clear_all();
    local_player_id = 0;
    struct Case {
        uint8_t own, other, connected;
        bool want;
    };
    const Case cases[] = {
        {TEAM_FIRST, TEAM_FIRST, 1, true},
        {TEAM_FIRST, TEAM_SECOND, 1, false},
        {TEAM_FIRST, TEAM_FIRST, 0, false},
        {TEAM_SPECTATORS, TEAM_SECOND, 1, true},
        {TEAM_SPECTATORS, TEAM_SPECTATORS, 1, false},
        {TEAM_SECOND, TEAM_SPECTATORS, 1, false},
    };
    for(const Case& c : cases) {
        players[0].team = c.own;
        players[5].team = c.other;
        players[5].connected = c.connected;
        EXPECT_EQ(player_followable(&players[5]), c.want) << int(c.own) << " " << int(c.other);
    }
}

TEST(PlayerTable, EyeOffsetDropsWhenCrouched) {
    struct player p = {};
    EXPECT_FLOAT_EQ(player_eye_offset(&p), 1.1F);
    p.input = INPUT_CROUCH;
    EXPECT_FLOAT_EQ(player_eye_offset(&p), 1.05F);
}

} // namespace
