#include "font.h"

#include <GL/gl.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "file.h"
#include "glx.h"
#include "list.h"
#include "log.h"

#define FONT_FIRST_CHAR 31
#define FONT_CHAR_COUNT FONT_GLYPH_COUNT
#define FONT_BUFFER_SHORTS 4096
#define FONT_SHORTS_PER_GLYPH 12

static const char* const font_files[2] = {"fonts/Fixedsys.ttf", "fonts/Terminal.ttf"};

static int font_type = FONT_FIXEDSYS;
// Pointers to heap entries, so that an entry stays put while later sizes
// are added; all of them go at font_reset.
static struct list font_cache;
// A face whose file cannot be read is reported once, then skipped.
static int font_unreadable[2];
static int16_t* font_vertex_buffer;
// Pixels the outline reaches out; 0 without one.
static int font_outline_px;
static int16_t* font_coord_buffer;
// FreeType checks every table it reads against the file's length: a
// damaged font is an error, never a read out of bounds.
static FT_Library font_library;

void font_init(void) {
    font_vertex_buffer = (int16_t*)malloc(FONT_BUFFER_SHORTS * sizeof(int16_t));
    CHECK_ALLOCATION_ERROR(font_vertex_buffer);
    font_coord_buffer = (int16_t*)malloc(FONT_BUFFER_SHORTS * sizeof(int16_t));
    CHECK_ALLOCATION_ERROR(font_coord_buffer);
    list_create(&font_cache, sizeof(struct font_entry*));
}

void font_select(int type) {
    font_type = type;
}

static FT_Library font_freetype(void) {
    if(!font_library && FT_Init_FreeType(&font_library) != 0) {
        log_error("FreeType could not start: no text is drawn");
        font_library = nullptr;
    }
    return font_library;
}

// A face FreeType accepted, open until font_face_close.
struct font_face {
    FT_Face face;
};

struct font_face* font_face_open(const uint8_t* file, size_t size) {
    FT_Library library = font_freetype();
    FT_Face face = nullptr;
    if(!library || size == 0 || FT_New_Memory_Face(library, file, (FT_Long)size, 0, &face) != 0)
        return nullptr;
    if(!FT_IS_SCALABLE(face)) {
        FT_Done_Face(face);
        return nullptr;
    }
    auto* opened = (struct font_face*)malloc(sizeof(struct font_face));
    CHECK_ALLOCATION_ERROR(opened);
    opened->face = face;
    return opened;
}

void font_face_close(struct font_face* face) {
    if(!face)
        return;
    FT_Done_Face(face->face);
    free(face);
}

// The face at a pixel height measured from its highest ascender to its
// lowest descender, as text is laid out; false when FreeType refuses it.
static bool font_face_size(FT_Face face, float pixel_height) {
    FT_Size_RequestRec request = {FT_SIZE_REQUEST_TYPE_REAL_DIM, 0, (FT_Long)lroundf(pixel_height * 64.0F), 0, 0};
    return FT_Request_Size(face, &request) == 0;
}

// Row packer state: glyphs go left to right, a new row below the tallest.
struct font_packer {
    uint8_t* bitmap;
    int w, h, x, y, bottom;
};

// Copies the rendered glyph into the atlas; false when it does not fit.
static bool font_pack_glyph(struct font_packer* p, const FT_Bitmap* b, struct font_glyph* out) {
    int gw = (int)b->width, gh = (int)b->rows;
    if(p->x + gw + 1 >= p->w)
        p->y = p->bottom, p->x = 1;
    if(p->y + gh + 1 >= p->h || gw + 2 >= p->w)
        return false;
    for(int row = 0; row < gh; row++)
        memcpy(p->bitmap + (size_t)(p->y + row) * p->w + p->x, b->buffer + (ptrdiff_t)row * b->pitch, (size_t)gw);
    out->x0 = (uint16_t)p->x, out->y0 = (uint16_t)p->y;
    out->x1 = (uint16_t)(p->x + gw), out->y1 = (uint16_t)(p->y + gh);
    p->x += gw + 1;
    if(p->y + gh + 1 > p->bottom)
        p->bottom = p->y + gh + 1;
    return true;
}

// Renders every glyph into a w x h atlas; false when they do not all fit.
// A character the face cannot render is an empty glyph (with its advance
// when it has one).
static bool font_bake_into(FT_Face face, struct font_packer* p, struct font_glyph* glyphs, int first, int count) {
    memset(p->bitmap, 0, (size_t)p->w * p->h);
    p->x = 1, p->y = 1, p->bottom = 1;
    for(int k = 0; k < count; k++) {
        struct font_glyph* g = &glyphs[k];
        *g = {};
        if(FT_Load_Char(face, (FT_ULong)(first + k), FT_LOAD_NO_HINTING) != 0)
            continue;
        FT_GlyphSlot slot = face->glyph;
        g->xadvance = (float)slot->linearHoriAdvance / 65536.0F;
        // A glyph larger than the atlas (a damaged face whose metrics make
        // a small size huge) is not drawn only to be found too large: its
        // outline's box says so first.
        if(slot->metrics.width / 64 + 2 >= p->w || slot->metrics.height / 64 + 1 >= p->h)
            return false;
        if(FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0)
            continue;
        const FT_Bitmap* b = &slot->bitmap;
        if(b->pixel_mode != FT_PIXEL_MODE_GRAY || b->pitch < 0 || b->width == 0 || b->rows == 0)
            continue;
        if(!font_pack_glyph(p, b, g))
            return false;
        g->xoff = (float)slot->bitmap_left;
        g->yoff = -(float)slot->bitmap_top;
    }
    return true;
}

uint8_t* font_rasterize(const uint8_t* file, size_t size, float pixel_height, int max_side, struct font_glyph* glyphs,
                        int* w_out, int* h_out) {
    return font_rasterize_some(file, size, pixel_height, max_side, FONT_FIRST_CHAR, FONT_CHAR_COUNT, glyphs, w_out,
                               h_out);
}

uint8_t* font_rasterize_some(const uint8_t* file, size_t size, float pixel_height, int max_side, int first, int count,
                             struct font_glyph* glyphs, int* w_out, int* h_out) {
    if(!(pixel_height >= FONT_SIZE_MIN && pixel_height <= FONT_SIZE_MAX) || count < 0 || first < 0)
        return nullptr;
    struct font_face* face = font_face_open(file, size);
    uint8_t* bitmap = font_face_bake(face, pixel_height, max_side, first, count, glyphs, w_out, h_out);
    font_face_close(face);
    return bitmap;
}

uint8_t* font_face_bake(struct font_face* opened, float pixel_height, int max_side, int first, int count,
                        struct font_glyph* glyphs, int* w_out, int* h_out) {
    if(!opened || !(pixel_height >= FONT_SIZE_MIN && pixel_height <= FONT_SIZE_MAX) || count < 0 || first < 0)
        return nullptr;
    FT_Face face = opened->face;
    if(!font_face_size(face, pixel_height))
        return nullptr;
    struct font_packer p = {nullptr, 64, 64, 0, 0, 0};
    while(1) {
        p.bitmap = (uint8_t*)realloc(p.bitmap, (size_t)p.w * p.h);
        CHECK_ALLOCATION_ERROR(p.bitmap);
        if(font_bake_into(face, &p, glyphs, first, count) || (p.w >= max_side && p.h >= max_side))
            break;
        if(p.w >= p.h)
            p.h *= 2;
        else
            p.w *= 2;
    }
    *w_out = p.w;
    *h_out = p.h;
    return p.bitmap;
}

// Bakes the face's glyphs into the smallest atlas of the 64x64, 64x128,
// 128x128... series that holds them all, or the largest the GL allows.
static uint8_t* font_bake(int type, float size, struct font_glyph* glyphs, int* w, int* h) {
    size_t length = 0;
    uint8_t* file = (uint8_t*)file_read(font_files[type], FILE_LIMIT_FONT, &length);
    if(!file)
        return nullptr;
    GLint max_size = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max_size);
    uint8_t* bitmap = font_rasterize(file, length, size, max_size, glyphs, w, h);
    if(!bitmap)
        log_error("Font file %s is not a font that can be read", font_files[type]);
    free(file);
    return bitmap;
}

static struct font_entry* font_create(int type, float size) {
    if(font_unreadable[type])
        return nullptr;
    struct font_glyph* glyphs = (struct font_glyph*)malloc(FONT_CHAR_COUNT * sizeof(struct font_glyph));
    if(!glyphs)
        log_out_of_memory("font_find", __LINE__);
    int w, h;
    uint8_t* bitmap = font_bake(type, size, glyphs, &w, &h);
    if(!bitmap) {
        font_unreadable[type] = 1;
        free(glyphs);
        return nullptr;
    }
    log_info("font texsize: %i:%ipx [size %f] type: %i", w, h, size, type);
    struct font_entry* entry = (struct font_entry*)malloc(sizeof(struct font_entry));
    if(!entry)
        log_out_of_memory("font_find", __LINE__);
    *entry = font_entry{glyphs, type, 0, w, h, size};
    glGenTextures(1, &entry->texture_id);
    glBindTexture(GL_TEXTURE_2D, entry->texture_id);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_ALPHA, w, h, 0, GL_ALPHA, GL_UNSIGNED_BYTE, bitmap);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glBindTexture(GL_TEXTURE_2D, 0);
    free(bitmap);
    list_add(&font_cache, &entry);
    return entry;
}

static struct font_entry* font_cache_at(int k) {
    return *(struct font_entry**)list_at(&font_cache, k);
}

struct font_entry* font_find(float size) {
    if(font_type != FONT_FIXEDSYS && font_type != FONT_TERMINAL)
        return nullptr;
    if(!list_created(&font_cache))
        return nullptr;
    if(font_type == FONT_TERMINAL)
        size *= 1.5F;
    // Nonsense sizes (a NaN from a broken layout) bake nothing.
    if(!(size >= FONT_SIZE_MIN && size <= FONT_SIZE_MAX))
        return nullptr;
    for(int k = 0; k < list_size(&font_cache); k++) {
        struct font_entry* entry = font_cache_at(k);
        if(entry->size == size && entry->type == font_type)
            return entry;
    }
    return font_create(font_type, size);
}

// Pen advance of the bytes 31..127 of text, as font_length measures it.
static float font_advance(struct font_entry* entry, const char* text) {
    float x = 0.0F;
    for(const char* c = text; *c; c++)
        if((signed char)*c > 30)
            x += entry->chardata[*c - FONT_FIRST_CHAR].xadvance;
    return x;
}

float font_length(float size, const char* text) {
    struct font_entry* entry = font_find(size);
    if(!entry)
        return 0.0F;
    return size * 0.125F + font_advance(entry, text);
}

// A glyph's place on screen (y down from the line's top) and in the atlas.
struct font_quad {
    float x0, y0, x1, y1;
    float s0, t0, s1, t1;
};

// The glyph at the pen, on whole pixels so the atlas maps texel to pixel;
// advances the pen.
static struct font_quad font_glyph_quad(const struct font_entry* entry, int index, float* pen_x, float pen_y) {
    const struct font_glyph* g = &entry->chardata[index];
    float x = floorf(*pen_x + g->xoff + 0.5F), y = floorf(pen_y + g->yoff + 0.5F);
    *pen_x += g->xadvance;
    float w = (float)entry->w, h = (float)entry->h;
    return {x, y, x + (float)(g->x1 - g->x0), y + (float)(g->y1 - g->y0), g->x0 / w, g->y0 / h, g->x1 / w, g->y1 / h};
}

// Vertex coordinates are shorts: text far off screen is pinned to the edge
// of their range instead of wrapping.
static int16_t font_short(float v) {
    return (int16_t)std::clamp(v, -32768.0F, 32767.0F);
}

int font_layout(const struct font_entry* entry, float x, float y, float size, const char* text) {
    if(!font_vertex_buffer)
        return 0;
    float pen_x = x, pen_y = 0.75F * size;
    int glyphs = 0;
    for(const char* c = text; *c && glyphs < FONT_MAX_GLYPHS; c++) {
        if((signed char)*c <= 31) {
            pen_x += 0.49F * size;
            continue;
        }
        struct font_quad q = font_glyph_quad(entry, *c - FONT_FIRST_CHAR, &pen_x, pen_y);
        const float pos[12] = {q.x0, y - q.y1, q.x1, y - q.y1, q.x1, y - q.y0,
                               q.x0, y - q.y1, q.x1, y - q.y0, q.x0, y - q.y0};
        const float tex[12] = {q.s0, q.t1, q.s1, q.t1, q.s1, q.t0, q.s0, q.t1, q.s1, q.t0, q.s0, q.t0};
        int16_t* v = font_vertex_buffer + glyphs * FONT_SHORTS_PER_GLYPH;
        int16_t* t = font_coord_buffer + glyphs * FONT_SHORTS_PER_GLYPH;
        for(int k = 0; k < FONT_SHORTS_PER_GLYPH; k++) {
            v[k] = font_short(pos[k]);
            t[k] = (int16_t)(tex[k] * 8192.0F);
        }
        glyphs++;
    }
    return glyphs;
}

static void font_draw_begin(struct font_entry* entry) {
    glMatrixMode(GL_TEXTURE);
    glLoadIdentity();
    glScalef(1.0F / 8192.0F, 1.0F / 8192.0F, 1.0F);
    glMatrixMode(GL_MODELVIEW);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, entry->texture_id);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glVertexPointer(2, GL_SHORT, 0, font_vertex_buffer);
    glTexCoordPointer(2, GL_SHORT, 0, font_coord_buffer);
}

static void font_draw_end(void) {
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisable(GL_BLEND);
    glBindTexture(GL_TEXTURE_2D, 0);
    glDisable(GL_TEXTURE_2D);
    glMatrixMode(GL_TEXTURE);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
}

void font_outline(float offset) {
    font_outline_px = offset > 0.0F ? (int)(offset + 0.5F) : 0;
    if(offset > 0.0F && font_outline_px < 1)
        font_outline_px = 1;
}

// The laid-out glyphs once more in black around their place, under the
// text itself, with the drawing state set up once for all of them; the
// caller's colour comes back afterwards.
static void font_draw_outline(int glyphs) {
    GLfloat color[4];
    glGetFloatv(GL_CURRENT_COLOR, color);
    glColor4f(0.0F, 0.0F, 0.0F, color[3]);
    // The four diagonal neighbours darken both sides of every horizontal
    // and vertical stroke, at half the fill of all eight.
    static const int8_t around[4][2] = {{-1, -1}, {1, -1}, {-1, 1}, {1, 1}};
    for(const auto& d : around) {
        glPushMatrix();
        glTranslatef((float)(d[0] * font_outline_px), (float)(d[1] * font_outline_px), 0.0F);
        glDrawArrays(GL_TRIANGLES, 0, glyphs * 6);
        glPopMatrix();
    }
    glColor4fv(color);
}

static void font_draw_buffers(struct font_entry* entry, int glyphs) {
    font_draw_begin(entry);
    if(font_outline_px > 0)
        font_draw_outline(glyphs);
    glDrawArrays(GL_TRIANGLES, 0, glyphs * 6);
    font_draw_end();
    // A text in its own state with its outline's: measured 128 KiB binned
    // a call (64 KiB without the outline), whatever its length; the team
    // choice's help and lists bin 7 MiB a frame.
    glx_binned(font_outline_px > 0 ? 2 * GLX_BINNED_PER_STATE : GLX_BINNED_PER_STATE);
}

int font_render(float x, float y, float size, const char* text) {
    struct font_entry* entry = font_find(size);
    if(!entry || !font_vertex_buffer)
        return 0;
    int glyphs = font_layout(entry, x, y, size, text);
    if(glyphs > 0)
        font_draw_buffers(entry, glyphs);
    return glyphs;
}

void font_centered(float x, float y, float size, const char* text) {
    font_render(x - font_length(size, text) / 2.0F, y, size, text);
}

void font_reset(void) {
    if(!list_created(&font_cache))
        return;
    for(int k = 0; k < list_size(&font_cache); k++) {
        struct font_entry* entry = font_cache_at(k);
        glDeleteTextures(1, &entry->texture_id);
        free(entry->chardata);
        free(entry);
    }
    list_clear(&font_cache);
}

int font_cache_size(void) {
    return list_created(&font_cache) ? list_size(&font_cache) : 0;
}
