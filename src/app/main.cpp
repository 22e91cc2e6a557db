#include "main.h"

#include <GL/gl.h>
#include <algorithm>
#include <chrono>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <malloc.h>
#include <string>
#include <thread>
#include <unistd.h>

#include "camera.h"
#include "chunk.h"
#include "config.h"
#include "demo_digest.h"
#include "demo_export.h"
#include "demo_play.h"
#include "demo_record.h"
#include "desktop.h"
#include "display.h"
#include "file.h"
#include "font.h"
#include "frametime.h"
#include "glx.h"
#include "grenade.h"
#include "handlers.h"
#include "hud.h"
#include "hud_demos.h"
#include "hud_input.h"
#include "layout.h"
#include "localmap.h"
#include "log.h"
#include "aabb.h"
#include "map.h"
#include "map_physics.h"
#include "match.h"
#include "matrix.h"
#include "model.h"
#include "network.h"
#include "packet.h"
#include "particle.h"
#include "paths.h"
#include "ping.h"
#include "player.h"
#include "redraw.h"
#include "screenshot.h"
#include "serverlist.h"
#include "sound.h"
#include "textline.h"
#include "texture.h"
#include "tracer.h"
#include "version.h"
#include "weapon.h"
#include "window.h"

int main_swap_interval(void) {
    return settings.vsync <= 1 ? settings.vsync : 0;
}

// Input ------------------------------------------------------------------

void keys(int id, int scancode, int action, int mods) {
    (void)scancode;
    (void)mods;
    struct config_key* binding = config_key_find(id);
    if(!binding || id < 0 || id >= (int)(sizeof(binding_state) / sizeof(binding_state[0])))
        return;
    if(action == WINDOW_PRESS) {
        if(!binding->toggle)
            binding_state[id] = 1;
        else if(chat_input_mode == 0)
            binding_state[id] = !binding_state[id];
    } else if(action == WINDOW_RELEASE) {
        if(!binding->toggle)
            binding_state[id] = 0;
        if(id == BINDING_FULLSCREEN)
            window_toggle_fullscreen();
        if(id == BINDING_FRAME_TIMING)
            settings.show_timing = !settings.show_timing;
        if(id == BINDING_SCREENSHOT)
            screenshot_take();
        if(id == BINDING_RECORD_DEMO)
            demo_record_toggle();
    }
}

void main_character(unsigned int codepoint) {
    if(chat_input_mode == 0)
        return;
    struct textline line = match_chat_line();
    textline_type(&line, codepoint);
}

void main_mouseclick(int button, int action, int mods) {
    if(hud_active && hud_active->mouseclick)
        hud_active->mouseclick(button, action, mods);
}

void main_mouselocation(double x, double y) {
    if(hud_active && hud_active->mouselocation)
        hud_active->mouselocation(x, y);
}

void main_mousescroll(double yoffset) {
    if(hud_active && hud_active->mousescroll)
        hud_active->mousescroll(yoffset);
}

void main_resize(int width, int height) {
    // Text sizes derived from the window are baked again.
    font_reset();
    glViewport(0, 0, width, height);
    settings.xres = width;
    settings.yres = height;
    window_swapping(main_swap_interval());
}

// Start-up and exit --------------------------------------------------------

static const struct demo_play_loop main_frame_halves = {main_frame_begin, main_frame_end, keys};

// Modules start in a fixed order: the GL layer, fonts, players, particles,
// network, models, textures, sound, tracers, the screens, the chunk
// workers, the pinger, the local weapon state. The block store and the
// minimap image are allocated right after the GL state.
void init(void) {
    display_init();
    map_init();
    chunk_minimap_init();
    glx_init();
    font_init();
    players_clear_all();
    particle_init();
    network_init();
    kv6_init();
    texture_init();
    sound_init();
    tracer_init();
    // The pinger's sockets exist before the browser opens, so that its
    // first start already asks the local network.
    ping_init();
    hud_startup();
    // The replay layer's hooks: the recorder hears the link, the browser
    // offers the recordings, a recording runs the live frame's halves.
    demo_record_init();
    hud_demos_offer();
    demo_play_init(&main_frame_halves);
    chunk_init();
    gun_refill();
}

void deinit(void) {
    serverlist_clear();
    ping_deinit();
    if(settings.show_news && settings.news_url[0])
        desktop_open_page(settings.news_url);
    if(network_connected)
        network_disconnect();
    window_deinit();
}

void on_error(int code, const char* description) {
    log_fatal("Major error occured: [%i] %s", code, description ? description : "");
    // Wait for the player to acknowledge on the console; at end of input
    // (no console) carry on at once.
    int c;
    do {
        c = getchar();
    } while(c != EOF && c != '\n');
}

static void main_sleep(double seconds) {
    long whole = (long)seconds;
    long nanos = (long)((seconds - whole) * 1000000000.0);
    std::this_thread::sleep_for(std::chrono::seconds(whole) + std::chrono::nanoseconds(nanos));
}

// How a live frame is paced: drawn; not drawn because the menu's picture
// has not changed; or not drawn because the window is hidden. Only the
// first is presented, the others wait for events instead.
enum { MAIN_PACE_DRAW, MAIN_PACE_UNCHANGED, MAIN_PACE_HIDDEN };

static struct {
    unsigned long drawn;
} main_frame_pace;

// Sampled once a frame: asking the window system is a round trip.
static int main_pace_of(double clock) {
    if(!window_showing()) {
        // Whatever the window showed is gone when it comes back.
        redraw_invalidate();
        return MAIN_PACE_HIDDEN;
    }
    if(hud_active->render_world || redraw_due(clock))
        return MAIN_PACE_DRAW;
    return MAIN_PACE_UNCHANGED;
}

unsigned long main_frames_drawn(void) {
    return main_frame_pace.drawn;
}

void main_frame_begin(double clock, float dt, bool draw) {
    match_frame_start(clock);
    // A saved frame shows every queued chunk, however fast the workers are.
    if(demo_digest_shot_due())
        chunk_settle(30.0);
    if(draw)
        display(dt);
    else
        display_simulate(dt);
    demo_digest_after_display();
    particle_step_all(dt);
    sound_update();
}

void main_frame_end(void) {
    demo_digest_frame();
}

// The rate cap's sleep, the fps counter and the timing view's frame.
// Meshing a whole map leaves tens of megabytes of freed result buffers in
// the workers' heaps, which glibc keeps resident; once the meshes are all
// uploaded they are handed back. Only after that much meshing: an edit's
// few chunks leave nothing worth the walk over the heaps.
static void main_trim_after_meshing(void) {
    static int trimmed_at;
    int uploads = chunk_upload_count();
    if(uploads - trimmed_at >= CHUNK_RESULT_SLOTS && chunk_all_done()) {
        malloc_trim(0);
        trimmed_at = uploads;
    }
}

static void main_frame_close(float last, bool drawn) {
    main_trim_after_meshing();
    double wait = drawn ? display_frame_wait(display_frame_cap(), last, window_time()) : 0.0;
    if(wait > 0.0)
        main_sleep(wait);
    double frame = window_time() - last;
    fps = frame > 0.0 ? (int)std::min(1.0 / frame, 1e9) : 0;
    frametime_frame(chunk_upload_count());
}

void main_frame(float* last) {
    if(demo_play_active()) {
        float started = (float)window_time();
        demo_play_frame();
        main_frame_close(started, true);
        return;
    }
    // Sampled once: everything the frame does sees the same time.
    double clock = window_time();
    float dt = (float)clock - *last;
    *last = (float)clock;
    int pace = main_pace_of(clock);
    if(pace == MAIN_PACE_DRAW) {
        redraw_begin(clock);
        main_frame_pace.drawn++;
    }
    demo_record_frame(clock, dt);
    main_frame_begin(clock, dt, pace == MAIN_PACE_DRAW);
    frametime_begin(FRAMETIME_NETWORK);
    network_update();
    frametime_end(FRAMETIME_NETWORK);
    if(pace == MAIN_PACE_DRAW)
        window_update();
    else
        window_wait_events(pace == MAIN_PACE_HIDDEN ? MAIN_HIDDEN_WAIT : redraw_next(window_time()));
    main_frame_end();
    main_frame_close(*last, pace == MAIN_PACE_DRAW);
}

#ifndef CUBEWARD_NO_ENTRY

static void main_open_log(void) {
    char day[32], path[PATHS_MAX + 32];
    time_t t = time(nullptr);
    struct tm now;
    localtime_r(&t, &now);
    if(!strftime(day, sizeof(day), "%m-%d-%Y.log", &now))
        return;
    snprintf(path, sizeof(path), "%s/%s", paths_log_dir(), day);
    FILE* fp = fopen(path, "a");
    // Line-buffered, so that the file holds everything up to a crash.
    if(fp)
        setvbuf(fp, nullptr, _IOLBF, 0);
    log_set_fp(fp);
}

static const char* gl_text(GLenum name) {
    const char* text = (const char*)glGetString(name);
    return text ? text : "(none)";
}

static void main_report_gl(void) {
    log_info("Vendor: %s", gl_text(GL_VENDOR));
    log_info("Renderer: %s", gl_text(GL_RENDERER));
    log_info("Version: %s", gl_text(GL_VERSION));
    if(settings.multisamples) {
        glEnable(GL_MULTISAMPLE);
        GLint buffers = 0, samples = 0;
        glGetIntegerv(GL_SAMPLE_BUFFERS, &buffers);
        glGetIntegerv(GL_SAMPLES, &samples);
        log_info("MSAA on, GL_SAMPLE_BUFFERS = %d, GL_SAMPLES = %d", buffers, samples);
    }
    while(glGetError() != GL_NO_ERROR) {
    }
}

// The argument names a local map when a file of that name exists, else a
// server address.
static bool main_connect(const char* address) {
    if(file_exists(address))
        return localmap_open(address);
    return network_connect(address);
}

// A map file named as it is ("client maps/hills.vxl") is opened as it is;
// anything else loses its first character, the leading "-" (an empty
// argument has nothing to drop).
static const char* main_argument_target(const char* argument) {
    if(argument[0] && argument[0] != '-' && file_exists(argument))
        return argument;
    return argument[0] ? argument + 1 : argument;
}

static void main_command_line(const char* argument) {
    const char* address = main_argument_target(argument);
    if(!main_connect(address)) {
        log_error("Error: Connection failed (use --help for instructions)");
        exit(1);
    }
    log_info("Connection to %s successful", address);
    hud_change(&hud_ingame);
}

// The assets are read relative to the working directory: a run directory
// (config.ini, logs/ and cache/ beside the executable), or the installed
// data folder. A client started by a path from another folder
// (build/run/client) moves there first. A map named relative to the
// caller's folder is made absolute before the move, so that it still opens.
static void main_enter_run_dir(int argc, char** argv) {
    static char map_argument[4096];
    std::string dir = paths_data_dir();
    std::error_code same_error;
    if(std::filesystem::equivalent(dir, ".", same_error))
        return;
    if(argc > 1) {
        const char* target = main_argument_target(argv[1]);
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
} main_options;

// --from, --to, --size and --fps of an export.
static bool main_take_video_option(const char* name, const char* value) {
    struct demo_export_options* o = &main_options.video_options;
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
            main_options.video_option_bad = true;
        return true;
    } else
        return false;
    if(!end || end == value || *end)
        main_options.video_option_bad = true;
    return true;
}

static bool main_take_option(const char* name, const char* value) {
    std::error_code error;
    std::string absolute = std::filesystem::absolute(value, error).string();
    if(!strcmp(name, "--replay"))
        main_options.replay = error ? value : absolute;
    else if(!strcmp(name, "--digest"))
        main_options.digest = error ? value : absolute;
    else if(!strcmp(name, "--export"))
        main_options.video = error ? value : absolute;
    else if(!strcmp(name, "--shot"))
        return demo_digest_shot_at(strtoull(value, nullptr, 10));
    else
        return main_take_video_option(name, value);
    return true;
}

static bool main_option_name(const char* text) {
    static const char* const names[] = {"--replay", "--digest", "--shot", "--export", "--from", "--to", "--size", "--fps"};
    for(const char* name : names)
        if(!strcmp(text, name))
            return true;
    return false;
}

static int main_parse_options(int argc, char** argv) {
    int kept = 1;
    for(int k = 1; k < argc; k++) {
        if(main_option_name(argv[k]) && k + 1 == argc) {
            fprintf(stderr, "%s needs a value (use --help for instructions)\n", argv[k]);
            exit(1);
        }
        if(k + 1 < argc && main_take_option(argv[k], argv[k + 1]))
            k++;
        else
            argv[kept++] = argv[k];
    }
    argv[kept] = nullptr;
    return kept;
}

static void main_start_options(void) {
    if(!main_options.digest.empty())
        demo_digest_open(main_options.digest.c_str());
    if(!main_options.replay.empty())
        demo_play_open(main_options.replay.c_str());
}

static void main_export_progress(int written, int total) {
    if(total > 0)
        fprintf(stderr, "\rExporting: frame %d of %d (%d%%)", written, total, written * 100 / total);
    else
        fprintf(stderr, "\rExporting: frame %d", written);
}

// A recording to a video file, without the frame loop; the exit status
// says whether it was written.
static int main_export(void) {
    char error[512] = "";
    main_options.video_options.progress = main_export_progress;
    int written = -1;
    if(main_options.replay.empty())
        snprintf(error, sizeof(error), "--export needs --replay <file>");
    else if(main_options.video_option_bad)
        snprintf(error, sizeof(error), "--from, --to and --fps take numbers, --size takes <width>x<height>");
    else
        written = demo_export_run(main_options.replay.c_str(), main_options.video.c_str(), &main_options.video_options,
                                  error, sizeof(error));
    if(written < 0) {
        fprintf(stderr, "\nCould not export the video: %s\n", error);
        return 1;
    }
    fprintf(stderr, "\nWrote %d frames to %s\n", written, main_options.video.c_str());
    return 0;
}

static void main_loop(void) {
    float last = 0.0F;
    while(!window_closed())
        main_frame(&last);
}

// The program's own name (client in a run directory, cubeward installed)
// starts each usage line; the notes line up after it.
static void main_usage_line(const char* lead, const char* name, const char* form, const char* note) {
    if(note[0])
        printf("%s%s %-20s%s\n", lead, name, form, note);
    else
        printf("%s%s %s\n", lead, name, form);
}

static void main_usage(const char* argv0) {
    const char* slash = strrchr(argv0, '/');
    const char* name = slash ? slash + 1 : argv0;
    main_usage_line("Usage: ", name, "", "[server browser]");
    main_usage_line("       ", name, "-cbx://<ip>:<port>", "[custom address]");
    main_usage_line("       ", name, "<file.vxl>", "[local map]");
    main_usage_line("       ", name, "--replay <file>", "[play a recording]");
    main_usage_line("       ", name, "--help | --version", "");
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
static bool main_answer_only(int argc, char** argv) {
    if(argc < 2)
        return false;
    if(!strcmp(argv[1], "--help")) {
        main_usage(argv[0]);
        return true;
    }
    if(!strcmp(argv[1], "--version")) {
        printf("Cubeward %i.%i.%i\n", CUBEWARD_VERSION_MAJOR, CUBEWARD_VERSION_MINOR, CUBEWARD_VERSION_REVISION);
        return true;
    }
    return false;
}

int main(int argc, char** argv) {
    if(main_answer_only(argc, argv))
        return 0;
    paths_init(argv[0]);
    argc = main_parse_options(argc, argv);
    main_enter_run_dir(argc, argv);
    paths_prepare();
    // A full disk or a file size limit then fails the write that meets it
    // (a save reports it and keeps the old file) instead of ending the game.
    signal(SIGXFSZ, SIG_IGN);
    config_defaults(&settings);
    log_set_level(LOG_INFO);
    main_open_log();
    log_info("Game started!");
    paths_log_summary();
    config_reload();
    camera_fov = (float)settings.fov;
    window_init();
    main_report_gl();
    init();
    atexit(deinit);
    window_swapping(main_swap_interval());
    if(!main_options.video.empty()) {
        window_hide();
        exit(main_export());
    }
    main_start_options();
    if(argc > 1 && main_options.replay.empty())
        main_command_line(argv[1]);
    main_loop();
    return 0;
}

#endif
