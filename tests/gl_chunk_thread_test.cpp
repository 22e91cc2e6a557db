// The three meshing workers against a main thread that keeps editing blocks
// and loading whole maps, as a game does during a map change. Run under
// ThreadSanitizer: no race may be reported, no lock may deadlock, and once
// the edits stop every chunk's mesh is the mesh of the final map.
#include <gtest/gtest.h>

#define GL_GLEXT_PROTOTYPES
#include <GL/gl.h>
#include <GL/glext.h>

#include <chrono>
#include <cstdlib>
#include <vector>

#include "camera.h"
#include "chunk.h"
#include "chunk_merged.h"
#include "config.h"
#include "glx.h"
#include "main.h"
#include "map.h"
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
        chunk_init_workers(CHUNK_WORKERS);
    }
};
const auto* window_env = ::testing::AddGlobalTestEnvironment(new Window);

// A small world as VXL: terrain whose height depends on the seed.
std::vector<uint8_t> make_map(int seed) {
    std::vector<uint32_t> store((size_t)map_size_x * map_size_y * map_size_z, MAP_AIR);
    for(int z = 0; z < map_size_z; z++) {
        for(int x = 0; x < map_size_x; x++) {
            int h = 4 + (x * 7 + z * 3 + seed * 11) % 23;
            for(int y = 0; y < h; y++)
                store[map_index(x, y, z)] = 0x203040u + (uint32_t)((x ^ z ^ seed) & 0x3F);
        }
    }
    size_t length = 0;
    uint8_t* data = map_vxl_encode(store.data(), &length);
    std::vector<uint8_t> out(data, data + length);
    free(data);
    return out;
}

// Runs frames until every queued chunk is meshed and uploaded.
bool drain(std::chrono::seconds limit) {
    auto until = std::chrono::steady_clock::now() + limit;
    while(std::chrono::steady_clock::now() < until) {
        chunk_update_all();
        if(chunk_all_done())
            return true;
    }
    return false;
}

// What a mesh's buffer object holds (the buffer scheme of glx).
std::vector<uint8_t> buffer_bytes(uint32_t buffer, size_t size) {
    std::vector<uint8_t> out(size);
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    glGetBufferSubData(GL_ARRAY_BUFFER, 0, (GLsizeiptr)size, out.data());
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    return out;
}

// A merged mesh's texture coordinates and colour texture.
void expect_textured_mesh(const struct chunk& c, const struct chunk_worker& check) {
    ASSERT_EQ(c.kind, GLX_DISPLAYLIST_TEXTURED);
    const uint8_t* texcoords = (const uint8_t*)check.texcoords;
    EXPECT_EQ(buffer_bytes(c.display_list.buffers[1], (size_t)check.size * 8),
              std::vector<uint8_t>(texcoords, texcoords + (size_t)check.size * 8));
    ASSERT_EQ(c.texture_height, check.texture_height);
    size_t bytes = (size_t)check.texture_height * CHUNK_TEXTURE_WIDTH * 3;
    std::vector<uint8_t> texels(bytes);
    glBindTexture(GL_TEXTURE_2D, c.texture);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_UNSIGNED_BYTE, texels.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    EXPECT_EQ(texels, std::vector<uint8_t>(check.texels, check.texels + bytes));
}

// Every listed chunk's uploaded mesh (all of them when none are listed) is
// what the builder makes of the map now, byte for byte where the meshes
// live in buffer objects.
void expect_meshes_of_the_map(chunk_builder builder, std::vector<int> indices = {}) {
    if(indices.empty())
        for(int index = 0; index < CHUNK_COUNT; index++)
            indices.push_back(index);
    struct chunk_worker check = {};
    for(int index : indices) {
        check.x = index % CHUNKS_PER_SIDE * CHUNK_SIZE;
        check.z = index / CHUNKS_PER_SIDE * CHUNK_SIZE;
        chunk_build(&check, builder);
        ASSERT_TRUE(chunks[index].created) << index;
        EXPECT_EQ(chunks[index].display_list.size, check.size) << index;
        EXPECT_EQ(chunks[index].max_height, check.max_height) << index;
        if(!glx_version || chunks[index].display_list.size != check.size)
            continue;
        const struct glx_displaylist& mesh = chunks[index].display_list;
        const uint8_t* vertices = (const uint8_t*)check.vertices;
        EXPECT_EQ(buffer_bytes(mesh.buffers[0], (size_t)check.size * 6),
                  std::vector<uint8_t>(vertices, vertices + (size_t)check.size * 6))
            << index;
        if(check.kind == GLX_DISPLAYLIST_TEXTURED) {
            expect_textured_mesh(chunks[index], check);
            continue;
        }
        EXPECT_EQ(buffer_bytes(mesh.buffers[1], (size_t)check.size * 3),
                  std::vector<uint8_t>(check.colours, check.colours + (size_t)check.size * 3))
            << index;
    }
    chunk_worker_free(&check);
}

} // namespace

TEST(ChunkThreads, EditsAndLoadsWhileWorkersMeshNeitherRaceNorDeadlock) {
    std::vector<uint8_t> maps[2] = {make_map(1), make_map(2)};
    uint32_t seed = 7;
    auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 8; };
    for(int round = 0; round < 6; round++) {
        settings.greedy_meshing = round % 2;
        ASSERT_TRUE(map_vxl_load_world(maps[round % 2].data(), maps[round % 2].size()));
        chunk_rebuild_all();
        // Frames with edits while the workers chew through the queue; the
        // next load comes while they are still at it.
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        int uploads = chunk_upload_count();
        while(chunk_upload_count() < uploads + 24 && std::chrono::steady_clock::now() < until) {
            camera_x = (float)(next() % 512);
            camera_z = (float)(next() % 512);
            camera_publish();
            for(int k = 0; k < 20; k++) {
                int x = (int)(next() % 512), z = (int)(next() % 512), y = (int)(next() % 64);
                map_set(x, y, z, next() % 4 ? MAP_AIR : 0x00FF00u);
                (void)map_get(x, y, z);
            }
            chunk_update_all();
        }
    }
    ASSERT_TRUE(drain(std::chrono::seconds(300))) << "workers did not finish";

    expect_meshes_of_the_map(chunk_generate_greedy);
}

// One chunk edited again and again while the workers build it: builds of it
// overlap its edits, and whatever order they finish in, the mesh left is
// the mesh of its last blocks.
TEST(ChunkThreads, AChunkQueuedAgainWhileItIsBuiltEndsWithItsNewestMesh) {
    // The edited chunk (12, 18) and the ones around it that its edges touch,
    // meshed first with the default builder.
    settings.greedy_meshing = 0;
    std::vector<int> around;
    for(int cz = 17; cz <= 19; cz++)
        for(int cx = 11; cx <= 13; cx++) {
            around.push_back(cz * CHUNKS_PER_SIDE + cx);
            chunk_block_update(cx * CHUNK_SIZE, 0, cz * CHUNK_SIZE);
        }
    uint32_t seed = 99;
    auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 8; };
    for(int frame = 0; frame < 400; frame++) {
        for(int k = 0; k < 3; k++)
            map_set(200 + (int)(next() % 16), (int)(next() % 64), 300 + (int)(next() % 16),
                    next() % 2 ? MAP_AIR : 0x405060u + (uint32_t)(next() % 64));
        chunk_update_all();
    }
    ASSERT_TRUE(drain(std::chrono::seconds(300))) << "workers did not finish";
    // The default builder: merged where the driver has a second texture unit.
    expect_meshes_of_the_map(glx_multitexture ? chunk_generate_merged : chunk_generate_naive, around);
}
