// Recordings of any content through the playback driver, without a window:
// the recorded clocks pace the frames, the recorded messages go through the
// real handlers and the recorded input through the window's entry points,
// as a replay runs them. The frame's own halves (display, sound) are left
// out; everything the recording steers is in. However damaged the file,
// playback ends within its frames, never reads past a record, and never
// crashes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sys/mman.h>
#include <unistd.h>

#include "demo_play.h"
#include "log.h"
#include "map.h"
#include "player.h"

static int fuzz_fd = -1;
static char fuzz_path[64];

static void fuzz_begin(double, float, bool) {
}
static void fuzz_end(void) {
}
static void fuzz_key(int, int, int, int) {
}
static const struct demo_play_loop fuzz_loop = {fuzz_begin, fuzz_end, fuzz_key};

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    log_set_quiet(1); // a line per input would cost more than the input
    map_init();
    players_clear_all();
    demo_play_init(&fuzz_loop);
    // The recording is a file in memory: playback opens it by its path.
    fuzz_fd = memfd_create("recording", 0);
    if(fuzz_fd < 0)
        abort();
    snprintf(fuzz_path, sizeof(fuzz_path), "/proc/self/fd/%d", fuzz_fd);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if(ftruncate(fuzz_fd, 0) != 0 || (size && pwrite(fuzz_fd, data, size, 0) != (ssize_t)size))
        abort();
    if(!demo_play_open(fuzz_path))
        return 0;
    // Each frame record takes 17 bytes: more frames than that are a loop.
    size_t frames = 0;
    while(demo_play_step_undrawn())
        if(++frames > size / 17 + 1)
            abort();
    demo_play_stop(nullptr);
    return 0;
}
