#pragma once
// The program's shared random numbers: a 32-bit linear congruential
// generator seeded with 1, so that a run draws the same sequence every
// time (map underground colours, gun spread, footsteps). Main thread: the
// state is not guarded.

// 0..32767.
int lcg_rand(void);
