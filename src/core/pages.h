#pragma once
// Zeroing memory that the program keeps in static arrays or private
// anonymous mappings, so that the system takes the whole pages back: a
// match touches megabytes of fixed tables that are plain zeros again once
// it is over, and dirty zero pages stay resident like any other.

#include <cstddef>

// Sets `bytes` bytes from `p` to zero. The whole pages inside go back to
// the system (they read as zero and cost nothing until written again); the
// bytes of the partial pages at either end are cleared in place. Only for
// private anonymous memory (static arrays, the heap), never a file's.
void pages_zero(void* p, size_t bytes);
