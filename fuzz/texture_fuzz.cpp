// The PNG loading path of the texture module: decode, size check and the
// power-of-two resampler, without a GL context (GL calls do nothing then).
// The first byte picks the mode: even, the rest is a PNG file as it would
// be read from disk; odd, the rest describes an image (width, height,
// pixel bytes) that is encoded first, so that every input reaches the
// resampler with valid but arbitrary sizes.
#include <lodepng.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "log.h"
#include "texture.h"

static void load(const uint8_t* data, size_t size) {
    struct texture t = {};
    texture_load_memory(&t, data, size);
    free(t.pixels);
}

static void load_synthetic(const uint8_t* data, size_t size) {
    if(size < 2)
        return;
    unsigned w = 1 + data[0] % 64, h = 1 + data[1] % 64;
    std::vector<unsigned char> pixels((size_t)w * h * 4);
    for(size_t k = 0; k < pixels.size(); k++)
        pixels[k] = size > 2 ? data[2 + k % (size - 2)] : 0;
    // Stored, not compressed: the encoder's search is not what is tested,
    // and it took most of each run.
    lodepng::State state;
    state.encoder.zlibsettings.btype = 0;
    state.encoder.zlibsettings.use_lz77 = 0;
    state.encoder.filter_strategy = LFS_ZERO;
    std::vector<unsigned char> png;
    if(lodepng::encode(png, pixels, w, h, state) == 0)
        load(png.data(), png.size());
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = [] {
        log_set_quiet(1);
        // No extension and a small limit: resize in both directions (small
        // sizes take the same paths as large ones, in a fraction of the time).
        texture_override_caps(0, 32);
        return true;
    }();
    (void)ready;
    if(size < 1)
        return 0;
    unsigned w = 0, h = 0;
    LodePNGState state;
    lodepng_state_init(&state);
    // Huge declared sizes only exercise the codec's allocator (and make runs
    // slow); the resampler sees sizes up to 128 x 128.
    bool huge = lodepng_inspect(&w, &h, &state, data + 1, size - 1) == 0 && (size_t)w * h > 128 * 128;
    lodepng_state_cleanup(&state);
    if(data[0] % 2)
        load_synthetic(data + 1, size - 1);
    else if(!huge)
        load(data + 1, size - 1);
    return 0;
}
