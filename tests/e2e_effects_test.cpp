// The client binary on the scripted test server, watched through its own
// screenshots: a tower whose foot the server removes falls, bounces and
// bursts; another player's gunfire at a wall leaves tracers in the air and
// debris at the wall; a grenade the server announces lies on the ground and
// goes off in a cloud of smoke. Pictures of each stage are kept under
// build/artifacts/e2e_effects_<stage>.png.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <string>
#include <vector>

#include "harness.h"
#include "map.h"
#include "matchplay.h"
#include "packet.h"
#include "testmap.h"
#include "testserver.h"

namespace {

const uint8_t LOCAL = 3, SHOOTER = 7;
const uint32_t GRASS = 0x00308030u;
const uint32_t TOWER = 0x00FF00FFu; // magenta
const uint32_t WALL = 0x00FF0000u;  // blue
const int GROUND_TOP = 9;

// Flat grass up to height 9. Ahead of the spawn (256.5, 256.5), along +x:
// a magenta tower on a one-block foot, and to the left a blue wall across
// the way of a shooter standing to the right.
std::vector<uint8_t> arena_vxl() {
    std::vector<uint32_t> store((size_t)map_size_x * map_size_y * map_size_z, MAP_AIR);
    auto at = [&](int x, int y, int z) -> uint32_t& { return store[map_index(x, y, z)]; };
    for(int y = 0; y <= GROUND_TOP; y++)
        for(int z = 0; z < map_size_z; z++)
            for(int x = 0; x < map_size_x; x++)
                at(x, y, z) = GRASS;
    at(268, 10, 256) = GRASS;
    for(int y = 11; y <= 16; y++)
        for(int z = 255; z <= 257; z++)
            for(int x = 267; x <= 269; x++)
                at(x, y, z) = TOWER;
    for(int y = 10; y <= 14; y++)
        for(int x = 270; x <= 273; x++)
            at(x, y, 244) = WALL;
    return testmap_vxl(store);
}

typedef std::array<uint8_t, 4> Pixel;

bool is_magenta(const Pixel& p) {
    return p[0] > 90 && p[2] > 90 && p[1] * 2 < std::min(p[0], p[2]);
}
bool is_blue(const Pixel& p) {
    return p[2] > 90 && p[0] * 2 < p[2] && p[1] * 2 < p[2];
}
// The smoke of an explosion: grey, against the sky.
bool is_smoke(const Pixel& p) {
    int lo = std::min({p[0], p[1], p[2]}), hi = std::max({p[0], p[1], p[2]});
    return hi - lo < 24 && hi > 30 && hi < 130;
}
bool any(const Pixel&) {
    return true;
}
bool not_blue(const Pixel& p) {
    return !is_blue(p);
}

struct Box {
    unsigned x0, y0, x1, y1;
};

struct Pixels {
    int count = 0;
    double y = 0; // mean row
};

// Pixels of the class inside the box; with a base picture only those that
// changed from it.
template <typename Class> Pixels find(const Png& shot, Box b, Class in_class, const Png* base = nullptr) {
    Pixels r;
    for(unsigned y = b.y0; y < b.y1 && y < shot.height; y++)
        for(unsigned x = b.x0; x < b.x1 && x < shot.width; x++) {
            Pixel p = shot.pixel(x, y);
            if(!in_class(p))
                continue;
            if(base) {
                Pixel q = base->pixel(x, y);
                if(std::abs(p[0] - q[0]) + std::abs(p[1] - q[1]) + std::abs(p[2] - q[2]) < 40)
                    continue;
            }
            r.count++;
            r.y += y;
        }
    if(r.count)
        r.y /= r.count;
    return r;
}

// The picture left of the minimap and above the first-person gun, the
// counters and the chat lines at the bottom.
const Box WORLD = {0, 0, 500, 300};

struct Effects {
    TestServer server;
    ClientRun client{800, 600};

    bool shot(const std::string& stage, Png* png) {
        if(!client.screenshot(png, 30))
            return false;
        keep(stage);
        return true;
    }
    template <typename Check> bool shot_until(const std::string& stage, Png* png, Check check) {
        return wait_until([&] { return shot(stage, png) && check(*png); });
    }
    void keep(const std::string& stage) {
        std::string dir = std::string(CUBEWARD_RUN_DIR) + "/../artifacts";
        mkdir(dir.c_str(), 0755);
        write_file(dir + "/e2e_effects_" + stage + ".png", read_file(latest()));
    }
    // The newest screenshot the client reported.
    std::string latest() {
        std::string text = client.log(), saved = "Saved screenshot as ";
        size_t at = text.rfind(saved) + saved.size();
        return client.run.file(text.substr(at, text.find_first_of("\r\n", at) - at));
    }
};

struct PacketCreatePlayer spawn(uint8_t id, uint8_t team, uint8_t weapon, const char* name, float x, float z) {
    struct PacketCreatePlayer m = {};
    m.player_id = id;
    m.weapon = weapon;
    m.team = team;
    m.pos = {x, z, 63.0F - GROUND_TOP - 4.0F};
    snprintf(m.name, sizeof(m.name), "%s", name);
    return m;
}

TEST(E2eEffects, TowerFallsShotsLeaveTracersAndDebrisAGrenadeGoesOff) {
    struct PacketStateData state = testserver_state(GAMEMODE_CTF, LOCAL);
    state.team_1_red = 220, state.team_1_green = 200, state.team_1_blue = 40;
    state.team_2_red = 40, state.team_2_green = 200, state.team_2_blue = 40;
    std::vector<TestServerAction> actions = match_map(arena_vxl(), "effects");
    actions.push_back(testserver_packet(state));
    Effects e;
    e.server.on_connect(actions);
    ASSERT_TRUE(e.server.start(0));
    ASSERT_TRUE(match_join(e.client, e.server, "[client]\nname = Watcher\nxres = 640\nyres = 480\nwindowed = 1\n"));
    e.server.run({testserver_packet(spawn(LOCAL, 0, 0, "Watcher", 256.5F, 256.5F))});
    ASSERT_TRUE(e.server.wait_until([&] { return messages_with(e.server, PACKET_POSITION_DATA).size() >= 2; },
                                    HARNESS_TIMEOUT))
        << e.client.log();

    // The tower stands ahead, once its chunks are meshed.
    Png standing;
    ASSERT_TRUE(e.shot_until("standing", &standing, [](const Png& p) {
        return find(p, WORLD, is_magenta).count > 400 && find(p, WORLD, is_blue).count > 100;
    })) << e.client.log();
    Pixels tower = find(standing, WORLD, is_magenta);

    // The server takes its foot away: the tower drops as one piece...
    e.server.run({testserver_packet(PacketBlockAction{SHOOTER, 1, {268, 256, 63 - 10}})});
    Png falling;
    ASSERT_TRUE(e.shot_until("falling", &falling, [&](const Png& p) {
        Pixels now = find(p, {0, 0, 500, 400}, is_magenta);
        return now.count > 100 && now.y > tower.y + 10;
    })) << e.client.log();
    // ...and once it has come to rest it bursts and is gone.
    Png burst;
    ASSERT_TRUE(e.shot_until("gone", &burst, [](const Png& p) { return find(p, {0, 0, 500, 400}, is_magenta).count < 5; }))
        << e.client.log();

    // A shooter on the right, facing the wall on the left across the view.
    struct PacketPlayerMotion motion = {};
    motion.record_size = 25;
    motion.count = 1;
    motion.records[0] = {SHOOTER, {271.5F, 258.5F, 63.0F - GROUND_TOP - 4.0F}, {0.0F, -1.0F, 0.0F}};
    e.server.run({testserver_packet(spawn(SHOOTER, 1, 1, "Shooter", 271.5F, 258.5F)), testserver_packet(motion)});
    ASSERT_TRUE(e.client.wait_log("Shooter joined")) << e.client.log();
    Png quiet, previous;
    ASSERT_TRUE(e.shot("shooter", &previous));
    ASSERT_TRUE(e.shot_until("shooter", &quiet, [&](const Png& p) {
        bool same = find(p, WORLD, any, &previous).count < 10;
        previous = p;
        return same && find(p, WORLD, is_blue).count > 100;
    })) << e.client.log();
    Box wall = {640, 480, 0, 0};
    for(unsigned y = WORLD.y0; y < WORLD.y1; y++)
        for(unsigned x = WORLD.x0; x < WORLD.x1; x++)
            if(is_blue(quiet.pixel(x, y)))
                wall = {std::min(wall.x0, x), std::min(wall.y0, y), std::max(wall.x1, x + 1), std::max(wall.y1, y + 1)};
    ASSERT_LT(wall.x1, 400u) << "the wall is on the left";
    // Between the wall and the shooter only tracers change the picture;
    // on and around the wall the debris, brighter than its shaded face.
    Box between = {wall.x1 + 8, wall.y0, std::min(wall.x1 + 150, 300u), wall.y1};
    Box around = {0, wall.y0, wall.x1 + 20, std::min(wall.y1 + 40, 400u)};
    e.server.run({testserver_packet(PacketWeaponInput{SHOOTER, 1})});
    bool tracer = false, debris = false;
    Png firing;
    EXPECT_TRUE(e.shot_until("firing", &firing, [&](const Png& p) {
        e.server.run({testserver_packet(PacketWeaponReload{SHOOTER, 30, 90})});
        tracer = tracer || find(p, between, not_blue, &quiet).count > 4;
        debris = debris || find(p, around, is_blue, &quiet).count > 4;
        return tracer && debris;
    })) << e.client.log();
    EXPECT_TRUE(tracer) << "a tracer between the shooter and the wall";
    EXPECT_TRUE(debris) << "blue debris at the wall";
    e.server.run({testserver_packet(PacketWeaponInput{SHOOTER, 0})});

    // A grenade lands in front, lies there and goes off: a cloud of grey
    // smoke in the sky.
    Png before;
    ASSERT_TRUE(e.shot("before_grenade", &before));
    e.server.run({testserver_packet(PacketGrenade{SHOOTER, 6.0F, {261.5F, 258.5F, 63.0F - 11.0F}, {0, 0, 0}})});
    Png lying;
    EXPECT_TRUE(e.shot_until("grenade", &lying, [&](const Png& p) {
        return find(p, {300, 200, 500, 300}, not_blue, &before).count > 10;
    })) << e.client.log();
    Png smoke;
    EXPECT_TRUE(e.shot_until("explosion", &smoke, [&](const Png& p) {
        return find(p, {0, 0, 500, 200}, is_smoke, &before).count > 30;
    })) << e.client.log();
}

} // namespace
