/*
 * Redirects GL drawing from the window into renderbuffers and copies the result back to memory.
 * One static record holds the single target, and a non-zero framebuffer name in it means that a
 * target exists. offscreen_begin fills the record, pausing only switches the binding, and
 * offscreen_end empties it again.
 */
#include "offscreen.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <cstdlib>
#include <cstring>

#include "framebuffer.h"
#include "log.h"

static struct {
    GLuint framebuffer;
    GLuint buffers[2]; // colour, depth
    int width, height;
    bool paused; // drawing goes to the window meanwhile
} target;

bool offscreen_begin(int width, int height) {
    if(!framebuffer_load()) {
        log_warn("the driver cannot draw off-screen (it has no framebuffer objects)");
        return false;
    }
    // Frees an earlier target first: the names generated below overwrite the record, and the old
    // objects could no longer be deleted.
    offscreen_end();
    framebuffer_gl.gen_framebuffers(1, &target.framebuffer);
    framebuffer_gl.bind_framebuffer(GL_FRAMEBUFFER, target.framebuffer);
    framebuffer_gl.gen_renderbuffers(2, target.buffers);
    const GLenum formats[2] = {GL_RGBA8, GL_DEPTH_COMPONENT24};
    const GLenum attachments[2] = {GL_COLOR_ATTACHMENT0, GL_DEPTH_ATTACHMENT};
    for(int k = 0; k < 2; k++) {
        framebuffer_gl.bind_renderbuffer(GL_RENDERBUFFER, target.buffers[k]);
        framebuffer_gl.renderbuffer_storage(GL_RENDERBUFFER, formats[k], width, height);
        framebuffer_gl.framebuffer_renderbuffer(GL_FRAMEBUFFER, attachments[k], GL_RENDERBUFFER, target.buffers[k]);
    }
    framebuffer_gl.bind_renderbuffer(GL_RENDERBUFFER, 0);
    if(framebuffer_gl.check_status(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
        log_warn("the driver cannot draw a %ix%i picture off-screen", width, height);
        // Also binds the window again, so a refused size leaves no half-made target behind.
        offscreen_end();
        return false;
    }
    target.width = width;
    target.height = height;
    glViewport(0, 0, width, height);
    return true;
}

void offscreen_end(void) {
    // Without a target there is nothing to free, and the framebuffer entry points may not be
    // loaded yet.
    if(!target.framebuffer)
        return;
    framebuffer_gl.bind_framebuffer(GL_FRAMEBUFFER, 0);
    framebuffer_gl.delete_renderbuffers(2, target.buffers);
    framebuffer_gl.delete_framebuffers(1, &target.framebuffer);
    target.framebuffer = 0;
    target.paused = false;
    memset(target.buffers, 0, sizeof(target.buffers));
}

void offscreen_pause(bool paused) {
    target.paused = paused;
    if(target.framebuffer)
        framebuffer_gl.bind_framebuffer(GL_FRAMEBUFFER, paused ? 0 : target.framebuffer);
}

bool offscreen_drawing(void) {
    return target.framebuffer && !target.paused;
}

void offscreen_read(int width, int height, std::vector<uint8_t>* rgba) {
    size_t row = (size_t)width * 4;
    // glReadPixels delivers the bottom row first, so the loop below flips the rows: with height 3,
    // output row 0 comes from row 2.
    std::vector<uint8_t> bottom_up(row * (size_t)height);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    if(!target.framebuffer)
        glReadBuffer(GL_BACK);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, bottom_up.data());
    rgba->resize(bottom_up.size());
    for(int y = 0; y < height; y++)
        memcpy(rgba->data() + (size_t)y * row, bottom_up.data() + (size_t)(height - 1 - y) * row, row);
}
