#include "display.h"

#include <GL/gl.h>
#include <algorithm>

#include "aabb.h"
#include "camera.h"
#include "chunk.h"
#include "config.h"
#include "frametime.h"
#include "glx.h"
#include "grenade.h"
#include "handlers.h"
#include "hud.h"
#include "hud_input.h"
#include "layout.h"
#include "log.h"
#include "map.h"
#include "map_physics.h"
#include "match.h"
#include "matrix.h"
#include "model.h"
#include "network.h"
#include "packet.h"
#include "particle.h"
#include "player.h"
#include "tracer.h"
#include "weapon.h"
#include "window.h"

void display_init(void) {
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    glFrontFace(GL_CCW);
    glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
    glClearDepth(1.0);
    glDepthFunc(GL_LEQUAL);
    glShadeModel(GL_SMOOTH);
    glDisable(GL_FOG);
}

static const char* gl_text(GLenum name) {
    const char* text = (const char*)glGetString(name);
    return text ? text : "(none)";
}

void display_report_gl(void) {
    log_info("Vendor: %s", gl_text(GL_VENDOR));
    log_info("Renderer: %s", gl_text(GL_RENDERER));
    log_info("Version: %s", gl_text(GL_VERSION));
    if(settings.multisamples) {
        glEnable(GL_MULTISAMPLE);
        GLint buffers = 0, samples = 0;
        glGetIntegerv(GL_SAMPLE_BUFFERS, &buffers);
        glGetIntegerv(GL_SAMPLES, &samples);
        log_info("MSAA on, GL_SAMPLE_BUFFERS = %d, GL_SAMPLES = %d", buffers, samples);
    }
    while(glGetError() != GL_NO_ERROR) {
    }
}

int display_frame_cap(void) {
    // Little moves on the menus and the loading screen, and nothing of a
    // hidden window is seen: more frames there only burn the CPU.
    bool menu = !hud_active->render_world;
    bool idle = network_map_loading || !window_showing();
    if(!menu && !idle)
        return settings.vsync;
    int cap = menu ? DISPLAY_MENU_FPS : DISPLAY_IDLE_FPS;
    return settings.vsync > 1 && settings.vsync < cap ? settings.vsync : cap;
}

double display_frame_wait(int vsync, double last, double now) {
    if(vsync <= 1)
        return 0.0;
    double target = 1.0 / vsync;
    if(target > now - last)
        return (target + last) - now;
    return 0.0;
}

static void display_clear_color(void) {
    // Black while a map transfer is under way.
    if(network_map_loading)
        glClearColor(0.0F, 0.0F, 0.0F, 1.0F);
    else
        glClearColor(fog_color[0], fog_color[1], fog_color[2], 1.0F);
}

// The world ---------------------------------------------------------------

// An objective standing on the block below map-axes (x, y, z).
static void display_objective(struct kv6_model* model, uint8_t team, struct packet_vec3 at) {
    // An unknown place shows nothing (and a NaN must not reach the lighting).
    if(!handlers_position_valid(at))
        return;
    float x = at.x, y = 64.0F - at.z, z = at.y;
    matrix_push();
    matrix_translate(x, y, z);
    kv6_calclight((int32_t)x, (int32_t)y, (int32_t)z);
    matrix_upload();
    kv6_render(model, team);
    matrix_pop();
}

// The intels and bases, or the territories, of the match being played.
static void display_objectives(void) {
    // Without a server there is no match: the record holds nothing to show.
    if(!network_connected)
        return;
    if(gamestate.gamemode == GAMEMODE_CTF) {
        const struct gamestate_ctf* ctf = &gamestate.gamemode_ctf;
        if(!(ctf->intels & 1))
            display_objective(&model_intel, 0, ctf->team_1_intel_location.pos);
        if(!(ctf->intels & 2))
            display_objective(&model_intel, 1, ctf->team_2_intel_location.pos);
        display_objective(&model_cp, 0, ctf->team_1_base);
        display_objective(&model_cp, 1, ctf->team_2_base);
    } else if(gamestate.gamemode == GAMEMODE_TC) {
        const struct gamestate_tc* tc = &gamestate.gamemode_tc;
        int count = std::min((int)tc->territory_count, GAMESTATE_TERRITORIES);
        for(int k = 0; k < count; k++)
            display_objective(&model_cp, tc->territory[k].team > 2 ? 2 : tc->territory[k].team, tc->territory[k].pos);
    }
}

// The static world and the objectives.
static void display_world(void) {
    glShadeModel(GL_FLAT);
    matrix_upload();
    chunk_draw_visible();
    kv6_calclight(-1, -1, -1);
    matrix_upload();
    particle_draw_all();
    tracer_draw_all();
    map_damaged_voxels_render();
    matrix_upload();
    display_objectives();
}

// Block tools -------------------------------------------------------------

// Sends the build request; the block appears when the server confirms it.
static void display_place_block(struct player* p, float now) {
    struct block_pick pick;
    if(!hud_build_target(&pick))
        return;
    // Never into the player's own cell or the one below it.
    int cx = (int)camera_x, cy = (int)camera_y, cz = (int)camera_z;
    if(pick.x == cx && pick.z == cz && (pick.y == cy || pick.y == cy - 1))
        return;
    p->tool_raise_time = now;
    if(local_player_blocks > 0)
        local_player_blocks--;
    struct PacketBlockAction action = {local_player_id, 0, packet_block_to_map({pick.x, pick.y, pick.z})};
    // The button that builds is down at the server before the build.
    network_send_buttons();
    network_send_packet(&action);
}

// The twelve edges of the unit cube at a cell, drawn as lines.
static void display_outline_cell(int x, int y, int z) {
    static const int8_t edges[24][3] = {
        {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {0, 0, 1}, {1, 0, 1}, {0, 1, 1}, {1, 1, 1},
        {0, 0, 0}, {0, 1, 0}, {1, 0, 0}, {1, 1, 0}, {0, 0, 1}, {0, 1, 1}, {1, 0, 1}, {1, 1, 1},
        {0, 0, 0}, {0, 0, 1}, {1, 0, 0}, {1, 0, 1}, {0, 1, 0}, {0, 1, 1}, {1, 1, 0}, {1, 1, 1},
    };
    int16_t vertices[24 * 3];
    for(int k = 0; k < 24; k++) {
        vertices[3 * k] = (int16_t)(x + edges[k][0]);
        vertices[3 * k + 1] = (int16_t)(y + edges[k][1]);
        vertices[3 * k + 2] = (int16_t)(z + edges[k][2]);
    }
    glEnableClientState(GL_VERTEX_ARRAY);
    glVertexPointer(3, GL_SHORT, 0, vertices);
    glDrawArrays(GL_LINES, 0, 24);
    glDisableClientState(GL_VERTEX_ARRAY);
}

// The cell a block would go to, or the cells of the line being dragged:
// white as far as the blocks in hand reach, red beyond.
static void display_block_outline(const struct player* p) {
    struct block_pick pick;
    if(!hud_build_target(&pick))
        return;
    glLineWidth(1.0F);
    glDisable(GL_DEPTH_TEST);
    glDepthMask(GL_FALSE);
    if(blockline_active && (p->buttons & BUTTON_SECONDARY)) {
        struct packet_block from = packet_block_to_map({blockline_start[0], blockline_start[1], blockline_start[2]});
        struct packet_block to = packet_block_to_map({pick.x, pick.y, pick.z});
        int32_t cells[64 * 3];
        int n = map_cube_line(from.x, from.y, from.z, to.x, to.y, to.z, cells);
        for(int k = n - 1; k >= 0; k--) {
            if(k + 1 > local_player_blocks)
                glColor3f(1.0F, 0.0F, 0.0F);
            else
                glColor3f(1.0F, 1.0F, 1.0F);
            display_outline_cell(cells[3 * k], 63 - cells[3 * k + 2], cells[3 * k + 1]);
        }
    } else {
        glColor3f(1.0F, 0.0F, 0.0F);
        display_outline_cell(pick.x, pick.y, pick.z);
    }
    glColor3f(1.0F, 1.0F, 1.0F);
    glDepthMask(GL_TRUE);
    glEnable(GL_DEPTH_TEST);
}

// The local player's tools that depend on the view, after the world.
static void display_tools(bool draw) {
    struct player* p = &players[local_player_id];
    float now = (float)player_clock();
    if(p->toolbar_visible && now - p->toolbar_time >= 0.5F)
        p->toolbar_visible = 0;
    if(camera_mode != VIEW_FIRST_PERSON)
        return;
    gun_frame();
    // The pin has been out too long: the grenade drops at the feet.
    if((p->buttons & BUTTON_PRIMARY) && p->held_item == ITEM_GRENADE && now - p->primary_start > 3.0F)
        grenade_drop_held(p, now);
    if((p->buttons & BUTTON_PRIMARY) && p->held_item == ITEM_BLOCK && now - p->tool_raise_time >= 0.5F
       && local_player_blocks != 0)
        display_place_block(p, now);
    if(draw && p->held_item == ITEM_BLOCK && !(p->input & INPUT_SPRINT)) {
        matrix_upload();
        display_block_outline(p);
    }
}

void display_projection(void) {
    matrix_select(matrix_projection);
    matrix_identity();
    matrix_perspective(camera_effective_fov(), (float)settings.xres / (float)settings.yres, 0.1F,
                       settings.render_distance + 192.0F);
    matrix_upload_p();
}

static void display_light_and_frustum(void) {
    matrix_select(matrix_model);
    matrix_identity();
    matrix_upload();
    // A directional light for the models' lighting.
    const float light[4] = {0.0F, -1.0F, 1.0F, 0.0F};
    glLightfv(GL_LIGHT0, GL_POSITION, light);
    frustum_update();
}

// Everything drawn in world space: the steps from the depth setup to the
// fog switch-off go here, in frame order. Without `draw` only what moves
// the game on runs (the simulation steps that draw as they go still do).
static void display_scene(float dt, bool draw) {
    glEnable(GL_DEPTH_TEST);
    glDepthRange(0.0, 1.0);
    // Finished chunk meshes are uploaded before the clear.
    frametime_begin(FRAMETIME_UPLOAD);
    chunk_update_all();
    frametime_end(FRAMETIME_UPLOAD);
    if(draw)
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    player_local_step(dt);

    display_projection();
    matrix_select(matrix_view);
    matrix_identity();
    camera_frame(dt);
    display_light_and_frustum();
    // During a map transfer the half-loaded world is not drawn.
    if(network_map_loading)
        return;

    glx_enable_sphericalfog();
    if(draw)
        display_world();
    grenade_frame(dt);
    tracer_step_all(dt);
    display_tools(draw);
    if(draw)
        player_draw_local();
    matrix_upload_p();
    matrix_upload();
    players_frame(dt);
    matrix_upload();
    map_collapsing_render(dt);
    matrix_upload();
    // From inside a block only the sky shows.
    if(draw && map_get((int)camera_x, (int)camera_y, (int)camera_z) != MAP_AIR)
        glClear(GL_COLOR_BUFFER_BIT);
    glx_disable_sphericalfog();
}

// The other players as they stand, nothing moved.
static int display_hidden_player = -1;

void display_still_hide_player(int id) {
    display_hidden_player = id;
}

static void display_players_still(void) {
    matrix_upload_p();
    for(int id = 0; id < PLAYER_SLOTS; id++) {
        struct player* p = &players[id];
        if(p->connected && id != local_player_id && id != display_hidden_player)
            player_draw(p, id, nullptr, true);
    }
    matrix_upload();
}

// The world as it stands, from the camera as it stands (or the free camera
// moved by `dt`): nothing of the game moves on.
static void display_scene_still(float dt) {
    glEnable(GL_DEPTH_TEST);
    glDepthRange(0.0, 1.0);
    chunk_update_all();
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    display_projection();
    matrix_select(matrix_view);
    matrix_identity();
    if(camera_mode == VIEW_FREE)
        camera_frame(dt);
    else
        camera_view_apply();
    display_light_and_frustum();
    if(network_map_loading)
        return;
    glx_enable_sphericalfog();
    display_world();
    display_players_still();
    glx_disable_sphericalfog();
}

float display_ui_unit(void) {
    float unit = settings.yres * 0.0016666667F * settings.ui_scale;
    // A menu never grows past the window: its whole 640 x 600 layout, the
    // row that sets the scale included, stays in reach.
    if(hud_active && !hud_active->render_world)
        unit = std::min(unit, std::min(settings.yres / 600.0F, settings.xres / 640.0F));
    return unit;
}

static void display_overlays(bool models) {
    frametime_begin(FRAMETIME_OVERLAY_3D);
    if(models && hud_active->render_3D)
        hud_active->render_3D();
    frametime_end(FRAMETIME_OVERLAY_3D);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_MULTISAMPLE);
    // One unit per pixel, origin bottom-left, in the software matrices too:
    // 2D drawing pushes and uploads them.
    matrix_select(matrix_projection);
    matrix_identity();
    matrix_ortho(0.0F, (float)settings.xres, 0.0F, (float)settings.yres, -1.0F, 1.0F);
    matrix_select(matrix_view);
    matrix_identity();
    matrix_select(matrix_model);
    matrix_identity();
    matrix_upload_p();
    matrix_upload();
    float unit = display_ui_unit();
    // Every element of the pass reports where it went, afresh each frame.
    layout_begin((float)settings.xres, (float)settings.yres);
    frametime_begin(FRAMETIME_PASS_2D);
    if(hud_active->render_2D)
        hud_active->render_2D(settings.xres * 0.00125F * settings.ui_scale, unit);
    frametime_end(FRAMETIME_PASS_2D);
    if(settings.show_timing)
        frametime_render(unit);
    if(settings.multisamples)
        glEnable(GL_MULTISAMPLE);
}

void display(float dt) {
    display_clear_color();
    frametime_begin(FRAMETIME_WORLD);
    if(hud_active->render_world)
        display_scene(dt, true);
    frametime_end(FRAMETIME_WORLD);
    display_overlays(true);
}

void display_simulate(float dt) {
    if(hud_active->render_world)
        display_scene(dt, false);
}

void display_still(float dt, bool free_camera) {
    display_clear_color();
    if(hud_active->render_world)
        display_scene_still(dt);
    // The held tool belongs to the recorded eyes, not to the free camera.
    display_overlays(!free_camera);
}
