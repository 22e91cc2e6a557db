/*
 * Opens, reads and appends to files, decodes little-endian values from loaded bytes, and clears
 * away leftover temporary files. Whole-file loads go through one path: open and check the
 * descriptor, read up to the size found, add a zero byte. The path-based reads report failure to
 * the caller, while the load variants end the process. The reason for a refused read stays in a
 * per-thread buffer until that thread's next refusal.
 */
#include "file.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include "log.h"

// Why the open file is refused, or null.
static const char* file_refusal(int fd, size_t limit, size_t* size) {
    struct stat info;
    // The checks use the open descriptor, not the path, so they hold for the very file that is
    // read even if the path is replaced meanwhile.
    if(fstat(fd, &info) != 0)
        return strerror(errno);
    if(S_ISDIR(info.st_mode))
        return "it is a directory";
    if(!S_ISREG(info.st_mode))
        return "it is not a regular file";
    if((uint64_t)info.st_size > (uint64_t)limit)
        return "it is larger than this kind of file can be";
    *size = (size_t)info.st_size;
    return nullptr;
}

// Why this thread's last open or read was refused.
static thread_local char file_last_refusal[128];

// The text is not cleared by a successful open, so it means something only right after a failure
// on the same thread.
const char* file_last_error(void) {
    return file_last_refusal;
}

int file_open_regular(const char* path, size_t limit, size_t* size) {
    // Without O_NONBLOCK, opening a FIFO that has no writer would hang here before the type check
    // could refuse it.
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    const char* refusal = fd < 0 ? strerror(errno) : file_refusal(fd, limit, size);
    if(refusal) {
        buffer_copy_text(file_last_refusal, refusal, sizeof(file_last_refusal));
        log_warn("cannot read '%s': %s", path, refusal);
        if(fd >= 0)
            close(fd);
        return -1;
    }
    return fd;
}

FILE* file_open_append(const char* path) {
    int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0644);
    if(fd < 0) {
        log_warn("cannot write '%s': %s", path, strerror(errno));
        return nullptr;
    }
    size_t size;
    const char* refusal = file_refusal(fd, FILE_LIMIT_ANY * 64, &size);
    FILE* fp = nullptr;
    // Writes to a regular file never block; the flag only kept the open
    // itself from waiting for a FIFO's reader.
    if(!refusal && fcntl(fd, F_SETFL, O_WRONLY | O_APPEND) == 0)
        fp = fdopen(fd, "a");
    // On success the stream owns the descriptor; otherwise it is still ours to close.
    if(!fp) {
        log_warn("cannot write '%s': %s", path, refusal ? refusal : strerror(errno));
        close(fd);
    }
    return fp;
}

// Repeats because read may deliver less than asked. End of file and errors both end the loop, so a
// short count is the only sign of either.
size_t file_read_fd(int fd, void* buffer, size_t size) {
    size_t got = 0;
    while(got < size) {
        ssize_t n = read(fd, (char*)buffer + got, size - got);
        if(n < 0 && errno == EINTR)
            continue;
        if(n <= 0)
            break;
        got += (size_t)n;
    }
    return got;
}

void* file_read(const char* path, size_t limit, size_t* size) {
    size_t length = 0;
    int fd = file_open_regular(path, limit, &length);
    if(fd < 0)
        return nullptr;
    // The extra byte holds the terminating zero, so text can be parsed in place and an empty file
    // still gives a valid buffer. The caller frees it.
    char* buffer = (char*)malloc(length + 1);
    CHECK_ALLOCATION_ERROR(buffer);
    size_t got = file_read_fd(fd, buffer, length);
    close(fd);
    // Uses the count read, not the length, since the file may have shrunk after the size was
    // taken.
    buffer[got] = 0;
    if(size)
        *size = got;
    return buffer;
}

void* file_load_size(const char* path, size_t* size) {
    void* buffer = file_read(path, FILE_LIMIT_ANY, size);
    if(!buffer) {
        log_fatal("ERROR: failed to open '%s', exiting", path);
        exit(1);
    }
    return buffer;
}

void* file_load(const char* path) {
    return file_load_size(path, nullptr);
}

int file_exists(const char* path) {
    return access(path, F_OK) == 0;
}

// Built byte by byte, so neither alignment nor the host's byte order matters: 78 56 34 12 gives
// 0x12345678. The caller keeps the offset within the buffer.
int32_t buffer_read32(const void* buffer, size_t offset) {
    const uint8_t* b = (const uint8_t*)buffer + offset;
    return (int32_t)((uint32_t)b[0] | ((uint32_t)b[1] << 8) | ((uint32_t)b[2] << 16) | ((uint32_t)b[3] << 24));
}

uint16_t buffer_read16(const void* buffer, size_t offset) {
    const uint8_t* b = (const uint8_t*)buffer + offset;
    return (uint16_t)(b[0] | (b[1] << 8));
}

uint8_t buffer_read8(const void* buffer, size_t offset) {
    return ((const uint8_t*)buffer)[offset];
}

float buffer_readf(const void* buffer, size_t offset) {
    uint32_t bits = (uint32_t)buffer_read32(buffer, offset);
    float value;
    memcpy(&value, &bits, sizeof(value));
    return value;
}

// Cuts src to size - 1 bytes and always terminates; size must be at least 1, or the subtraction
// wraps.
void buffer_copy_text(char* dest, const char* src, size_t size) {
    size_t n = strnlen(src, size - 1);
    memcpy(dest, src, n);
    dest[n] = '\0';
}

long file_temporary_owner(const char* name) {
    size_t length = strlen(name);
    if(length < 5 || strcmp(name + length - 4, ".tmp") != 0)
        return 0;
    // Starts at the character before ".tmp" and walks back over digits: in "map.123.tmp" it goes
    // from the 3 to the dot at index 3, giving 123. No digits, or no dot before them, gives 0.
    const char* dot = name + length - 5;
    while(dot > name && *dot >= '0' && *dot <= '9')
        dot--;
    if(*dot != '.' || dot == name + length - 5)
        return 0;
    return strtol(dot + 1, nullptr, 10);
}

// "PREFIX.PID.tmp" of a process that is gone, or "PREFIX.tmp" (no owner
// written: an older version's), when prefix is set.
static bool file_temporary_stale(const char* name, const char* prefix) {
    size_t n = prefix ? strlen(prefix) : 0;
    if(prefix && (strncmp(name, prefix, n) != 0 || name[n] != '.'))
        return false;
    if(prefix && !strcmp(name + n, ".tmp"))
        return true;
    long owner = file_temporary_owner(name);
    // kill treats zero and negative numbers as process groups, and a larger value would not
    // survive the cast to pid_t.
    if(owner <= 0 || owner > INT32_MAX)
        return false;
    // A running process (ours or another client's) keeps its file.
    return kill((pid_t)owner, 0) != 0 && errno == ESRCH;
}

int file_sweep_temporaries(const char* folder, const char* prefix) {
    DIR* dir = opendir(folder);
    if(!dir)
        return 0;
    int removed = 0;
    while(struct dirent* entry = readdir(dir)) {
        if(!file_temporary_stale(entry->d_name, prefix))
            continue;
        char path[4096];
        snprintf(path, sizeof(path), "%s/%s", folder, entry->d_name);
        if(remove(path) == 0) {
            log_info("removed %s, left by a write that did not finish", path);
            removed++;
        }
    }
    closedir(dir);
    return removed;
}
