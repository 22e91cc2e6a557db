#pragma once
// The map views of the in-game 2D pass: the minimap of the 128 x 128 blocks
// around the camera in the upper-right corner, or, while the map binding is
// toggled on, the whole map in the middle of the screen with its grid
// labels. Both show tracers, the objectives of the match and the players
// the local player may see. Main thread only, inside the in-game
// render_2D; reads the player table, gamestate and the camera.

struct hud_frame;

// Big map or minimap, as the map binding chooses.
void hud_map_render(const struct hud_frame* f);

// Where the minimap draws world point (x, z) with the camera at (cx, cz):
// false when the point lies outside the window.
bool hud_minimap_point(const struct hud_frame* f, float cx, float cz, float x, float z, float* sx, float* sy);
// The big map's pixels per block, and its top-left corner on the screen.
float hud_bigmap_scale(const struct hud_frame* f);
void hud_bigmap_origin(const struct hud_frame* f, float* left, float* top);
