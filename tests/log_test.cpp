#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <thread>

#include "harness.h"
#include "log.h"

namespace {

struct LogTest : ::testing::Test {
    TempDir dir;
    void TearDown() override {
        log_set_fp(nullptr);
        log_set_level(LOG_TRACE);
        log_set_quiet(0);
    }
    std::string console_of(void (*body)()) {
        ::testing::internal::CaptureStderr();
        body();
        return ::testing::internal::GetCapturedStderr();
    }
};

TEST_F(LogTest, ConsoleLinesUpLevelNames) {
    std::string out = console_of([] {
        log_warn("careful %d", 3);
        log_error("bad");
        log_info("fine");
    });
    // Not a terminal here, so no colour codes.
    EXPECT_TRUE(std::regex_search(out, std::regex(R"(^\d\d:\d\d:\d\d WARN  .*log_test\.cpp:\d+: careful 3\n)")))
        << out;
    EXPECT_TRUE(std::regex_search(out, std::regex(R"(\d\d:\d\d:\d\d ERROR .*log_test\.cpp:\d+: bad\n)"))) << out;
    EXPECT_TRUE(std::regex_search(out, std::regex(R"(\d\d:\d\d:\d\d INFO  .*: fine\n)"))) << out;
}

TEST_F(LogTest, FileGetsFullDateAndPaddedLevel) {
    FILE* f = fopen(dir.file("log.txt").c_str(), "w");
    log_set_fp(f);
    log_set_quiet(1);
    log_warn("to the file");
    log_set_fp(nullptr);
    fclose(f);
    std::string text = read_file(dir.file("log.txt"));
    EXPECT_TRUE(std::regex_match(
        text, std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d WARN  .*log_test\.cpp:\d+: to the file\n)")))
        << text;
}

TEST_F(LogTest, LevelFilters) {
    log_set_level(LOG_INFO);
    std::string out = console_of([] {
        log_debug("hidden");
        log_info("shown");
    });
    EXPECT_EQ(out.find("hidden"), std::string::npos);
    EXPECT_NE(out.find("shown"), std::string::npos);
}

TEST_F(LogTest, RecordsFromThreadsStayWhole) {
    FILE* f = fopen(dir.file("log.txt").c_str(), "w");
    log_set_fp(f);
    log_set_quiet(1);
    std::vector<std::thread> threads;
    for(int t = 0; t < 4; t++)
        threads.emplace_back([t] {
            for(int k = 0; k < 200; k++)
                log_info("thread %d record %d end", t, k);
        });
    for(auto& t : threads)
        t.join();
    log_set_fp(nullptr);
    fclose(f);
    std::string text = read_file(dir.file("log.txt"));
    std::regex line(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d INFO  \S+:\d+: thread \d record \d+ end)");
    int lines = 0;
    size_t start = 0;
    for(size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1) {
        EXPECT_TRUE(std::regex_match(text.substr(start, nl - start), line));
        lines++;
    }
    EXPECT_EQ(lines, 800);
}

TEST(LogDeathTest, OutOfMemoryEndsWithStatusOne) {
    EXPECT_EXIT(log_out_of_memory("somewhere", 42), ::testing::ExitedWithCode(1),
                "Critical error: memory allocation failed \\(somewhere:42\\)");
}

} // namespace
