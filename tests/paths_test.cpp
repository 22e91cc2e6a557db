// Where the program keeps its files: the rule between a run directory and
// an installed copy, and the XDG folders with their fallbacks, on real
// folder layouts in a temporary directory.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <map>
#include <string>

#include "harness.h"
#include "paths.h"

namespace {

// The environment of one case: names not in the table are unset.
std::map<std::string, std::string> environment;

const char* table_env(const char* name) {
    auto found = environment.find(name);
    return found == environment.end() ? nullptr : found->second.c_str();
}

// <root>/usr/bin/ beside <root>/usr/share/cubeward/, as an install lays
// them out.
struct InstalledLayout {
    InstalledLayout() {
        for(const char* dir : {"/usr", "/usr/bin", "/usr/share", "/usr/share/cubeward"})
            mkdir((root.path + dir).c_str(), 0755);
        bin = root.path + "/usr/bin/";
    }
    TempDir root;
    std::string bin;
};

TEST(Paths, ConfigBesideTheExecutableIsPortableElseTheDataFolderMakesItInstalled) {
    InstalledLayout layout;
    EXPECT_EQ(paths_choose_mode(layout.bin.c_str()), PATHS_INSTALLED);
    // A config.ini beside the executable wins over an installed layout.
    write_file(layout.bin + "config.ini", "[client]\n");
    EXPECT_EQ(paths_choose_mode(layout.bin.c_str()), PATHS_PORTABLE);
    // A run directory whose config.ini was removed stays portable.
    TempDir run;
    EXPECT_EQ(paths_choose_mode((run.path + "/").c_str()), PATHS_PORTABLE);
    // A file named like the data folder is no data folder.
    InstalledLayout broken;
    rmdir((broken.root.path + "/usr/share/cubeward").c_str());
    write_file(broken.root.path + "/usr/share/cubeward", "");
    EXPECT_EQ(paths_choose_mode(broken.bin.c_str()), PATHS_PORTABLE);
}

TEST(Paths, PortableKeepsTheRunDirectoryNames) {
    TempDir run;
    write_file(run.file("config.ini"), "");
    struct paths_record r;
    environment = {{"HOME", "/home/p"}, {"XDG_CONFIG_HOME", "/x"}};
    ASSERT_TRUE(paths_resolve((run.path + "/").c_str(), table_env, &r));
    EXPECT_EQ(r.mode, PATHS_PORTABLE);
    EXPECT_EQ(std::string(r.data), run.path + "/");
    for(auto [got, want] : {std::pair{r.config, "config.ini"}, {r.cache, "cache"}, {r.logs, "logs"},
                            {r.screenshots, "screenshots"}, {r.demos, "demos"}})
        EXPECT_STREQ(got, want);
}

TEST(Paths, InstalledFollowsTheXdgVariablesWithTheirFallbacks) {
    InstalledLayout layout;
    struct Case {
        std::map<std::string, std::string> env;
        const char *config, *cache, *logs, *data;
    } cases[] = {
        // Every variable set.
        {{{"HOME", "/h"}, {"XDG_CONFIG_HOME", "/c"}, {"XDG_CACHE_HOME", "/k"}, {"XDG_STATE_HOME", "/s"},
          {"XDG_DATA_HOME", "/d"}},
         "/c/cubeward/config.ini", "/k/cubeward", "/s/cubeward", "/d/cubeward"},
        // None set: the fallbacks under HOME.
        {{{"HOME", "/h"}}, "/h/.config/cubeward/config.ini", "/h/.cache/cubeward", "/h/.local/state/cubeward",
         "/h/.local/share/cubeward"},
        // Empty and relative values count as unset; trailing and doubled
        // slashes are tidied.
        {{{"HOME", "/h/"}, {"XDG_CONFIG_HOME", ""}, {"XDG_CACHE_HOME", "relative/cache"},
          {"XDG_STATE_HOME", "/s//"}, {"XDG_DATA_HOME", "./d"}},
         "/h/.config/cubeward/config.ini", "/h/.cache/cubeward", "/s/cubeward", "/h/.local/share/cubeward"},
    };
    for(const Case& c : cases) {
        environment = c.env;
        struct paths_record r;
        ASSERT_TRUE(paths_resolve(layout.bin.c_str(), table_env, &r));
        EXPECT_EQ(r.mode, PATHS_INSTALLED);
        EXPECT_STREQ(r.config, c.config);
        EXPECT_STREQ(r.cache, c.cache);
        EXPECT_STREQ(r.logs, c.logs);
        EXPECT_EQ(std::string(r.screenshots), std::string(c.data) + "/screenshots");
        EXPECT_EQ(std::string(r.demos), std::string(c.data) + "/demos");
        // The data folder is found from bin/ and read without the "..".
        EXPECT_EQ(std::string(r.data), layout.root.path + "/usr/share/cubeward");
    }
}

// A folder started by a relative path gets an absolute data folder: the
// start-up changes the working directory afterwards.
TEST(Paths, ARelativeExecutableFolderGivesAnAbsoluteDataFolder) {
    InstalledLayout layout;
    InRunDir in(layout.root.path);
    environment = {{"HOME", "/h"}};
    struct paths_record r;
    ASSERT_TRUE(paths_resolve("./usr/bin/", table_env, &r));
    EXPECT_EQ(std::string(r.data), layout.root.path + "/usr/share/cubeward");
}

TEST(Paths, TheExecutableFolderComesFromTheNameItWasStartedByOrFromTheSystem) {
    char dir[PATHS_MAX];
    ASSERT_TRUE(paths_executable_dir("/opt/x/bin/cubeward", dir, sizeof(dir)));
    EXPECT_STREQ(dir, "/opt/x/bin/");
    ASSERT_TRUE(paths_executable_dir("./client", dir, sizeof(dir)));
    EXPECT_STREQ(dir, "./");
    // Found on PATH: the running program's own folder.
    ASSERT_TRUE(paths_executable_dir("paths_test", dir, sizeof(dir)));
    EXPECT_EQ(dir[0], '/');
    struct stat st;
    EXPECT_EQ(stat((std::string(dir) + "paths_test").c_str(), &st), 0) << dir;
    // Too long for the buffer: refused, not cut.
    EXPECT_FALSE(paths_executable_dir("/a/b/c", dir, 4));
}

// The first start makes the player's folders and copies the shipped
// settings; a later start keeps the player's own file.
TEST(Paths, PrepareMakesTheFoldersAndTheFirstSettingsOnly) {
    InstalledLayout layout;
    write_file(layout.root.path + "/usr/share/cubeward/config.ini", "[client]\nname = Shipped\n");
    TempDir home;
    setenv("HOME", home.path.c_str(), 1);
    for(const char* name : {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"})
        unsetenv(name);
    setenv("XDG_DATA_HOME", home.file("data").c_str(), 1);
    ASSERT_TRUE(paths_init((layout.bin + "cubeward").c_str()));
    ASSERT_EQ(paths_mode_current(), PATHS_INSTALLED);
    ASSERT_TRUE(paths_prepare());
    EXPECT_EQ(read_file(home.file(".config/cubeward/config.ini")), "[client]\nname = Shipped\n");
    struct stat st;
    for(const char* dir : {".cache/cubeward", ".local/state/cubeward", "data/cubeward/screenshots", "data/cubeward/demos"}) {
        ASSERT_EQ(stat(home.file(dir).c_str(), &st), 0) << dir;
        EXPECT_TRUE(S_ISDIR(st.st_mode)) << dir;
        EXPECT_EQ(st.st_mode & 0777, 0700u) << dir;
    }
    EXPECT_EQ(list_files(home.file(".config/cubeward")), std::vector<std::string>{"config.ini"}) << "no temporary file left";
    EXPECT_STREQ(paths_config_file(), home.file(".config/cubeward/config.ini").c_str());
    EXPECT_STREQ(paths_log_dir(), home.file(".local/state/cubeward").c_str());

    write_file(home.file(".config/cubeward/config.ini"), "[client]\nname = Mine\n");
    ASSERT_TRUE(paths_init((layout.bin + "cubeward").c_str()));
    ASSERT_TRUE(paths_prepare());
    EXPECT_EQ(read_file(home.file(".config/cubeward/config.ini")), "[client]\nname = Mine\n");
}

// A folder that cannot be made is reported, and the start-up goes on.
TEST(Paths, PrepareReportsAFolderItCannotMake) {
    InstalledLayout layout;
    TempDir home;
    write_file(home.file("blocked"), "");
    setenv("HOME", home.path.c_str(), 1);
    setenv("XDG_STATE_HOME", home.file("blocked").c_str(), 1);
    ASSERT_TRUE(paths_init((layout.bin + "cubeward").c_str()));
    EXPECT_FALSE(paths_prepare());
    unsetenv("XDG_STATE_HOME");
}

} // namespace
