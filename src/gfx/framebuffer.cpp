/*
 * Looks up the framebuffer object entry points once and remembers the answer. The table in
 * framebuffer_gl is filled in one go, and callers go by the result of framebuffer_load, which
 * later calls return from `lookup` without asking the driver again.
 */
#include "framebuffer.h"

#include <cstdlib>

#include "window.h"

struct framebuffer_entries framebuffer_gl;

static struct {
    bool looked, usable;
} lookup;

static bool framebuffer_version_has_them(void) {
    // The window system returns a pointer even for a missing entry point,
    // so the version decides.
    const char* version = (const char*)glGetString(GL_VERSION);
    // atoi stops at the first dot, so "4.5 ..." gives 4 and passes, while "2.1 ..." gives 2 and
    // fails.
    return version && atoi(version) >= 3;
}

bool framebuffer_load(void) {
    if(lookup.looked)
        return lookup.usable;
    if(!glGetString(GL_VERSION))
        return false; // no context yet: ask again later
    // Set before the version test, so that a refusal is remembered as well: `usable` is still
    // false then, and later calls return it.
    lookup.looked = true;
    if(!framebuffer_version_has_them())
        return false;
    struct framebuffer_entries& e = framebuffer_gl;
    e.gen_framebuffers = (PFNGLGENFRAMEBUFFERSPROC)window_proc_address("glGenFramebuffers");
    e.delete_framebuffers = (PFNGLDELETEFRAMEBUFFERSPROC)window_proc_address("glDeleteFramebuffers");
    e.bind_framebuffer = (PFNGLBINDFRAMEBUFFERPROC)window_proc_address("glBindFramebuffer");
    e.gen_renderbuffers = (PFNGLGENRENDERBUFFERSPROC)window_proc_address("glGenRenderbuffers");
    e.delete_renderbuffers = (PFNGLDELETERENDERBUFFERSPROC)window_proc_address("glDeleteRenderbuffers");
    e.bind_renderbuffer = (PFNGLBINDRENDERBUFFERPROC)window_proc_address("glBindRenderbuffer");
    e.renderbuffer_storage = (PFNGLRENDERBUFFERSTORAGEPROC)window_proc_address("glRenderbufferStorage");
    e.framebuffer_renderbuffer = (PFNGLFRAMEBUFFERRENDERBUFFERPROC)window_proc_address("glFramebufferRenderbuffer");
    e.check_status = (PFNGLCHECKFRAMEBUFFERSTATUSPROC)window_proc_address("glCheckFramebufferStatus");
    e.blit = (PFNGLBLITFRAMEBUFFERPROC)window_proc_address("glBlitFramebuffer");
    // One missing pointer makes the whole set unusable, so callers need no null test for each
    // entry.
    lookup.usable = e.gen_framebuffers && e.delete_framebuffers && e.bind_framebuffer && e.gen_renderbuffers
                    && e.delete_renderbuffers && e.bind_renderbuffer && e.renderbuffer_storage
                    && e.framebuffer_renderbuffer && e.check_status && e.blit;
    return lookup.usable;
}
