/*
 * Runs the client and its helper programs as child processes and checks them from outside, through
 * exit codes, log text, screenshots and X input. ClientRun ties the parts together: it brings up a
 * private Xvfb, starts the client in a temporary run directory on that display, and drives it with
 * xdotool. ChildProcess does the forking and reaping for them all, and nearly every wait is a poll
 * against a steady-clock deadline. An X helper that names a window needs find_window to have
 * succeeded first.
 */
#include "harness.h"

// Before Xlib, whose macros (None) clash with the framework's names.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <fcntl.h>
#include <lodepng.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <thread>

extern char** environ;

namespace fs = std::filesystem;

// Files ----------------------------------------------------------------------

TempDir::TempDir() {
    // mkdtemp writes the chosen name over the X's, so it needs a writable buffer. On failure the
    // path stays empty and the destructor removes nothing.
    std::string pattern = (fs::temp_directory_path() / "cubeward-XXXXXX").string();
    char* made = mkdtemp(pattern.data());
    path = made ? made : "";
}

TempDir::~TempDir() {
    std::error_code ignored;
    if(!path.empty())
        fs::remove_all(path, ignored);
}

// The working directory belongs to the whole process, so relative paths in every thread change
// until the destructor puts the old one back.
InRunDir::InRunDir(const std::string& dir) {
    std::error_code error;
    previous = fs::current_path(error).string();
    EXPECT_FALSE(error) << "no working directory: " << error.message();
    EXPECT_EQ(chdir(dir.c_str()), 0) << dir;
}

InRunDir::~InRunDir() {
    EXPECT_EQ(chdir(previous.c_str()), 0) << previous;
}

void write_file(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary);
    out << content;
}

// A file that cannot be opened reads as an empty string, which lets callers poll a log before it
// exists.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Sorted because directory order is unspecified; a directory that cannot be read gives an empty
// list.
std::vector<std::string> list_files(const std::string& dir) {
    std::vector<std::string> names;
    std::error_code error;
    for(const auto& entry : fs::directory_iterator(dir, error))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Waiting ----------------------------------------------------------------------

using Clock = std::chrono::steady_clock;

// Counts only pages that lie wholly inside the range, so neighbouring data cannot affect the
// result: the start is rounded up and the end down. With 4096-byte pages, 0x2000 bytes at 0x1100
// cover just the page at 0x2000. Returns -1 when mincore fails.
long resident_whole_pages(const void* p, size_t bytes) {
    const uintptr_t page = (uintptr_t)sysconf(_SC_PAGESIZE);
    const uintptr_t first = ((uintptr_t)p + page - 1) & ~(page - 1);
    const uintptr_t last = ((uintptr_t)p + bytes) & ~(page - 1);
    if(last <= first)
        return 0;
    std::vector<unsigned char> in((last - first) / page);
    if(mincore((void*)first, last - first, in.data()) != 0)
        return -1;
    // Only the lowest bit of each byte tells whether the page is resident.
    return (long)std::count_if(in.begin(), in.end(), [](unsigned char c) { return c & 1; });
}

static Clock::time_point deadline_after(double seconds) {
    return Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

// The condition is tested before the deadline, so a timeout of 0 still gives it one try. The
// deadline is not checked while the condition runs, so a slow one can overrun it.
bool wait_until(const std::function<bool()>& done, double timeout) {
    Clock::time_point deadline = deadline_after(timeout);
    while(true) {
        if(done())
            return true;
        if(Clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

bool wait_for_file(const std::string& path, double timeout) {
    return wait_until(
        [&] {
            std::error_code error;
            return fs::is_regular_file(path, error) && fs::file_size(path, error) > 0;
        },
        timeout);
}

// Child processes --------------------------------------------------------------

static std::vector<std::string> merged_environment(const std::vector<std::string>& overrides) {
    std::map<std::string, std::string> vars;
    for(char** e = environ; *e; e++) {
        std::string entry = *e;
        size_t eq = entry.find('=');
        if(eq != std::string::npos)
            vars[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    for(const std::string& entry : overrides) {
        size_t eq = entry.find('=');
        if(eq != std::string::npos)
            vars[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    std::vector<std::string> out;
    for(const auto& [name, value] : vars)
        out.push_back(name + "=" + value);
    return out;
}

// The pointers borrow from the strings, which must stay alive and unchanged until exec. The
// closing null marks the end of the list for exec.
static std::vector<char*> c_strings(std::vector<std::string>& strings) {
    std::vector<char*> out;
    for(std::string& s : strings)
        out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

// Between fork and exec only async-signal-safe calls. Every source is first
// moved above the target numbers, so that no dup2 overwrites another source.
static int move_high(int fd) {
    // A negative number passes through, so an optional descriptor stays absent. The high copies
    // close on exec, while the dup2 copies made from them stay open in the new program.
    return fd < 0 ? -1 : fcntl(fd, F_DUPFD_CLOEXEC, 20);
}

[[noreturn]] static void child_exec(char** argv, char** envp, const SpawnOptions& options, const char* cwd,
                                    const char* in_path, const char* out_path) {
    // Both files are opened before the chdir below, so relative paths count from the parent's
    // directory, not from the child's.
    int in = move_high(open(in_path, O_RDONLY | O_CLOEXEC));
    // Opened for appending and not truncated: text from an earlier run with the same path stays in
    // front of the new output.
    int out = move_high(open(out_path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644));
    int pass = move_high(options.pass_fd);
    int stdout_fd = move_high(options.stdout_fd);
    if(in < 0 || out < 0)
        _exit(126);
    // The passed descriptor always arrives as number 3, which the program's arguments have to
    // match.
    if(pass >= 0)
        dup2(pass, 3);
    dup2(in, 0);
    // Only standard output can be redirected to a caller's descriptor; errors still go to the
    // output file.
    dup2(stdout_fd >= 0 ? stdout_fd : out, 1);
    dup2(out, 2);
    if(cwd[0] && chdir(cwd) != 0)
        _exit(126);
    // Searches PATH and returns only on failure. The parent sees that as exit status 127, since
    // start has already returned true; 126 means that the setup before it failed.
    execvpe(argv[0], argv, envp);
    _exit(127);
}

// One object runs one child: pid is not reset after an exit, so a second start is refused.
bool ChildProcess::start(const std::vector<std::string>& argv, const SpawnOptions& options) {
    if(argv.empty() || pid > 0)
        return false;
    // Everything that allocates is built before the fork, because the child may not allocate
    // safely if another thread held the heap lock.
    std::vector<std::string> args = argv;
    std::vector<std::string> env = merged_environment(options.env);
    std::vector<char*> c_args = c_strings(args);
    std::vector<char*> c_env = c_strings(env);
    output_path = options.output_path;
    std::string out = output_path.empty() ? "/dev/null" : output_path;

    pid_t child = fork();
    if(child < 0)
        return false;
    if(child == 0)
        child_exec(c_args.data(), c_env.data(), options, options.cwd.c_str(), options.stdin_path.c_str(),
                   out.c_str());
    pid = child;
    exited = false;
    exit_status = -1;
    return true;
}

// A death by signal becomes 128 plus its number, as in a shell: SIGTERM, 15, gives 143.
static int decode_status(int status) {
    if(WIFEXITED(status))
        return WEXITSTATUS(status);
    if(WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return -1;
}

// This check also reaps the child. The status can be collected only once, so it is kept in
// exit_status, and `exited` stops later calls from waiting on a pid the system may have given to
// another process.
bool ChildProcess::running() {
    if(pid <= 0 || exited)
        return false;
    int status = 0;
    pid_t got = waitpid(pid, &status, WNOHANG);
    // WNOHANG gives 0 while the child still runs. An error means there is no status to collect, so
    // the child counts as gone with -1.
    if(got == pid || got < 0) {
        exited = true;
        exit_status = got == pid ? decode_status(status) : -1;
        return false;
    }
    return true;
}

// `status` is written only if the child exited in time.
bool ChildProcess::wait_exit(int* status, double timeout) {
    bool done = wait_until([&] { return !running(); }, timeout);
    if(done && status)
        *status = exit_status;
    return done;
}

// SIGTERM gives the child five seconds to shut down by itself before SIGKILL. The wait after the
// kill is what reaps it.
void ChildProcess::stop() {
    if(!running())
        return;
    kill(pid, SIGTERM);
    if(!wait_exit(nullptr, 5.0)) {
        kill(pid, SIGKILL);
        wait_exit(nullptr, 5.0);
    }
}

ChildProcess::~ChildProcess() {
    stop();
}

std::string ChildProcess::output() const {
    return output_path.empty() ? std::string() : read_file(output_path);
}

// Searches the whole output from its start on each try, so a line printed before the call matches
// too. On success `match` holds the full match first, then the groups.
bool ChildProcess::wait_output(const std::string& regex, double timeout, std::vector<std::string>* match) {
    std::regex pattern(regex);
    bool found = false;
    auto seen = [&] {
        std::string text = output();
        std::smatch m;
        if(!std::regex_search(text, m, pattern))
            return false;
        if(match) {
            match->clear();
            for(const auto& group : m)
                match->push_back(group.str());
        }
        found = true;
        return true;
    };
    // One last look after an exit: the line may have come just before it.
    wait_until([&] { return seen() || !running(); }, timeout);
    return found || seen();
}

// Collects standard output through a pipe and returns the exit status, or -1 when the command
// cannot be started or runs out of time; `out` is then left as it was.
int run_command(const std::vector<std::string>& argv, std::string* out, const SpawnOptions& options,
                double timeout) {
    int fds[2];
    if(pipe2(fds, O_CLOEXEC) != 0)
        return -1;
    SpawnOptions with_pipe = options;
    with_pipe.stdout_fd = fds[1];
    ChildProcess child;
    bool started = child.start(argv, with_pipe);
    // The parent must drop its write end, or the read below would never see the end of the output.
    close(fds[1]);
    if(!started) {
        close(fds[0]);
        return -1;
    }
    std::string text;
    Clock::time_point deadline = deadline_after(timeout);
    char buffer[4096];
    // Reading while the child runs keeps a full pipe from blocking it. The short poll lets the
    // deadline be checked even when nothing arrives.
    while(Clock::now() < deadline) {
        struct pollfd p = {fds[0], POLLIN, 0};
        if(poll(&p, 1, 50) <= 0)
            continue;
        ssize_t n = read(fds[0], buffer, sizeof(buffer));
        if(n <= 0)
            break;
        text.append(buffer, (size_t)n);
    }
    close(fds[0]);
    int status = -1;
    // One deadline covers both reading and exit. If none of it is left, wait_exit still checks
    // once.
    double left = std::chrono::duration<double>(deadline - Clock::now()).count();
    if(!child.wait_exit(&status, std::max(left, 0.0)))
        return -1; // the destructor kills it
    if(out)
        *out = text;
    return status;
}

// Xvfb -------------------------------------------------------------------------

// Reads the display number Xvfb writes to its -displayfd once it accepts
// connections.
static std::string read_display_number(int fd, double timeout) {
    std::string text;
    Clock::time_point deadline = deadline_after(timeout);
    while(Clock::now() < deadline && text.find('\n') == std::string::npos) {
        struct pollfd p = {fd, POLLIN, 0};
        if(poll(&p, 1, 50) <= 0)
            continue;
        char c[64];
        ssize_t n = read(fd, c, sizeof(c));
        if(n <= 0)
            break;
        text.append(c, (size_t)n);
    }
    size_t end = text.find('\n');
    // Without the newline the number may be incomplete, as a "9" could be the start of "99", so it
    // is not used.
    if(end == std::string::npos || end == 0)
        return "";
    return text.substr(0, end);
}

// On any failure `display` stays empty. The log lies in the object's own temporary directory.
Xvfb::Xvfb(int width, int height) {
    int fds[2];
    if(pipe2(fds, O_CLOEXEC) != 0)
        return;
    SpawnOptions options;
    options.output_path = dir.file("xvfb.log");
    // child_exec places this descriptor at 3, the number given to -displayfd.
    options.pass_fd = fds[1];
    std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    bool started = process.start({"Xvfb", "-displayfd", "3", "-screen", "0", screen, "-nolisten", "tcp"}, options);
    // With the parent's copy closed, an Xvfb that dies early ends the read at once instead of
    // using up the timeout.
    close(fds[1]);
    if(started) {
        std::string number = read_display_number(fds[0], HARNESS_TIMEOUT);
        if(!number.empty())
            display = ":" + number;
    }
    close(fds[0]);
}

// Run directory ------------------------------------------------------------------

RunDir::RunDir() {
    std::error_code error;
    const fs::path source = CUBEWARD_RUN_DIR;
    for(const auto& entry : fs::directory_iterator(source, error)) {
        std::string name = entry.path().filename().string();
        fs::path target = fs::path(dir.path) / name;
        // config.ini in the run directory is whoever ran the client there;
        // tests start from the shipped one below.
        if(name == "logs" || name == "cache" || name == "screenshots" || name == "config.ini")
            continue;
        // Directories and the client are linked, so they are shared with the source. Other files
        // are copied, so a test can change them without touching the originals.
        if(entry.is_directory() || name == "client")
            fs::create_symlink(entry.path(), target, error);
        else
            fs::copy_file(entry.path(), target, error);
    }
    // Created empty, so a test finds only what its own run wrote.
    for(const char* name : {"logs", "cache", "screenshots"})
        fs::create_directory(fs::path(dir.path) / name, error);
    fs::copy_file(fs::path(CUBEWARD_SOURCE_DIR) / "resources" / "config.ini", fs::path(dir.path) / "config.ini", error);
}

// PNG ----------------------------------------------------------------------------

bool Png::load(const std::string& path) {
    // lodepng appends to the vector it is given, so old pixels have to go first.
    rgba.clear();
    width = height = 0;
    if(lodepng::decode(rgba, width, height, path, LCT_RGBA, 8) != 0) {
        rgba.clear();
        width = height = 0;
        return false;
    }
    return true;
}

std::array<uint8_t, 4> Png::pixel(unsigned x, unsigned y) const {
    if(x >= width || y >= height)
        return {0, 0, 0, 0};
    // Four bytes per pixel, rows from the top: in an image 10 wide, (2, 1) starts at byte 48.
    const unsigned char* p = &rgba[((size_t)y * width + x) * 4];
    return {p[0], p[1], p[2], p[3]};
}

// Input and the client under test --------------------------------------------------

ClientRun::ClientRun(int screen_width, int screen_height) : xvfb(screen_width, screen_height) {
    display = xvfb.display;
}

ClientRun::~ClientRun() {
    // The body runs before the members are destroyed, so the client ends while its display and run
    // directory still exist.
    process.stop();
}

bool ClientRun::start(const std::vector<std::string>& args, const std::vector<std::string>& env) {
    if(!xvfb.ok())
        return false;
    std::vector<std::string> argv = {program.empty() ? run.file("client") : program};
    argv.insert(argv.end(), args.begin(), args.end());
    SpawnOptions options;
    options.cwd = cwd.empty() ? run.path() : cwd;
    options.output_path = run.file("console.txt");
    // The null driver lets OpenAL Soft run on a machine without a sound device.
    options.env = {"DISPLAY=" + xvfb.display, "ALSOFT_DRIVERS=null"};
    // Leaks are not what these tests look for; a leak report would turn a
    // clean exit into a failure.
    const char* asan = getenv("ASAN_OPTIONS");
    std::string asan_options = asan ? asan : "";
    // Settings already present are kept: "a=1" becomes "a=1:detect_leaks=0", and a detect_leaks
    // chosen by the user is left alone.
    if(asan_options.find("detect_leaks") == std::string::npos)
        options.env.push_back("ASAN_OPTIONS=" + asan_options + (asan_options.empty() ? "" : ":") + "detect_leaks=0");
    // Added last, so the caller's values win over those above when merged_environment joins them.
    options.env.insert(options.env.end(), env.begin(), env.end());
    return process.start(argv, options);
}

// Each call runs a separate xdotool process on this display and succeeds only on exit status 0.
bool XInput::xdotool(const std::vector<std::string>& args, std::string* out) {
    std::vector<std::string> argv = {"xdotool"};
    argv.insert(argv.end(), args.begin(), args.end());
    SpawnOptions options;
    options.env = {"DISPLAY=" + display};
    return run_command(argv, out, options) == 0;
}

// Stores the window id that the pointer, size and close helpers use, then gives that window the
// focus so that key presses reach it.
bool XInput::find_window(const std::string& title, double timeout) {
    std::string out;
    SpawnOptions options;
    options.env = {"DISPLAY=" + display};
    // Only a mapped window takes the focus: the client creates its window
    // hidden and shows it a moment later.
    if(run_command({"xdotool", "search", "--sync", "--onlyvisible", "--name", title}, &out, options, timeout) != 0)
        return false;
    // xdotool prints one id per line when several windows match; the first is taken.
    std::istringstream lines(out);
    std::getline(lines, window);
    if(window.empty())
        return false;
    return xdotool({"windowfocus", "--sync", window});
}

bool XInput::key(const std::string& keys) {
    return xdotool({"key", keys});
}

bool XInput::key_down(const std::string& keys) {
    return xdotool({"keydown", keys});
}

bool XInput::key_up(const std::string& keys) {
    return xdotool({"keyup", keys});
}

bool XInput::type(const std::string& text) {
    return xdotool({"type", text});
}

bool XInput::mouse_move(int x, int y) {
    return xdotool({"mousemove", "--window", window, "--sync", std::to_string(x), std::to_string(y)});
}

bool XInput::mouse_move_relative(int dx, int dy) {
    // The "--" ends the options, so that a negative offset such as -5 is not taken for one.
    return xdotool({"mousemove_relative", "--sync", "--", std::to_string(dx), std::to_string(dy)});
}

bool XInput::click(int button) {
    return xdotool({"click", std::to_string(button)});
}

bool XInput::mouse_down(int button) {
    return xdotool({"mousedown", std::to_string(button)});
}

bool XInput::mouse_up(int button) {
    return xdotool({"mouseup", std::to_string(button)});
}

// Reads the size from xdotool's text, such as "Geometry: 800x600". Both outputs stay untouched on
// failure.
bool XInput::window_size(int* width, int* height) {
    std::string out;
    if(!xdotool({"getwindowgeometry", window}, &out))
        return false;
    std::smatch m;
    if(!std::regex_search(out, m, std::regex("Geometry: (\\d+)x(\\d+)")))
        return false;
    *width = std::stoi(m[1].str());
    *height = std::stoi(m[2].str());
    return true;
}

bool XInput::resize_window(int width, int height) {
    return xdotool({"windowsize", "--sync", window, std::to_string(width), std::to_string(height)});
}

// Sends the message a window manager sends for its close button, so the client can go through its
// own shutdown instead of being killed.
bool XInput::close_window() {
    if(window.empty())
        return false;
    Display* x = XOpenDisplay(display.c_str());
    if(!x)
        return false;
    XEvent event = {};
    event.xclient.type = ClientMessage;
    event.xclient.window = (Window)std::stoul(window);
    event.xclient.message_type = XInternAtom(x, "WM_PROTOCOLS", False);
    // Format 32 makes Xlib take the data as longs, which is why the atoms go into data.l.
    event.xclient.format = 32;
    event.xclient.data.l[0] = (long)XInternAtom(x, "WM_DELETE_WINDOW", False);
    event.xclient.data.l[1] = CurrentTime;
    // A nonzero result means only that the event was sent, not that the client has acted on it.
    Status sent = XSendEvent(x, event.xclient.window, False, NoEventMask, &event);
    // Waits until the server has handled the event before the connection is closed.
    XSync(x, False);
    XCloseDisplay(x);
    return sent != 0;
}

// Moves on by one character after a hit, so overlapping matches count: "aa" is found twice in
// "aaa".
static size_t count_of(const std::string& text, const std::string& needle) {
    size_t n = 0;
    for(size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
        n++;
    return n;
}

bool ClientRun::screenshot(Png* out, double timeout) {
    static const std::string saved = "Saved screenshot as ";
    // Counted before the key press, so that messages from earlier screenshots are not taken for
    // the new one.
    size_t before = count_of(log(), saved);
    if(!key("F5"))
        return false;
    if(!wait_until([&] { return count_of(log(), saved) > before; }, timeout))
        return false;
    std::string text = log();
    // The last message is the newest; the path runs from there to the end of its line.
    size_t at = text.rfind(saved) + saved.size();
    std::string path = text.substr(at, text.find_first_of("\r\n", at) - at);
    // A relative path is taken to lie in the run directory, not in the test's own working
    // directory.
    if(path[0] != '/')
        path = run.file(path);
    return wait_for_file(path, timeout) && out->load(path);
}

// Every try presses the key again and may take 20 seconds for the message alone, so the call can
// outlast `timeout`. On success `out` holds the picture that passed.
bool ClientRun::screenshot_until(const std::function<bool(const Png&)>& good, Png* out, double timeout) {
    return wait_until([&] { return screenshot(out, 20) && good(*out); }, timeout);
}

// Counts near-white pixels in a fixed box, x 175 to 399 and y 170 to 187, so the result is at most
// 225 * 18 = 4050. A smaller image just cuts the box short.
int browser_top_row_text(const Png& png) {
    const unsigned left = 100, name_x = left + 75, name_end = left + 300;
    int n = 0;
    for(unsigned y = 170; y < 188 && y < png.height; y++)
        for(unsigned x = name_x; x < name_end && x < png.width; x++) {
            auto p = png.pixel(x, y);
            n += p[0] > 200 && p[1] > 200 && p[2] > 200;
        }
    return n;
}

// Gives each test process its own loopback address, so that parallel runs do not collide. The low
// 22 bits come from the pid, below the fixed 127 and 64: pid 70000 is 0x11170, which makes the
// last three bytes 65, 17 and 112. The value is in host byte order.
uint32_t own_loopback_address(void) {
    uint32_t pid = (uint32_t)getpid() & 0x3FFFFFu;
    return (127u << 24) | (64u << 16) | pid;
}

std::string own_loopback_text(void) {
    uint32_t a = own_loopback_address();
    return std::to_string(a >> 24) + "." + std::to_string((a >> 16) & 0xFFu) + "." + std::to_string((a >> 8) & 0xFFu) +
           "." + std::to_string(a & 0xFFu);
}
