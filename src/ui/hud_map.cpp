/*
 * Draws the map part of the match HUD: the whole map while the map key is held, otherwise a square
 * window of it that follows the camera. Both views share the tracer and objective drawing, which
 * receives a placing function that turns a map position into a screen point and tells whether it
 * should show. Markers take their tint from the current GL colour, so the order of colour changes
 * and draws matters. The big map is sized from the regions of hud_places_now, which must be up to
 * date before it is drawn.
 */
#include "hud_map.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>

#include "camera.h"
#include "config.h"
#include "font.h"
#include "handlers.h"
#include "hud.h"
#include "hud_layout.h"
#include "layout.h"
#include "map.h"
#include "player.h"
#include "texture.h"
#include "tracer.h"
#include "window.h"

// Side of the minimap's window, in blocks.
#define MINIMAP_SPAN 128.0F

// A map position (objectives are stored in map axes) as the screen point
// of one view.
typedef bool (*map_place)(const struct hud_frame* f, float x, float z, float* sx, float* sy);

// Map z grows down the screen, hence the minus sign. The quarter turn makes the unrotated picture
// point up: facing negative z, atan2f gives about -1.5708 and the result is near 0; facing
// positive x gives about -1.5708.
static float marker_angle(const struct player* p) {
    return -(atan2f(p->orientation.z, p->orientation.x) + 1.57075F);
}

// Tracers in flight, pointing where they fly; `place` decides where each
// shows (false: not in the view).
static void tracers_render(const struct hud_frame* f, map_place place) {
    // Sets no colour of its own: both views call this while white is current, before the
    // objectives change it.
    float sx, sy;
    for(const struct tracer& t : tracers) {
        if(!t.active || !place(f, t.pos.x, t.pos.z, &sx, &sy))
            continue;
        texture_draw_rotated(&texture_tracer, sx, sy, 15.0F * f->s, 15.0F * f->s,
                             -(atan2f(t.velocity.z, t.velocity.x) + 1.57075F));
    }
}

// Objectives ---------------------------------------------------------------

static void objective_base(const struct hud_frame* f, map_place place, int team, struct packet_vec3 at) {
    // The result of `place` is ignored, so an objective needs a placing function that shows every
    // point, as both views pass. Objectives lie in map axes, where y is the second ground axis, so
    // at.y goes in as z.
    float sx, sy;
    place(f, at.x, at.y, &sx, &sy);
    hud_team_color_dark(team);
    texture_draw_empty_rotated(sx, sy, 12.0F * f->s, 12.0F * f->s, 0.0F);
    // Back to white, or the icon would take the dark team colour of the square beneath it.
    glColor3f(1.0F, 1.0F, 1.0F);
    texture_draw_rotated(&texture_medical, sx, sy, 12.0F * f->s, 12.0F * f->s, 0.0F);
}

static void objective_intel(const struct hud_frame* f, map_place place, int team, struct packet_vec3 at) {
    float sx, sy;
    place(f, at.x, at.y, &sx, &sy);
    hud_color_rgb(hud_team_color(team));
    texture_draw_rotated(&texture_intel, sx, sy, 12.0F * f->s, 12.0F * f->s, 0.0F);
}

// Each team's base, then its intel unless somebody carries it.
static void objectives_ctf(const struct hud_frame* f, map_place place) {
    // Each bit of `intels` hides one team's intel: 1 hides the first team's, 2 the second's, 3
    // both. The bases are drawn in every case.
    const struct gamestate_ctf* ctf = &gamestate.gamemode_ctf;
    objective_base(f, place, TEAM_FIRST, ctf->team_1_base);
    if(!(ctf->intels & 1))
        objective_intel(f, place, TEAM_FIRST, ctf->team_1_intel_location.pos);
    objective_base(f, place, TEAM_SECOND, ctf->team_2_base);
    if(!(ctf->intels & 2))
        objective_intel(f, place, TEAM_SECOND, ctf->team_2_intel_location.pos);
}

static void objectives_tc(const struct hud_frame* f, map_place place) {
    const struct gamestate_tc* tc = &gamestate.gamemode_tc;
    // The count is state data, so it is capped before it serves as an index limit; with 0 nothing
    // is drawn.
    int count = std::min((int)tc->territory_count, GAMESTATE_TERRITORIES);
    for(int k = 0; k < count; k++) {
        float sx, sy;
        place(f, tc->territory[k].pos.x, tc->territory[k].pos.y, &sx, &sy);
        hud_team_color_dark(tc->territory[k].team);
        texture_draw_rotated(&texture_command, sx, sy, 12.0F * f->s, 12.0F * f->s, 0.0F);
    }
}

static void objectives(const struct hud_frame* f, map_place place) {
    if(gamestate.gamemode == GAMEMODE_CTF)
        objectives_ctf(f, place);
    else if(gamestate.gamemode == GAMEMODE_TC)
        objectives_tc(f, place);
    // The helpers can leave a team colour behind, which would tint whatever is drawn next.
    glColor3f(1.0F, 1.0F, 1.0F);
}

// Players ------------------------------------------------------------------

// Other players the local player may see: the own team, both teams in the
// free camera; never the spectators, the dead or the local player.
static bool player_shown(int id) {
    // Spectators are dropped before the teams are compared, so a spectating local player matches
    // nobody by team and sees markers only in the free camera.
    const struct player* p = &players[id];
    if(id == local_player_id || !p->connected || !p->alive || p->team == TEAM_SPECTATORS)
        return false;
    return p->team == players[local_player_id].team || camera_mode == VIEW_FREE;
}

static void player_mark(float sx, float sy, float s, float angle) {
    texture_draw_rotated(&texture_player, sx, sy, 12.0F * s, 12.0F * s, angle);
}

// Turned by the camera rather than the player's orientation, so it shows where the view looks even
// when the camera is away from the player.
static void local_mark(float sx, float sy, float s) {
    glColor3f(0.0F, 1.0F, 1.0F);
    player_mark(sx, sy, s, camera_rot_y + 3.1415F);
    glColor3f(1.0F, 1.0F, 1.0F);
}

// Big map ------------------------------------------------------------------

// The big map fills the room between the bottom row and the window's top
// (left of the timing overlay when it shows), its grid labels included.
static struct layout_box bigmap_room(void) {
    // Reaches up to the window's top because the minimap is not drawn while the big map is; the
    // timing overlay stays, so its column is left out.
    const struct hud_places* p = hud_places_now();
    float right = settings.show_timing ? p->timing.x0 - p->margin : p->w - p->margin;
    return {p->margin, p->bottom.y1 + p->margin, right, p->h - p->margin};
}

// Room for the labels above and to the left of the map, in units.
#define BIGMAP_LABELS 18.0F

// Pixels per block, at most the HUD unit. Label room counts on both sides across, which keeps the
// map itself centred, but only once in height. With a 512 x 512 map, a 1096 x 530 room and unit
// 1.5, kx is 1096 / 548 = 2 and ky is 530 / 530 = 1, so the scale is 1. A room of negative size
// gives 0.
float hud_bigmap_scale(const struct hud_frame* f) {
    struct layout_box room = bigmap_room();
    float kx = (room.x1 - room.x0) / (map_size_x + 2.0F * BIGMAP_LABELS);
    float ky = (room.y1 - room.y0) / (map_size_z + BIGMAP_LABELS);
    return std::max(0.0F, std::min({f->s, kx, ky}));
}

// The map's top left corner, with y growing upwards. For a room from y 0 to 630 at scale 1 and a
// 512-block map, map and labels are 530 high, so top is (630 + 530) / 2 - 18 = 562, leaving 50
// free above the labels and below the map.
void hud_bigmap_origin(const struct hud_frame* f, float* left, float* top) {
    struct layout_box room = bigmap_room();
    float k = hud_bigmap_scale(f);
    *left = (room.x0 + room.x1 - k * map_size_x) / 2.0F;
    // Centred in the room under the labels' band.
    float height = k * (map_size_z + BIGMAP_LABELS);
    *top = (room.y0 + room.y1 + height) / 2.0F - k * BIGMAP_LABELS;
}

static bool bigmap_place(const struct hud_frame* f, float x, float z, float* sx, float* sy) {
    float left, top, k = hud_bigmap_scale(f);
    hud_bigmap_origin(f, &left, &top);
    *sx = left + x * k;
    *sy = top - z * k;
    return true;
}

static void bigmap_labels(const struct hud_frame* f, float left, float top) {
    float k = hud_bigmap_scale(f);
    font_select(FONT_TERMINAL);
    glColor3f(1.0F, 1.0F, 1.0F);
    // Eight columns A to H and eight rows 1 to 8, whatever the map's size. Labels sit at cell
    // centres: c = 2 gives block 160 on a 512-block map and 80 on a 256-block one.
    for(int c = 0; c < 8; c++) {
        float off = (32.0F + 64.0F * c) * map_size_x / 512.0F;
        float offz = (32.0F + 64.0F * c) * map_size_z / 512.0F;
        char letter[2] = {(char)('A' + c), 0}, digit[2] = {(char)('1' + c), 0};
        font_centered(left + off * k, top + 10.0F * k, 8.0F * k, letter);
        font_centered(left - 8.0F * k, top - (offz - 4.0F) * k, 8.0F * k, digit);
    }
    font_select(FONT_FIXEDSYS);
    layout_add("bigmap/labels_top", left, top, left + map_size_x * k, top + BIGMAP_LABELS * k);
    layout_add("bigmap/labels_left", left - BIGMAP_LABELS * k, top - map_size_z * k, left, top);
}

static void bigmap_players(const struct hud_frame* f) {
    float sx, sy;
    for(int id = 0; id < PLAYER_SLOTS; id++) {
        if(!player_shown(id))
            continue;
        hud_color_rgb(hud_team_color(players[id].team));
        bigmap_place(f, players[id].pos.x, players[id].pos.z, &sx, &sy);
        // Markers use the HUD unit, not the map's scale, so they keep their size when the map
        // shrinks.
        player_mark(sx, sy, f->s, marker_angle(&players[id]));
    }
    // The own marker shows even while dead or spectating: where the view is.
    bigmap_place(f, camera_x, camera_z, &sx, &sy);
    local_mark(sx, sy, f->s);
}

static void bigmap_render(const struct hud_frame* f) {
    float left, top, k = hud_bigmap_scale(f);
    hud_bigmap_origin(f, &left, &top);
    glColor3f(1.0F, 1.0F, 1.0F);
    texture_draw(&texture_minimap, left, top, map_size_x * k, map_size_z * k);
    layout_add("bigmap", left - BIGMAP_LABELS * k, top - map_size_z * k, left + map_size_x * k, top + BIGMAP_LABELS * k);
    bigmap_labels(f, left, top);
    tracers_render(f, bigmap_place);
    objectives(f, bigmap_place);
    bigmap_players(f);
}

// Minimap ------------------------------------------------------------------

bool hud_minimap_point(const struct hud_frame* f, float cx, float cz, float x, float z, float* sx, float* sy) {
    // One block is one unit, inside a border one unit wide. The centre itself has dx = dz = 64 and
    // lands at w - 79 s, h - 79 s. The point is written even when the result is false.
    float dx = x - (cx - MINIMAP_SPAN / 2.0F), dz = z - (cz - MINIMAP_SPAN / 2.0F);
    *sx = f->w - 143.0F * f->s + dx * f->s;
    *sy = f->h - (15.0F + dz) * f->s;
    return dx > 0.0F && dx < MINIMAP_SPAN && dz > 0.0F && dz < MINIMAP_SPAN;
}

static bool minimap_place(const struct hud_frame* f, float x, float z, float* sx, float* sy) {
    return hud_minimap_point(f, camera_x, camera_z, x, z, sx, sy);
}

// Objectives stay on the minimap: one outside it sits on the nearest edge.
static bool minimap_place_clamped(const struct hud_frame* f, float x, float z, float* sx, float* sy) {
    // With the camera at x = 100 the window spans 36 to 164, so an objective at 300 is drawn at
    // 164. hud_minimap_point counts its edges as outside, so its result is dropped here and true
    // returned.
    float x0 = camera_x - MINIMAP_SPAN / 2.0F, z0 = camera_z - MINIMAP_SPAN / 2.0F;
    x = std::clamp(x, x0, x0 + MINIMAP_SPAN);
    z = std::clamp(z, z0, z0 + MINIMAP_SPAN);
    hud_minimap_point(f, camera_x, camera_z, x, z, sx, sy);
    return true;
}

static void minimap_players(const struct hud_frame* f) {
    float sx, sy;
    for(int id = 0; id < PLAYER_SLOTS; id++) {
        if(!player_shown(id) || !hud_minimap_point(f, camera_x, camera_z, players[id].pos.x, players[id].pos.z, &sx, &sy))
            continue;
        hud_color_rgb(hud_team_color(players[id].team));
        player_mark(sx, sy, f->s, marker_angle(&players[id]));
    }
    const struct player* me = &players[local_player_id];
    // The camera is the window's centre, so this call passes and serves to fill sx and sy. Unlike
    // on the big map, the own marker disappears on death.
    if(me->connected && me->alive && hud_minimap_point(f, camera_x, camera_z, camera_x, camera_z, &sx, &sy))
        local_mark(sx, sy, f->s);
}

static void minimap_render(const struct hud_frame* f) {
    // The window's low corner in blocks, divided by the map size below to give texture fractions:
    // camera x 256 on a 512-block map starts at 192 / 512 = 0.375 and spans 0.25. It is negative
    // within 64 blocks of the low edge.
    float s = f->s, x0 = camera_x - MINIMAP_SPAN / 2.0F, z0 = camera_z - MINIMAP_SPAN / 2.0F;
    glColor3f(0.0F, 0.0F, 0.0F);
    texture_draw_empty(f->w - 144.0F * s, f->h - 14.0F * s, 130.0F * s, 130.0F * s);
    layout_add("minimap", f->w - 144.0F * s, f->h - 144.0F * s, f->w - 14.0F * s, f->h - 14.0F * s);
    glColor3f(1.0F, 1.0F, 1.0F);
    // The texture repeats, so a window over the map's edge shows the far
    // side there.
    texture_draw_sector(&texture_minimap, f->w - 143.0F * s, f->h - 15.0F * s, 128.0F * s, 128.0F * s,
                        x0 / map_size_x, z0 / map_size_z, MINIMAP_SPAN / map_size_x, MINIMAP_SPAN / map_size_z);
    tracers_render(f, minimap_place);
    objectives(f, minimap_place_clamped);
    minimap_players(f);
}

void hud_map_render(const struct hud_frame* f) {
    glColor3f(1.0F, 1.0F, 1.0F);
    if(window_key_down(BINDING_VIEW_MAP))
        bigmap_render(f);
    else
        minimap_render(f);
}
