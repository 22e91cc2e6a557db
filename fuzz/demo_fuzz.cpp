// Feeds arbitrary bytes to the recording reader: the header, then every
// record it hands out, whose length must lie within the data and match what
// its kind allows, and the client state a snapshot carries applied. A
// refusal must come with a message; nothing may be read past the end.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "demo_file.h"
#include "demo_snapshot.h"
#include "log.h"

static bool record_sound(const demo_record& r, const uint8_t* copy, size_t size) {
    // What the reader gives after skipping many unknown records: no payload.
    if(r.kind == DEMO_SKIPPED)
        return r.length == 0;
    if(r.data < copy || r.length > size || r.data + r.length > copy + size)
        return false;
    if(r.kind == DEMO_FRAME)
        return r.length == DEMO_FRAME_SIZE;
    if(r.kind == DEMO_PACKET || r.kind == DEMO_MAP)
        return r.length >= 1;
    if(r.kind == DEMO_CHAT_LINE)
        return r.length >= 4;
    return r.kind >= DEMO_KEY && r.kind <= DEMO_CLIENT_STATE;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool quiet = (log_set_quiet(1), true);
    (void)quiet;
    // A private copy, so the sanitizer sees a read one byte past the end.
    uint8_t* copy = (uint8_t*)malloc(size ? size : 1);
    if(size)
        memcpy(copy, data, size);
    demo_header header;
    char error[128] = "";
    demo_reader* reader = demo_reader_open_memory(copy, size, &header, error, sizeof(error));
    if(!reader && !error[0])
        abort();
    if(reader) {
        if(header.client_version[sizeof(header.client_version) - 1] || header.server[sizeof(header.server) - 1])
            abort();
        demo_record r;
        int result;
        while((result = demo_reader_next(reader, &r)) == 1) {
            if(!record_sound(r, copy, size))
                abort();
            // The one record playback applies itself rather than dispatching.
            if(r.kind == DEMO_CLIENT_STATE)
                demo_snapshot_apply(r.data, r.length);
        }
        if(demo_reader_offset(reader) > size)
            abort();
        demo_reader_close(reader);
    }
    free(copy);
    return 0;
}
