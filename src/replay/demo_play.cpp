#include "demo_play.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "camera.h"
#include "config.h"
#include "demo_digest.h"
#include "demo_file.h"
#include "demo_instant.h"
#include "demo_record.h"
#include "demo_snapshot.h"
#include "demo_timeline.h"
#include "file.h"
#include "grenade.h"
#include "chunk.h"
#include "font.h"
#include "handlers.h"
#include "hud.h"
#include "display.h"
#include "hud_demos.h"
#include "hud_input.h"
#include "hud_layout.h"
#include "lcg.h"
#include "log.h"
#include "map_physics.h"
#include "match.h"
#include "model.h"
#include "network.h"
#include "player.h"
#include "packet.h"
#include "particle.h"
#include "tracer.h"
#include "window.h"

static const float play_speeds[DEMO_PLAY_SPEEDS] = {0.25F, 0.5F, 1.0F, 2.0F, 4.0F, 8.0F};
#define PLAY_SPEED_NORMAL 2
// Records and bytes read per shown frame at most (a frame of the largest
// map record still reads whole: the bound applies past the first record).
#define PLAY_READ_RECORDS 1024
#define PLAY_READ_BYTES ((size_t)16 << 20)
// What may come before the first frame at most.
#define PLAY_EARLY_RECORDS 65536
#define PLAY_EARLY_BYTES ((size_t)DEMO_RECORD_MAX + ((size_t)16 << 20))

// The view and the movement keys as the recording left them when the
// player paused: the free camera borrows both and gives them back.
struct play_view {
    uint8_t mode;
    float x, y, z, rot_x, rot_y;
    struct vec3f free_velocity;
    int keys[64];
};

static struct {
    struct demo_reader* reader;
    char path[4096];
    struct demo_header header;
    bool active;
    bool paused;
    bool ended;       // the last record has been read
    bool damaged;     // ... and the stream broke off with damage
    bool frame_ready; // next_clock and next_dt hold the next frame
    // The records after the last frame run were not all read within one
    // shown frame's budget: the next shown frame reads on before any frame.
    bool reading;
    bool messages_done; // handlers_update ran for the frame being read
    double next_clock;
    float next_dt;
    double first_clock;  // of the first recorded frame
    double target;       // recorded seconds the playback should have reached
    double real_last;    // window_time of the previous shown frame
    double position;     // recorded seconds of the last frame run
    int speed;           // index into play_speeds
    uint64_t frames;
    bool keep_size;
    bool stop_asked;
    struct demo_play_follow follow;
    float follow_distance; // the view from behind's smoothed distance
    bool dragging;      // the timeline's mark is held
    double drag_to;     // ... at this recorded time
    struct demo_timeline_bar bar; // where the last shown frame put it
    bool cursor_seen;
    bool input_warned;
    double cursor_x, cursor_y;
    struct play_view view;
    char error[320];
} play;

static const struct demo_play_loop* play_frame;

void demo_play_init(const struct demo_play_loop* frame) {
    play_frame = frame;
}

bool demo_play_active(void) {
    return play.active;
}

const char* demo_play_error(void) {
    return play.error;
}

struct demo_play_status demo_play_status(void) {
    return {play.position, play_speeds[play.speed], play.paused, play.frames};
}

// Records ---------------------------------------------------------------------

// Values no window system gives (a damaged or made-up recording): the
// handlers after the entry points count on real ones.
static bool play_input_sane(const struct demo_record* r) {
    const uint8_t* d = r->data;
    double limit = 0.0;
    if(r->kind == DEMO_CURSOR)
        limit = 1e7;
    else if(r->kind == DEMO_SCROLL)
        limit = 1e4;
    if(limit > 0.0)
        return std::fabs(demo_get_f64(d)) <= limit && std::fabs(demo_get_f64(d + 8)) <= limit;
    if(r->kind == DEMO_RESIZE) {
        int32_t w = demo_get_i32(d), h = demo_get_i32(d + 4);
        return w >= 0 && h >= 0 && w <= WINDOW_SIZE_MAX && h <= WINDOW_SIZE_MAX;
    }
    return true;
}

// Keys of the window rather than of the match: full screen, screenshot,
// timing overlay. The recorded player's presses of them acted on that
// player's window and files and are not played; the viewer has them on the
// real keys.
static bool play_window_key(int id) {
    return id == BINDING_FULLSCREEN || id == BINDING_SCREENSHOT || id == BINDING_FRAME_TIMING;
}

static void play_input(const struct demo_record* r) {
    const uint8_t* d = r->data;
    if(!play_input_sane(r)) {
        if(!play.input_warned)
            log_warn("recording holds input no window gives (record kind %u), skipped", r->kind);
        play.input_warned = true;
        return;
    }
    switch(r->kind) {
        case DEMO_KEY:
            if(!play_window_key(config_key_translate(demo_get_i32(d), 0)))
                window_key_event(demo_get_i32(d), demo_get_i32(d + 4), demo_get_i32(d + 8), demo_get_i32(d + 12));
            break;
        case DEMO_CHAR: window_char_event(demo_get_u32(d)); break;
        case DEMO_BUTTON: window_mouse_button_event(demo_get_i32(d), demo_get_i32(d + 4), demo_get_i32(d + 8)); break;
        case DEMO_CURSOR: window_cursor_event(demo_get_f64(d), demo_get_f64(d + 8)); break;
        case DEMO_SCROLL: window_scroll_event(demo_get_f64(d), demo_get_f64(d + 8)); break;
        case DEMO_RESIZE:
            if(!play.keep_size)
                window_framebuffer_event(demo_get_i32(d), demo_get_i32(d + 4));
            break;
        // What a recording started mid-match knew beyond the messages.
        case DEMO_CLIENT_STATE: demo_snapshot_apply(d, r->length); break;
        // The recorder's own notice in older recordings: the live client
        // said where it recorded, the playback has nothing to say.
        case DEMO_CHAT_LINE: break;
        default: break;
    }
}

// What the link did in the recorded frame's network step; true for the
// records of that step.
static bool play_network(const struct demo_record* r) {
    switch(r->kind) {
        case DEMO_PACKET: network_dispatch(r->data, r->length); return true;
        case DEMO_MAP: network_replay_cached_map(r->data, r->length); return true;
        case DEMO_CONNECTION: network_replay_connection(r->data[0], demo_get_u32(r->data + 1)); return true;
        default: return false;
    }
}

// Reads records up to the next frame's (kept for later) or the end,
// handing each to `apply`. handlers_update runs where the live network
// step ran it: after the frame's messages, before its input. At most
// PLAY_READ_RECORDS records or PLAY_READ_BYTES bytes (past the first
// record) per call, every record counting, known or not: a recording of
// many tiny records leaves the rest for the next shown frame (play.reading)
// instead of keeping the window from answering.
static void play_read_some(void) {
    struct demo_record r;
    size_t from = demo_reader_offset(play.reader);
    for(int count = 0; count < PLAY_READ_RECORDS; count++) {
        if(count > 0 && demo_reader_offset(play.reader) - from >= PLAY_READ_BYTES)
            return;
        int result = demo_reader_next(play.reader, &r);
        if(result != 1) {
            play.ended = true;
            play.damaged = result < 0;
            break;
        }
        if(r.kind == DEMO_FRAME) {
            play.next_clock = demo_get_f64(r.data);
            play.next_dt = demo_get_f32(r.data + 8);
            play.frame_ready = true;
            break;
        }
        if(play_network(&r))
            continue;
        if(!play.messages_done) {
            handlers_update();
            play.messages_done = true;
        }
        play_input(&r);
    }
    if(!play.frame_ready && !play.ended)
        return;
    play.reading = false;
    if(!play.messages_done)
        handlers_update();
}

static void play_read_until_frame(bool network_step) {
    play.messages_done = !network_step;
    play.frame_ready = false;
    play.reading = true;
    play_read_some();
}

// One recorded frame, in the live frame's order: the frame's display,
// particles and sound, its messages, its input.
static bool play_run_frame(bool draw) {
    if(!play.frame_ready || !play_frame)
        return false;
    double clock = play.next_clock;
    play_frame->begin(clock, play.next_dt, draw);
    play.position = clock - play.first_clock;
    play.frames++;
    // The live loop's network step does nothing without a connection.
    play_read_until_frame(network_connected != 0);
    play_frame->end();
    return true;
}

static void play_refuse(const char* why);
static void play_begin(struct demo_reader* reader, const struct demo_header* header);

// Back to the start of the file, in the same playback.
static bool play_rewind(void) {
    char error[sizeof(play.error)] = "";
    struct demo_header header;
    struct demo_reader* reader = demo_reader_open(play.path, &header, error, sizeof(error));
    if(!reader) {
        play_refuse(error[0] ? error : "The recording can no longer be read");
        return false;
    }
    demo_reader_close(play.reader);
    network_disconnect();
    play_begin(reader, &header);
    return true;
}

void demo_play_seek(double seconds) {
    if(!play.active || !std::isfinite(seconds))
        return;
    bool paused = play.paused;
    if(paused)
        demo_play_toggle_pause();
    if(seconds < play.position && !play_rewind())
        return;
    double next = 0.0;
    // The frames on the way are only simulated; the one arrived at is
    // drawn once every chunk queued before it is meshed, as a saved frame.
    while(demo_play_next_position(&next)) {
        bool arrived = next >= seconds;
        if(arrived) {
            chunk_settle(30.0);
            kv6_build_all();
        }
        play_run_frame(arrived);
        if(arrived)
            break;
    }
    play.target = play.position;
    play.real_last = window_time();
    if(paused)
        demo_play_toggle_pause();
}

bool demo_play_next_position(double* seconds) {
    if(!play.active || !play.frame_ready)
        return false;
    *seconds = play.next_clock - play.first_clock;
    return true;
}

void demo_play_keep_size(bool keep) {
    play.keep_size = keep;
    play.stop_asked = false;
}

bool demo_play_stop_asked(void) {
    return play.stop_asked;
}

bool demo_play_step(bool draw) {
    if(!play.active)
        return false;
    while(play.reading)
        play_read_some();
    if(!play.frame_ready)
        return false;
    return play_run_frame(draw);
}

// Opening and leaving ----------------------------------------------------------

// What came before the first frame (the cursor, the connection, the
// messages of the connect's first second, a mid-match snapshot) runs at
// the clock the live run had then: the frame before the first recorded
// one, which that frame's dt leads back to.
static void play_start(void) {
    std::vector<std::pair<uint8_t, std::vector<uint8_t>>> early;
    struct demo_record r;
    int result;
    size_t from = demo_reader_offset(play.reader);
    while((result = demo_reader_next(play.reader, &r)) == 1 && r.kind != DEMO_FRAME) {
        // More before the first frame than a start can hold (a map and a
        // snapshot's messages): damage, not a reason to read on for minutes.
        if(early.size() >= PLAY_EARLY_RECORDS || demo_reader_offset(play.reader) - from > PLAY_EARLY_BYTES) {
            log_warn("recording damaged: no frame in its first %zu records", early.size());
            result = -1;
            break;
        }
        early.push_back({r.kind, std::vector<uint8_t>(r.data, r.data + r.length)});
    }
    play.frame_ready = result == 1;
    play.ended = !play.frame_ready;
    play.damaged = result < 0;
    if(play.frame_ready) {
        play.next_clock = demo_get_f64(r.data);
        play.next_dt = demo_get_f32(r.data + 8);
    }
    match_clock_start(play.frame_ready ? (double)((float)play.next_clock - play.next_dt) : 0.0);
    // The first cursor record is where the recorder found the cursor: a
    // place, which the match screen takes, not a move. The live client
    // showed the connecting screen meanwhile, so the cursor events of that
    // time moved neither its view nor the place its match screen took (an
    // event of the window's first place, handled late, gave a place the
    // pointer had left): they turn no replayed view either.
    bool placed = false;
    for(auto& [kind, bytes] : early) {
        struct demo_record e = {kind, (uint32_t)bytes.size(), bytes.data()};
        if(kind == DEMO_CURSOR) {
            if(!placed && play_input_sane(&e))
                window_cursor_place(demo_get_f64(e.data), demo_get_f64(e.data + 8));
            placed = true;
        } else if(!play_network(&e)) {
            play_input(&e);
        }
    }
}

// The reason shows on the recordings screen (a playback under way goes on).
static void play_refuse(const char* why) {
    buffer_copy_text(play.error, why, sizeof(play.error));
    log_warn("%s", why);
    if(!play.active && hud_active != &hud_demos)
        hud_change(&hud_demos);
    notice_show(why, 10.0F);
}

// A replay starts from a client as it stands when it has just started: an
// earlier match or replay leaves no players, lines or notice behind.
static void play_reset_client(void) {
    // As a new process has them: all zero, then cleared.
    memset(players, 0, sizeof(players));
    players_clear_all();
    memset(chat, 0, sizeof(chat));
    memset(chat_color, 0, sizeof(chat_color));
    memset(chat_timer, 0, sizeof(chat_timer));
    notice = {};
    camera_reset();
    particle_init();
    tracer_init();
    grenade_clear_all();
    map_debris_clear();
}

static void play_seed(const struct demo_header* h) {
    lcg_state_set(h->lcg_state);
    particle_random_seed(h->particle_state);
    map_physics_random_seed(h->debris_state);
}

// Starts from the recording's first record as a newly started client:
// nothing of an earlier match or of later recorded frames stays behind.
static void play_begin(struct demo_reader* reader, const struct demo_header* header) {
    play.reader = reader;
    play.header = *header;
    play.active = true;
    hud_banner_shown = true;
    network_set_playback(true);
    play.ended = play.damaged = false;
    play.position = play.target = 0.0;
    play.frames = 0;
    play_reset_client();
    play_seed(header);
    // What came before the first frame: the connection, as a live start
    // connects before its first frame. A recording is of a connection.
    network_replay_connection(DEMO_CONNECTION_CONNECTED, 0);
    play_start();
    // From the rewound start too, the view turns only with what follows.
    hud_ingame_cursor_taken();
    play.first_clock = play.next_clock;
    play.real_last = window_time();
}

bool demo_play_open(const char* path) {
    char error[sizeof(play.error)] = "";
    struct demo_header header;
    struct demo_reader* reader = demo_reader_open(path, &header, error, sizeof(error));
    if(!reader) {
        play_refuse(error[0] ? error : "Not a recording");
        return false;
    }
    if(play.active)
        demo_play_stop(nullptr);
    // A live match ends before the recorded one takes its place.
    network_disconnect();
    demo_record_playback(true);
    bool keep_size = play.keep_size;
    play = {};
    play.keep_size = keep_size;
    buffer_copy_text(play.path, path, sizeof(play.path));
    play.follow.id = DEMO_PLAY_RECORDED_VIEW;
    play.speed = PLAY_SPEED_NORMAL;
    log_info("Playing %s (recorded from %s with %s)", path, header.server, header.client_version);
    play_begin(reader, &header);
    demo_timeline_open(path);
    hud_change(&hud_ingame);
    demo_digest_restart();
    return true;
}

void demo_play_stop(const char* notice) {
    if(!play.active)
        return;
    if(play.paused)
        demo_play_toggle_pause();
    demo_reader_close(play.reader);
    play.reader = nullptr;
    demo_timeline_close();
    log_info("Playback ended after %llu frames (%.1f s)", (unsigned long long)play.frames, play.position);
    // Quietly: the recorded link is not a real one to say goodbye to.
    network_disconnect();
    play.active = false;
    hud_banner_shown = false;
    network_set_playback(false);
    demo_record_playback(false);
    hud_change(&hud_demos);
    if(notice) {
        log_info("%s", notice);
        notice_show(notice, 5.0F);
    }
}

// Following ------------------------------------------------------------------

// Where the view from behind starts: it snaps closer at once where a wall
// is nearer.
#define PLAY_FOLLOW_DISTANCE 5.0F

static bool play_followable(int id) {
    return id >= 0 && id < PLAYER_SLOTS && id != local_player_id && players[id].connected
           && players[id].team != TEAM_SPECTATORS;
}

void demo_play_follow_next(void) {
    for(int id = play.follow.id + 1; id < PLAYER_SLOTS; id++) {
        if(play_followable(id)) {
            play.follow.id = id;
            play.follow_distance = PLAY_FOLLOW_DISTANCE;
            return;
        }
    }
    play.follow.id = DEMO_PLAY_RECORDED_VIEW;
}

void demo_play_follow_behind(bool behind) {
    play.follow.behind = behind;
    play.follow_distance = PLAY_FOLLOW_DISTANCE;
}

struct demo_play_follow demo_play_following(void) {
    return play.follow;
}

// The camera as the recording left it: the followed view borrows it for
// one picture and gives it back, so the recorded frames run on as recorded.
struct play_camera {
    uint8_t mode;
    float x, y, z, rot_x, rot_y;
};

static struct play_camera play_camera_take(void) {
    return {camera_mode, camera_x, camera_y, camera_z, camera_rot_x, camera_rot_y};
}

static void play_camera_give(const struct play_camera* c) {
    camera_mode = c->mode;
    camera_x = c->x, camera_y = c->y, camera_z = c->z;
    camera_rot_x = c->rot_x, camera_rot_y = c->rot_y;
}

// The picture of the world as the followed player sees it (or from behind
// them), with the HUD, nothing moved.
static void play_draw_followed(float dt) {
    if(!play_followable(play.follow.id)) {
        play.follow.id = DEMO_PLAY_RECORDED_VIEW;
        display_still(dt, false);
        return;
    }
    const struct player* q = &players[play.follow.id];
    struct play_camera recorded = play_camera_take();
    camera_mode = VIEW_FIRST_PERSON;
    camera_look_as(q);
    if(play.follow.behind) {
        camera_place_behind(q, &play.follow_distance, dt);
    } else {
        camera_x = q->smooth_pos.x;
        camera_y = q->smooth_pos.y + player_eye_offset(q);
        camera_z = q->smooth_pos.z;
        display_still_hide_player(play.follow.id);
    }
    play.follow.eye_x = camera_x, play.follow.eye_y = camera_y, play.follow.eye_z = camera_z;
    display_still(dt, true);
    display_still_hide_player(-1);
    play_camera_give(&recorded);
}

// Controls -------------------------------------------------------------------

static bool play_movement_binding(int id) {
    return id == BINDING_MOVE_FORWARD || id == BINDING_MOVE_BACKWARD || id == BINDING_MOVE_LEFT
           || id == BINDING_MOVE_RIGHT || id == BINDING_JUMP || id == BINDING_CROUCH;
}

static void play_view_borrow(void) {
    struct play_view* v = &play.view;
    v->mode = camera_mode;
    v->x = camera_x, v->y = camera_y, v->z = camera_z;
    v->rot_x = camera_rot_x, v->rot_y = camera_rot_y;
    v->free_velocity = camera_free_velocity;
    memcpy(v->keys, binding_state, sizeof(v->keys));
    for(int id = 0; id < 64; id++)
        if(play_movement_binding(id))
            binding_state[id] = 0;
    camera_free_velocity = {0.0F, 0.0F, 0.0F};
    camera_mode = VIEW_FREE;
}

static void play_view_return(void) {
    const struct play_view* v = &play.view;
    camera_mode = v->mode;
    camera_x = v->x, camera_y = v->y, camera_z = v->z;
    camera_rot_x = v->rot_x, camera_rot_y = v->rot_y;
    camera_free_velocity = v->free_velocity;
    camera_publish();
    memcpy(binding_state, v->keys, sizeof(v->keys));
}

void demo_play_toggle_pause(void) {
    play.paused = !play.paused;
    if(play.paused)
        play_view_borrow();
    else
        play_view_return();
    // The recorded pace resumes from here, not from before the pause.
    play.target = play.position;
}

void demo_play_change_speed(int steps) {
    play.speed = std::clamp(play.speed + steps, 0, DEMO_PLAY_SPEEDS - 1);
}

static bool name_is(const char* name, const char* a, const char* b, const char* c) {
    return name && (!strcmp(name, a) || !strcmp(name, b) || (c && !strcmp(name, c)));
}

void demo_play_real_key(int key, int scancode, int action, int mods) {
    if(play.keep_size) {
        const char* name = window_key_name(key);
        if(window_convert_action(action) == WINDOW_PRESS && name && !strcmp(name, "Escape"))
            play.stop_asked = true;
        return;
    }
    int id = config_key_translate(key, 0);
    // The window's keys keep working.
    if(play_window_key(id)) {
        if(play_frame)
            play_frame->key(id, scancode, window_convert_action(action), window_convert_mods(mods));
        return;
    }
    if(play.paused && play_movement_binding(id)) {
        binding_state[id] = window_convert_action(action) != WINDOW_RELEASE;
        return;
    }
    if(window_convert_action(action) != WINDOW_PRESS)
        return;
    const char* name = window_key_name(key);
    if(name_is(name, "P", "Pause", nullptr))
        demo_play_toggle_pause();
    else if(name_is(name, "=", "Keypad +", "]"))
        demo_play_change_speed(1);
    else if(name_is(name, "-", "Keypad -", "["))
        demo_play_change_speed(-1);
    else if(name_is(name, "Left", "Keypad 4", nullptr))
        demo_play_seek(play.position - DEMO_PLAY_JUMP);
    else if(name_is(name, "Right", "Keypad 6", nullptr))
        demo_play_seek(play.position + DEMO_PLAY_JUMP);
    else if(name_is(name, "F", "f", nullptr))
        demo_play_follow_next();
    else if(name_is(name, "V", "v", nullptr))
        demo_play_follow_behind(!play.follow.behind);
    else if(name && !strcmp(name, "Escape"))
        demo_play_stop("Left the recording");
}

// The timeline's time under the real cursor, -1 off the bar.
static double play_time_under_cursor(void) {
    return demo_timeline_time_at(&play.bar, (float)play.cursor_x, (float)(settings.yres - play.cursor_y));
}

void demo_play_real_cursor(double x, double y) {
    if(play.paused && play.cursor_seen)
        camera_mouse_look((int)(x - play.cursor_x), (int)(y - play.cursor_y));
    play.cursor_seen = true;
    play.cursor_x = x;
    play.cursor_y = y;
    if(play.dragging) {
        float left = play.bar.x0, right = play.bar.x1;
        double along = std::clamp(((float)x - left) / std::max(right - left, 1.0F), 0.0F, 1.0F);
        play.drag_to = along * demo_timeline_length();
    }
}

void demo_play_real_button(int button, int action, int mods) {
    (void)mods;
    if(play.paused || window_convert_button(button) != WINDOW_MOUSE_LMB)
        return;
    int what = window_convert_action(action);
    if(what == WINDOW_PRESS) {
        double at = play_time_under_cursor();
        play.dragging = at >= 0.0;
        play.drag_to = at;
    } else if(what == WINDOW_RELEASE && play.dragging) {
        play.dragging = false;
        demo_play_seek(play.drag_to);
    }
}

// The window's raw input: while a recording plays the real keys, cursor and
// buttons go to the playback controls and the rest is dropped (the game
// gets the recorded input); otherwise every event is recorded (when a
// recording runs) and goes on to the game.
static bool tap_key(int key, int scancode, int action, int mods) {
    if(demo_play_active()) {
        demo_play_real_key(key, scancode, action, mods);
        return true;
    }
    // Held back from the live game (and its recording) during an instant
    // replay.
    if(demo_instant_real_key(key, action))
        return true;
    demo_record_key(key, scancode, action, mods);
    return false;
}

static bool tap_character(unsigned int codepoint) {
    if(demo_play_active() || demo_instant_real_motion())
        return true;
    demo_record_char(codepoint);
    return false;
}

static bool tap_mouse_button(int button, int action, int mods) {
    if(demo_play_active()) {
        demo_play_real_button(button, action, mods);
        return true;
    }
    if(demo_instant_real_button(button, action))
        return true;
    demo_record_button(button, action, mods);
    return false;
}

static bool tap_cursor(double x, double y) {
    if(demo_play_active()) {
        demo_play_real_cursor(x, y);
        return true;
    }
    if(demo_instant_real_motion())
        return true;
    demo_record_cursor(x, y);
    return false;
}

static bool tap_scroll(double xoffset, double yoffset) {
    if(demo_play_active() || demo_instant_real_motion())
        return true;
    demo_record_scroll(xoffset, yoffset);
    return false;
}

void demo_play_tap_input(void) {
    static const struct window_tap tap = {
        tap_key, tap_character, tap_mouse_button, tap_cursor, tap_scroll, demo_record_resize, demo_play_active,
    };
    window_set_tap(&tap);
}

// Showing ---------------------------------------------------------------------

static void play_draw_line(void) {
    int seconds = (int)play.position;
    char line[128];
    int total = (int)demo_timeline_length();
    snprintf(line, sizeof(line), "Replay %d:%02d / %d:%02d%s  %gx%s  (P pause, -/+ speed, arrows jump, F follow, Esc leave)",
             seconds / 60, seconds % 60, total / 60, total % 60, demo_timeline_complete() ? "" : "...",
             (double)play_speeds[play.speed], play.paused ? "  Paused" : "");
    char second[128] = "";
    if(play.follow.id != DEMO_PLAY_RECORDED_VIEW)
        snprintf(second, sizeof(second), "Following %s, %s  (F next, V %s)", players[play.follow.id].name,
                 play.follow.behind ? "from behind" : "through their eyes", play.follow.behind ? "eyes" : "behind");
    // The lines the layout keeps for them at the top of the centre band,
    // clear of the kill feed and the minimap.
    hud_banner_render(line, second[0] ? second : nullptr);
}

static void play_draw_timeline(void) {
    // The file is read on a few milliseconds a frame until its length and
    // marks are known.
    demo_timeline_scan(0.002);
    play.bar = demo_timeline_place((float)settings.xres, display_ui_unit());
    demo_timeline_draw(&play.bar, play.dragging ? play.drag_to : play.position);
}

void demo_play_frame(void) {
    double now = window_time();
    double real_dt = now - play.real_last;
    play.real_last = now;
    if(!play.paused)
        play.target += real_dt * play_speeds[play.speed];
    if(play.reading && !play.paused)
        play_read_some();
    int ran = 0;
    // Followed, the recorded frames only move the game on; the picture is
    // the followed player's.
    bool following = play.follow.id != DEMO_PLAY_RECORDED_VIEW && !play.paused;
    while(!play.paused && play.frame_ready && !play.reading && ran < DEMO_PLAY_BATCH
          && play.next_clock - play.first_clock <= play.target) {
        play_run_frame(!following);
        ran++;
    }
    // Behind by more than a batch: the pace restarts from here.
    if(ran == DEMO_PLAY_BATCH)
        play.target = std::min(play.target, play.position);
    if(following)
        play_draw_followed((float)real_dt);
    else if(ran == 0)
        display_still((float)real_dt, play.paused);
    play_draw_timeline();
    play_draw_line();
    // Playing, the pointer is free for the timeline; paused, the mouse
    // turns the free camera.
    window_mousemode(play.paused ? 0 : 1);
    window_update();
    if(play.active && !play.frame_ready && play.ended)
        demo_play_stop(play.damaged ? "The recording is damaged here: played up to the damage" : "End of the recording");
}
