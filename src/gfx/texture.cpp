/*
 * Turns PNG files and generated pixels into GL textures and draws them as flat quads. A loaded
 * image is checked for size, decoded, resized to what the GL takes, uploaded and then dropped from
 * main memory, while a texture made by texture_create keeps pointing at its pixels. texture_init
 * runs both paths at start-up and needs a current GL context. The drawing calls all end in
 * texture_quad; the "empty" ones leave binding and blending to the caller, the others set them up
 * and switch them off again.
 */
#include "texture.h"

#include <GL/gl.h>
#include <lodepng.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "file.h"
#include "log.h"
#include "map.h"

struct texture texture_splash;
struct texture texture_health;
struct texture texture_block;
struct texture texture_grenade;
struct texture texture_ammo_semi;
struct texture texture_ammo_smg;
struct texture texture_ammo_shotgun;
struct texture texture_zoom_semi;
struct texture texture_zoom_smg;
struct texture texture_zoom_shotgun;
struct texture texture_white;
struct texture texture_target;
struct texture texture_indicator;
struct texture texture_player;
struct texture texture_medical;
struct texture texture_intel;
struct texture texture_command;
struct texture texture_tracer;
struct texture texture_ui_wait;
struct texture texture_ui_join;
struct texture texture_ui_reload;
struct texture texture_ui_bg;
struct texture texture_ui_input;
struct texture texture_ui_box_empty;
struct texture texture_ui_box_check;
struct texture texture_ui_arrow;
struct texture texture_ui_flags;

struct texture texture_color_selection;
struct texture texture_minimap;
struct texture texture_gradient;

const struct texture_file texture_files[27] = {
    {&texture_splash, "png/splash.png"},
    {&texture_health, "png/health.png"},
    {&texture_block, "png/block.png"},
    {&texture_grenade, "png/grenade.png"},
    {&texture_ammo_semi, "png/semiammo.png"},
    {&texture_ammo_smg, "png/smgammo.png"},
    {&texture_ammo_shotgun, "png/shotgunammo.png"},
    {&texture_zoom_semi, "png/semi.png"},
    {&texture_zoom_smg, "png/smg.png"},
    {&texture_zoom_shotgun, "png/shotgun.png"},
    {&texture_white, "png/white.png"},
    {&texture_target, "png/target.png"},
    {&texture_indicator, "png/indicator.png"},
    {&texture_player, "png/player.png"},
    {&texture_medical, "png/medical.png"},
    {&texture_intel, "png/intel.png"},
    {&texture_command, "png/command.png"},
    {&texture_tracer, "png/tracer.png"},
    {&texture_ui_wait, "png/ui/wait.png"},
    {&texture_ui_join, "png/ui/join.png"},
    {&texture_ui_reload, "png/ui/reload.png"},
    {&texture_ui_bg, "png/ui/bg.png"},
    {&texture_ui_input, "png/ui/input.png"},
    {&texture_ui_box_empty, "png/ui/box_empty.png"},
    {&texture_ui_box_check, "png/ui/box_check.png"},
    {&texture_ui_arrow, "png/ui/arrow.png"},
    {&texture_ui_flags, "png/ui/flags.png"},
};

// Must stay in strcmp order, because texture_flag_offset searches it by halving; that is why "LAN"
// stands between "LA" and "LB". The index also picks the cell in the flag image, so inserting a
// code moves the cell of every later one.
const char* const texture_flag_codes[TEXTURE_FLAG_COUNT] = {
    "AD", "AE", "AF", "AG", "AI", "AL", "AM", "AN", "AO", "AQ", "AR", "AS", "AT", "AU", "AW", "AX", "AZ", "BA",
    "BB", "BD", "BE", "BF", "BG", "BH", "BI", "BJ", "BL", "BM", "BN", "BO", "BR", "BS", "BT", "BV", "BW", "BY",
    "BZ", "CA", "CC", "CD", "CF", "CG", "CH", "CI", "CK", "CL", "CM", "CN", "CO", "CR", "CS", "CU", "CV", "CX",
    "CY", "CZ", "DE", "DJ", "DK", "DM", "DO", "DZ", "EC", "EE", "EG", "EH", "ER", "ES", "ET", "FI", "FJ", "FK",
    "FM", "FO", "FR", "FX", "GA", "GB", "GD", "GE", "GF", "GG", "GH", "GI", "GL", "GM", "GN", "GP", "GQ", "GR",
    "GS", "GT", "GU", "GW", "GY", "HK", "HM", "HN", "HR", "HT", "HU", "ID", "IE", "IL", "IN", "IO", "IQ", "IR",
    "IS", "IT", "JE", "JM", "JO", "JP", "KE", "KG", "KH", "KI", "KM", "KN", "KP", "KR", "KW", "KY", "KZ", "LA",
    "LAN", "LB", "LC", "LI", "LK", "LR", "LS", "LT", "LU", "LV", "LY", "MA", "MC", "MD", "ME", "MF", "MG", "MH",
    "MK", "ML", "MM", "MN", "MO", "MP", "MQ", "MR", "MS", "MT", "MU", "MV", "MW", "MX", "MY", "MZ", "NA", "NC",
    "NE", "NF", "NG", "NI", "NL", "NO", "NP", "NR", "NU", "NZ", "OM", "PA", "PE", "PF", "PG", "PH", "PK", "PL",
    "PM", "PN", "PR", "PS", "PT", "PW", "PY", "QA", "RE", "RO", "RS", "RU", "RW", "SA", "SB", "SC", "SD", "SE",
    "SG", "SH", "SI", "SJ", "SK", "SL", "SM", "SN", "SO", "SR", "ST", "SV", "SY", "SZ", "TC", "TD", "TF", "TG",
    "TH", "TJ", "TK", "TL", "TM", "TN", "TO", "TP", "TR", "TT", "TV", "TW", "TZ", "UA", "UG", "UM", "US", "UY",
    "UZ", "VA", "VC", "VE", "VG", "VI", "VN", "VU", "WF", "WS", "XT", "YE", "YT", "YU", "ZA", "ZM", "ZW",
};

// Test hooks; -1 / 0 mean "ask the GL".
static int caps_npot = -1;
static int caps_max_size = 0;

// Both values stay in force until the next call. An npot of 0 forces power-of-two sizes, and
// passing -1 and 0 hands both questions back to the GL.
void texture_override_caps(int npot, int max_size) {
    caps_npot = npot;
    caps_max_size = max_size;
}

static int texture_max_size(void) {
    if(caps_max_size > 0)
        return caps_max_size;
    GLint max_size = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max_size);
    // Without an answer max_size is still 0; 64 is the smallest limit that early GL versions let a
    // driver have.
    return max_size > 0 ? max_size : 64;
}

static int texture_npot_supported(void) {
    if(caps_npot >= 0)
        return caps_npot;
    const char* extensions = (const char*)glGetString(GL_EXTENSIONS);
    // A null string, as without a context, counts as unsupported, so sizes are then rounded to
    // powers of two.
    return extensions && strstr(extensions, "ARB_texture_non_power_of_two") != nullptr;
}

// The smallest power of two not below n: 300 gives 512, 256 stays 256, and 1 or less gives 1. The
// bound of 1 << 30 keeps the shift from overflowing.
static int texture_pow2_above(int n) {
    int p = 1;
    while(p < n && p < (1 << 30))
        p <<= 1;
    return p;
}

static int texture_min(int a, int b) {
    return a < b ? a : b;
}

// One destination pixel of the bilinear resample; neighbours past the end of
// the source stand in with its last pixel (so the last column blends with
// the next row's first pixel, as the format of the old files expects).
static uint32_t texture_resample(const uint32_t* src, size_t count, int old_w, float fx, float fy) {
    // The casts round down because fx and fy are never negative here. What is left over weighs the
    // four neighbours: tx = 0.25 and ty = 0.5 give 0.375, 0.125, 0.375 and 0.125, which add up to
    // 1.
    int ix = (int)fx, iy = (int)fy;
    float tx = fx - ix, ty = fy - iy;
    size_t i = (size_t)iy * old_w + ix;
    size_t idx[4] = {i, i + 1, i + old_w, i + old_w + 1};
    float wgt[4] = {(1 - tx) * (1 - ty), tx * (1 - ty), (1 - tx) * ty, tx * ty};
    uint32_t out = 0;
    // Each byte is blended on its own, so the order of the channels does not matter, and alpha is
    // treated like a colour.
    for(int c = 0; c < 4; c++) {
        float v = 0;
        for(int k = 0; k < 4; k++) {
            uint32_t p = src[idx[k] < count ? idx[k] : count - 1];
            v += ((p >> (8 * c)) & 0xFF) * wgt[k];
        }
        out |= (uint32_t)(int)v << (8 * c);
    }
    return out;
}

// The size the GL can take for rec; returns 0 when nothing changes.
static int texture_pow2_size(const struct texture* rec, int minimum, int* new_w, int* new_h, int* limit_out) {
    int limit = texture_max_size();
    // A larger minimum overrides the GL's limit: with a limit of 256 and a minimum of 512, sides
    // up to 512 are kept.
    if(minimum > limit)
        limit = minimum;
    *limit_out = limit;
    // The sides are fitted separately, so the proportions may change; texture coordinates run from
    // 0 to 1 and hide that. With a limit of 1024, 300x200 becomes 512x256 without support for
    // other sizes and stays 300x200 with it.
    if(texture_npot_supported()) {
        *new_w = texture_min(rec->width, limit);
        *new_h = texture_min(rec->height, limit);
    } else {
        *new_w = texture_min(texture_pow2_above(rec->width), limit);
        *new_h = texture_min(texture_pow2_above(rec->height), limit);
    }
    return *new_w != rec->width || *new_h != rec->height;
}

// Resamples rec's pixels; frees the old buffer only when the record owns it.
static void texture_resize(struct texture* rec, int minimum, int owns_pixels) {
    int new_w, new_h, limit;
    // An empty record, or one whose size already fits, keeps its pixel pointer, so the pixels of
    // texture_create remain shared with the caller in that case.
    if(!rec->pixels || rec->width <= 0 || rec->height <= 0
       || !texture_pow2_size(rec, minimum, &new_w, &new_h, &limit))
        return;
    log_info("texture original: %i:%i now: %i:%i limit: %i", rec->width, rec->height, new_w, new_h, limit);
    uint32_t* resized = (uint32_t*)malloc((size_t)new_w * new_h * sizeof(uint32_t));
    if(!resized)
        log_out_of_memory("texture_resize_pow2", __LINE__);
    size_t count = (size_t)rec->width * rec->height;
    // Source pixels per destination pixel. Widening 300 to 512 gives 0.586, so the last column,
    // 511, reads from 299.4 and stays within the row.
    float sx = (float)rec->width / new_w, sy = (float)rec->height / new_h;
    for(int y = 0; y < new_h; y++)
        for(int x = 0; x < new_w; x++)
            resized[(size_t)y * new_w + x] = texture_resample(rec->pixels, count, rec->width, x * sx, y * sy);
    // Pixels that belong to the caller are left alone. The record then holds a separate copy, and
    // later writes to the caller's buffer no longer reach it.
    if(owns_pixels)
        free(rec->pixels);
    rec->pixels = resized;
    rec->width = new_w;
    rec->height = new_h;
}

void texture_resize_pow2(struct texture* rec, int minimum) {
    texture_resize(rec, minimum, 1);
}

// Uploads `data` (rows of rec->width texels in `format`, tightly packed) as
// rec's image.
static void texture_upload_as(struct texture* rec, GLint wrap, GLenum format, const void* data) {
    glBindTexture(GL_TEXTURE_2D, rec->texture_id);
    // Must divide the row length, or the GL would expect padding: three luminance-alpha texels
    // take 6 bytes, and an alignment of 4 would make it step 8 and skew the picture.
    glPixelStorei(GL_UNPACK_ALIGNMENT, format == GL_RGBA ? 4 : 2);
    glTexImage2D(GL_TEXTURE_2D, 0, (GLint)format, rec->width, rec->height, 0, format, GL_UNSIGNED_BYTE, data);
    // No mipmaps are uploaded, and the GL's default minifying filter needs them, so the filter has
    // to be set for the texture to be usable at all.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
    glBindTexture(GL_TEXTURE_2D, 0);
}

static void texture_upload(struct texture* rec, GLint wrap) {
    texture_upload_as(rec, wrap, GL_RGBA, rec->pixels);
}

// Luminance and alpha bytes of rec's pixels, or null when some pixel is not
// grey (or there is no memory for them).
static uint8_t* texture_grey_alpha(const struct texture* rec) {
    size_t count = (size_t)rec->width * rec->height;
    // Checks every pixel before allocating, so a coloured image costs no memory. Alpha plays no
    // part in the test: 0x80404040 is grey and becomes luminance 0x40 with alpha 0x80.
    for(size_t k = 0; k < count; k++) {
        uint32_t p = rec->pixels[k];
        if((p & 0xFF) != ((p >> 8) & 0xFF) || (p & 0xFF) != ((p >> 16) & 0xFF))
            return nullptr;
    }
    uint8_t* out = (uint8_t*)malloc(count * 2);
    // A failed allocation skips the loop and returns null, which makes the caller upload the image
    // as RGBA instead.
    for(size_t k = 0; out && k < count; k++) {
        out[2 * k] = rec->pixels[k] & 0xFF;
        out[2 * k + 1] = rec->pixels[k] >> 24;
    }
    return out;
}

// A grey image goes to the GL as luminance and alpha: half the GL's memory
// for the same picture, since modulating by L gives what R = G = B = L gives.
// Only for loaded images: nothing updates them in parts later.
static void texture_upload_loaded(struct texture* rec) {
    uint8_t* grey = texture_grey_alpha(rec);
    if(grey)
        texture_upload_as(rec, GL_REPEAT, GL_LUMINANCE_ALPHA, grey);
    else
        texture_upload(rec, GL_REPEAT);
    free(grey);
}

static void texture_load_fail(unsigned code) {
    log_warn("Could not load texture (%u): %s", code, lodepng_error_text(code));
}

// Larger than any GL takes; the decoder would need gigabytes for it.
#define TEXTURE_MAX_PIXELS (16384u * 16384u)

// False (logged) when the header announces more pixels than a texture holds.
static int texture_size_acceptable(const uint8_t* data, size_t size) {
    unsigned w = 0, h = 0;
    LodePNGState state;
    lodepng_state_init(&state);
    // Reads only the header, so nothing is allocated for the pixels yet. On an error the image is
    // let through, and the decoder then fails on it and logs the reason.
    unsigned code = lodepng_inspect(&w, &h, &state, data, size);
    lodepng_state_cleanup(&state);
    // The product needs 64 bits: 65536 x 65536 would wrap to 0 in 32 bits and pass.
    if(code == 0 && (uint64_t)w * h > TEXTURE_MAX_PIXELS) {
        log_warn("Could not load texture: %ux%u pixels is more than a texture can hold", w, h);
        return 0;
    }
    return 1;
}

// The record changes only after a successful decode, so a bad image leaves the earlier texture in
// place. Pixels it already holds are freed, so the record must own them and not share them with
// other code.
int texture_load_memory(struct texture* rec, const uint8_t* data, size_t size) {
    if(!texture_size_acceptable(data, size))
        return 0;
    unsigned char* pixels = nullptr;
    unsigned w = 0, h = 0;
    unsigned code = lodepng_decode32(&pixels, &w, &h, data, size);
    if(code) {
        free(pixels);
        texture_load_fail(code);
        return 0;
    }
    free(rec->pixels);
    rec->pixels = (uint32_t*)pixels;
    rec->width = (int32_t)w;
    rec->height = (int32_t)h;
    texture_resize_pow2(rec, 0);
    // A record that is loaded again keeps its name, so the new image replaces the old one under
    // the same id.
    if(!rec->texture_id)
        glGenTextures(1, &rec->texture_id);
    texture_upload_loaded(rec);
    // The GL keeps its own copy and nothing uploads a loaded image again;
    // the four full-screen images alone are 12 MB of decoded pixels.
    free(rec->pixels);
    // Null keeps the free of a later load harmless. Width and height stay, as the size that was
    // uploaded.
    rec->pixels = nullptr;
    return 0;
}

// The whole file, or null with the codec's error code for what went wrong.
static uint8_t* texture_read_file(const char* path, size_t* size, unsigned* code) {
    // Every failed read gets the same code, whatever the cause.
    uint8_t* data = (uint8_t*)file_read(path, FILE_LIMIT_IMAGE, size);
    if(!data)
        *code = 78;
    return data;
}

int texture_load(struct texture* rec, const char* path) {
    size_t size = 0;
    unsigned code = 0;
    uint8_t* data = texture_read_file(path, &size, &code);
    if(!data) {
        texture_load_fail(code);
        return 0;
    }
    texture_load_memory(rec, data, size);
    // The record keeps no pointer into the file's bytes, so they can go whether or not decoding
    // worked.
    free(data);
    return 0;
}

// The record borrows `pixels` and does not free what it held before. The GL takes a copy at the
// upload, so later changes to the buffer show only after another upload.
void texture_create(struct texture* rec, int w, int h, uint32_t* pixels) {
    if(!rec->texture_id)
        glGenTextures(1, &rec->texture_id);
    rec->width = w;
    rec->height = h;
    rec->pixels = pixels;
    // The longer side as the minimum keeps the GL's limit from shrinking the picture; it can still
    // grow to powers of two.
    texture_resize(rec, w > h ? w : h, 0);
    texture_upload(rec, GL_REPEAT);
}

// As texture_create, with GL_CLAMP wrap: the palette and the fog gradient.
static void texture_create_clamped(struct texture* rec, int w, int h, uint32_t* pixels) {
    texture_create(rec, w, h, pixels);
    // Overrides the repeat mode texture_create has just set, under which sampling past an edge
    // would bring in the opposite one.
    glBindTexture(GL_TEXTURE_2D, rec->texture_id);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP);
    glBindTexture(GL_TEXTURE_2D, 0);
}

// Call it after the upload, which sets the filter back to nearest. Modes other than 0 and 1 change
// nothing.
void texture_filter(struct texture* rec, int mode) {
    if(mode != 0 && mode != 1)
        return;
    GLint filter = mode ? GL_LINEAR : GL_NEAREST;
    glBindTexture(GL_TEXTURE_2D, rec->texture_id);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    glBindTexture(GL_TEXTURE_2D, 0);
}

// Palette channel: shade r of base value v.
static int texture_palette_channel(int v, int r) {
    // A channel the hue contains brightens from the first shade: 31 gives 31, 95, 159, 223 and
    // then stays at 255, while 15 climbs in steps of 32 to 239.
    if(v > 0) {
        int c = v + (2 * v + 2) * r;
        return c > 255 ? 255 : c;
    }
    // A channel the hue lacks stays 0 for the first four shades, where the formula below would be
    // negative, then rises through 31, 95, 159 and 223. The hue thus goes from dark to full and on
    // towards white.
    if(r <= 3)
        return 0;
    int c = 64 * r - 225;
    return c > 255 ? 255 : c;
}

// x is the shade and y the hue. Red is the lowest byte and alpha is left 0: (4, 1) gives 255, 31,
// 31, that is 0x1F1FFF. Outside the 8x8 palette the result is 0.
uint32_t texture_block_color(int x, int y) {
    static const int base[8][3] = {
        {15, 15, 15}, {31, 0, 0}, {31, 15, 0}, {31, 31, 0}, {0, 31, 0}, {0, 31, 31}, {0, 0, 31}, {31, 0, 31},
    };
    if(x < 0 || x > 7 || y < 0 || y > 7)
        return 0;
    uint32_t r = texture_palette_channel(base[y][0], x);
    uint32_t g = texture_palette_channel(base[y][1], x);
    uint32_t b = texture_palette_channel(base[y][2], x);
    return r | (g << 8) | (b << 16);
}

// Fills 512x512 pixels with the fog colour, whose channels must lie between 0 and 1; only alpha
// varies.
void texture_gradient_fog(uint32_t* gradient, const float fog[3]) {
    uint32_t rgb = (uint32_t)(int)(fog[0] * 255.0F) | ((uint32_t)(int)(fog[1] * 255.0F) << 8)
        | ((uint32_t)(int)(fog[2] * 255.0F) << 16);
    for(int y = 0; y < 512; y++) {
        for(int x = 0; x < 512; x++) {
            // The factor is 255/256, so alpha is 0 at the centre and reaches 255 at a distance of
            // 256, the middle of an edge. The corners lie further out, at about 360, and are cut
            // to 255.
            int d = (int)(0.99609375F * sqrtf((float)((x - 256) * (x - 256) + (y - 256) * (y - 256))));
            uint32_t a = d > 255 ? 255 : (uint32_t)d;
            gradient[y * 512 + x] = rgb | (a << 24);
        }
    }
}

static void texture_init_palette(void) {
    uint32_t* pixels = (uint32_t*)calloc(64 * 64, sizeof(uint32_t));
    if(!pixels)
        log_out_of_memory("texture_init", __LINE__);
    // Each colour fills 6x6 pixels of an 8x8 cell, so shade 1 covers x from 8 to 13. The remaining
    // two rows and columns keep calloc's zero alpha and form transparent gaps.
    for(int c = 0; c < 8; c++)
        for(int r = 0; r < 8; r++)
            for(int y = 8 * c; y < 8 * c + 6; y++)
                for(int x = 8 * r; x < 8 * r + 6; x++)
                    pixels[y * 64 + x] = texture_block_color(r, c) | 0xFF000000u;
    texture_create_clamped(&texture_color_selection, 64, 64, pixels);
}

static void texture_init_gradient(const float fog[3]) {
    uint32_t* pixels = (uint32_t*)malloc(512 * 512 * sizeof(uint32_t));
    if(!pixels)
        log_out_of_memory("texture_init", __LINE__);
    texture_gradient_fog(pixels, fog);
    texture_create_clamped(&texture_gradient, 512, 512, pixels);
}

void texture_init(uint8_t* minimap, const float fog[3]) {
    for(const struct texture_file& file : texture_files)
        texture_load(file.record, file.path);
    // Has to follow the loading loop, because the upload resets the filter.
    texture_filter(&texture_ui_flags, 1);
    texture_init_palette();
    // The chunk workers keep writing these pixels; the texture shares them.
    texture_create(&texture_minimap, map_size_x, map_size_z, (uint32_t*)minimap);
    texture_init_gradient(fog);
}

// Gives the top left corner of a country's cell in the flag image. The match is exact and
// case-sensitive; an unknown code ends the loop and gets the cell at u = 0, v = 0.9375, the start
// of the lowest sixteenth.
void texture_flag_offset(const char* country, float* u, float* v) {
    int lo = 0, hi = TEXTURE_FLAG_COUNT - 1;
    while(lo <= hi) {
        int mid = (lo + hi) / 2;
        int cmp = strcmp(country, texture_flag_codes[mid]);
        if(cmp == 0) {
            *u = (mid % TEXTURE_FLAG_COLUMNS) * TEXTURE_FLAG_CELL_U;
            *v = (mid / TEXTURE_FLAG_COLUMNS) * TEXTURE_FLAG_CELL_V;
            return;
        }
        if(cmp < 0)
            hi = mid - 1;
        else
            lo = mid + 1;
    }
    *u = 0.0F;
    *v = 0.9375F;
}

// Two triangles: top-left, bottom-left, bottom-right, top-left,
// bottom-right, top-right, from corner positions in that order (tl, bl, br,
// tr) with texture corners (u, v) at the top left.
static void texture_quad(const float corners[8], float u, float v, float us, float vs) {
    // Six vertices from four corners: the top left and bottom right ones are used twice, as the
    // shared diagonal. v grows downwards because the images are uploaded top row first.
    const float vertices[12] = {
        corners[0], corners[1], corners[2], corners[3], corners[4], corners[5],
        corners[0], corners[1], corners[4], corners[5], corners[6], corners[7],
    };
    const float coords[12] = {u, v, u, v + vs, u + us, v + vs, u, v, u + us, v + vs, u + us, v};
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    // The arrays may live on the stack, since glDrawArrays reads them before it returns. No array
    // buffer may be bound, or the GL would take the pointers as offsets into it.
    glVertexPointer(2, GL_FLOAT, 0, vertices);
    glTexCoordPointer(2, GL_FLOAT, 0, coords);
    glDrawArrays(GL_TRIANGLES, 0, 6);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
}

// (x, y) is the top left corner and y grows upwards: y = 100 with h = 30 covers 70 to 100.
static void texture_rect(float x, float y, float w, float h, float u, float v, float us, float vs) {
    const float corners[8] = {x, y, x, y - h, x + w, y - h, x + w, y};
    texture_quad(corners, u, v, us, vs);
}

// Here (x, y) is the centre, and the angle is in radians, counterclockwise with y upwards. For w =
// 4 and h = 2, a quarter turn takes the top left offset (-2, 1) to (-1, -2).
static void texture_rect_rotated(float x, float y, float w, float h, float angle) {
    const float offsets[8] = {-w / 2, h / 2, -w / 2, -h / 2, w / 2, -h / 2, w / 2, h / 2};
    float c = cosf(angle), s = sinf(angle), corners[8];
    for(int k = 0; k < 4; k++) {
        corners[2 * k] = x + offsets[2 * k] * c - offsets[2 * k + 1] * s;
        corners[2 * k + 1] = y + offsets[2 * k] * s + offsets[2 * k + 1] * c;
    }
    texture_quad(corners, 0, 0, 1, 1);
}

static void texture_begin(const struct texture* rec) {
    glEnable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glBindTexture(GL_TEXTURE_2D, rec->texture_id);
}

// Switches blending and texturing off instead of restoring them, so a caller that had them on must
// enable them again.
static void texture_end(void) {
    glBindTexture(GL_TEXTURE_2D, 0);
    glDisable(GL_BLEND);
    glDisable(GL_TEXTURE_2D);
}

void texture_draw(struct texture* rec, float x, float y, float w, float h) {
    texture_draw_sector(rec, x, y, w, h, 0.0F, 0.0F, 1.0F, 1.0F);
}

void texture_draw_sector(struct texture* rec, float x, float y, float w, float h, float u, float v, float us,
                         float vs) {
    texture_begin(rec);
    texture_rect(x, y, w, h, u, v, us, vs);
    texture_end();
}

// Draws with the texture, blending and colour that are current, so the caller can set them once
// for several quads.
void texture_draw_empty(float x, float y, float w, float h) {
    texture_rect(x, y, w, h, 0.0F, 0.0F, 1.0F, 1.0F);
}

void texture_draw_rotated(struct texture* rec, float x, float y, float w, float h, float angle) {
    texture_begin(rec);
    texture_rect_rotated(x, y, w, h, angle);
    texture_end();
}

// As texture_draw_empty, but placed by its centre like texture_draw_rotated.
void texture_draw_empty_rotated(float x, float y, float w, float h, float angle) {
    texture_rect_rotated(x, y, w, h, angle);
}
