// The in-game screen's input slots, driven through the screen record the
// window layer calls: the keyboard table row by row, palette stepping, the
// wheel, block lines, grenades, the followed player and mouse look.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>

#include "camera.h"
#include "config.h"
#include "hud.h"
#include "map.h"
#include "match.h"
#include "network.h"
#include "player.h"
#include "texture.h"
#include "weapon.h"
#include "window.h"

namespace {

// The time the code under test reads through player_clock. Cases set it to move time on; stamps
// such as tool_switch_time are then checked against 100.0, the value SetUp puts back.
double fake_now = 100.0;
double fake_clock(void) {
    return fake_now;
}

// Looks the player up on each call, so it follows local_player_id. SetUp must therefore set the id
// before its first use of me().
struct player& me(void) {
    return players[local_player_id];
}

// Red goes in the lowest byte, the layout map_set and texture_block_color use too, so the results
// compare directly with theirs. The top byte stays 0.
uint32_t color_of(const struct player& p) {
    return p.block_color.red | (uint32_t)p.block_color.green << 8 | (uint32_t)p.block_color.blue << 16;
}

// The inverse of color_of: 0x123456 becomes red 0x56, green 0x34, blue 0x12. The casts cut off the
// higher bytes that the shifts leave in.
void set_color(uint32_t value) {
    me().block_color = {(uint8_t)(value & 0xFF), (uint8_t)(value >> 8), (uint8_t)(value >> 16)};
}

// Action 0 is the release, the one action the key table answers to; 1 is a press and 2 a repeat.
void release(int key) {
    hud_ingame.keyboard(key, 0, 0, 0);
}

void click(int button, int action) {
    hud_ingame.mouseclick(button, action, 0);
}

// Everything a key of the table can change.
struct Snapshot {
    int32_t exit_confirm, screen_state;
    uint8_t camera_mode, pending_team, held, previous, toolbar_visible;
    int chat_mode, volume;
    // chat[0][0] is the line being typed and chat[0][1] the newest message. Both are copied into
    // strings, so a later write to the chat buffers cannot change a snapshot already taken.
    std::string chat_line, last_chat;
    uint32_t color;
    float x, y, z;
    const struct hud* active;
    uint8_t reloading;

    // The values are matched to the members by position, so a new field has to go in at the same
    // place in both lists. The leading :: reaches the globals, whose names the members of Snapshot
    // hide here.
    static Snapshot take() {
        const struct player& p = me();
        return {::exit_confirm, ::screen_state, ::camera_mode, ::pending_team,  p.held_item, local_player_previous_tool,
                p.toolbar_visible, chat_input_mode, settings.volume, chat[0][0], chat[0][1], color_of(p),
                p.pos.x,       p.pos.y,      p.pos.z,     hud_active,  gun_reloading};
    }
    // Compares member by member: the strings by content, the active screen by address. A change to
    // state that has no field here goes unnoticed, so a key with a new effect needs a new field.
    bool operator==(const Snapshot&) const = default;
};

struct HudInputTest : ::testing::Test {
    // Cases leave the map as they found it: all air.
    static void SetUpTestSuite() { map_init(); }
    // Table tests call this again before each row, besides the call the framework makes, so it
    // must restore whatever an earlier row could have changed.
    void SetUp() override {
        player_clock = fake_clock;
        fake_now = 100.0;
        for(int& b : binding_state)
            b = 0;
        for(struct player& q : players)
            q = {};
        // After this reset the gun is in hand and the block colour is 0x6F6F6F. Rows that set
        // neither count on both, such as the one where the last tool key makes ITEM_GUN the
        // previous tool.
        players_clear_all();
        local_player_id = 5;
        me().connected = me().alive = 1;
        me().team = TEAM_FIRST;
        me().pos = {100.0F, 30.0F, 100.0F};
        // With the clock at 100 the tool has been up for 100 seconds, well past the half second in
        // which a freshly raised tool does nothing.
        me().tool_raise_time = me().tool_switch_time = 0.0F;
        local_player_previous_tool = ITEM_SPADE;
        local_player_blocks = 50;
        local_player_grenades = 3;
        me().weapon = GUN_RIFLE;
        // No rounds at all: the wheel passes over the gun unless a case adds some, and a left
        // press with the gun asks for a reload.
        local_player_magazine = 0;
        local_player_reserve = 0;
        gun_reloading = 0;
        camera_mode = VIEW_FIRST_PERSON;
        screen_state = SCREEN_NONE;
        exit_confirm = 0;
        chat_input_mode = 0;
        memset(chat, 0, sizeof(chat));
        // Not connected is the default because the camera keys and the sneak jump work in that
        // state alone; rows about joining or playing set the flags themselves.
        network_connected = 0;
        network_logged_in = 0;
        settings.volume = 5;
        settings.mouse_sensitivity = 5.0F;
        hud_active = &hud_ingame;
        blockline_active = 0;
    }
};

// One row of the keyboard table: the state before, the key, and what must
// hold after its release. Presses and repeats of the same key change
// nothing.
struct KeyCase {
    // Shown through SCOPED_TRACE, since a failure inside a check lambda would otherwise not say
    // which row was running.
    const char* name;
    // Runs after SetUp, so it states just what differs from the defaults; an empty lambda means
    // the defaults are the wanted start.
    std::function<void()> setup;
    int key;
    std::function<void()> check;
};

// Building the table runs none of the lambdas; they act when the test reaches their row. Rows are
// independent of one another and may be reordered or added freely.
const KeyCase key_cases[] = {
    {"quit opens the exit prompt", [] {}, BINDING_QUIT_GAME, [] { EXPECT_EQ(exit_confirm, 1); }},
    {"quit closes it again", [] { exit_confirm = 1; }, BINDING_QUIT_GAME, [] { EXPECT_EQ(exit_confirm, 0); }},
    {"camera keys while not connected", [] {}, BINDING_CAMERA3, [] { EXPECT_EQ(camera_mode, VIEW_FREE); }},
    {"camera1 is the overview", [] {}, BINDING_CAMERA1, [] { EXPECT_EQ(camera_mode, VIEW_OVERVIEW); }},
    {"camera keys do nothing while connected", [] { network_connected = 1; }, BINDING_CAMERA4,
     [] { EXPECT_EQ(camera_mode, VIEW_FIRST_PERSON); }},
    {"sneak moves the player to the map centre while not connected", [] {}, BINDING_SNEAK,
     [] {
         // SetUp stands the player at (100, 30, 100), so all three coordinates have to change
         // here, and the connected row below can check x alone.
         EXPECT_EQ(me().pos.x, 256.0F);
         EXPECT_EQ(me().pos.y, 63.0F);
         EXPECT_EQ(me().pos.z, 256.0F);
     }},
    {"sneak does nothing while connected", [] { network_connected = 1; }, BINDING_SNEAK,
     [] { EXPECT_EQ(me().pos.x, 100.0F); }},
    {"last tool swaps the held and the previous tool", [] {}, BINDING_LAST_TOOL,
     [] {
         // SetUp leaves the gun in hand and the spade as the previous tool, so both sides of the
         // swap show. The two times are the fake clock's 100.
         EXPECT_EQ(me().held_item, ITEM_SPADE);
         EXPECT_EQ(local_player_previous_tool, ITEM_GUN);
         EXPECT_EQ(me().toolbar_visible, 1);
         EXPECT_EQ(me().tool_switch_time, 100.0F);
         EXPECT_EQ(me().toolbar_time, 100.0F);
     }},
    {"volume up", [] {}, BINDING_VOLUME_UP,
     [] {
         EXPECT_EQ(settings.volume, 6);
         EXPECT_STREQ(chat[0][1], "Volume: 6");
         EXPECT_EQ(chat_color[0][1], 0x0000FFu);
     }},
    {"volume up stops at 10", [] { settings.volume = 10; }, BINDING_VOLUME_UP,
     [] {
         EXPECT_EQ(settings.volume, 10);
         EXPECT_STREQ(chat[0][1], "Volume: 10");
     }},
    {"volume down stops at 0", [] { settings.volume = 0; }, BINDING_VOLUME_DOWN,
     [] { EXPECT_EQ(settings.volume, 0); }},
    {"command chat starts with a slash", [] { strcpy(chat[0][0], "old"); }, BINDING_CHAT_COMMAND,
     [] {
         EXPECT_EQ(chat_input_mode, 1);
         // The "old" text put in by the setup shows that opening the chat replaces the line
         // instead of adding to it.
         EXPECT_STREQ(chat[0][0], "/");
     }},
    {"global chat starts empty", [] { strcpy(chat[0][0], "old"); }, BINDING_CHAT_GLOBAL,
     [] {
         EXPECT_EQ(chat_input_mode, 1);
         EXPECT_STREQ(chat[0][0], "");
     }},
    {"no closes the exit prompt", [] { exit_confirm = 1; }, BINDING_NO, [] { EXPECT_EQ(exit_confirm, 0); }},
    {"no without a prompt does nothing", [] {}, BINDING_NO, [] { EXPECT_EQ(chat_input_mode, 0); }},
    {"yes at the exit prompt returns to the server browser", [] { exit_confirm = 1; }, BINDING_YES,
     [] {
         EXPECT_EQ(hud_active, &hud_serverlist);
         EXPECT_EQ(chat_input_mode, 1) << "the browser's address line takes the typing";
     }},
    {"yes otherwise opens team chat", [] {}, BINDING_YES,
     [] {
         // The same key answers the prompt and opens the team chat; exit_confirm decides which.
         // Mode 2 is the team chat, mode 1 the global one.
         EXPECT_EQ(chat_input_mode, 2);
         EXPECT_EQ(hud_active, &hud_ingame);
     }},
    {"colour keys step the palette with the block in hand", [] {
         // texture_block_color takes the shade first and the row second, so a step to the right
         // goes from (2, 4) to (3, 4).
         me().held_item = ITEM_BLOCK;
         set_color(texture_block_color(2, 4));
     },
     BINDING_CUBE_COLOR_RIGHT, [] { EXPECT_EQ(color_of(me()), texture_block_color(3, 4)); }},
    {"colour keys do nothing with another tool", [] { set_color(texture_block_color(2, 4)); },
     BINDING_CUBE_COLOR_RIGHT, [] { EXPECT_EQ(color_of(me()), texture_block_color(2, 4)); }},
    {"colour keys do nothing outside first person", [] {
         me().held_item = ITEM_BLOCK;
         camera_mode = VIEW_FREE;
         set_color(texture_block_color(2, 4));
     },
     BINDING_CUBE_COLOR_UP, [] { EXPECT_EQ(color_of(me()), texture_block_color(2, 4)); }},
    {"reload with the gun in first person starts a reload", [] {
         local_player_magazine = 3;
         local_player_reserve = 20;
     },
     BINDING_RELOAD, [] { EXPECT_EQ(gun_reloading, 1); }},
    {"reload with another tool does nothing", [] {
         // The same rounds as in the row that does reload, so the spade in hand is the one reason
         // left for the refusal.
         local_player_magazine = 3;
         local_player_reserve = 20;
         me().held_item = ITEM_SPADE;
     },
     BINDING_RELOAD, [] { EXPECT_EQ(gun_reloading, 0); }},
    {"reload outside first person does nothing", [] {
         // Again enough rounds and the gun in hand: here the camera mode alone stops the reload.
         local_player_magazine = 3;
         local_player_reserve = 20;
         camera_mode = VIEW_FREE;
     },
     BINDING_RELOAD, [] { EXPECT_EQ(gun_reloading, 0); }},
    {"tool keys switch the tool", [] {}, BINDING_TOOL2,
     [] {
         EXPECT_EQ(me().held_item, ITEM_BLOCK);
         EXPECT_EQ(local_player_previous_tool, ITEM_GUN);
         EXPECT_EQ(me().toolbar_visible, 1);
         EXPECT_EQ(me().tool_switch_time, 100.0F);
     }},
    {"the tool already held stays without a switch", [] {}, BINDING_TOOL3,
     [] {
         // Tool 3 is the gun, which is already held. Were this taken as a switch, the gun would
         // become its own previous tool and the last tool key would lose the way back to the
         // spade.
         EXPECT_EQ(local_player_previous_tool, ITEM_SPADE);
         EXPECT_EQ(me().toolbar_visible, 0);
     }},
    {"tool keys are not checked for an empty tool", [] { local_player_grenades = 0; }, BINDING_TOOL4,
     [] { EXPECT_EQ(me().held_item, ITEM_GRENADE); }},
    {"tool keys do nothing outside first person", [] { camera_mode = VIEW_FOLLOW; }, BINDING_TOOL1,
     [] { EXPECT_EQ(me().held_item, ITEM_GUN); }},
    {"change team opens the team choice and stays there", [] {}, BINDING_CHANGE_TEAM,
     [] { EXPECT_EQ(screen_state, SCREEN_TEAM_SELECT); }},
    {"change weapon opens the weapon choice", [] {}, BINDING_CHANGE_WEAPON,
     [] { EXPECT_EQ(screen_state, SCREEN_GUN_SELECT); }},
    {"tool1 in the team choice is a team, not a tool", [] { screen_state = SCREEN_TEAM_SELECT; }, BINDING_TOOL1,
     [] {
         // The tool keys have two meanings and screen_state picks one. A team choice has to leave
         // the held item alone and lead on to the weapon choice.
         EXPECT_EQ(me().held_item, ITEM_GUN);
         EXPECT_EQ(pending_team, TEAM_FIRST);
         EXPECT_EQ(screen_state, SCREEN_GUN_SELECT);
     }},
    {"tool2 picks the second team", [] { screen_state = SCREEN_TEAM_SELECT; }, BINDING_TOOL2,
     [] { EXPECT_EQ(pending_team, TEAM_SECOND); }},
    {"tool3 spectates at once", [] { screen_state = SCREEN_TEAM_SELECT; }, BINDING_TOOL3,
     [] {
         // A spectator needs no weapon, so the weapon choice is passed over and the screen closes.
         EXPECT_EQ(pending_team, TEAM_SPECTATORS);
         EXPECT_EQ(screen_state, SCREEN_NONE);
     }},
    {"tool4 is no team", [] { screen_state = SCREEN_TEAM_SELECT; }, BINDING_TOOL4,
     [] { EXPECT_EQ(screen_state, SCREEN_TEAM_SELECT); }},
    {"change team closes the team choice", [] { screen_state = SCREEN_TEAM_SELECT; }, BINDING_CHANGE_TEAM,
     [] { EXPECT_EQ(screen_state, SCREEN_NONE); }},
    {"change team keeps the choice open while joining", [] {
         // Connected but not logged in is the joining state: the player has no team yet, so the
         // key may not dismiss the choice.
         screen_state = SCREEN_TEAM_SELECT;
         network_connected = 1;
     },
     BINDING_CHANGE_TEAM, [] { EXPECT_EQ(screen_state, SCREEN_TEAM_SELECT); }},
    {"a logged-in team change closes the choice", [] {
         // Once logged in the player already has a weapon, so a team alone is enough and the
         // weapon choice does not follow.
         screen_state = SCREEN_TEAM_SELECT;
         network_connected = network_logged_in = 1;
     },
     BINDING_TOOL2, [] { EXPECT_EQ(screen_state, SCREEN_NONE); }},
    {"a weapon closes the weapon choice", [] { screen_state = SCREEN_GUN_SELECT; }, BINDING_TOOL3,
     [] {
         EXPECT_EQ(screen_state, SCREEN_NONE);
         EXPECT_EQ(me().held_item, ITEM_GUN);
     }},
    {"change weapon keeps the choice open while joining", [] {
         screen_state = SCREEN_GUN_SELECT;
         network_connected = 1;
     },
     BINDING_CHANGE_WEAPON, [] { EXPECT_EQ(screen_state, SCREEN_GUN_SELECT); }},
    {"change team in the weapon choice does nothing", [] { screen_state = SCREEN_GUN_SELECT; },
     BINDING_CHANGE_TEAM, [] { EXPECT_EQ(screen_state, SCREEN_GUN_SELECT); }},
    {"colour sample from the sky takes the fog colour", [] { me().held_item = ITEM_BLOCK; },
     BINDING_CUBE_COLOR_SAMPLE,
     [] {
         // The map is all air, so the pick meets no block. The cast drops the fraction: a channel
         // of 0.5 gives 127, not 128.
         EXPECT_EQ(me().block_color.red, (uint8_t)(fog_color[0] * 255.0F));
         EXPECT_EQ(me().block_color.green, (uint8_t)(fog_color[1] * 255.0F));
         EXPECT_EQ(me().block_color.blue, (uint8_t)(fog_color[2] * 255.0F));
         EXPECT_EQ(me().toolbar_visible, 1);
     }},
    {"colour sample needs the block in hand", [] {}, BINDING_CUBE_COLOR_SAMPLE,
     [] { EXPECT_EQ(color_of(me()), 0x6F6F6Fu); }},
};

// Each row runs in a fixed order: defaults, its own setup, a snapshot, then press and repeat,
// which must leave the snapshot equal, and last the release, whose effect the row checks.
TEST_F(HudInputTest, KeyboardTableActsOnReleaseOnly) {
    for(const KeyCase& c : key_cases) {
        SCOPED_TRACE(c.name);
        // Brings back the defaults the row before may have changed, such as the active screen
        // after the yes key at the exit prompt.
        SetUp();
        c.setup();
        Snapshot before = Snapshot::take();
        hud_ingame.keyboard(c.key, 1, 0, 0);
        hud_ingame.keyboard(c.key, 2, 0, 0);
        EXPECT_TRUE(Snapshot::take() == before) << "a press or repeat acted";
        release(c.key);
        c.check();
    }
}

TEST_F(HudInputTest, OpenChatTakesTheKeysAwayFromTheTable) {
    // Each of these acts when the chat is closed; volume up, for one, would take the volume from 5
    // to 6 and write a message, and the snapshot holds both.
    const int keys[] = {BINDING_CHANGE_TEAM, BINDING_TOOL2, BINDING_YES, BINDING_VOLUME_UP, BINDING_CAMERA3};
    for(int key : keys) {
        SetUp();
        chat_input_mode = 1;
        Snapshot before = Snapshot::take();
        release(key);
        EXPECT_TRUE(Snapshot::take() == before) << key;
    }
    // Escape closes the line instead of opening the exit prompt.
    release(BINDING_QUIT_GAME);
    // The chat is still open from the last round of the loop, as nothing there closes it, so the
    // quit key meets an open line.
    EXPECT_EQ(chat_input_mode, 0);
    EXPECT_EQ(exit_confirm, 0);
}

// A start cell, a key and the cell expected after one step. The fields go row first, the reverse
// of the arguments of texture_block_color.
struct StepCase {
    int key;
    int row, shade;         // start
    int want_row, want_shade;
};

// Left and right move the shade, up and down the row, each modulo 8 with the other kept: right
// from row 3, shade 7 gives row 3, shade 0, and up from row 0 gives row 7.
TEST_F(HudInputTest, PaletteStepsWrapWithinTheEightRowsAndShades) {
    me().held_item = ITEM_BLOCK;
    const StepCase cases[] = {
        {BINDING_CUBE_COLOR_RIGHT, 0, 0, 0, 1}, {BINDING_CUBE_COLOR_RIGHT, 3, 7, 3, 0},
        {BINDING_CUBE_COLOR_LEFT, 3, 0, 3, 7},  {BINDING_CUBE_COLOR_LEFT, 5, 5, 5, 4},
        {BINDING_CUBE_COLOR_DOWN, 7, 2, 0, 2},  {BINDING_CUBE_COLOR_DOWN, 1, 2, 2, 2},
        {BINDING_CUBE_COLOR_UP, 0, 6, 7, 6},    {BINDING_CUBE_COLOR_UP, 4, 6, 3, 6},
    };
    for(const StepCase& c : cases) {
        // Sets the whole colour anew, so no SetUp is needed between the steps.
        set_color(texture_block_color(c.shade, c.row));
        release(c.key);
        EXPECT_EQ(color_of(me()), texture_block_color(c.want_shade, c.want_row))
            << c.key << " from row " << c.row << " shade " << c.shade;
    }
}

TEST_F(HudInputTest, AColourOutsideThePaletteFallsBackToGrey) {
    me().held_item = ITEM_BLOCK;
    for(int key : {BINDING_CUBE_COLOR_UP, BINDING_CUBE_COLOR_DOWN, BINDING_CUBE_COLOR_LEFT, BINDING_CUBE_COLOR_RIGHT}) {
        set_color(0x123456);
        release(key);
        // The four keys end on the same cell, so the fallback replaces the step and is not a start
        // for it. Cell (3, 0) is 0x6F in each channel, the 111 checked below, and also the colour
        // a reset player has.
        EXPECT_EQ(color_of(me()), texture_block_color(3, 0)) << key;
        EXPECT_EQ(me().block_color.red, 111);
        EXPECT_EQ(me().block_color.green, 111);
        EXPECT_EQ(me().block_color.blue, 111);
    }
}

TEST_F(HudInputTest, ColourSampleTakesTheAimedBlocksColour) {
    me().held_item = ITEM_BLOCK;
    // The near face of this block is at x = 110, 4.5 in front of the camera, which looks through
    // the middle of the cell in y and z.
    map_set(110, 30, 100, 0x00336699);
    camera_x = 105.5F, camera_y = 30.5F, camera_z = 100.5F;
    camera_rot_x = 1.5708F, camera_rot_y = 1.5708F; // along +x
    release(BINDING_CUBE_COLOR_SAMPLE);
    map_set(110, 30, 100, MAP_AIR);
    EXPECT_EQ(color_of(me()), 0x00336699u);
}

// A built block holds its palette colour a little lighter or darker by its
// place: picked, it gives the palette colour back (the palette shows it
// chosen), black and the brightest cells included, wherever it stands.
TEST_F(HudInputTest, ColourSampleOfABuiltBlockGivesItsPaletteColour) {
    me().held_item = ITEM_BLOCK;
    camera_y = 30.5F, camera_z = 100.5F;
    camera_rot_x = 1.5708F, camera_rot_y = 1.5708F; // along +x
    // Pairs of shade and row as texture_block_color takes them. With the six places along x they
    // make 42 picks.
    const int cells[][2] = {{0, 0}, {3, 0}, {7, 0}, {2, 1}, {5, 4}, {7, 7}, {0, 6}};
    for(int x = 110; x < 116; x++)
        for(const auto& cell : cells) {
            uint32_t palette = texture_block_color(cell[0], cell[1]);
            map_set(x, 30, 100, map_placed_color(palette, x, 30, 100));
            // Keeps the camera 4.5 from the near face wherever the block stands: 105.5 for x =
            // 110, 110.5 for x = 115.
            camera_x = (float)x - 4.5F;
            release(BINDING_CUBE_COLOR_SAMPLE);
            map_set(x, 30, 100, MAP_AIR);
            EXPECT_EQ(color_of(me()), palette) << "shade " << cell[0] << ", row " << cell[1] << " at x " << x;
        }
}

// The tool in hand, the wheel's turn and what is left of each supply, then the tool wanted after
// one scroll event.
struct WheelCase {
    uint8_t held;
    double offset;
    int blocks, grenades, rounds;
    uint8_t want;
};

// A negative turn goes spade, block, gun, grenade and round to the spade, past tools with nothing
// left: from the spade with no blocks but ten rounds it lands on the gun, and with all supplies at
// 0 it comes back to the spade. A positive turn goes the other way. The size of the turn does not
// count: -2 from the grenade gives the spade, one step on, and not the block.
TEST_F(HudInputTest, WheelChoosesTheNextAvailableTool) {
    const WheelCase cases[] = {
        {ITEM_SPADE, 1, 50, 3, 0, ITEM_GRENADE}, {ITEM_SPADE, 1, 50, 0, 0, ITEM_GUN},
        {ITEM_SPADE, -1, 50, 3, 0, ITEM_BLOCK},  {ITEM_SPADE, -1, 0, 3, 10, ITEM_GUN},
        {ITEM_SPADE, -1, 0, 3, 0, ITEM_GRENADE}, {ITEM_SPADE, -1, 0, 0, 0, ITEM_SPADE},
        {ITEM_BLOCK, 1, 50, 3, 10, ITEM_SPADE},  {ITEM_BLOCK, -1, 50, 3, 10, ITEM_GUN},
        {ITEM_BLOCK, -1, 50, 3, 0, ITEM_GRENADE}, {ITEM_BLOCK, -1, 50, 0, 0, ITEM_SPADE},
        {ITEM_GUN, 1, 50, 3, 10, ITEM_BLOCK},    {ITEM_GUN, 1, 0, 3, 10, ITEM_SPADE},
        {ITEM_GUN, -1, 50, 3, 10, ITEM_GRENADE}, {ITEM_GUN, -1, 50, 0, 10, ITEM_SPADE},
        {ITEM_GRENADE, 1, 50, 3, 10, ITEM_GUN},  {ITEM_GRENADE, 1, 50, 3, 0, ITEM_BLOCK},
        {ITEM_GRENADE, 1, 0, 3, 0, ITEM_BLOCK},  {ITEM_GRENADE, -2, 50, 3, 10, ITEM_SPADE},
    };
    for(const WheelCase& c : cases) {
        SetUp();
        me().held_item = c.held;
        local_player_blocks = (uint8_t)c.blocks;
        local_player_grenades = (uint8_t)c.grenades;
        // Rounds in the reserve alone make the gun available too.
        local_player_reserve = (uint8_t)c.rounds;
        hud_ingame.mousescroll(c.offset);
        EXPECT_EQ(me().held_item, c.want) << (int)c.held << " " << c.offset << " " << c.blocks << " " << c.grenades;
        EXPECT_EQ(local_player_previous_tool, c.held);
        EXPECT_EQ(me().toolbar_visible, 1);
    }
}

TEST_F(HudInputTest, WheelOnlyTurnsInFirstPersonAndKeepsThePreviousToolWhileTheBarShows) {
    camera_mode = VIEW_FREE;
    hud_ingame.mousescroll(1);
    EXPECT_EQ(me().held_item, ITEM_GUN);
    camera_mode = VIEW_FIRST_PERSON;
    // A turn of 0 has no direction and must not be taken for either one.
    hud_ingame.mousescroll(0);
    EXPECT_EQ(me().held_item, ITEM_GUN);
    hud_ingame.mousescroll(1); // gun -> block
    hud_ingame.mousescroll(1); // block -> spade, the bar still up
    EXPECT_EQ(me().held_item, ITEM_SPADE);
    // The second turn came while the bar was showing, so the block, merely passed on the way, is
    // not recorded. The last tool key still leads back to the gun.
    EXPECT_EQ(local_player_previous_tool, ITEM_GUN);
}

// A wall at x = 110 in front of a camera looking along +x.
struct BlockLineTest : HudInputTest {
    // The base runs first because it resets the players; done later it would take away the block
    // in hand and the position aim_at sets.
    void SetUp() override {
        HudInputTest::SetUp();
        wall(0x00808080);
        me().held_item = ITEM_BLOCK;
        aim_at(100);
    }
    // The tests of a suite share one map, so the wall has to go before the next one runs.
    void TearDown() override { wall(MAP_AIR); }
    static void wall(uint32_t color) {
        for(int y = 0; y < 20; y++)
            for(int z = 90; z < 120; z++)
                map_set(110, y, z, color);
    }
    // The half added to z centres the view on one column of cells: aim_at(103) looks from z =
    // 103.5 and meets the wall behind the free cell (109, 5, 103). The wall's face is 2.5 away.
    void aim_at(int z) {
        camera_x = 107.5F, camera_y = 5.5F, camera_z = z + 0.5F;
        camera_rot_x = 1.5708F, camera_rot_y = 1.5708F;
        me().pos = {camera_x, camera_y - 1.1F, camera_z}; // the eyes are the camera
    }
};

TEST_F(BlockLineTest, APressStartsAndTheReleaseBuildsTheLine) {
    click(WINDOW_MOUSE_RMB, WINDOW_PRESS);
    EXPECT_EQ(button_map[1], 1);
    // An ASSERT, since the start cell and everything after it mean nothing when no line has begun.
    ASSERT_EQ(blockline_active, 1);
    // The line starts in the free cell in front of the wall, x = 109, and not in the wall block at
    // 110 that the view hits.
    EXPECT_EQ(blockline_start[0], 109);
    EXPECT_EQ(blockline_start[1], 5);
    EXPECT_EQ(blockline_start[2], 100);
    EXPECT_EQ(me().secondary_start, 100.0F);
    aim_at(103);
    fake_now = 101.0;
    click(WINDOW_MOUSE_RMB, WINDOW_RELEASE);
    EXPECT_EQ(button_map[1], 0);
    EXPECT_EQ(blockline_active, 0);
    // The cells run from z = 100 to 103, so 50 goes down to 46; counting the distance alone would
    // give 47.
    EXPECT_EQ(local_player_blocks, 46); // four cells, both ends included
    EXPECT_EQ(me().tool_raise_time, 101.0F);
}

// The line from z = 100 to 103 needs four blocks and three are left. It is given up as a whole,
// not cut short, yet the release still stamps tool_raise_time.
TEST_F(BlockLineTest, ALineLongerThanTheBlocksLeftTakesNoneButStillLocksTheTool) {
    local_player_blocks = 3;
    click(WINDOW_MOUSE_RMB, WINDOW_PRESS);
    aim_at(103);
    fake_now = 101.0;
    click(WINDOW_MOUSE_RMB, WINDOW_RELEASE);
    EXPECT_EQ(local_player_blocks, 3);
    EXPECT_EQ(me().tool_raise_time, 101.0F);
}

TEST_F(BlockLineTest, NoLineStartsOutOfReachRightAfterRaisingOrWithoutTheBlock) {
    // Each setup spoils one condition of a line that would otherwise start. The raise time of 99.6
    // is 0.4 seconds before the clock's 100, inside the half second.
    const std::function<void()> setups[] = {
        [] { camera_x = 104.0F; }, // the free cell is 5 away
        [] { me().tool_raise_time = 99.6F; },
        [] { me().held_item = ITEM_SPADE; },
        [] { camera_y = 1.5F; }, // the cell would be at y = 1
    };
    for(const auto& setup : setups) {
        // A virtual call: it runs the version of BlockLineTest, which puts back the camera, the
        // raise time and the block in hand that the last setup changed.
        SetUp();
        setup();
        click(WINDOW_MOUSE_RMB, WINDOW_PRESS);
        EXPECT_EQ(blockline_active, 0);
        // A release with no line begun has to cost nothing, so the count must still be 50.
        click(WINDOW_MOUSE_RMB, WINDOW_RELEASE);
        EXPECT_EQ(local_player_blocks, 50);
    }
}

// Without scope_hold a press flips the aiming bit and the release leaves it: the first press sets
// it, the second clears it.
TEST_F(HudInputTest, RightPressTogglesAimingWithTheGunUnlessTheBarShows) {
    click(WINDOW_MOUSE_RMB, WINDOW_PRESS);
    EXPECT_TRUE(me().buttons & BUTTON_SECONDARY);
    click(WINDOW_MOUSE_RMB, WINDOW_RELEASE);
    click(WINDOW_MOUSE_RMB, WINDOW_PRESS);
    EXPECT_FALSE(me().buttons & BUTTON_SECONDARY);
    // The bit is clear at this point, so a press that still toggled would set it and fail the
    // check.
    me().toolbar_visible = 1;
    click(WINDOW_MOUSE_RMB, WINDOW_PRESS);
    EXPECT_FALSE(me().buttons & BUTTON_SECONDARY);
}

TEST_F(HudInputTest, HoldToAimAimsOnlyWhileTheRightButtonIsDown) {
    settings.scope_hold = 1;
    // The second round shows that a press sets the bit afresh and does not flip something left
    // over from the first.
    for(int round = 0; round < 2; round++) {
        click(WINDOW_MOUSE_RMB, WINDOW_PRESS);
        EXPECT_TRUE(me().buttons & BUTTON_SECONDARY) << round;
        click(WINDOW_MOUSE_RMB, WINDOW_RELEASE);
        EXPECT_FALSE(me().buttons & BUTTON_SECONDARY) << round;
    }
    // SetUp does not reset this setting, so leaving it on would change how the right button works
    // in tests that run later.
    settings.scope_hold = 0;
}

TEST_F(HudInputTest, LeftPressWithAnEmptyGunClicksAndAsksForAReload) {
    // SetUp does not clear the notice, so an earlier text could pass for the one expected here.
    notice = {};
    click(WINDOW_MOUSE_LMB, WINDOW_PRESS);
    EXPECT_EQ(button_map[0], 1);
    EXPECT_EQ(me().primary_start, 100.0F);
    EXPECT_STREQ(notice.text, "RELOAD");
    EXPECT_FLOAT_EQ(notice.duration, 0.4F);
    click(WINDOW_MOUSE_LMB, WINDOW_RELEASE);
    EXPECT_EQ(button_map[0], 0);
    // Not while the gun is still coming up.
    notice.text[0] = '\0';
    // Raised 0.2 seconds before the clock's 100, so the press comes too early and the emptied
    // notice must stay empty.
    me().tool_raise_time = 99.8F;
    click(WINDOW_MOUSE_LMB, WINDOW_PRESS);
    EXPECT_STREQ(notice.text, "");
}

TEST_F(HudInputTest, LeftPressStopsAShotgunReloadSoTheGunCanFire) {
    me().weapon = GUN_SHOTGUN;
    // The magazine must not be empty here, or the press would ask for a reload as in the test
    // above.
    local_player_magazine = 2;
    local_player_reserve = 10;
    release(BINDING_RELOAD);
    ASSERT_EQ(gun_reloading, 1);
    click(WINDOW_MOUSE_LMB, WINDOW_PRESS);
    EXPECT_EQ(gun_reloading, 0);
    EXPECT_STREQ(notice.text, "") << "the magazine is not empty";
    // Stopping the reload does not count as a tool switch; a fresh stamp would make the gun come
    // up again and hold back the shot.
    EXPECT_EQ(me().tool_switch_time, 0.0F);
}

TEST_F(HudInputTest, GrenadeIsThrownOnReleaseAndCostsOne) {
    me().held_item = ITEM_GRENADE;
    click(WINDOW_MOUSE_LMB, WINDOW_PRESS);
    EXPECT_EQ(me().primary_start, 100.0F);
    // The press just notes when the grenade was taken up; the count goes down at the release.
    EXPECT_EQ(local_player_grenades, 3);
    fake_now = 101.0;
    click(WINDOW_MOUSE_LMB, WINDOW_RELEASE);
    EXPECT_EQ(local_player_grenades, 2);
    EXPECT_EQ(me().tool_raise_time, 101.0F);
    // The next one cannot follow within the half second.
    fake_now = 101.2;
    click(WINDOW_MOUSE_LMB, WINDOW_PRESS);
    click(WINDOW_MOUSE_LMB, WINDOW_RELEASE);
    EXPECT_EQ(local_player_grenades, 2);
    // Without grenades the release throws nothing.
    local_player_grenades = 0;
    // Nine seconds after the throw the half second is long over, so the empty count alone stops
    // this one.
    fake_now = 110.0;
    click(WINDOW_MOUSE_LMB, WINDOW_PRESS);
    click(WINDOW_MOUSE_LMB, WINDOW_RELEASE);
    EXPECT_EQ(local_player_grenades, 0);
}

struct FollowTest : HudInputTest {
    void SetUp() override {
        HudInputTest::SetUp();
        camera_mode = VIEW_FOLLOW;
        // Own team: 5 (local), 3 and 9 (dead); 7 is the other team.
        for(int id : {3, 7, 9}) {
            players[id].connected = 1;
            players[id].alive = id != 9;
            players[id].team = id == 7 ? TEAM_SECOND : TEAM_FIRST;
        }
        // About 3.5 from the camera at (12, 12, 12), while the local player is some 54 away, so
        // the nearest teammate is not in doubt.
        players[3].pos = {10, 10, 10};
        me().pos = {50, 10, 50};
        camera_x = camera_y = camera_z = 12.0F;
        camera_follow_id = 5;
    }
};

// Left walks 5, 3, 9, 5 and right walks 5, 9, 3, 5. Player 7 is passed over for his team, but 9 is
// taken although dead: stepping does not ask who is alive, unlike the middle button.
TEST_F(FollowTest, LeftStepsBackRightStepsOnWrappingOverTheTable) {
    const struct {
        int button, from, want;
    } cases[] = {
        {WINDOW_MOUSE_LMB, 5, 3}, {WINDOW_MOUSE_LMB, 3, 9}, {WINDOW_MOUSE_LMB, 9, 5},
        {WINDOW_MOUSE_RMB, 5, 9}, {WINDOW_MOUSE_RMB, 9, 3}, {WINDOW_MOUSE_RMB, 3, 5},
    };
    for(auto c : cases) {
        camera_follow_id = c.from;
        click(c.button, WINDOW_PRESS);
        click(c.button, WINDOW_RELEASE);
        EXPECT_EQ(camera_follow_id, c.want) << c.button << " from " << c.from;
    }
}

// The followed player is left out of the search. From 3 the press goes to the local player, though
// 3 stays the closer one, and the dead 9 is chosen neither time.
TEST_F(FollowTest, MiddleTakesTheNearestLivingTeammate) {
    click(WINDOW_MOUSE_MMB, WINDOW_PRESS);
    EXPECT_EQ(button_map[2], 1);
    EXPECT_EQ(camera_follow_id, 3);
    // From 3 the only other living teammate is the local player.
    click(WINDOW_MOUSE_MMB, WINDOW_PRESS);
    EXPECT_EQ(camera_follow_id, 5);
}

// With no player in the table the search finds no match, so it must come to an end and leave the
// id as it was.
TEST_F(FollowTest, WithNobodyToFollowTheIdStays) {
    players_clear_all();
    camera_follow_id = 42;
    click(WINDOW_MOUSE_LMB, WINDOW_PRESS);
    click(WINDOW_MOUSE_RMB, WINDOW_PRESS);
    click(WINDOW_MOUSE_MMB, WINDOW_PRESS);
    EXPECT_EQ(camera_follow_id, 42);
}

TEST_F(HudInputTest, CursorTurnsTheViewHalfAsFastWhileAimingAndNotAtTheExitPrompt) {
    // Gives the screen a known last cursor position, because the turn comes from the difference
    // between two calls.
    hud_ingame.mouselocation(500.0, 500.0);
    // Sensitivity 5 gives 0.002 radians a pixel: 100 pixels turn rot_y from 2.0 to 1.8, or to 1.9
    // while aiming, and 50 pixels turn rot_x from 1.5 to 1.6 or 1.55.
    const float k = 5.0F * 0.0004F;
    const struct {
        bool aiming, prompt;
        float factor;
    } cases[] = {{false, false, 1.0F}, {true, false, 0.5F}, {false, true, 0.0F}};
    double x = 500.0;
    for(auto c : cases) {
        me().buttons = c.aiming ? BUTTON_SECONDARY : 0;
        exit_confirm = c.prompt;
        camera_rot_x = 1.5F, camera_rot_y = 2.0F;
        // The 0.7 left over is dropped at each move and not carried on; carried, the second round
        // would turn by 101 pixels and miss the tolerance.
        x += 100.7; // truncated to 100 pixels
        hud_ingame.mouselocation(x, 500.0 + 50.0);
        EXPECT_NEAR(camera_rot_y, 2.0F - 100 * k * c.factor, 1e-5);
        EXPECT_NEAR(camera_rot_x, 1.5F + 50 * k * c.factor, 1e-5);
        // Takes y back to 500 so the next round moves by 50 again. The turn this makes is wiped
        // when the angles are set anew.
        hud_ingame.mouselocation(x, 500.0);
    }
}

} // namespace
