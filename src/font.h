#pragma once
// Text drawing from TrueType faces baked at run time: every (face, pixel
// size) pair asked for is baked once into an alpha atlas and kept until
// font_reset, which the resize handler calls so that sizes derived from the
// window size are baked afresh. Main thread only (GL context, one shared
// pair of drawing buffers).
//
// Coordinates are screen pixels, origin bottom left, y up; text is placed by
// the top-left corner of its line. The caller sets the GL colour first: the
// atlas alpha modulates it. Bytes 32..127 are drawn; other bytes below 128
// and all bytes from 128 on are gaps of 0.49 x size.

#include <cstdint>

enum {
    FONT_FIXEDSYS = 0, // fonts/Fixedsys.ttf
    FONT_TERMINAL = 1, // fonts/Terminal.ttf, every size x 1.5
};

// One glyph of a baked atlas, laid out as the baking library's record.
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

// Allocates the drawing buffers and the empty cache. Once, after the GL
// context exists.
void font_init(void);
// The face the text operations use until the next call; callers that pick
// FONT_TERMINAL switch back to FONT_FIXEDSYS when done.
void font_select(int type);
// The atlas for the current face at size, baked on first use (a missing
// font file ends the program); null for an unknown face or a font file that
// cannot be read as TrueType.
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
// Deletes every atlas and empties the cache.
void font_reset(void);
// Entries in the cache (for tests and statistics).
int font_cache_size(void);
