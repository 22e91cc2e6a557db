/*
 * Settles where the program reads its assets and writes the player's files, and holds the answer
 * in one static record that the getters hand out. paths_init finds the executable's folder and has
 * paths_resolve fill the record; paths_prepare then makes the folders and the first settings file.
 * Failures do not stop the start: the first one is kept as text in the shared state, and
 * paths_log_summary reports it. The order is therefore paths_init, paths_prepare,
 * paths_log_summary.
 */
#include "paths.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "log.h"

// The installed data folder seen from the installed bin/ folder; the build
// passes the one of its install layout.
#ifndef CUBEWARD_DATA_FROM_BIN
#define CUBEWARD_DATA_FROM_BIN "../share/cubeward"
#endif

#define PATHS_NAME "cubeward"

// The portable names until paths_init: a constant, so that the getters
// never write and are safe from any thread.
#define PATHS_PORTABLE_RECORD {PATHS_PORTABLE, "", "./", "config.ini", "cache", "logs", "screenshots", "demos"}

static struct {
    bool resolved;
    struct paths_record record;
    bool config_created;
    char problem[PATHS_MAX + 128];
} paths = {false, PATHS_PORTABLE_RECORD, false, ""};

static void paths_set_portable(struct paths_record* r, const char* exe_dir) {
    *r = PATHS_PORTABLE_RECORD;
    snprintf(r->exe_dir, sizeof(r->exe_dir), "%s", exe_dir);
    // An empty exe_dir leaves data at "./", so names joined to it stay relative to the working
    // directory.
    if(exe_dir[0])
        snprintf(r->data, sizeof(r->data), "%s", exe_dir);
}

static bool paths_exists(const std::string& path, bool directory) {
    struct stat st;
    if(stat(path.c_str(), &st) != 0)
        return false;
    return directory ? S_ISDIR(st.st_mode) : true;
}

static std::string paths_in(const char* dir, const char* name) {
    std::string joined = dir;
    // An empty dir gets no slash, since "/config.ini" would point at the root instead of the
    // working directory.
    if(!joined.empty() && joined.back() != '/')
        joined += '/';
    return joined + name;
}

enum paths_mode paths_choose_mode(const char* exe_dir) {
    if(paths_exists(paths_in(exe_dir, "config.ini"), false))
        return PATHS_PORTABLE;
    if(paths_exists(paths_in(exe_dir, CUBEWARD_DATA_FROM_BIN), true))
        return PATHS_INSTALLED;
    return PATHS_PORTABLE;
}

bool paths_executable_dir(const char* argv0, char* out, size_t size) {
    char found[PATHS_MAX];
    const char* path = argv0 ? argv0 : "";
    // A null argv0 became "" above and so takes this branch, as does a bare name found on PATH.
    if(!strchr(path, '/')) {
        ssize_t n = readlink("/proc/self/exe", found, sizeof(found) - 1);
        if(n <= 0)
            return false;
        found[n] = '\0';
        path = found;
    }
    const char* slash = strrchr(path, '/');
    // The slash is kept: "/usr/bin/cubeward" has its last slash at index 8, so length is 9 and out
    // needs 10 bytes for "/usr/bin/" and its NUL.
    size_t length = (size_t)(slash - path) + 1;
    if(length + 1 > size)
        return false;
    memcpy(out, path, length);
    out[length] = '\0';
    return true;
}

// Collapses "a/b/../c" and "./" steps, so that the folders read well in the
// log and in --help (the data folder is found as bin/../share/...).
static std::string paths_normal(const std::string& path) {
    std::string out;
    size_t at = 0;
    while(at <= path.size()) {
        size_t end = path.find('/', at);
        if(end == std::string::npos)
            end = path.size();
        std::string part = path.substr(at, end - at);
        // Drops the last folder gathered so far: "/usr/bin/../share" goes "/usr", "/usr/bin",
        // "/usr", "/usr/share". With nothing left to drop, ".." stays at the root.
        if(part == "..") {
            size_t cut = out.rfind('/');
            out.erase(cut == std::string::npos ? 0 : cut);
        } else if(!part.empty() && part != ".") {
            out += "/" + part;
        }
        at = end + 1;
    }
    return out.empty() ? "/" : out;
}

static std::string paths_absolute(const char* dir) {
    if(dir[0] == '/')
        return paths_normal(dir);
    char cwd[PATHS_MAX];
    if(!getcwd(cwd, sizeof(cwd)))
        return "";
    return paths_normal(std::string(cwd) + "/" + dir);
}

// An XDG variable counts only when it is an absolute path; otherwise the
// fallback under the home folder.
static std::string paths_base(paths_env_fn env, const char* variable, const std::string& home, const char* fallback) {
    const char* value = env(variable);
    if(value && value[0] == '/')
        return paths_normal(value);
    // Empty stands for no answer; one such base makes paths_resolve give up the installed mode.
    if(home.empty())
        return "";
    return paths_normal(home + "/" + fallback);
}

static std::string paths_home(paths_env_fn env) {
    const char* home = env("HOME");
    if(home && home[0] == '/')
        return home;
    // Without an absolute HOME the user database is asked. getpwuid_r returns 0 with found null
    // when the user has no entry, so both are tested. pw_dir points into buffer, hence the return
    // by string.
    struct passwd entry, *found = nullptr;
    char buffer[4096];
    if(getpwuid_r(getuid(), &entry, buffer, sizeof(buffer), &found) == 0 && found && found->pw_dir
       && found->pw_dir[0] == '/')
        return found->pw_dir;
    return "";
}

static bool paths_copy(char* out, const std::string& text) {
    // A path is refused rather than cut, since a shortened one would name another place. The
    // longest that fits has 1023 bytes.
    if(text.empty() || text.size() + 1 > PATHS_MAX)
        return false;
    memcpy(out, text.c_str(), text.size() + 1);
    return true;
}

bool paths_resolve(const char* exe_dir, paths_env_fn env, struct paths_record* out) {
    paths_set_portable(out, exe_dir);
    if(paths_choose_mode(exe_dir) == PATHS_PORTABLE)
        return true;
    std::string home = paths_home(env);
    std::string config = paths_base(env, "XDG_CONFIG_HOME", home, ".config");
    std::string cache = paths_base(env, "XDG_CACHE_HOME", home, ".cache");
    std::string state = paths_base(env, "XDG_STATE_HOME", home, ".local/state");
    std::string data = paths_base(env, "XDG_DATA_HOME", home, ".local/share");
    std::string assets = paths_absolute(paths_in(exe_dir, CUBEWARD_DATA_FROM_BIN).c_str());
    // Filled as a copy: if a base is missing or a path is too long, out still holds the whole
    // portable record set at the top, not a mix of both modes.
    struct paths_record r = *out;
    r.mode = PATHS_INSTALLED;
    bool ok = !config.empty() && !cache.empty() && !state.empty() && !data.empty();
    ok = ok && paths_copy(r.data, assets) && paths_copy(r.config, config + "/" PATHS_NAME "/config.ini")
         && paths_copy(r.cache, cache + "/" PATHS_NAME) && paths_copy(r.logs, state + "/" PATHS_NAME)
         && paths_copy(r.screenshots, data + "/" PATHS_NAME "/screenshots")
         && paths_copy(r.demos, data + "/" PATHS_NAME "/demos");
    if(ok)
        *out = r;
    return ok;
}

// getenv returns char*, not const char*, so its address does not fit paths_env_fn; this wrapper
// does.
static const char* paths_getenv(const char* name) {
    return getenv(name);
}

bool paths_init(const char* argv0) {
    char dir[PATHS_MAX];
    paths.config_created = false;
    paths.problem[0] = '\0';
    if(!paths_executable_dir(argv0, dir, sizeof(dir)))
        snprintf(dir, sizeof(dir), "./");
    paths.resolved = paths_resolve(dir, paths_getenv, &paths.record);
    if(!paths.resolved)
        snprintf(paths.problem, sizeof(paths.problem), "no home folder for the player's files: using the portable ones");
    return paths.resolved;
}

// mkdir -p with `mode` for what it creates.
static bool paths_make_folder(const std::string& path) {
    // Starts at 1 to step over the leading slash. Each slash and the end of the text close one
    // prefix: "/home/a/.cache" tries "/home", "/home/a", then the whole path.
    for(size_t at = 1; at <= path.size(); at++) {
        if(at < path.size() && path[at] != '/')
            continue;
        std::string part = path.substr(0, at);
        if(mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    // EEXIST is accepted above even when a plain file has the name, so the result must be checked
    // to be a folder.
    return paths_exists(path, true);
}

static std::string paths_parent(const char* path) {
    const char* slash = strrchr(path, '/');
    return slash ? std::string(path, (size_t)(slash - path)) : ".";
}

static bool paths_write_all(int fd, const char* data, size_t length) {
    // write may take fewer bytes than asked, so the rest is offered again. A call broken off by a
    // signal is repeated; a return of 0 counts as failure.
    while(length > 0) {
        ssize_t n = write(fd, data, length);
        if(n < 0 && errno == EINTR)
            continue;
        if(n <= 0)
            return false;
        data += n;
        length -= (size_t)n;
    }
    return true;
}

// The shipped settings, copied through a temporary file and a rename, so a
// cut-off copy never stands as the player's file.
static bool paths_copy_file(const std::string& from, const char* to) {
    FILE* in = fopen(from.c_str(), "rb");
    if(!in)
        return false;
    // Beside the target, because rename cannot cross file systems.
    std::string temp = std::string(to) + ".tmp";
    int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    bool ok = fd >= 0;
    char buffer[8192];
    size_t n;
    while(ok && (n = fread(buffer, 1, sizeof(buffer), in)) > 0)
        ok = paths_write_all(fd, buffer, n);
    ok = ok && !ferror(in);
    fclose(in);
    // Some write errors show up at close, so it has to succeed before the rename.
    if(fd >= 0 && close(fd) != 0)
        ok = false;
    ok = ok && rename(temp.c_str(), to) == 0;
    if(!ok && fd >= 0)
        unlink(temp.c_str());
    return ok;
}

static void paths_fail(const char* what, const std::string& path) {
    // Later failures may just follow from the first, so the first text stays. errno is read here:
    // call this before anything else can change it.
    if(!paths.problem[0])
        snprintf(paths.problem, sizeof(paths.problem), "cannot %s %s: %s", what, path.c_str(), strerror(errno));
}

bool paths_prepare(void) {
    const struct paths_record* r = &paths.record;
    // A failed paths_init leaves the portable record and its problem text, so false comes back
    // here too.
    if(r->mode != PATHS_INSTALLED)
        return !paths.problem[0];
    for(const char* folder : {r->cache, r->logs, r->screenshots, r->demos})
        if(!paths_make_folder(folder))
            paths_fail("create the folder", folder);
    std::string config_dir = paths_parent(r->config);
    if(!paths_make_folder(config_dir))
        paths_fail("create the folder", config_dir);
    struct stat st;
    // lstat does not follow links, so a config.ini that is a dangling link counts as present and
    // the rename does not replace it. Errors other than ENOENT also leave the file alone.
    if(lstat(r->config, &st) != 0 && errno == ENOENT) {
        std::string shipped = paths_in(r->data, "config.ini");
        if(paths_copy_file(shipped, r->config))
            paths.config_created = true;
        else
            paths_fail("copy the shipped settings to", r->config);
    }
    return !paths.problem[0];
}

const struct paths_record* paths_current(void) {
    return &paths.record;
}

enum paths_mode paths_mode_current(void) {
    return paths_current()->mode;
}

const char* paths_data_dir(void) {
    return paths_current()->data;
}

const char* paths_config_file(void) {
    return paths_current()->config;
}

const char* paths_cache_dir(void) {
    return paths_current()->cache;
}

const char* paths_log_dir(void) {
    return paths_current()->logs;
}

const char* paths_screenshot_dir(void) {
    return paths_current()->screenshots;
}

const char* paths_demo_dir(void) {
    return paths_current()->demos;
}

static const char* paths_mode_text(const struct paths_record* r) {
    return r->mode == PATHS_INSTALLED ? "installed" : "portable";
}

void paths_describe(const struct paths_record* r, FILE* out) {
    // Portable names are relative, so the data folder is put in front: "/opt/run/" and "logs"
    // print as "/opt/run/logs". Installed paths are absolute already.
    const char* base = r->mode == PATHS_INSTALLED ? "" : r->data;
    fprintf(out,
            "Folders: portable mode when a config.ini is beside the executable (a run\n"
            "directory: everything is read and written there); otherwise installed mode\n"
            "when the data folder %s is beside the executable's folder:\n"
            "assets from there, the player's files in the XDG base directories\n"
            "($XDG_CONFIG_HOME, $XDG_CACHE_HOME, $XDG_STATE_HOME, $XDG_DATA_HOME, or\n"
            "~/.config, ~/.cache, ~/.local/state, ~/.local/share); else portable.\n",
            CUBEWARD_DATA_FROM_BIN);
    fprintf(out, "Mode: %s\n", paths_mode_text(r));
    fprintf(out, "  assets:      %s\n", r->data);
    fprintf(out, "  settings:    %s%s\n", base, r->config);
    fprintf(out, "  map cache:   %s%s\n", base, r->cache);
    fprintf(out, "  logs:        %s%s\n", base, r->logs);
    fprintf(out, "  screenshots: %s%s\n", base, r->screenshots);
    fprintf(out, "  recordings:  %s%s\n", base, r->demos);
}

// Call after paths_prepare, which sets config_created and may add a problem. Portable names are
// printed here without their folder in front.
void paths_log_summary(void) {
    const struct paths_record* r = paths_current();
    log_info("Running %s: assets in %s", paths_mode_text(r), r->data);
    log_info("Settings %s, map cache %s, logs %s", r->config, r->cache, r->logs);
    log_info("Screenshots %s, recordings %s", r->screenshots, r->demos);
    if(paths.config_created)
        log_info("Created %s from the shipped settings", r->config);
    if(paths.problem[0])
        log_warn("%s", paths.problem);
}
