/*
 * Turns a list of scripted server actions into a recording by stepping a simulated clock at a
 * fixed frame rate. demo_script_write takes the actions in order: a send goes straight into the
 * open frame, a wait moves the Builder on frame by frame, and a repeat is only registered, to be
 * written as later frames close. A frame's own record comes before its contents, so its repeats
 * and keys are added when the next frame opens.
 */
#include "demowriter.h"

#include <cmath>
#include <cstdio>
#include <unistd.h>

#include "demo_file.h"

namespace {

struct Repeat {
    std::vector<uint8_t> packet;
    // Both in seconds; the first copy falls due one interval after the action, not at once.
    double interval, next;
};

struct Builder {
    struct demo_writer* writer;
    const DemoScriptOptions& options;
    double clock = 1.0;
    int frame = 0;
    std::vector<Repeat> repeats;

    void add(uint8_t kind, const void* payload, size_t length) { demo_writer_add(writer, kind, payload, length); }

    void keys_of_frame() {
        for(const auto& k : options.keys) {
            if(k.frame != frame)
                continue;
            uint8_t payload[DEMO_KEY_SIZE];
            // Each put returns the position just after its value, so the four 32-bit fields fill
            // the payload in order.
            uint8_t* at = demo_put_i32(payload, k.key);
            at = demo_put_i32(at, 0);
            at = demo_put_i32(at, k.action);
            demo_put_i32(at, 0);
            add(DEMO_KEY, payload, sizeof(payload));
        }
        for(const auto& e : options.extra)
            if(e.frame == frame)
                add(e.kind, e.payload.data(), e.payload.size());
    }

    // Closes the frame under way (its repeats due, its keys) and opens the next.
    void next_frame() {
        // Frame 0 has no repeats, and demo_script_write has already added its keys; closing it
        // here would record them twice.
        if(frame > 0) {
            for(Repeat& r : repeats) {
                // An interval shorter than a frame needs several copies in one frame. The interval
                // must be above zero, or the due time never passes the clock.
                while(r.next <= clock) {
                    add(DEMO_PACKET, r.packet.data(), r.packet.size());
                    r.next += r.interval;
                }
            }
            keys_of_frame();
        }
        frame++;
        float dt = (float)(1.0 / options.fps);
        // Computed from the frame number, not summed up, so rounding errors do not pile up: at 60
        // fps frame 61 is at 2.0.
        clock = 1.0 + (frame - 1) / options.fps;
        uint8_t payload[DEMO_FRAME_SIZE];
        demo_put_f32(demo_put_f64(payload, clock), frame == 1 ? 1.0F : dt);
        add(DEMO_FRAME, payload, sizeof(payload));
    }

    void advance(double seconds) {
        // Rounds to whole frames: at 60 fps, 0.02 s is 1.2 and gives one frame, while 0.005 s is
        // 0.3 and gives none.
        int frames = (int)std::lround(seconds * options.fps);
        for(int k = 0; k < frames; k++)
            next_frame();
    }
};

} // namespace

bool demo_script_write(const std::string& path, const std::vector<TestServerAction>& actions,
                       const DemoScriptOptions& options) {
    struct demo_header header = {};
    snprintf(header.client_version, sizeof(header.client_version), "Cubeward 0.1.3");
    snprintf(header.server, sizeof(header.server), "cbx://127.0.0.1:32887");
    header.lcg_state = 1;
    header.particle_state = 1;
    header.debris_state = 1;
    unlink(path.c_str());
    struct demo_writer* writer = demo_writer_create(path.c_str(), &header);
    if(!writer)
        return false;
    Builder b{writer, options};
    uint8_t connected[DEMO_CONNECTION_SIZE] = {DEMO_CONNECTION_CONNECTED, 0, 0, 0, 0};
    b.add(DEMO_CONNECTION, connected, sizeof(connected));
    // Records of frame 0: before the first frame, as a recorder writes what
    // it saw while its client connected.
    b.keys_of_frame();
    // Opens frame 1 so that sends before any wait already have a frame to land in.
    b.next_frame();
    // Without a cached map this starts out true, which turns off the search for the map start
    // packet.
    bool map_written = options.cached_map.empty();
    for(const TestServerAction& a : actions) {
        if(a.kind == TestServerAction::SEND)
            b.add(DEMO_PACKET, a.packet.data(), a.packet.size());
        if(a.kind == TestServerAction::SEND && !map_written && a.packet[0] == PACKET_MAP_START) {
            b.add(DEMO_MAP, options.cached_map.data(), options.cached_map.size());
            map_written = true;
        }
        else if(a.kind == TestServerAction::WAIT)
            b.advance(a.seconds);
        else if(a.kind == TestServerAction::REPEAT)
            b.repeats.push_back({a.packet, a.seconds, b.clock + a.seconds});
    }
    b.advance(options.seconds_after);
    return demo_writer_close(writer);
}
