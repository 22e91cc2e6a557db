#include "cmdline.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "demo_digest.h"
#include "demo_export.h"
#include "demo_play.h"
#include "file.h"
#include "paths.h"
#include "version.h"

// A map file named as it is ("client maps/hills.vxl") is opened as it is,
// and so is an address typed without the leading "-" ("client
// cbx://host:port", which would otherwise lose its "c"); anything else
// loses its first character, the leading "-" (an empty argument has
// nothing to drop).
const char* cmdline_target(const char* argument) {
    if(!strncmp(argument, "cbx://", 6))
        return argument;
    if(argument[0] && argument[0] != '-' && file_exists(argument))
        return argument;
    return argument[0] ? argument + 1 : argument;
}

// The assets are read relative to the working directory: a run directory
// (config.ini, logs/ and cache/ beside the executable), or the installed
// data folder. A client started by a path from another folder
// (build/run/client) moves there first. A map named relative to the
// caller's folder is made absolute before the move, so that it still opens.
void cmdline_enter_run_dir(int argc, char** argv) {
    static char map_argument[4096];
    std::string dir = paths_data_dir();
    std::error_code same_error;
    if(std::filesystem::equivalent(dir, ".", same_error))
        return;
    if(argc > 1) {
        const char* target = cmdline_target(argv[1]);
        std::error_code error;
        std::filesystem::path absolute = std::filesystem::absolute(target, error);
        if(target[0] && target[0] != '/' && file_exists(target) && !error) {
            int length = snprintf(map_argument, sizeof(map_argument), "-%s", absolute.c_str());
            if(length > 0 && (size_t)length < sizeof(map_argument))
                argv[1] = map_argument;
        }
    }
    if(chdir(dir.c_str()) != 0)
        fprintf(stderr, "cannot enter the folder '%s': %s\n", dir.c_str(), strerror(errno));
}

// The options that take a value, anywhere on the command line; what
// remains keeps its order. Paths are made absolute before the move to the
// executable's folder.
static struct {
    std::string replay;
    std::string digest;
    std::string video;
    struct demo_export_options video_options;
    bool video_option_bad;
} cmdline_options;

// --from, --to, --size and --fps of an export.
static bool cmdline_take_video_option(const char* name, const char* value) {
    struct demo_export_options* o = &cmdline_options.video_options;
    char* end = nullptr;
    if(!strcmp(name, "--from"))
        o->from = strtod(value, &end);
    else if(!strcmp(name, "--to"))
        o->to = strtod(value, &end);
    else if(!strcmp(name, "--fps"))
        o->fps = (int)strtol(value, &end, 10);
    else if(!strcmp(name, "--size")) {
        int length = 0;
        if(sscanf(value, "%dx%d%n", &o->width, &o->height, &length) != 2 || value[length])
            cmdline_options.video_option_bad = true;
        return true;
    } else
        return false;
    if(!end || end == value || *end)
        cmdline_options.video_option_bad = true;
    return true;
}

static bool cmdline_take_option(const char* name, const char* value) {
    std::error_code error;
    std::string absolute = std::filesystem::absolute(value, error).string();
    if(!strcmp(name, "--replay"))
        cmdline_options.replay = error ? value : absolute;
    else if(!strcmp(name, "--digest"))
        cmdline_options.digest = error ? value : absolute;
    else if(!strcmp(name, "--export"))
        cmdline_options.video = error ? value : absolute;
    else if(!strcmp(name, "--shot"))
        return demo_digest_shot_at(strtoull(value, nullptr, 10));
    else
        return cmdline_take_video_option(name, value);
    return true;
}

static bool cmdline_option_name(const char* text) {
    static const char* const names[] = {"--replay", "--digest", "--shot", "--export", "--from", "--to", "--size", "--fps"};
    for(const char* name : names)
        if(!strcmp(text, name))
            return true;
    return false;
}

int cmdline_parse(int argc, char** argv) {
    int kept = 1;
    for(int k = 1; k < argc; k++) {
        if(cmdline_option_name(argv[k]) && k + 1 == argc) {
            fprintf(stderr, "%s needs a value (use --help for instructions)\n", argv[k]);
            exit(1);
        }
        if(k + 1 < argc && cmdline_take_option(argv[k], argv[k + 1]))
            k++;
        else
            argv[kept++] = argv[k];
    }
    argv[kept] = nullptr;
    return kept;
}

void cmdline_start(void) {
    if(!cmdline_options.digest.empty())
        demo_digest_open(cmdline_options.digest.c_str());
    if(!cmdline_options.replay.empty())
        demo_play_open(cmdline_options.replay.c_str());
}

static bool cmdline_export_progress(int written, int total) {
    if(total > 0)
        fprintf(stderr, "\rExporting: frame %d of %d (%d%%)", written, total, written * 100 / total);
    else
        fprintf(stderr, "\rExporting: frame %d", written);
    return true;
}

bool cmdline_exporting(void) {
    return !cmdline_options.video.empty();
}

bool cmdline_replaying(void) {
    return !cmdline_options.replay.empty();
}

int cmdline_export(void) {
    char error[512] = "";
    cmdline_options.video_options.progress = cmdline_export_progress;
    int written = -1;
    if(cmdline_options.replay.empty())
        snprintf(error, sizeof(error), "--export needs --replay <file>");
    else if(cmdline_options.video_option_bad)
        snprintf(error, sizeof(error), "--from, --to and --fps take numbers, --size takes <width>x<height>");
    else
        written = demo_export_run(cmdline_options.replay.c_str(), cmdline_options.video.c_str(), &cmdline_options.video_options,
                                  error, sizeof(error));
    if(written < 0) {
        fprintf(stderr, "\nCould not export the video: %s\n", error);
        return 1;
    }
    fprintf(stderr, "\nWrote %d frames to %s\n", written, cmdline_options.video.c_str());
    return 0;
}

// The program's own name (client in a run directory, cubeward installed)
// starts each usage line; the notes line up after it.
static void cmdline_usage_line(const char* lead, const char* name, const char* form, const char* note) {
    if(note[0])
        printf("%s%s %-20s%s\n", lead, name, form, note);
    else
        printf("%s%s %s\n", lead, name, form);
}

static void cmdline_usage(const char* argv0) {
    const char* slash = strrchr(argv0, '/');
    const char* name = slash ? slash + 1 : argv0;
    cmdline_usage_line("Usage: ", name, "", "[server browser]");
    cmdline_usage_line("       ", name, "-cbx://<ip>:<port>", "[custom address]");
    cmdline_usage_line("       ", name, "<file.vxl>", "[local map]");
    cmdline_usage_line("       ", name, "--replay <file>", "[play a recording]");
    cmdline_usage_line("       ", name, "--help | --version", "");
    fputs("Options: --digest <file>  write a digest of the game state every frame\n"
          "         --shot <frame>   save frame_<frame>.png among the screenshots (repeatable)\n"
          "         --export <file.mp4> [--from <s>] [--to <s>] [--size <w>x<h>] [--fps <n>]\n"
          "                          with --replay: write the recording as a video and quit\n",
          stdout);
    paths_init(argv0);
    paths_describe(paths_current(), stdout);
}

// --help and --version answer on standard output and end the program
// before a window, the log file, the configuration or an asset is touched,
// so they work without a display and from any folder. False for any other
// command line.
bool cmdline_answer_only(int argc, char** argv) {
    if(argc < 2)
        return false;
    if(!strcmp(argv[1], "--help")) {
        cmdline_usage(argv[0]);
        return true;
    }
    if(!strcmp(argv[1], "--version")) {
        printf("Cubeward %i.%i.%i\n", CUBEWARD_VERSION_MAJOR, CUBEWARD_VERSION_MINOR, CUBEWARD_VERSION_REVISION);
        return true;
    }
    return false;
}
