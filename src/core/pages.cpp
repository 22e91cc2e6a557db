#include "pages.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

void pages_zero(void* p, size_t bytes) {
    const uintptr_t page = (uintptr_t)sysconf(_SC_PAGESIZE);
    const uintptr_t start = (uintptr_t)p, end = start + bytes;
    const uintptr_t first = (start + page - 1) & ~(page - 1), last = end & ~(page - 1);
    // MADV_DONTNEED on private anonymous memory leaves zero-fill pages; if
    // it fails (or there is no whole page), the bytes are cleared instead.
    if(first >= last || madvise((void*)first, last - first, MADV_DONTNEED) != 0) {
        memset(p, 0, bytes);
        return;
    }
    memset(p, 0, first - start);
    memset((void*)last, 0, end - last);
}
