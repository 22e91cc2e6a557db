#pragma once
// Whole-file loading and little-endian field readers. No state: any thread.

#include <cstddef>
#include <cstdint>
#include <cstdio>

// Size limits of what the client reads, by kind of file: anything larger is
// damaged or hostile.
#define FILE_LIMIT_CONFIG ((size_t)1 << 20)
#define FILE_LIMIT_MODEL ((size_t)16 << 20)
#define FILE_LIMIT_IMAGE ((size_t)64 << 20)
#define FILE_LIMIT_SOUND ((size_t)64 << 20)
#define FILE_LIMIT_FONT ((size_t)32 << 20)
#define FILE_LIMIT_ANY ((size_t)1 << 30)

// Reads up to `size` bytes from `fd`, past interrupted and short reads;
// returns what was read (less at the end of the file or on an error).
size_t file_read_fd(int fd, void* buffer, size_t size);

// The one way every reader opens a file: without blocking (a FIFO under the
// name cannot hang the client), and only a regular file of at most `limit`
// bytes, whose size goes to *size. Anything else (missing, a directory, a
// FIFO, a device, too large) gives -1 and one warning naming the file and
// the reason. The caller closes the descriptor.
int file_open_regular(const char* path, size_t limit, size_t* size);
// The reason of this thread's last refusal by file_open_regular (or the
// readers on it), for a message to the player.
const char* file_last_error(void);
// The whole file through file_open_regular, followed by one NUL byte (not
// counted in *size); the caller frees it with free(). Null (warned) when
// refused or unreadable.
void* file_read(const char* path, size_t limit, size_t* size);
// As file_read without a kind (FILE_LIMIT_ANY), for files the program cannot
// do without: a refusal ends the process (FATAL, status 1).
void* file_load(const char* path);
void* file_load_size(const char* path, size_t* size);
int file_exists(const char* path);
// Opens (creating) a regular file for appending, as the log file is: never
// blocking on a FIFO under the name, and refusing anything but a regular
// file with one warning naming it and the reason. Null when refused.
FILE* file_open_append(const char* path);

// Temporary files are written as "NAME.PID.tmp" and renamed into place; a
// kill leaves them behind. The process id in such a name, or 0.
long file_temporary_owner(const char* name);
// Removes, in `folder`, the temporary files whose process is gone (a
// running client's own stay): all of them, or with a prefix only
// "PREFIX.PID.tmp" and the owner-less "PREFIX.tmp". Each removal is logged;
// the count is returned.
int file_sweep_temporaries(const char* folder, const char* prefix);

// Unaligned little-endian reads; no bounds test, callers check lengths.
int32_t buffer_read32(const void* buffer, size_t offset);
uint16_t buffer_read16(const void* buffer, size_t offset);
uint8_t buffer_read8(const void* buffer, size_t offset);
float buffer_readf(const void* buffer, size_t offset);

// Copies src into dest, a buffer of `size` bytes (at least 1): cut to
// size - 1 bytes and always terminated. src need not be terminated within
// size bytes.
void buffer_copy_text(char* dest, const char* src, size_t size);
