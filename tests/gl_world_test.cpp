// Whole frames of the world through display(), read back from the frame
// buffer: sky, terrain, fog towards the render distance, the wrapped copy
// of the map beyond its edge, cracks on a damaged block, the view from
// inside a block. Both mesh builders. A few frames are kept as pictures
// under build/artifacts/ for people to look at; nothing is compared to them.
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <GL/glext.h>
#include <lodepng.h>

#include <chrono>
#include <cstring>
#include <cmath>
#include <cstdlib>
#include <algorithm>
#include <set>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "../tools/mapgen.h"
#include "camera.h"
#include "chunk.h"
#include "chunk_merged.h"
#include "config.h"
#include "display.h"
#include "file.h"
#include "fog.h"
#include "framebuffer.h"
#include "glx.h"
#include "handlers.h"
#include "hud.h"
#include "main.h"
#include "map.h"
#include "match.h"
#include "matrix.h"
#include "network.h"
#include "offscreen.h"
#include "packet.h"
#include "player.h"
#include "texture.h"
#include "visibility.h"
#include "window.h"

namespace {

constexpr int W = 800, H = 600;

// A screen that asks for the world and draws nothing over it.
struct hud world_only = {};

struct Client : ::testing::Environment {
    void SetUp() override {
        // The client's own start-up, from its run directory.
        ASSERT_EQ(chdir(CUBEWARD_RUN_DIR), 0);
        config_defaults(&settings);
        settings.xres = W;
        settings.yres = H;
        settings.multisamples = 0;
        window_init();
        window_set_input(&main_input);
        init();
        world_only.render_world = 1;
        hud_active = &world_only;
        // The browser init() opened took the typing for its address line.
        chat_input_mode = 0;
    }
};
const auto* client_env = ::testing::AddGlobalTestEnvironment(new Client);

struct Rgb {
    int r, g, b;
};

int distance(const Rgb& a, const Rgb& b) {
    return std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b);
}

const Rgb sky = {(int)lround(fog_color[0] * 255), (int)lround(fog_color[1] * 255), (int)lround(fog_color[2] * 255)};

struct Frame {
    std::vector<uint8_t> rgba = std::vector<uint8_t>(W * H * 4);
    // (x, y) from the top left, as in the saved picture.
    Rgb at(int x, int y) const {
        const uint8_t* p = &rgba[((H - 1 - y) * W + x) * 4];
        return {p[0], p[1], p[2]};
    }
    void save(const std::string& name) const {
        std::string dir = std::string(CUBEWARD_RUN_DIR) + "/../artifacts";
        mkdir(dir.c_str(), 0755);
        std::vector<uint8_t> flipped(rgba.size());
        for(int y = 0; y < H; y++)
            memcpy(&flipped[y * W * 4], &rgba[(H - 1 - y) * W * 4], W * 4);
        EXPECT_EQ(lodepng::encode(dir + "/" + name, flipped, W, H), 0u);
    }
};

void look(float x, float y, float z, float rot_x, float rot_y) {
    camera_mode = VIEW_FREE;
    camera_x = x;
    camera_y = y;
    camera_z = z;
    camera_rot_x = rot_x;
    camera_rot_y = rot_y;
    camera_free_velocity = {0, 0, 0};
}

// Waits until every chunk is meshed and uploaded, collecting results as
// the frame loop would (without drawing all the frames in between), then
// draws the frame to look at.
Frame render(void) {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    for(chunk_update_all(); !chunk_all_done() && std::chrono::steady_clock::now() < until; chunk_update_all())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(chunk_all_done());
    display(0.0F);
    Frame f;
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, W, H, GL_RGBA, GL_UNSIGNED_BYTE, f.rgba.data());
    return f;
}

constexpr uint32_t GRASS = 0x30A030, TOWER = 0x0000FF;
constexpr int GROUND = 20; // top of the ground

void put(int x, int y, int z, uint32_t color) {
    map_put(x, y, z, color);
}

uint32_t ground_color(int x, int z) {
    return (x / 8 + z / 8) % 2 ? GRASS : GRASS + 0x101010;
}

// Flat ground in two greens, and one red tower near the east edge.
void build_fixture(void) {
    map_init();
    for(int y = 0; y < GROUND; y++)
        for(int z = 0; z < map_size_z; z++)
            for(int x = 0; x < map_size_x; x++)
                put(x, y, z, ground_color(x, z));
    for(int y = GROUND; y < GROUND + 20; y++)
        for(int z = 250; z < 254; z++)
            for(int x = 500; x < 504; x++)
                put(x, y, z, TOWER);
    chunk_rebuild_all();
}

// Which builder meshed the fixture now in the store; -1: another map.
int fixture_builder = -1;

// Runs a check with both builders, starting with the one whose meshes are
// already there, so the whole map is rebuilt as rarely as possible.
struct WorldTest : ::testing::Test {
    void SetUp() override { settings.render_distance = 128.0F; }
    // The fixture in the store, meshed by whichever builder did it last.
    static void use_fixture(void) {
        if(fixture_builder < 0) {
            build_fixture();
            fixture_builder = 0;
        }
        settings.greedy_meshing = fixture_builder;
    }
    template<typename Check> void with_both_builders(Check check) {
        use_fixture();
        int first = fixture_builder;
        for(int builder : {first, 1 - first}) {
            if(builder != fixture_builder)
                chunk_rebuild_all();
            settings.greedy_meshing = builder;
            fixture_builder = builder;
            SCOPED_TRACE(builder ? "greedy" : "naive");
            check(std::string(builder ? "_greedy.png" : "_naive.png"));
        }
    }
};

} // namespace

TEST_F(WorldTest, SkyAboveTerrainBelowAndFogTowardsTheRenderDistance) {
    with_both_builders([](const std::string& suffix) {
        // Ten blocks above the ground, looking level along +z.
        look(256.5F, GROUND + 10.0F, 100.5F, 1.5707964F, 0.0F);
        Frame f = render();
        f.save("world_level" + suffix);
        EXPECT_LE(distance(f.at(400, 10), sky), 6);
        Rgb near = f.at(100, H - 5), middle = f.at(100, 420), far = f.at(100, 315);
        EXPECT_GT(near.g, near.r + 40) << "grass at the bottom of the view";
        EXPECT_GT(distance(near, sky), 150);
        // Ground farther than the render distance is pure fog, and the fog
        // thickens with distance in between.
        EXPECT_LE(distance(far, sky), 8);
        EXPECT_LT(distance(middle, sky), distance(near, sky));
        EXPECT_GT(distance(middle, sky), distance(far, sky));
        // Only what is in front and within reach is drawn.
        EXPECT_GT(chunk_drawn_chunks(), 0);
        EXPECT_LT(chunk_drawn_chunks(), 120);
    });
}

TEST_F(WorldTest, TheFarEdgeOfTheMapShowsAgainBeyondTheNearEdge) {
    with_both_builders([](const std::string& suffix) {
        // At x = 10 looking west: the tower at x = 500 stands 20 blocks away,
        // in the copy of the map west of x = 0.
        look(10.5F, GROUND + 10.0F, 252.0F, 1.5707964F, 4.712389F);
        Frame f = render();
        f.save("world_wrapped" + suffix);
        Rgb tower = f.at(400, 300);
        EXPECT_GT(tower.r, 120);
        EXPECT_GT(tower.r, 2 * tower.g);
        EXPECT_LE(distance(f.at(400, 10), sky), 6);
        // Turned round, the tower is out of sight.
        look(10.5F, GROUND + 10.0F, 252.0F, 1.5707964F, 1.5707964F);
        Rgb away = render().at(400, 300);
        EXPECT_LT(away.r, 2 * away.g);
    });
}

TEST_F(WorldTest, DamageDarkensTheBlockAndInsideABlockOnlySkyShows) {
    with_both_builders([](const std::string& suffix) {
        // Straight down onto the block at (256, 19, 256), six blocks below.
        look(256.5F, GROUND + 6.0F, 256.5F, 3.14F, 0.0F);
        Rgb whole = render().at(400, 300);
        ASSERT_EQ(map_damage_at(256, GROUND - 1, 256, 100, (float)player_clock()), 100);
        Frame f = render();
        f.save("world_cracks" + suffix);
        Rgb cracked = f.at(400, 300);
        EXPECT_LT(cracked.g * 2, whole.g);
        EXPECT_GT(distance(f.at(20, 20), sky), 100) << "the blocks around keep their colour";
        map_set(256, GROUND - 1, 256, MAP_AIR); // a broken block takes its cracks along
        render();
        EXPECT_EQ(map_damage_slots[0].time, 0.0F);
        EXPECT_EQ(map_damage_slots[0].damage, 0);
        map_set(256, GROUND - 1, 256, ground_color(256, 256));

        look(256.5F, GROUND - 5.5F, 300.5F, 1.5707964F, 0.0F);
        Frame inside = render();
        EXPECT_LE(distance(inside.at(400, 300), sky), 6);
        EXPECT_LE(distance(inside.at(10, H - 10), sky), 6);
    });
}

// The fixed overview keeps the chunks' picture while nothing it is drawn
// from changes. A kept frame equals one drawn afresh, byte for byte, cracks
// drawn over it included; a changed block, a changed render distance (the
// projection and the fog) show in the very next frame.
TEST_F(WorldTest, TheOverviewsKeptChunksEqualAFreshDrawAndChangeInTheNextFrame) {
    if(!framebuffer_load())
        GTEST_SKIP() << "the driver has no framebuffer objects: the overview is drawn afresh every frame";
    use_fixture();
    camera_mode = VIEW_OVERVIEW;
    auto fresh = [] {
        display_world_reuse = false;
        Frame f = render();
        display_world_reuse = true;
        return f;
    };
    auto same = [](const Frame& a, const Frame& b) { return a.rgba == b.rgba; };
    // Two frames alike: the second is copied, the third drawn from the copy.
    auto kept = [] {
        render();
        render();
        int before = display_kept_frames();
        Frame f = render();
        EXPECT_EQ(display_kept_frames(), before + 1);
        return f;
    };
    Frame base = fresh();
    EXPECT_TRUE(same(kept(), base));

    // Not while a frame is drawn elsewhere (a video's): its target stays.
    ASSERT_TRUE(offscreen_begin(W, H));
    network_map_loading = 1;
    for(int k = 0; k < 6; k++) {
        display(0.0F);
        GLint target = 0;
        glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &target);
        EXPECT_NE(target, 0) << "loading frame " << k << " drawn elsewhere";
    }
    network_map_loading = 0;
    offscreen_end();
    glViewport(0, 0, W, H);

    // A map's loading frames make the copies once ahead, into the window
    // and the copy before the clear: each shows one plain colour, though
    // the picture before it was the world's, and the world's frames between
    // them stay as they were.
    for(int k = 0; k < 6; k++) {
        network_map_loading = 1;
        Frame loading = render();
        network_map_loading = 0;
        const uint32_t* pixels = (const uint32_t*)loading.rgba.data();
        EXPECT_EQ(std::count(pixels, pixels + W * H, pixels[0]), W * H) << "loading frame " << k;
        EXPECT_TRUE(same(render(), base)) << "after loading frame " << k;
    }
    EXPECT_TRUE(same(kept(), base));

    // A block on the ground below the camera, in the first frame with its
    // mesh.
    map_set(256, GROUND, 256, TOWER);
    int before = display_kept_frames();
    Frame built = render();
    EXPECT_EQ(display_kept_frames(), before);
    EXPECT_FALSE(same(built, base));
    EXPECT_TRUE(same(built, fresh()));
    EXPECT_TRUE(same(kept(), built));

    // A nearer render distance moves the far plane and thickens the fog.
    settings.render_distance = 100.0F;
    before = display_kept_frames();
    Frame nearer = render();
    EXPECT_EQ(display_kept_frames(), before);
    EXPECT_FALSE(same(nearer, built));
    EXPECT_TRUE(same(nearer, fresh()));

    // Cracks on the block are drawn over the kept chunks, in the next frame.
    EXPECT_TRUE(same(kept(), nearer));
    ASSERT_EQ(map_damage_at(256, GROUND, 256, 100, (float)player_clock()), 100);
    before = display_kept_frames();
    Frame cracked = render();
    EXPECT_EQ(display_kept_frames(), before + 1);
    EXPECT_FALSE(same(cracked, nearer));
    EXPECT_TRUE(same(cracked, fresh()));

    map_set(256, GROUND, 256, MAP_AIR);
    render();
    camera_mode = VIEW_FREE;
}

// A map arriving under the still overview: the frames draw the chunks new
// since the frame before over its kept picture. The picture they end with
// equals a fresh draw byte for byte, also with a block edited while the
// rest arrives (a chunk the kept picture shows meshed again).
TEST_F(WorldTest, AMapArrivingUnderTheOverviewAddsItsChunksToTheKeptPicture) {
    if(!framebuffer_load())
        GTEST_SKIP() << "the driver has no framebuffer objects: the overview is drawn afresh every frame";
    use_fixture();
    camera_mode = VIEW_OVERVIEW;
    chunk_release_all();
    chunk_rebuild_all();
    auto frame = [] {
        display(0.0F);
        Frame f;
        glReadBuffer(GL_BACK);
        glReadPixels(0, 0, W, H, GL_RGBA, GL_UNSIGNED_BYTE, f.rgba.data());
        return f;
    };
    int added = display_added_frames();
    bool edited = false;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while(!chunk_all_done() && std::chrono::steady_clock::now() < until) {
        frame();
        if(!edited && display_added_frames() > added) {
            map_set(256, GROUND, 256, TOWER);
            edited = true;
        }
    }
    ASSERT_TRUE(chunk_all_done());
    Frame last = frame();
    display_world_reuse = false;
    Frame fresh = frame();
    display_world_reuse = true;
    EXPECT_TRUE(last.rgba == fresh.rgba);
    EXPECT_GE(display_added_frames() - added, 2);
    EXPECT_TRUE(edited);
    map_set(256, GROUND, 256, MAP_AIR);
    render();
    camera_mode = VIEW_FREE;
}

// The generated hills from the run directory, from a few places, as
// pictures only.
TEST(GeneratedMap, ViewsAreKeptAsPictures) {
    std::string path = std::string(CUBEWARD_RUN_DIR) + "/maps/hills.vxl";
    if(!file_exists(path.c_str()))
        GTEST_SKIP() << "no generated map at " << path;
    size_t size = 0;
    void* data = file_load_size(path.c_str(), &size);
    fixture_builder = -1;
    ASSERT_TRUE(map_vxl_load_world(data, size));
    free(data);
    chunk_rebuild_all();
    settings.greedy_meshing = 1;
    struct View {
        const char* name;
        float x, y, z, rot_x, rot_y;
        bool sky_on_top; // looking down, the hills reach the top edge
    } views[] = {
        {"hills_standard.png", 256, 60, 256, 1.79F, 2.04F, true},
        {"hills_edge.png", 6, 50, 40, 1.75F, 3.9F, true},
        {"hills_down.png", 300, 63, 300, 2.6F, 0.7F, false},
    };
    for(const View& v : views) {
        look(v.x, v.y, v.z, v.rot_x, v.rot_y);
        Frame f = render();
        f.save(v.name);
        if(v.sky_on_top) {
            EXPECT_LE(distance(f.at(400, 2), sky), 6) << v.name;
        }
    }
}

namespace {
double frozen_time = 1000.0;
double frozen_clock(void) {
    return frozen_time;
}
} // namespace

TEST_F(WorldTest, BlockToolBuildsOnceAndOutlinesItsTarget) {
    with_both_builders([](const std::string& suffix) {
        double (*saved_clock)(void) = player_clock;
        player_clock = frozen_clock;
        struct player* p = &players[local_player_id];
        p->pos = p->smooth_pos = {256.5F, GROUND + 1.0F, 256.5F};
        p->velocity = {0, 0, 0};
        p->held_item = ITEM_BLOCK;
        p->tool_raise_time = p->tool_switch_time = (float)frozen_time - 10.0F;
        local_player_blocks = 50;
        camera_mode = VIEW_FIRST_PERSON;
        camera_rot_x = 2.5F; // well down, along +z
        camera_rot_y = 0.0F;
        button_map[0] = 1;
        render();
        // One block per half second, and the clock stands still.
        display(0.0F);
        display(0.0F);
        EXPECT_EQ(local_player_blocks, 49);
        EXPECT_EQ(p->tool_raise_time, (float)frozen_time);

        button_map[0] = 0;
        Frame f = render();
        f.save("world_outline" + suffix);
        int red = 0;
        for(int y = 150; y < 450; y++)
            for(int x = 200; x < 600; x++) {
                Rgb c = f.at(x, y);
                red += c.r > 180 && c.g < 100 && c.b < 100;
            }
        EXPECT_GT(red, 20) << "the red outline of the target cell";
        camera_mode = VIEW_FREE;
        player_clock = saved_clock;
    });
}

namespace {

// The pixel (from the top left) a world point is drawn at from the camera,
// with the frame's own projection and view (the frame ends in 2D).
void project(float x, float y, float z, int* sx, int* sy) {
    display_projection();
    matrix_select(matrix_view);
    matrix_identity();
    camera_view_apply();
    matrix_select(matrix_model);
    matrix_identity();
    matrix_multiply(matrix_view);
    matrix_multiply(matrix_projection);
    float p[4] = {x, y, z, 1.0F};
    matrix_vector(p);
    *sx = (int)((p[0] * 0.5F + 0.5F) * W);
    *sy = H - 1 - (int)((p[1] * 0.5F + 0.5F) * H);
}

int brightness(const Rgb& c) {
    return c.r + c.g + c.b;
}

} // namespace

// A wall built by a player beside a pillar of map blocks in the same
// colour: every built block shows its faces shaded as the map block's
// (top, front and side apart in the same proportions), and its front a
// little lighter or darker than its neighbours', so the blocks' edges show
// as they do between the blocks of a map, instead of one flat slab.
TEST_F(WorldTest, BuiltBlocksShadeLikeMapBlocksAndShowTheirEdges) {
    with_both_builders([](const std::string& suffix) {
        const uint8_t builder = 7;
        const uint32_t palette = texture_block_color(4, 2);
        players[builder].block_color = {(uint8_t)(palette & 0xFF), (uint8_t)(palette >> 8 & 0xFF),
                                        (uint8_t)(palette >> 16)};
        const int z = 200, left = 252, right = 257, top = GROUND + 2, pillar = right + 3;
        for(int y = GROUND; y <= top; y++) {
            map_set(pillar, y, z, palette); // the map's pillar
            for(int x = left; x <= right; x++) {
                uint8_t packet[1 + PACKET_PAYLOAD_MAX];
                struct PacketBlockAction build = {builder, 0, packet_block_to_map({x, y, z})};
                packet[0] = PACKET_BLOCK_ACTION;
                size_t n = packet_write(&build, packet + 1);
                network_dispatch(packet, 1 + n);
            }
        }
        // From the front, above and right of both: their -z faces, their
        // tops and their +x faces.
        look(pillar + 4.5F, top + 4.0F, z - 7.0F, 1.97F, -0.85F);
        Frame f = render();
        f.save("world_built" + suffix);
        auto face = [&](float x, float y, float zz) {
            int sx, sy;
            project(x, y, zz, &sx, &sy);
            EXPECT_TRUE(sx >= 0 && sx < W && sy >= 0 && sy < H) << x << " " << y << " " << zz;
            return f.at(std::clamp(sx, 0, W - 1), std::clamp(sy, 0, H - 1));
        };
        // The top, front and side of the pillar's highest block and of the
        // wall's last one.
        Rgb map_top = face(pillar + 0.5F, top + 1.0F, z + 0.5F), map_front = face(pillar + 0.5F, top + 0.5F, z);
        Rgb map_side = face(pillar + 1.0F, top + 0.5F, z + 0.5F);
        Rgb built_top = face(right + 0.5F, top + 1.0F, z + 0.5F), built_front = face(right + 0.5F, top + 0.5F, z);
        Rgb built_side = face(right + 1.0F, top + 0.5F, z + 0.5F);
        EXPECT_NE(brightness(map_top), brightness(map_front));
        EXPECT_NE(brightness(map_front), brightness(map_side));
        // The faces' proportions, within the block's own variation and the
        // fog's difference over a few blocks.
        double built_ratio = (double)brightness(built_front) / brightness(built_top);
        double map_ratio = (double)brightness(map_front) / brightness(map_top);
        EXPECT_NEAR(built_ratio, map_ratio, 0.03);
        built_ratio = (double)brightness(built_side) / brightness(built_top);
        map_ratio = (double)brightness(map_side) / brightness(map_top);
        EXPECT_NEAR(built_ratio, map_ratio, 0.03);
        // The fronts of the wall's blocks: none far from the map block's,
        // and most edges between two of them show (samples close to the
        // edge, so the fog is the same on both sides).
        int edges = 0, seen = 0;
        for(int y = GROUND; y <= top; y++)
            for(int x = left; x <= right; x++) {
                int b = brightness(face(x + 0.5F, y + 0.5F, (float)z));
                EXPECT_NEAR(b, brightness(map_front), brightness(map_front) * 0.15) << x << " " << y;
                if(x < right) {
                    edges++;
                    seen += std::abs(brightness(face(x + 0.8F, y + 0.5F, (float)z)) -
                                     brightness(face(x + 1.2F, y + 0.5F, (float)z))) >= 6;
                }
                if(y < top) {
                    edges++;
                    seen += std::abs(brightness(face(x + 0.5F, y + 0.8F, (float)z)) -
                                     brightness(face(x + 0.5F, y + 1.2F, (float)z))) >= 6;
                }
            }
        EXPECT_GE(seen * 2, edges) << "the built blocks are told apart";
        for(int y = GROUND; y <= top; y++)
            for(int x = left; x <= pillar; x++)
                map_set(x, y, z, MAP_AIR);
    });
}

TEST_F(WorldTest, ObjectivesOfTheMatchStandOnTheGround) {
    with_both_builders([](const std::string& suffix) {
        look(256.5F, GROUND + 10.0F, 100.5F, 1.5707964F, 0.0F);
        network_connected = 0;
        Frame bare = render();
        // Capture the flag: both intels and both bases in a row, 30 blocks
        // ahead, standing on the ground (map axes: z = 63 - top block).
        gamestate.gamemode = GAMEMODE_CTF;
        struct gamestate_ctf* ctf = &gamestate.gamemode_ctf;
        ctf->intels = 0;
        ctf->team_1_intel_location.pos = {250.0F, 130.0F, 63.0F - (GROUND - 1)};
        ctf->team_2_intel_location.pos = {254.0F, 130.0F, 63.0F - (GROUND - 1)};
        ctf->team_1_base = {258.0F, 130.0F, 63.0F - (GROUND - 1)};
        ctf->team_2_base = {262.0F, 130.0F, 63.0F - (GROUND - 1)};
        network_connected = 1;
        render(); // the first draw of a model builds its meshes
        Frame shown = render();
        shown.save("world_objectives" + suffix);
        ctf->intels = 3; // both intels carried away
        Frame carried = render();
        // Places the server got wrong are unknown: nothing stands anywhere.
        ctf->intels = 0;
        ctf->team_1_intel_location.pos = gamestate_position_unknown;
        ctf->team_2_intel_location.pos = {254.0F, 130.0F, NAN};
        ctf->team_1_base = {INFINITY, 130.0F, 63.0F - (GROUND - 1)};
        ctf->team_2_base = {262.0F, 1e9F, 63.0F - (GROUND - 1)};
        Frame unknown = render();
        network_connected = 0;
        auto changed = [&](const Frame& a) {
            int n = 0;
            for(int y = 300; y < H; y++)
                for(int x = 0; x < W; x++)
                    n += distance(a.at(x, y), bare.at(x, y)) > 30;
            return n;
        };
        EXPECT_GT(changed(shown), 200);
        EXPECT_GT(changed(carried), 100);
        EXPECT_LT(changed(carried), changed(shown));
        EXPECT_EQ(changed(unknown), 0) << "nothing where the place is unknown";
        EXPECT_EQ(changed(render()), 0) << "nothing without a server";
    });
}

// The merged builder against the naive builder it stands in for, on the
// generated realistic map: the same views, frame by frame. The pictures
// can differ in two ways only, both from the GL rasteriser, not from the
// meshes (the property test in chunk_test shows those cover the same faces
// in the same colours):
// - the fog's texture coordinates are interpolated across bigger triangles,
//   so where a pixel lies right on the border of two texels of the fog
//   gradient (alpha one step apart) the other one may be taken: one unit in
//   a channel at most, over a few per cent of the fogged pixels;
// - along the edges of merged quads (T-junctions: a long edge against the
//   corners of smaller quads, and slivers seen edge-on) a pixel can be
//   covered by the quad behind or in front: a handful of pixels a frame.
namespace {

struct PictureDifference {
    int small = 0, large = 0; // pixels off by one unit at most / by more
};

PictureDifference compare(const Frame& a, const Frame& b) {
    PictureDifference d;
    for(int y = 0; y < H; y++)
        for(int x = 0; x < W; x++) {
            Rgb p = a.at(x, y), q = b.at(x, y);
            int e = std::max({std::abs(p.r - q.r), std::abs(p.g - q.g), std::abs(p.b - q.b)});
            d.small += e == 1;
            d.large += e > 1;
        }
    return d;
}

struct PictureView {
    const char* name;
    float x, y, z, rot_x, rot_y; // y 0: eye height above the ground there
};

// Eye height on the ground, the overview from above the middle, the map's
// corner with its wrapped copies, a long level look into the fog at the
// render distance, and the first view again after block edits.
const PictureView picture_views[] = {
    {"first_person", 200.5F, 0.0F, 180.5F, 1.62F, 0.6F}, {"overview", 256.0F, 60.0F, 256.0F, 1.79F, 2.04F},
    {"wrapped_edge", 6.0F, 50.0F, 40.0F, 1.75F, 3.9F},   {"fog", 120.5F, 0.0F, 330.5F, 1.5707964F, 1.2F},
    {"after_edits", 200.5F, 0.0F, 180.5F, 2.2F, 0.6F},
};
constexpr int picture_view_count = sizeof picture_views / sizeof picture_views[0];

float eye_height(float x, float z) {
    int y = 63;
    while(y > 0 && map_get((int)x, y, (int)z) == MAP_AIR)
        y--;
    return (float)y + 2.5F;
}

Frame picture(const PictureView& v) {
    look(v.x, v.y > 0.0F ? v.y : eye_height(v.x, v.z), v.z, v.rot_x, v.rot_y);
    return render();
}

// A hole dug, a pillar and a floating bar built in front of the eye.
void edit_blocks(void) {
    int gy = (int)eye_height(200.5F, 180.5F) - 2;
    for(int k = 0; k < 3; k++) {
        map_set(203, gy - k, 184, MAP_AIR);
        map_set(199, gy + 1 + k, 185, 0x2040C0u + (uint32_t)k);
        map_set(196 + k, gy + 3, 183, 0xC04020u + (uint32_t)k);
    }
}

// The default builder with a second texture unit (merged) or without one
// (naive), the whole map meshed again.
void use_default_builder(bool multitexture) {
    glx_multitexture = multitexture;
    settings.greedy_meshing = 0;
    chunk_rebuild_all();
}

// The generated realistic map, in a store made to hold blocks first: a
// store given back reads as air, so a picture test run on its own would
// otherwise compare two empty skies.
void generate_realistic_map(void) {
    std::vector<uint32_t> blocks((size_t)map_size_x * map_size_y * map_size_z);
    mapgen_generate(1, MAPGEN_REALISTIC, blocks.data());
    map_store_world(blocks.data());
}

} // namespace

TEST(MergedPicture, TheStandardViewsEqualTheNaiveBuildersButForRasteriserRounding) {
    const bool multitexture = glx_multitexture;
    if(!multitexture)
        GTEST_SKIP() << "the driver has no second texture unit";
    fixture_builder = -1;
    generate_realistic_map();
    settings.render_distance = 128.0F;
    Frame naive[picture_view_count], merged[picture_view_count];
    int quads[2] = {};
    const int edited = picture_view_count - 1;
    auto draw = [&](bool with_merged, int from, int to) {
        if(from == 0 || with_merged != glx_multitexture)
            use_default_builder(with_merged);
        for(int k = from; k < to; k++) {
            (with_merged ? merged : naive)[k] = picture(picture_views[k]);
            quads[with_merged] += chunk_drawn_quads();
        }
    };
    draw(false, 0, edited);
    draw(true, 0, edited);
    // The edits reach the merged meshes as single chunk rebuilds.
    edit_blocks();
    draw(true, edited, edited + 1);
    draw(false, edited, edited + 1);
    glx_multitexture = multitexture;
    for(int k = 0; k < picture_view_count; k++) {
        PictureDifference d = compare(naive[k], merged[k]);
        printf("%-12s %6d pixels one unit off, %3d more\n", picture_views[k].name, d.small, d.large);
        EXPECT_LE(d.large, W * H / 4000) << picture_views[k].name; // 0.025 %
        EXPECT_LE(d.small, W * H / 8) << picture_views[k].name;
        if(d.large > W * H / 4000 || k == 1) {
            naive[k].save(std::string("merged_") + picture_views[k].name + "_naive.png");
            merged[k].save(std::string("merged_") + picture_views[k].name + "_merged.png");
        }
    }
    printf("quads drawn: naive %d, merged %d\n", quads[0], quads[1]);
    EXPECT_LT(quads[1] * 2, quads[0]);
}

// What is left out of the submission never shows: on the generated
// realistic map, from the ground, the overview, a tower, a tunnel dug
// under the hills, the map's corner with its wrapped copies, the first
// frame after a half turn and after edits that open a hole, the picture
// with culling is the picture with every face submitted, within the
// rasteriser's rounding the merged builder's pictures are allowed (a draw
// of part of a mesh can take the other fog texel where a pixel lies on the
// border of two).
namespace {

void expect_same_picture(const Frame& all, const Frame& culled, const std::string& name) {
    PictureDifference d = compare(all, culled);
    printf("%-12s %6d pixels one unit off, %3d more\n", name.c_str(), d.small, d.large);
    EXPECT_LE(d.large, W * H / 4000) << name;
    EXPECT_LE(d.small, W * H / 8) << name;
    if(d.large > W * H / 4000) {
        all.save("culling_" + name + "_all.png");
        culled.save("culling_" + name + "_culled.png");
    }
}


// A tunnel through the hill under (330, 330) along z, the eye inside it.
void dig_tunnel(void) {
    int y = (int)eye_height(330.5F, 330.5F) - 9;
    for(int z = 300; z < 360; z++)
        for(int x = 329; x < 332; x++)
            for(int k = 0; k < 3; k++)
                map_set(x, y + k, z, MAP_AIR);
}

void set_culling(bool on) {
    chunk_face_culling = on;
    chunk_visibility_culling = on;
}

// Shafts 3 blocks wide and high at the view's eye height across the
// hills, in a fan around its direction: windows onto chunks they hid.
void dig_windows(const PictureView& v) {
    float eye = eye_height(v.x, v.z);
    for(float turn : {-0.6F, -0.3F, 0.3F, 0.6F}) {
        float dx = sinf(v.rot_y + turn), dz = cosf(v.rot_y + turn);
        for(float t = 4.0F; t < 90.0F; t += 0.5F) {
            for(int k = 0; k < 27; k++) {
                int x = ((int)floorf(v.x + dx * t) + k % 3 - 1 + map_size_x) % map_size_x;
                int z = ((int)floorf(v.z + dz * t) + k / 3 % 3 - 1 + map_size_z) % map_size_z;
                int y = (int)eye - k / 9;
                if(y > 0 && y < map_size_y && map_get(x, y, z) != MAP_AIR)
                    map_set(x, y, z, MAP_AIR);
            }
        }
    }
}

Frame picture_both_ways(const PictureView& v, Frame* unculled, int quads[2], int chunks[2] = nullptr) {
    set_culling(false);
    *unculled = picture(v);
    quads[0] += chunk_drawn_quads();
    if(chunks)
        chunks[0] = chunk_drawn_chunks();
    set_culling(true);
    Frame culled = picture(v);
    quads[1] += chunk_drawn_quads();
    if(chunks)
        chunks[1] = chunk_drawn_chunks();
    return culled;
}

} // namespace

TEST(CullingPicture, EveryViewEqualsThePictureWithEveryFaceSubmitted) {
    fixture_builder = -1;
    generate_realistic_map();
    settings.render_distance = 128.0F;
    settings.greedy_meshing = 0;
    chunk_rebuild_all();
    dig_tunnel();
    float tunnel_y = eye_height(330.5F, 330.5F) - 7.5F;
    const PictureView views[] = {
        picture_views[0], picture_views[1], picture_views[2], picture_views[3],
        {"tower", 300.0F, 63.0F, 300.0F, 2.6F, 0.7F},
        {"over_tower", 300.0F, 64.6F, 300.0F, 2.3F, 0.7F},
        {"tunnel", 330.5F, tunnel_y, 305.5F, 1.5707964F, 0.0F},
        {"tunnel_back", 330.5F, tunnel_y, 355.5F, 1.5707964F, 3.14159F},
    };
    int quads[2] = {};
    int ground_chunks[2] = {};
    visibility_rests = false;
    for(const PictureView& v : views) {
        int chunks[2] = {};
        Frame all, culled = picture_both_ways(v, &all, quads, chunks);
        printf("%-12s chunks drawn: every chunk %d, culled %d\n", v.name, chunks[0], chunks[1]);
        // The test ran.
        EXPECT_GT(visibility_last_counts().tested, 0) << v.name;
        expect_same_picture(all, culled, v.name);
        if(&v == &views[0])
            memcpy(ground_chunks, chunks, sizeof(chunks));
    }
    // Hills hide some of the chunks in front of the eye on the ground.
    EXPECT_LT(ground_chunks[1], ground_chunks[0]);
    // A half turn from the ground view: the first frame after it.
    PictureView turned = picture_views[0];
    set_culling(true);
    picture(turned);
    turned.rot_y += 3.14159F;
    Frame after_turn = picture(turned), all;
    set_culling(false);
    all = picture(turned);
    set_culling(true);
    expect_same_picture(all, after_turn, "after_turn");
    // A hole opened by edits, in the first frame that shows the rebuilt
    // chunks.
    edit_blocks();
    Frame edited_all, edited = picture_both_ways(picture_views[picture_view_count - 1], &edited_all, quads);
    expect_same_picture(edited_all, edited, "after_edits");
    // Windows dug through the hills in front of the ground view: what they
    // open onto shows in the first frame with the rebuilt meshes.
    dig_windows(picture_views[0]);
    int window_chunks[2] = {};
    Frame window_all, window = picture_both_ways(picture_views[0], &window_all, quads, window_chunks);
    printf("%-12s chunks drawn: every chunk %d, culled %d\n", "windows", window_chunks[0], window_chunks[1]);
    expect_same_picture(window_all, window, "windows");
    EXPECT_GT(window_chunks[1], ground_chunks[1]);
    // Places and directions drawn at random (a fixed seed) on the ground and
    // above it, looking level or down.
    uint32_t seed = 2027;
    auto next = [&seed](float from, float to) {
        seed = seed * 1103515245u + 12345u;
        return from + (to - from) * (float)(seed >> 8) / (float)(1u << 24);
    };
    int random_views = getenv("CULLING_RANDOM_VIEWS") ? atoi(getenv("CULLING_RANDOM_VIEWS")) : 4;
    for(int k = 0; k < random_views; k++) {
        float x = next(0.0F, 512.0F), z = next(0.0F, 512.0F);
        PictureView v = {"random", x, eye_height(x, z) + next(0.0F, 1.0F) * next(0.0F, 24.0F), z, next(1.3F, 2.2F),
                         next(0.0F, 6.283F)};
        int chunks[2] = {};
        Frame random_all, random = picture_both_ways(v, &random_all, quads, chunks);
        printf("random_%-5d chunks drawn: every chunk %d, culled %d\n", k, chunks[0], chunks[1]);
        expect_same_picture(random_all, random, "random_" + std::to_string(k));
    }
    visibility_rests = true;
    printf("quads submitted: every face %d, culled %d\n", quads[0], quads[1]);
    EXPECT_LT(quads[1], quads[0]);
}

// The chunks' fog computed by the fog programs (the assembly ones and the
// GLSL ones that stand in for them) against the gradient texture they
// stand in for, with both default builders, in the standard views and a
// look up the render distance's edge: the same pixels within the
// rasteriser's rounding the pictures above allow (a program may land on
// the other side of a gradient texel's border where the texture unit's
// fixed-point coordinates do, one unit off).
TEST(FogProgram, TheChunksFogEqualsTheGradientTexturesButForRounding) {
    if(!fog_shader)
        GTEST_SKIP() << "the driver builds no fog program";
    const bool multitexture = glx_multitexture, assembly_available = fog_assembly;
    EXPECT_TRUE(assembly_available) << "the software renderer has both assembly languages";
    fixture_builder = -1;
    generate_realistic_map();
    settings.render_distance = 128.0F;
    const PictureView views[] = {
        picture_views[0], picture_views[1], picture_views[2], picture_views[3],
        {"fog_edge_up", 120.5F, 0.0F, 330.5F, 1.2F, 4.0F},
    };
    // Each kind of program against one texture picture.
    auto against_texture = [&](const PictureView& v, const std::string& name) {
        fog_shader = false;
        Frame texture = picture(v);
        fog_shader = true;
        for(bool assembly : {true, false}) {
            // GLSL needs GL 2.0, which buffer objects stand for here.
            if((assembly && !assembly_available) || (!assembly && !glx_version))
                continue;
            fog_assembly = assembly;
            Frame program = picture(v);
            EXPECT_EQ(fog_assembly, assembly) << name << ": the assembly programs were refused";
            std::string kind = name + (assembly ? "_assembly" : "_glsl");
            PictureDifference d = compare(texture, program);
            printf("%-30s %6d pixels one unit off, %3d more\n", kind.c_str(), d.small, d.large);
            EXPECT_LE(d.large, W * H / 4000) << kind;
            EXPECT_LE(d.small, W * H / 8) << kind;
            if(d.large > W * H / 4000) {
                texture.save("fog_" + kind + "_texture.png");
                program.save("fog_" + kind + "_program.png");
            }
        }
        fog_assembly = assembly_available;
    };
    for(bool merged : {false, true}) {
        if(merged && !multitexture)
            continue;
        use_default_builder(merged);
        for(const PictureView& v : views)
            against_texture(v, std::string(merged ? "merged_" : "naive_") + v.name);
    }
    // A new fog colour from the server, remade into the gradient as the
    // handler does: the programs blend towards it too (a stale colour would
    // put every fogged pixel far off).
    const float saved[3] = {fog_color[0], fog_color[1], fog_color[2]};
    const float red[3] = {0.8F, 0.3F, 0.2F};
    auto set_fog = [](const float colour[3]) {
        memcpy(fog_color, colour, 3 * sizeof(float));
        texture_gradient_fog(texture_gradient.pixels, fog_color);
        texture_create(&texture_gradient, 512, 512, texture_gradient.pixels);
    };
    set_fog(red);
    against_texture(picture_views[3], "red_fog");
    set_fog(saved);
    glx_multitexture = multitexture;
}

// Chunks wholly beyond the render distance are left out, chunks with any
// column within it are drawn: the picture equals the one with every chunk
// of the map and its copies in the frustum submitted, from the standard
// views and from looks along both diagonals (towards -x -z a chunk's
// corner is its farthest point from the eye, towards +x +z its nearest),
// but where a chunk left out stood against the sky. There it showed as fog
// colour, which is the sky's colour up to two units (the gradient holds the
// colour truncated and its edge texels an alpha of 254, the clear colour is
// rounded); the sky shows instead.
namespace {

struct DistanceDifference {
    int small = 0, fog_for_sky = 0, large = 0;
};

DistanceDifference compare_without_far_chunks(const Frame& all, const Frame& near) {
    DistanceDifference d;
    auto off = [](const Rgb& p, const Rgb& q) {
        return std::max({std::abs(p.r - q.r), std::abs(p.g - q.g), std::abs(p.b - q.b)});
    };
    for(int y = 0; y < H; y++)
        for(int x = 0; x < W; x++) {
            Rgb p = all.at(x, y), q = near.at(x, y);
            int e = off(p, q);
            if(e == 0)
                continue;
            if(off(q, sky) == 0 && off(p, sky) <= 2)
                d.fog_for_sky++;
            else if(e == 1)
                d.small++;
            else
                d.large++;
        }
    return d;
}

} // namespace

TEST(DistancePicture, EveryViewEqualsThePictureWithEveryChunkInTheFrustumButForFogOnSky) {
    fixture_builder = -1;
    generate_realistic_map();
    settings.render_distance = 128.0F;
    use_default_builder(glx_multitexture);
    const PictureView views[] = {
        picture_views[0], picture_views[1], picture_views[2], picture_views[3],
        {"diagonal_low", 300.5F, 0.0F, 300.5F, 1.5707964F, 3.9269908F},
        {"diagonal_high", 300.5F, 63.0F, 300.5F, 1.75F, 0.7853982F},
    };
    int chunks[2] = {};
    for(const PictureView& v : views) {
        chunk_distance_culling = false;
        Frame all = picture(v);
        chunks[0] += chunk_drawn_chunks();
        chunk_distance_culling = true;
        Frame near = picture(v);
        chunks[1] += chunk_drawn_chunks();
        DistanceDifference d = compare_without_far_chunks(all, near);
        printf("%-14s %6d pixels one unit off, %3d more, %6d sky for fog\n", v.name, d.small, d.large, d.fog_for_sky);
        EXPECT_LE(d.large, W * H / 4000) << v.name;
        EXPECT_LE(d.small, W * H / 8) << v.name;
        if(d.large > W * H / 4000) {
            all.save(std::string("distance_") + v.name + "_all.png");
            near.save(std::string("distance_") + v.name + "_near.png");
        }
    }
    printf("chunks drawn: every one in the frustum %d, within the render distance %d\n", chunks[0], chunks[1]);
    EXPECT_LT(chunks[1] * 2, chunks[0]);
}
