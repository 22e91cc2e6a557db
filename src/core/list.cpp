/*
 * Keeps elements end to end in one reallocated block, with its room counted in bytes and its use
 * in elements. list_create comes first, since it sets the element size behind every offset;
 * storage waits for the first add or clear. Indexes are not checked against the count.
 */
#include "list.h"

#include <cstdlib>
#include <cstring>

#include "log.h"

// Storage grows and shrinks in steps of this many elements.
static const int LIST_STEP = 64;

void list_create(struct list* l, int element_size) {
    l->data = nullptr;
    l->count = 0;
    l->element_size = element_size;
    l->mem_size = 0;
}

int list_created(const struct list* l) {
    return l->element_size > 0;
}

// The element size stays, so the list still counts as created and can be filled again.
void list_free(struct list* l) {
    free(l->data);
    l->data = nullptr;
    l->count = 0;
    l->mem_size = 0;
}

void* list_add(struct list* l, const void* element) {
    if((l->count + 1) * l->element_size > l->mem_size) {
        l->mem_size += l->element_size * LIST_STEP;
        l->data = realloc(l->data, l->mem_size);
        CHECK_ALLOCATION_ERROR(l->data);
    }
    char* slot = (char*)l->data + l->count * l->element_size;
    if(element)
        memcpy(slot, element, l->element_size);
    else
        memset(slot, 0, l->element_size);
    l->count++;
    return slot;
}

void list_remove(struct list* l, int index) {
    char* base = (char*)l->data;
    int following = l->count - index - 1;
    if(following > 0)
        memmove(base + index * l->element_size, base + (index + 1) * l->element_size, following * l->element_size);
    int count_before = l->count;
    l->count--;

    // Shrink only well below the boundary so that adding and removing around
    // it does not reallocate every time.
    int new_size = l->mem_size - l->element_size * LIST_STEP;
    // With 4-byte elements and room for 128 (512 bytes), new_size is 256 and the test is
    // count_before * 4 < 128: it shrinks to 64 only when fewer than 32 were held.
    if(new_size > 0 && count_before * l->element_size < new_size - l->element_size * (LIST_STEP / 2)) {
        l->mem_size = new_size;
        l->data = realloc(l->data, l->mem_size);
        CHECK_ALLOCATION_ERROR(l->data);
    }
}

// Keeps one step of storage rather than none, and allocates it if the list had no block yet.
void list_clear(struct list* l) {
    l->mem_size = l->element_size * LIST_STEP;
    l->data = realloc(l->data, l->mem_size);
    CHECK_ALLOCATION_ERROR(l->data);
    l->count = 0;
}

void* list_at(const struct list* l, int index) {
    return (char*)l->data + index * l->element_size;
}

int list_size(const struct list* l) {
    return l->count;
}
