// Feeds arbitrary bytes to the server list reader and the LAN answer
// reader, as a master or a LAN peer could send them.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "log.h"
#include "serverlist.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool quiet = (log_set_quiet(1), true);
    (void)quiet;
    struct server_entry* entries = nullptr;
    int count = serverlist_read((const char*)data, size, &entries);
    for(int k = 0; k < count; k++)
        if(entries[k].name[sizeof(entries[k].name) - 1] || entries[k].identifier[sizeof(entries[k].identifier) - 1])
            abort(); // every text ends inside its field
    free(entries);
    struct server_entry one;
    serverlist_read_entry((const char*)data, size, &one);
    serverlist_version_differs((const char*)data, size);
    return 0;
}
