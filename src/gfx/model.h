#pragma once
// KV6 voxel models: players, tools, casings, tracers and the objectives.
//
// kv6_init reads the 21 model files once at start-up. Each model keeps its
// surface voxels and turns them into lit quad meshes the first time it is
// drawn: three colour variants, in which voxels painted pure black in the
// file take team 1's colour, team 2's colour or stay black. One model
// (model_block, the block in the player's hand) is recoloured on the CPU at
// every draw instead.
//
// Decoding (kv6_load) and mesh filling (kv6_mesh_fill) touch no GL and may be
// called from any thread on models nobody else uses; everything that draws or
// builds meshes (kv6_render, kv6_rebuild_complete, kv6_calclight) is main
// thread only, with the GL context current. Models are never unloaded.

#include <cstddef>
#include <cstdint>

#include "glx.h"


// "Kvxl" read as a little-endian uint32.
#define KV6_MAGIC 0x6C78764Bu

// Model-space geometry of voxel (x, y, z): X = scale (x - xpiv),
// Y = scale (z - zpiv), Z = scale (y - ypiv); Y is up, Z is the model's
// forward axis once the drawing code has pointed it.
struct kv6_voxel {
    uint16_t x;
    uint16_t y;
    uint16_t z; // grows upwards (the file's z grows downwards)
    uint8_t visfaces; // KV6_FACE_* bits
    uint32_t color; // normal index << 24 | red << 16 | green << 8 | blue
};

// Visible-face bits of kv6_voxel.visfaces.
enum {
    KV6_FACE_X = 0x01, // towards x - 1
    KV6_FACE_XH = 0x02, // towards x + 1
    KV6_FACE_Z = 0x04, // towards y - 1 (model Z)
    KV6_FACE_ZH = 0x08, // towards y + 1
    KV6_FACE_TOP = 0x10, // towards z + 1 (up)
    KV6_FACE_BOTTOM = 0x20, // towards z - 1
};

struct kv6_model {
    uint16_t xsiz, ysiz, zsiz;
    float xpiv, ypiv;
    float zpiv; // zsiz - the file's zpivot, so that it counts upwards too
    uint8_t has_display_list; // the meshes are built
    uint8_t colorize; // recoloured from red, green, blue at every draw
    struct glx_displaylist display_list[3]; // variants 0, 1, 2 (not colorize)
    struct kv6_voxel* voxels; // owned; null when empty
    int32_t voxel_count;
    float scale; // world size of one voxel
    // Kept mesh of a colorize model (variant 2): colours are 4 bytes a vertex
    // followed by a second copy of the base colours; 3 floats and 3 bytes a
    // vertex for vertices and normals. Owned; null otherwise.
    uint8_t* colors;
    float* vertices;
    int8_t* normals;
    int32_t size; // vertices in the kept mesh
    // Recolour factors of a colorize model, channel / 255, set before drawing.
    float red, green, blue;
};

// In load order.
extern struct kv6_model model_playerdead;
extern struct kv6_model model_playerhead;
extern struct kv6_model model_playertorso;
extern struct kv6_model model_playertorsoc;
extern struct kv6_model model_playerarms;
extern struct kv6_model model_playerleg;
extern struct kv6_model model_playerlegc;
extern struct kv6_model model_intel;
extern struct kv6_model model_cp;
extern struct kv6_model model_semi;
extern struct kv6_model model_smg;
extern struct kv6_model model_shotgun;
extern struct kv6_model model_spade;
extern struct kv6_model model_block;
extern struct kv6_model model_grenade;
extern struct kv6_model model_semi_tracer;
extern struct kv6_model model_smg_tracer;
extern struct kv6_model model_shotgun_tracer;
extern struct kv6_model model_semi_casing;
extern struct kv6_model model_smg_casing;
extern struct kv6_model model_shotgun_casing;

#define KV6_MODEL_COUNT 21

// One row of the model table: the record, its file (relative to the run
// directory), the world size of a voxel and whether it carries team colour.
struct kv6_model_entry {
    struct kv6_model* model;
    const char* file;
    float scale;
    bool team_colored;
};
extern const struct kv6_model_entry kv6_models[KV6_MODEL_COUNT];
// Builds the meshes of every listed model not built yet. kv6_render builds
// a model's meshes where it is first drawn and draws it from the next
// frame on, so a picture drawn after frames that drew nothing (a jump in a
// replay, a video frame) calls this first to show the models as frames
// drawn one after another would.
void kv6_build_all(void);

// Unit normals indexed by a voxel's normal index (color >> 24); filled
// before main runs, read-only afterwards.
extern float kv6_normals[256][3];

// Loads every model of the table from the working directory. A file that is
// missing, refused (not a regular file, too large) or of another magic
// leaves its model empty, with a warning. Call once at start-up; needs no GL context.
void kv6_init(void);

// Parses a KV6 image of `size` bytes into the model, replacing its voxels
// (size, pivots and voxels; flags and scale are left alone). The caller has
// checked the magic. A file too short for the counts it declares loads as an
// empty model with a warning, never read past its end. Returns whether the
// model was loaded. The caller keeps the data.
bool kv6_load(struct kv6_model* model, const void* data, size_t size);

// The most vertices one voxel can produce (6 faces of 4 corners).
#define KV6_VERTICES_PER_VOXEL 24
// Fills one colour variant of the model's mesh into caller-owned arrays of
// room for voxel_count x KV6_VERTICES_PER_VOXEL vertices (colours 4 bytes,
// vertices 3 floats, normals 3 bytes a vertex). Voxels whose colour is pure
// black take (team_red, team_green, team_blue) x 0.75. Returns the vertex
// count. No GL.
int kv6_mesh_fill(const struct kv6_model* model, uint8_t team_red, uint8_t team_green, uint8_t team_blue,
                  uint8_t* colors, float* vertices, int8_t* normals);

// First call on a model builds its meshes and draws nothing; later calls draw
// variant team mod 3 (0 team 1, 1 team 2, 2 black) at the uploaded
// modelview, lit by light 0.
void kv6_render(struct kv6_model* model, uint8_t team);
// Drops the meshes of the team-coloured models so that the next kv6_render
// builds them again with the current team colours.
void kv6_rebuild_complete(void);
// The colour of team 0 or 1 (the match's, as the server announces it) that
// variant `team` of the team-coloured models takes; black until set. A new
// colour drops their meshes (kv6_rebuild_complete). Main thread, GL context
// current when a mesh was built.
void kv6_team_color(int team, uint8_t red, uint8_t green, uint8_t blue);
// Sets light 0's ambient and diffuse colour from the sunlight at that block
// (world axes); a negative coordinate gives the default 0.5.
void kv6_calclight(int32_t x, int32_t y, int32_t z);
// The model's box through the current matrix (matrix_current), as the
// axis-aligned box spanning its 8 transformed corners.
void kv6_bounds(const struct kv6_model* model, float min[3], float max[3]);
