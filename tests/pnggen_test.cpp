// The image generator is deterministic: a second run writes exactly the
// files the build put in the run directory, and every file it names is one
// that texture_init loads.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "harness.h"
#include "texture.h"

TEST(Pnggen, SecondRunWritesTheSameBytes) {
    TempDir dir;
    std::string command = std::string(CUBEWARD_TOOLS_DIR) + "/pnggen " + dir.path;
    ASSERT_EQ(system(command.c_str()), 0) << command;
    for(const texture_file& file : texture_files) {
        std::string again = read_file(dir.file(file.path));
        std::string built = read_file(std::string(CUBEWARD_RUN_DIR) + "/" + file.path);
        ASSERT_FALSE(again.empty()) << file.path;
        EXPECT_TRUE(again == built) << file.path << " differs between runs";
    }
}

TEST(Pnggen, RefusesAMissingArgument) {
    std::string command = std::string(CUBEWARD_TOOLS_DIR) + "/pnggen 2>/dev/null";
    EXPECT_NE(system(command.c_str()), 0);
}
