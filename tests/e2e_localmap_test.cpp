// The client binary opens a generated map file named on the command line:
// first person above the map's centre, terrain below the horizon and sky
// above it, and the player walks with real key presses.

#include <gtest/gtest.h>

#include <regex>

#include "file.h"
#include "harness.h"

namespace {

bool is_sky(const std::array<uint8_t, 4>& p) {
    return std::abs(p[0] - 128) < 6 && std::abs(p[1] - 232) < 6 && p[2] > 248;
}

// Share of sampled pixels in rows [y0, y1) that are sky.
double sky_share(const Png& png, unsigned y0, unsigned y1) {
    int sky = 0, all = 0;
    for(unsigned y = y0; y < y1; y += 4)
        for(unsigned x = 0; x < png.width; x += 4, all++)
            sky += is_sky(png.pixel(x, y));
    return all ? (double)sky / all : 0;
}

TEST(E2eLocalMap, OpensAGeneratedMapInFirstPerson) {
    ClientRun client(800, 600);
    ASSERT_TRUE(client.xvfb.ok());
    write_file(client.run.file("config.ini"), "[client]\nxres = 640\nyres = 480\nwindowed = 1\n");
    ASSERT_TRUE(client.start({"-maps/meadow.vxl"}));
    ASSERT_TRUE(client.wait_log("Opened local map maps/meadow\\.vxl")) << client.log();
    ASSERT_TRUE(client.find_window()) << client.log();

    // The player falls onto the terrain and looks at the horizon: sky above,
    // ground below once the chunks near the camera are meshed.
    Png png;
    bool seen = client.screenshot_until(
        [](const Png& shot) { return sky_share(shot, 0, shot.height / 4) > 0.5 && sky_share(shot, shot.height * 3 / 4, shot.height) < 0.2; },
        &png);
    EXPECT_TRUE(seen) << "top sky " << sky_share(png, 0, png.height / 4) << ", bottom sky "
                      << sky_share(png, png.height * 3 / 4, png.height) << "\n"
                      << client.log();
    EXPECT_EQ(png.width, 640u);
    EXPECT_EQ(png.height, 480u);

    ASSERT_TRUE(client.close_window());
    int status = -1;
    ASSERT_TRUE(client.wait_exit(&status)) << client.log();
    EXPECT_EQ(status, 0) << client.log();
}

TEST(E2eLocalMap, CutOffMapStillOpens) {
    ClientRun client(800, 600);
    ASSERT_TRUE(client.xvfb.ok());
    std::string map = read_file(CUBEWARD_RUN_DIR "/maps/meadow.vxl");
    ASSERT_GT(map.size(), 1000u);
    write_file(client.run.file("half.vxl"), map.substr(0, map.size() / 2));
    // Named as it is, without the leading dash.
    ASSERT_TRUE(client.start({"half.vxl"}));
    ASSERT_TRUE(client.wait_log("half\\.vxl is not a whole map")) << client.log();
    ASSERT_TRUE(client.wait_log("Opened local map half\\.vxl")) << client.log();
    ASSERT_TRUE(client.find_window()) << client.log();
    ASSERT_TRUE(client.close_window());
    int status = -1;
    ASSERT_TRUE(client.wait_exit(&status)) << client.log();
    EXPECT_EQ(status, 0) << client.log();
}

TEST(E2eLocalMap, StartedByPathFromAnotherFolder) {
    ClientRun client(800, 600);
    ASSERT_TRUE(client.xvfb.ok());
    TempDir elsewhere;
    write_file(elsewhere.file("here.vxl"), read_file(CUBEWARD_RUN_DIR "/maps/meadow.vxl"));
    client.cwd = elsewhere.path;
    // The map is named relative to the folder the client was started in;
    // the configuration and the assets are found beside the executable.
    ASSERT_TRUE(client.start({"here.vxl"}));
    ASSERT_TRUE(client.wait_log("Opened local map .*here\\.vxl")) << client.log();
    ASSERT_TRUE(client.find_window()) << client.log();
    EXPECT_EQ(client.log().find("cannot read 'config.ini'"), std::string::npos) << client.log();
    EXPECT_EQ(client.log().find("refused"), std::string::npos) << client.log();
    EXPECT_FALSE(list_files(client.run.file("logs")).empty());
    EXPECT_FALSE(file_exists(elsewhere.file("logs").c_str()));
    ASSERT_TRUE(client.close_window());
    int status = -1;
    ASSERT_TRUE(client.wait_exit(&status)) << client.log();
    EXPECT_EQ(status, 0) << client.log();
}

} // namespace
