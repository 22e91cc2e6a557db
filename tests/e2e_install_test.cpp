// The installed programs: the build installed into a temporary DESTDIR, the
// installed cubeward started with HOME and the XDG folders in a temporary
// folder and no settings anywhere. It makes its settings, log, map cache
// and screenshot in the XDG folders, writes nothing under the install
// prefix or in the folder it was started from, shows the server browser,
// and joins the installed practice server, which finds its maps installed.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "harness.h"

namespace fs = std::filesystem;

namespace {

// Every entry under `root` with its size and modification time: two equal
// listings mean nothing was added, removed or rewritten.
std::vector<std::string> listing(const std::string& root) {
    std::vector<std::string> out;
    std::error_code error;
    for(const auto& entry : fs::recursive_directory_iterator(root, error)) {
        struct stat st;
        if(lstat(entry.path().c_str(), &st) != 0)
            continue;
        out.push_back(entry.path().string() + " " + std::to_string(st.st_size) + " " +
                      std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec));
    }
    std::sort(out.begin(), out.end());
    return out;
}

// A loopback address of this run's own, so that practice servers of other
// tests neither answer this browser nor take its port.
std::string own_loopback_address() {
    unsigned pid = (unsigned)getpid();
    return "127.78." + std::to_string((pid >> 8) & 255) + "." + std::to_string(pid % 254 + 1);
}

TEST(E2eInstall, TheInstalledClientKeepsThePlayersFilesInTheXdgFoldersAndJoinsTheInstalledServer) {
    TempDir dest;
    SpawnOptions install;
    install.env = {"DESTDIR=" + dest.path};
    install.output_path = dest.file("install.log");
    ASSERT_EQ(run_command({CUBEWARD_CMAKE, "--install", CUBEWARD_BUILD_DIR, "--prefix", "/usr"}, nullptr, install), 0)
        << read_file(dest.file("install.log"));
    const std::string prefix = dest.path + "/usr", data = prefix + "/share/cubeward";
    for(const char* file : {"bin/cubeward", "bin/cubeward-practice", "share/cubeward/config.ini",
                            "share/cubeward/maps/meadow.vxl", "share/applications/org.cubeward.cubeward.desktop",
                            "share/icons/hicolor/48x48/apps/cubeward.png", "share/man/man6/cubeward.6.gz"})
        EXPECT_TRUE(fs::exists(prefix + "/" + file)) << file;
    const std::vector<std::string> installed = listing(prefix);

    // The installed practice server, found from its installed folder.
    std::string address = own_loopback_address();
    ChildProcess server;
    SpawnOptions server_options;
    server_options.output_path = dest.file("practice.log");
    ASSERT_TRUE(server.start({prefix + "/bin/cubeward-practice", "--bind", address, "--port", "0", "--bots", "1",
                              "--map", data + "/maps/meadow.vxl"},
                             server_options));
    std::vector<std::string> ready;
    ASSERT_TRUE(server.wait_output("practice server '[^']*' on [0-9.]+ port ([0-9]+)", HARNESS_TIMEOUT, &ready))
        << server.output();

    TempDir home, elsewhere;
    const std::string config = home.file("cfg"), cache = home.file("cch"), state = home.file("st"),
                      share = home.file("dat");
    const std::vector<std::string> xdg = {"HOME=" + home.path, "XDG_CONFIG_HOME=" + config, "XDG_CACHE_HOME=" + cache,
                                          "XDG_STATE_HOME=" + state, "XDG_DATA_HOME=" + share};

    // --help names the program and the folders it would use, and makes none.
    SpawnOptions help;
    help.env = xdg;
    help.env.push_back("DISPLAY=");
    help.cwd = elsewhere.path;
    std::string usage;
    ASSERT_EQ(run_command({prefix + "/bin/cubeward", "--help"}, &usage, help), 0) << usage;
    for(const std::string& line : {std::string("Usage: cubeward                     [server browser]\n"),
                                   std::string("Mode: installed\n"), "  assets:      " + data + "\n",
                                   "  settings:    " + config + "/cubeward/config.ini\n",
                                   "  map cache:   " + cache + "/cubeward\n", "  logs:        " + state + "/cubeward\n",
                                   "  screenshots: " + share + "/cubeward/screenshots\n",
                                   "  recordings:  " + share + "/cubeward/demos\n"})
        EXPECT_NE(usage.find(line), std::string::npos) << line << usage;
    EXPECT_TRUE(list_files(home.path).empty());

    ClientRun client(1024, 768);
    ASSERT_TRUE(client.xvfb.ok());
    client.program = prefix + "/bin/cubeward";
    client.cwd = elsewhere.path;
    ASSERT_TRUE(client.start({}, xdg));
    // The first lines name the mode and the folders.
    ASSERT_TRUE(client.wait_log("Running installed: assets in " + data)) << client.log();
    EXPECT_NE(client.log().find("Settings " + config + "/cubeward/config.ini, map cache " + cache +
                                "/cubeward, logs " + state + "/cubeward"),
              std::string::npos)
        << client.log();
    EXPECT_NE(client.log().find("Created " + config + "/cubeward/config.ini from the shipped settings"),
              std::string::npos)
        << client.log();
    ASSERT_TRUE(client.find_window()) << client.log();

    // The server browser, with its assets read from the installed folder:
    // the dark panel in the middle of the drifting background.
    Png png;
    auto browser = [](const Png& shot) {
        std::array<uint8_t, 4> panel = shot.pixel(shot.width / 2, shot.height * 2 / 3);
        return shot.width == 800 && panel[0] + panel[1] + panel[2] < 3 * 70;
    };
    ASSERT_TRUE(client.screenshot_until(browser, &png)) << client.log();
    EXPECT_EQ(client.log().find("could not"), std::string::npos) << client.log();

    // A first start without a name asks for one: Enter keeps the suggestion,
    // and the settings keep it.
    std::vector<std::string> suggested;
    ASSERT_TRUE(client.wait_log("Asking for a name \\(suggested (Player[0-9]{4})\\)", HARNESS_TIMEOUT, &suggested))
        << client.log();
    ASSERT_TRUE(client.key("Return"));
    ASSERT_TRUE(client.wait_log("Name set to " + suggested[1])) << client.log();
    EXPECT_NE(read_file(config + "/cubeward/config.ini").find("= " + suggested[1] + "\r\n"), std::string::npos);

    // The address typed into the browser's line joins the installed server.
    const std::string target = "cbx://" + address + ":" + ready[1];
    ASSERT_TRUE(client.type(target));
    ASSERT_TRUE(client.key("Return"));
    ASSERT_TRUE(client.wait_log("map data was [0-9]+ bytes")) << client.log();
    ASSERT_TRUE(server.wait_output("player [0-9]+ connected")) << server.output();
    ASSERT_TRUE(wait_until([&] { return !list_files(cache + "/cubeward").empty(); })) << client.log();

    // The installed server finds /map's maps in the installed data folder:
    // the match restarts on it and the client gets the map again.
    ASSERT_TRUE(client.key("1"));
    ASSERT_TRUE(client.key("1"));
    ASSERT_TRUE(server.wait_output("joins team 0")) << server.output();
    ASSERT_TRUE(client.key("t"));
    ASSERT_TRUE(client.type("/map meadow"));
    ASSERT_TRUE(client.key("Return"));
    ASSERT_TRUE(server.wait_output("changing the map to meadow")) << server.output();
    ASSERT_TRUE(wait_until([&] {
        std::string text = client.log();
        size_t first = text.find("map data was");
        return first != std::string::npos && text.find("map data was", first + 1) != std::string::npos;
    })) << server.output() << client.log();
    EXPECT_EQ(server.output().find("no map called"), std::string::npos) << server.output();

    ASSERT_TRUE(client.close_window());
    int status = -1;
    ASSERT_TRUE(client.wait_exit(&status)) << client.log();
    EXPECT_EQ(status, 0) << client.log();

    // The player's files, each in its XDG folder, and nothing else in HOME.
    EXPECT_NE(read_file(config + "/cubeward/config.ini").find("last_address"), std::string::npos);
    EXPECT_NE(read_file(config + "/cubeward/config.ini").find(address), std::string::npos) << "the joined address was saved";
    std::vector<std::string> logs = list_files(state + "/cubeward");
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_NE(read_file(state + "/cubeward/" + logs[0]).find("Running installed"), std::string::npos);
    std::vector<std::string> maps = list_files(cache + "/cubeward");
    ASSERT_EQ(maps.size(), 1u);
    EXPECT_NE(maps[0].find(".vxl"), std::string::npos) << maps[0];
    EXPECT_FALSE(list_files(share + "/cubeward/screenshots").empty());
    EXPECT_EQ(list_files(home.path), (std::vector<std::string> {"cch", "cfg", "dat", "st"}));

    // Nothing written beside the executable, under the prefix, or where it
    // was started.
    EXPECT_EQ(listing(prefix), installed);
    EXPECT_TRUE(list_files(elsewhere.path).empty());
}

} // namespace
