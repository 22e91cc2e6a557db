// Saving config.ini when things go wrong: a read-only file, a folder that
// is not there, a full disk (a file size limit), a kill in the middle of a
// save. The old file must stay whole every time, and a failed save must say
// so.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <string>
#include <vector>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "config.h"
#include "harness.h"
#include "log.h"

namespace {

const char* const OLD_FILE = "[client]\nvol = 4\n; the player's own comment\n";

struct ConfigSave : ::testing::Test {
    TempDir dir;
    std::string path = dir.file("config.ini");

    void SetUp() override {
        config_defaults(&settings);
        write_file(path, OLD_FILE);
        config_reload_from(path.c_str());
        settings.volume = 9;
    }

    void expect_failed_and_kept(bool saved, const char* why) {
        EXPECT_FALSE(saved) << why;
        EXPECT_NE(std::string(config_save_failure()), "") << why;
        EXPECT_EQ(read_file(path), OLD_FILE) << why;
        for(const std::string& name : list_files(dir.path))
            EXPECT_TRUE(name == "config.ini" || name == "sub") << why << ": left " << name;
    }
};

TEST_F(ConfigSave, ReplacesTheFileWholeAndKeepsItsPermissions) {
    chmod(path.c_str(), 0640);
    ASSERT_TRUE(config_save_to(path.c_str())) << config_save_failure();
    EXPECT_STREQ(config_save_failure(), "");
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(list_files(dir.path), std::vector<std::string>{"config.ini"}) << "no temporary file is left";
    config_defaults(&settings);
    config_reload_from(path.c_str());
    EXPECT_EQ(settings.volume, 9);
}

TEST_F(ConfigSave, ALinkedFileIsWrittenWhereTheLinkPoints) {
    std::string real = dir.file("sub");
    mkdir(real.c_str(), 0755);
    std::string target = real + "/mine.ini";
    write_file(target, OLD_FILE);
    std::string link = dir.file("link.ini");
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    config_reload_from(link.c_str());
    settings.volume = 2;
    ASSERT_TRUE(config_save_to(link.c_str())) << config_save_failure();
    struct stat st;
    ASSERT_EQ(lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_NE(read_file(target).find("vol                            = 2"), std::string::npos);
}

TEST_F(ConfigSave, AReadOnlyFileIsLeftAlone) {
    chmod(path.c_str(), 0444);
    expect_failed_and_kept(config_save_to(path.c_str()), "read-only");
    EXPECT_NE(std::string(config_save_failure()).find("read-only"), std::string::npos) << config_save_failure();
}

TEST_F(ConfigSave, AMissingFolderFails) {
    std::string missing = dir.file("no/such/folder/config.ini");
    EXPECT_FALSE(config_save_to(missing.c_str()));
    EXPECT_NE(std::string(config_save_failure()).find("no/such/folder/config.ini"), std::string::npos);
    EXPECT_EQ(read_file(path), OLD_FILE);
}

TEST_F(ConfigSave, AFolderInPlaceOfTheFileFails) {
    std::string folder = dir.file("sub");
    mkdir(folder.c_str(), 0755);
    EXPECT_FALSE(config_save_to(folder.c_str()));
    EXPECT_NE(std::string(config_save_failure()).find("not a regular file"), std::string::npos);
}

// A full disk, as a file size limit far below what the save writes: the
// write fails part-way, and the cut file never replaces the old one.
TEST_F(ConfigSave, AFullDiskLeavesTheOldFile) {
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if(child == 0) {
        signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit = {256, 256};
        setrlimit(RLIMIT_FSIZE, &limit);
        _exit(config_save_to(path.c_str()) ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "the save ended the process";
    EXPECT_EQ(WEXITSTATUS(status), 1) << "the save reported success";
    expect_failed_and_kept(false, "file size limit");
}

// A save loop killed at a random moment leaves one whole file or the other.
TEST_F(ConfigSave, AKillDuringSavesLeavesTheOldOrTheNewFile) {
    settings.volume = 1;
    ASSERT_TRUE(config_save_to(path.c_str()));
    const std::string first = read_file(path);
    settings.volume = 2;
    ASSERT_TRUE(config_save_to(path.c_str()));
    const std::string second = read_file(path);
    ASSERT_NE(first, second);

    pid_t child = fork();
    ASSERT_GE(child, 0);
    if(child == 0) {
        log_set_level(LOG_WARN);
        for(int k = 0;; k++) {
            settings.volume = 1 + (k & 1);
            config_save_to(path.c_str());
        }
    }
    // Let it go round until both versions have been seen on disk.
    bool seen_first = false, seen_second = false;
    EXPECT_TRUE(wait_until([&] {
        std::string now = read_file(path);
        seen_first = seen_first || now == first;
        seen_second = seen_second || now == second;
        return seen_first && seen_second;
    }));
    kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    std::string left = read_file(path);
    EXPECT_TRUE(left == first || left == second) << left;

    // The next start sweeps what the killed save left (and what an older
    // version's save left as config.ini.tmp); a running client's stays.
    std::string mine = "config.ini." + std::to_string(getpid()) + ".tmp";
    std::string killed = "config.ini." + std::to_string(child) + ".tmp";
    write_file(dir.file("config.ini.tmp"), "stale");
    write_file(dir.file(killed), "stale");
    write_file(dir.file(mine), "in use");
    {
        InRunDir in(dir.path);
        config_reload();
    }
    std::vector<std::string> names = list_files(dir.path);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"config.ini", mine}));
}

} // namespace
