#pragma once
// Growable array of fixed-size elements. The list owns its storage; a
// pointer to an element is valid until the next add, remove or clear.
// Not thread-safe: each list is used by one thread at a time.

#include <cstdint>

struct list {
    void* data;
    int32_t count;
    int32_t element_size;
    int32_t mem_size;
};

void list_create(struct list* l, int element_size);
int list_created(const struct list* l);
void list_free(struct list* l);
// Copies element_size bytes from element, or zero-fills when element is null.
void* list_add(struct list* l, const void* element);
void list_remove(struct list* l, int index);
void list_clear(struct list* l);
void* list_at(const struct list* l, int index);
int list_size(const struct list* l);
