// Frame time of the standard view: the free camera's start position above
// the realistic generated map, render distance 128, an 800 x 600 or a
// 1920 x 1080 window, with each builder: naive (the default without a second
// texture unit), greedy, merged (the default with one). Needs a display at
// least 1920 x 1080 for the large window (run it under
// xvfb-run -s '-screen 0 1920x1080x24'). Counters: quads and chunks
// submitted per frame, frames per second, and what the whole map's meshes
// hold in GL (vertex data, colour textures) in MiB. The overview is the
// free camera's start above the middle; the ground view stands at eye
// height looking across the hills. The match views put the match's HUD
// over the world, through the local player's eyes on the ground: standing,
// turning, the big map; and the team choice's overview; each
// with no culling ("_unculled", the path before any) and with the face
// directions and the hidden chunks left out, side by side;
// chunks_adding_pixels counts (by occlusion queries) how many chunks at
// most add pixels to the frame, the floor for any visibility test.
#include <benchmark/benchmark.h>

#include <GL/gl.h>
#include <GL/glext.h>

#include <cmath>
#include <cstdio>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <unistd.h>
#include <vector>

#include "../tools/mapgen.h"
#include "bench_client.h"
#include "camera.h"
#include "chunk.h"
#include "chunk_merged.h"
#include "config.h"
#include "display.h"
#include "fog.h"
#include "gamestate.h"
#include "glx.h"
#include "hud.h"
#include "main.h"
#include "map.h"
#include "match.h"
#include "particle.h"
#include "player.h"
#include "tracer.h"
#include "visibility.h"
#include "window.h"

namespace {

struct hud world_only = {};
// What the driver offers; the naive and greedy runs switch it off.
bool driver_multitexture;

bool start_client(void) {
    static int started = 0;
    if(started)
        return started > 0;
    started = -1;
    if(!bench_client_start(128.0F))
        return false;
    driver_multitexture = glx_multitexture;
    world_only.render_world = 1;
    hud_active = &world_only;

    std::vector<uint32_t> store((size_t)map_size_x * map_size_y * map_size_z);
    mapgen_generate(1, MAPGEN_REALISTIC, store.data());
    size_t length = 0;
    uint8_t* vxl = map_vxl_encode(store.data(), &length);
    map_vxl_load_world(vxl, length);
    free(vxl);
    started = 1;
    return true;
}

enum { NAIVE, GREEDY, MERGED };

void mesh_whole_map(int builder) {
    settings.greedy_meshing = builder == GREEDY;
    glx_multitexture = driver_multitexture && builder == MERGED;
    chunk_rebuild_all();
    while(!chunk_all_done())
        chunk_update_all();
}

// The window at width x height, once the window system has said so.
bool window_at(int width, int height) {
    if(settings.xres == width && settings.yres == height)
        return true;
    settings.xres = width;
    settings.yres = height;
    window_fromsettings();
    for(int k = 0; k < 1000 && (settings.xres != width || settings.yres != height); k++)
        window_update();
    return settings.xres == width && settings.yres == height;
}

// Where the camera stands: the free camera's start above the middle (the
// overview), or at eye height on the ground looking across the hills.
enum { OVERVIEW, GROUND };

float ground_eye(float x, float z) {
    int y = 63;
    while(y > 0 && map_get((int)x, y, (int)z) == MAP_AIR)
        y--;
    return (float)y + 2.5F;
}

// The free camera at one of the standard places: on the ground looking
// along the hills, or high over the middle of the map.
void place_free_camera(int place) {
    camera_mode = VIEW_FREE;
    camera_x = place == GROUND ? 200.5F : 256.0F;
    camera_z = place == GROUND ? 180.5F : 256.0F;
    camera_y = place == GROUND ? ground_eye(camera_x, camera_z) : 60.0F;
    camera_rot_x = place == GROUND ? 1.62F : 1.79F;
    camera_rot_y = place == GROUND ? 0.6F : 2.04F;
    camera_free_velocity = {0, 0, 0};
}

void standard_view(benchmark::State& state, int builder, int width, int height, int place, bool face_culling,
                   bool fog_program = true) {
    if(!start_client() || !window_at(width, height)) {
        state.SkipWithError("needs a display of that size");
        return;
    }
    if(builder == MERGED && !driver_multitexture) {
        state.SkipWithError("no second texture unit");
        return;
    }
    mesh_whole_map(builder);
    place_free_camera(place);
    chunk_face_culling = chunk_visibility_culling = face_culling;
    const bool program_built = fog_shader;
    fog_shader = program_built && fog_program;
    for(auto _ : state) {
        display(1.0F / 60.0F);
        window_update();
        glFinish();
    }
    chunk_face_culling = chunk_visibility_culling = true;
    fog_shader = program_built;
    state.counters["quads"] = chunk_drawn_quads();
    state.counters["chunks"] = chunk_drawn_chunks();
    state.counters["fps"] = benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
    struct chunk_memory memory = chunk_memory_in_use();
    state.counters["map_quads"] = memory.quads;
    state.counters["mesh_MiB"] = (double)memory.mesh_bytes / (1024.0 * 1024.0);
    state.counters["texture_MiB"] = (double)memory.texture_bytes / (1024.0 * 1024.0);
}

// The chunks' fog from the fog program and from the gradient texture in
// turns, frame by frame, in the standard views of the merged builder: on a
// shared machine the load drifts between separate runs by more than the
// difference, while neighbouring frames see the same load. The counters
// are each way's mean frame (drawn and finished) in ms. With `kinds`, the
// turns are the assembly programs' and the GLSL programs' instead.
void fog_paired_view(benchmark::State& state, int width, int height, int place, bool kinds = false) {
    if(!start_client() || !window_at(width, height) || !driver_multitexture || !fog_shader ||
       (kinds && !fog_assembly)) {
        state.SkipWithError("needs a display of that size, a second texture unit and the fog programs");
        return;
    }
    mesh_whole_map(MERGED);
    place_free_camera(place);
    double ms[2] = {0.0, 0.0};
    long frames = 0;
    for(auto _ : state) {
        int way = (int)(frames++ & 1);
        if(kinds)
            fog_assembly = way == 1;
        else
            fog_shader = way == 1;
        auto started = std::chrono::steady_clock::now();
        display(1.0F / 60.0F);
        window_update();
        glFinish();
        ms[way] += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    }
    fog_shader = true;
    fog_assembly = true;
    double each = (double)(frames / 2 > 0 ? frames / 2 : 1);
    state.counters[kinds ? "assembly_ms" : "program_ms"] = ms[1] / each;
    state.counters[kinds ? "glsl_ms" : "texture_ms"] = ms[0] / each;
}

// The first frame that fogs chunks, which builds the fog programs of one
// kind (`assembly` or GLSL), in the merged builder's ground view: build_ms
// is the build alone, first_frame_ms that frame with it (the renderer
// translates the programs for its own code when they first draw), next_ms
// the frame after, all of the first iteration, since only the first GLSL
// build in a process pays for the compiler's start (run each kind in a
// process of its own for that figure). The *_again counters are the means
// of the later iterations, which delete the programs and build them again.
void fog_first_frame(benchmark::State& state, bool assembly) {
    if(!start_client() || !window_at(800, 600) || !driver_multitexture || !fog_shader || (assembly && !fog_assembly)) {
        state.SkipWithError("needs a display, a second texture unit and the fog programs");
        return;
    }
    mesh_whole_map(MERGED);
    place_free_camera(GROUND);
    auto frame = [] {
        auto started = std::chrono::steady_clock::now();
        display(1.0F / 60.0F);
        window_update();
        glFinish();
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    };
    // Everything else drawn once first, with the texture fog: the first
    // frame then differs from the next only by the programs.
    fog_shader = false;
    frame();
    frame();
    fog_shader = true;
    double first[3] = {}, again[3] = {};
    long runs = 0;
    for(auto _ : state) {
        fog_release();
        fog_assembly = assembly;
        auto started = std::chrono::steady_clock::now();
        bool built = fog_ready();
        double build = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
        if(!built || fog_assembly != assembly) {
            state.SkipWithError("the programs did not build");
            break;
        }
        double sample[3] = {build, frame(), frame()};
        for(int k = 0; k < 3; k++)
            (runs == 0 ? first : again)[k] += sample[k];
        runs++;
    }
    fog_assembly = true;
    const char* names[3] = {"build_ms", "first_frame_ms", "next_ms"};
    for(int k = 0; k < 3; k++) {
        state.counters[names[k]] = first[k];
        state.counters[std::string(names[k]) + "_again"] = runs > 1 ? again[k] / (double)(runs - 1) : 0.0;
    }
}

// The standard view with a full particle pool and a full tracer pool in
// front of the camera, refilled before every frame, stepped as the frame
// loop does; `with` bit 0 the particles, bit 1 the tracers.
void effects_view(benchmark::State& state, int with) {
    if(!start_client()) {
        state.SkipWithError("needs a display");
        return;
    }
    if(!window_at(800, 600)) {
        state.SkipWithError("needs a display");
        return;
    }
    mesh_whole_map(GREEDY);
    camera_mode = VIEW_FREE;
    camera_x = 256.0F;
    camera_y = 60.0F;
    camera_z = 256.0F;
    camera_rot_x = 1.79F;
    camera_rot_y = 2.04F;
    camera_free_velocity = {0, 0, 0};
    particle_init();
    tracer_init();
    for(auto _ : state) {
        if(with & 1)
            particle_spawn_burst(0x0000FFu, 262.0F, 58.0F, 253.0F, 4.0F, 1.0F, PARTICLE_POOL, 0.1F, 0.3F);
        if(with & 2) {
            for(int k = tracer_count_active(); k < TRACER_POOL; k++)
                tracer_spawn(k % 3, 262.0F, 58.0F + (float)(k % 16) * 0.2F, 250.0F + (float)(k % 40) * 0.2F,
                             0.01F, 0.0F, 0.0F);
        }
        display(1.0F / 60.0F);
        particle_step_all(1.0F / 60.0F);
        window_update();
        glFinish();
    }
    state.counters["particles"] = particle_count_active();
    state.counters["tracers"] = tracer_count_active();
    state.counters["fps"] = benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
    particle_init();
    tracer_init();
}

// A /proc/self/status field in kB, or -1.
long self_status_kb(const char* field) {
    FILE* f = fopen("/proc/self/status", "r");
    if(!f)
        return -1;
    char line[256];
    long value = -1;
    size_t n = strlen(field);
    while(fgets(line, sizeof(line), f))
        if(strncmp(line, field, n) == 0 && line[n] == ':')
            value = atol(line + n + 1);
    fclose(f);
    return value;
}

// What the whole map's meshes cost in resident memory once uploaded and
// drawn, against the bytes handed to GL: everything is released and
// trimmed first, the map meshed and uploaded with the given builder, a few
// frames drawn at the overview, then trimmed again (the workers' buffers
// given back by a release without the meshes would be ideal, but the
// release drops both; the workers keep at most a few chunks' worth).
// Counters in MiB: resident growth, bytes handed to GL (vertex data and
// colour textures), and the difference (the driver's own copies and
// bookkeeping, the heap's slack).
void mesh_memory(benchmark::State& state, int builder) {
    if(!start_client() || !window_at(800, 600)) {
        state.SkipWithError("needs a display");
        return;
    }
    if(builder == MERGED && !driver_multitexture) {
        state.SkipWithError("no second texture unit");
        return;
    }
    camera_mode = VIEW_FREE;
    camera_x = 256.0F;
    camera_y = 60.0F;
    camera_z = 256.0F;
    camera_rot_x = 1.79F;
    camera_rot_y = 2.04F;
    camera_free_velocity = {0, 0, 0};
    double growth = 0.0, upload_growth = 0.0, handed = 0.0;
    for(auto _ : state) {
        chunk_release_all();
        for(int k = 0; k < 3; k++) {
            display(1.0F / 60.0F);
            window_update();
        }
        glFinish();
        malloc_trim(0);
        long before = self_status_kb("VmRSS");
        mesh_whole_map(builder);
        glFinish();
        malloc_trim(0);
        long uploaded = self_status_kb("VmRSS");
        for(int k = 0; k < 3; k++) {
            display(1.0F / 60.0F);
            window_update();
        }
        glFinish();
        malloc_trim(0);
        long after = self_status_kb("VmRSS");
        struct chunk_memory memory = chunk_memory_in_use();
        growth = (double)(after - before) / 1024.0;
        upload_growth = (double)(uploaded - before) / 1024.0;
        handed = (double)(memory.mesh_bytes + memory.texture_bytes) / (1024.0 * 1024.0);
    }
    state.counters["rss_growth_MiB"] = growth;
    state.counters["upload_growth_MiB"] = upload_growth;
    state.counters["handed_MiB"] = handed;
    state.counters["overhead_MiB"] = growth - handed;
    // What the frames submitted: the drawing's share of the growth follows it.
    state.counters["drawn_quads"] = chunk_drawn_quads();
}

// Chunks whose draw passes any sample in the frame, by occlusion queries
// around each chunk draw: nearest first, so at most that many chunks add
// pixels to the finished frame (a later, nearer draw may cover some).
struct chunk_queries {
    PFNGLGENQUERIESPROC gen = (PFNGLGENQUERIESPROC)window_proc_address("glGenQueries");
    PFNGLBEGINQUERYPROC begin = (PFNGLBEGINQUERYPROC)window_proc_address("glBeginQuery");
    PFNGLENDQUERYPROC end = (PFNGLENDQUERYPROC)window_proc_address("glEndQuery");
    PFNGLGETQUERYOBJECTUIVPROC get = (PFNGLGETQUERYOBJECTUIVPROC)window_proc_address("glGetQueryObjectuiv");
    PFNGLDELETEQUERIESPROC remove = (PFNGLDELETEQUERIESPROC)window_proc_address("glDeleteQueries");
    std::vector<GLuint> ids;
    bool open = false;
};
chunk_queries* queries;

int chunks_adding_pixels(void) {
    chunk_queries q;
    if(!q.gen || !q.begin || !q.end || !q.get || !q.remove)
        return -1;
    queries = &q;
    chunk_draw_listener = [](int index) {
        if(queries->open)
            queries->end(GL_SAMPLES_PASSED);
        queries->open = index >= 0;
        if(index < 0)
            return;
        GLuint id;
        queries->gen(1, &id);
        queries->ids.push_back(id);
        queries->begin(GL_SAMPLES_PASSED, id);
    };
    display(0.0F);
    window_update();
    chunk_draw_listener = nullptr;
    int n = 0;
    for(GLuint id : q.ids) {
        GLuint samples = 0;
        q.get(id, GL_QUERY_RESULT, &samples);
        n += samples > 0;
        q.remove(1, &id);
    }
    return n;
}

// The views of a match on the generated map, the match's HUD over them:
// standing on the ground, turning there (a whole turn every 2 seconds),
// with the big map open, and the team choice's overview straight down on
// the map's middle.
enum { STANDING, TURNING, BIG_MAP, TEAM_CHOICE };

void set_match(int view) {
    players_clear_all();
    local_player_id = 0;
    gamestate.gamemode = GAMEMODE_CTF;
    struct player* p = &players[0];
    p->connected = 1;
    p->team = TEAM_FIRST;
    // The local player, let go just above the ground, seen through its
    // eyes once it has landed.
    p->alive = 1;
    p->pos = p->smooth_pos = {200.5F, ground_eye(200.5F, 180.5F) + 0.75F, 180.5F};
    p->orientation = {1.0F, 0.0F, 0.0F};
    camera_mode = view == TEAM_CHOICE ? VIEW_OVERVIEW : VIEW_FIRST_PERSON;
    screen_state = view == TEAM_CHOICE ? SCREEN_TEAM_SELECT : SCREEN_NONE;
    camera_rot_x = 1.62F;
    camera_rot_y = 0.6F;
    binding_state[BINDING_VIEW_MAP] = view == BIG_MAP;
    hud_active = &hud_ingame;
}

// Counters: what the last frame submitted, the slabs the visibility test
// drew into its buffer, and how many of the chunks in view add pixels at
// most.
void match_view(benchmark::State& state, int view, int width, int height, bool culling, bool reuse = true) {
    display_world_reuse = reuse;
    if(!start_client() || !window_at(width, height)) {
        state.SkipWithError("needs a display of that size");
        return;
    }
    mesh_whole_map(driver_multitexture ? MERGED : NAIVE);
    set_match(view);
    chunk_face_culling = chunk_visibility_culling = culling;
    // A second for the player to land on the ground.
    for(int k = 0; k < 60; k++)
        display(1.0F / 60.0F);
    for(auto _ : state) {
        if(view == TURNING)
            camera_rot_y = fmodf(camera_rot_y + 3.14159265F / 60.0F, 6.2831853F);
        display(1.0F / 60.0F);
        window_update();
        glFinish();
    }
    state.counters["quads"] = chunk_drawn_quads();
    state.counters["chunks"] = chunk_drawn_chunks();
    state.counters["slabs"] = culling ? visibility_last_counts().slabs : 0;
    state.counters["fps"] = benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
    chunk_face_culling = chunk_visibility_culling = false;
    state.counters["chunks_adding_pixels"] = chunks_adding_pixels();
    chunk_face_culling = chunk_visibility_culling = true;
    binding_state[BINDING_VIEW_MAP] = 0;
    screen_state = SCREEN_NONE;
    players_clear_all();
    hud_active = &world_only;
    display_world_reuse = true;
}

} // namespace

BENCHMARK_CAPTURE(effects_view, without, 0)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
BENCHMARK_CAPTURE(effects_view, with_8192_particles, 1)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
BENCHMARK_CAPTURE(effects_view, with_1280_tracers, 2)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
BENCHMARK_CAPTURE(effects_view, with_8192_particles_1280_tracers, 3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(3.0);
BENCHMARK_CAPTURE(mesh_memory, naive, NAIVE)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK_CAPTURE(mesh_memory, greedy, GREEDY)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK_CAPTURE(mesh_memory, merged, MERGED)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK_CAPTURE(fog_paired_view, overview, 800, 600, OVERVIEW)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(6.0);
BENCHMARK_CAPTURE(fog_paired_view, ground, 800, 600, GROUND)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(6.0);
BENCHMARK_CAPTURE(fog_paired_view, overview_1080p, 1920, 1080, OVERVIEW)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(6.0);
BENCHMARK_CAPTURE(fog_paired_view, ground_1080p, 1920, 1080, GROUND)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(6.0);
// The assembly fog programs against the GLSL ones, frame by frame.
BENCHMARK_CAPTURE(fog_paired_view, kinds_overview, 800, 600, OVERVIEW, true)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(6.0);
BENCHMARK_CAPTURE(fog_paired_view, kinds_ground, 800, 600, GROUND, true)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(6.0);
BENCHMARK_CAPTURE(fog_paired_view, kinds_ground_1080p, 1920, 1080, GROUND, true)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(6.0);
BENCHMARK_CAPTURE(fog_first_frame, assembly, true)->Unit(benchmark::kMillisecond)->Iterations(6);
BENCHMARK_CAPTURE(fog_first_frame, glsl, false)->Unit(benchmark::kMillisecond)->Iterations(6);
// Each view with every face of every chunk in the frustum submitted (as
// before any culling, "_all_faces"), and with the directions facing away
// and the hidden chunks left out.
// CPU time is the whole process's: the renderer's own threads draw.
#define STANDARD_VIEW(name, ...)                         \
    BENCHMARK_CAPTURE(standard_view, name, __VA_ARGS__) \
        ->Unit(benchmark::kMillisecond)                 \
        ->UseRealTime()                                 \
        ->MeasureProcessCPUTime()                       \
        ->MinTime(3.0)
STANDARD_VIEW(naive, NAIVE, 800, 600, OVERVIEW, true);
STANDARD_VIEW(naive_all_faces, NAIVE, 800, 600, OVERVIEW, false);
STANDARD_VIEW(greedy, GREEDY, 800, 600, OVERVIEW, true);
STANDARD_VIEW(greedy_all_faces, GREEDY, 800, 600, OVERVIEW, false);
STANDARD_VIEW(merged, MERGED, 800, 600, OVERVIEW, true);
STANDARD_VIEW(merged_all_faces, MERGED, 800, 600, OVERVIEW, false);
STANDARD_VIEW(merged_ground, MERGED, 800, 600, GROUND, true);
STANDARD_VIEW(merged_ground_all_faces, MERGED, 800, 600, GROUND, false);
// The chunks' fog from the gradient texture on a unit of its own, as on a
// driver without GLSL ("_texture_fog").
STANDARD_VIEW(naive_texture_fog, NAIVE, 800, 600, OVERVIEW, true, false);
STANDARD_VIEW(merged_texture_fog, MERGED, 800, 600, OVERVIEW, true, false);
STANDARD_VIEW(merged_ground_texture_fog, MERGED, 800, 600, GROUND, true, false);
STANDARD_VIEW(merged_1080p_texture_fog, MERGED, 1920, 1080, OVERVIEW, true, false);
STANDARD_VIEW(merged_ground_1080p_texture_fog, MERGED, 1920, 1080, GROUND, true, false);
STANDARD_VIEW(naive_1080p, NAIVE, 1920, 1080, OVERVIEW, true);
STANDARD_VIEW(merged_1080p, MERGED, 1920, 1080, OVERVIEW, true);
STANDARD_VIEW(merged_1080p_all_faces, MERGED, 1920, 1080, OVERVIEW, false);
STANDARD_VIEW(merged_ground_1080p, MERGED, 1920, 1080, GROUND, true);
STANDARD_VIEW(merged_ground_1080p_all_faces, MERGED, 1920, 1080, GROUND, false);
// The match's views as drawn before any culling or keeping of the
// overview's picture ("_unculled"), and with all of them.
#define MATCH_VIEW(name, ...)                         \
    BENCHMARK_CAPTURE(match_view, name, __VA_ARGS__) \
        ->Unit(benchmark::kMillisecond)              \
        ->UseRealTime()                              \
        ->MeasureProcessCPUTime()                    \
        ->MinTime(3.0)
MATCH_VIEW(standing, STANDING, 800, 600, true);
MATCH_VIEW(standing_unculled, STANDING, 800, 600, false);
MATCH_VIEW(turning, TURNING, 800, 600, true);
MATCH_VIEW(turning_unculled, TURNING, 800, 600, false);
MATCH_VIEW(big_map, BIG_MAP, 800, 600, true);
MATCH_VIEW(big_map_unculled, BIG_MAP, 800, 600, false);
MATCH_VIEW(team_choice, TEAM_CHOICE, 800, 600, true);
MATCH_VIEW(team_choice_unculled, TEAM_CHOICE, 800, 600, false, false);
// The overview's chunks drawn afresh every frame instead of kept.
MATCH_VIEW(team_choice_redrawn, TEAM_CHOICE, 800, 600, true, false);
MATCH_VIEW(standing_1080p, STANDING, 1920, 1080, true);
MATCH_VIEW(standing_1080p_unculled, STANDING, 1920, 1080, false);
