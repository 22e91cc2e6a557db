// The server browser drawn by its real screen callbacks into a real window
// of 800 x 600 (unit s = 1, table edge L = 100): rows from the top with
// their brightness and hover band, scroll limits and marker, sorting by a
// click on a column header, the filtering address line, the tabs to the
// other menus and back, the version banner and the disconnect box. The
// mouse is moved with real pointer events; frames are kept as
// build/artifacts/browser_<name>.png.
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <lodepng.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "chunk.h"
#include "config.h"
#include "display.h"
#include "font.h"
#include "glwindow.h"
#include "harness.h"
#include "hud.h"
#include "hud_serverlist.h"
#include "layout.h"
#include "hud_namebox.h"
#include "main.h"
#include "match.h"
#include "serverlist.h"
#include "texture.h"
#include "window.h"

namespace {

// Checks the server browser from both ends: rows go in through the list's result callback, and the
// outcome is read back as list state or as pixels of the drawn window. One X server and one window
// are opened for the whole program, and each test starts by resetting the globals the screens
// share. Within a test the order is rows, pointer move, frame, then click, so a screen has been
// drawn with the pointer in place before it is clicked. Pointer positions count y downwards, while
// pixel reads count it upwards from the bottom edge.
constexpr int W = 800, H = 600;
constexpr float L = 100.0F;

struct Display : ::testing::Environment {
    void SetUp() override {
        xvfb = new Xvfb(1024, 768);
        ASSERT_TRUE(xvfb->ok());
        setenv("DISPLAY", xvfb->display.c_str(), 1);
        config_reload_from(dir.file("config.ini").c_str());
        gl_test_window(W, H);
        ASSERT_EQ(chdir(CUBEWARD_RUN_DIR), 0);
        font_init();
        chunk_minimap_init();
        texture_init(map_minimap, fog_color);
        input = new XInput();
        input->display = xvfb->display;
        ASSERT_TRUE(input->find_window("Cubeward"));
    }
    void TearDown() override {
        window_deinit();
        delete input;
        delete xvfb;
    }
    Xvfb* xvfb = nullptr;
    TempDir dir;
    XInput* input = nullptr;
};
// Registration happens during static initialisation, before main runs the tests. GoogleTest owns
// the object and deletes it; this pointer only gives the fixture access to the input client.
Display* display_env = (Display*)::testing::AddGlobalTestEnvironment(new Display);

server_entry row(const char* name, int players, int max, int ping, const char* map = "harbour",
                 const char* mode = "ctf") {
    server_entry e = {};
    e.players_current = players;
    e.players_max = max;
    e.ping = ping;
    snprintf(e.name, sizeof(e.name), "%s", name);
    snprintf(e.map, sizeof(e.map), "%s", map);
    snprintf(e.game_mode, sizeof(e.game_mode), "%s", mode);
    // The port follows the player count, so rows with equal counts share an identifier, as the 25
    // "long" rows of the scrolling test do. That test's count of 30 relies on such rows being kept
    // apart.
    snprintf(e.identifier, sizeof(e.identifier), "cbx://127.0.0.1:%i", 1000 + players);
    snprintf(e.country, sizeof(e.country), "DE");
    return e;
}

// Sum of the three colour channels, 0 to 765, with red in the lowest byte. White at half strength
// gives about 382, which is why the tests separate dim from bright text at 450 and 600.
int brightness(int x, int y) {
    uint32_t c = gl_pixel(x, y);
    return (int)(c & 0xFF) + (int)((c >> 8) & 0xFF) + (int)((c >> 16) & 0xFF);
}

// The brightest pixel of a rectangle (y up).
int brightest(int x0, int y0, int x1, int y1) {
    // x1 and y1 are exclusive and must exceed x0 and y0. Four bytes a pixel keep each line a
    // multiple of 4, so OpenGL's default pack alignment adds no padding.
    std::vector<uint8_t> p((size_t)(x1 - x0) * (y1 - y0) * 4);
    glReadPixels(x0, y0, x1 - x0, y1 - y0, GL_RGBA, GL_UNSIGNED_BYTE, p.data());
    int best = 0;
    for(size_t k = 0; k < p.size(); k += 4)
        best = std::max(best, p[k] + p[k + 1] + p[k + 2]);
    return best;
}

// Pixels of a rectangle (y up) with red well above green: the red of the
// disconnect box.
int reddish(int x0, int y0, int x1, int y1) {
    // Blue is ignored: (200, 100, 0) counts because 200 > 160, while white does not because 255 <
    // 315.
    std::vector<uint8_t> p((size_t)(x1 - x0) * (y1 - y0) * 4);
    glReadPixels(x0, y0, x1 - x0, y1 - y0, GL_RGBA, GL_UNSIGNED_BYTE, p.data());
    int n = 0;
    for(size_t k = 0; k < p.size(); k += 4)
        n += p[k] > p[k + 1] + 60;
    return n;
}

void save(const std::string& name) {
    std::vector<uint8_t> rgba((size_t)W * H * 4), flipped(rgba.size());
    glReadPixels(0, 0, W, H, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    for(int y = 0; y < H; y++)
        memcpy(&flipped[(size_t)y * W * 4], &rgba[(size_t)(H - 1 - y) * W * 4], (size_t)W * 4);
    std::string dir = std::string(CUBEWARD_RUN_DIR) + "/../artifacts";
    mkdir(dir.c_str(), 0755);
    lodepng::encode(dir + "/browser_" + name + ".png", flipped, W, H);
}

struct Browser : ::testing::Test {
    void SetUp() override {
        config_defaults(&settings);
        settings.xres = W;
        settings.yres = H;
        settings.lan_address[0] = '\0';
        // The notice is a global that outlives a test, so one left showing would be drawn over the
        // next test's screen.
        notice = {};
        hud_change(&hud_serverlist);
        move_mouse(W - 5, H - 5); // outside the table
    }
    // Results add to the list instead of replacing it, so without this the next test would start
    // with these rows too.
    void TearDown() override { serverlist_clear(); }

    static void add(const std::vector<server_entry>& rows) {
        for(const server_entry& e : rows)
            serverlist_on_result(&e, 0.0F, nullptr);
        serverlist_poll(); // the frame's poll puts them in order
    }
    static void frame() {
        display(0.016F);
        glFinish();
    }
    // Real pointer motion; events are processed until the window has it.
    // (A synchronous move to where the pointer already is would wait for a
    // motion that never comes.)
    static void move_mouse(int x, int y) {
        double mx, my;
        window_mouseloc(&mx, &my);
        if((int)mx == x && (int)my == y)
            return;
        ASSERT_TRUE(display_env->input->mouse_move(x, y));
        ASSERT_TRUE(wait_until([&] {
            window_update();
            double mx, my;
            window_mouseloc(&mx, &my);
            return (int)mx == x && (int)my == y;
        }));
    }
    static void click() { hud_active->mouseclick(WINDOW_MOUSE_LMB, WINDOW_PRESS, 0); }
    // Row i's text line, in window coordinates (y down) at its middle.
    static int row_y(int i) { return H - (450 - (i + 1) * 20) + 8; }
};

TEST_F(Browser, RowsStartAtTheTopAndShowBrightnessAndHover) {
    add({row("Open", 5, 16, 40), row("Empty", 0, 16, 150), row("Full", 16, 16, 250)});
    frame();
    save("rows");
    ASSERT_EQ(serverlist_rows_shown(), 3);
    // The default order: most players first.
    int name_x0 = (int)L + 75, name_x1 = (int)L + 300;
    int full = brightest(name_x0, 412, name_x1, 432), open = brightest(name_x0, 392, name_x1, 412);
    int empty = brightest(name_x0, 372, name_x1, 392);
    EXPECT_GT(open, 600) << "an open server is drawn at full brightness";
    EXPECT_LT(full, 450) << "a full server at half";
    EXPECT_LT(empty, 450) << "an empty one at half";
    EXPECT_LT(brightest(name_x0, 300, name_x1, 372), 200) << "nothing below the three rows";
    // Pings: green below 110, red from 200 on.
    uint32_t ping_open = 0;
    for(int x = (int)L + 560; x < (int)L + 600 && !ping_open; x++)
        for(int y = 392; y < 412 && !ping_open; y++)
            if((gl_pixel(x, y) >> 8 & 0xFF) > 150)
                ping_open = gl_pixel(x, y);
    EXPECT_LT(ping_open & 0xFF, 100u) << "the 40 ms ping is green";

    // The mouse over the full row lights its band and the row.
    move_mouse((int)L + 300, row_y(0));
    frame();
    save("hover");
    EXPECT_EQ(serverlist_hovered(), 0);
    // Between the mode and the ping: the band itself (the ping is outlined).
    EXPECT_GT(brightness((int)L + 545, 422), 300) << "the white band under the hovered row";
    EXPECT_GT(brightest(name_x0, 412, name_x1, 432), 600) << "a hovered full row is bright";
}

// A name as long as the field holds and numbers as large as a server can
// claim are cut with "..." to their columns: nothing runs into the next.
TEST_F(Browser, LongNamesAndNumbersStayInTheirColumns) {
    server_entry e = row("WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW", 5, 16, 40, "", "");
    e.players_current = 2147483646; // an open server: drawn at full brightness
    e.players_max = 2147483647;
    add({e});
    frame();
    save("long_names");
    // The row's text band (y up), the map and mode columns' span, and the
    // gap between the player count and the flag.
    EXPECT_LT(brightest((int)L + 335, 412, (int)L + 555, 432), 200) << "the name ran into the map column";
    EXPECT_LT(brightest((int)L + 50, 412, (int)L + 54, 432), 200) << "the count ran into the flag";
    EXPECT_GT(brightest((int)L + 75, 412, (int)L + 330, 432), 600) << "the name is drawn";
}

// On the light band of a hovered row the ping keeps a dark outline.
TEST_F(Browser, AHoveredRowsPingStaysReadable) {
    add({row("Open", 5, 16, 40), row("Other", 3, 16, 150)});
    move_mouse((int)L + 300, row_y(0));
    frame();
    save("hover_ping");
    ASSERT_EQ(serverlist_hovered(), 0);
    int green = 0, dark = 0;
    for(int x = (int)L + 540; x < (int)L + 600; x++)
        for(int y = 412; y < 432; y++) {
            uint32_t c = gl_pixel(x, y);
            int r = (int)(c & 0xFF), g = (int)(c >> 8 & 0xFF), b = (int)(c >> 16 & 0xFF);
            green += g > 150 && r < 100 && b < 100;
            dark += r + g + b < 120;
        }
    EXPECT_GT(green, 10) << "the 40 ms ping is green on the band";
    EXPECT_GT(dark, 10) << "and outlined in dark";
}

// The counts take every row shown, LAN rows too, in the singular for one.
TEST_F(Browser, TheCountsTakeEveryRowAndSayOneInTheSingular) {
    char players[64], servers[64];
    auto huge = [](const char* name, int port) {
        server_entry e = row(name, 1, 16, 40);
        e.players_current = e.players_max = INT32_MAX;
        snprintf(e.identifier, sizeof(e.identifier), "cbx://127.0.0.1:%i", port);
        return e;
    };
    struct {
        std::vector<server_entry> rows;
        const char* players;
        const char* servers;
    } cases[] = {
        {{}, "0 players", "on 0 servers"},
        {{row("Alone", 1, 16, 40)}, "1 player", "on 1 server"},
        {{row("Open", 5, 16, 40), row("Practice", 4, 32, 2), row("Gone", -1, 16, 40)}, "9 players", "on 3 servers"},
        // What a master can claim: the total saturates instead of overflowing.
        {{huge("Big", 1), huge("Bigger", 2)}, "2147483647 players", "on 2 servers"},
    };
    for(auto& c : cases) {
        serverlist_clear();
        for(server_entry& e : c.rows)
            if(!strcmp(e.name, "Practice"))
                snprintf(e.country, sizeof(e.country), "LAN");
        add(c.rows);
        frame();
        serverlist_count_texts(players, sizeof(players), servers, sizeof(servers));
        EXPECT_STREQ(players, c.players);
        EXPECT_STREQ(servers, c.servers);
    }
}

TEST_F(Browser, ScrollingStopsAtBothEndsAndShortListsStayAtTheTop) {
    std::vector<server_entry> rows;
    for(int k = 0; k < 5; k++)
        rows.push_back(row(("short " + std::to_string(k)).c_str(), k + 1, 32, 20));
    add(rows);
    // Five rows take 100 of the 380 units in view, so there is nothing to scroll to.
    hud_active->mousescroll(-3.0);
    frame();
    EXPECT_EQ(serverlist_scroll_offset(), 0.0F) << "a list that fits does not scroll";

    rows.clear();
    for(int k = 0; k < 25; k++)
        rows.push_back(row(("long " + std::to_string(k)).c_str(), 1, 32, 20));
    add(rows);
    // Clearing the vector left the list alone: the 5 short rows are still there beside the 25 long
    // ones.
    ASSERT_EQ(serverlist_count, 30);
    hud_active->mousescroll(5.0);
    frame();
    EXPECT_EQ(serverlist_scroll_offset(), 0.0F) << "never above the top";
    // Action 2 is a key repeat. Reaching the end takes 220 / 20 = 11 single-row steps, so 40 run
    // well into the limit.
    for(int k = 0; k < 40; k++)
        hud_active->keyboard(BINDING_CUBE_COLOR_DOWN, 2, 0, 264);
    frame();
    save("scrolled");
    // The view holds 380 / 20 = 19 rows and 30 rows need 600, so the lowest offset is -220; one
    // step up then gives -200.
    EXPECT_EQ(serverlist_scroll_offset(), 380.0F - 20.0F * 30) << "never past the last row";
    // The marker sits at the bottom of its track.
    EXPECT_GT(brightness((int)L - 15, 60), 600);
    hud_active->keyboard(BINDING_CUBE_COLOR_UP, 1, 0, 265);
    frame();
    EXPECT_EQ(serverlist_scroll_offset(), 380.0F - 20.0F * 30 + 20.0F);
}

TEST_F(Browser, AColumnHeaderSortsAndAgainReverses) {
    add({row("Bravo", 9, 32, 80, "alps"), row("Alpha", 2, 32, 10, "zinc"), row("Charlie", 5, 32, 30, "mesa")});
    // Copies the names while holding the lock and releases it on return, so no lock is held during
    // the next frame or click.
    auto names = [] {
        std::lock_guard<std::mutex> guard(serverlist_lock);
        std::vector<std::string> out;
        for(int k = 0; k < serverlist_count; k++)
            out.push_back(serverlist_entries[k].name);
        return out;
    };
    EXPECT_EQ(names(), (std::vector<std::string>{"Bravo", "Charlie", "Alpha"}));
    // The steps build on each other: the second click reverses only because the first already
    // sorted by name. Players starts with the highest count, the other columns with the lowest
    // value or first letter.
    struct {
        int x;
        std::vector<std::string> order;
    } clicks[] = {
        {(int)L + 100, {"Alpha", "Bravo", "Charlie"}}, // Name
        {(int)L + 100, {"Charlie", "Bravo", "Alpha"}}, // Name again
        {(int)L + 340, {"Bravo", "Charlie", "Alpha"}}, // Map
        {(int)L + 565, {"Alpha", "Charlie", "Bravo"}}, // Ping
        {(int)L + 10, {"Bravo", "Charlie", "Alpha"}},  // Players
    };
    for(auto& c : clicks) {
        // This is 441 from the bottom, just above the first row's band, which ends at 432.
        move_mouse(c.x, H - 450 + 9);
        frame();
        click();
        EXPECT_EQ(names(), c.order) << c.x;
    }
    // The sort order is not reset by SetUp, and other tests count on the default one.
    serverlist_sort_by(SERVERLIST_SORT_DEFAULT, false);
}

TEST_F(Browser, TypingFiltersTheRows) {
    // "OWL" matches the first row by name and the second by its map, "owlery".
    add({row("Night Owls", 3, 32, 20), row("Day Larks", 4, 32, 20, "owlery"), row("Plain", 5, 32, 20)});
    for(char c : std::string("OWL"))
        main_character((unsigned char)c);
    frame();
    EXPECT_STREQ(chat[0][0], "OWL");
    EXPECT_EQ(serverlist_rows_shown(), 2) << "name or map, any case";
    hud_active->keyboard(BINDING_BACKSPACE, 1, 0, 259);
    hud_active->keyboard(BINDING_BACKSPACE, 2, 0, 259);
    hud_active->keyboard(BINDING_BACKSPACE, 0, 0, 259);
    frame();
    EXPECT_STREQ(chat[0][0], "O") << "press and repeat delete, the release does not";
    // The line is now "Oz", which is in none of the names or maps.
    main_character('z');
    frame();
    save("filtered");
    EXPECT_EQ(serverlist_rows_shown(), 0);
    hud_active->keyboard(BINDING_QUIT_GAME, 1, 0, 256);
    frame();
    EXPECT_STREQ(chat[0][0], "") << "escape empties the line";
    EXPECT_EQ(serverlist_rows_shown(), 3);
    hud_active->keyboard(BINDING_ENTER, 1, 0, 257);
    EXPECT_EQ(hud_active, &hud_serverlist) << "enter on an empty line does nothing";
}

// The address line shows its caret while the typing goes to it, and none
// while the first start's name box takes the typing.
TEST_F(Browser, TheAddressCaretShowsOnlyWhileTheTypingGoesThere) {
    frame();
    const layout_entry* address = layout_find("address");
    ASSERT_NE(address, nullptr);
    layout_box box = address->box;
    // The caret stands at the empty line's start, inside the box's frame.
    int x0 = (int)box.x0 + 8, x1 = (int)box.x0 + 40, y0 = (int)box.y0 + 4, y1 = (int)box.y1 - 8;
    EXPECT_GT(brightest(x0, y0, x1, y1), 600) << "the caret";
    settings.name[0] = '\0'; // a first start
    namebox_start();
    ASSERT_TRUE(namebox_open());
    frame();
    EXPECT_LT(brightest(x0, y0, x1, y1), 450) << "no caret while the name box is open";
    namebox_key(BINDING_QUIT_GAME, 1, 0, 0);
    EXPECT_FALSE(namebox_open());
}

TEST_F(Browser, TabsLeadToTheOtherMenusAndBack) {
    // Each step starts on the menu the previous one opened, so the order matters: x = L + 340
    // leads to the controls from the server list, but to the settings from the controls.
    struct {
        int x, y;
        struct hud* expected;
    } steps[] = {
        {(int)L + 250, 87, &hud_settings},  {(int)L + 320, 87, &hud_serverlist}, {(int)L + 340, 87, &hud_controls},
        {(int)L + 340, 87, &hud_settings},  {(int)L + 210, 87, &hud_controls},   {(int)L + 225, 87, &hud_serverlist},
    };
    for(auto& s : steps) {
        move_mouse(s.x, s.y);
        frame();
        click();
        EXPECT_EQ(hud_active, s.expected) << s.x;
    }
    move_mouse((int)L + 250, 120);
    frame();
    click();
    EXPECT_EQ(hud_active, &hud_serverlist) << "below the tabs nothing happens";
}

TEST_F(Browser, TheBannerTakesTheFirstClickAndTheDisconnectBoxShowsTheReason) {
    add({row("Open", 5, 16, 40)});
    version_outdated = 1;
    // The pointer rests on a row, so a click that got past the banner would reach the list.
    move_mouse((int)L + 300, row_y(0));
    frame();
    save("banner");
    EXPECT_LT(brightness(W / 2, H / 2 - 90), 60) << "the banner's black box";
    click();
    EXPECT_EQ(version_outdated, 0);
    EXPECT_EQ(hud_active, &hud_serverlist) << "the click only hid the banner";

    notice_show("Kicked", 10.0F);
    frame();
    save("disconnect");
    // The rectangle has 340 x 90 = 30600 pixels, so about two thirds must be red; the rest leaves
    // room for the text.
    EXPECT_GT(reddish(W / 2 - 170, H / 2 - 45, W / 2 + 170, H / 2 + 45), 20000);
    notice = {};
    frame();
    EXPECT_LT(reddish(W / 2 - 170, H / 2 - 45, W / 2 + 170, H / 2 + 45), 100);
}

} // namespace
