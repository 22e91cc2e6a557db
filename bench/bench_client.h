#pragma once
// The client as the benchmarks that draw need it: defaults, an 800 x 600
// window without vsync and without LAN queries, every module started from
// the run directory. Once per process; false (and every later call false)
// without a display.

#include <cstdlib>
#include <unistd.h>

#include "config.h"
#include "main.h"
#include "window.h"

inline bool bench_client_start(float render_distance) {
    static int started = 0;
    if(started)
        return started > 0;
    started = -1;
    if(!getenv("DISPLAY") || chdir(CUBEWARD_RUN_DIR) != 0)
        return false;
    config_defaults(&settings);
    settings.xres = 800;
    settings.yres = 600;
    settings.vsync = 0;
    settings.render_distance = render_distance;
    // No LAN queries: an answering server would change what is drawn.
    settings.lan_address[0] = '\0';
    window_init();
    init();
    window_swapping(0);
    started = 1;
    return true;
}
