// Datagrams a LAN peer can send the browser: the input is a run of them
// (length byte, source port byte, bytes), each read as the ping thread
// reads a LAN answer and added to the list as it adds rows; then the frame
// sorts. The rows stay within their bound, every text field terminated.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "log.h"
#include "ping.h"
#include "serverlist.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    log_set_quiet(1); // a line per input would cost more than the input
    return 0;
}

static bool terminated(const char* field, size_t size) {
    return memchr(field, 0, size) != nullptr;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    size_t at = 0;
    while(at + 2 <= size) {
        size_t length = data[at] * 4u;
        uint16_t port = (uint16_t)(32880 + data[at + 1]);
        at += 2;
        if(length > size - at)
            length = size - at;
        // A private copy, so the sanitizer sees a read one byte past the end.
        char* copy = (char*)malloc(length ? length : 1);
        if(length)
            memcpy(copy, data + at, length);
        struct server_entry entry;
        if(ping_lan_entry(copy, (int)length, 0x0100007F, port, 0.01, &entry)) {
            if(!terminated(entry.name, sizeof entry.name) || !terminated(entry.map, sizeof entry.map)
               || !terminated(entry.game_mode, sizeof entry.game_mode)
               || !terminated(entry.identifier, sizeof entry.identifier))
                abort();
            serverlist_on_result(&entry, 0.01F, nullptr);
        }
        free(copy);
        at += length;
    }
    serverlist_poll();
    int lan = 0;
    {
        std::lock_guard<std::mutex> guard(serverlist_lock);
        for(int k = 0; k < serverlist_count; k++)
            lan += !strcmp(serverlist_entries[k].country, "LAN");
    }
    if(lan > SERVERLIST_LAN_MAX)
        abort();
    return 0;
}
