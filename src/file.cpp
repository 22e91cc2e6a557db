/*
 * Reads whole files into memory and takes fixed-size fields out of raw buffers. The field readers
 * put values together byte by byte, so alignment and the machine's own byte order do not matter.
 */
#include "file.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "log.h"

void* file_load_size(const char* path, size_t* size) {
    FILE* f = fopen(path, "rb");
    if(!f) {
        log_fatal("ERROR: failed to open '%s', exiting", path);
        exit(1);
    }
    fseek(f, 0, SEEK_END);
    long length = ftell(f);
    // A length that ftell cannot tell counts as 0: the caller gets a single NUL and size 0.
    if(length < 0)
        length = 0;
    char* buffer = (char*)malloc((size_t)length + 1);
    CHECK_ALLOCATION_ERROR(buffer);
    buffer[length] = 0;
    fseek(f, 0, SEEK_SET);
    size_t got = fread(buffer, 1, (size_t)length, f);
    fclose(f);
    // A file that shrank under us keeps what was read; the NUL follows it.
    buffer[got] = 0;
    if(size)
        *size = got;
    return buffer;
}

void* file_load(const char* path) {
    return file_load_size(path, nullptr);
}

int file_exists(const char* path) {
    return access(path, F_OK) == 0;
}

int32_t buffer_read32(const void* buffer, size_t offset) {
    const uint8_t* b = (const uint8_t*)buffer + offset;
    // Widened to unsigned first, as shifting a byte of 128 or more by 24 would overflow int.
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

void buffer_copy_text(char* dest, const char* src, size_t size) {
    // strnlen stops at size - 1, so src is not read further; a size of 0 would wrap around.
    size_t n = strnlen(src, size - 1);
    memcpy(dest, src, n);
    dest[n] = '\0';
}
