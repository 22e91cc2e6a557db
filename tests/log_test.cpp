/*
 * Drives the logger through its process-wide settings (output file, level, quiet flag, file limit)
 * and judges it by the text that comes out. Console text is captured from stderr; file text is
 * read back from a temporary directory. Tests that log to a file hand the logger an open FILE,
 * log, detach it, and only then close and read it. Because the settings outlive a test, the
 * fixture puts the common ones back after each test.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <regex>
#include <thread>

#include <sys/stat.h>

#include "harness.h"
#include "file.h"
#include "log.h"

namespace {

struct LogTest : ::testing::Test {
    TempDir dir;
    // Also runs after a failed ASSERT has ended a test early, so the next test does not inherit a
    // log file, a raised level or the quiet flag.
    void TearDown() override {
        log_set_fp(nullptr);
        log_set_level(LOG_TRACE);
        log_set_quiet(0);
    }
    // The parameter is a plain function pointer, so only lambdas without captures can be passed.
    // The capture must be closed before another begins, which is why the text is fetched here and
    // not by the caller.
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
    // Detaching comes before fclose so that the logger never holds a closed FILE. The fclose then
    // flushes the buffer, without which read_file could see a short text.
    log_set_fp(nullptr);
    fclose(f);
    std::string text = read_file(dir.file("log.txt"));
    // regex_match has to cover the whole text, so this also proves that exactly one line was
    // written. WARN is padded to five characters, then comes the separating space.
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
            // Four threads with 200 records each give the 800 lines expected below. Thread and
            // record numbers make every message different.
            for(int k = 0; k < 200; k++)
                log_info("thread %d record %d end", t, k);
        });
    // All threads must have ended before the file is detached and closed, since they log into it.
    for(auto& t : threads)
        t.join();
    log_set_fp(nullptr);
    fclose(f);
    std::string text = read_file(dir.file("log.txt"));
    std::regex line(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d INFO  \S+:\d+: thread \d record \d+ end)");
    int lines = 0;
    size_t start = 0;
    // Walks the text newline by newline. Two records mixed into one line fail the pattern, and a
    // last line without its newline is not counted, so the total would fall short.
    for(size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1) {
        EXPECT_TRUE(std::regex_match(text.substr(start, nl - start), line));
        lines++;
    }
    EXPECT_EQ(lines, 800);
}

// Outside text (a chat line, a name) must not forge a record or reach the
// terminal: one record is one line of printable ASCII.
TEST_F(LogTest, ControlAndHighBytesAreEscaped) {
    // Each pair holds the raw text and how it must appear. The backslash itself is doubled, so a
    // typed "\x0a" cannot be mistaken for an escaped newline.
    struct {
        const char* text;
        const char* logged;
    } cases[] = {
        {"a\nb", "a\\x0ab"},
        {"\x1b[2Jcleared", "\\x1b[2Jcleared"},
        {"tab\there\r", "tab\\x09here\\x0d"},
        {"back\\slash", "back\\\\slash"},
        {"caf\xc3\xa9 \x7f", "caf\\xc3\\xa9 \\x7f"},
    };
    for(const auto& c : cases) {
        ::testing::internal::CaptureStderr();
        log_info("chat: %s", c.text);
        std::string out = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(out.find(std::string("chat: ") + c.logged + "\n"), std::string::npos) << out;
        // The single newline is the one that ends the record; a raw one from "a\nb" would make
        // two.
        EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
    }
    char small[8];
    // An escape takes four characters. Eight bytes hold one escape and the terminator (5 bytes),
    // but two would need 9, so the second is dropped whole.
    log_escape("\x01\x02\x03", small, sizeof(small));
    EXPECT_STREQ(small, "\\x01") << "cut at a whole escape";
}

// A flood of one record writes a few, then once a second the count.
TEST_F(LogTest, RepeatedRecordsAreCountedNotWritten) {
    std::string path = dir.file("log.txt");
    FILE* f = fopen(path.c_str(), "w");
    log_set_fp(f);
    log_set_quiet(1);
    long sent = 0;
    std::string text;
    // Sends bursts of 1000 until the count line shows up in the file, since that line depends on
    // time and not on the number of records. The flush makes buffered lines visible to read_file.
    EXPECT_TRUE(wait_until([&] {
        for(int k = 0; k < 1000; k++, sent++)
            log_warn("Could not find a free thing!");
        fflush(f);
        text = read_file(path);
        return text.find("(repeated") != std::string::npos;
    }));
    log_warn("something else");
    log_set_fp(nullptr);
    fclose(f);
    text = read_file(path);
    std::smatch m;
    // The match keeps iterators into text, so text must stay unchanged until m[1] has been read.
    ASSERT_TRUE(std::regex_search(text, m, std::regex(R"(free thing! \(repeated (\d+) more times\)\n)"))) << text;
    EXPECT_GT(std::stol(m[1]), 100);
    EXPECT_LE(std::count(text.begin(), text.end(), '\n'), 8 + 3) << "of " << sent << " records: " << text;
    EXPECT_NE(text.find("something else"), std::string::npos);
}

TEST_F(LogTest, FileStopsAtTheDailyLimitWithOneNotice) {
    std::string path = dir.file("log.txt");
    // The file starts with 1001 bytes. If they did not count towards the limit of 4000, the file
    // could grow to about 5000 and break the upper bound of 4400 below.
    write_file(path, std::string(1000, 'x') + "\n");
    FILE* f = fopen(path.c_str(), "a");
    log_set_fp(f);
    log_set_quiet(1);
    log_set_file_limit(4000);
    // The message alone is at least 31 characters, so 200 of them (6200) are sure to pass the 2999
    // bytes left.
    for(int k = 0; k < 200; k++)
        log_info("line %d of a long stream of chat", k);
    // After the cap, each other kind of warning or error still gets its
    // first line; more of the same kind, and the chat, do not.
    for(int k = 0; k < 3; k++) {
        log_info("more chat %d", k);
        log_error("a new kind of error %d", k);
    }
    log_set_fp(nullptr);
    // TearDown does not restore the file limit, so it is done here, ahead of the ASSERT that could
    // leave the test early.
    log_set_file_limit(LOG_FILE_DAY_LIMIT);
    fclose(f);
    std::string text = read_file(path);
    EXPECT_LT(text.size(), 4000u + 400u);
    EXPECT_GT(text.size(), 3000u) << "what the file held counts";
    size_t notice = text.find("reached 4000 bytes today");
    ASSERT_NE(notice, std::string::npos) << text;
    // Searching from one past the first notice finds a second one if there is any.
    EXPECT_EQ(text.find("reached", notice + 1), std::string::npos);
    EXPECT_NE(text.find("a new kind of error 0"), std::string::npos) << text;
    EXPECT_EQ(text.find("a new kind of error 1"), std::string::npos) << text;
    EXPECT_EQ(text.find("more chat"), std::string::npos) << text;
}

// A fatal error repeated every frame (the window layer's errors are
// fatal) is rate-limited like warnings: a few lines, then a count.
TEST_F(LogTest, RepeatedFatalRecordsAreCountedToo) {
    // The loop relies on log_fatal returning to its caller; it records the error and does not end
    // the process.
    std::string out = console_of([] {
        for(int k = 0; k < 500; k++)
            log_fatal("the window system failed");
    });
    EXPECT_LE(std::count(out.begin(), out.end(), '\n'), 8) << out;
}

// The log file opens like every other file: a FIFO or a directory in its
// place is refused at once (never waiting for a reader), with the reason.
TEST_F(LogTest, TheLogFileIsARegularFileOrNothing) {
    std::string fifo = dir.file("fifo.log"), folder = dir.file("folder.log"), plain = dir.file("plain.log");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    ::testing::internal::CaptureStderr();
    // A plain blocking open of a FIFO for writing waits until a reader appears, so a wrong way of
    // opening would hang here and not fail.
    EXPECT_EQ(file_open_append(fifo.c_str()), nullptr);
    EXPECT_EQ(file_open_append(folder.c_str()), nullptr);
    std::string out = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(out.find("cannot write '" + fifo + "'"), std::string::npos) << out;
    EXPECT_NE(out.find("cannot write '" + folder + "'"), std::string::npos) << out;
    write_file(plain, "before\n");
    FILE* f = file_open_append(plain.c_str());
    ASSERT_NE(f, nullptr);
    EXPECT_GT(fprintf(f, "after\n"), 0);
    EXPECT_EQ(fclose(f), 0);
    EXPECT_EQ(read_file(plain), "before\nafter\n");
}

TEST(LogDeathTest, OutOfMemoryEndsWithStatusOne) {
    // The call runs in a child process, because it ends the process it runs in. The text is a
    // regular expression matched against the child's stderr, hence the escaped parentheses.
    EXPECT_EXIT(log_out_of_memory("somewhere", 42), ::testing::ExitedWithCode(1),
                "Critical error: memory allocation failed \\(somewhere:42\\)");
}

} // namespace
