/*
 * Runs the file loaders on files written into a temporary directory, and the buffer helpers on
 * byte arrays held in memory. A loaded file comes back as a heap buffer with one NUL after its
 * contents, which the test that asked for it frees. Failure takes two forms: file_read returns
 * null and logs a reason to stderr, while file_load ends the process, so that case runs as a death
 * test.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "file.h"
#include "harness.h"

TEST(File, LoadAppendsNulAndReportsSize) {
    TempDir dir;
    // The explicit length keeps the embedded NUL; built from the bare literal, the string would
    // stop after "ab".
    write_file(dir.file("a.bin"), std::string("ab\0c", 4));
    size_t size = 99;
    char* data = (char*)file_load_size(dir.file("a.bin").c_str(), &size);
    EXPECT_EQ(size, 4u);
    EXPECT_EQ(std::string(data, 5), std::string("ab\0c\0", 5));
    free(data);
}

TEST(File, EmptyFileIsOneNul) {
    TempDir dir;
    write_file(dir.file("empty"), "");
    char* data = (char*)file_load(dir.file("empty").c_str());
    EXPECT_EQ(data[0], '\0');
    free(data);
}

TEST(File, Exists) {
    TempDir dir;
    write_file(dir.file("x"), "1");
    EXPECT_TRUE(file_exists(dir.file("x").c_str()));
    EXPECT_FALSE(file_exists(dir.file("y").c_str()));
}

// Nothing but a regular file within the limit is read, and nothing blocks:
// a FIFO without a writer would hang a plain open.
TEST(File, ReadRefusesWhatIsNotARegularFileOfItsSize) {
    TempDir dir;
    std::string fifo = dir.file("fifo"), folder = dir.file("folder"), zero = dir.file("zero"),
                big = dir.file("big"), small = dir.file("small");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    // Opening follows the link, so the refusal has to come from the endless device behind it.
    ASSERT_EQ(symlink("/dev/zero", zero.c_str()), 0);
    // One byte over the limit of 100 passed below; the small file sits exactly on it and must
    // still load.
    write_file(big, std::string(101, 'b'));
    write_file(small, std::string(100, 's'));
    struct {
        std::string path, reason;
    } refused[] = {{fifo, "not a regular file"},
                   {folder, "a directory"},
                   {zero, "not a regular file"},
                   {big, "larger than"},
                   {dir.file("missing"), "No such file"}};
    for(const auto& r : refused) {
        ::testing::internal::CaptureStderr();
        size_t size = 7;
        EXPECT_EQ(file_read(r.path.c_str(), 100, &size), nullptr) << r.path;
        // Ends this round's capture, as gtest permits only one stderr capture at a time.
        std::string log = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(log.find("cannot read '" + r.path + "': "), std::string::npos) << log;
        EXPECT_NE(log.find(r.reason), std::string::npos) << log;
    }
    size_t size = 0;
    char* data = (char*)file_read(small.c_str(), 100, &size);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(size, 100u);
    EXPECT_EQ(data[100], '\0');
    free(data);
}

TEST(FileDeathTest, MissingFileEndsTheProcess) {
    EXPECT_EXIT(file_load("/nonexistent/cubeward/file"), ::testing::ExitedWithCode(1),
                "ERROR: failed to open '/nonexistent/cubeward/file', exiting");
}

TEST(File, LittleEndianReadersNeedNoAlignment) {
    // Offset 1 holds 78 56 34 12, read as 0x12345678; offset 5 holds 0x3F800000, the float 1.0;
    // offset 9 holds 0xFFFFFFFE, which is -2 when signed. The leading byte makes these offsets
    // odd.
    const unsigned char bytes[] = {0xFF, 0x78, 0x56, 0x34, 0x12, 0x00, 0x00, 0x80, 0x3F, 0xFE, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(buffer_read32(bytes, 1), 0x12345678);
    EXPECT_EQ(buffer_read16(bytes, 1), 0x5678);
    EXPECT_EQ(buffer_read8(bytes, 0), 0xFF);
    EXPECT_FLOAT_EQ(buffer_readf(bytes, 5), 1.0F);
    EXPECT_EQ(buffer_read32(bytes, 9), -2);
}

TEST(File, CopyTextCutsToTheBufferAndTerminates) {
    char dest[6];
    // Filled with non-zero bytes so that a missing terminator would show in the comparison.
    memset(dest, 'x', sizeof(dest));
    buffer_copy_text(dest, "abc", sizeof(dest));
    EXPECT_STREQ(dest, "abc");
    buffer_copy_text(dest, "abcdefgh", sizeof(dest));
    EXPECT_STREQ(dest, "abcde");
    // A source with no terminator within the buffer's size is read no further.
    const char unterminated[6] = {'1', '2', '3', '4', '5', '6'};
    buffer_copy_text(dest, unterminated, sizeof(dest));
    EXPECT_STREQ(dest, "12345");
    // A size of 1 has room for the terminator alone, which must replace the "12345" left from
    // before.
    buffer_copy_text(dest, "", 1);
    EXPECT_STREQ(dest, "");
}
