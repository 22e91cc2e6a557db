#include "main.h"

#include <GL/gl.h>
#include <algorithm>
#include <chrono>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <lodepng.h>
#include <malloc.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "camera.h"
#include "chunk.h"
#include "config.h"
#include "demo_digest.h"
#include "demo_export.h"
#include "demo_play.h"
#include "demo_record.h"
#include "file.h"
#include "font.h"
#include "frametime.h"
#include "glx.h"
#include "grenade.h"
#include "handlers.h"
#include "hud.h"
#include "hud_input.h"
#include "layout.h"
#include "log.h"
#include "aabb.h"
#include "map.h"
#include "map_physics.h"
#include "match.h"
#include "matrix.h"
#include "model.h"
#include "network.h"
#include "packet.h"
#include "particle.h"
#include "paths.h"
#include "ping.h"
#include "player.h"
#include "redraw.h"
#include "serverlist.h"
#include "sound.h"
#include "textline.h"
#include "texture.h"
#include "tracer.h"
#include "weapon.h"
#include "window.h"

extern char** environ;

int main_swap_interval(void) {
    return settings.vsync <= 1 ? settings.vsync : 0;
}

int main_frame_cap(void) {
    // Little moves on the menus and the loading screen, and nothing of a
    // hidden window is seen: more frames there only burn the CPU.
    bool menu = !hud_active->render_world;
    bool idle = network_map_loading || !window_showing();
    if(!menu && !idle)
        return settings.vsync;
    int cap = menu ? MAIN_MENU_FPS : MAIN_IDLE_FPS;
    return settings.vsync > 1 && settings.vsync < cap ? settings.vsync : cap;
}

double main_frame_wait(int vsync, double last, double now) {
    if(vsync <= 1)
        return 0.0;
    double target = 1.0 / vsync;
    if(target > now - last)
        return (target + last) - now;
    return 0.0;
}

// Input ------------------------------------------------------------------

bool main_screenshot_write(const char* path) {
    if(settings.xres <= 0 || settings.yres <= 0 || settings.xres > WINDOW_SIZE_MAX || settings.yres > WINDOW_SIZE_MAX) {
        log_warn("no screenshot of a %ix%i window", settings.xres, settings.yres);
        return false;
    }
    size_t width = (size_t)settings.xres;
    size_t height = (size_t)settings.yres;
    size_t row = width * 4;
    // Zeroed: parts of a window larger than the screen read back nothing.
    unsigned char* pixels = (unsigned char*)calloc(row * height, 2);
    // A screenshot is not worth ending the game for.
    if(!pixels) {
        log_warn("no memory for a screenshot of %zux%zu", width, height);
        return false;
    }
    unsigned char* flipped = pixels + row * height;

    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadPixels(0, 0, settings.xres, settings.yres, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    // GL's row 0 is the bottom, a PNG's the top.
    for(size_t y = 0; y < height; y++) {
        unsigned char* src = pixels + y * row;
        for(size_t x = 0; x < width; x++)
            src[x * 4 + 3] = 255;
        memcpy(flipped + (height - 1 - y) * row, src, row);
    }
    unsigned error = lodepng::encode(path, flipped, (unsigned)width, (unsigned)height, LCT_RGBA, 8);
    free(pixels);
    if(error)
        log_warn("could not write %s: %s", path, lodepng_error_text(error));
    return error == 0;
}

void main_screenshot(void) {
    long t = (long)time(nullptr);
    char path[PATHS_MAX + 32];
    snprintf(path, sizeof(path), "%s/%ld.png", paths_screenshot_dir(), t);
    if(!main_screenshot_write(path))
        return;
    char line[PATHS_MAX + 64];
    snprintf(line, sizeof(line), "Saved screenshot as %s", path);
    chat_add(0, 0x000000FF, line);
}

void keys(int id, int scancode, int action, int mods) {
    (void)scancode;
    (void)mods;
    struct config_key* binding = config_key_find(id);
    if(!binding || id < 0 || id >= (int)(sizeof(binding_state) / sizeof(binding_state[0])))
        return;
    if(action == WINDOW_PRESS) {
        if(!binding->toggle)
            binding_state[id] = 1;
        else if(chat_input_mode == 0)
            binding_state[id] = !binding_state[id];
    } else if(action == WINDOW_RELEASE) {
        if(!binding->toggle)
            binding_state[id] = 0;
        if(id == BINDING_FULLSCREEN)
            window_toggle_fullscreen();
        if(id == BINDING_FRAME_TIMING)
            settings.show_timing = !settings.show_timing;
        if(id == BINDING_SCREENSHOT)
            main_screenshot();
        if(id == BINDING_RECORD_DEMO)
            demo_record_toggle();
    }
}

void main_character(unsigned int codepoint) {
    if(chat_input_mode == 0)
        return;
    struct textline line = match_chat_line();
    textline_type(&line, codepoint);
}

void main_mouseclick(int button, int action, int mods) {
    if(hud_active && hud_active->mouseclick)
        hud_active->mouseclick(button, action, mods);
}

void main_mouselocation(double x, double y) {
    if(hud_active && hud_active->mouselocation)
        hud_active->mouselocation(x, y);
}

void main_mousescroll(double yoffset) {
    if(hud_active && hud_active->mousescroll)
        hud_active->mousescroll(yoffset);
}

void main_resize(int width, int height) {
    // Text sizes derived from the window are baked again.
    font_reset();
    glViewport(0, 0, width, height);
    settings.xres = width;
    settings.yres = height;
    window_swapping(main_swap_interval());
}

// Frame ------------------------------------------------------------------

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
static void display_players_still(void) {
    matrix_upload_p();
    for(int id = 0; id < PLAYER_SLOTS; id++) {
        struct player* p = &players[id];
        if(p->connected && id != local_player_id)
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

float main_ui_unit(void) {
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
    float unit = main_ui_unit();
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

void main_display_still(float dt, bool free_camera) {
    display_clear_color();
    if(hud_active->render_world)
        display_scene_still(dt);
    // The held tool belongs to the recorded eyes, not to the free camera.
    display_overlays(!free_camera);
}

// Start-up and exit --------------------------------------------------------

static void init_gl_state(void) {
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

// Modules start in a fixed order: the GL layer, fonts, players, particles,
// network, models, textures, sound, tracers, the screens, the chunk
// workers, the pinger, the local weapon state. The block store and the
// minimap image are allocated right after the GL state.
void init(void) {
    init_gl_state();
    map_init();
    chunk_minimap_init();
    glx_init();
    font_init();
    players_clear_all();
    particle_init();
    network_init();
    kv6_init();
    texture_init();
    sound_init();
    tracer_init();
    // The pinger's sockets exist before the browser opens, so that its
    // first start already asks the local network.
    ping_init();
    hud_startup();
    chunk_init();
    gun_refill();
}

void main_open_page(const char* url) {
    if(strncmp(url, "http://", 7) && strncmp(url, "https://", 8)) {
        log_warn("not opening '%s': only http:// and https:// addresses are opened", url);
        return;
    }
    log_info("Opening %s in the browser", url);
    char opener[] = "xdg-open";
    char* argv[] = {opener, (char*)url, nullptr};
    pid_t pid;
    if(posix_spawnp(&pid, opener, nullptr, nullptr, argv, environ) != 0) {
        log_warn("could not start %s", opener);
        return;
    }
    // Reap the opener whenever it ends, so no zombie is left while we run.
    std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();
}

void deinit(void) {
    serverlist_clear();
    ping_deinit();
    if(settings.show_news && settings.news_url[0])
        main_open_page(settings.news_url);
    if(network_connected)
        network_disconnect();
    window_deinit();
}

void on_error(int code, const char* description) {
    log_fatal("Major error occured: [%i] %s", code, description ? description : "");
    // Wait for the player to acknowledge on the console; at end of input
    // (no console) carry on at once.
    int c;
    do {
        c = getchar();
    } while(c != EOF && c != '\n');
}

static void main_sleep(double seconds) {
    long whole = (long)seconds;
    long nanos = (long)((seconds - whole) * 1000000000.0);
    std::this_thread::sleep_for(std::chrono::seconds(whole) + std::chrono::nanoseconds(nanos));
}

static struct {
    bool drawing = true;
} main_frame_state;

void main_set_drawing(bool drawing) {
    main_frame_state.drawing = drawing;
}

bool main_drawing(void) {
    return main_frame_state.drawing;
}

// How a live frame is paced: drawn; not drawn because the menu's picture
// has not changed; or not drawn because the window is hidden. Only the
// first is presented, the others wait for events instead.
enum { MAIN_PACE_DRAW, MAIN_PACE_UNCHANGED, MAIN_PACE_HIDDEN };

static struct {
    bool held; // the live frame being run is not drawn
    unsigned long drawn;
} main_frame_pace;

// Sampled once a frame: asking the window system is a round trip.
static int main_pace_of(double clock) {
    if(!window_showing()) {
        // Whatever the window showed is gone when it comes back.
        redraw_invalidate();
        return MAIN_PACE_HIDDEN;
    }
    if(hud_active->render_world || redraw_due(clock))
        return MAIN_PACE_DRAW;
    return MAIN_PACE_UNCHANGED;
}

unsigned long main_frames_drawn(void) {
    return main_frame_pace.drawn;
}

void main_frame_begin(double clock, float dt) {
    match_frame_start(clock);
    // A saved frame shows every queued chunk, however fast the workers are.
    if(demo_digest_shot_due())
        chunk_settle(30.0);
    if(main_frame_state.drawing && !main_frame_pace.held)
        display(dt);
    else
        display_simulate(dt);
    demo_digest_after_display();
    particle_step_all(dt);
    sound_update();
}

void main_frame_end(void) {
    demo_digest_frame();
}

// The rate cap's sleep, the fps counter and the timing view's frame.
// Meshing a whole map leaves tens of megabytes of freed result buffers in
// the workers' heaps, which glibc keeps resident; once the meshes are all
// uploaded they are handed back. Only after that much meshing: an edit's
// few chunks leave nothing worth the walk over the heaps.
static void main_trim_after_meshing(void) {
    static int trimmed_at;
    int uploads = chunk_upload_count();
    if(uploads - trimmed_at >= CHUNK_RESULT_SLOTS && chunk_all_done()) {
        malloc_trim(0);
        trimmed_at = uploads;
    }
}

static void main_frame_close(float last, bool drawn) {
    main_trim_after_meshing();
    double wait = drawn ? main_frame_wait(main_frame_cap(), last, window_time()) : 0.0;
    if(wait > 0.0)
        main_sleep(wait);
    double frame = window_time() - last;
    fps = frame > 0.0 ? (int)std::min(1.0 / frame, 1e9) : 0;
    frametime_frame(chunk_upload_count());
}

void main_frame(float* last) {
    if(demo_play_active()) {
        float started = (float)window_time();
        demo_play_frame();
        main_frame_close(started, true);
        return;
    }
    // Sampled once: everything the frame does sees the same time.
    double clock = window_time();
    float dt = (float)clock - *last;
    *last = (float)clock;
    int pace = main_pace_of(clock);
    main_frame_pace.held = pace != MAIN_PACE_DRAW;
    if(pace == MAIN_PACE_DRAW) {
        redraw_begin(clock);
        main_frame_pace.drawn++;
    }
    demo_record_frame(clock, dt);
    main_frame_begin(clock, dt);
    main_frame_pace.held = false;
    frametime_begin(FRAMETIME_NETWORK);
    network_update();
    frametime_end(FRAMETIME_NETWORK);
    if(pace == MAIN_PACE_DRAW)
        window_update();
    else
        window_wait_events(pace == MAIN_PACE_HIDDEN ? MAIN_HIDDEN_WAIT : redraw_next(window_time()));
    main_frame_end();
    main_frame_close(*last, pace == MAIN_PACE_DRAW);
}

// Puts the local player into a map of its own: no server, first person,
// standing above the map's centre with a full inventory.
static void main_spawn_offline(void) {
    struct player* p = &players[local_player_id];
    player_clear(p);
    p->connected = 1;
    p->alive = 1;
    p->team = TEAM_FIRST;
    p->weapon = GUN_RIFLE;
    p->held_item = ITEM_BLOCK;
    p->block_color = {111, 111, 111};
    p->pos = {map_size_x / 2.0F, map_size_y - 1.0F, map_size_z / 2.0F};
    p->smooth_pos = p->pos;
    p->orientation = {1.0F, 0.0F, 0.0F};
    local_player_health = 100;
    local_player_blocks = 50;
    local_player_grenades = 3;
    gun_refill();
    camera_mode = VIEW_FIRST_PERSON;
    screen_state = SCREEN_NONE;
}

bool main_open_local_map(const char* path) {
    size_t length = 0;
    void* data = file_read(path, MAP_VXL_MAX_BYTES, &length);
    if(!data)
        return false;
    bool decoded = map_vxl_load(data, length, map_colors);
    free(data);
    chunk_rebuild_all();
    if(!decoded)
        log_warn("%s is not a whole map; showing what could be read", path);
    main_spawn_offline();
    log_info("Opened local map %s", path);
    return true;
}

#ifndef CUBEWARD_NO_ENTRY

static void main_open_log(void) {
    char day[32], path[PATHS_MAX + 32];
    time_t t = time(nullptr);
    struct tm now;
    localtime_r(&t, &now);
    if(!strftime(day, sizeof(day), "%m-%d-%Y.log", &now))
        return;
    snprintf(path, sizeof(path), "%s/%s", paths_log_dir(), day);
    FILE* fp = fopen(path, "a");
    // Line-buffered, so that the file holds everything up to a crash.
    if(fp)
        setvbuf(fp, nullptr, _IOLBF, 0);
    log_set_fp(fp);
}

static const char* gl_text(GLenum name) {
    const char* text = (const char*)glGetString(name);
    return text ? text : "(none)";
}

static void main_report_gl(void) {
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

// The argument names a local map when a file of that name exists, else a
// server address.
static bool main_connect(const char* address) {
    if(file_exists(address))
        return main_open_local_map(address);
    return network_connect(address);
}

// A map file named as it is ("client maps/hills.vxl") is opened as it is;
// anything else loses its first character, the leading "-" (an empty
// argument has nothing to drop).
static const char* main_argument_target(const char* argument) {
    if(argument[0] && argument[0] != '-' && file_exists(argument))
        return argument;
    return argument[0] ? argument + 1 : argument;
}

static void main_command_line(const char* argument) {
    const char* address = main_argument_target(argument);
    if(!main_connect(address)) {
        log_error("Error: Connection failed (use --help for instructions)");
        exit(1);
    }
    log_info("Connection to %s successful", address);
    hud_change(&hud_ingame);
}

// The assets are read relative to the working directory: a run directory
// (config.ini, logs/ and cache/ beside the executable), or the installed
// data folder. A client started by a path from another folder
// (build/run/client) moves there first. A map named relative to the
// caller's folder is made absolute before the move, so that it still opens.
static void main_enter_run_dir(int argc, char** argv) {
    static char map_argument[4096];
    std::string dir = paths_data_dir();
    std::error_code same_error;
    if(std::filesystem::equivalent(dir, ".", same_error))
        return;
    if(argc > 1) {
        const char* target = main_argument_target(argv[1]);
        std::error_code error;
        std::filesystem::path absolute = std::filesystem::absolute(target, error);
        if(target[0] && target[0] != '/' && file_exists(target) && !error) {
            int length = snprintf(map_argument, sizeof(map_argument), "-%s", absolute.c_str());
            if(length > 0 && (size_t)length < sizeof(map_argument))
                argv[1] = map_argument;
        }
    }
    if(chdir(dir.c_str()) != 0)
        fprintf(stderr, "cannot enter the folder '%s': %s\n", dir.c_str(), strerror(errno));
}

// The options that take a value, anywhere on the command line; what
// remains keeps its order. Paths are made absolute before the move to the
// executable's folder.
static struct {
    std::string replay;
    std::string digest;
    std::string video;
    struct demo_export_options video_options;
    bool video_option_bad;
} main_options;

// --from, --to, --size and --fps of an export.
static bool main_take_video_option(const char* name, const char* value) {
    struct demo_export_options* o = &main_options.video_options;
    char* end = nullptr;
    if(!strcmp(name, "--from"))
        o->from = strtod(value, &end);
    else if(!strcmp(name, "--to"))
        o->to = strtod(value, &end);
    else if(!strcmp(name, "--fps"))
        o->fps = (int)strtol(value, &end, 10);
    else if(!strcmp(name, "--size")) {
        int length = 0;
        if(sscanf(value, "%dx%d%n", &o->width, &o->height, &length) != 2 || value[length])
            main_options.video_option_bad = true;
        return true;
    } else
        return false;
    if(!end || end == value || *end)
        main_options.video_option_bad = true;
    return true;
}

static bool main_take_option(const char* name, const char* value) {
    std::error_code error;
    std::string absolute = std::filesystem::absolute(value, error).string();
    if(!strcmp(name, "--replay"))
        main_options.replay = error ? value : absolute;
    else if(!strcmp(name, "--digest"))
        main_options.digest = error ? value : absolute;
    else if(!strcmp(name, "--export"))
        main_options.video = error ? value : absolute;
    else if(!strcmp(name, "--shot"))
        return demo_digest_shot_at(strtoull(value, nullptr, 10));
    else
        return main_take_video_option(name, value);
    return true;
}

static bool main_option_name(const char* text) {
    static const char* const names[] = {"--replay", "--digest", "--shot", "--export", "--from", "--to", "--size", "--fps"};
    for(const char* name : names)
        if(!strcmp(text, name))
            return true;
    return false;
}

static int main_parse_options(int argc, char** argv) {
    int kept = 1;
    for(int k = 1; k < argc; k++) {
        if(main_option_name(argv[k]) && k + 1 == argc) {
            fprintf(stderr, "%s needs a value (use --help for instructions)\n", argv[k]);
            exit(1);
        }
        if(k + 1 < argc && main_take_option(argv[k], argv[k + 1]))
            k++;
        else
            argv[kept++] = argv[k];
    }
    argv[kept] = nullptr;
    return kept;
}

static void main_start_options(void) {
    if(!main_options.digest.empty())
        demo_digest_open(main_options.digest.c_str());
    if(!main_options.replay.empty())
        demo_play_open(main_options.replay.c_str());
}

static void main_export_progress(int written, int total) {
    if(total > 0)
        fprintf(stderr, "\rExporting: frame %d of %d (%d%%)", written, total, written * 100 / total);
    else
        fprintf(stderr, "\rExporting: frame %d", written);
}

// A recording to a video file, without the frame loop; the exit status
// says whether it was written.
static int main_export(void) {
    char error[512] = "";
    main_options.video_options.progress = main_export_progress;
    int written = -1;
    if(main_options.replay.empty())
        snprintf(error, sizeof(error), "--export needs --replay <file>");
    else if(main_options.video_option_bad)
        snprintf(error, sizeof(error), "--from, --to and --fps take numbers, --size takes <width>x<height>");
    else
        written = demo_export_run(main_options.replay.c_str(), main_options.video.c_str(), &main_options.video_options,
                                  error, sizeof(error));
    if(written < 0) {
        fprintf(stderr, "\nCould not export the video: %s\n", error);
        return 1;
    }
    fprintf(stderr, "\nWrote %d frames to %s\n", written, main_options.video.c_str());
    return 0;
}

static void main_loop(void) {
    float last = 0.0F;
    while(!window_closed())
        main_frame(&last);
}

// The program's own name (client in a run directory, cubeward installed)
// starts each usage line; the notes line up after it.
static void main_usage_line(const char* lead, const char* name, const char* form, const char* note) {
    if(note[0])
        printf("%s%s %-20s%s\n", lead, name, form, note);
    else
        printf("%s%s %s\n", lead, name, form);
}

static void main_usage(const char* argv0) {
    const char* slash = strrchr(argv0, '/');
    const char* name = slash ? slash + 1 : argv0;
    main_usage_line("Usage: ", name, "", "[server browser]");
    main_usage_line("       ", name, "-cbx://<ip>:<port>", "[custom address]");
    main_usage_line("       ", name, "<file.vxl>", "[local map]");
    main_usage_line("       ", name, "--replay <file>", "[play a recording]");
    main_usage_line("       ", name, "--help | --version", "");
    fputs("Options: --digest <file>  write a digest of the game state every frame\n"
          "         --shot <frame>   save frame_<frame>.png among the screenshots (repeatable)\n"
          "         --export <file.mp4> [--from <s>] [--to <s>] [--size <w>x<h>] [--fps <n>]\n"
          "                          with --replay: write the recording as a video and quit\n",
          stdout);
    paths_init(argv0);
    paths_describe(paths_current(), stdout);
}

// --help and --version answer on standard output and end the program
// before a window, the log file, the configuration or an asset is touched,
// so they work without a display and from any folder. False for any other
// command line.
static bool main_answer_only(int argc, char** argv) {
    if(argc < 2)
        return false;
    if(!strcmp(argv[1], "--help")) {
        main_usage(argv[0]);
        return true;
    }
    if(!strcmp(argv[1], "--version")) {
        printf("Cubeward %i.%i.%i\n", CUBEWARD_VERSION_MAJOR, CUBEWARD_VERSION_MINOR, CUBEWARD_VERSION_REVISION);
        return true;
    }
    return false;
}

int main(int argc, char** argv) {
    if(main_answer_only(argc, argv))
        return 0;
    paths_init(argv[0]);
    argc = main_parse_options(argc, argv);
    main_enter_run_dir(argc, argv);
    paths_prepare();
    // A full disk or a file size limit then fails the write that meets it
    // (a save reports it and keeps the old file) instead of ending the game.
    signal(SIGXFSZ, SIG_IGN);
    config_defaults(&settings);
    log_set_level(LOG_INFO);
    main_open_log();
    log_info("Game started!");
    paths_log_summary();
    config_reload();
    camera_fov = (float)settings.fov;
    window_init();
    main_report_gl();
    init();
    atexit(deinit);
    window_swapping(main_swap_interval());
    if(!main_options.video.empty()) {
        window_hide();
        exit(main_export());
    }
    main_start_options();
    if(argc > 1 && main_options.replay.empty())
        main_command_line(argv[1]);
    main_loop();
    return 0;
}

#endif
