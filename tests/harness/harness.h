#pragma once
// Helpers shared by the tests: temporary directories and files, child
// processes, a private X display, a scratch run directory, the client
// binary under test with real input (xdotool), and PNG read-back.
//
// Nothing here sleeps for a fixed time to let something happen: every wait
// polls for the thing expected (a log line, a file, a window, an exit) up
// to a generous deadline, and reports false when it does not come.

#include <sys/types.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// A fresh directory under the system's temporary folder, removed with its
// content when the object goes away.
struct TempDir {
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    std::string path;
    std::string file(const std::string& name) const { return path + "/" + name; }
};

// Makes `dir` the working directory for the object's lifetime, then goes
// back to the one before (for modules that load from relative paths, like
// kv6_init). A failing change of directory is reported as a test failure.
struct InRunDir {
    explicit InRunDir(const std::string& dir);
    ~InRunDir();
    InRunDir(const InRunDir&) = delete;
    InRunDir& operator=(const InRunDir&) = delete;
    std::string previous;
};

void write_file(const std::string& path, const std::string& content);
std::string read_file(const std::string& path);
// Names (not paths) of the entries of a directory, sorted; empty if none.
std::vector<std::string> list_files(const std::string& dir);

// A loopback address of this process's own (all of 127.0.0.0/8 is this
// machine), host byte order, and as text: servers and browsers of tests
// running at the same time neither answer each other nor take each other's
// few LAN ports there. 127.64.0.0 and up, the process id's 22 bits in the
// last three bytes, so no two processes share one (and none is the
// loopback's broadcast).
uint32_t own_loopback_address(void);
std::string own_loopback_text(void);

// How many whole pages inside [p, p + bytes) are resident (mincore), for
// tests that memory was given back; -1 if the system cannot tell. Call it
// before the memory is read: a read maps the zero page, which counts.
long resident_whole_pages(const void* p, size_t bytes);

// Default deadline of every wait, in seconds: generous, because sanitizer
// builds on a loaded two-core machine start slowly.
constexpr double HARNESS_TIMEOUT = 60.0;

// Polls `done` every few milliseconds until it returns true (true) or the
// deadline passes (false).
bool wait_until(const std::function<bool()>& done, double timeout = HARNESS_TIMEOUT);
// The file exists and is not empty. A file still being written may pass:
// wait for the writer's log line first when the content matters.
bool wait_for_file(const std::string& path, double timeout = HARNESS_TIMEOUT);

struct SpawnOptions {
    std::string cwd;                  // empty: the test's own
    std::vector<std::string> env;     // "NAME=value", over the inherited environment
    std::string stdin_path = "/dev/null";
    std::string output_path;          // stdout and stderr go here; empty: /dev/null
    int stdout_fd = -1;               // if set, stdout goes here instead
    int pass_fd = -1;                 // if set, appears in the child as fd 3
};

// One child process, started with execvp. The destructor stops it (TERM,
// then KILL) and reaps it, so a failing test leaves nothing behind.
struct ChildProcess {
    ChildProcess() = default;
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool start(const std::vector<std::string>& argv, const SpawnOptions& options = {});
    // True while the child has not exited (reaps it when it has).
    bool running();
    // Waits for the exit; false on timeout. status: the exit code, or 128 +
    // the signal number for a child killed by a signal.
    bool wait_exit(int* status, double timeout = HARNESS_TIMEOUT);
    // TERM, up to 5 s for the exit, then KILL. Does nothing once reaped.
    void stop();

    // What the child has written so far (SpawnOptions::output_path).
    std::string output() const;
    // Waits until the output holds a match of the ECMAScript regex; false
    // on timeout or when the child exits without printing it. The match is
    // stored in `match` (with its groups) when given.
    bool wait_output(const std::string& regex, double timeout = HARNESS_TIMEOUT,
                     std::vector<std::string>* match = nullptr);

    pid_t pid = -1;
    bool exited = false;
    int exit_status = -1;
    std::string output_path;
};

// Runs a command to its end and returns its status (as wait_exit), or -1
// when it cannot be started or overruns the deadline (it is then killed).
// Its standard output is stored in `out` when given.
int run_command(const std::vector<std::string>& argv, std::string* out = nullptr,
                const SpawnOptions& options = {}, double timeout = HARNESS_TIMEOUT);

// A private X server on a display number of its own, stopped with the
// object. ok() is false when Xvfb could not be started.
struct Xvfb {
    explicit Xvfb(int width = 1024, int height = 768);
    bool ok() const { return !display.empty(); }
    std::string display; // ":N"
    TempDir dir;         // Xvfb's own output
    ChildProcess process;
};

// A private copy of the run directory: the client binary and the asset
// folders are linked, other files copied, config.ini is the shipped one
// (resources/config.ini), and logs/, cache/ and screenshots/ start empty.
// Each test thus has its own configuration, logs and screenshots.
struct RunDir {
    RunDir();
    TempDir dir;
    const std::string& path() const { return dir.path; }
    std::string file(const std::string& name) const { return dir.file(name); }
};

// An 8-bit RGBA image read back from a PNG file.
struct Png {
    bool load(const std::string& path);
    // {red, green, blue, alpha} at (x, y), y = 0 the top row.
    std::array<uint8_t, 4> pixel(unsigned x, unsigned y) const;
    unsigned width = 0;
    unsigned height = 0;
    std::vector<unsigned char> rgba;
};

// Bright text pixels in the name column of the server browser's top row
// (800 x 600 window, rows drawn from the top): above 40 means a row is listed.
int browser_top_row_text(const Png& png);

// Real input on one X display through xdotool (XTEST events, so the focused
// window gets them as from a keyboard and mouse), and the window requests a
// window manager would make.
struct XInput {
    std::string display; // ":N"
    std::string window;  // X window id once found

    // Waits for a window whose title matches and gives it the input focus.
    bool find_window(const std::string& title, double timeout = HARNESS_TIMEOUT);
    // xdotool on this display; true when it succeeded.
    bool xdotool(const std::vector<std::string>& args, std::string* out = nullptr);
    // xdotool key names: "F5", "v", "shift+a".
    bool key(const std::string& keys);
    bool key_down(const std::string& keys);
    bool key_up(const std::string& keys);
    bool type(const std::string& text);
    // Window-relative position.
    bool mouse_move(int x, int y);
    bool mouse_move_relative(int dx, int dy);
    // X buttons: 1 left, 2 middle, 3 right, 4/5 wheel up/down, 6/7 sideways.
    bool click(int button);
    bool mouse_down(int button);
    bool mouse_up(int button);
    // The window's size as the X server sees it.
    bool window_size(int* width, int* height);
    bool resize_window(int width, int height);
    // Asks the window to close the way a window manager does
    // (WM_DELETE_WINDOW).
    bool close_window();
};

// The client binary under test: its own display, its own run directory,
// OpenAL's null output, standard input from /dev/null, everything it
// writes to the console captured in a file. Real input goes through the
// XInput operations on that display.
struct ClientRun : XInput {
    explicit ClientRun(int screen_width = 1024, int screen_height = 768);
    ~ClientRun();

    // Starts the client in the run directory with these arguments; `env`
    // ("NAME=value") comes on top of the display and sound settings.
    bool start(const std::vector<std::string>& args = {}, const std::vector<std::string>& env = {});
    // The client's window ("Cubeward ..."), focused.
    bool find_window(double timeout = HARNESS_TIMEOUT) { return XInput::find_window("Cubeward", timeout); }

    bool wait_log(const std::string& regex, double timeout = HARNESS_TIMEOUT,
                  std::vector<std::string>* match = nullptr) {
        return process.wait_output(regex, timeout, match);
    }
    bool wait_exit(int* status, double timeout = HARNESS_TIMEOUT) { return process.wait_exit(status, timeout); }
    std::string log() const { return process.output(); }
    // Presses F5 and reads back the screenshot the client reports saving.
    // False when no new "Saved screenshot as" line comes or the file does
    // not load. Screenshots within one second share a name: each call reads
    // the newest one. A relative path is the run directory's.
    bool screenshot(Png* out, double timeout = HARNESS_TIMEOUT);
    // Takes screenshots until `good` accepts one (for pictures that need the
    // chunk workers to catch up), up to the deadline.
    bool screenshot_until(const std::function<bool(const Png&)>& good, Png* out, double timeout = 120);

    Xvfb xvfb;
    RunDir run;
    ChildProcess process;
    // The folder the client is started in; empty: its run directory.
    std::string cwd;
    // The program started; empty: the run directory's client (an installed
    // copy's tests name theirs).
    std::string program;
};
