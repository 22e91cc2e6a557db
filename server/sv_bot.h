#pragma once
// Bots: players the server runs. They walk with the client's own movement
// physics (single blocks are stepped up, higher ones jumped), head for the
// enemy intel or a territory to take (or a random goal when stuck), turn
// towards an enemy they can see and shoot with limited accuracy and the
// gun's own rate, and die and respawn like everybody. Server thread only.

#include "body.h"

// Adds or removes bots until there are n, as far as slots allow: one slot
// always stays free for a newcomer.
void sv_bot_set_count(int n);
int sv_bot_count(void);
// Forgets what the bot in slot id was doing: it has just (re)spawned.
void sv_bot_spawned(int id);
// One tick of the bot in slot id: sets its input, orientation and buttons,
// and fires when it may.
void sv_bot_think(int id, double now, float dt);
// Whether the bot may shoot at `target` now: alive enemies in sight.
bool sv_bot_can_see(int id, int target);
