#pragma once
// Text drawing from TrueType faces baked at run time with FreeType (which
// checks every table against the file's length, so a damaged font is
// refused, never read out of bounds): every (face, pixel size) pair asked
// for is baked once into an alpha atlas and kept until
// font_reset, which the resize handler calls so that sizes derived from the
// window size are baked afresh. Main thread only (GL context, one shared
// pair of drawing buffers).
//
// Coordinates are screen pixels, origin bottom left, y up; text is placed by
// the top-left corner of its line. The caller sets the GL colour first: the
// atlas alpha modulates it. Bytes 32..127 are drawn; other bytes below 128
// and all bytes from 128 on are gaps of 0.49 x size.

#include <cstddef>
#include <cstdint>

enum {
    FONT_FIXEDSYS = 0, // fonts/Fixedsys.ttf
    FONT_TERMINAL = 1, // fonts/Terminal.ttf, every size x 1.5
};

// One glyph of a baked atlas: its rectangle, where it sits from the pen
// (yoff up from the baseline is negative) and how far it moves the pen.
struct font_glyph {
    uint16_t x0, y0, x1, y1; // rectangle in the atlas
    float xoff, yoff, xadvance;
};

// A baked (face, size): 224 glyphs for the characters 31..254. Owned by the
// cache; valid until font_reset.
struct font_entry {
    struct font_glyph* chardata;
    int32_t type;
    uint32_t texture_id; // GL_ALPHA atlas
    int32_t w;
    int32_t h;
    float size; // baked pixel height, after the face's factor
};

// At most this many glyphs are drawn by one font_render call.
#define FONT_MAX_GLYPHS 341
// Glyphs of an atlas, and the pixel sizes that can be baked.
#define FONT_GLYPH_COUNT 224
#define FONT_SIZE_MIN 1.0F
#define FONT_SIZE_MAX 1024.0F

// Allocates the drawing buffers and the empty cache. Once, after the GL
// context exists.
void font_init(void);
// The face the text operations use until the next call; callers that pick
// FONT_TERMINAL switch back to FONT_FIXEDSYS when done.
void font_select(int type);
// The atlas for the current face at size, baked on first use; null for an
// unknown face, a size outside FONT_SIZE_MIN..FONT_SIZE_MAX (after the
// face's factor), or a font file that is refused or cannot be read as a
// font (logged once; the face then draws nothing).
struct font_entry* font_find(float size);
// Width in pixels of text at size; 0 when no atlas can be had.
float font_length(float size, const char* text);
// Draws text with the top of the line at y and the pen starting at x.
// Returns the number of glyphs drawn (at most FONT_MAX_GLYPHS).
int font_render(float x, float y, float size, const char* text);
// While offset > 0, every font_render first draws the text in black,
// shifted by offset pixels (rounded, at least 1) in the four diagonal
// directions, and then in the current colour at its place: an outline that
// keeps text legible over any background. 0 turns it off. The in-game pass turns it
// on over the world; menus draw without it.
void font_outline(float offset);
// font_render, horizontally centred on x.
void font_centered(float x, float y, float size, const char* text);
// Bakes the FONT_GLYPH_COUNT characters from 31 on of the font file in
// memory at pixel_height into an alpha atlas of at most max_side square,
// filling glyphs; the caller frees the bitmap. Null when FreeType cannot
// read the file or the size is out of range. No GL, no state: the fuzzer
// and tests call it too (main thread).
uint8_t* font_rasterize(const uint8_t* file, size_t size, float pixel_height, int max_side, struct font_glyph* glyphs,
                        int* w_out, int* h_out);
// The same for `count` characters from `first` on (glyphs holds count):
// a few glyphs keep each fuzzing run short.
uint8_t* font_rasterize_some(const uint8_t* file, size_t size, float pixel_height, int max_side, int first, int count,
                             struct font_glyph* glyphs, int* w_out, int* h_out);
// A font file FreeType accepted as a scalable face, for baking it at
// several sizes and ranges without reading its tables again; null when it
// is refused. The file stays the caller's and must outlive the face.
struct font_face;
struct font_face* font_face_open(const uint8_t* file, size_t size);
// font_rasterize_some on an open face (null face: null).
uint8_t* font_face_bake(struct font_face* face, float pixel_height, int max_side, int first, int count,
                        struct font_glyph* glyphs, int* w_out, int* h_out);
void font_face_close(struct font_face* face);
// Lays text out into the drawing buffers as font_render does before it
// draws, with no GL; the number of glyphs laid out, 0 before font_init.
int font_layout(const struct font_entry* entry, float x, float y, float size, const char* text);
// Deletes every atlas and empties the cache.
void font_reset(void);
// Entries in the cache (for tests and statistics).
int font_cache_size(void);
