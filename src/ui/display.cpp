#include "display.h"

#include <GL/gl.h>
#include <algorithm>
#include <cassert>
#include <cstring>

#include "aabb.h"
#include "camera.h"
#include "chunk.h"
#include "config.h"
#include "fog.h"
#include "frametime.h"
#include "frame_copy.h"
#include "glstate.h"
#include "glx.h"
#include "offscreen.h"
#include "grenade.h"
#include "handlers.h"
#include "hud.h"
#include "hud_input.h"
#include "hud_layout.h"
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

// The chunks' picture is kept from one frame to the next while everything
// it is drawn from stays the same: the window, the camera and projection,
// the meshes, the fog and the switches of the chunk pass. Only the fixed
// overview camera keeps it (the team choice's view, where the chunks are
// nearly the whole frame's time); anything else drawn in world space is
// drawn over the copy every frame, against the copy's depth.
bool display_world_reuse = true;

struct display_chunk_key {
    float projection[16], view[16];
    float camera[3], fog[4], fog_planes[8];
    float render_distance;
    uint32_t generation;
    int width, height;
    bool face_culling, visibility_culling, visibility_rests, fog_program, fog_on;
};

static struct {
    struct display_chunk_key last; // of the last frame drawn afresh or stored
    bool last_valid;
    bool stored; // the copy holds `last`'s picture
    int kept;    // frames drawn from the copy
    int added;   // frames drawn from the copy and the chunks added since
} display_chunks;

int display_kept_frames(void) {
    return display_chunks.kept;
}

int display_added_frames(void) {
    return display_chunks.added;
}

static struct display_chunk_key display_chunk_key_now(void) {
    struct display_chunk_key k;
    memset(&k, 0, sizeof(k)); // compared bytewise, padding too
    memcpy(k.projection, matrix_projection, sizeof(k.projection));
    memcpy(k.view, matrix_view, sizeof(k.view));
    k.camera[0] = camera_x, k.camera[1] = camera_y, k.camera[2] = camera_z;
    memcpy(k.fog, fog_color, sizeof(k.fog));
    glx_sphericalfog_planes(k.fog_planes, k.fog_planes + 4);
    k.render_distance = settings.render_distance;
    k.generation = chunk_meshes_generation();
    k.width = settings.xres, k.height = settings.yres;
    k.face_culling = chunk_face_culling;
    k.visibility_culling = chunk_visibility_culling;
    k.visibility_rests = visibility_rests;
    k.fog_program = fog_shader;
    k.fog_on = glx_fog;
    return k;
}

// Whether a kept picture may stand for this frame's chunks: never while
// drawing goes elsewhere than the window or a listener watches each
// chunk drawn.
static bool display_chunks_may_keep(void) {
    if(!display_world_reuse || camera_mode != VIEW_OVERVIEW || chunk_draw_listener)
        return false;
    return !offscreen_drawing();
}

// Whether two frames' chunks are drawn from the same but for the meshes.
static bool display_chunk_keys_still(struct display_chunk_key a, struct display_chunk_key b) {
    a.generation = b.generation = 0;
    return memcmp(&a, &b, sizeof(a)) == 0;
}

// The chunks, from the copy when nothing they are drawn from changed, and
// from the copy and the chunks added since when only chunks that had no
// mesh got one (a map arriving under a still camera: each frame draws its
// new chunks alone, instead of all that came before again). A picture is
// copied when it is the first of a new view (the overview's camera stands
// still: the view will be drawn again), when it is drawn from the same as
// the frame before, or while a map arrives; not for every edit of a block.
static void display_chunks_draw(void) {
    if(!display_chunks_may_keep()) {
        // Outside the overview the copy's memory goes back.
        if(display_chunks.last_valid)
            frame_copy_drop();
        display_chunks.last_valid = display_chunks.stored = false;
        chunk_draw_visible();
        return;
    }
    struct display_chunk_key now = display_chunk_key_now();
    bool still = display_chunks.last_valid && display_chunk_keys_still(now, display_chunks.last);
    bool same = still && now.generation == display_chunks.last.generation;
    if(same && display_chunks.stored && frame_copy_restore(now.width, now.height)) {
        display_chunks.kept++;
        return;
    }
    bool added = still && display_chunks.stored && chunk_added_only() && frame_copy_restore(now.width, now.height);
    if(added) {
        chunk_draw_added();
        display_chunks.added++;
    } else {
        chunk_draw_visible();
    }
    display_chunks.stored = (!still || same || added || chunk_map_arriving()) && frame_copy_store(now.width, now.height);
    // What is added to the copy from now on is drawn over it.
    if(display_chunks.stored)
        chunk_added_mark();
    display_chunks.last = now;
    display_chunks.last_valid = true;
}

// The static world and the objectives.
static void display_world(void) {
    glShadeModel(GL_FLAT);
    matrix_upload();
    display_chunks_draw();
    kv6_calclight(-1, -1, -1);
    matrix_upload();
    particle_draw_all();
    tracer_draw_all();
    map_damaged_voxels_render((float)player_clock());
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

// The column of three blocks a dig with the spade would remove, outlined
// in dark yellow so that the player sees where the spade will bite.
static void display_spade_outline(void) {
    int x, y, z;
    if(!spade_dig_target(&x, &y, &z))
        return;
    glLineWidth(1.0F);
    glDisable(GL_DEPTH_TEST);
    glDepthMask(GL_FALSE);
    glColor3f(0.9F, 0.8F, 0.2F);
    for(int dy = -1; dy <= 1; dy++)
        if(y + dy >= 0 && y + dy < 64 && map_get(x, y + dy, z) != MAP_AIR)
            display_outline_cell(x, y + dy, z);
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
    if(draw && p->held_item == ITEM_SPADE && !(p->input & INPUT_SPRINT)) {
        matrix_upload();
        display_spade_outline();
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

float display_ui_unit(void) {
    // The match HUD keeps at least a 640 x 480 unit frame in the window.
    float unit = hud_unit((float)settings.xres, (float)settings.yres, settings.ui_scale);
    // A menu never grows past the window: its whole 640 x 600 layout, the
    // row that sets the scale included, stays in reach.
    if(hud_active && !hud_active->render_world)
        unit = std::min(unit, std::min(settings.yres / 600.0F, settings.xres / 640.0F));
    return unit;
}

// The frame ---------------------------------------------------------------

// What a frame does: a live frame moves the game on and draws it, a
// simulated one moves it on without drawing, a still one draws it as it
// stands (from the recorded eyes, or from the free camera without the held
// tool).
enum display_kind { DISPLAY_LIVE, DISPLAY_SIMULATE, DISPLAY_STILL, DISPLAY_STILL_FREE };

// The frame being made, for its passes.
static struct {
    float dt;
    bool draw;  // a picture is made
    bool moves; // the game moves on
    bool tool;  // the held tool is drawn over the world
} display_now;

// The GL state contract of the passes: each pass finds the state the one
// before it left (glstate.h names what that covers) and leaves it as it
// found it; what a pass changes for its own drawing it sets back before it
// returns. Debug builds read the state around every pass and stop at the
// first pass that breaks the contract, naming it and what it changed.
static void display_pass(const char* name, void (*pass)(void)) {
#ifdef NDEBUG
    (void)name;
    pass();
#else
    struct glstate before, after;
    glstate_read(&before);
    pass();
    glstate_read(&after);
    char changed[256];
    if(!glstate_same(&before, &after, changed, sizeof(changed))) {
        log_error("the %s pass changed the GL state it was handed: %s", name, changed);
        assert(!"a drawing pass left the GL state changed");
    }
#endif
}

// What the first frames of a match would otherwise set up all at once, one
// piece a frame while the map arrives (a loading frame has time to spare,
// the first world frames have none): the chunks' fog programs, then the
// copies of the kept overview picture, whose code a software renderer
// compiles on first use. Before the frame's clear, which hides what the
// copies leave in the window. Once a process: what is ready stays so.
static void display_warm_up(void) {
    static bool fog_tried, done;
    if(done)
        return;
    if(!fog_tried) {
        fog_tried = true;
        if(fog_shader)
            fog_ready();
        return;
    }
    // The copies go between the window and the copy: not while a frame is
    // drawn elsewhere.
    if(!offscreen_drawing())
        done = !display_world_reuse || frame_copy_warm(settings.xres, settings.yres);
}

// The depth set-up, the chunk uploads, the clear, the local player's step,
// the projection and the camera: what every world pass stands on. False
// during a map transfer, when the half-loaded world is not drawn.
static bool display_scene_begin(void) {
    glEnable(GL_DEPTH_TEST);
    glDepthRange(0.0, 1.0);
    // Finished chunk meshes are uploaded before the clear.
    if(display_now.moves)
        frametime_begin(FRAMETIME_UPLOAD);
    chunk_update_all();
    if(display_now.moves)
        frametime_end(FRAMETIME_UPLOAD);
    if(display_now.draw && network_map_loading)
        display_warm_up();
    if(display_now.draw)
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    if(display_now.moves)
        player_local_step(display_now.dt);
    display_projection();
    matrix_select(matrix_view);
    matrix_identity();
    if(display_now.moves || camera_mode == VIEW_FREE)
        camera_frame(display_now.dt);
    else
        camera_view_apply();
    display_light_and_frustum();
    if(network_map_loading)
        return false;
    glx_enable_sphericalfog();
    return true;
}

static void display_scene_end(void) {
    // From inside a block only the sky shows.
    if(display_now.moves && display_now.draw && map_get((int)camera_x, (int)camera_y, (int)camera_z) != MAP_AIR)
        glClear(GL_COLOR_BUFFER_BIT);
    glx_disable_sphericalfog();
}

// The static world and what lies in it: chunks, particles, tracers, the
// damage on blocks, the objectives.
static void display_pass_world(void) {
    if(display_now.draw)
        display_world();
}

// Grenades and tracers move on; the local player's tools (the gun's
// frame, a grenade held too long, a block placed, the outline).
static void display_pass_effects(void) {
    grenade_frame(display_now.dt);
    tracer_step_all(display_now.dt);
    display_tools(display_now.draw);
}

// The local player's own body, then every other player, moved on.
static void display_pass_players(void) {
    if(display_now.draw)
        player_draw_local(hud_active && hud_active->render_localplayer);
    matrix_upload_p();
    matrix_upload();
    players_frame(display_now.dt);
    matrix_upload();
}

// The player slot a still picture leaves out (-1: none).
static int display_hidden_player = -1;

void display_still_hide_player(int id) {
    display_hidden_player = id;
}

static void (*display_still_also)(void);

void display_still_draw_also(void (*draw)(void)) {
    display_still_also = draw;
}

// The other players as they stand, nothing moved.
static void display_pass_players_still(void) {
    matrix_upload_p();
    for(int id = 0; id < PLAYER_SLOTS; id++) {
        struct player* p = &players[id];
        if(p->connected && id != local_player_id && id != display_hidden_player)
            player_draw(p, id, nullptr, true);
    }
    matrix_upload();
    if(display_still_also)
        display_still_also();
}

// The grenades where they are, nothing moved.
static void display_pass_grenades_still(void) {
    grenade_draw_all();
    matrix_upload();
}

// Blocks cut off from the ground fall and break up.
static void display_pass_falling(void) {
    map_collapsing_render(display_now.dt);
    matrix_upload();
}

// The current screen's 3D models over the world (the held tool, the
// choices' models).
static void display_pass_overlay_3d(void) {
    frametime_begin(FRAMETIME_OVERLAY_3D);
    if(display_now.tool && hud_active->render_3D)
        hud_active->render_3D();
    frametime_end(FRAMETIME_OVERLAY_3D);
}

// In the software matrices too: 2D drawing pushes and uploads them.
void display_ortho_2d(float w, float h) {
    glDisable(GL_DEPTH_TEST);
    matrix_select(matrix_projection);
    matrix_identity();
    matrix_ortho(0.0F, w, 0.0F, h, -1.0F, 1.0F);
    matrix_select(matrix_view);
    matrix_identity();
    matrix_select(matrix_model);
    matrix_identity();
    matrix_upload_p();
    matrix_upload();
}

// One unit per pixel, origin bottom-left, no depth test and no
// multisampling.
static void display_overlay_2d_begin(void) {
    glDisable(GL_MULTISAMPLE);
    display_ortho_2d((float)settings.xres, (float)settings.yres);
}

// The current screen's 2D pass and the frame timing view.
static void display_pass_overlay_2d(void) {
    float unit = display_ui_unit();
    // Every element of the pass reports where it went, afresh each frame.
    layout_begin((float)settings.xres, (float)settings.yres);
    frametime_begin(FRAMETIME_PASS_2D);
    if(hud_active->render_2D)
        hud_active->render_2D(settings.xres * 0.00125F * settings.ui_scale, unit);
    frametime_end(FRAMETIME_PASS_2D);
    if(settings.show_timing)
        hud_timing_render(unit);
}

// The frame's passes in the order they draw: the world, the effects, the
// players and the falling blocks in world space under the spherical fog
// (when the current screen shows the world), then the screen's 3D and 2D
// overlays. A still frame moves nothing, so it has no effects and no
// falling blocks, and its players and grenades stand.
static void display_frame(enum display_kind kind, float dt) {
    display_now.dt = dt;
    glx_binned_frame();
    display_now.draw = kind != DISPLAY_SIMULATE;
    display_now.moves = kind == DISPLAY_LIVE || kind == DISPLAY_SIMULATE;
    display_now.tool = kind != DISPLAY_STILL_FREE;
    if(display_now.draw)
        display_clear_color();
    if(kind == DISPLAY_LIVE)
        frametime_begin(FRAMETIME_WORLD);
    if(hud_active->render_world && display_scene_begin()) {
        display_pass("world", display_pass_world);
        if(display_now.moves)
            display_pass("effects", display_pass_effects);
        display_pass("players", display_now.moves ? display_pass_players : display_pass_players_still);
        if(!display_now.moves)
            display_pass("grenades", display_pass_grenades_still);
        if(display_now.moves)
            display_pass("falling blocks", display_pass_falling);
        display_scene_end();
    }
    if(kind == DISPLAY_LIVE)
        frametime_end(FRAMETIME_WORLD);
    if(!display_now.draw)
        return;
    display_pass("3-D overlay", display_pass_overlay_3d);
    display_overlay_2d_begin();
    display_pass("2-D overlay", display_pass_overlay_2d);
    if(settings.multisamples)
        glEnable(GL_MULTISAMPLE);
}

void display(float dt) {
    display_frame(DISPLAY_LIVE, dt);
}

void display_simulate(float dt) {
    display_frame(DISPLAY_SIMULATE, dt);
}

void display_still(float dt, bool free_camera) {
    display_frame(free_camera ? DISPLAY_STILL_FREE : DISPLAY_STILL, dt);
}
