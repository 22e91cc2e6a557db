#include "main.h"

#include <GL/gl.h>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <malloc.h>
#include <thread>

#include "camera.h"
#include "chunk.h"
#include "cmdline.h"
#include "config.h"
#include "demo_digest.h"
#include "demo_instant.h"
#include "demo_play.h"
#include "demo_record.h"
#include "desktop.h"
#include "display.h"
#include "file.h"
#include "font.h"
#include "frametime.h"
#include "hud.h"
#include "hud_connecting.h"
#include "hud_demos.h"
#include "hud_serverlist.h"
#include "localmap.h"
#include "map.h"
#include "log.h"
#include "match.h"
#include "model.h"
#include "network.h"
#include "particle.h"
#include "paths.h"
#include "ping.h"
#include "redraw.h"
#include "screenshot.h"
#include "serverlist.h"
#include "sound.h"
#include "texture.h"
#include "tracer.h"
#include "weapon.h"
#include "window.h"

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
    if(action == WINDOW_PRESS && id == BINDING_INSTANT_REPLAY && chat_input_mode == 0 && hud_active == &hud_ingame)
        demo_instant_start();
}

void main_character(unsigned int codepoint) {
    if(chat_input_mode == 0)
        return;
    struct textline line = match_chat_line();
    textline_type(&line, codepoint);
}

// Every key, after keys: the current screen's keyboard slot.
static void main_keyboard(int id, int action, int mods, int key) {
    if(hud_active && hud_active->keyboard)
        hud_active->keyboard(id, action, mods, key);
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

const struct window_input main_input = {
    keys, main_keyboard, main_character, main_mouseclick, main_mouselocation, main_mousescroll, main_resize,
};

void main_resize(int width, int height) {
    // Text sizes derived from the window are baked again.
    font_reset();
    glViewport(0, 0, width, height);
    settings.xres = width;
    settings.yres = height;
    window_swapping(window_swap_interval());
}

// Start-up and exit --------------------------------------------------------

static const struct demo_play_loop main_frame_halves = {main_frame_begin, main_frame_end, keys};

// The window's input goes to the handlers below and passes the recorder
// and the playback first. Modules start in a fixed order: the GL layer, fonts, players, particles,
// network, models, textures, sound, tracers, the screens, the chunk
// workers, the pinger, the local weapon state. The block store's address
// space and the minimap image are taken right after the GL state; the
// store's memory only once a map arrives.
// False when the command line names what to show (an address or a map to
// join, a recording to play): the browser, with its queries to the master
// and the local network, then never opens at start-up.
static bool main_browse_first = true;

void init(void) {
    // Fixed heap thresholds, before any thread starts. Left to itself glibc
    // raises the trim threshold to twice the largest block it has freed (up
    // to 64 MiB), and malloc_trim leaves the tops of the threads' own heaps
    // alone: the chunk workers' heaps then kept megabytes of freed meshes
    // after a match. Blocks under 4 MiB come from the heaps, and a heap
    // gives back what is free at its top beyond 256 KiB.
    mallopt(M_MMAP_THRESHOLD, 4 << 20);
    mallopt(M_TRIM_THRESHOLD, 256 << 10);
    window_set_input(&main_input);
    demo_play_tap_input();
    display_init();
    map_reserve();
    chunk_minimap_init();
    glx_init();
    font_init();
    players_clear_all();
    particle_init();
    network_init();
    // What a killed screenshot left behind (the cache's go in network_init).
    screenshot_sweep();
    kv6_init();
    texture_init(map_minimap, fog_color);
    sound_init();
    tracer_init();
    // The pinger's sockets exist before the browser opens, so that its
    // first start already asks the local network.
    ping_init();
    hud_startup(main_browse_first);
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
    // A saved frame shows every queued chunk, however fast the workers are,
    // and every model: one first drawn in this very frame would otherwise
    // show from the next one only, while a replay's still frames between
    // two recorded ones may have built it already.
    if(demo_digest_shot_due()) {
        chunk_settle(30.0);
        kv6_build_all();
    }
    if(draw)
        display(dt);
    else
        display_simulate(dt);
    demo_digest_after_display();
    particle_step_all(dt);
    sound_update(player_sound_place);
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

// Leaving a match frees its meshes and much else, some of it only over the
// next frames (the driver lets go of a mesh once nothing drawn refers to
// it): once a screen without the world has been up for a second, the
// freed pages go back to the system.
static void main_trim_after_match(double now) {
    static double menu_since = -1.0;
    static bool trimmed;
    if(hud_active->render_world) {
        menu_since = -1.0;
        trimmed = false;
        return;
    }
    if(menu_since < 0.0)
        menu_since = now;
    if(now - menu_since < 1.0)
        return;
    // The browser needs no world: the block store's 64 MiB go back until the
    // next map arrives. Only there and unconnected: a menu over a match or a
    // replay, or a join under way, still has its map. Checked every frame,
    // since the way out of a match may pass other menus first.
    if(hud_active == &hud_serverlist && !network_connected && !network_playback() && !map_store_blank)
        map_release();
    if(!trimmed) {
        malloc_trim(0);
        trimmed = true;
    }
}

static void main_frame_close(float last, bool drawn) {
    main_trim_after_meshing();
    main_trim_after_match(window_time());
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
    // The instant replay's picture stands in for the frame's: the game
    // moves on undrawn under it.
    bool instant = demo_instant_active();
    main_frame_begin(clock, dt, pace == MAIN_PACE_DRAW && !instant);
    if(instant)
        demo_instant_draw(dt);
    demo_instant_frame(clock);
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
    FILE* fp = file_open_append(path);
    // Line-buffered, so that the file holds everything up to a crash.
    if(fp)
        setvbuf(fp, nullptr, _IOLBF, 0);
    else
        log_warn("the log file '%s' cannot be opened: logging to the console only", path);
    log_set_fp(fp);
}

#define MAIN_CONNECTION_FAILED "Error: Connection failed (use --help for instructions)"

// The argument names a local map when a file of that name exists, else a
// server address, which is joined while the frames go on (the connecting
// screen, Escape gives up into the browser).
static void main_command_line(const char* argument) {
    const char* address = cmdline_target(argument);
    if(file_exists(address)) {
        // A map file that cannot be read has said so already.
        if(!localmap_open(address))
            exit(1);
        log_info("Connection to %s successful", address);
        hud_change(&hud_ingame);
        return;
    }
    // Not an address at all: nothing to show, the line says it.
    if(!connecting_begin_alone(address)) {
        log_error(MAIN_CONNECTION_FAILED);
        exit(1);
    }
}

// A join of the command line that failed ends the client with status 1
// once its reason has been on screen for a moment (or was closed).
static int main_loop(void) {
    float last = 0.0F;
    while(!window_closed() && !connecting_alone_failure_shown())
        main_frame(&last);
    if(connecting_alone_failed()) {
        log_error(MAIN_CONNECTION_FAILED);
        return 1;
    }
    return 0;
}

int main(int argc, char** argv) {
    if(cmdline_answer_only(argc, argv))
        return 0;
    paths_init(argv[0]);
    argc = cmdline_parse(argc, argv);
    cmdline_enter_run_dir(argc, argv);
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
    display_report_gl();
    main_browse_first = argc <= 1 && !cmdline_replaying() && !cmdline_exporting();
    init();
    atexit(deinit);
    window_swapping(window_swap_interval());
    if(cmdline_exporting()) {
        window_hide();
        exit(cmdline_export());
    }
    cmdline_start();
    if(argc > 1 && !cmdline_replaying())
        main_command_line(argv[1]);
    return main_loop();
}

#endif
