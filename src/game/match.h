#pragma once
// The state of the match as the client sees it, shared by the layers above
// the game: the chat line store with the line being typed, the centred
// notice, the sky and fog colour, the in-game choice being shown, the local
// player's last death and hit (the respawn countdown and the damage
// indicator), and the frame clock every timer of a frame reads. Main thread
// only (the logger is the only thing workers share with it).

#include <cstdint>

#include "textline.h"

// Channel 0: line 0 is the line being typed, lines 1..9 chat and system
// history (newest in 1). Channel 1: lines 1..9 kill messages; line 0 unused.
extern char chat[2][10][256];
// Red in bits 0..7, green 8..15, blue 16..23.
extern uint32_t chat_color[2][10];
// The frame clock (player_clock) at which each line was added.
extern float chat_timer[2][10];
// 0 no chat line open, 1 global chat, 2 team chat.
extern int chat_input_mode;

// Adds a line to channel 0 (chat and system messages, also logged at INFO)
// or 1 (kill messages), cut to 255 characters; the newest line is 1 and the
// oldest falls off.
void chat_add(int channel, uint32_t color, const char* text);
// The most characters the typed line (chat[0][0]) holds.
#define MATCH_CHAT_LINE_LIMIT 128
// The typed line (chat[0][0]) as an editable line; the chat and the server
// browser's address line type into it while chat_input_mode is not 0.
struct textline match_chat_line(void);

struct notice_record {
    char text[256];
    float start;
    float duration;
};
extern struct notice_record notice;
// Replaces the centred notice; text cut to 255 characters.
void notice_show(const char* text, float seconds);

// Sky and fog colour (red, green, blue, alpha); the clear colour of every
// frame. The server changes the first three.
extern float fog_color[4];

// What the in-game screen shows over the world.
enum {
    SCREEN_NONE = 0,
    SCREEN_TEAM_SELECT = 1,
    SCREEN_GUN_SELECT = 2,
};
extern int32_t screen_state;

// The local player's last death and hit, for the respawn countdown and the
// damage indicator. Times are player_clock seconds; before the first death
// or hit they lie far in the past. The source of the damage is in world
// axes.
extern float local_player_death_time;
extern uint8_t local_player_respawn_time; // seconds announced with that death
// "Killed by <name> (<weapon>)", "You fell too far", ...: that death's
// cause as the respawn wait shows it.
extern char local_player_death_text[96];
// The slot of the player who made that death, -1 when it was nobody else's
// doing (a fall, the player's own grenade, a change of team or gun).
extern int local_player_killer;
// When the local player last killed another player (the kill marker).
extern float local_player_last_kill_time;
extern float local_player_last_damage_time;
extern float local_player_last_damage_x, local_player_last_damage_y, local_player_last_damage_z;
// The respawn countdown value last announced by a beep; the kill handler
// sets it to 255 so that the next countdown beeps again.
extern uint8_t respawn_countdown_last;

// The frame clock: the time every gameplay and HUD timer of the current
// frame reads (player_clock's default). Live it is window_time sampled once
// at the start of the frame; a replay sets the recorded one. 0 before the
// first frame (the frame loop's first dt counts from there), so that what
// happens before it, live and replayed, sees the same time. Real-time
// waits (the frame cap, the network's timeouts) keep reading window_time.
double match_clock(void);
// Sets the clock until the next frame begins (a replay's start).
void match_clock_start(double clock);
// A frame begins at `clock`: the clock is set and the frame counted.
void match_frame_start(double clock);
// Frames begun since the process started.
uint64_t match_frames(void);
// Frames per second, measured by the frame loop.
extern int fps;
