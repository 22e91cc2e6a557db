#include "frame_copy.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <cstdlib>

#include "framebuffer.h"
#include "log.h"

// The kept copy of the world's picture and what the driver can copy.
static struct {
    bool looked, usable;
    GLenum depth_format, depth_attachment;
    GLuint framebuffer;
    GLuint buffers[2]; // colour, depth
    int width, height;
    bool held; // a picture is in the buffers
    int warmed; // copies made by frame_copy_warm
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
    if(!framebuffer_load()) {
        log_info("the world's picture is drawn afresh every frame: the driver has no framebuffer objects");
        return false;
    }
    copy.usable = frame_copy_formats();
    return copy.usable;
}

void frame_copy_drop(void) {
    copy.held = false;
    if(!copy.framebuffer)
        return;
    framebuffer_gl.delete_renderbuffers(2, copy.buffers);
    framebuffer_gl.delete_framebuffers(1, &copy.framebuffer);
    copy.framebuffer = 0;
    copy.buffers[0] = copy.buffers[1] = 0;
}

static bool frame_copy_make(int width, int height) {
    if(copy.framebuffer && copy.width == width && copy.height == height)
        return true;
    frame_copy_drop();
    framebuffer_gl.gen_framebuffers(1, &copy.framebuffer);
    framebuffer_gl.bind_framebuffer(GL_FRAMEBUFFER, copy.framebuffer);
    framebuffer_gl.gen_renderbuffers(2, copy.buffers);
    const GLenum formats[2] = {GL_RGBA8, copy.depth_format};
    const GLenum attachments[2] = {GL_COLOR_ATTACHMENT0, copy.depth_attachment};
    for(int k = 0; k < 2; k++) {
        framebuffer_gl.bind_renderbuffer(GL_RENDERBUFFER, copy.buffers[k]);
        framebuffer_gl.renderbuffer_storage(GL_RENDERBUFFER, formats[k], width, height);
        framebuffer_gl.framebuffer_renderbuffer(GL_FRAMEBUFFER, attachments[k], GL_RENDERBUFFER, copy.buffers[k]);
    }
    framebuffer_gl.bind_renderbuffer(GL_RENDERBUFFER, 0);
    bool complete = framebuffer_gl.check_status(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    framebuffer_gl.bind_framebuffer(GL_FRAMEBUFFER, 0);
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
static bool frame_copy_blit_parts(bool to_copy, GLbitfield parts) {
    while(glGetError() != GL_NO_ERROR) {
    }
    framebuffer_gl.bind_framebuffer(GL_READ_FRAMEBUFFER, to_copy ? 0 : copy.framebuffer);
    framebuffer_gl.bind_framebuffer(GL_DRAW_FRAMEBUFFER, to_copy ? copy.framebuffer : 0);
    framebuffer_gl.blit(0, 0, copy.width, copy.height, 0, 0, copy.width, copy.height, parts, GL_NEAREST);
    framebuffer_gl.bind_framebuffer(GL_FRAMEBUFFER, 0);
    if(glGetError() == GL_NO_ERROR)
        return true;
    log_info("the world's picture is drawn afresh every frame: the driver refuses to copy it");
    frame_copy_drop();
    copy.usable = false;
    return false;
}

static bool frame_copy_blit(bool to_copy) {
    return frame_copy_blit_parts(to_copy, GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

// Depth first: the first copy of any kind also sets up what all of them
// share, and the depth copy is the cheaper one to add that to.
bool frame_copy_warm(int width, int height) {
    static const GLbitfield parts[2] = {GL_DEPTH_BUFFER_BIT, GL_COLOR_BUFFER_BIT};
    if(copy.warmed >= 4)
        return true;
    if(!frame_copy_load() || !frame_copy_make(width, height)) {
        copy.warmed = 4;
        return true;
    }
    // Whatever the copy held is overwritten.
    copy.held = false;
    if(!frame_copy_blit_parts(copy.warmed < 2, parts[copy.warmed % 2]) || ++copy.warmed == 4) {
        copy.warmed = 4;
        frame_copy_drop();
    }
    return copy.warmed == 4;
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
