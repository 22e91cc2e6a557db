// The real client binary on its own X display: start-up report, a real F5
// press that writes a screenshot on release, a clean close, and the
// command line.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "file.h"
#include "harness.h"

namespace {

TEST(E2eClient, StartsTakesAScreenshotOnF5AndClosesCleanly) {
    ClientRun client;
    ASSERT_TRUE(client.xvfb.ok()) << "Xvfb did not start";
    write_file(client.run.file("config.ini"), "[client]\nxres = 640\nyres = 480\nwindowed = 1\nshow_news = 1\n");
    ASSERT_TRUE(client.start());

    ASSERT_TRUE(client.wait_log("Vendor: \\S")) << client.log();
    ASSERT_TRUE(client.wait_log("Renderer: \\S")) << client.log();
    ASSERT_TRUE(client.wait_log("Version: \\d")) << client.log();
    ASSERT_TRUE(client.find_window()) << client.log();
    int width = 0, height = 0;
    ASSERT_TRUE(client.window_size(&width, &height));
    EXPECT_EQ(width, 640);
    EXPECT_EQ(height, 480);

    // Holding the key writes nothing: the screenshot is taken on release.
    ASSERT_TRUE(client.key_down("F5"));
    EXPECT_FALSE(client.wait_log("Saved screenshot", 1.0));
    EXPECT_TRUE(list_files(client.run.file("screenshots")).empty());
    ASSERT_TRUE(client.key_up("F5"));

    std::vector<std::string> match;
    ASSERT_TRUE(client.wait_log("Saved screenshot as (screenshots/[0-9]+\\.png)", HARNESS_TIMEOUT, &match))
        << client.log();
    std::string path = client.run.file(match[1]);
    ASSERT_TRUE(wait_for_file(path));
    Png png;
    ASSERT_TRUE(png.load(path));
    EXPECT_EQ((int)png.width, width);
    EXPECT_EQ((int)png.height, height);
    // The server browser: the dark panel in the middle, the grey drifting
    // background at the sides; nothing of the sky's colour.
    auto sky = [](std::array<uint8_t, 4> p) { return std::abs(p[0] - 128) < 3 && std::abs(p[1] - 232) < 3 && p[2] > 250; };
    for(auto [x, y] : {std::pair{0u, 0u}, {png.width - 1, png.height - 1}, {png.width / 2, png.height / 3}}) {
        EXPECT_FALSE(sky(png.pixel(x, y))) << x << "," << y;
        EXPECT_EQ(png.pixel(x, y)[3], 255) << x << "," << y;
    }
    std::array<uint8_t, 4> panel = png.pixel(png.width / 2, png.height * 2 / 3);
    EXPECT_LT(panel[0] + panel[1] + panel[2], 3 * 70) << "the panel darkens the background";
    EXPECT_EQ(list_files(client.run.file("screenshots")).size(), 1u);

    ASSERT_TRUE(client.close_window());
    int status = -1;
    ASSERT_TRUE(client.wait_exit(&status)) << client.log();
    EXPECT_EQ(status, 0) << client.log();
    EXPECT_EQ(client.log().find("Major error"), std::string::npos) << client.log();

    // The daily log file got the same records.
    std::vector<std::string> logs = list_files(client.run.file("logs"));
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_NE(read_file(client.run.file("logs/" + logs[0])).find("Game started!"), std::string::npos);
}

// The answers come before any window, log file, configuration or asset:
// no display and a folder without the client's files.
TEST(E2eClient, HelpAndVersionAnswerWithoutADisplayFromAnyFolder) {
    TempDir elsewhere;
    mkdir(elsewhere.file("logs").c_str(), 0755);
    SpawnOptions options;
    options.cwd = elsewhere.path;
    options.env = {"DISPLAY="};
    const std::string client = CUBEWARD_RUN_DIR "/client";
    std::string out;
    ASSERT_EQ(run_command({client, "--help"}, &out, options), 0) << out;
    for(const char* line : {"Usage: client                     [server browser]\n",
                            "       client -cbx://<ip>:<port>  [custom address]\n",
                            "       client <file.vxl>          [local map]\n", "--version"})
        EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
    out.clear();
    ASSERT_EQ(run_command({client, "--version"}, &out, options), 0) << out;
    EXPECT_EQ(out, "Cubeward 0.1.3\n");
    EXPECT_TRUE(list_files(elsewhere.file("logs")).empty()) << "no log file was opened";
}

// The run command started twice at once: the builds take turns (both
// succeed), and each start has a practice server of its own on its own
// port with its own log. The client is asked only for its version, so the
// run ends as soon as the server listens.
TEST(E2eClient, TwoRunCommandsAtOnceBuildInTurnAndStartTheirOwnServers) {
    TempDir outputs;
    ChildProcess runs[2];
    for(int k = 0; k < 2; k++) {
        SpawnOptions options;
        options.env = {"CUBEWARD_BUILD_DIR=" CUBEWARD_BUILD_DIR, "DISPLAY="};
        options.output_path = outputs.file("run" + std::to_string(k) + ".txt");
        ASSERT_TRUE(runs[k].start({"bash", CUBEWARD_SOURCE_DIR "/tools/run.sh", "--version"}, options));
    }
    std::vector<std::string> ports;
    for(ChildProcess& run : runs) {
        int status = -1;
        ASSERT_TRUE(run.wait_exit(&status, 120)) << run.output();
        EXPECT_EQ(status, 0) << run.output();
        std::vector<std::string> match;
        ASSERT_TRUE(run.wait_output("practice server on port ([0-9]+)", 1, &match)) << run.output();
        EXPECT_NE(run.output().find("Cubeward 0.1.3"), std::string::npos) << run.output();
        ports.push_back(match[1]);
    }
    EXPECT_NE(ports[0], ports[1]) << "one port each";
    for(const std::string& port : ports) {
        std::string log = CUBEWARD_RUN_DIR "/logs/practice-" + port + ".log";
        EXPECT_NE(read_file(log).find("practice server '"), std::string::npos) << log;
        unlink(log.c_str());
    }
}

// A port taken by another program after the run command looked at it: a
// connected UDP socket holds 127.0.0.1:P, which the look at listening
// sockets does not see, so the command picks P, its server cannot listen
// there, and it goes on to the next port instead of failing.
TEST(E2eClient, ARunCommandWhoseFirstPortIsTakenUnseenTakesTheNext) {
    int held = -1, taken = 0;
    for(int port = 32880; port <= 32889 && held < 0; port++) {
        int fd = socket(AF_INET, SOCK_DGRAM, 0);
        ASSERT_GE(fd, 0);
        sockaddr_in at = {};
        at.sin_family = AF_INET;
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        at.sin_port = htons((uint16_t)port);
        sockaddr_in peer = at;
        peer.sin_port = htons(9);
        if(bind(fd, (sockaddr*)&at, sizeof(at)) == 0 && connect(fd, (sockaddr*)&peer, sizeof(peer)) == 0) {
            held = fd;
            taken = port;
        } else {
            close(fd);
        }
    }
    ASSERT_GE(held, 0) << "no port of the range free";
    std::string failed = CUBEWARD_RUN_DIR "/logs/practice-" + std::to_string(taken) + ".log";
    unlink(failed.c_str()); // from an earlier run
    TempDir outputs;
    ChildProcess run;
    SpawnOptions options;
    options.env = {"CUBEWARD_BUILD_DIR=" CUBEWARD_BUILD_DIR, "DISPLAY="};
    options.output_path = outputs.file("run.txt");
    ASSERT_TRUE(run.start({"bash", CUBEWARD_SOURCE_DIR "/tools/run.sh", "--version"}, options));
    int status = -1;
    bool ended = run.wait_exit(&status, 120);
    close(held);
    ASSERT_TRUE(ended) << run.output();
    EXPECT_EQ(status, 0) << run.output();
    std::vector<std::string> match;
    ASSERT_TRUE(run.wait_output("practice server on port ([0-9]+)", 1, &match)) << run.output();
    EXPECT_NE(match[1], std::to_string(taken)) << run.output();
    EXPECT_FALSE(file_exists(failed.c_str())) << "the failed try leaves no log";
    unlink((CUBEWARD_RUN_DIR "/logs/practice-" + match[1] + ".log").c_str());
}

TEST(E2eClient, AnAddressThatCannotBeReachedExitsOneWithTheErrorLine) {
    // "--helpx" only begins with the option and "-help" is the single-dash
    // form: both are addresses.
    // An address typed without the dash is tried whole.
    const struct {
        const char* argument;
        const char* tried;
    } cases[] = {
        {"-cbx://127.0.0.1:1", "cbx://127.0.0.1:1"},
        {"cbx://127.0.0.1:1", "cbx://127.0.0.1:1"},
        {"--helpx", nullptr},
        {"-help", nullptr},
        {"", nullptr},
    };
    for(const auto& c : cases) {
        ClientRun client;
        ASSERT_TRUE(client.xvfb.ok());
        ASSERT_TRUE(client.start({c.argument}));
        int status = -1;
        ASSERT_TRUE(client.wait_exit(&status)) << client.log();
        EXPECT_EQ(status, 1) << c.argument << "\n" << client.log();
        EXPECT_NE(client.log().find("Error: Connection failed (use --help for instructions)"), std::string::npos)
            << c.argument << "\n" << client.log();
        EXPECT_EQ(client.log().find("Usage:"), std::string::npos) << c.argument;
        if(c.tried) {
            EXPECT_NE(client.log().find(std::string("Could not join ") + c.tried), std::string::npos)
                << c.argument << "\n" << client.log();
        }
    }
}

} // namespace

namespace {

// The quickest way through start-up and the exit handler: an empty
// argument is no address, so the client exits at once after starting.
const char* const QUICK_EXIT = "";

// A stand-in for the desktop's page opener on PATH: it writes how many
// arguments it got and each one on its own line.
void install_fake_opener(const TempDir& bin, const std::string& record) {
    std::string script = "#!/bin/sh\n{ echo \"$#\"; for a in \"$@\"; do echo \"$a\"; done; } > '" + record + ".tmp'\n"
                         "mv '" + record + ".tmp' '" + record + "'\n";
    write_file(bin.file("xdg-open"), script);
    chmod(bin.file("xdg-open").c_str(), 0755);
}

bool file_exists_now(const std::string& path) {
    return access(path.c_str(), F_OK) == 0;
}

std::string path_with(const TempDir& bin) {
    const char* path = getenv("PATH");
    return "PATH=" + bin.path + ":" + (path ? path : "/usr/bin:/bin");
}

TEST(E2eClient, NewsPageGoesToTheOpenerAsOneArgumentAtExit) {
    ClientRun client;
    ASSERT_TRUE(client.xvfb.ok());
    TempDir bin;
    std::string record = bin.file("opened.txt");
    install_fake_opener(bin, record);
    // Characters a shell would act on must arrive untouched.
    const std::string url = "http://127.0.0.1/news?a=1&b=$(touch pwned)`x` \"q\"";
    write_file(client.run.file("config.ini"), "[client]\nshow_news = 1\nnews_url = " + url + "\n");
    ASSERT_TRUE(client.start({QUICK_EXIT}, {path_with(bin)}));
    int status = -1;
    ASSERT_TRUE(client.wait_exit(&status)) << client.log();
    EXPECT_EQ(status, 1);
    ASSERT_TRUE(wait_for_file(record)) << client.log();
    EXPECT_EQ(read_file(record), "1\n" + url + "\n");
    std::vector<std::string> files = list_files(client.run.path());
    EXPECT_EQ(std::find(files.begin(), files.end(), "pwned"), files.end());
    EXPECT_NE(client.log().find("Opening http"), std::string::npos);
}

TEST(E2eClient, NewsPageIsNotOpenedWhenSwitchedOffEmptyOrNotAWebAddress) {
    struct {
        const char* config;
        bool refused; // a web address was asked for but this is none
    } cases[] = {
        {"[client]\nshow_news = 0\nnews_url = http://127.0.0.1/news\n", false},
        {"[client]\nshow_news = 1\n", false},
        {"[client]\nshow_news = 1\nnews_url = --help\n", true},
        {"[client]\nshow_news = 1\nnews_url = file:///etc/passwd\n", true},
    };
    for(const auto& [config, refused] : cases) {
        ClientRun client;
        ASSERT_TRUE(client.xvfb.ok());
        TempDir bin;
        std::string record = bin.file("opened.txt");
        install_fake_opener(bin, record);
        write_file(client.run.file("config.ini"), config);
        ASSERT_TRUE(client.start({QUICK_EXIT}, {path_with(bin)}));
        int status = -1;
        ASSERT_TRUE(client.wait_exit(&status)) << client.log();
        EXPECT_EQ(status, 1) << config;
        // The opener is started (and logged) before the exit, so the
        // finished log tells whether it was.
        std::string log = client.log();
        EXPECT_EQ(log.find("Opening http"), std::string::npos) << config << log;
        if(refused)
            EXPECT_NE(log.find("not opening"), std::string::npos) << config << log;
        else
            EXPECT_EQ(log.find("not opening"), std::string::npos) << config << log;
        EXPECT_FALSE(file_exists_now(record)) << config;
    }
}

} // namespace
