// Any text as config.ini, applied to the settings as a start applies the
// file: every value is read by the same code, then brought into range.
// Whatever the text, the settings the game uses must come out sane: no
// non-finite float, every ranged option within its range.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "config.h"
#include "log.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    log_set_quiet(1); // a line per input would cost more than the input
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    config_defaults(&settings);
    config_apply_text((const char*)data, size);
    const struct render_options& s = settings;
    if(!std::isfinite(s.mouse_sensitivity) || s.mouse_sensitivity < 0.0F || s.mouse_sensitivity > 100.0F)
        abort();
    if(!std::isfinite(s.ui_scale) || s.ui_scale < 0.5F || s.ui_scale > 3.0F)
        abort();
    if(s.fov < 40 || s.fov > 120 || s.volume < 0 || s.volume > 10 || s.crosshair_size < 2 || s.crosshair_size > 64)
        abort();
    if((s.crosshair_color & ~0xFFFFFF) != 0 || s.crosshair_style < CROSSHAIR_IMAGE || s.crosshair_style > CROSSHAIR_DOT)
        abort();
    return 0;
}
