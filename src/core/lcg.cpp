/*
 * Advances one shared state per draw; unsigned arithmetic makes overflow wrap.
 */
#include "lcg.h"

#include <cstdint>

static int32_t lcg_seed = 1;

uint32_t lcg_state_get(void) {
    return (uint32_t)lcg_seed;
}

void lcg_state_set(uint32_t state) {
    lcg_seed = (int32_t)state;
}

int lcg_rand(void) {
    lcg_seed = (int32_t)((uint32_t)lcg_seed * 214013u + 2531011u);
    // From seed 1 the state becomes 2745024, so the first draw is 41.
    return ((uint32_t)lcg_seed >> 16) & 0x7FFF;
}
