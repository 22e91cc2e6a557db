// Where the HUD and the menus put their parts: the rectangle registry's own
// rules, then a walk over window sizes, UI scales and screens in which every
// frame's reported rectangles must stay inside the window and clear of each
// other. Most frames are only laid out (drawn into a small window whose
// pixels nobody reads); a few are read back as pictures.
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "aabb.h"
#include "camera.h"
#include "chunk.h"
#include "config.h"
#include "font.h"
#include "glwindow.h"
#include "handlers.h"
#include "harness.h"
#include "hud.h"
#include "hud_demos.h"
#include "hud_layout.h"
#include "hud_rec.h"
#include "hud_menu.h"
#include "hud_settings.h"
#include "serverlist.h"
#include "layout.h"
#include "display.h"
#include "main.h"
#include "map.h"
#include "match.h"
#include "network.h"
#include "player.h"
#include "texture.h"
#include "weapon.h"
#include "window.h"

namespace {

// Tests the registry that screens report their rectangles to, first with hand-made boxes and then
// with real HUD and menu frames. One shared display, 800 x 600 window and set of textures serve
// all the tests. In the walks a frame takes one path: global state is set, layout_begin empties
// the registry, the screen renders and reports its parts, and layout_faults or layout_find is
// asked about the result. Settings, game state and the active screen are globals, so they must be
// set before each frame, and what would leak into a later case is put back.
struct Display : ::testing::Environment {
    void SetUp() override {
        // The server has to be running before DISPLAY is set, since its display name comes from
        // it, and DISPLAY has to be set before the window is opened.
        xvfb = new Xvfb(1024, 768);
        ASSERT_TRUE(xvfb->ok());
        setenv("DISPLAY", xvfb->display.c_str(), 1);
        gl_test_window(800, 600);
        // Relative paths resolve against the run directory from here on, so this comes before the
        // font and texture setup.
        ASSERT_EQ(chdir(CUBEWARD_RUN_DIR), 0);
        font_init();
        chunk_minimap_init();
        texture_init(map_minimap, fog_color);
        // The settings screen's rows: every setting with its defaults.
        config_reload_from("/nonexistent/config.ini");
    }
    // Runs after the last test. If SetUp failed before the server existed, the pointer is still
    // null and the delete does nothing.
    void TearDown() override { delete xvfb; }
    Xvfb* xvfb = nullptr;
};
// GoogleTest takes ownership of the environment and deletes it. The variable exists so that the
// registration runs during static initialisation, before the tests start.
const auto* display_env = ::testing::AddGlobalTestEnvironment(new Display);

// Asks the registry again for its faults as text, without starting a new layout. As a streamed
// failure message it is evaluated only when the expectation fails.
std::string faults(void) {
    char text[4096];
    layout_faults(text, sizeof(text));
    return text;
}

// The registry's rules -------------------------------------------------------

TEST(LayoutRegistry, OverlapClippingAndPanels) {
    // Boxes are x0, y0, x1, y1. A slash makes a part: "panel/part" may lie on "panel" but must
    // stay inside it, while "panelx" is a stranger and counts as an overlap. At the window's right
    // edge of 640, a box ending at 640.4 passes and one ending at 650 is a fault, so small
    // rounding overshoots are tolerated.
    struct Case {
        const char* what;
        layout_box a, b;
        const char *name_a, *name_b;
        int faults;
    } cases[] = {
        {"apart", {0, 0, 10, 10}, {20, 0, 30, 10}, "a", "b", 0},
        {"touching edges", {0, 0, 10, 10}, {10, 0, 20, 10}, "a", "b", 0},
        {"overlapping", {0, 0, 10, 10}, {5, 5, 15, 15}, "a", "b", 1},
        {"a part inside its panel", {0, 0, 100, 100}, {10, 10, 20, 20}, "panel", "panel/part", 0},
        {"a part out of its panel", {0, 0, 100, 100}, {90, 10, 120, 20}, "panel", "panel/part", 1},
        {"a name that only starts like the panel's", {0, 0, 100, 100}, {10, 10, 20, 20}, "panel", "panelx", 1},
        {"leaving the window", {0, 0, 10, 10}, {630, 0, 650, 10}, "a", "b", 1},
        {"half a pixel over the edge", {0, 0, 10, 10}, {630, 0, 640.4F, 10}, "a", "b", 0},
        {"no area", {0, 0, 10, 10}, {5, 5, 5, 9}, "a", "b", 0},
    };
    for(const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new layout for each case, so that the boxes of the case before are not counted again.
        layout_begin(640.0F, 480.0F);
        layout_add_box(c.name_a, c.a);
        layout_add_box(c.name_b, c.b);
        // With no buffer the call only returns the number of faults.
        EXPECT_EQ(layout_faults(nullptr, 0), c.faults) << faults();
    }
}

// The two rows share the strip from y 15 to 20, yet both lie inside "list", so exactly one fault
// is expected and it must name the rows, not the list.
TEST(LayoutRegistry, SiblingPartsMayNotOverlapAndFullRegistryIsAFault) {
    layout_begin(640.0F, 480.0F);
    layout_add("list", 0, 0, 100, 100);
    layout_add("list/row1", 0, 0, 100, 20);
    layout_add("list/row2", 0, 15, 100, 35);
    EXPECT_EQ(layout_faults(nullptr, 0), 1) << faults();
    EXPECT_NE(faults().find("overlap: list/row1"), std::string::npos) << faults();

    layout_begin(640.0F, 480.0F);
    // The dots have no width, so they cannot overlap, and k % 600 keeps them inside the 640 wide
    // window. The one fault left to count is that three entries did not fit.
    for(int k = 0; k < LAYOUT_MAX_ENTRIES + 3; k++)
        layout_add("dot", (float)(k % 600), 0, (float)(k % 600), 1);
    EXPECT_EQ(layout_count(), LAYOUT_MAX_ENTRIES);
    EXPECT_EQ(layout_dropped(), 3);
    EXPECT_EQ(layout_faults(nullptr, 0), 1) << faults();
}

TEST(LayoutRegistry, TextBoxHoldsTheInkOfEveryFace) {
    for(int face : {FONT_FIXEDSYS, FONT_TERMINAL}) {
        font_select(face);
        // y grows upwards here, so y1 is the top of the box and y0 the bottom.
        layout_box b = layout_text_box(10.0F, 100.0F, 20.0F, "Ag|");
        EXPECT_FLOAT_EQ(b.x0, 10.0F);
        EXPECT_NEAR(b.x1 - b.x0, font_length(20.0F, "Ag|"), 0.01F);
        // The line's top is at 100; its glyphs reach at least most of the
        // size down and never far above.
        EXPECT_GE(b.y1, 100.0F);
        // For size 20 the bottom must lie above 60 and at or below 85: at least three quarters of
        // the size down, but less than twice the size.
        EXPECT_LE(b.y0, 100.0F - 15.0F);
        EXPECT_GT(b.y0, 100.0F - 40.0F);
    }
    // The selected face is global, so the tests that follow get this one back.
    font_select(FONT_FIXEDSYS);
}

// The walk ----------------------------------------------------------------------

double fake_now = 100.0;
// Stands still at 100, so frames that read player_clock do not depend on how long the walk takes.
// Times in the match state are set relative to fake_now for the same reason.
double fake_clock(void) {
    return fake_now;
}

// Window sizes from the smallest supported to 4K, with the odd shapes: a
// tall narrow window and a wide low one.
const std::pair<int, int> walk_sizes[] = {
    {640, 480}, {800, 600}, {854, 720}, {1280, 720}, {1920, 1080}, {3840, 2160}, {640, 1400}, {3840, 480}, {1000, 1000},
};
// With nine window sizes these five scales make 45 frames for each screen walked.
const float walk_scales[] = {0.5F, 1.0F, 1.1F, 2.0F, 3.0F};

// A busy match: twenty players with long names, full chat and kill feed
// with long lines, a notice, an aimed-at teammate, a capture under way,
// blocks in hand, the frame-rate corner.
void set_busy_match(void) {
    // Undoes what the screen before changed, so it must run before Screen::set. It leaves
    // settings.show_timing and hud_banner_shown alone; the callers reset those themselves.
    players_clear_all();
    local_player_id = 2;
    for(int id = 0; id < 20; id++) {
        struct player& q = players[id];
        q.connected = q.alive = 1;
        // Every third player from id 2 is a spectator, and the rest alternate by parity: 4 is in
        // the first team, 5 a spectator, 7 in the second team.
        q.team = id % 3 == 2 ? TEAM_SPECTATORS : id % 2 ? TEAM_SECOND : TEAM_FIRST;
        snprintf(q.name, sizeof(q.name), "LongPlayerName%02i", id);
        q.score = id * 7;
        q.pos = {300.0F + id, 30.0F, 300.0F + id};
    }
    // The rule above makes player 2 a spectator, but as the local player it needs a team, the same
    // one as player 4, who is aimed at below.
    players[2].team = TEAM_FIRST;
    players[4].team = TEAM_FIRST;
    gamestate.team_1 = {"Blue Squad", 40, 40, 255};
    gamestate.team_2 = {"Green Crew", 40, 255, 40};
    gamestate.gamemode = GAMEMODE_TC;
    gamestate.gamemode_tc = {};
    gamestate.gamemode_tc.territory_count = 2;
    // Player 2 stands at (302, 302), about three blocks from this territory's centre, and the
    // progress bar below refers to this territory.
    gamestate.gamemode_tc.territory[0] = {{300.0F, 300.0F, 33.0F}, 1};
    gamestate.gamemode_tc.territory[1] = {{100.0F, 100.0F, 40.0F}, 0};
    gamestate.progressbar = {};
    gamestate.progressbar.territory = 0;
    gamestate.progressbar.team = 0;
    gamestate.progressbar.progress = 0.4F;
    // Equal to the fake clock's time, so no time has passed since the update when the frame is
    // drawn.
    gamestate.progressbar.update_time = (float)fake_now;
    camera_x = players[2].pos.x, camera_z = players[2].pos.z;
    local_player_health = 100;
    local_player_blocks = 50;
    players[2].held_item = ITEM_BLOCK;
    players[2].block_color = {0, 0, 0};
    aim_player_id = 4;
    aim_part = HITPART_HEAD;
    settings.show_fps = 1;
    network_map_loading = 0;
    screen_state = SCREEN_NONE;
    camera_mode = VIEW_FIRST_PERSON;
    exit_confirm = 0;
    chat_input_mode = 0;
    // Releases the keys that the score view and map screens hold down.
    for(int& b : binding_state)
        b = 0;
    notice_show("The Blue Squad have captured the intel", 100.0F);
    hud_rec_show(false);
    // Long past, so that a death set up by the "dead" screen does not carry over into later
    // frames.
    local_player_death_time = -1e9F;
}

// One variation of the busy match. The function is applied on top of set_busy_match and changes
// only what differs from it.
struct Screen {
    const char* name;
    std::function<void(void)> set;
};

// Sixteen screens, so the walk draws 16 x 45 = 720 frames. A setter that touches a global which
// set_busy_match does not restore needs a reset in the tests that use this table.
const Screen match_screens[] = {
    {"first person", [] { hud_rec_show(true); }},
    {"first person with timing", [] { settings.show_timing = 1; }},
    {"typing in chat", [] { chat_input_mode = 2; }},
    {"exit prompt", [] { exit_confirm = 1; }},
    {"score view", [] { binding_state[BINDING_VIEW_SCORE] = 1; }},
    {"big map", [] { binding_state[BINDING_VIEW_MAP] = 1; }},
    {"big map with timing", [] { binding_state[BINDING_VIEW_MAP] = 1, settings.show_timing = 1; }},
    {"carrying the intel", [] {
         gamestate.gamemode = GAMEMODE_CTF;
         gamestate.gamemode_ctf = {};
         gamestate.gamemode_ctf.intels = 2;
         // Player 2 is the local player, in the first team, and so carries the other team's intel.
         gamestate.gamemode_ctf.team_2_intel_location.carrier = 2;
     }},
    {"dead", [] {
         camera_mode = VIEW_FOLLOW;
         camera_follow_id = 4;
         snprintf(local_player_death_text, sizeof(local_player_death_text), "Killed by LongPlayerName07 (Shotgun)");
         // Died one second ago by the fake clock.
         local_player_death_time = (float)fake_now - 1.0F;
         local_player_respawn_time = 8;
     }},
    {"team choice in the overview", [] { camera_mode = VIEW_OVERVIEW, screen_state = SCREEN_TEAM_SELECT; }},
    {"gun choice in the overview", [] { camera_mode = VIEW_OVERVIEW, screen_state = SCREEN_GUN_SELECT; }},
    {"overview", [] { camera_mode = VIEW_OVERVIEW; }},
    {"team choice in first person", [] { screen_state = SCREEN_TEAM_SELECT; }},
    {"gun choice in first person", [] { screen_state = SCREEN_GUN_SELECT; }},
    {"replay", [] { hud_banner_shown = true, camera_mode = VIEW_FREE; }},
    {"loading", [] {
         // About 59 percent received, a bar partly filled.
         network_map_loading = 1;
         network_map_received = 968 * 1024;
         network_map_total = 1647 * 1024;
     }},
};

// One frame of the in-game screen as the frame renderer runs it: the 3D
// overlay, then the 2D pass with its registry, the timing overlay and the
// replay's banner.
void ingame_frame(void) {
    hud_active = &hud_ingame;
    float unit = display_ui_unit();
    // The viewport stays at the real window's size while the projection spans the size in
    // settings. A 3840 x 2160 frame is squeezed into 800 x 600, but its rectangles are still
    // reported in 3840 x 2160 coordinates.
    glViewport(0, 0, 800, 600);
    hud_ingame.render_3D();
    gl_pixel_projection(settings.xres, settings.yres);
    // Begun after the 3D overlay, so the registry holds the 2D pass only. The timing overlay and
    // the banner report into the same layout, and so clashes with them are found too.
    layout_begin((float)settings.xres, (float)settings.yres);
    // The factor is 1/800: the scale is 1.0 at a width of 800 and 2.4 at 1920.
    hud_ingame.render_2D(settings.xres * 0.00125F, unit);
    if(settings.show_timing)
        hud_timing_render(unit);
    if(hud_banner_shown)
        hud_banner_render("Replay 12:34 / 20:00  1x  (P pause, -/+ speed, arrows jump, F follow, Esc leave)",
                          "Following LongPlayerName04, through their eyes  (F next, V behind)");
}

TEST(LayoutWalk, MatchHudNeverOverlapsNorLeavesTheWindow) {
    player_clock = fake_clock;
    // Filled once for the whole walk, since set_busy_match does not touch the chat.
    for(int i = 0; i < 8; i++) {
        chat_add(0, 0x0000FF, "A rather long chat line that says a great deal about nothing much at all, and more");
        chat_add(1, 0xFF0000, "LongPlayerName07 killed LongPlayerName12 (Shotgun)");
    }
    int frames = 0, failures = 0;
    for(const Screen& screen : match_screens)
        for(auto [w, h] : walk_sizes)
            for(float scale : walk_scales) {
                // The order matters: common state first, then the size and the flags, and the
                // screen's own changes last, or they would be overwritten.
                set_busy_match();
                settings.show_timing = 0;
                hud_banner_shown = false;
                settings.xres = w, settings.yres = h, settings.ui_scale = scale;
                screen.set();
                ingame_frame();
                frames++;
                char text[8192];
                // Each faulty frame is counted, but only the first 12 are described. With 20 bad
                // frames there are 12 reports, and the check at the end still shows 20.
                if(layout_faults(text, sizeof(text)) > 0 && failures++ < 12)
                    ADD_FAILURE() << screen.name << " at " << w << "x" << h << " scale " << scale << ":\n" << text;
                // A frame that reports next to nothing would pass the fault check without proving
                // anything.
                EXPECT_GT(layout_count(), 2) << screen.name;
            }
    hud_banner_shown = false;
    hud_rec_show(false);
    EXPECT_EQ(failures, 0) << "of " << frames << " frames";
}

// Menus ---------------------------------------------------------------------------

// One frame of a menu screen as the frame renderer runs it, with the timing
// overlay when it is on.
void menu_frame(struct hud* screen) {
    // The caller must have switched to the screen with hud_change and set the size and scale; this
    // only draws and collects the rectangles.
    hud_active = screen;
    float unit = display_ui_unit();
    gl_pixel_projection(settings.xres, settings.yres);
    layout_begin((float)settings.xres, (float)settings.yres);
    screen->render_2D(settings.xres * 0.00125F, unit);
    if(settings.show_timing)
        hud_timing_render(unit);
}

// A click on the settings screen's page word ("More >" or "< Back"), which
// turns the page, at the size in settings.
void settings_turn_page(void) {
    float s = display_ui_unit();
    // The click carries no position of its own, so the cursor is moved onto the word first. The
    // offsets scale with the interface unit: at a unit of 1 and a height of 600 the click lands at
    // y 546.
    window_cursor_event(hud_menu_left(s) + 450.0F * s, settings.yres - 54.0F * s);
    hud_settings.mouseclick(0, WINDOW_PRESS, 0);
}

// Rows with long names and a lot of players, so that the counts are as
// wide as they get.
void fill_browser(int rows) {
    // Emptied first, so that repeated calls do not pile up rows.
    serverlist_clear();
    for(int k = 0; k < rows; k++) {
        server_entry e = {};
        e.players_current = 31;
        e.players_max = 32;
        e.ping = 40 + k;
        // As long as the fields hold.
        snprintf(e.name, sizeof(e.name), "WWWWWWWWWWWWWWWWWWWWWWWWWW%03i", k % 1000);
        snprintf(e.map, sizeof(e.map), "WWWWWWWWWWWWWWWWW%02i", k % 100);
        snprintf(e.game_mode, sizeof(e.game_mode), "WWWWWWW");
        // A different port for each row keeps the identifiers distinct.
        snprintf(e.identifier, sizeof(e.identifier), "cbx://127.0.0.1:%i", 2000 + k);
        snprintf(e.country, sizeof(e.country), "DE");
        serverlist_on_result(&e, 0.0F, nullptr);
    }
}

TEST(LayoutWalk, MenusNeverOverlapNorLeaveTheWindow) {
    settings.lan_address[0] = '\0';
    // The match walk leaves a notice showing, which would otherwise appear over the menus.
    notice = {};
    // Rows that leave out the last members get false for them.
    struct Menu {
        const char* name;
        struct hud* screen;
        int rows;
        bool timing;     // the frame timing overlay over it
        bool next_page;  // the settings' second page
    } menus[] = {
        {"browser", &hud_serverlist, 40},
        {"empty browser", &hud_serverlist, 0},
        {"settings", &hud_settings, 0},
        {"settings, second page", &hud_settings, 0, false, true},
        {"controls", &hud_controls, 0},
        {"recordings", &hud_demos, 0},
        {"browser with timing", &hud_serverlist, 40, true},
        {"settings with timing", &hud_settings, 0, true},
        {"controls with timing", &hud_controls, 0, true},
        {"recordings with timing", &hud_demos, 0, true},
    };
    int failures = 0;
    for(const Menu& menu : menus) {
        hud_change(menu.screen);
        fill_browser(menu.rows);
        settings.show_timing = menu.timing;
        if(menu.next_page) {
            // Clicks at whatever size the previous menu's walk left in settings; the expectation
            // below catches a click that missed.
            settings_turn_page();
            EXPECT_EQ(hud_settings_page(), 1);
        }
        for(auto [w, h] : walk_sizes)
            for(float scale : walk_scales) {
                settings.xres = w, settings.yres = h, settings.ui_scale = scale;
                fill_browser(menu.rows);
                menu_frame(menu.screen);
                if(menu.screen == &hud_settings) {
                    EXPECT_NE(layout_find("apply"), nullptr) << menu.name;
                    EXPECT_GE(layout_count(), 20) << menu.name << ": the rows are reported";
                }
                if(menu.timing) {
                    EXPECT_NE(layout_find("timing"), nullptr) << menu.name;
                }
                // Rows are asked for only where the browser was filled, and the hint only of the
                // empty browser. The other menus need neither.
                if(menu.rows) {
                    EXPECT_NE(layout_find("table/row1"), nullptr) << menu.name;
                } else if(menu.screen == &hud_serverlist) {
                    EXPECT_NE(layout_find("table/hint1"), nullptr) << menu.name << ": how to go on";
                }
                char text[8192];
                if(layout_faults(text, sizeof(text)) > 0 && failures++ < 12)
                    ADD_FAILURE() << menu.name << " at " << w << "x" << h << " scale " << scale << ":\n" << text;
                EXPECT_NE(layout_find("title"), nullptr) << menu.name;
            }
        if(menu.next_page) {
            // The page is turned back so that the later settings cases start from the first one.
            settings_turn_page();
            EXPECT_EQ(hud_settings_page(), 0) << "back to the first";
        }
    }
    settings.show_timing = 0;
    serverlist_clear();
    EXPECT_EQ(failures, 0);
}

// The browser's counts never reach the tabs, however many players: their
// boxes are apart at the three sizes, and at 800 x 600 no yellow of the
// counts lies in a tab's box on the screen.
TEST(LayoutWalk, BrowserCountsKeepClearOfTheTabs) {
    settings.lan_address[0] = '\0';
    hud_change(&hud_serverlist);
    fill_browser(40);
    // Only the 800 x 600 round matches the real window pixel for pixel, so the other two compare
    // boxes alone.
    for(auto [w, h] : {std::pair{640, 480}, {800, 600}, {1920, 1080}}) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        settings.xres = w, settings.yres = h, settings.ui_scale = 1.0F;
        // Six digits, wider than the 1240 that 40 rows of 31 players add up to.
        serverlist_players = 123456;
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        menu_frame(&hud_serverlist);
        // Looked up anew after each frame, because menu_frame starts the registry over.
        const layout_entry* players = layout_find("counts/players");
        const layout_entry* servers = layout_find("counts/servers");
        ASSERT_NE(players, nullptr);
        ASSERT_NE(servers, nullptr);
        int tabs = 0;
        for(int k = 0; k < layout_count(); k++) {
            const layout_entry* e = layout_get(k);
            if(strncmp(e->name, "tab:", 4))
                continue;
            tabs++;
            EXPECT_FALSE(layout_intersect(e->box, players->box)) << e->name;
            EXPECT_FALSE(layout_intersect(e->box, servers->box)) << e->name;
            if(w != 800)
                continue;
            // Box coordinates index the frame directly, four bytes a pixel: x 10, y 2 starts at
            // byte (2 * 800 + 10) * 4 = 6440.
            std::vector<unsigned char> rgba = gl_read_frame(800, 600);
            int yellow = 0, grey = 0;
            for(int y = (int)e->box.y0; y < (int)e->box.y1; y++)
                for(int x = (int)e->box.x0; x < (int)e->box.x1; x++) {
                    const unsigned char* p = &rgba[((size_t)y * 800 + x) * 4];
                    // Yellow means strong red and green with little blue. Grey means three nearly
                    // equal channels above 100, which the black background fails.
                    yellow += p[0] > 150 && p[1] > 150 && p[2] < 60;
                    grey += p[0] > 100 && std::abs(p[0] - p[2]) < 10 && std::abs(p[0] - p[1]) < 10;
                }
            EXPECT_EQ(yellow, 0) << e->name;
            // Without this, an empty area would satisfy the yellow check as well.
            EXPECT_GT(grey, 20) << e->name << " is drawn";
        }
        // Guards the loop itself: if no entry had the prefix, none of the checks inside it would
        // run.
        EXPECT_EQ(tabs, 3);
        if(w == 800) {
            EXPECT_TRUE(gl_save_artifact("layout_browser_counts", gl_read_frame(800, 600), 800, 600));
        }
    }
    serverlist_players = 0;
    serverlist_clear();
}

// A few of the walked frames at the window's own size, kept as pictures
// (build/artifacts/layout_*.png) for a person to look at: every screen
// at 800 x 600 over grass green, and the menus with the timing overlay.
TEST(LayoutWalk, PicturesAt800x600) {
    // Set here too, so that this test also works when it is run by itself.
    player_clock = fake_clock;
    for(const Screen& screen : match_screens) {
        set_busy_match();
        settings.show_timing = 0;
        hud_banner_shown = false;
        settings.xres = 800, settings.yres = 600, settings.ui_scale = 1.0F;
        screen.set();
        // No world is drawn, so the clear supplies the background and removes the picture before.
        glClearColor(0.25F, 0.5F, 0.2F, 1.0F);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        ingame_frame();
        std::string name = std::string("layout_") + screen.name;
        // Spaces become underscores, so "big map" is saved as layout_big_map.
        for(char& c : name)
            c = c == ' ' ? '_' : c;
        EXPECT_TRUE(gl_save_artifact(name, gl_read_frame(800, 600), 800, 600));
    }
    hud_banner_shown = false;
    struct hud* menus[] = {&hud_serverlist, &hud_settings, &hud_controls, &hud_demos};
    const char* names[] = {"browser", "settings", "controls", "recordings"};
    // The two arrays run in parallel; a menu added to one needs its name at the same place in the
    // other.
    for(int k = 0; k < 4; k++) {
        hud_change(menus[k]);
        fill_browser(40);
        settings.show_timing = 1;
        settings.xres = 800, settings.yres = 600, settings.ui_scale = 1.0F;
        glClearColor(0.0F, 0.0F, 0.0F, 1.0F);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        menu_frame(menus[k]);
        EXPECT_TRUE(gl_save_artifact(std::string("layout_menu_") + names[k], gl_read_frame(800, 600), 800, 600));
    }
    settings.show_timing = 0;
    serverlist_clear();
}

} // namespace
