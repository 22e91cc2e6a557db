#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <sys/stat.h>

#include "config.h"
#include "harness.h"
#include "main.h"

namespace {

struct ConfigTest : ::testing::Test {
    TempDir dir;
    std::string path = dir.file("config.ini");

    void SetUp() override { config_defaults(&settings); }

    void load(const std::string& text) {
        write_file(path, text);
        config_reload_from(path.c_str());
    }

    int key_of(const char* name) {
        for(int k = 0; k < list_size(&config_keys); k++) {
            struct config_key* key = (struct config_key*)list_at(&config_keys, k);
            if(!strcmp(key->name, name))
                return key->key;
        }
        return -1;
    }

    void expect_defaults() {
        struct render_options d;
        config_defaults(&d);
        EXPECT_STREQ(settings.name, d.name);
        EXPECT_EQ(settings.xres, 800);
        EXPECT_EQ(settings.yres, 600);
        EXPECT_EQ(settings.fullscreen, 0);
        EXPECT_EQ(settings.volume, 0);
        EXPECT_FLOAT_EQ(settings.mouse_sensitivity, 5.0F);
        EXPECT_EQ(list_size(&config_keys), 41);
        EXPECT_EQ(key_of("jump"), 32);
    }
};

TEST_F(ConfigTest, DefaultBindingsInOrder) {
    config_reload_from(dir.file("missing.ini").c_str());
    ASSERT_EQ(list_size(&config_keys), 41);
    struct config_key* first = (struct config_key*)list_at(&config_keys, 0);
    struct config_key* last = (struct config_key*)list_at(&config_keys, 40);
    EXPECT_EQ(first->id, BINDING_MOVE_FORWARD);
    EXPECT_STREQ(first->display, "Forward");
    EXPECT_EQ(last->id, BINDING_LAST_TOOL);
    EXPECT_EQ(last->toggle, 1);
    EXPECT_EQ(list_size(&config_settings), 10);
    EXPECT_EQ(list_size(&config_file), 0);
}

TEST_F(ConfigTest, TranslateTakesTheFirstBinding) {
    config_reload_from(dir.file("missing.ini").c_str());
    EXPECT_EQ(config_key_translate(86, 0), BINDING_SNEAK) << "V is sneak before paste";
    EXPECT_EQ(config_key_translate(90, 0), BINDING_YES);
    EXPECT_EQ(config_key_translate(BINDING_YES, 1), 89);
    EXPECT_EQ(config_key_translate(298, 0), -1) << "F9 has no binding";
    EXPECT_EQ(config_key_find(99), nullptr);
}

struct ClientCase {
    const char* line;
    int render_options::*field;
    int expected;
};

TEST_F(ConfigTest, ClientValues) {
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
    EXPECT_STREQ(settings.name, "ABCDEFGHIJKLMNO");
    EXPECT_EQ(settings.multisamples, 4);
    EXPECT_FLOAT_EQ(settings.mouse_sensitivity, 0.5F);
    EXPECT_STREQ(settings.master_host, "127.0.0.1:8080");
    EXPECT_EQ(settings.xres, 800) << "only [client] sets client values";
}

TEST_F(ConfigTest, ControlsRebindFirstMatchOnly) {
    load("[client]\nmove_forward = 1\n[controls]\njump = 0x20\nsneak = 010\nreload = 70\n");
    EXPECT_EQ(key_of("jump"), 32);
    EXPECT_EQ(key_of("sneak"), 8) << "leading zero is octal";
    EXPECT_EQ(key_of("reload"), 70);
    EXPECT_EQ(key_of("move_forward"), 87) << "a controls name in [client] does not rebind";
    EXPECT_EQ(config_key_translate(86, 0), BINDING_PASTE) << "V freed reaches paste";
    EXPECT_EQ(list_size(&config_file), 4);
}

TEST_F(ConfigTest, LastDuplicateWinsButSaveWritesFirst) {
    load("[client]\nxres = 640\nxres = 1280\n");
    EXPECT_EQ(settings.xres, 1280);
    settings.xres = 1920;
    config_save_to(path.c_str());
    EXPECT_EQ(read_file(path), "\r\n[client]\r\n"
                               "xres                           = 1920\r\n"
                               "xres                           = 1280\r\n");
}

TEST_F(ConfigTest, SaveRoundTripKeepsLayoutAndLosesComments) {
    load("; comment\n[client]\nname = Someone\nwindowed = 0\nvol = 4\nmouse_sensitivity = 0.25\n"
         "a_name_that_is_exactly_31_chars = x\n\n[controls]\njump = 70\n");
    settings.volume = 9;
    config_save_to(path.c_str());
    EXPECT_EQ(read_file(path), "\r\n[client]\r\n"
                               "name                           = Someone\r\n"
                               "windowed                       = 0\r\n"
                               "vol                            = 9\r\n"
                               "mouse_sensitivity              = 0.250000\r\n"
                               "a_name_that_is_exactly_31_chars= x\r\n"
                               "\r\n[controls]\r\n"
                               "jump                           = 70\r\n");
    config_defaults(&settings);
    config_reload_from(path.c_str());
    EXPECT_STREQ(settings.name, "Someone");
    EXPECT_EQ(settings.fullscreen, 1);
    EXPECT_EQ(settings.volume, 9);
    EXPECT_EQ(key_of("jump"), 70);
}

TEST_F(ConfigTest, SaveWithoutFileWritesEmptyFile) {
    config_reload_from(dir.file("missing.ini").c_str());
    config_save_to(path.c_str());
    EXPECT_EQ(read_file(path), "");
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
    binding_state[BINDING_JUMP] = 0;
}

TEST_F(ConfigTest, RandomBytesLeaveDefaults) {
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
    config_defaults(&settings);
    config_reload_from(folder.c_str());
    expect_defaults();
}

} // namespace
