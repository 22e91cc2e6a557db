// Font files of any content through the rasteriser text is drawn with:
// FreeType reads the tables, the packer lays the glyphs into an atlas. The
// input's length picks which four characters are baked (the bytes stay a
// whole font file): the parsing is the same for all, and four glyphs a run
// instead of all of them keep the runs many.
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
    int w = 0, h = 0;
    int first = 31 + (int)(size % (FONT_GLYPH_COUNT - FUZZ_GLYPHS + 1));
    // A small size and atlas keep each run short; the parsing is the same.
    free(font_rasterize_some(data, size, 10.0F, 256, first, FUZZ_GLYPHS, glyphs, &w, &h));
    return 0;
}
