#pragma once
// Whole-file loading and little-endian field readers. No state: any thread.

#include <cstddef>
#include <cstdint>

// Loads the whole file followed by one NUL byte; the caller frees the buffer
// with free(). A file that cannot be opened ends the process (FATAL, status 1):
// callers that can live without it ask file_exists first.
void* file_load(const char* path);
// As file_load, and also reports the file's length (without the NUL).
void* file_load_size(const char* path, size_t* size);
int file_exists(const char* path);

// Unaligned little-endian reads; no bounds test, callers check lengths.
int32_t buffer_read32(const void* buffer, size_t offset);
uint16_t buffer_read16(const void* buffer, size_t offset);
uint8_t buffer_read8(const void* buffer, size_t offset);
float buffer_readf(const void* buffer, size_t offset);

// Copies src into dest, a buffer of `size` bytes (at least 1): cut to
// size - 1 bytes and always terminated. src need not be terminated within
// size bytes.
void buffer_copy_text(char* dest, const char* src, size_t size);
