#pragma once
// The program's shared random numbers: a 32-bit linear congruential
// generator seeded with 1, so that a run draws the same sequence every
// time (map underground colours, gun spread, footsteps). Main thread: the
// state is not guarded.

#include <cstdint>

// 0..32767.
int lcg_rand(void);
// The generator's state, to save and restore the sequence (a recording
// starts its replay where the live run was).
uint32_t lcg_state_get(void);
void lcg_state_set(uint32_t state);
