#pragma once
// The in-game screen's input slots: keys and mouse buttons become tool,
// colour, team and weapon choices, block lines, grenade throws, aiming,
// mouse look, the followed player and the exit prompt. Movement keys are
// not handled here: the camera step reads them as key states. Main thread
// only (window event handlers).

struct block_pick;

// key: binding id; action: raw window-system action (0 released, 1
// pressed, 2 repeated). Only releases act; while a chat line is open the
// keys go to the chat line instead.
void hud_ingame_keyboard(int key, int action, int mods, int raw_key);
// button: WINDOW_MOUSE_*; action: WINDOW_PRESS or WINDOW_RELEASE.
void hud_ingame_mouseclick(int button, int action, int mods);
// Tool choice with the wheel, in first person only.
void hud_ingame_mousescroll(double yoffset);
// Mouse look from the cursor's movement since the previous event.
void hud_ingame_mouselocation(double x, double y);
// The previous position becomes where the cursor is now. Called whenever
// the in-game screen takes or releases the cursor: the window system
// reports positions from there on (from the cursor's place when it is
// taken, from where it is put back when released), and measuring the first
// event from anywhere else would turn the view by the difference.
void hud_ingame_cursor_taken(void);

// The free cell in front of the aimed-at block (camera_block_pick), when it
// is within building reach of the camera and of the player (tool_block_in_reach)
// and above the two lowest layers.
// Also used by the frame to outline and place single blocks.
bool hud_build_target(struct block_pick* pick);
