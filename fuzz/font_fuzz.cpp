// Font files of any content through the rasteriser text is drawn with:
// FreeType reads the tables, the packer lays the glyphs into an atlas.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "font.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static struct font_glyph glyphs[FONT_GLYPH_COUNT];
    int w = 0, h = 0;
    // A small size and atlas keep each run short; the parsing is the same.
    free(font_rasterize(data, size, 10.0F, 256, glyphs, &w, &h));
    return 0;
}
