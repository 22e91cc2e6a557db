/*
 * Opens the game's own window at a chosen size and reads back what was drawn in it. gl_test_window
 * has to come first, since the other GL calls need its context. Frames from gl_read_frame can go
 * straight to gl_save_artifact, which turns them upright.
 */
#include "glwindow.h"

#include <GL/gl.h>
#include <lodepng.h>

#include <cstring>
#include <filesystem>

#include "config.h"
#include "main.h"
#include "window.h"

void gl_test_window(int width, int height) {
    // The defaults go in first, as they would overwrite the size set below.
    config_defaults(&settings);
    settings.xres = width;
    settings.yres = height;
    settings.multisamples = 0;
    window_init();
    window_set_input(&main_input);
}

uint32_t gl_pixel(int x, int y) {
    uint8_t p[4];
    glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
    // Alpha is dropped and red is the low byte: red 255, green 128, blue 0 gives 0x0080FF.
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

std::vector<unsigned char> gl_read_frame(int width, int height) {
    std::vector<unsigned char> rgba((size_t)width * height * 4);
    glFinish();
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    return rgba;
}

bool gl_save_artifact(const std::string& name, const std::vector<unsigned char>& rgba, int width, int height) {
    std::vector<unsigned char> png(rgba.size());
    size_t row = (size_t)width * 4;
    for(int y = 0; y < height; y++)
        memcpy(&png[(size_t)(height - 1 - y) * row], &rgba[(size_t)y * row], row);
    // Whatever alpha the framebuffer held would make parts of the picture see-through.
    for(size_t k = 3; k < png.size(); k += 4)
        png[k] = 255;
    std::string dir = std::string(CUBEWARD_RUN_DIR) + "/../artifacts";
    // The error is not looked at: without the directory the encode below fails and reports it.
    std::error_code error;
    std::filesystem::create_directories(dir, error);
    return lodepng::encode(dir + "/" + name + ".png", png, (unsigned)width, (unsigned)height) == 0;
}
