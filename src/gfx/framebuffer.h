#pragma once
// GL 3.0 framebuffer objects, for the modules that draw off-screen or keep
// a copy of a picture: their entry points, looked up once a context exists.

#include <GL/gl.h>
#include <GL/glext.h>

struct framebuffer_entries {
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
};

// Filled by framebuffer_load; usable only once it returned true.
extern struct framebuffer_entries framebuffer_gl;

// True when the driver has framebuffer objects: GL 3.0 or later, every
// entry point found. Looks them up on the first call with a current
// context and answers the same afterwards.
bool framebuffer_load(void);
