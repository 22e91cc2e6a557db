#pragma once
// Where the program's files are. Two modes, decided once at start-up by
// paths_choose_mode from the folder of the executable:
//
//   portable   a run directory: config.ini beside the executable (the
//              build's build/run/, every test's copy of it). Everything is
//              read and written there, by the names relative to it that
//              the program has always used ("config.ini", "logs", "cache",
//              "screenshots", "demos"); the start-up makes it the working
//              directory.
//   installed  no config.ini beside the executable, and the installed data
//              folder (<prefix>/share/cubeward, found from <prefix>/bin) is
//              there. Assets are read from the data folder, which becomes
//              the working directory and is never written; the player's
//              files go where the XDG base directory rules put them:
//                settings    $XDG_CONFIG_HOME/cubeward/config.ini
//                map cache   $XDG_CACHE_HOME/cubeward/
//                logs        $XDG_STATE_HOME/cubeward/
//                screenshots $XDG_DATA_HOME/cubeward/screenshots/
//                recordings  $XDG_DATA_HOME/cubeward/demos/
//              with ~/.config, ~/.cache, ~/.local/state and ~/.local/share
//              when a variable is unset, empty or not an absolute path.
//
// Before paths_init (unit tests, tools) every getter answers the portable
// names, relative to the working directory. paths_init and paths_prepare
// run on the main thread at start-up; afterwards the getters only read and
// may be called from any thread.

#include <cstddef>
#include <cstdio>

#define PATHS_MAX 1024

enum paths_mode {
    PATHS_PORTABLE = 0,
    PATHS_INSTALLED = 1,
};

struct paths_record {
    enum paths_mode mode;
    char exe_dir[PATHS_MAX];     // the executable's folder, as it was started
    char data[PATHS_MAX];        // assets (read only): the working directory
    char config[PATHS_MAX];      // the settings file
    char cache[PATHS_MAX];       // the map cache folder
    char logs[PATHS_MAX];        // the log folder
    char screenshots[PATHS_MAX]; // screenshots and --shot frames
    char demos[PATHS_MAX];       // recordings
};

// Names an environment variable's value, or null (getenv, or a table in a
// test).
typedef const char* (*paths_env_fn)(const char* name);

// The rule between the two modes, for an executable in `exe_dir`:
// config.ini beside it: portable; else the installed data folder beside
// its bin/: installed; else portable (a run directory whose config.ini was
// removed keeps working with the defaults, as it always has).
enum paths_mode paths_choose_mode(const char* exe_dir);

// The folder of the executable with a trailing '/': the folder of argv[0]
// when it holds a '/' (links are not followed, so a test's linked copy is
// its own run directory), else (found on PATH) of /proc/self/exe. False
// when neither can be read.
bool paths_executable_dir(const char* argv0, char* out, size_t size);

// Fills `out` for an executable in `exe_dir`, reading the XDG variables
// and HOME through `env`. Touches nothing on disk but the checks of
// paths_choose_mode. False (with `out` the portable record) when the
// installed mode finds no home folder or a path does not fit.
bool paths_resolve(const char* exe_dir, paths_env_fn env, struct paths_record* out);

// Resolves the folders of this process from argv[0] and the environment
// into the module's record; writes nothing. False as paths_resolve.
bool paths_init(const char* argv0);
// Installed mode: creates the player's folders (0700) and, on the first
// start, config.ini as a copy of the shipped one in the data folder.
// Portable mode: nothing (the run directory has its folders). Problems are
// kept for paths_log_summary; false when there was one.
bool paths_prepare(void);

const struct paths_record* paths_current(void);
enum paths_mode paths_mode_current(void);
const char* paths_data_dir(void);
const char* paths_config_file(void);
const char* paths_cache_dir(void);
const char* paths_log_dir(void);
const char* paths_screenshot_dir(void);
const char* paths_demo_dir(void);

// The rule between the modes, then the mode and the folders of `record`,
// one "name: folder" per line (--help).
void paths_describe(const struct paths_record* record, FILE* out);
// The same as log records, and what paths_prepare did or could not do.
void paths_log_summary(void);
