#pragma once
// Process entry, frame loop and the process-wide input handlers; also the
// chat line store, the centred notice and the random generator.
// Main thread only (the logger is the only thing workers share with it).

#include <cstdint>

extern int binding_state[64];
extern int fps;

extern char chat[2][10][256];
extern uint32_t chat_color[2][10];
extern float chat_timer[2][10];
extern int chat_input_mode;

struct notice_record {
    char text[256];
    float start;
    float duration;
};
extern struct notice_record notice;

// Adds a line to channel 0 (chat and system messages, logged at INFO) or 1
// (kill messages); the newest history line is 1.
void chat_add(int channel, uint32_t color, const char* text);
void notice_show(const char* text, float seconds);
// 0..32767.
int lcg_rand(void);
