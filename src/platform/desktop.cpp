/*
 * Checks an address's prefix, spawns the opener with it and leaves the waiting to a detached
 * thread.
 */
#include "desktop.h"

#include <cstring>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "log.h"

extern char** environ;

void desktop_open_page(const char* url) {
    if(strncmp(url, "http://", 7) && strncmp(url, "https://", 8)) {
        log_warn("not opening '%s': only http:// and https:// addresses are opened", url);
        return;
    }
    log_info("Opening %s in the browser", url);
    char opener[] = "xdg-open";
    char* argv[] = {opener, (char*)url, nullptr};
    pid_t pid;
    // Searches PATH and returns an error number; pid is usable only after 0.
    if(posix_spawnp(&pid, opener, nullptr, nullptr, argv, environ) != 0) {
        log_warn("could not start %s", opener);
        return;
    }
    // Reap the opener whenever it ends, so no zombie is left while we run.
    std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();
}
