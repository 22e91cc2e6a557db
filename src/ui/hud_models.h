#pragma once
// The in-game screen's 3D overlay, drawn in camera space after the world
// and before the 2D pass, in front of everything the world drew: the
// rotating tool bar of the first-person view (which also drops aiming
// while it shows), the two team figures of the team choice, the three guns
// of the weapon choice, and the carried intel or the territory in reach in
// the upper-left corner. Main thread only, GL context current; leaves the
// projection in camera space, matrix_model selected and the depth range at
// 0..1.

struct kv6_model;

void hud_ingame_render_3D(void);

// The tools the tool bar shows now, in its order (spade, block, gun,
// grenade); a tool is missing while the local player has none of it.
// Returns how many were written to tools (room for 4).
int hud_toolbar_tools(unsigned char* tools);
// The objective indicator's model and team index, or false when none is
// shown: an intel the local player carries, or the first territory within
// reach in territory control.
bool hud_objective_indicator(struct kv6_model** model, int* team);
