/*
 * Holds the shared input, chat and notice state and the random generator.
 */
#include "main.h"

#include <cstring>

int binding_state[64];
int fps;

char chat[2][10][256];
uint32_t chat_color[2][10];
float chat_timer[2][10];
int chat_input_mode;
struct notice_record notice;

static int32_t lcg_seed = 1;

int lcg_rand(void) {
    // Unsigned arithmetic wraps without undefined behaviour; seed 1 yields 41 first.
    lcg_seed = (int32_t)((uint32_t)lcg_seed * 214013u + 2531011u);
    return ((uint32_t)lcg_seed >> 16) & 0x7FFF;
}

#ifndef CUBEWARD_NO_ENTRY
int main(int argc, char** argv) {
    (void)argc;
    (void)argv;
    return 0;
}
#endif
