// The meshing pipeline as the frame loop drives it: queue, nearest-first
// hand-out to the three workers, uploads into GL meshes and the minimap
// texture.
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <chrono>
#include <set>
#include <thread>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

#include "camera.h"
#include "chunk.h"
#include "config.h"
#include "glx.h"
#include "main.h"
#include "map.h"
#include "texture.h"
#include "window.h"

namespace {

struct Window : ::testing::Environment {
    void SetUp() override {
        config_defaults(&settings);
        settings.xres = 64;
        settings.yres = 64;
        window_init();
        window_set_input(&main_input);
        glx_init();
        map_init();
        chunk_minimap_init();
        texture_create(&texture_minimap, map_size_x, map_size_z, (uint32_t*)map_minimap);
        chunk_init_workers(CHUNK_WORKERS);
    }
};
const auto* window_env = ::testing::AddGlobalTestEnvironment(new Window);

void put(int x, int y, int z, uint32_t color) {
    map_put(x, y, z, color);
}

// Terraces of colour that change every few blocks, so that each chunk has
// a mesh of its own.
void fill_terraces(void) {
    for(int z = 0; z < map_size_z; z++)
        for(int x = 0; x < map_size_x; x++) {
            int h = 3 + (x / 8 + z / 12) % 9;
            for(int y = 0; y < h; y++)
                put(x, y, z, 0x101010u * (uint32_t)(1 + (x / 5 + z / 7 + y) % 12));
        }
}

bool drain(void) {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while(std::chrono::steady_clock::now() < until) {
        chunk_update_all();
        if(chunk_all_done())
            return true;
    }
    return false;
}

struct Mesh {
    int size, max_height;
};

Mesh mesh_of(int index, chunk_builder builder) {
    struct chunk_worker w = {};
    w.x = index % CHUNKS_PER_SIDE * CHUNK_SIZE;
    w.z = index / CHUNKS_PER_SIDE * CHUNK_SIZE;
    chunk_build(&w, builder);
    Mesh m = {w.size, w.max_height};
    chunk_worker_free(&w);
    return m;
}

} // namespace

// One core stays the main thread's; a second init keeps the first set.
TEST(ChunkPipeline, WorkersLeaveTheMainThreadACoreAndStartOnce) {
    const struct {
        int cores, workers;
    } cases[] = {{0, 1}, {1, 1}, {2, 1}, {3, 2}, {4, 3}, {15, 3}, {64, 3}};
    for(const auto& c : cases)
        EXPECT_EQ(chunk_workers_for(c.cores), c.workers) << c.cores << " cores";
    EXPECT_EQ(chunk_worker_count(), CHUNK_WORKERS);
    chunk_init();
    chunk_init_workers(1);
    EXPECT_EQ(chunk_worker_count(), CHUNK_WORKERS);
}

TEST(ChunkPipeline, AChunkIsQueuedOnce) {
    ASSERT_EQ(chunk_queue_length(), 0);
    // Idle workers would take the first job at once.
    chunk_hold_workers(true);
    chunk_block_update(3, 0, 3);
    chunk_block_update(15, 63, 15); // same chunk
    EXPECT_EQ(chunk_queue_length(), 1);
    chunk_block_update(16, 0, 3);
    EXPECT_EQ(chunk_queue_length(), 2);
    chunk_hold_workers(false);
    ASSERT_TRUE(drain());
}

std::vector<int> uploaded;
void record_upload(int index) {
    uploaded.push_back(index);
}

// A flood of edits to one chunk within a frame (a burst of block messages)
// costs it one rebuild: the frame's edits are queued together, never one
// rebuild per edit a worker finished in between.
TEST(ChunkPipeline, ManyEditsOfAChunkInOneFrameCostOneRebuild) {
    ASSERT_TRUE(drain());
    uploaded.clear();
    chunk_upload_listener = record_upload;
    for(int k = 0; k < 2000; k++) {
        map_set(100 + k % 8, 10 + k % 20, 100 + k % 8, k % 2 ? MAP_AIR : 0x405060u);
        if(k % 100 == 0)
            std::this_thread::sleep_for(std::chrono::microseconds(200)); // workers get their turn
    }
    ASSERT_TRUE(drain());
    chunk_upload_listener = nullptr;
    int index = (100 / 16) * CHUNKS_PER_SIDE + 100 / 16;
    EXPECT_EQ(std::count(uploaded.begin(), uploaded.end(), index), 1);
}

// Workers take jobs nearest first, and a worker hands back one result before
// it takes the next job, so when the n-th result (from 0) reaches the upload
// list at most n + CHUNK_WORKERS jobs have been taken: the n-th upload is
// one of the nearest n + CHUNK_WORKERS chunks however the threads run.
TEST(ChunkPipeline, NearestChunksFirstOnePerFrameWithNoBudgetAndTheMeshesOfTheMap) {
    fill_terraces();
    settings.greedy_meshing = 1;
    camera_x = 300.0F;
    camera_z = 410.0F;
    camera_publish();
    std::vector<int> order(CHUNK_COUNT);
    for(int k = 0; k < CHUNK_COUNT; k++)
        order[k] = k;
    auto distance = [](int index) {
        float dx = (float)(index % 32 * 16) - camera_x, dz = (float)(index / 32 * 16) - camera_z;
        return dx * dx + dz * dz;
    };
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return distance(a) < distance(b); });
    std::vector<int> rank(CHUNK_COUNT);
    for(int k = 0; k < CHUNK_COUNT; k++)
        rank[order[k]] = k;

    uploaded.clear();
    chunk_upload_listener = record_upload;
    chunk_set_upload_budget(0.0, 0.0);
    chunk_rebuild_all();
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while(!chunk_all_done() && std::chrono::steady_clock::now() < until) {
        size_t before = uploaded.size();
        chunk_update_all();
        EXPECT_LE(uploaded.size() - before, 1u);
    }
    chunk_set_upload_budget(CHUNK_UPLOAD_BUDGET, CHUNK_UPLOAD_SHARE);
    chunk_upload_listener = nullptr;
    ASSERT_TRUE(chunk_all_done());
    ASSERT_EQ(uploaded.size(), (size_t)CHUNK_COUNT);
    for(size_t n = 0; n < uploaded.size(); n++)
        ASSERT_LT(rank[uploaded[n]], (int)n + CHUNK_WORKERS) << "upload " << n << " is chunk " << uploaded[n];
    for(int k = 0; k < CHUNK_COUNT; k++) {
        Mesh want = mesh_of(k, chunk_generate_greedy);
        ASSERT_TRUE(chunks[k].created);
        EXPECT_EQ(chunks[k].display_list.size, want.size) << k;
        EXPECT_EQ(chunks[k].max_height, want.max_height) << k;
    }
}

// The chunk within the drawing range of the camera, on the wrapping map,
// as the uploads judge it.
bool in_range(int index) {
    float reach = settings.render_distance + 16.0F;
    float dx = std::fabs((float)(index % 32 * 16 + 8) - camera_x), dz = std::fabs((float)(index / 32 * 16 + 8) - camera_z);
    dx = std::min(dx, 512.0F - dx);
    dz = std::min(dz, 512.0F - dz);
    return dx * dx + dz * dz < reach * reach;
}

// A whole map's meshes ready at once (every result slot full): a frame
// uploads CHUNK_FIRST_DRAWS of those in drawing range, each drawn for the
// first time in it, and all the ready ones out of range; the others in
// range follow over the next frames, and every chunk ends with its mesh.
TEST(ChunkPipeline, AFrameUploadsABoundedNumberOfMeshesInRangeAndTheRestOutOfRange) {
    ASSERT_TRUE(drain());
    fill_terraces();
    settings.greedy_meshing = 1;
    const float distance = settings.render_distance;
    // About 150 chunks in range: more than a frame takes of them, fewer
    // than the result slots hold.
    settings.render_distance = 96.0F;
    camera_x = 120.0F;
    camera_z = 30.0F;
    camera_publish();
    int within = 0;
    for(int k = 0; k < CHUNK_COUNT; k++)
        within += in_range(k);
    ASSERT_GT(within, CHUNK_FIRST_DRAWS * 2);
    ASSERT_LT(within, CHUNK_RESULT_SLOTS - 3 * CHUNK_WORKERS);
    chunk_rebuild_all();
    // The workers stop once every result slot holds a mesh for upload.
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while(chunk_queue_length() > CHUNK_COUNT - CHUNK_RESULT_SLOTS && std::chrono::steady_clock::now() < until)
        std::this_thread::yield();
    ASSERT_EQ(chunk_queue_length(), CHUNK_COUNT - CHUNK_RESULT_SLOTS);
    uploaded.clear();
    chunk_upload_listener = record_upload;
    chunk_set_upload_budget(1.0, 0.0);
    std::vector<std::pair<int, int>> frames; // in range, out of range
    while(!chunk_all_done() && std::chrono::steady_clock::now() < until) {
        size_t before = uploaded.size();
        chunk_update_all();
        int seen = 0;
        for(size_t n = before; n < uploaded.size(); n++)
            seen += in_range(uploaded[n]);
        frames.push_back({seen, (int)(uploaded.size() - before) - seen});
        ASSERT_LE(seen, CHUNK_FIRST_DRAWS) << "frame " << frames.size();
    }
    chunk_set_upload_budget(CHUNK_UPLOAD_BUDGET, CHUNK_UPLOAD_SHARE);
    chunk_upload_listener = nullptr;
    settings.render_distance = distance;
    ASSERT_TRUE(chunk_all_done());
    EXPECT_EQ(frames[0].first, CHUNK_FIRST_DRAWS);
    EXPECT_GE(frames[0].second, CHUNK_RESULT_SLOTS - CHUNK_WORKERS - within) << "out of range, not held back";
    std::set<int> distinct(uploaded.begin(), uploaded.end());
    EXPECT_EQ(distinct.size(), (size_t)CHUNK_COUNT);
    EXPECT_EQ(uploaded.size(), (size_t)CHUNK_COUNT);
    for(int k = 0; k < CHUNK_COUNT; k++)
        ASSERT_EQ(chunks[k].display_list.size, mesh_of(k, chunk_generate_greedy).size) << k;
}

TEST(ChunkPipeline, MinimapShowsTopColoursWithWhiteGridLinesAndReachesTheTexture) {
    ASSERT_TRUE(drain());
    std::vector<uint32_t> texels(map_size_x * map_size_z);
    glBindTexture(GL_TEXTURE_2D, texture_minimap.texture_id);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    const uint32_t* pixels = (const uint32_t*)map_minimap;
    for(int z = 0; z < map_size_z; z += 7) {
        for(int x = 0; x < map_size_x; x += 5) {
            uint32_t want = 0xFFFFFFFFu;
            if(x % 64 && z % 64) {
                int y = 63;
                while(map_get(x, y, z) == MAP_AIR)
                    y--;
                want = map_get(x, y, z) | 0xFF000000u;
            }
            ASSERT_EQ(pixels[z * map_size_x + x], want) << x << "," << z;
            ASSERT_EQ(texels[z * map_size_x + x], want) << x << "," << z;
        }
    }
}

TEST(ChunkPipeline, AnEditAtTheWestEdgeRebuildsTheEastEdge) {
    settings.greedy_meshing = 0;
    // The naive builder, whose quads are single faces, as without a second
    // texture unit.
    const bool multitexture = glx_multitexture;
    glx_multitexture = false;
    map_set(511, 20, 40, 0x0000FFu);
    ASSERT_TRUE(drain());
    int east = 2 * CHUNKS_PER_SIDE + 31;
    int before = chunks[east].display_list.size;
    EXPECT_EQ(before, mesh_of(east, chunk_generate_naive).size);
    // The new block hides the x + 1 face of its neighbour across the edge.
    map_set(0, 20, 40, 0x00FF00u);
    ASSERT_TRUE(drain());
    EXPECT_EQ(chunks[east].display_list.size, before - 4);
    glx_multitexture = multitexture;
}

// Leaving a match forgets every mesh, also while the map is still being
// meshed (queued jobs, builds under way and meshes waiting are all
// dropped), and the next map is meshed in full from the workers' fresh
// buffers.
TEST(ChunkPipeline, ReleaseForgetsEveryMeshEvenMidwayAndTheNextMapMeshesInFull) {
    fill_terraces();
    settings.greedy_meshing = 1;
    chunk_rebuild_all();
    ASSERT_TRUE(drain());
    chunk_rebuild_all();
    chunk_update_all();
    chunk_release_all();
    // The table's memory goes back to the system: no whole page of it is
    // resident (read before any record is looked at: a read maps the
    // zero page, which mincore counts), and every record reads as a fresh one.
    {
        const uintptr_t page = (uintptr_t)sysconf(_SC_PAGESIZE);
        const uintptr_t first = ((uintptr_t)chunks + page - 1) & ~(page - 1);
        const uintptr_t last = ((uintptr_t)chunks + sizeof(chunks)) & ~(page - 1);
        std::vector<unsigned char> in((last - first) / page);
        ASSERT_EQ(mincore((void*)first, last - first, in.data()), 0);
        EXPECT_EQ(std::count_if(in.begin(), in.end(), [](unsigned char c) { return c & 1; }), 0);
        static const struct chunk fresh = {};
        for(int k = 0; k < CHUNK_COUNT; k++)
            ASSERT_EQ(memcmp(&chunks[k], &fresh, sizeof(fresh)), 0) << k;
    }
    EXPECT_TRUE(chunk_all_done());
    EXPECT_EQ(chunk_queue_length(), 0);
    for(int k = 0; k < CHUNK_COUNT; k++)
        ASSERT_FALSE(chunks[k].created) << k;
    // Nothing stale arrives later.
    for(int k = 0; k < 20; k++)
        chunk_update_all();
    for(int k = 0; k < CHUNK_COUNT; k++)
        ASSERT_FALSE(chunks[k].created) << k;
    chunk_rebuild_all();
    ASSERT_TRUE(drain());
    for(int k = 0; k < CHUNK_COUNT; k++) {
        Mesh want = mesh_of(k, chunk_generate_greedy);
        ASSERT_TRUE(chunks[k].created) << k;
        EXPECT_EQ(chunks[k].display_list.size, want.size) << k;
    }
}
