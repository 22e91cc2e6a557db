// The chat line's completion and its limits, driven through the in-game
// screen's keyboard slot and main's character handler as the window layer
// calls them: the candidates and their scores, Tab on the last word, and
// the 128-character line.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "config.h"
#include "handlers.h"
#include "hud.h"
#include "hud_chat.h"
#include "main.h"
#include "match.h"
#include "player.h"

namespace {

constexpr int RAW_RELEASE = 0, RAW_PRESS = 1;

struct HudChat : ::testing::Test {
    void SetUp() override {
        players_clear_all();
        for(int id : {1, 12}) {
            players[id].connected = 1;
            snprintf(players[id].name, sizeof(players[id].name), "%s", id == 1 ? "Voyager" : "Deuce");
        }
        snprintf(gamestate.team_1.name, sizeof(gamestate.team_1.name), "%s", "Blue");
        snprintf(gamestate.team_2.name, sizeof(gamestate.team_2.name), "%s", "Green");
        memset(chat, 0, sizeof(chat));
        hud_chat_open(1, "");
    }
    void TearDown() override { chat_input_mode = 0; }
    static void type(const std::string& text) {
        for(char c : text)
            main_character((unsigned char)c);
    }
    // Tab, as the window layer hands it over: pressed, then released.
    static void tab() {
        hud_ingame.keyboard(BINDING_VIEW_SCORE, RAW_PRESS, 0, 0);
        hud_ingame.keyboard(BINDING_VIEW_SCORE, RAW_RELEASE, 0, 0);
    }
    static std::string line() { return chat[0][0]; }
};

TEST_F(HudChat, TabCompletesTheLastWord) {
    const struct {
        const char* typed;
        const char* want; // the line after Tab
    } cases[] = {
        {"/vo", "/votekick"},
        {"/VO", "/votekick"},        // case-blind, lower score
        {"hi /helpme", "hi /help"},  // a longer word is compared over the candidate
        {"vOy", "Voyager"},
        {"gre", "Green"},
        {"/*ed", "/medkit"},         // "*" stands for any character
        {"xyz", "xyz"},              // no candidate: unchanged
        {"", ""},                    // nothing to complete
        {"gg ", "gg "},              // the word after the space is empty
    };
    for(auto c : cases) {
        SCOPED_TRACE(c.typed);
        hud_chat_open(1, "");
        type(c.typed);
        tab();
        EXPECT_EQ(line(), c.want);
        EXPECT_EQ(chat_input_mode, 1) << "Tab keeps the line open";
    }
}

TEST_F(HudChat, PlayerIdsWithTheSamePrefixScoreAlike) {
    // "#1" matches "#1" and "#12" over its two characters: either may win.
    const char* got = chat_complete("#1");
    ASSERT_NE(got, nullptr);
    EXPECT_TRUE(std::string(got) == "#1" || std::string(got) == "#12") << got;
    EXPECT_STREQ(chat_complete("#12"), "#12");
    EXPECT_EQ(chat_complete("#3"), nullptr) << "no player 3";
    EXPECT_EQ(chat_complete(""), nullptr);
    players[1].connected = 0;
    EXPECT_STREQ(chat_complete("voy"), nullptr) << "only connected players";
}

TEST_F(HudChat, TheLineHolds128Characters) {
    std::string full(128, 'a');
    type(full + "bc");
    EXPECT_EQ(line(), full) << "typing stops at 128";
    // A completion must leave the whole line under 128 characters.
    hud_chat_open(1, "");
    std::string start(119, 'x');
    type(start + " /vo"); // 123 + "/votekick" (9) = 132
    tab();
    EXPECT_EQ(line(), start + " /vo");
    hud_chat_open(1, "");
    start = std::string(114, 'x');
    type(start + " /vo"); // 118 + 9 = 127: fits
    tab();
    EXPECT_EQ(line(), start + " /votekick");
    hud_chat_open(1, "");
    start = std::string(115, 'x');
    type(start + " /vo"); // 119 + 9 = 128: refused
    tab();
    EXPECT_EQ(line(), start + " /vo");
}

TEST_F(HudChat, CharactersOutsideAsciiAreDropped) {
    type("a");
    main_character(0xE9);    // e acute
    main_character(0x263A);  // a smiley
    main_character(0x1F600); // beyond the basic plane
    main_character('\t');
    type("b");
    EXPECT_EQ(line(), "ab");
}

TEST_F(HudChat, OpeningClearsTheLineOrStartsACommand) {
    type("left over");
    chat_input_mode = 0;
    EXPECT_EQ(line(), "left over") << "closing keeps the text";
    hud_ingame.keyboard(BINDING_CHAT_COMMAND, RAW_RELEASE, 0, 0);
    EXPECT_EQ(chat_input_mode, 1);
    EXPECT_EQ(line(), "/");
    chat_input_mode = 0;
    hud_ingame.keyboard(BINDING_YES, RAW_RELEASE, 0, 0);
    EXPECT_EQ(chat_input_mode, 2) << "team chat";
    EXPECT_EQ(line(), "");
}

} // namespace
