/*
 * Defines the shared match state as plain globals, with writers for chat, the notice and the frame
 * clock. Chat lines and notices are stamped with player_clock when added, so readers can work out
 * their age. The clock holds its value until match_clock_start or match_frame_start sets it again.
 */
#include "match.h"

#include <cstring>

#include "file.h"
#include "log.h"
#include "player.h"

char chat[2][10][256];
uint32_t chat_color[2][10];
float chat_timer[2][10];
int chat_input_mode;
struct notice_record notice;

float fog_color[4] = {0.5F, 0.9098F, 1.0F, 1.0F};

int32_t screen_state;

float local_player_death_time = -1e9F;
uint8_t local_player_respawn_time;
char local_player_death_text[96];
int local_player_killer = -1;
float local_player_last_kill_time = -1e9F;
float local_player_last_damage_time = -1e9F;
float local_player_last_damage_x, local_player_last_damage_y, local_player_last_damage_z;
uint8_t respawn_countdown_last = 255;

int fps;

void chat_add(int channel, uint32_t color, const char* text) {
    if(channel < 0 || channel > 1)
        return;
    for(int k = 8; k >= 1; k--) {
        memcpy(chat[channel][k + 1], chat[channel][k], sizeof(chat[channel][k]));
        chat_color[channel][k + 1] = chat_color[channel][k];
        chat_timer[channel][k + 1] = chat_timer[channel][k];
    }
    buffer_copy_text(chat[channel][1], text, sizeof(chat[channel][1]));
    chat_color[channel][1] = color;
    chat_timer[channel][1] = (float)player_clock();
    if(channel == 0)
        log_info("%s", text);
}

struct textline match_chat_line(void) {
    return {chat[0][0], MATCH_CHAT_LINE_LIMIT};
}

void notice_show(const char* text, float seconds) {
    buffer_copy_text(notice.text, text, sizeof(notice.text));
    notice.start = (float)player_clock();
    notice.duration = seconds;
}

// The frame clock ------------------------------------------------------------

static struct {
    double clock;
    uint64_t frames; // frames started
} match_frame_clock;

double match_clock(void) {
    return match_frame_clock.clock;
}

void match_clock_start(double clock) {
    // Unlike match_frame_start, this leaves the frame count alone.
    match_frame_clock.clock = clock;
}

void match_frame_start(double clock) {
    match_frame_clock.clock = clock;
    match_frame_clock.frames++;
}

uint64_t match_frames(void) {
    return match_frame_clock.frames;
}
