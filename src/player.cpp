/*
 * Keeps the player slots and the local player's own values, resets slots to a disconnected state,
 * and answers who may be followed and how high the eyes sit.
 */
#include "player.h"

#include <cmath>
#include <cstring>

#include "camera.h"

struct player players[PLAYER_SLOTS];
uint8_t local_player_id = 0;

uint8_t local_player_health = 100;
uint8_t local_player_blocks = 50;
uint8_t local_player_grenades = 3;
uint8_t local_player_previous_tool = ITEM_GUN;
float local_player_body_height = 0.0F;

// Team and score are left as they were; players_clear_all zeroes the score itself.
void player_clear(struct player* p) {
    p->held_item = ITEM_GUN;
    p->alive = 0;
    p->connected = 0;
    p->block_color = {111, 111, 111};
    p->input = 0;
    p->buttons = 0;
    p->jump_requested = 0;
    p->in_air = 0;
    p->in_water = 0;
    p->velocity = {0.0F, 0.0F, 0.0F};
}

void players_clear_all(void) {
    for(int id = 0; id < PLAYER_SLOTS; id++) {
        players[id].score = 0;
        player_clear(&players[id]);
    }
}

bool player_followable(const struct player* p) {
    if(!p->connected)
        return false;
    uint8_t own = players[local_player_id].team;
    if(own == TEAM_SPECTATORS)
        return p->team != TEAM_SPECTATORS;
    // Also true for the local player's own slot while connected.
    return p->team == own;
}

float player_eye_offset(const struct player* p) {
    return (p->input & INPUT_CROUCH) ? 1.05F : 1.1F;
}
