#include "screenshot.h"

#include <GL/gl.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <lodepng.h>

#include "config.h"
#include "log.h"
#include "match.h"
#include "paths.h"
#include "window.h"

bool screenshot_write(const char* path) {
    if(settings.xres <= 0 || settings.yres <= 0 || settings.xres > WINDOW_SIZE_MAX || settings.yres > WINDOW_SIZE_MAX) {
        log_warn("no screenshot of a %ix%i window", settings.xres, settings.yres);
        return false;
    }
    size_t width = (size_t)settings.xres;
    size_t height = (size_t)settings.yres;
    size_t row = width * 4;
    // Zeroed: parts of a window larger than the screen read back nothing.
    unsigned char* pixels = (unsigned char*)calloc(row * height, 2);
    // A screenshot is not worth ending the game for.
    if(!pixels) {
        log_warn("no memory for a screenshot of %zux%zu", width, height);
        return false;
    }
    unsigned char* flipped = pixels + row * height;

    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadPixels(0, 0, settings.xres, settings.yres, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    // GL's row 0 is the bottom, a PNG's the top.
    for(size_t y = 0; y < height; y++) {
        unsigned char* src = pixels + y * row;
        for(size_t x = 0; x < width; x++)
            src[x * 4 + 3] = 255;
        memcpy(flipped + (height - 1 - y) * row, src, row);
    }
    unsigned error = lodepng::encode(path, flipped, (unsigned)width, (unsigned)height, LCT_RGBA, 8);
    free(pixels);
    if(error)
        log_warn("could not write %s: %s", path, lodepng_error_text(error));
    return error == 0;
}

void screenshot_take(void) {
    long t = (long)time(nullptr);
    char path[PATHS_MAX + 32];
    snprintf(path, sizeof(path), "%s/%ld.png", paths_screenshot_dir(), t);
    if(!screenshot_write(path))
        return;
    char line[PATHS_MAX + 64];
    snprintf(line, sizeof(line), "Saved screenshot as %s", path);
    chat_add(0, 0x000000FF, line);
}
