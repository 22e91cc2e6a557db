// The client binary with damaged local files: FIFOs, directories, a device,
// files far too large or cut short in place of the configuration, a model,
// an image and a sound, and as the local map argument (fonts load when text
// is first drawn: font_test has them); absurd window sizes in config.ini. The client
// starts (or ends with a clear line), names every file it refused (a FIFO
// as today's log file too), and nothing hangs: every wait is bounded.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "harness.h"

namespace {

namespace fs = std::filesystem;

enum Kind { FIFO, DIRECTORY, DEVZERO, HUGE, TRUNCATED };

// Puts a file of that kind at path (whatever was there goes).
bool damage(const std::string& path, Kind kind) {
    std::string original = read_file(path);
    std::error_code error;
    fs::remove(path, error);
    switch(kind) {
        case FIFO: return mkfifo(path.c_str(), 0644) == 0;
        case DIRECTORY: return mkdir(path.c_str(), 0755) == 0;
        case DEVZERO: return symlink("/dev/zero", path.c_str()) == 0;
        case HUGE: return close(creat(path.c_str(), 0644)) == 0 && truncate(path.c_str(), (off_t)1 << 31) == 0;
        case TRUNCATED: write_file(path, original.substr(0, original.size() / 3)); return true;
    }
    return false;
}

// The run directory links its asset folders to the build's: a folder of its
// own (links to each file) can be damaged without touching the build.
void own_folder(const RunDir& run, const std::string& name) {
    std::string folder = run.file(name);
    fs::path source = fs::read_symlink(folder);
    fs::remove(folder);
    fs::create_directory(folder);
    for(const auto& entry : fs::directory_iterator(source))
        fs::create_symlink(entry.path(), fs::path(folder) / entry.path().filename());
}

struct Damage {
    const char* file; // in the run directory
    Kind kind;
};

class E2eFilesTest : public ::testing::TestWithParam<std::vector<Damage>> {};

TEST_P(E2eFilesTest, ClientStartsAndNamesEveryRefusedFile) {
    ClientRun client(800, 600);
    ASSERT_TRUE(client.xvfb.ok());
    for(const char* folder : {"kv6", "png", "wav"})
        own_folder(client.run, folder);
    for(const Damage& d : GetParam())
        ASSERT_TRUE(damage(client.run.file(d.file), d.kind)) << d.file;
    // Today's log file a FIFO: opened like every other file, it is refused
    // at once and the console log goes on.
    char today[32];
    time_t t = time(nullptr);
    struct tm now;
    localtime_r(&t, &now);
    strftime(today, sizeof(today), "logs/%m-%d-%Y.log", &now);
    ASSERT_EQ(mkfifo(client.run.file(today).c_str(), 0644), 0);
    ASSERT_TRUE(client.start());
    ASSERT_TRUE(client.find_window()) << client.log();
    Png png;
    EXPECT_TRUE(client.screenshot(&png)) << client.log();
    for(const Damage& d : GetParam()) {
        if(d.kind == TRUNCATED)
            continue;
        EXPECT_TRUE(client.wait_log("cannot read '" + std::string(d.file) + "'", 5)) << d.file << client.log();
    }
    EXPECT_TRUE(client.wait_log("logging to the console only", 5)) << client.log();
    EXPECT_TRUE(client.process.running()) << client.log();
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, E2eFilesTest,
    ::testing::Values(
        std::vector<Damage>{{"config.ini", FIFO}, {"kv6/spade.kv6", DIRECTORY}, {"png/block.png", DEVZERO},
                            {"wav/build.wav", HUGE}, {"kv6/semi.kv6", TRUNCATED}},
        std::vector<Damage>{{"config.ini", DEVZERO}, {"kv6/spade.kv6", FIFO}, {"png/block.png", HUGE},
                            {"wav/build.wav", DIRECTORY}, {"png/health.png", FIFO}},
        std::vector<Damage>{{"config.ini", HUGE}, {"kv6/spade.kv6", DEVZERO}, {"png/block.png", FIFO},
                            {"wav/build.wav", TRUNCATED}, {"wav/horn.wav", DIRECTORY}}));

// Window sizes no window can have (a negative one aborted inside the window
// system, a huge one died with an X error) start the client clamped.
TEST(E2eWindowSize, AbsurdSizesInTheConfigurationAreClamped) {
    for(const char* size : {"xres = -1\nyres = 100000\n", "xres = 100000\nyres = 100000\n"}) {
        ClientRun client(800, 600);
        ASSERT_TRUE(client.xvfb.ok());
        write_file(client.run.file("config.ini"), std::string("[client]\nwindowed = 1\n") + size);
        ASSERT_TRUE(client.start());
        ASSERT_TRUE(client.find_window()) << client.log();
        EXPECT_TRUE(client.wait_log("window size -?[0-9]+x[0-9]+ cannot be made, using [0-9]+x[0-9]+", 5)) << client.log();
        Png png;
        ASSERT_TRUE(client.screenshot(&png)) << client.log();
        EXPECT_LE(png.width, 800u);
        EXPECT_LE(png.height, 600u);
        EXPECT_TRUE(client.process.running()) << client.log();
    }
}

// A local map argument that is no map file ends the client with a line
// naming it instead of hanging on it.
class E2eLocalMapFileTest : public ::testing::TestWithParam<Kind> {};

TEST_P(E2eLocalMapFileTest, IsRefusedWithALineNamingIt) {
    ClientRun client(800, 600);
    ASSERT_TRUE(client.xvfb.ok());
    std::string map = client.run.file("broken.vxl");
    ASSERT_TRUE(damage(map, GetParam()));
    ASSERT_TRUE(client.start({"-" + map}));
    int status = -1;
    ASSERT_TRUE(client.wait_exit(&status)) << client.log();
    EXPECT_EQ(status, 1);
    EXPECT_NE(client.log().find("cannot read '" + map + "'"), std::string::npos) << client.log();
    // The message says what went wrong, not that a connection failed.
    EXPECT_NE(client.log().find("Cannot read the map file '" + map + "': "), std::string::npos) << client.log();
    EXPECT_EQ(client.log().find("Connection failed"), std::string::npos) << client.log();
}

INSTANTIATE_TEST_SUITE_P(Kinds, E2eLocalMapFileTest, ::testing::Values(FIFO, DIRECTORY, DEVZERO));

} // namespace
