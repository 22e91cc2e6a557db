#include "glwindow.h"

#include <GL/gl.h>

#include "config.h"
#include "window.h"

void gl_test_window(int width, int height) {
    config_defaults(&settings);
    settings.xres = width;
    settings.yres = height;
    settings.multisamples = 0;
    window_init();
}

uint32_t gl_pixel(int x, int y) {
    uint8_t p[4];
    glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
    return p[0] | p[1] << 8 | p[2] << 16;
}

void gl_pixel_projection(int width, int height) {
    glViewport(0, 0, width, height);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, width, 0, height, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}
