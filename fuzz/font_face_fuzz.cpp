// Font files of any content through the rasteriser text is drawn with:
// FreeType reads the tables, the packer lays the glyphs into an atlas. The
// seeds are the small generated fonts of tools/fontgen (a face of a few
// hundred bytes opens in microseconds, where the shipped faces take a
// millisecond). The input's length picks which four characters are baked
// and at which of a few sizes (the bytes stay a whole font file).
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "font.h"
#include "log.h"

#define FUZZ_GLYPHS 4

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool quiet = (log_set_quiet(1), true);
    (void)quiet;
    static struct font_glyph glyphs[FUZZ_GLYPHS];
    static const float sizes[4] = {10.0F, 7.0F, 16.0F, 33.5F};
    int w = 0, h = 0;
    // The generated faces map 'A' on: most runs bake from there, one in
    // sixteen lengths elsewhere in the range the client bakes.
    int first = 'A' - (int)(size % 4);
    if(size % 16 == 0)
        first = 31 + (int)(size / 16 % (FONT_GLYPH_COUNT - FUZZ_GLYPHS + 1));
    free(font_rasterize_some(data, size, sizes[size % 4], 256, first, FUZZ_GLYPHS, glyphs, &w, &h));
    return 0;
}
