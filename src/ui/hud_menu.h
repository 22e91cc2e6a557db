#pragma once
// What the menu screens (server browser, settings, controls) share: the
// drifting background, the dark panel with its yellow title, the grey tabs
// that lead to the other menu screens, and the three-part input box. Main
// thread only, inside a screen's render_2D or mouseclick.
//
// Sizes are in the layout unit s = window height / 600 (the render_2D
// scalef); drawing coordinates have y up from the bottom left, mouse
// positions y down from the top left.

struct hud;

// One tab: its word, the x of its centre as L + x_offset s, and the screen
// a click on it opens.
struct hud_menu_tab {
    const char* label;
    float x_offset;
    struct hud* target;
};

// The dark panel behind a menu: HUD_MENU_PANEL_WIDTH s wide, centred, its
// top at HUD_MENU_PANEL_TOP s.
#define HUD_MENU_PANEL_WIDTH 640.0F
#define HUD_MENU_PANEL_TOP 550.0F
// The left edge L of the 600 s wide table area.
float hud_menu_left(float s);
// Background, panel and title (yellow at (L, 535 s), size 36 s). Leaves
// the GL colour white.
void hud_menu_frame(const char* title, float s);
// Where tab `index` is centred: at L + x_offset s unless the title drawn
// last or the tab before it reaches there; then just after it.
float hud_menu_tab_centre(const struct hud_menu_tab* tabs, int count, int index, float s);
// The tabs in grey 0.5 at size 20 s, the line's top at y 523 s, each
// reported as "tab:<label>" (the title as "title").
void hud_menu_tabs(const struct hud_menu_tab* tabs, int count, float s);
// When the mouse (window coordinates, y down) is on a tab's word, opens
// its screen through hud_change (none while its target is null) and
// returns true.
bool hud_menu_tab_click(const struct hud_menu_tab* tabs, int count, double x, double y, float s);
// A text box from texture_ui_input: an 8 s left cap at x, the middle part
// `middle` wide, an 8 s right cap, 32 s high with its top at y.
void hud_menu_input_box(float x, float y, float middle, float s);
// A filled rectangle (top-left corner x, y; y up) in the colour given,
// blended by its alpha.
void hud_menu_box(float x, float y, float w, float h, float r, float g, float b, float a);
