// The text path on the shipped faces: glyphs baked by FreeType and packed
// into an atlas, then text laid out with them. Each face is opened once per
// process (reading a large face's tables costs far more than a few glyphs;
// the face fuzz target fuzzes the file itself). The first input byte picks
// the face and the pixel size, the second the first of the four characters
// baked, and the rest is the text laid out with the atlas: any bytes, as a
// server's names and chat lines are.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "file.h"
#include "font.h"
#include "log.h"

#define FUZZ_GLYPHS 4
#define FUZZ_TEXT_MAX 1024

static const char* const fuzz_face_files[2] = {CUBEWARD_FONT_FIXED, CUBEWARD_FONT_TERMINAL};
static uint8_t* fuzz_files[2];
static struct font_face* fuzz_faces[2];

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    log_set_quiet(1);
    font_init(); // the layout's buffers; no GL
    for(int k = 0; k < 2; k++) {
        size_t length = 0;
        fuzz_files[k] = (uint8_t*)file_read(fuzz_face_files[k], FILE_LIMIT_FONT, &length);
        fuzz_faces[k] = fuzz_files[k] ? font_face_open(fuzz_files[k], length) : nullptr;
        if(!fuzz_faces[k]) {
            fprintf(stderr, "font_fuzz: cannot open the face %s\n", fuzz_face_files[k]);
            exit(1);
        }
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if(size < 2)
        return 0;
    // Every glyph of an atlas: the text indexes all of them, the four baked
    // have their rectangles, the rest are empty.
    static struct font_glyph glyphs[FONT_GLYPH_COUNT];
    memset(glyphs, 0, sizeof(glyphs));
    int face = data[0] & 1;
    // Half pixels from 1 to 64.5: the sizes the interface bakes.
    float pixels = 1.0F + (float)(data[0] >> 1) * 0.5F;
    int offset = data[1] % (FONT_GLYPH_COUNT - FUZZ_GLYPHS + 1);
    int w = 0, h = 0;
    uint8_t* bitmap = font_face_bake(fuzz_faces[face], pixels, 512, 31 + offset, FUZZ_GLYPHS, glyphs + offset, &w, &h);
    if(!bitmap)
        abort(); // the shipped faces bake at every size the interface asks for
    for(int k = offset; k < offset + FUZZ_GLYPHS; k++)
        if(glyphs[k].x1 > w || glyphs[k].y1 > h || glyphs[k].x0 > glyphs[k].x1 || glyphs[k].y0 > glyphs[k].y1)
            abort();
    free(bitmap);
    std::string text((const char*)data + 2, std::min(size - 2, (size_t)FUZZ_TEXT_MAX));
    struct font_entry entry = {glyphs, face, 0, w, h, pixels};
    if(font_layout(&entry, 0.0F, 100.0F, pixels, text.c_str()) > FONT_MAX_GLYPHS)
        abort();
    return 0;
}
