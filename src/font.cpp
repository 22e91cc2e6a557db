/*
 * Draws text from glyph atlases, one for each pair of face and size. font_find looks the pair up
 * in font_cache and, on a miss, has font_create load the face, bake it and upload it as an alpha
 * texture. font_render lays the glyphs out into two shared buffers and draws them together, with
 * outline passes first if font_outline asked for them. font_init must come first; the selected
 * face and the outline width stay in force until changed.
 */
#include "font.h"

#include <GL/gl.h>

#include <cstdlib>
#include <cstring>

#define STB_TRUETYPE_IMPLEMENTATION
#include <stb_truetype.h>

#include "file.h"
#include "list.h"
#include "log.h"

// chardata is cast to stbtt_bakedchar for the baker and the quad calls. This checks the size; the
// order of the fields has to be kept by hand.
static_assert(sizeof(struct font_glyph) == sizeof(stbtt_bakedchar), "glyph record must match the baker's");

// Atlas index 0 is code 31, so 'A' (65) is entry 34; 224 entries reach up to code 254.
#define FONT_FIRST_CHAR 31
#define FONT_CHAR_COUNT 224
// Room for 341 glyphs of 12 shorts (two triangles, six corners, x and y), so FONT_MAX_GLYPHS must
// not exceed that.
#define FONT_BUFFER_SHORTS 4096
#define FONT_SHORTS_PER_GLYPH 12

static const char* const font_files[2] = {"fonts/Fixedsys.ttf", "fonts/Terminal.ttf"};

static int font_type = FONT_FIXEDSYS;
// Pointers to heap entries, so that an entry stays put while later sizes
// are added; all of them go at font_reset.
static struct list font_cache;
// A face whose file is not TrueType is reported once, then skipped.
static int font_unreadable[2];
static int16_t* font_vertex_buffer;
// Pixels the outline reaches out; 0 without one.
static int font_outline_px;
static int16_t* font_coord_buffer;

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

// Bakes the glyphs into the smallest atlas of the 64x64, 64x128, 128x128...
// series that holds them all, or the largest the GL allows. The caller
// frees the returned bitmap.
static uint8_t* font_bake(const uint8_t* file, float size, struct font_glyph* glyphs, int* w_out, int* h_out) {
    GLint max_size = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max_size);
    int w = 64, h = 64;
    uint8_t* bitmap = nullptr;
    while(1) {
        bitmap = (uint8_t*)realloc(bitmap, (size_t)w * h);
        if(!bitmap)
            log_out_of_memory("font_find", __LINE__);
        int fit = stbtt_BakeFontBitmap(file, 0, size, bitmap, w, h, FONT_FIRST_CHAR, FONT_CHAR_COUNT,
                                       (stbtt_bakedchar*)glyphs);
        // The result is positive when every glyph fitted. At the largest size the loop ends
        // regardless, with the atlas as far as it was filled.
        if(fit > 0 || (w >= max_size && h >= max_size))
            break;
        if(w >= h)
            h *= 2;
        else
            w *= 2;
    }
    *w_out = w;
    *h_out = h;
    return bitmap;
}

// The font file of the face, checked to be TrueType; null (logged) if not.
static uint8_t* font_load_file(int type) {
    size_t size = 0;
    uint8_t* file = (uint8_t*)file_read(font_files[type], FILE_LIMIT_FONT, &size);
    if(!file)
        return nullptr;
    stbtt_fontinfo info;
    // 12 bytes is the length of the TrueType header that the next calls read. The offset must be 0
    // because font_bake passes 0, which also turns away font collections, whose first font starts
    // further in.
    if(size < 12 || stbtt_GetFontOffsetForIndex(file, 0) != 0 || !stbtt_InitFont(&info, file, 0)) {
        log_error("Font file %s is not a TrueType font", font_files[type]);
        free(file);
        return nullptr;
    }
    return file;
}

static struct font_entry* font_create(int type, float size) {
    if(font_unreadable[type])
        return nullptr;
    struct font_glyph* glyphs = (struct font_glyph*)malloc(FONT_CHAR_COUNT * sizeof(struct font_glyph));
    if(!glyphs)
        log_out_of_memory("font_find", __LINE__);
    uint8_t* file = font_load_file(type);
    if(!file) {
        // Remembered even across font_reset, so the file is not opened again for each text drawn.
        font_unreadable[type] = 1;
        free(glyphs);
        return nullptr;
    }
    int w, h;
    uint8_t* bitmap = font_bake(file, size, glyphs, &w, &h);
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
    // The default minifying filter wants mipmaps, and without them the texture would count as
    // incomplete.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glBindTexture(GL_TEXTURE_2D, 0);
    free(bitmap);
    free(file);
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
    // Terminal is baked at one and a half times the size asked for: 16 looks up 24. Entries hold
    // the scaled size, so the scaling must come before the search.
    if(font_type == FONT_TERMINAL)
        size *= 1.5F;
    for(int k = 0; k < list_size(&font_cache); k++) {
        struct font_entry* entry = font_cache_at(k);
        // Exact float comparison: sizes that differ by a fraction each get an atlas of their own.
        if(entry->size == size && entry->type == font_type)
            return entry;
    }
    return font_create(font_type, size);
}

// Pen advance of the bytes 31..127 of text, as font_length measures it.
static float font_advance(struct font_entry* entry, float size, const char* text) {
    float x = 0.0F, y = 0.75F * size;
    stbtt_aligned_quad q;
    for(const char* c = text; *c; c++)
        if((signed char)*c > 30)
            stbtt_GetBakedQuad((stbtt_bakedchar*)entry->chardata, entry->w, entry->h, *c - FONT_FIRST_CHAR, &x,
                               &y, &q, 1);
    return x;
}

float font_length(float size, const char* text) {
    struct font_entry* entry = font_find(size);
    if(!entry)
        return 0.0F;
    return size * 0.125F + font_advance(entry, size, text);
}

// Fills the drawing buffers; returns the number of glyphs stored.
static int font_layout(struct font_entry* entry, float x, float y, float size, const char* text) {
    float pen_x = x, pen_y = 0.75F * size;
    int glyphs = 0;
    for(const char* c = text; *c && glyphs < FONT_MAX_GLYPHS; c++) {
        // As signed char, bytes from 128 up are negative, so they move the pen as control codes do
        // and draw nothing; the glyph index below thus stays within 1 to 96.
        if((signed char)*c <= 31) {
            pen_x += 0.49F * size;
            continue;
        }
        stbtt_aligned_quad q;
        stbtt_GetBakedQuad((stbtt_bakedchar*)entry->chardata, entry->w, entry->h, *c - FONT_FIRST_CHAR, &pen_x,
                           &pen_y, &q, 1);
        // The baker's y runs down and the caller's runs up, hence y - q.y0 and y - q.y1. The
        // baseline is 0.75 * size below y: at size 16 and y 100 it lies at 88.
        const float pos[12] = {q.x0, y - q.y1, q.x1, y - q.y1, q.x1, y - q.y0,
                               q.x0, y - q.y1, q.x1, y - q.y0, q.x0, y - q.y0};
        const float tex[12] = {q.s0, q.t1, q.s1, q.t1, q.s1, q.t0, q.s0, q.t1, q.s1, q.t0, q.s0, q.t0};
        int16_t* v = font_vertex_buffer + glyphs * FONT_SHORTS_PER_GLYPH;
        int16_t* t = font_coord_buffer + glyphs * FONT_SHORTS_PER_GLYPH;
        for(int k = 0; k < FONT_SHORTS_PER_GLYPH; k++) {
            v[k] = (int16_t)pos[k];
            // Texture coordinates from 0 to 1 become 0 to 8192 to fit a short; 0.5 is stored as
            // 4096. font_draw_begin scales them back through the texture matrix.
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

// Puts the texture matrix back to identity, since the 1/8192 scale would shrink the coordinates of
// whatever is textured next. Blending and texturing are left off, whatever they were before.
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
    // Rounds to whole pixels, but to at least 1 for a positive offset: 0.3 gives 1, 1.4 gives 1,
    // 2.5 gives 3.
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
    // The caller's alpha is kept, so faded text has an outline faded with it.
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

// Deletes textures, so the GL context that made them must still be current. Entries handed out by
// font_find are invalid afterwards.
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
    // Before font_init there is no list to ask, so the answer is 0.
    return list_created(&font_cache) ? list_size(&font_cache) : 0;
}
