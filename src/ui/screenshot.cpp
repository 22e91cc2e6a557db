#include "screenshot.h"

#include <GL/gl.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <lodepng.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "config.h"
#include "file.h"
#include "hud_chat.h"
#include "log.h"
#include "match.h"
#include "paths.h"
#include "window.h"

// Why the last write failed, for the player.
static char screenshot_reason[256];

const char* screenshot_error(void) {
    return screenshot_reason;
}

static void screenshot_fail(const char* path, const char* why) {
    buffer_copy_text(screenshot_reason, why, sizeof(screenshot_reason));
    log_warn("could not write %s: %s", path, why);
}

static bool screenshot_write_all(int fd, const unsigned char* data, size_t size) {
    while(size > 0) {
        ssize_t n = write(fd, data, size);
        if(n < 0 && errno == EINTR)
            continue;
        if(n <= 0) {
            if(n == 0)
                errno = ENOSPC;
            return false;
        }
        data += n;
        size -= (size_t)n;
    }
    return true;
}

// The encoded picture to a temporary name beside `path`, every write and
// the close checked, then renamed into place: a full disk or a file size
// limit leaves no cut picture under the name, and the failure is reported.
static bool screenshot_store(const char* path, const std::vector<unsigned char>& png) {
    char temporary[PATHS_MAX + 64];
    snprintf(temporary, sizeof(temporary), "%s.%ld.tmp", path, (long)getpid());
    int fd = open(temporary, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if(fd < 0) {
        screenshot_fail(path, strerror(errno));
        return false;
    }
    bool ok = screenshot_write_all(fd, png.data(), png.size());
    int error = errno;
    if(close(fd) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if(ok && rename(temporary, path) != 0) {
        ok = false;
        error = errno;
    }
    if(!ok) {
        unlink(temporary);
        screenshot_fail(path, strerror(error));
    }
    return ok;
}

bool screenshot_write(const char* path) {
    if(settings.xres <= 0 || settings.yres <= 0 || settings.xres > WINDOW_SIZE_MAX || settings.yres > WINDOW_SIZE_MAX) {
        char why[64];
        snprintf(why, sizeof(why), "no screenshot of a %ix%i window", settings.xres, settings.yres);
        screenshot_fail(path, why);
        return false;
    }
    size_t width = (size_t)settings.xres;
    size_t height = (size_t)settings.yres;
    size_t row = width * 4;
    // Zeroed: parts of a window larger than the screen read back nothing.
    unsigned char* pixels = (unsigned char*)calloc(row * height, 2);
    // A screenshot is not worth ending the game for.
    if(!pixels) {
        screenshot_fail(path, "not enough memory");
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
    std::vector<unsigned char> png;
    unsigned error = lodepng::encode(png, flipped, (unsigned)width, (unsigned)height, LCT_RGBA, 8);
    free(pixels);
    if(error) {
        screenshot_fail(path, lodepng_error_text(error));
        return false;
    }
    return screenshot_store(path, png);
}

void screenshot_sweep(void) {
    file_sweep_temporaries(paths_screenshot_dir(), nullptr);
}

void screenshot_take(void) {
    long t = (long)time(nullptr);
    char path[PATHS_MAX + 32];
    snprintf(path, sizeof(path), "%s/%ld.png", paths_screenshot_dir(), t);
    // A folder removed since the start is made again.
    if(mkdir(paths_screenshot_dir(), 0755) != 0 && errno != EEXIST)
        log_warn("cannot create %s: %s", paths_screenshot_dir(), strerror(errno));
    char line[PATHS_MAX + 64];
    // Lines about the client itself, kept out of the chat's store, which a
    // recording plays back (and its playback takes no screenshot).
    if(!screenshot_write(path)) {
        snprintf(line, sizeof(line), "Could not save the screenshot: %s", screenshot_error());
        log_info("%s", line);
        hud_chat_note(0x000000FF, line);
        notice_show(line, 5.0F);
        return;
    }
    snprintf(line, sizeof(line), "Saved screenshot as %s", path);
    log_info("%s", line);
    hud_chat_note(0x000000FF, line);
}
