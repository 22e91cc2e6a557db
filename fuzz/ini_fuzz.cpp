// Feeds arbitrary bytes to the INI reader.
#include <cstddef>
#include <cstdint>

#include "ini.h"
#include "log.h"

static int accept_line(void* user, const char* section, const char* name, const char* value) {
    (void)user;
    // Reads the first byte of all three strings, so a sanitizer can catch a bad pointer handed
    // over by the reader.
    return section[0] + name[0] + value[0] >= 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The static initialiser silences the log once, on the first input.
    static bool quiet = (log_set_quiet(1), true);
    (void)quiet;
    ini_parse_string((const char*)data, size, accept_line, nullptr);
    return 0;
}
