/*
 * Writes small config files into a temporary folder, has the config code read them, and checks
 * what lands in the globals: the options in settings, the bindings in config_keys and the lines
 * read in config_file. Tests of saving change those globals, save, and then look at the bytes on
 * disk or read the file again. The globals are shared by the whole process, so settings goes back
 * to its defaults before each test and before a saved file is read back; a value found there
 * afterwards must have come from the file.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>
#include <sys/stat.h>

#include "config.h"
#include "harness.h"

namespace {

// dir has to stay declared before path: members are initialised in that order, and path is built
// from dir.
struct ConfigTest : ::testing::Test {
    TempDir dir;
    std::string path = dir.file("config.ini");

    // This call is handed only settings. A test that looks at the bindings reads a file first, if
    // only a missing one, to have config_keys filled.
    void SetUp() override { config_defaults(&settings); }

    // Goes through a real file, so the reader meets the text as it would a player's. It replaces
    // config.ini but does not reset settings; a test with several cases that must not mix resets
    // them itself, as ClientValues does.
    void load(const std::string& text) {
        write_file(path, text);
        config_reload_from(path.c_str());
    }

    // Changes the live binding list without touching the file, as if the player had rebound the
    // key in the game. A later save has to pick the new code up from that list.
    void key_set(const char* name, int code) {
        for(int k = 0; k < list_size(&config_keys); k++) {
            struct config_key* key = (struct config_key*)list_at(&config_keys, k);
            if(!strcmp(key->name, name))
                key->key = code;
        }
    }

    // Gives the code of the first binding with this name. An unknown name gives -1, so a misspelt
    // name in a test fails its comparison instead of passing.
    int key_of(const char* name) {
        for(int k = 0; k < list_size(&config_keys); k++) {
            struct config_key* key = (struct config_key*)list_at(&config_keys, k);
            if(!strcmp(key->name, name))
                return key->key;
        }
        return -1;
    }

    // The numbers are written out here, so a changed default shows up as a failure; only the name
    // is compared with a fresh set of defaults. The count of 44 also shows that a second read
    // rebuilds the binding list and does not append to it.
    void expect_defaults() {
        struct render_options d;
        config_defaults(&d);
        EXPECT_STREQ(settings.name, d.name);
        EXPECT_EQ(settings.xres, 800);
        EXPECT_EQ(settings.yres, 600);
        EXPECT_EQ(settings.fullscreen, 0);
        EXPECT_EQ(settings.volume, 0);
        EXPECT_FLOAT_EQ(settings.mouse_sensitivity, 5.0F);
        EXPECT_EQ(list_size(&config_keys), 44);
        EXPECT_EQ(key_of("jump"), 32);
    }

    // The record lines ("name  = value") of one section of the saved file.
    std::vector<std::string> section_lines(const std::string& section) {
        std::vector<std::string> out;
        std::string text = read_file(path), current;
        size_t at = 0;
        // Only CRLF ends a line here, as a save writes it. A last line without an ending runs to
        // the end of the text, and at then steps past the size, which ends the loop.
        while(at < text.size()) {
            size_t end = text.find("\r\n", at);
            if(end == std::string::npos)
                end = text.size();
            std::string line = text.substr(at, end - at);
            at = end + 2;
            // The brackets come off: "[client]" has 8 characters, so substr(1, 6) leaves "client".
            // Lines after it count as that section's until the next header; blank lines are
            // dropped.
            if(line.size() > 1 && line[0] == '[')
                current = line.substr(1, line.size() - 2);
            else if(!line.empty() && current == section)
                out.push_back(line);
        }
        return out;
    }
};

// With no file to read, the built-in bindings stand alone. Their order matters because a key code
// used twice goes to the earlier binding, so the three newer bindings follow at 41 to 43 and the
// classic ones keep 0 to 40.
TEST_F(ConfigTest, DefaultBindingsInOrder) {
    config_reload_from(dir.file("missing.ini").c_str());
    ASSERT_EQ(list_size(&config_keys), 44);
    struct config_key* first = (struct config_key*)list_at(&config_keys, 0);
    struct config_key* last_classic = (struct config_key*)list_at(&config_keys, 40);
    struct config_key* timing = (struct config_key*)list_at(&config_keys, 41);
    EXPECT_EQ(first->id, BINDING_MOVE_FORWARD);
    EXPECT_STREQ(first->display, "Forward");
    EXPECT_EQ(last_classic->id, BINDING_LAST_TOOL);
    EXPECT_EQ(last_classic->toggle, 1);
    EXPECT_EQ(timing->id, BINDING_FRAME_TIMING) << "the frame timing binding comes after the classic ones";
    struct config_key* replay = (struct config_key*)list_at(&config_keys, 43);
    EXPECT_EQ(replay->id, BINDING_INSTANT_REPLAY);
    EXPECT_EQ(replay->key, 73) << "I";
    EXPECT_EQ(list_size(&config_settings), 19);
    // config_file holds only lines that were read, and nothing was.
    EXPECT_EQ(list_size(&config_file), 0);
}

// The second argument is the direction: 0 turns a key code into a binding, 1 turns a binding into
// a key code. BINDING_YES is reached from key 90, yet going back gives 89, the key of its first
// entry.
TEST_F(ConfigTest, TranslateTakesTheFirstBinding) {
    config_reload_from(dir.file("missing.ini").c_str());
    EXPECT_EQ(config_key_translate(86, 0), BINDING_SNEAK) << "V is sneak before paste";
    EXPECT_EQ(config_key_translate(90, 0), BINDING_YES);
    EXPECT_EQ(config_key_translate(BINDING_YES, 1), 89);
    EXPECT_EQ(config_key_translate(298, 0), -1) << "F9 has no binding";
    EXPECT_EQ(config_key_find(99), nullptr);
}

// The member pointer lets one table check many fields, but only those of type int; text, float and
// narrower fields have the test after this one.
struct ClientCase {
    const char* line;
    int render_options::*field;
    int expected;
};

TEST_F(ConfigTest, ClientValues) {
    // "windowed" is stored inverted, as fullscreen. The volume is clamped to 0..10, so 15 gives 10
    // and -3 gives 0. Text that is no number reads as 0, as yres shows, and does not keep the
    // default of 600.
    const ClientCase cases[] = {
        {"windowed = 0", &render_options::fullscreen, 1},
        {"windowed = 1", &render_options::fullscreen, 0},
        {"vol = 15", &render_options::volume, 10},
        {"vol = -3", &render_options::volume, 0},
        {"vol = 7", &render_options::volume, 7},
        {"xres = 1024", &render_options::xres, 1024},
        {"yres = abc", &render_options::yres, 0},
        {"vsync = 60", &render_options::vsync, 60},
        {"show_fps = 1", &render_options::show_fps, 1},
        {"greedy_meshing = 1", &render_options::greedy_meshing, 1},
    };
    for(const ClientCase& c : cases) {
        config_defaults(&settings);
        load(std::string("[client]\n") + c.line + "\n");
        EXPECT_EQ(settings.*c.field, c.expected) << c.line;
    }
}

TEST_F(ConfigTest, ClientTextAndNarrowFields) {
    load("[client]\nname = ABCDEFGHIJKLMNOPQRST\nmultisamples = 260\nmouse_sensitivity = 0.5\n"
         "master_host = 127.0.0.1:8080\n[other]\nxres = 5\n");
    // The 20 letters are cut to the 15 that fit before the terminating zero.
    EXPECT_STREQ(settings.name, "ABCDEFGHIJKLMNO");
    // The field keeps the low eight bits only: 260 - 256 = 4.
    EXPECT_EQ(settings.multisamples, 4);
    EXPECT_FLOAT_EQ(settings.mouse_sensitivity, 0.5F);
    EXPECT_STREQ(settings.master_host, "127.0.0.1:8080");
    EXPECT_EQ(settings.xres, 800) << "only [client] sets client values";
}

TEST_F(ConfigTest, ControlsRebindFirstMatchOnly) {
    load("[client]\nmove_forward = 1\n[controls]\njump = 0x20\nsneak = 010\nreload = 70\n");
    // Codes are read as C literals: 0x20 is 32, 010 is 8, 70 is decimal.
    EXPECT_EQ(key_of("jump"), 32);
    EXPECT_EQ(key_of("sneak"), 8) << "leading zero is octal";
    EXPECT_EQ(key_of("reload"), 70);
    EXPECT_EQ(key_of("move_forward"), 87) << "a controls name in [client] does not rebind";
    EXPECT_EQ(config_key_translate(86, 0), BINDING_PASTE) << "V freed reaches paste";
    // One record from [client] and three from [controls]. The misplaced move_forward is still kept
    // as a line of the file although it rebinds nothing, and headers are not counted.
    EXPECT_EQ(list_size(&config_file), 4);
}

// Lines are applied in file order, so 1280 overrides 640. A save puts the current value into the
// first line of that name and leaves the second as it was read.
TEST_F(ConfigTest, LastDuplicateWinsButSaveWritesFirst) {
    load("[client]\nxres = 640\nxres = 1280\n");
    EXPECT_EQ(settings.xres, 1280);
    settings.xres = 1920;
    ASSERT_TRUE(config_save_to(path.c_str()));
    std::vector<std::string> client = section_lines("client");
    ASSERT_GE(client.size(), 2u);
    EXPECT_EQ(client[0], "xres                           = 1920");
    EXPECT_EQ(client[1], "xres                           = 1280");
    // rfind with position 0 only matches at the very start, so this asks whether the text begins
    // with the blank line, the header and the first key.
    EXPECT_EQ(read_file(path).rfind("\r\n[client]\r\nxres ", 0), 0u) << "the file starts as it was read";
}

TEST_F(ConfigTest, SaveRoundTripKeepsLayoutAndLosesComments) {
    load("; comment\n[client]\nname = Someone\nwindowed = 0\nvol = 4\nmouse_sensitivity = 0.25\n"
         "a_name_that_is_exactly_31_chars = x\n\n[controls]\njump = 70\n");
    settings.volume = 9;
    ASSERT_TRUE(config_save_to(path.c_str()));
    std::vector<std::string> client = section_lines("client");
    std::vector<std::string> controls = section_lines("controls");
    // Names are padded to 31 columns before the "=": "vol" gets 28 spaces, and a name of exactly
    // 31 gets none. Floats are written with six decimals, so 0.25 comes back as 0.250000.
    const std::vector<std::string> read_back = {
        "name                           = Someone",
        "windowed                       = 0",
        "vol                            = 9",
        "mouse_sensitivity              = 0.250000",
        "a_name_that_is_exactly_31_chars= x",
    };
    // More than the five lines read, because a save also adds the client keys the file lacked.
    // Those come after the lines that were there, so the first five can be compared in order.
    ASSERT_GT(client.size(), read_back.size());
    EXPECT_EQ(std::vector<std::string>(client.begin(), client.begin() + 5), read_back);
    ASSERT_FALSE(controls.empty());
    EXPECT_EQ(controls[0], "jump                           = 70");
    std::string text = read_file(path);
    EXPECT_EQ(text.find("comment"), std::string::npos);
    EXPECT_EQ(text.rfind("\r\n[client]\r\nname ", 0), 0u);
    EXPECT_EQ(text.find("\n\n"), std::string::npos) << "blank lines only before a section header";

    config_defaults(&settings);
    config_reload_from(path.c_str());
    EXPECT_STREQ(settings.name, "Someone");
    EXPECT_EQ(settings.fullscreen, 1);
    EXPECT_EQ(settings.volume, 9);
    EXPECT_EQ(key_of("jump"), 70);
}

// The changed options and the reload key are not in the file, so the save has to add lines for
// them. They must go inside the existing sections: put at the end of the file, they would need a
// second [client] header after [other].
TEST_F(ConfigTest, SaveAddsEveryKeyTheFileLacksToItsSection) {
    load("[client]\nxres = 1024\n[other]\nkept = yes\n[controls]\njump = 70\n");
    settings.fov = 95;
    settings.volume = 3;
    settings.crosshair_color = 0x12AB34;
    key_set("reload", 71);
    ASSERT_TRUE(config_save_to(path.c_str()));
    std::string text = read_file(path);
    // Each section stays one run of lines: no header appears twice.
    for(const char* header : {"[client]", "[other]", "[controls]"})
        EXPECT_EQ(text.find(header), text.rfind(header)) << header;
    EXPECT_LT(text.find("[client]"), text.find("[other]"));
    EXPECT_LT(text.find("[other]"), text.find("[controls]"));
    EXPECT_NE(text.find("kept                           = yes"), std::string::npos);

    config_defaults(&settings);
    config_reload_from(path.c_str());
    EXPECT_EQ(settings.xres, 1024);
    EXPECT_EQ(settings.fov, 95);
    EXPECT_EQ(settings.volume, 3);
    EXPECT_EQ(settings.crosshair_color, 0x12AB34);
    EXPECT_EQ(key_of("jump"), 70);
    EXPECT_EQ(key_of("reload"), 71);
    // A second save finds every key and adds nothing.
    int records = list_size(&config_file);
    // The list counts lines as read, so the same number after another save and read means that no
    // key was taken for missing and written twice.
    ASSERT_TRUE(config_save_to(path.c_str()));
    config_reload_from(path.c_str());
    EXPECT_EQ(list_size(&config_file), records);
}

TEST_F(ConfigTest, SaveWithoutFileWritesEverySettingAndBinding) {
    // Reading a missing file leaves config_file empty, so the save below has no old lines to
    // follow.
    config_reload_from(dir.file("missing.ini").c_str());
    settings.volume = 6;
    ASSERT_TRUE(config_save_to(path.c_str()));
    config_defaults(&settings);
    config_reload_from(path.c_str());
    EXPECT_EQ(settings.volume, 6);
    // Every named binding and every settings key, nothing else.
    EXPECT_EQ((int)section_lines("controls").size(), 30);
    // Fewer than the 44 bindings reach the file, since only those with a name can be written. The
    // 28 client keys are likewise not the 19 entries of config_settings; a new option may change
    // one count without the other.
    EXPECT_EQ((int)section_lines("client").size(), 28);
}

// 31 is the width names are padded to, and the URL, the section name and the user's key are all
// longer. The key has 36 characters, so "=" follows it with no space. The section and key mean
// nothing to the client and must still be kept whole.
TEST_F(ConfigTest, LongValuesSurviveASaveWhole) {
    std::string url = "http://127.0.0.1:8080/a/rather/long/path/to/the/news/page/of/this/game?with=query";
    ASSERT_GT(url.size(), 31u);
    load("[client]\nnews_url = " + url + "\n[my_own_section_with_quite_a_long_name]\n"
         "a_users_own_key_with_a_long_name_too = " + url + "\n");
    ASSERT_TRUE(config_save_to(path.c_str()));
    config_defaults(&settings);
    config_reload_from(path.c_str());
    EXPECT_EQ(std::string(settings.news_url), url);
    std::string text = read_file(path);
    EXPECT_NE(text.find("[my_own_section_with_quite_a_long_name]"), std::string::npos);
    EXPECT_NE(text.find("a_users_own_key_with_a_long_name_too= " + url + "\r\n"), std::string::npos);
}

// The shipped file names every key a save writes, with values a new player
// can start from.
TEST_F(ConfigTest, ShippedFileHasEveryKeyAndSensibleValues) {
    std::string shipped = read_file(CUBEWARD_SOURCE_DIR "/resources/config.ini");
    ASSERT_FALSE(shipped.empty());
    load(shipped);
    int records = list_size(&config_file);
    // The same counts as in SaveWithoutFileWritesEverySettingAndBinding; a new client key or named
    // binding has to be added to the shipped file too.
    EXPECT_EQ(records, 28 + 30);
    EXPECT_GE(settings.volume, 3) << "the game is audible";
    EXPECT_EQ(settings.fullscreen, 0);
    EXPECT_EQ(settings.xres, 800);
    EXPECT_EQ(settings.yres, 600);
    EXPECT_GT(settings.mouse_sensitivity, 1.0F);
    EXPECT_EQ(settings.fov, 70);
    EXPECT_TRUE(settings.news_url[0] == '\0' && settings.master_host[0] == '\0') << "nothing is fetched unasked";
    ASSERT_TRUE(config_save_to(path.c_str()));
    config_reload_from(path.c_str());
    EXPECT_EQ(list_size(&config_file), records) << "a save adds nothing to the shipped file";
    // Compared byte for byte. A save drops comments and ends lines with CRLF, so a comment or a
    // bare newline put into the shipped file fails here.
    EXPECT_EQ(read_file(path), shipped) << "the shipped file is in the layout a save writes";
}

TEST_F(ConfigTest, OutOfRangeOptionsAreBroughtBack) {
    load("[client]\nfov = 400\nui_scale = 0.01\ncrosshair_style = 9\ncrosshair_size = -4\n"
         "crosshair_color = 0x1FFFFFFF\nmouse_sensitivity = nan\n");
    EXPECT_EQ(settings.fov, 120);
    EXPECT_FLOAT_EQ(settings.ui_scale, 0.5F);
    EXPECT_EQ(settings.crosshair_style, CROSSHAIR_DOT);
    EXPECT_EQ(settings.crosshair_size, 2);
    EXPECT_EQ(settings.crosshair_color, 0xFFFFFF);
    EXPECT_FLOAT_EQ(settings.mouse_sensitivity, 5.0F);
    load("[client]\nfov = 10\nui_scale = nan\n");
    EXPECT_EQ(settings.fov, 40);
    EXPECT_FLOAT_EQ(settings.ui_scale, 1.0F);
}

// Absurd numbers: a float past any sense is clamped (a huge mouse
// sensitivity turned the view to NaN after a few moves), a non-finite one
// refused, integers past int's range saturate instead of overflowing.
TEST_F(ConfigTest, AbsurdNumbersAreClampedOrRefused) {
    // 1e300 is finite as a double but too big for a float. Expecting the limit 3 and not the
    // default 1 means the value is clamped before it is narrowed; narrowed first, it would look
    // like the refused infinity. 1e-300 is too small for a float and becomes 0.
    struct {
        const char* text;
        float sensitivity, ui_scale;
    } cases[] = {
        {"mouse_sensitivity = 3.4e38\nui_scale = 1e300\n", 100.0F, 3.0F},
        {"mouse_sensitivity = inf\nui_scale = -inf\n", 5.0F, 1.0F},
        {"mouse_sensitivity = 1e-300\nui_scale = 2\n", 0.0F, 2.0F},
    };
    for(const auto& c : cases) {
        load(std::string("[client]\n") + c.text);
        EXPECT_FLOAT_EQ(settings.mouse_sensitivity, c.sensitivity) << c.text;
        EXPECT_FLOAT_EQ(settings.ui_scale, c.ui_scale) << c.text;
    }
    load("[client]\nxres = 99999999999999\nfov = -99999999999999\nvol = 99999999999999\n"
         "crosshair_color = 0xFFFFFFFFFFFF\n");
    // xres has no upper limit of its own, so the saturated value shows as it is; fov, volume and
    // colour are brought into their ranges after saturating.
    EXPECT_EQ(settings.xres, INT32_MAX);
    EXPECT_EQ(settings.fov, 40);
    EXPECT_EQ(settings.volume, 10);
    EXPECT_EQ(settings.crosshair_color, 0xFFFFFF);
}

TEST_F(ConfigTest, ToggleStatesReset) {
    config_reload_from(dir.file("missing.ini").c_str());
    binding_state[BINDING_VIEW_MAP] = 1;
    binding_state[BINDING_HIDE_HUD] = 1;
    binding_state[BINDING_JUMP] = 1;
    config_key_reset_togglestates();
    EXPECT_EQ(binding_state[BINDING_VIEW_MAP], 0);
    EXPECT_EQ(binding_state[BINDING_HIDE_HUD], 0);
    EXPECT_EQ(binding_state[BINDING_JUMP], 1) << "plain bindings keep their state";
    // binding_state is a global that nothing in SetUp clears, so the pressed jump key would stay
    // for later tests.
    binding_state[BINDING_JUMP] = 0;
}

TEST_F(ConfigTest, RandomBytesLeaveDefaults) {
    // A fixed seed gives the same bytes on every run, so a failure can be repeated.
    std::mt19937 rng(1234);
    std::string junk(64 * 1024, '\0');
    for(char& c : junk)
        c = (char)(rng() & 0xFF);
    // Keep it free of '=' and ':' so no line can set anything.
    for(char& c : junk)
        if(c == '=' || c == ':')
            c = '.';
    load(junk);
    expect_defaults();
}

// Two shapes of big file: 100000 headers with no values under them, then a single line of 10 MiB
// with no line end.
TEST_F(ConfigTest, HugeFilesParseAndLeaveDefaults) {
    std::string many_sections;
    for(int k = 0; k < 100000; k++)
        many_sections += "[s" + std::to_string(k) + "]\n";
    load(many_sections);
    expect_defaults();

    std::string ten_mb(10 * 1024 * 1024, 'x');
    load(ten_mb);
    expect_defaults();
}

TEST_F(ConfigTest, UnreadableFileLeavesDefaults) {
    write_file(path, "[client]\nxres = 1\n");
    chmod(path.c_str(), 0);
    config_reload_from(path.c_str());
    chmod(path.c_str(), 0644);
    if(getuid() != 0) // root reads it anyway
        expect_defaults();
    // A folder in place of the file cannot be read by anyone.
    std::string folder = dir.file("folder.ini");
    mkdir(folder.c_str(), 0755);
    // As root the first read succeeds and sets xres to 1, so the defaults are put back before the
    // folder is tried.
    config_defaults(&settings);
    config_reload_from(folder.c_str());
    expect_defaults();
}

} // namespace
