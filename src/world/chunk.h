#pragma once
// Chunk meshes: the map cut into 32 x 32 chunks of 16 x 16 columns (full
// height), meshed into coloured quads by up to three worker threads and
// uploaded by the main thread, nearest to the camera first.
//
// Threads and locks. Up to four threads meet here: the main thread, which
// owns the chunk records and every GL object, and the workers.
//   - The hand-over record (the rebuild queue, which chunks are being built,
//     the finished meshes waiting for upload and the free result slots) is
//     guarded by one pipeline mutex. Workers sleep on its condition
//     variable until a job and a free result slot are there, take the
//     queued chunk nearest to the camera, build it and put the result in
//     the upload list; the main thread queues chunks and, once a frame,
//     uploads finished meshes until its time budget is spent.
//   - A worker never reads the shared block store while it meshes: it first
//     copies what the builders read of its chunk and the columns around it
//     (struct chunk_copy, one column lock at a time) and meshes from that
//     copy.
//   - map_minimap is written by the workers and read by the main thread
//     under chunk_minimap_lock.
// No thread ever holds two of these locks at once: the pipeline mutex is
// released before a copy, a build, a minimap write or a GL upload, and a
// copy holds one column lock at a time. A map load, which owns the whole
// store through its gate (map.h), takes none of these meanwhile and waits
// only for held columns, which a copy gives back without waiting for
// anything. So no cycle of waits can form.
//
// A chunk is built by at most one worker at a time and its results are
// uploaded in the order they were built; a chunk queued again while it is
// being built waits for that build and is then built again, so the last
// mesh uploaded is always made from the newest blocks.

#include <cstdint>
#include <mutex>

#include "glx.h"
#include "map.h"
#include "visibility.h"

#define CHUNK_SIZE 16
// Chunks along x and along z.
#define CHUNKS_PER_SIDE (map_size_x / CHUNK_SIZE)
#define CHUNK_COUNT (CHUNKS_PER_SIDE * CHUNKS_PER_SIDE)
// Worker threads at most (and worker records).
#define CHUNK_WORKERS 3

// Index cz * CHUNKS_PER_SIDE + cx; covers blocks x = 16 cx .. 16 cx + 15 and
// z = 16 cz .. 16 cz + 15. Main thread only.
struct chunk {
    struct glx_displaylist display_list; // of kind `kind`
    // The mesh's quads lie grouped by face direction (FACE_*, below):
    // face_count[f] vertices from face_first[f]. face_plane[f] is the
    // plane nearest the camera's side any face of the group lies in: the
    // smallest coordinate for faces towards +x, +z and up, the largest for
    // -x, -z and down; a camera on the other side of it (or in it) sees no
    // face of the group.
    int32_t face_first[6], face_count[6];
    int16_t face_plane[6];
    int32_t max_height; // highest solid y + 1 at the last mesh (culling)
    uint8_t created;    // display_list exists
    uint8_t kind;       // GLX_DISPLAYLIST_NORMAL, or _TEXTURED (chunk_merged)
    uint32_t texture;   // the colours of a textured mesh; 0 until needed
    int32_t texture_height; // its texels along t (CHUNK_TEXTURE_WIDTH along s)
    struct visibility_chunk visibility; // of the last mesh uploaded
};
extern struct chunk chunks[CHUNK_COUNT];

// The private copy a builder meshes from: the colours of the chunk's own
// 16 x 16 columns and, as bit masks of heights, just what the builders need
// of the columns around them: air beside the chunk on its four sides (the
// neighbours across the map's edges where it touches them) for the faces,
// and solid blocks in the CHUNK_COPY_BEHIND rows towards -z (none outside
// the map) for the sunlight shade. Made by chunk_build; a builder reads
// only this, never the store.
#define CHUNK_COPY_BEHIND 9
struct chunk_copy {
    // Column (lx, lz) at blocks[(lz * CHUNK_SIZE + lx) * map_size_y], y up.
    uint32_t blocks[CHUNK_SIZE * CHUNK_SIZE * map_size_y];
    // Bit y set where column (lx, lz) holds air, at air[lz + 1][lx + 1] for
    // the chunk's own columns and the four sides (lx or lz = -1 or 16). The
    // four corners are all air: no builder looks there.
    uint64_t air[CHUNK_SIZE + 2][CHUNK_SIZE + 2];
    // Bit y set where column (lx, lz) holds a solid block, at
    // solid[lz + CHUNK_COPY_BEHIND][lx] for lz = -9 .. 15; 0 outside the map.
    uint64_t solid[CHUNK_COPY_BEHIND + CHUNK_SIZE][CHUNK_SIZE];
};

// The colours of column (lx, lz) of the copy, lx and lz in 0..15.
inline const uint32_t* chunk_copy_column(const struct chunk_copy* copy, int lx, int lz) {
    return copy->blocks + (lz * CHUNK_SIZE + lx) * map_size_y;
}
// The sunlight factor of block (lx, y, lz) of the copy, equal to
// map_sunblock of the block in the store the copy was made from.
float chunk_copy_sunlight(const struct chunk_copy* copy, int lx, int y, int lz);

// Face directions, in the order the naive builder emits them.
enum {
    FACE_ZN = 0, // towards -z
    FACE_ZP = 1,
    FACE_XN = 2,
    FACE_XP = 3,
    FACE_TOP = 4,
    FACE_BOTTOM = 5,
};

struct chunk_worker;
// A mesh builder: fills the worker's result (vertices, colours, size,
// max_height, minimap) from worker->copy for the chunk at worker->x,
// worker->z.
// Both builders share this signature so that tests and benchmarks can run
// them side by side.
typedef void (*chunk_builder)(struct chunk_worker* worker);

// A worker's job and its result, and the builders' scratch. A worker
// thread owns its record; tests and benchmarks build with records of their
// own.
struct chunk_worker {
    int32_t chunk;      // index of the chunk being built
    int32_t x, z;       // block coordinates of its corner
    chunk_builder builder; // chosen by the main thread (the setting)
    int16_t* vertices;  // 3 x int16 per vertex, absolute block coordinates
    uint8_t* colours;   // 3 x uint8 (red, green, blue) per vertex
    int32_t size;       // vertices in the result, 4 per quad
    int32_t max_height; // highest solid y + 1
    int32_t capacity;   // quads the buffers hold
    struct chunk_copy* copy; // the private copy, made by chunk_build
    int32_t kind;       // GLX_DISPLAYLIST_NORMAL, or _TEXTURED: then the
                        // merged builder's fields below complete the result
    float* texcoords;   // 2 x float per vertex (s, t)
    uint8_t* texels;    // CHUNK_TEXTURE_WIDTH x texture_height RGB texels
    int32_t texture_height;
    int32_t texcoord_capacity; // quads texcoords holds
    int32_t texel_capacity;    // rows texels holds
    uint32_t* scratch;         // merged builder scratch, never handed over
    int32_t scratch_capacity;  // quads it holds
    // After chunk_build the quads lie grouped by direction, as in struct
    // chunk (face_first, face_count, face_plane there).
    int32_t face_first[6], face_count[6];
    int16_t face_plane[6];
    struct visibility_chunk visibility; // measured by chunk_build
    // Builder scratch: per column and face, the heights where it is exposed.
    uint64_t faces[6][CHUNK_SIZE * CHUNK_SIZE];
    // Top colour per column (lz * 16 + lx); MAP_AIR: keep the pixel (empty
    // column or grid line).
    uint32_t minimap[CHUNK_SIZE * CHUNK_SIZE];
};

// One quad per exposed block face, shaded by sunlight and by face.
void chunk_generate_naive(struct chunk_worker* worker);
// Equal-coloured exposed faces merged into rectangles, shaded by face only.
void chunk_generate_greedy(struct chunk_worker* worker);

// For the merged builder (chunk_merged.cpp), which shows the naive picture:
// fills worker->faces, max_height and minimap; makes room for `more` quads
// of vertices and colours after those written (out of memory ends the
// process in `builder`'s name); the sunlight-shaded colours (0x00BBGGRR)
// of the blocks of column (lx, lz) at the given heights, into out[y]; the
// naive colour of a face of a block of that shaded colour; the corners of a
// rectangle x..x+sx, y..y+sy, z..z+sz on a face, counter-clockwise from the
// air side.
void chunk_find_faces(struct chunk_worker* worker);
void chunk_reserve(struct chunk_worker* worker, int more, const char* builder);
void chunk_shade_column(const struct chunk_worker* worker, int lx, int lz, uint64_t heights, uint32_t* out);
uint32_t chunk_naive_face_color(uint32_t shaded, int face);
void chunk_face_corners(int face, int x, int y, int z, int sx, int sy, int sz, int16_t out[12]);

// Copies the worker's chunk (worker->x, worker->z) and its border from the
// block store, then runs the builder, groups the quads by direction and
// fills worker->minimap. What a
// worker thread does with a job; tests and benchmarks call it directly on
// a worker record of their own (zero-initialised, no thread). The record
// keeps its buffers for the next call; chunk_worker_free releases them.
void chunk_build(struct chunk_worker* worker, chunk_builder builder);
void chunk_worker_free(struct chunk_worker* worker);

// 512 x 512 RGBA pixels (red first), row z, column x: the top-down colour of
// every column, with white lines on the 64-block grid. Guarded by
// chunk_minimap_lock.
extern uint8_t* map_minimap;
extern std::mutex chunk_minimap_lock;
// Allocates map_minimap, every byte 0xFF (opaque white). Once at start-up,
// before texture_init. Ends the process (FATAL) when out of memory.
void chunk_minimap_init(void);

// Installs the block-edit listener of the map and starts the workers, which
// run until the process ends: chunk_workers_for the cores the process may
// run on. Once, after map_init (a later call does nothing).
void chunk_init(void);
// The same with `workers` threads (1..CHUNK_WORKERS): tests of the
// pipeline run all of them on any machine.
void chunk_init_workers(int workers);
// The workers for a process that may run on `cores` cores: one core stays
// the main thread's, whose frames (drawing, and on a software renderer
// also its vertex work) are what the player waits for. More workers than
// the cores left only take turns with the main thread: on 2 cores, with
// three workers, a mesh upload took up to several times as long while a map
// was meshed, the frames were half as long again, and the whole map
// reached the screen later than with one. At least one, at most
// CHUNK_WORKERS.
int chunk_workers_for(int cores);
// Workers started (0 before chunk_init).
int chunk_worker_count(void);
// Where the camera stands (world x, y, z): the workers take the queued
// chunk nearest to it, and chunk_draw_visible draws around it and nearest
// first, the face directions seen from it. The camera sets it whenever it
// moves (camera_publish); until then the camera's start (256, 60, 256).
// Main thread.
void chunk_view_from(float x, float y, float z);
// Marks the chunk holding block (x, z) (y unused) for rebuilding: the
// chunks marked during a frame are queued together by the next
// chunk_update_all (or chunk_all_done, chunk_queue_length), an index once.
// Main thread.
void chunk_block_update(int x, int y, int z);
// Queues all chunks, after a map has been decoded. Main thread.
void chunk_rebuild_all(void);
// Per frame, before the world is drawn: tells the workers where the camera
// is (chunk_view_from; they take the queued chunk nearest to it) and which
// builder the settings choose, and uploads finished meshes, oldest first,
// until the upload budget of the frame is spent (at least one when there is
// one). Of chunks within the drawing range it uploads CHUNK_FIRST_DRAWS at
// most and holds the rest back, in order, for the next frames: the frame
// that uploads a mesh draws it for the first time, which costs the
// renderer several times a later draw, so a whole map arriving at once
// would otherwise be one long frame. Those out of range go on meanwhile.
// Main thread, GL context current.
void chunk_update_all(void);
// The main thread's time for uploads per frame: 4 ms, a quarter of a
// 60 Hz frame, or a quarter of the last frame's time outside its uploads
// where frames are slower. While a whole map is on its way (from
// chunk_rebuild_all until every chunk shows its mesh) up to half of it, as
// far as the frame stays within CHUNK_ARRIVAL_FRAME. A whole map's meshes
// reach the screen within a few frames on any machine, and a frame that
// uploads is at most a quarter longer than one that does not (half while
// a map arrives: on 2 cores the whole map was on screen about 30 ms
// sooner).
constexpr double CHUNK_UPLOAD_BUDGET = 0.004;
#define CHUNK_FIRST_DRAWS 64
constexpr double CHUNK_UPLOAD_SHARE = 0.25;
constexpr double CHUNK_ARRIVAL_SHARE_FACTOR = 2.0;
// The frame length the larger share stops at: 50 ms is the longest a join
// frame may take, less room for the first draws of the new meshes.
constexpr double CHUNK_ARRIVAL_FRAME = 0.040;
// Changes the budget to max(seconds, share x the last frame's time outside
// its uploads), the share doubled while a map arrives (tests: 0 and 0
// upload exactly one mesh per frame).
void chunk_set_upload_budget(double seconds, double share);
// Called on the main thread after each mesh upload with the chunk's index;
// nullptr (the start value) for none.
extern void (*chunk_upload_listener)(int index);
// true: the workers take no new job (those they have they finish), so what
// the main thread queues stays queued; false lets them go on. For tests of
// the queue itself. Main thread.
void chunk_hold_workers(bool held);
// Chunks still waiting for a worker.
int chunk_queue_length(void);
// Meshes uploaded since start-up.
int chunk_upload_count(void);
// Changes whenever what chunk_draw_visible can draw changes: a mesh
// uploaded or every mesh released.
uint32_t chunk_meshes_generation(void);
// Finished meshes that can wait for upload at once; a worker with no free
// slot waits for the main thread. A quarter of the map: while the main
// thread draws a frame the workers mesh ahead, enough for the next frame's
// whole upload budget.
#define CHUNK_RESULT_SLOTS 256
// No chunk marked, queued or being built, and no mesh waiting for upload
// (it queues what was marked). Main thread.
bool chunk_all_done(void);
// Meshes and uploads until chunk_all_done or `seconds` have passed: a
// picture that must not depend on how fast the workers are (a saved frame,
// a video frame) waits for every queued chunk first.
void chunk_settle(double seconds);
// Forgets every mesh: the queue and the finished meshes are dropped (builds
// under way are waited for), every chunk's GL objects are deleted and the
// freed heap goes back to the system. Nothing is drawn until chunks are
// queued again (a map load queues them all). For leaving a match. Main
// thread, GL context current.
void chunk_release_all(void);

// Draws every chunk, and the wrapped copies beyond the map's edges, that lies
// within the render distance and the view frustum, nearest first, and of
// each only the face directions the camera can see (with
// chunk_face_culling), leaving out the chunks the ones before it hide
// (with chunk_visibility_culling, visibility.h). Needs frustum_update for
// this frame and matrix_model selected. Returns the quads submitted.
int chunk_draw_visible(void);
// The chunks that got their first mesh since chunk_added_mark, for a
// picture of all chunks kept from that moment (a still camera while a map
// arrives): drawn over it, they give the picture chunk_draw_visible would.
// chunk_added_mark starts anew from the meshes there are now.
// chunk_added_only is true while every mesh uploaded since the mark was the
// first of its chunk since then (no chunk the kept picture shows changed,
// none was released). chunk_draw_added draws those chunks, as
// chunk_draw_visible would (with every chunk in the frustum drawn: none is
// left out as hidden), and returns the quads submitted. Main thread.
void chunk_added_mark(void);
// From chunk_rebuild_all until every chunk shows its mesh.
bool chunk_map_arriving(void);
bool chunk_added_only(void);
int chunk_draw_added(void);
// true (the start value): chunks hidden behind the solid slabs of nearer
// drawn chunks are not submitted; false submits every chunk in the frustum
// (benchmarks and tests compare the two). The picture is the same.
extern bool chunk_visibility_culling;
// true (the start value): only chunks with a column nearer than the render
// distance are drawn (the fog hides everything beyond it); false submits
// every chunk of the map and its copies in the frustum (tests compare the
// two). The picture is the same but for the last unit where the fog colour
// meets the sky.
extern bool chunk_distance_culling;
// true (the start value): the face directions that face away from the
// camera for a whole chunk are not submitted; false submits every face
// (benchmarks and tests compare the two). The picture is the same: GL culls
// back faces anyway.
extern bool chunk_face_culling;
// The face directions (bit FACE_*) of chunk c that a camera at (x, y, z),
// in the chunk's own coordinates, can see.
int chunk_faces_seen(const struct chunk* c, float x, float y, float z);
// Called by chunk_draw_visible right before each chunk draw with the
// chunk's index, and with -1 after the last; nullptr (the start value) for
// none. Tests and benchmarks count the chunks that add pixels with it.
extern void (*chunk_draw_listener)(int index);
// What the last chunk_draw_visible submitted: quads and chunk draws.
int chunk_drawn_quads(void);
int chunk_drawn_chunks(void);

// The cracks of blocks damaged less than MAP_DAMAGE_SECONDS before `now`
// (the frame clock), darker with more damage; a slot whose block has become
// air is reset. Leaves matrix_model at identity.
void map_damaged_voxels_render(float now);
