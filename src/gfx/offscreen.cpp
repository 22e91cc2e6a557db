#include "offscreen.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <cstdlib>
#include <cstring>

#include "log.h"
#include "window.h"

// Entry points of GL 3.0 framebuffer objects, looked up once a context
// exists (the window system returns a pointer even for missing ones, so
// the version decides).
static struct {
    bool loaded;
    PFNGLGENFRAMEBUFFERSPROC gen_framebuffers;
    PFNGLDELETEFRAMEBUFFERSPROC delete_framebuffers;
    PFNGLBINDFRAMEBUFFERPROC bind_framebuffer;
    PFNGLGENRENDERBUFFERSPROC gen_renderbuffers;
    PFNGLDELETERENDERBUFFERSPROC delete_renderbuffers;
    PFNGLBINDRENDERBUFFERPROC bind_renderbuffer;
    PFNGLRENDERBUFFERSTORAGEPROC renderbuffer_storage;
    PFNGLFRAMEBUFFERRENDERBUFFERPROC framebuffer_renderbuffer;
    PFNGLCHECKFRAMEBUFFERSTATUSPROC check_status;
    GLuint framebuffer;
    GLuint buffers[2]; // colour, depth
    int width, height;
} target;

static bool offscreen_supported(void) {
    const char* version = (const char*)glGetString(GL_VERSION);
    return version && atoi(version) >= 3;
}

static bool offscreen_load(void) {
    if(target.loaded)
        return true;
    if(!offscreen_supported())
        return false;
    target.gen_framebuffers = (PFNGLGENFRAMEBUFFERSPROC)window_proc_address("glGenFramebuffers");
    target.delete_framebuffers = (PFNGLDELETEFRAMEBUFFERSPROC)window_proc_address("glDeleteFramebuffers");
    target.bind_framebuffer = (PFNGLBINDFRAMEBUFFERPROC)window_proc_address("glBindFramebuffer");
    target.gen_renderbuffers = (PFNGLGENRENDERBUFFERSPROC)window_proc_address("glGenRenderbuffers");
    target.delete_renderbuffers = (PFNGLDELETERENDERBUFFERSPROC)window_proc_address("glDeleteRenderbuffers");
    target.bind_renderbuffer = (PFNGLBINDRENDERBUFFERPROC)window_proc_address("glBindRenderbuffer");
    target.renderbuffer_storage = (PFNGLRENDERBUFFERSTORAGEPROC)window_proc_address("glRenderbufferStorage");
    target.framebuffer_renderbuffer
        = (PFNGLFRAMEBUFFERRENDERBUFFERPROC)window_proc_address("glFramebufferRenderbuffer");
    target.check_status = (PFNGLCHECKFRAMEBUFFERSTATUSPROC)window_proc_address("glCheckFramebufferStatus");
    target.loaded = target.gen_framebuffers && target.delete_framebuffers && target.bind_framebuffer
                    && target.gen_renderbuffers && target.delete_renderbuffers && target.bind_renderbuffer
                    && target.renderbuffer_storage && target.framebuffer_renderbuffer && target.check_status;
    return target.loaded;
}

bool offscreen_begin(int width, int height) {
    if(!offscreen_load()) {
        log_warn("the driver cannot draw off-screen (it has no framebuffer objects)");
        return false;
    }
    offscreen_end();
    target.gen_framebuffers(1, &target.framebuffer);
    target.bind_framebuffer(GL_FRAMEBUFFER, target.framebuffer);
    target.gen_renderbuffers(2, target.buffers);
    const GLenum formats[2] = {GL_RGBA8, GL_DEPTH_COMPONENT24};
    const GLenum attachments[2] = {GL_COLOR_ATTACHMENT0, GL_DEPTH_ATTACHMENT};
    for(int k = 0; k < 2; k++) {
        target.bind_renderbuffer(GL_RENDERBUFFER, target.buffers[k]);
        target.renderbuffer_storage(GL_RENDERBUFFER, formats[k], width, height);
        target.framebuffer_renderbuffer(GL_FRAMEBUFFER, attachments[k], GL_RENDERBUFFER, target.buffers[k]);
    }
    target.bind_renderbuffer(GL_RENDERBUFFER, 0);
    if(target.check_status(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
        log_warn("the driver cannot draw a %ix%i picture off-screen", width, height);
        offscreen_end();
        return false;
    }
    target.width = width;
    target.height = height;
    glViewport(0, 0, width, height);
    return true;
}

void offscreen_end(void) {
    if(!target.framebuffer)
        return;
    target.bind_framebuffer(GL_FRAMEBUFFER, 0);
    target.delete_renderbuffers(2, target.buffers);
    target.delete_framebuffers(1, &target.framebuffer);
    target.framebuffer = 0;
    memset(target.buffers, 0, sizeof(target.buffers));
}

void offscreen_pause(bool paused) {
    if(target.framebuffer)
        target.bind_framebuffer(GL_FRAMEBUFFER, paused ? 0 : target.framebuffer);
}

void offscreen_read(int width, int height, std::vector<uint8_t>* rgba) {
    size_t row = (size_t)width * 4;
    std::vector<uint8_t> bottom_up(row * (size_t)height);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    if(!target.framebuffer)
        glReadBuffer(GL_BACK);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, bottom_up.data());
    rgba->resize(bottom_up.size());
    for(int y = 0; y < height; y++)
        memcpy(rgba->data() + (size_t)y * row, bottom_up.data() + (size_t)(height - 1 - y) * row, row);
}
