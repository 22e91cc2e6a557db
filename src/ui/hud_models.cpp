/*
 * Draws 3D models over the world each frame: the tool bar, the figures or guns of a choice screen,
 * and the objective marker. hud_ingame_render_3D sets the camera-space matrices and refreshes the
 * layout, then runs the three drawers, which read the local player and the gamestate. The tool bar
 * draws through the whole window. The others borrow the viewport and projection between slot_begin
 * and slot_end, so each slot drawn must be closed before the next drawer runs.
 */
#include "hud_models.h"

#include <GL/gl.h>

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "camera.h"
#include "config.h"
#include "handlers.h"
#include "hud.h"
#include "match.h"
#include "hud_layout.h"
#include "hud_overlay.h"
#include "matrix.h"
#include "model.h"
#include "network.h"
#include "player.h"
#include "weapon.h"
#include "window.h"

// Squared distance (map axes) at which a territory counts as in reach.
#define TERRITORY_REACH2 400.0F
// Voxel size the tool bar centres its models with.
#define TOOLBAR_SCALE 0.05F

// Any weapon other than the SMG and the shotgun gets the semi's model, so the result is never
// null.
static struct kv6_model* gun_model(int weapon) {
    if(weapon == GUN_SMG)
        return &model_smg;
    if(weapon == GUN_SHOTGUN)
        return &model_shotgun;
    return &model_semi;
}

static struct kv6_model* tool_model(unsigned char tool) {
    const struct player* p = &players[local_player_id];
    switch(tool) {
    case ITEM_BLOCK:
        return &model_block;
    case ITEM_GUN:
        return gun_model(p->weapon);
    case ITEM_GRENADE:
        return &model_grenade;
    default:
        return &model_spade;
    }
}

// The spade needs no stock, so the count runs from 1 to 4. The gun stays listed with an empty
// magazine as long as the reserve holds rounds.
int hud_toolbar_tools(unsigned char* tools) {
    int n = 0;
    tools[n++] = ITEM_SPADE;
    if(local_player_blocks != 0)
        tools[n++] = ITEM_BLOCK;
    if(local_player_magazine + local_player_reserve != 0)
        tools[n++] = ITEM_GUN;
    if(local_player_grenades != 0)
        tools[n++] = ITEM_GRENADE;
    return n;
}

// Tool bar -------------------------------------------------------------------

static void toolbar_model(unsigned char tool, float now) {
    const struct player* p = &players[local_player_id];
    struct kv6_model* m = tool_model(tool);
    bool held = p->held_item == tool;
    matrix_identity();
    matrix_translate(-2.25F, held ? -2.0F : -1.5F, -6.0F);
    // Each tool keeps its column, so the bar does not shift when one runs out.
    matrix_translate(1.5F * tool, 0.0F, 0.0F);
    matrix_rotate(now * 57.4F, 0.0F, 1.0F, 0.0F);
    // Shifts the model by its pivot less half its size, so that it spins about its middle. The
    // model's z is its height, hence zpiv in the y place and ypiv in the z place.
    matrix_translate((m->xpiv - m->xsiz / 2) * TOOLBAR_SCALE, (m->zpiv - m->zsiz / 2) * TOOLBAR_SCALE,
                     (m->ypiv - m->ysiz / 2) * TOOLBAR_SCALE);
    if(held)
        matrix_scale(1.5F);
    matrix_upload();
    // The tint is written into the shared model_block and stays there after the draw, so it is set
    // afresh from the player's block colour each time.
    if(m == &model_block) {
        m->red = p->block_color.red / 255.0F;
        m->green = p->block_color.green / 255.0F;
        m->blue = p->block_color.blue / 255.0F;
    }
    kv6_render(m, p->team);
}

static void toolbar_render(float now) {
    struct player* p = &players[local_player_id];
    if(camera_mode != VIEW_FIRST_PERSON || !p->toolbar_visible)
        return;
    // No aiming while the bar is up: the sight would cover it.
    p->buttons &= ~BUTTON_SECONDARY;
    unsigned char tools[4];
    int n = hud_toolbar_tools(tools);
    for(int k = 0; k < n; k++)
        toolbar_model(tools[k], now);
}

// Team and weapon choice ------------------------------------------------------

// A model drawn into its own square of the window: the viewport is the
// square, so the model cannot spill out of the place the layout gave it.
static void slot_begin(struct layout_box slot, float fov) {
    glViewport((int)slot.x0, (int)slot.y0, (int)std::max(1.0F, slot.x1 - slot.x0), (int)std::max(1.0F, slot.y1 - slot.y0));
    matrix_select(matrix_projection);
    matrix_identity();
    matrix_perspective(fov, 1.0F, 0.1F, 64.0F);
    matrix_upload_p();
    matrix_select(matrix_model);
}

// Must rebuild the same projection that hud_ingame_render_3D sets up, since whatever is drawn next
// relies on it. It ends with matrix_model selected, as slot_begin does.
static void slot_end(void) {
    glViewport(0, 0, settings.xres, settings.yres);
    matrix_select(matrix_projection);
    matrix_identity();
    matrix_perspective(camera_fov, (float)settings.xres / (float)settings.yres, 0.1F, settings.render_distance + 192.0F);
    matrix_upload_p();
    matrix_select(matrix_model);
}

// Also true for an inverted box, whose difference is negative.
static bool slot_empty(struct layout_box slot) {
    return slot.x1 - slot.x0 < 2.0F || slot.y1 - slot.y0 < 2.0F;
}

static void team_figure(uint8_t team, struct layout_box slot, float angle) {
    if(slot_empty(slot))
        return;
    slot_begin(slot, 50.0F);
    // A temporary player outside the player table; the fields not set below are zero.
    struct player figure = {};
    figure.orientation = figure.orientation_lagged = {1.0F, 0.0F, 0.0F};
    figure.spade_swing_time = FLT_MAX;
    figure.alive = 1;
    figure.team = team;
    matrix_identity();
    matrix_translate(0.0F, -0.9F, -3.6F);
    matrix_rotate(angle, 0.0F, 1.0F, 0.0F);
    matrix_upload();
    player_draw(&figure, PLAYER_PREVIEW_ID, nullptr, true);
    slot_end();
}

// A model turning about its centre, as large as its square holds.
static void slot_model(struct kv6_model* m, struct layout_box slot, float now, uint8_t team) {
    if(slot_empty(slot))
        return;
    slot_begin(slot, 40.0F);
    float x = m->xsiz * m->scale, y = m->ysiz * m->scale, z = m->zsiz * m->scale;
    // Half the diagonal is the radius of the sphere the model sweeps at any angle. Scaled sides of
    // 0.3, 0.4 and 1.2 give a diagonal of 1.3 and a radius of 0.65, so the model stands 0.65 /
    // 0.342 = 1.9 away. The floor of 0.2 keeps a tiny model's centre beyond the near plane at 0.1.
    float radius = 0.5F * sqrtf(x * x + y * y + z * z);
    matrix_identity();
    // sin(20 degrees): the turning model's sphere touches the square.
    matrix_translate(0.0F, 0.0F, -std::max(radius / 0.342F, 0.2F));
    matrix_rotate(now * 90.0F, 0.0F, 1.0F, 0.0F);
    matrix_translate((m->xpiv - m->xsiz * 0.5F) * m->scale, (m->zpiv - m->zsiz * 0.5F) * m->scale,
                     (m->ypiv - m->ysiz * 0.5F) * m->scale);
    matrix_upload();
    kv6_render(m, team);
    slot_end();
}

static void choices_render(float now) {
    if(screen_state == SCREEN_NONE)
        return;
    struct layout_box slots[3];
    // The slot count must match the screen, two for teams and three for guns; with any other count
    // no model is drawn.
    int n = hud_choice_slots(hud_choice_band(), hud_choice_text_height(), hud_places_now()->s, slots);
    if(screen_state == SCREEN_TEAM_SELECT && n == 2) {
        // The two angles lie 22.5 degrees either side of -90, so the figures are turned as mirror
        // images.
        team_figure(TEAM_FIRST, slots[0], -67.5F);
        team_figure(TEAM_SECOND, slots[1], -112.5F);
    } else if(screen_state == SCREEN_GUN_SELECT && n == 3) {
        slot_model(&model_semi, slots[0], now, TEAM_SPECTATORS);
        slot_model(&model_smg, slots[1], now, TEAM_SPECTATORS);
        slot_model(&model_shotgun, slots[2], now, TEAM_SPECTATORS);
    }
}

// Objective indicator ------------------------------------------------------------

static bool carried_intel(int* team) {
    // Only the other team's intel counts, and its carrier is read only when its bit in intels is
    // set. The index written is the intel's team, not the player's: a TEAM_FIRST carrier gets 1.
    // On false, team is left untouched.
    const struct gamestate_ctf* ctf = &gamestate.gamemode_ctf;
    uint8_t own = players[local_player_id].team;
    if(own == TEAM_FIRST && (ctf->intels & 2) && ctf->team_2_intel_location.carrier == local_player_id) {
        *team = 1;
        return true;
    }
    if(own == TEAM_SECOND && (ctf->intels & 1) && ctf->team_1_intel_location.carrier == local_player_id) {
        *team = 0;
        return true;
    }
    return false;
}

static bool territory_in_reach(int* team) {
    const struct gamestate_tc* tc = &gamestate.gamemode_tc;
    const struct player* me = &players[local_player_id];
    // Clamped so that a larger count cannot run the loop past the territory table.
    int count = std::min((int)tc->territory_count, GAMESTATE_TERRITORIES);
    for(int k = 0; k < count; k++) {
        struct packet_vec3 at = tc->territory[k].pos;
        // Territories use map axes, where z is the height counted downwards, so the player's y of
        // 53 becomes 63 - 53 = 10. Offsets of 12, 16 and 0 give 144 + 256 = 400, which is still in
        // reach. The first match in table order wins, not the nearest.
        float dx = at.x - me->pos.x, dy = at.y - me->pos.z, dz = at.z - (63.0F - me->pos.y);
        if(dx * dx + dy * dy + dz * dz <= TERRITORY_REACH2) {
            *team = tc->territory[k].team;
            return true;
        }
    }
    return false;
}

// Both outputs are valid only when this returns true.
bool hud_objective_indicator(struct kv6_model** model, int* team) {
    if(gamestate.gamemode == GAMEMODE_CTF && carried_intel(team)) {
        *model = &model_intel;
        return true;
    }
    if(gamestate.gamemode == GAMEMODE_TC && territory_in_reach(team)) {
        *model = &model_cp;
        return true;
    }
    return false;
}

// In its slot left of the minimap; not while the big map covers it.
static void objective_render(float now) {
    struct kv6_model* m;
    int team;
    // The indicator is asked first, and m and team are read only past this test, since they start
    // uninitialised.
    if(!hud_objective_indicator(&m, &team) || window_key_down(BINDING_VIEW_MAP))
        return;
    slot_model(m, hud_places_now()->marker, now, (uint8_t)team);
}

void hud_ingame_render_3D(void) {
    // Squeezes the depths into the nearest twentieth of the range, which puts the models before
    // the world while they still hide one another correctly.
    glDepthRange(0.0, 0.05);
    matrix_select(matrix_projection);
    matrix_identity();
    matrix_perspective(camera_fov, (float)settings.xres / (float)settings.yres, 0.1F,
                       settings.render_distance + 192.0F);
    matrix_upload_p();
    matrix_select(matrix_view);
    matrix_identity();
    matrix_select(matrix_model);
    float now = (float)player_clock();
    // Has to come before choices_render and objective_render, which take their slots from
    // hud_places_now.
    hud_places_update(hud_unit((float)settings.xres, (float)settings.yres, settings.ui_scale));
    if(!network_map_loading) {
        toolbar_render(now);
        choices_render(now);
        objective_render(now);
    }
    // Runs even while the map loads and nothing was drawn, so later drawing finds an identity
    // model matrix and the full depth range.
    matrix_identity();
    matrix_upload();
    glDepthRange(0.0, 1.0);
}
