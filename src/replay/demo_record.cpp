#include "demo_record.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

#include <sys/stat.h>

#include "config.h"
#include "demo_digest.h"
#include "demo_file.h"
#include "demo_snapshot.h"
#include "file.h"
#include "hud_chat.h"
#include "hud_rec.h"
#include "lcg.h"
#include "log.h"
#include "map_physics.h"
#include "match.h"
#include "network.h"
#include "packet.h"
#include "particle.h"
#include "version.h"
#include "window.h"

// Chat lines of the recorder: the colour of the program's own notices.
#define DEMO_CHAT_COLOR 0x000000FFu
// Names tried for recordings started within the same second.
#define DEMO_NAME_ATTEMPTS 100

static struct {
    struct demo_writer* writer;
    char path[PATHS_MAX + 160];
    char server[300]; // "cbx://host:port" of the current connection, empty when none
    uint32_t map_crc; // of the last map announced on this connection
    bool match_begun; // a map was announced on this connection
    bool waiting;     // asked to start while a map was arriving
    bool playback;
    bool framed;      // the recording holds a frame
} demo;

// File names ------------------------------------------------------------------------

static void name_server_part(char* out, size_t size, const char* server) {
    const char* at = strstr(server, "://");
    at = at ? at + 3 : server;
    size_t n = 0;
    for(; *at && n + 1 < size; at++, n++) {
        char c = *at;
        bool kept = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
                    c == '-';
        out[n] = kept ? c : '_';
    }
    out[n] = 0;
}

void demo_record_file_name(char* out, size_t size, const char* server, int64_t when, int attempt) {
    time_t t = (time_t)when;
    struct tm local;
    char date[32] = "";
    if(localtime_r(&t, &local))
        strftime(date, sizeof(date), "%Y-%m-%d_%H-%M-%S", &local);
    char name[128];
    name_server_part(name, sizeof(name), server);
    char suffix[16] = "";
    if(attempt > 1)
        snprintf(suffix, sizeof(suffix), "_%i", attempt);
    snprintf(out, size, "%s/%s_%s%s.demo", DEMO_DIRECTORY, date, name, suffix);
}

// Starting and stopping ---------------------------------------------------------------

// `what` and the recording's path: a chat line, or the client's own note
// under the chat (which the recording does not hold, so its playback never
// shows it).
static void demo_line(const char* what, bool note) {
    char line[256];
    // A long installed folder is cut at the chat line's length.
    if(snprintf(line, sizeof(line), "%s %s", what, demo.path) >= (int)sizeof(line))
        line[sizeof(line) - 1] = '\0';
    if(note)
        hud_chat_note(DEMO_CHAT_COLOR, line);
    else
        chat_add(0, DEMO_CHAT_COLOR, line);
}

static struct demo_header demo_header_now(int64_t started) {
    struct demo_header h = {};
    snprintf(h.client_version, sizeof(h.client_version), "%i.%i.%i", CUBEWARD_VERSION_MAJOR,
             CUBEWARD_VERSION_MINOR, CUBEWARD_VERSION_REVISION);
    buffer_copy_text(h.server, demo.server, sizeof(h.server));
    h.map_crc = demo.match_begun ? demo.map_crc : 0;
    h.lcg_state = lcg_state_get();
    h.particle_state = particle_random_state();
    h.debris_state = map_physics_random_state();
    h.started = started;
    return h;
}

// The first free name of this second; null when none could be made.
static struct demo_writer* demo_create(const struct demo_header* h) {
    if(mkdir(DEMO_DIRECTORY, 0755) != 0 && errno != EEXIST) {
        log_warn("cannot create the folder %s: %s", DEMO_DIRECTORY, strerror(errno));
        return nullptr;
    }
    for(int attempt = 1; attempt <= DEMO_NAME_ATTEMPTS; attempt++) {
        demo_record_file_name(demo.path, sizeof(demo.path), h->server, h->started, attempt);
        struct demo_writer* w = demo_writer_create(demo.path, h);
        if(w || errno != EEXIST)
            return w;
    }
    return nullptr;
}

static bool demo_refuse(const char* why) {
    chat_add(0, DEMO_CHAT_COLOR, why);
    return false;
}

static bool demo_begin(void) {
    struct demo_header h = demo_header_now((int64_t)time(nullptr));
    demo.writer = demo_create(&h);
    if(!demo.writer) {
        char why[PATHS_MAX + 64];
        snprintf(why, sizeof(why), "Recording failed: cannot create a file in %s", DEMO_DIRECTORY);
        return demo_refuse(why);
    }
    // Where the cursor is: screens read it when they capture the mouse.
    double x = 0.0, y = 0.0;
    window_mouseloc(&x, &y);
    demo_record_cursor(x, y);
    if(demo.match_begun)
        demo_snapshot_write(demo.writer);
    log_info("recording to %s", demo.path);
    demo.framed = false;
    demo_line("Recording to", true);
    hud_rec_show(true);
    return true;
}

bool demo_record_start(void) {
    if(demo.writer || demo.waiting)
        return true;
    // Quietly: the record key's own press is in the recording being played.
    if(demo.playback)
        return false;
    if(!network_connected || !demo.server[0])
        return demo_refuse("Recording needs a server connection");
    if(network_map_loading) {
        demo.waiting = true;
        chat_add(0, DEMO_CHAT_COLOR, "Recording starts when the map has arrived");
        return true;
    }
    return demo_begin();
}

void demo_record_stop(void) {
    demo.waiting = false;
    if(!demo.writer)
        return;
    uint64_t size = demo_writer_size(demo.writer);
    bool whole = demo_writer_close(demo.writer);
    demo.writer = nullptr;
    hud_rec_show(false);
    hud_chat_note(0, nullptr);
    log_info("recording %s ends after %llu bytes%s", demo.path, (unsigned long long)size,
             whole ? "" : " (not all of it could be written)");
    demo_line(whole ? "Recording saved:" : "Recording cut short:", false);
}

void demo_record_toggle(void) {
    if(demo.writer || demo.waiting)
        demo_record_stop();
    else
        demo_record_start();
}

bool demo_recording(void) {
    return demo.writer != nullptr;
}

const char* demo_record_path(void) {
    return demo.path;
}

void demo_record_playback(bool on) {
    if(on)
        demo_record_stop();
    demo.playback = on;
}

// Hooks -------------------------------------------------------------------------------

// The link's events go into the file with the codes the network gives them.
static_assert((int)DEMO_CONNECTION_CONNECTED == (int)NETWORK_LINK_CONNECTED
              && (int)DEMO_CONNECTION_DISCONNECTED == (int)NETWORK_LINK_DISCONNECTED
              && (int)DEMO_CONNECTION_LOST == (int)NETWORK_LINK_LOST);

void demo_record_init(void) {
    static const struct network_recorder recorder = {
        demo_record_connected, demo_record_connection, demo_record_disconnected, demo_record_packet,
        demo_record_map_cached, demo_recording,
    };
    network_set_recorder(&recorder);
}

static void demo_add(uint8_t kind, const void* payload, size_t length) {
    if(demo.writer)
        demo_writer_add(demo.writer, kind, payload, length);
}

void demo_record_connected(const char* host, int port) {
    if(demo.playback)
        return;
    snprintf(demo.server, sizeof(demo.server), "cbx://%s:%i", host, port);
    demo.match_begun = false;
    demo.map_crc = 0;
    if(settings.record_demos)
        demo_record_start();
    demo_record_connection(DEMO_CONNECTION_CONNECTED, 0);
}

void demo_record_connection(int event, uint32_t reason) {
    uint8_t payload[DEMO_CONNECTION_SIZE] = {(uint8_t)event};
    demo_put_u32(payload + 1, reason);
    demo_add(DEMO_CONNECTION, payload, sizeof(payload));
    if(event != DEMO_CONNECTION_CONNECTED) {
        demo_record_stop();
        demo.server[0] = 0;
    }
}

void demo_record_disconnected(void) {
    demo_record_stop();
    demo.server[0] = 0;
}

void demo_record_frame(double clock, float dt) {
    if(demo.waiting && !network_map_loading && network_connected) {
        demo.waiting = false;
        demo_begin();
    }
    if(!demo.writer)
        return;
    if(!demo_writer_flush(demo.writer)) {
        demo_record_stop();
        return;
    }
    // Until the join stands the frames are the connecting screen's, which
    // a replay does not show: what the link brings meanwhile goes before
    // the first frame, where the replay reads it.
    int phase = network_connect_phase();
    if(phase == NETWORK_JOIN_RESOLVING || phase == NETWORK_JOIN_WAITING || phase == NETWORK_JOIN_JOINING)
        return;
    // Frame 1 of the recording is frame 1 of the digest too, as in its
    // replay.
    if(!demo.framed) {
        demo.framed = true;
        demo_digest_restart();
    }
    uint8_t payload[DEMO_FRAME_SIZE];
    demo_put_f32(demo_put_f64(payload, clock), dt);
    demo_writer_add(demo.writer, DEMO_FRAME, payload, sizeof(payload));
}

// The CRC of an announced map goes into the header of a recording that
// starts later in the match.
static void demo_note_map_start(const uint8_t* packet, size_t length) {
    struct PacketMapStart start;
    if(!packet_read(packet + 1, length - 1, &start))
        return;
    demo.match_begun = true;
    demo.map_crc = start.long_form ? (uint32_t)start.crc[0] << 24 | (uint32_t)start.crc[1] << 16 |
                                         (uint32_t)start.crc[2] << 8 | (uint32_t)start.crc[3]
                                   : 0;
}

void demo_record_packet(const uint8_t* packet, size_t length) {
    if(length && packet[0] == PACKET_MAP_START && !demo.playback)
        demo_note_map_start(packet, length);
    if(length)
        demo_add(DEMO_PACKET, packet, length);
}

void demo_record_map_cached(const uint8_t* vxl, size_t length) {
    if(!demo.writer)
        return;
    std::vector<uint8_t> stream;
    if(!demo_snapshot_compress(vxl, length, &stream))
        return;
    demo_add(DEMO_MAP, stream.data(), stream.size());
}

void demo_record_key(int key, int scancode, int action, int mods) {
    if(!demo.writer)
        return;
    uint8_t payload[DEMO_KEY_SIZE];
    demo_put_i32(demo_put_i32(demo_put_i32(demo_put_i32(payload, key), scancode), action), mods);
    demo_add(DEMO_KEY, payload, sizeof(payload));
}

void demo_record_char(unsigned int codepoint) {
    if(!demo.writer)
        return;
    uint8_t payload[DEMO_CHAR_SIZE];
    demo_put_u32(payload, codepoint);
    demo_add(DEMO_CHAR, payload, sizeof(payload));
}

void demo_record_button(int button, int action, int mods) {
    if(!demo.writer)
        return;
    uint8_t payload[DEMO_BUTTON_SIZE];
    demo_put_i32(demo_put_i32(demo_put_i32(payload, button), action), mods);
    demo_add(DEMO_BUTTON, payload, sizeof(payload));
}

static void demo_add_pair(uint8_t kind, double a, double b) {
    if(!demo.writer)
        return;
    uint8_t payload[16];
    demo_put_f64(demo_put_f64(payload, a), b);
    demo_add(kind, payload, sizeof(payload));
}

void demo_record_cursor(double x, double y) {
    demo_add_pair(DEMO_CURSOR, x, y);
}

void demo_record_scroll(double xoffset, double yoffset) {
    demo_add_pair(DEMO_SCROLL, xoffset, yoffset);
}

void demo_record_resize(int width, int height) {
    if(!demo.writer)
        return;
    uint8_t payload[DEMO_RESIZE_SIZE];
    demo_put_i32(demo_put_i32(payload, width), height);
    demo_add(DEMO_RESIZE, payload, sizeof(payload));
}
