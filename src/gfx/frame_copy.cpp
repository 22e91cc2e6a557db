#include "frame_copy.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <cstdlib>

#include "log.h"
#include "window.h"

// Entry points of GL 3.0 framebuffer objects and blits, looked up once a
// context exists (the window system returns a pointer even for missing
// ones, so the version decides).
static struct {
    bool looked, usable;
    PFNGLGENFRAMEBUFFERSPROC gen_framebuffers;
    PFNGLDELETEFRAMEBUFFERSPROC delete_framebuffers;
    PFNGLBINDFRAMEBUFFERPROC bind_framebuffer;
    PFNGLGENRENDERBUFFERSPROC gen_renderbuffers;
    PFNGLDELETERENDERBUFFERSPROC delete_renderbuffers;
    PFNGLBINDRENDERBUFFERPROC bind_renderbuffer;
    PFNGLRENDERBUFFERSTORAGEPROC renderbuffer_storage;
    PFNGLFRAMEBUFFERRENDERBUFFERPROC framebuffer_renderbuffer;
    PFNGLCHECKFRAMEBUFFERSTATUSPROC check_status;
    PFNGLBLITFRAMEBUFFERPROC blit;
    GLenum depth_format, depth_attachment;
    GLuint framebuffer;
    GLuint buffers[2]; // colour, depth
    int width, height;
    bool held; // a picture is in the buffers
} copy;

// A depth blit needs the same depth and stencil format on both sides.
static bool frame_copy_formats(void) {
    GLint samples = 0, depth = 0, stencil = 0;
    glGetIntegerv(GL_SAMPLE_BUFFERS, &samples);
    glGetIntegerv(GL_DEPTH_BITS, &depth);
    glGetIntegerv(GL_STENCIL_BITS, &stencil);
    if(samples) {
        log_info("the world's picture is drawn afresh every frame: the window is multisampled");
        return false;
    }
    if(depth == 24 && stencil == 8) {
        copy.depth_format = GL_DEPTH24_STENCIL8;
        copy.depth_attachment = GL_DEPTH_STENCIL_ATTACHMENT;
    } else if(depth == 24 && stencil == 0) {
        copy.depth_format = GL_DEPTH_COMPONENT24;
        copy.depth_attachment = GL_DEPTH_ATTACHMENT;
    } else {
        log_info("the world's picture is drawn afresh every frame: no copy matches a %i-bit depth, %i-bit stencil "
                 "window",
                 depth, stencil);
        return false;
    }
    return true;
}

static bool frame_copy_load(void) {
    if(copy.looked)
        return copy.usable;
    copy.looked = true;
    const char* version = (const char*)glGetString(GL_VERSION);
    if(!version || atoi(version) < 3) {
        log_info("the world's picture is drawn afresh every frame: the driver has no framebuffer objects");
        return false;
    }
    copy.gen_framebuffers = (PFNGLGENFRAMEBUFFERSPROC)window_proc_address("glGenFramebuffers");
    copy.delete_framebuffers = (PFNGLDELETEFRAMEBUFFERSPROC)window_proc_address("glDeleteFramebuffers");
    copy.bind_framebuffer = (PFNGLBINDFRAMEBUFFERPROC)window_proc_address("glBindFramebuffer");
    copy.gen_renderbuffers = (PFNGLGENRENDERBUFFERSPROC)window_proc_address("glGenRenderbuffers");
    copy.delete_renderbuffers = (PFNGLDELETERENDERBUFFERSPROC)window_proc_address("glDeleteRenderbuffers");
    copy.bind_renderbuffer = (PFNGLBINDRENDERBUFFERPROC)window_proc_address("glBindRenderbuffer");
    copy.renderbuffer_storage = (PFNGLRENDERBUFFERSTORAGEPROC)window_proc_address("glRenderbufferStorage");
    copy.framebuffer_renderbuffer = (PFNGLFRAMEBUFFERRENDERBUFFERPROC)window_proc_address("glFramebufferRenderbuffer");
    copy.check_status = (PFNGLCHECKFRAMEBUFFERSTATUSPROC)window_proc_address("glCheckFramebufferStatus");
    copy.blit = (PFNGLBLITFRAMEBUFFERPROC)window_proc_address("glBlitFramebuffer");
    copy.usable = copy.gen_framebuffers && copy.delete_framebuffers && copy.bind_framebuffer && copy.gen_renderbuffers
                  && copy.delete_renderbuffers && copy.bind_renderbuffer && copy.renderbuffer_storage
                  && copy.framebuffer_renderbuffer && copy.check_status && copy.blit && frame_copy_formats();
    return copy.usable;
}

void frame_copy_drop(void) {
    copy.held = false;
    if(!copy.framebuffer)
        return;
    copy.delete_renderbuffers(2, copy.buffers);
    copy.delete_framebuffers(1, &copy.framebuffer);
    copy.framebuffer = 0;
    copy.buffers[0] = copy.buffers[1] = 0;
}

static bool frame_copy_make(int width, int height) {
    if(copy.framebuffer && copy.width == width && copy.height == height)
        return true;
    frame_copy_drop();
    copy.gen_framebuffers(1, &copy.framebuffer);
    copy.bind_framebuffer(GL_FRAMEBUFFER, copy.framebuffer);
    copy.gen_renderbuffers(2, copy.buffers);
    const GLenum formats[2] = {GL_RGBA8, copy.depth_format};
    const GLenum attachments[2] = {GL_COLOR_ATTACHMENT0, copy.depth_attachment};
    for(int k = 0; k < 2; k++) {
        copy.bind_renderbuffer(GL_RENDERBUFFER, copy.buffers[k]);
        copy.renderbuffer_storage(GL_RENDERBUFFER, formats[k], width, height);
        copy.framebuffer_renderbuffer(GL_FRAMEBUFFER, attachments[k], GL_RENDERBUFFER, copy.buffers[k]);
    }
    copy.bind_renderbuffer(GL_RENDERBUFFER, 0);
    bool complete = copy.check_status(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    copy.bind_framebuffer(GL_FRAMEBUFFER, 0);
    if(!complete) {
        log_info("the world's picture is drawn afresh every frame: the driver keeps no %ix%i copy", width, height);
        frame_copy_drop();
        copy.usable = false;
        return false;
    }
    copy.width = width;
    copy.height = height;
    return true;
}

// One exact blit between the window and the copy, then drawing goes to the
// window again. A blit the driver refuses drops the copy for good.
static bool frame_copy_blit(bool to_copy) {
    while(glGetError() != GL_NO_ERROR) {
    }
    copy.bind_framebuffer(GL_READ_FRAMEBUFFER, to_copy ? 0 : copy.framebuffer);
    copy.bind_framebuffer(GL_DRAW_FRAMEBUFFER, to_copy ? copy.framebuffer : 0);
    copy.blit(0, 0, copy.width, copy.height, 0, 0, copy.width, copy.height, GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT,
              GL_NEAREST);
    copy.bind_framebuffer(GL_FRAMEBUFFER, 0);
    if(glGetError() == GL_NO_ERROR)
        return true;
    log_info("the world's picture is drawn afresh every frame: the driver refuses to copy it");
    frame_copy_drop();
    copy.usable = false;
    return false;
}

bool frame_copy_store(int width, int height) {
    copy.held = false;
    if(!frame_copy_load() || !frame_copy_make(width, height))
        return false;
    copy.held = frame_copy_blit(true);
    return copy.held;
}

bool frame_copy_restore(int width, int height) {
    if(!copy.held || copy.width != width || copy.height != height)
        return false;
    return frame_copy_blit(false);
}
