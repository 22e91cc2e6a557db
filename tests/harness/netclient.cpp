/*
 * Runs the network module inside the test process against a scripted server on loopback. The
 * module starts once per process and outlives each test, so TearDown has to put the shared globals
 * back. The pumps call network_update on the caller's own thread, so a test waits by pumping, not
 * by sleeping.
 */
#include "netclient.h"

#include <chrono>
#include <thread>
#include <unistd.h>

#include "demo_record.h"
#include "hud.h"
#include "log.h"
#include "map.h"
#include "network.h"
#include "player.h"

namespace {

double seconds_now() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

} // namespace

LogCapture::LogCapture() {
    file = tmpfile();
    log_set_fp(file);
}

LogCapture::~LogCapture() {
    // The logger lets go of the file first, so it never holds a pointer to a closed one.
    log_set_fp(nullptr);
    if(file)
        fclose(file);
}

std::string LogCapture::text() {
    if(!file)
        return "";
    fflush(file);
    long end = ftell(file);
    std::string out((size_t)(end > 0 ? end : 0), '\0');
    rewind(file);
    size_t got = fread(out.data(), 1, out.size(), file);
    out.resize(got);
    // Reading moved the shared file position; going back to the end makes the logger's next line
    // append.
    fseek(file, 0, SEEK_END);
    return out;
}

bool pump_until(const std::function<bool()>& cond, double seconds) {
    double end = seconds_now() + seconds;
    // The condition is tested before the deadline, so one that already holds succeeds even with
    // zero seconds.
    while(!cond()) {
        if(seconds_now() > end)
            return false;
        network_update();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

void pump_for(double seconds) {
    double end = seconds_now() + seconds;
    while(seconds_now() < end) {
        network_update();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void NetworkTest::SetUpTestSuite() {
    netclient_start();
}

void netclient_start() {
    static bool started = false;
    if(started)
        return;
    started = true;
    map_init();
    players_clear_all();
    network_init();
    // What the start-up registers with the link: the screens' return to
    // the browser and the recorder.
    hud_init();
    demo_record_init();
}

void NetworkTest::SetUp() {
    char cwd[4096];
    previous_dir = getcwd(cwd, sizeof(cwd)) ? cwd : ".";
    ASSERT_EQ(chdir(dir.path.c_str()), 0);
    ASSERT_TRUE(server.start(0));
    ASSERT_GT(server.port(), 0);
}

void NetworkTest::TearDown() {
    // The client leaves while its server is still running; only then is the server stopped and the
    // player state cleared.
    network_disconnect();
    network_logged_in = 0;
    server.stop();
    players_clear_all();
    local_player_id = 0;
    if(chdir(previous_dir.c_str()) != 0)
        ADD_FAILURE() << "cannot return to " << previous_dir;
}

std::string NetworkTest::address() const {
    return "cbx://127.0.0.1:" + std::to_string(server.port());
}

std::vector<TestServerMessage> NetworkTest::sent(uint8_t id) {
    std::vector<TestServerMessage> out;
    for(auto& m : server.messages()) {
        if(m.id == id)
            out.push_back(m);
    }
    return out;
}
