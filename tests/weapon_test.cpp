// The guns and the spade against the scripted test server on loopback: what
// each gun does per shot, magazine and reload, what reaches the server
// (orientation, weapon input, block actions, reloads), the view kick, the
// tool lock and the automatic tool switch, remote gunfire, and the spade's
// hit and dig. Sounds play on OpenAL Soft's null output so the tests can
// see which effect started.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "aabb.h"
#include "camera.h"
#include "hud.h"
#include "map.h"
#include "match.h"
#include "matrix.h"
#include "model.h"
#include "netclient.h"
#include "network.h"
#include "player.h"
#include "sound.h"
#include "weapon.h"
#include "window.h"

namespace {

// The colour of every wall and floor built below. Its value does not matter to the tests, as long
// as map_get can tell it from MAP_AIR.
const uint32_t STONE = 0x00406080u;

// In seconds, and well above zero, so that a timer reset to 0 lies far in the past and locks
// nothing. The tool lock, for example, lasts 0.5 s.
double fake_now = 100.0;
// Handed to player_clock in SetUp, so for the guns and the spade time stands still until a test
// moves fake_now.
double fake_clock(void) {
    return fake_now;
}

// Any sound channel taken since the last call to this with the same array
// that plays wav.
bool started(const struct sound_wav* wav, uint8_t* before) {
    // A sound counts as started if its channel was free in the saved flags and is busy now with
    // this wav.
    bool found = false;
    for(int c = 0; c < SOUND_CHANNELS; c++) {
        if(!sound_source_free[c] && before[c] && sound_sources[c].wav == wav)
            found = true;
    }
    // The current flags become the new baseline whatever was found. Asking for a second sound
    // after the same action would therefore miss it, so the tests ask for one sound per step.
    memcpy(before, sound_source_free, SOUND_CHANNELS);
    return found;
}

// One server and one connection for the whole suite: connecting costs a
// second of pumping.
class Weapon : public ::testing::Test {
  protected:
    // The driver variable and the working directory must be set before sound_init and kv6_init.
    // The torso is asserted because without loaded models shots would find no body parts and the
    // hit tests would fail for a misleading reason. The address is built last, from the port the
    // server reports once it has started.
    static void SetUpTestSuite() {
        setenv("ALSOFT_DRIVERS", "null", 1);
        ASSERT_EQ(chdir(CUBEWARD_RUN_DIR), 0);
        netclient_start();
        sound_init();
        kv6_init(); // the body parts a shot can hit
        ASSERT_GT(model_playertorso.voxel_count, 0) << "generated models missing in " CUBEWARD_RUN_DIR;
        server = new TestServer();
        ASSERT_TRUE(server->start(0));
        std::string address = "cbx://127.0.0.1:" + std::to_string(server->port());
        ASSERT_TRUE(network_connect(address.c_str()));
    }
    // Disconnects while the server still exists, then deletes it. The real clock is put back so
    // that code running after this suite does not see a time that stands still.
    static void TearDownTestSuite() {
        network_disconnect();
        delete server;
        server = nullptr;
        player_clock = window_time;
    }

    // Brings the clock, map, players and counters back to one starting point, since the server,
    // the connection and all these globals outlive a test. local_player_id must be set before aim,
    // which turns the camera only for the local player. The messages and the sound flags are reset
    // last, so that nothing done here counts as the test's own.
    void SetUp() override {
        ASSERT_TRUE(network_connected);
        map_init();
        for(struct player& q : players)
            q = {}; // timers of earlier tests would lie in the future
        players_clear_all();
        player_clock = fake_clock;
        fake_now = 100.0;
        local_player_id = 3;
        screen_state = SCREEN_NONE;
        camera_mode = VIEW_FIRST_PERSON;
        camera_x = 256.0F, camera_z = 256.0F; // world sounds near here are heard
        camera_publish();
        p = &players[local_player_id];
        p->connected = 1;
        p->alive = 1;
        p->team = TEAM_FIRST;
        p->held_item = ITEM_GUN;
        place(p, 256.5F, 10.0F, 256.5F);
        aim(p, 1, 0, 0);
        local_player_blocks = 50;
        local_player_grenades = 3;
        gun_last_shot = 0.0F;
        // Damage left over from an earlier test would make a block break after fewer hits than the
        // tests expect.
        for(auto& slot : map_damage_slots)
            slot = {};
        p->tool_switch_time = 0.0F;
        p->tool_raise_time = 0.0F;
        tool_destroys_forget(); // the clock starts again at 100
        network_send_buttons(); // the bits last sent are now 0
        reset_messages();
        memcpy(before, sound_source_free, SOUND_CHANNELS);
    }

    // Sets the smoothed position too, so a player moved by a test is in the new place at once in
    // both fields.
    static void place(struct player* q, float x, float y, float z) {
        q->pos = {x, y, z};
        q->smooth_pos = q->pos;
    }

    // Points the player and, for the local one, the camera along (x, y, z).
    static void aim(struct player* q, float x, float y, float z) {
        // The direction is scaled to length 1, so it must not be zero. The camera angles follow
        // from it: rot_x is measured from straight up and rot_y from +z towards +x, so (1, 0, 0)
        // gives a quarter turn, about 1.571, for both.
        float len = sqrtf(x * x + y * y + z * z);
        q->orientation = {x / len, y / len, z / len};
        q->orientation_lagged = q->orientation;
        if(q == &players[local_player_id]) {
            camera_rot_x = acosf(y / len);
            camera_rot_y = atan2f(x, z);
        }
    }

    // Everything sent before this has arrived once it returns: the link is
    // reliable and ordered, and a chat line closes the batch.
    static void flush() {
        static const char marker[] = "\x03\x00flush";
        network_send(PACKET_CHAT_MESSAGE, marker, sizeof(marker));
        size_t seen = server->messages().size();
        ASSERT_TRUE(pump_until(
            [&] {
                // The search starts at the count taken above, because the list may still hold the
                // chat line of an earlier flush, which would end the wait too soon.
                auto all = server->messages();
                for(size_t k = seen; k < all.size(); k++) {
                    if(all[k].id == PACKET_CHAT_MESSAGE)
                        return true;
                }
                return false;
            },
            20.0));
    }

    // Forgets everything the server got so far, in flight included.
    static void reset_messages() {
        // Waiting first matters: a message still on its way would otherwise arrive after the
        // clearing and be counted for the next step. The closing chat line is cleared along with
        // the rest.
        flush();
        server->clear_messages();
    }

    // Returns every message of this kind since the last reset_messages, not since the last call. A
    // test that asks repeatedly therefore sees a growing total, such as 1, 2 and 3 destroys.
    static std::vector<TestServerMessage> sent(uint8_t id) {
        flush();
        std::vector<TestServerMessage> out;
        for(auto& m : server->messages()) {
            if(m.id == id)
                out.push_back(m);
        }
        return out;
    }

    // Uses EXPECT because ASSERT works only in functions that return nothing; a payload that
    // cannot be read still fails the test.
    static PacketBlockAction block_action(const TestServerMessage& m) {
        PacketBlockAction a = {};
        EXPECT_TRUE(packet_read(m.payload.data(), m.payload.size(), &a));
        return a;
    }

    // Runs gun_frame every `step` seconds for `seconds`, recording the time
    // of each shot.
    std::vector<double> hold_trigger(double seconds, double step = 0.01) {
        // A shot is recognised by the magazine changing during a frame, so at most one is recorded
        // per step and the step must stay shorter than the fire delay. The clock stays advanced
        // afterwards. The button is released in the player, but that release is not sent from
        // here.
        std::vector<double> shots;
        p->buttons |= BUTTON_PRIMARY;
        for(double t = 0; t < seconds; t += step) {
            uint8_t magazine = local_player_magazine;
            gun_frame();
            if(local_player_magazine != magazine)
                shots.push_back(fake_now);
            fake_now += step;
        }
        p->buttons &= ~BUTTON_PRIMARY;
        return shots;
    }

    static TestServer* server;
    // The local player's entry in players, looked up again by each SetUp.
    struct player* p = nullptr;
    // The baseline for started: the free flags as they were at the last call, or at the last copy
    // a test made by hand.
    uint8_t before[SOUND_CHANNELS];
};

TestServer* Weapon::server = nullptr;

// Both corners are included: 262,0,250 to 262,20,262 is a wall one block thick, 21 high and 13
// wide.
void fill(int x0, int y0, int z0, int x1, int y1, int z1, uint32_t color) {
    for(int x = x0; x <= x1; x++)
        for(int z = z0; z <= z1; z++)
            for(int y = y0; y <= y1; y++)
                map_set(x, y, z, color);
}

// --- Tables -----------------------------------------------------------------

struct GunCase {
    int weapon;
    int magazine, reserve;
    float delay;
    int pellets;
    const struct sound_wav* shot;
    const struct sound_wav* reload;
};

// The rows stand in the order of the weapon numbers, because the reload test picks one with
// guns[c.weapon]. A new gun must go in at its own number.
const GunCase guns[] = {
    {GUN_RIFLE, 10, 50, 0.5F, 1, &sound_semishoot, &sound_semireload},
    {GUN_SMG, 30, 120, 0.1F, 1, &sound_smgshoot, &sound_smgreload},
    {GUN_SHOTGUN, 6, 48, 1.0F, 8, &sound_shotgunshoot, &sound_shotgunreload},
};

TEST(GunTable, SizesAndDelays) {
    for(const GunCase& g : guns) {
        EXPECT_EQ(gun_magazine_size(g.weapon), g.magazine);
        EXPECT_EQ(gun_reserve_size(g.weapon), g.reserve);
        EXPECT_FLOAT_EQ(gun_fire_delay(g.weapon), g.delay);
    }
    // Numbers outside the three guns must give 0 instead of reading past a table, on both the
    // negative and the high side.
    for(int other : {-1, 3, 255}) {
        EXPECT_EQ(gun_magazine_size(other), 0);
        EXPECT_EQ(gun_fire_delay(other), 0.0F);
    }
}

TEST_F(Weapon, MagazineEmptiesAtTheFireDelay) {
    for(const GunCase& g : guns) {
        SCOPED_TRACE(g.weapon);
        p->weapon = (uint8_t)g.weapon;
        gun_refill();
        EXPECT_EQ(local_player_magazine, g.magazine);
        EXPECT_EQ(local_player_reserve, g.reserve);
        reset_messages();
        // The two extra seconds show that the trigger does nothing on an empty magazine. The rifle
        // runs for 10 x 0.5 + 2 = 7 s.
        std::vector<double> shots = hold_trigger(g.magazine * g.delay + 2.0);
        ASSERT_EQ((int)shots.size(), g.magazine) << "every round, and no more";
        EXPECT_EQ(local_player_magazine, 0);
        for(size_t k = 1; k < shots.size(); k++) {
            // The clock moves in steps of 0.01 s, so a shot may come up to one step after the
            // delay has passed. The lower bound allows only for rounding.
            EXPECT_GE(shots[k] - shots[k - 1], g.delay - 1e-6);
            EXPECT_LT(shots[k] - shots[k - 1], g.delay + 0.011) << "fires again as soon as the delay allows";
        }
        // That makes 10 for the rifle, 30 for the SMG and 6 x 8 = 48 for the shotgun.
        EXPECT_EQ((int)sent(PACKET_ORIENTATION_DATA).size(), g.magazine * g.pellets) << "one per pellet";
        auto inputs = sent(PACKET_WEAPON_INPUT);
        ASSERT_EQ(inputs.size(), 1u) << "the buttons went out once, with the first shot";
        EXPECT_EQ(inputs[0].payload[1], BUTTON_PRIMARY);
        // Sends the release so that the next gun's first shot is a change of buttons again. The
        // release message itself is dropped by reset_messages at the top of the next round.
        p->buttons = 0;
        network_send_buttons();
    }
}

TEST_F(Weapon, ShotgunShotIsEightPellets) {
    p->weapon = GUN_SHOTGUN;
    gun_refill();
    // Holds both buttons to show that the message carries the whole set and not only the one that
    // fired.
    p->buttons = BUTTON_PRIMARY | BUTTON_SECONDARY;
    gun_frame();
    EXPECT_EQ(local_player_magazine, 5);
    auto orientations = sent(PACKET_ORIENTATION_DATA);
    ASSERT_EQ(orientations.size(), 8u);
    PacketOrientationData o = {};
    ASSERT_TRUE(packet_read(orientations[0].payload.data(), orientations[0].payload.size(), &o));
    EXPECT_FLOAT_EQ(o.orientation.x, 1.0F) << "the orientation travels without the spread, map axes";
    EXPECT_NEAR(o.orientation.z, 0.0F, 1e-6);
    auto inputs = sent(PACKET_WEAPON_INPUT);
    ASSERT_EQ(inputs.size(), 1u);
    EXPECT_EQ(inputs[0].payload[0], local_player_id);
    EXPECT_EQ(inputs[0].payload[1], BUTTON_PRIMARY | BUTTON_SECONDARY);
    EXPECT_TRUE(started(&sound_shotgunshoot, before));
}

// Every round first restores a state in which the rifle would fire and then applies one obstacle,
// so that obstacle alone keeps the magazine unchanged. The lambdas capture nothing, as they must
// convert to plain function pointers.
TEST_F(Weapon, NothingFiresWhileLockedOrEmptyOrInAMenu) {
    struct Case {
        const char* what;
        void (*set)(struct player*);
    } cases[] = {
        {"tool switched 0.4 s ago", [](struct player* q) { q->tool_switch_time = (float)fake_now - 0.4F; }},
        {"magazine empty", [](struct player*) { local_player_magazine = 0; }},
        {"not holding the gun", [](struct player* q) { q->held_item = ITEM_SPADE; }},
        {"shot 0.4 s ago", [](struct player*) { gun_last_shot = (float)fake_now - 0.4F; }},
        {"team menu open", [](struct player*) { screen_state = SCREEN_TEAM_SELECT; }},
        {"weapon menu open", [](struct player*) { screen_state = SCREEN_GUN_SELECT; }},
    };
    for(const Case& c : cases) {
        p->weapon = GUN_RIFLE;
        p->held_item = ITEM_GUN;
        p->tool_switch_time = 0.0F;
        screen_state = SCREEN_NONE;
        gun_refill();
        gun_last_shot = 0.0F;
        c.set(p);
        uint8_t magazine = local_player_magazine;
        p->buttons = BUTTON_PRIMARY;
        gun_frame();
        EXPECT_EQ(local_player_magazine, magazine) << c.what;
    }
    screen_state = SCREEN_NONE;
    EXPECT_TRUE(sent(PACKET_ORIENTATION_DATA).empty());

    // The lock ends exactly 0.5 s after the switch.
    p->held_item = ITEM_GUN;
    gun_refill();
    gun_last_shot = 0.0F;
    p->tool_switch_time = (float)fake_now - 0.5F;
    // The trigger is still held from the loop. 99.5 is exact in a float, so the lock is tested
    // right at its end: the shot goes off and 10 rounds become 9.
    gun_frame();
    EXPECT_EQ(local_player_magazine, 9);
}

// --- Reloads ------------------------------------------------------------------

struct ReloadCase {
    int weapon;
    int magazine, reserve; // before
    // False when the magazine is already full or the reserve is empty; then nothing is sent and
    // the counts stay as they were.
    bool starts;
    int magazine_after, reserve_after;
    // The rifle and the SMG fill up in one go after 2.5 s. The shotgun needs 0.5 s a shell, so
    // going from 2 to 5 takes 1.5 s.
    double seconds; // until the reload is over
};

// What gets loaded is the smaller of the room in the magazine and the reserve. A rifle at 3/5 has
// room for 7 but gets 5 and ends at 8/0; at 7/50 it takes 3 and ends at 10/47.
TEST_F(Weapon, ReloadTimesAndReserveArithmetic) {
    const ReloadCase cases[] = {
        {GUN_RIFLE, 0, 50, true, 10, 40, 2.5},
        {GUN_RIFLE, 3, 5, true, 8, 0, 2.5},
        {GUN_RIFLE, 7, 50, true, 10, 47, 2.5},
        {GUN_RIFLE, 10, 50, false, 10, 50, 0},
        {GUN_RIFLE, 4, 0, false, 4, 0, 0},
        {GUN_SMG, 0, 120, true, 30, 90, 2.5},
        {GUN_SMG, 29, 1, true, 30, 0, 2.5},
        {GUN_SHOTGUN, 2, 3, true, 5, 0, 1.5},
        {GUN_SHOTGUN, 0, 48, true, 6, 42, 3.0},
        {GUN_SHOTGUN, 5, 10, true, 6, 9, 0.5},
        {GUN_SHOTGUN, 6, 10, false, 6, 10, 0},
    };
    for(const ReloadCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "weapon " << c.weapon << " " << c.magazine << "/" << c.reserve);
        p->weapon = (uint8_t)c.weapon;
        gun_reloading = 0;
        local_player_magazine = (uint8_t)c.magazine;
        local_player_reserve = (uint8_t)c.reserve;
        reset_messages();
        memcpy(before, sound_source_free, SOUND_CHANNELS);
        gun_start_reload();
        EXPECT_EQ(gun_reloading, c.starts);
        auto reloads = sent(PACKET_WEAPON_RELOAD);
        if(!c.starts) {
            EXPECT_TRUE(reloads.empty());
            continue;
        }
        EXPECT_TRUE(started(guns[c.weapon].reload, before));
        ASSERT_EQ(reloads.size(), 1u);
        PacketWeaponReload r = {};
        ASSERT_TRUE(packet_read(reloads[0].payload.data(), reloads[0].payload.size(), &r));
        EXPECT_EQ(r.player_id, local_player_id);
        // The message carries the counts from before the reload, not the ones it will lead to.
        EXPECT_EQ(r.magazine, c.magazine);
        EXPECT_EQ(r.reserve, c.reserve);

        // Frames of 1/64 s: still loading one frame before the end, done at
        // the end.
        double start = fake_now;
        // A step of 1/64 s is exact in binary, so the last frame falls precisely on the end: 2.5 s
        // is 160 frames, and at frame 159 the gun must still be loading.
        int frames = (int)(c.seconds * 64);
        for(int f = 1; f <= frames; f++) {
            fake_now = start + f / 64.0;
            gun_frame();
            if(f == frames - 1) {
                EXPECT_TRUE(gun_reloading) << "still loading just before the end";
                EXPECT_LT(local_player_magazine, c.magazine_after);
            }
        }
        EXPECT_FALSE(gun_reloading);
        EXPECT_EQ(local_player_magazine, c.magazine_after);
        EXPECT_EQ(local_player_reserve, c.reserve_after);
        // Puts the next case well clear of this one's locks and timers.
        fake_now += 10.0;
    }
}

// Shells go in at 0.5, 1.0 and 1.5 s, and each moves one round from the reserve to the magazine.
// The times just before a shell show that nothing moves early, and the one at 3.0 s that nothing
// follows the end.
TEST_F(Weapon, ShotgunLoadsShellByShellAndCocksAtTheEnd) {
    p->weapon = GUN_SHOTGUN;
    local_player_magazine = 2;
    local_player_reserve = 3;
    gun_start_reload();
    double start = fake_now;
    const struct {
        double at;
        int magazine, reserve;
        bool reloading;
        const struct sound_wav* sound;
    } steps[] = {
        {0.49, 2, 3, true, nullptr},
        {0.5, 3, 2, true, &sound_shotgunreload},
        {0.99, 3, 2, true, nullptr},
        {1.0, 4, 1, true, &sound_shotgunreload},
        {1.5, 5, 0, false, &sound_cock},
        {3.0, 5, 0, false, nullptr},
    };
    memcpy(before, sound_source_free, SOUND_CHANNELS);
    for(const auto& s : steps) {
        fake_now = start + s.at;
        gun_frame();
        EXPECT_EQ(local_player_magazine, s.magazine) << s.at;
        EXPECT_EQ(local_player_reserve, s.reserve) << s.at;
        EXPECT_EQ(gun_reloading, s.reloading) << s.at;
        if(s.sound) {
            EXPECT_TRUE(started(s.sound, before)) << s.at;
        }
        if(s.reloading) {
            // The switch time is moved up to now on every loading frame, so the ordinary
            // half-second tool lock also keeps the gun from firing during a reload.
            EXPECT_FLOAT_EQ(p->tool_switch_time, (float)fake_now) << "the gun stays locked while loading";
        }
    }
}

TEST_F(Weapon, ReserveEmptiedByTheServerEndsAShellReload) {
    p->weapon = GUN_SHOTGUN;
    local_player_magazine = 1;
    local_player_reserve = 10;
    gun_start_reload();
    // Emptied after the reload has begun, so the check at the start cannot catch it. The shell due
    // at 0.5 s must look again, or the unsigned reserve would go from 0 to 255.
    local_player_reserve = 0; // PacketWeaponReload from the server
    fake_now += 0.5;
    gun_frame();
    EXPECT_FALSE(gun_reloading);
    EXPECT_EQ(local_player_magazine, 1);
    EXPECT_EQ(local_player_reserve, 0) << "never wraps below zero";
}

TEST_F(Weapon, PrimaryPressCancelsOnlyAShotgunReload) {
    for(int weapon : {GUN_RIFLE, GUN_SMG, GUN_SHOTGUN}) {
        p->weapon = (uint8_t)weapon;
        gun_reloading = 0;
        local_player_magazine = 1;
        local_player_reserve = 20;
        gun_start_reload();
        gun_frame(); // locks the gun for the reload
        // The frame before this has set the switch time to now. Clearing only the reload flag
        // would leave the shotgun locked for another half second, so the cancel has to clear that
        // time as well.
        gun_cancel_reload();
        EXPECT_EQ(gun_reloading, weapon != GUN_SHOTGUN) << weapon;
    }
    // The cancelled shotgun fires at once.
    EXPECT_EQ(p->tool_switch_time, 0.0F);
    EXPECT_EQ(p->toolbar_visible, 0);
    // The loop ends with the shotgun, whose single round must go off in the very next frame,
    // without moving the clock.
    p->buttons = BUTTON_PRIMARY;
    gun_frame();
    EXPECT_EQ(local_player_magazine, 0);
}

// --- Spread and kick ------------------------------------------------------------

TEST_F(Weapon, SpreadStaysWithinItsBounds) {
    const float spreads[] = {0.006F, 0.012F, 0.024F};
    for(int weapon = 0; weapon < 3; weapon++) {
        for(int aimed = 0; aimed < 2; aimed++) {
            for(int crouched = 0; crouched < 2; crouched++) {
                struct player q = {};
                q.weapon = (uint8_t)weapon;
                q.buttons = aimed ? BUTTON_SECONDARY : 0;
                q.input = crouched ? INPUT_CROUCH : 0;
                // The most one axis may be off: twice the gun's spread, halved when aiming and
                // halved again when crouching, except for the shotgun. A rifle aimed from a crouch
                // gets 0.006 x 2 x 0.5 x 0.5 = 0.003, while an aimed shotgun stays at 0.024 in
                // either stance.
                float bound = spreads[weapon] * 2.0F * (aimed ? 0.5F : 1.0F)
                            * (crouched && weapon != GUN_SHOTGUN ? 0.5F : 1.0F);
                float widest = 0;
                // Each round starts from the same straight direction, so the offsets do not add
                // up. 2000 rounds give 6000 offsets, enough for the widest to come near the bound,
                // which the check below needs to rule out a spread of nothing.
                for(int k = 0; k < 2000; k++) {
                    struct vec3f d = {0.0F, 0.0F, 1.0F};
                    gun_add_spread(&q, &d);
                    float off[3] = {d.x, d.y, d.z - 1.0F};
                    for(float v : off) {
                        EXPECT_LE(fabsf(v), bound * 1.0001F);
                        widest = std::max(widest, fabsf(v));
                    }
                }
                EXPECT_GT(widest, bound * 0.8F) << weapon << aimed << crouched << ": the spread is used";
            }
        }
    }
    struct player unknown = {};
    // A weapon number without a spread of its own must leave the direction untouched.
    unknown.weapon = 7;
    struct vec3f d = {0.0F, 0.0F, 1.0F};
    gun_add_spread(&unknown, &d);
    EXPECT_EQ(d.x, 0.0F);
    EXPECT_EQ(d.z, 1.0F);
}

// The rifle's 0.05 doubles when moving without aiming and doubles again in the air; crouching on
// the ground halves it. Moving right in the air gives 0.05 x 2 x 2 = 0.2. gun_fire is called
// directly, so neither the fire delay nor the tool lock plays a part.
TEST_F(Weapon, ViewKicksUpByGunAndStance) {
    struct Case {
        int weapon;
        uint8_t input, buttons, in_air;
        float up;
    } cases[] = {
        {GUN_RIFLE, 0, 0, 0, 0.05F},
        {GUN_SMG, 0, 0, 0, 0.0125F},
        {GUN_SHOTGUN, 0, 0, 0, 0.1F},
        {GUN_RIFLE, INPUT_UP, 0, 0, 0.1F},
        {GUN_RIFLE, INPUT_LEFT, BUTTON_SECONDARY, 0, 0.05F}, // aimed: no doubling
        {GUN_RIFLE, INPUT_RIGHT, 0, 1, 0.2F},
        {GUN_RIFLE, 0, 0, 1, 0.1F},
        {GUN_RIFLE, INPUT_CROUCH, 0, 0, 0.025F},
        {GUN_RIFLE, INPUT_CROUCH, 0, 1, 0.1F}, // in the air the crouch does not count
    };
    const float sideways[] = {0.0001F, 0.00005F, 0.0002F};
    for(const Case& c : cases) {
        p->weapon = (uint8_t)c.weapon;
        p->input = c.input;
        p->buttons = c.buttons;
        p->in_air = c.in_air;
        aim(p, 1, 0, 0);
        float rx = camera_rot_x, ry = camera_rot_y;
        gun_fire();
        // Looking further up makes camera_rot_x smaller, as it is measured from straight up, so
        // the kick is the old angle minus the new.
        EXPECT_NEAR(rx - camera_rot_x, c.up, 1e-5) << c.weapon << " " << int(c.input) << " " << int(c.in_air);
        // Recovers the stance multiplier from the expected upward kick, because the sideways kick
        // grows with it. A standing rifle may swing by at most 255.5 x 0.0001, about 0.026.
        float factor = c.up / (c.weapon == GUN_RIFLE ? 0.05F : c.weapon == GUN_SMG ? 0.0125F : 0.1F);
        EXPECT_LE(fabsf(camera_rot_y - ry), 255.5F * sideways[c.weapon] * factor + 1e-5);
        // The sideways kick depends on the time, so moving the clock by an odd amount tries a
        // different value for each case.
        fake_now += 0.37;
    }
}

// The kick takes the milliseconds modulo 512, subtracts 255.5 to centre them and flips the sign by
// bit 9. 100000 ms is 195 x 512 + 160, which gives -0.0191; 100500 ms is 196 x 512 + 148, which
// gives +0.0215.
TEST_F(Weapon, SidewaysKickFollowsTheClock) {
    p->weapon = GUN_SHOTGUN;
    aim(p, 1, 0, 0);
    const struct {
        double now;
        float h;
    } cases[] = {
        {100.0, (160 - 255.5F) * 0.0002F},    // 100000 ms: 160 past 512, bit 9 set
        {100.5, -(148 - 255.5F) * 0.0002F},   // 100500 ms: 148 past 512, bit 9 clear
    };
    for(const auto& c : cases) {
        fake_now = c.now;
        aim(p, 1, 0, 0);
        float ry = camera_rot_y;
        gun_fire();
        EXPECT_NEAR(camera_rot_y - ry, c.h, 1e-5) << c.now;
    }
}

// --- Block hits -------------------------------------------------------------------

TEST_F(Weapon, ShotsBreakABlockAfterTheGunsNumberOfHits) {
    const struct {
        int weapon;
        int shots; // until the block breaks
    } cases[] = {{GUN_RIFLE, 2}, {GUN_SMG, 3}, {GUN_SHOTGUN, 1}};
    for(const auto& c : cases) {
        SCOPED_TRACE(c.weapon);
        map_init();
        for(auto& slot : map_damage_slots)
            slot = {};
        tool_destroys_forget(); // a new map, as a new match gives
        fill(262, 0, 250, 262, 20, 262, STONE); // a wall five blocks ahead
        p->weapon = (uint8_t)c.weapon;
        gun_refill();
        // The eye is 1.1 above the position, so it sits at 11.5 and a level shot meets the wall in
        // the cell at y 11. From the middle of the cell the spread cannot carry the shot into a
        // neighbour.
        place(p, 256.5F, 10.4F, 256.5F); // the eye at the middle of a cell
        reset_messages();
        for(int shot = 1; shot <= c.shots; shot++) {
            gun_fire();
            auto actions = sent(PACKET_BLOCK_ACTION);
            if(shot < c.shots) {
                EXPECT_TRUE(actions.empty()) << "shot " << shot;
                continue;
            }
            ASSERT_FALSE(actions.empty()) << "shot " << shot;
            // The server counts height downwards and calls it z, so world y 11 arrives as 63 - 11
            // = 52 and world z arrives as y.
            PacketBlockAction a = block_action(actions[0]);
            EXPECT_EQ(a.player_id, local_player_id);
            EXPECT_EQ(a.action, 1);
            EXPECT_EQ(a.block.x, 262);
            EXPECT_EQ(a.block.y, 256) << "world z";
            EXPECT_EQ(a.block.z, 63 - 11) << "63 - world y";
        }
        EXPECT_NE(map_get(262, 11, 256), MAP_AIR) << "the server removes the block, not the shot";
    }
}

TEST_F(Weapon, ShotsIgnoreTheTwoLowestLayers) {
    // A slab that fills exactly layers 0 and 1. The shot goes down at 45 degrees and lands well
    // inside it, and four rifle shots are twice what breaks an ordinary block. No damage may even
    // be recorded.
    fill(250, 0, 250, 270, 1, 270, STONE);
    place(p, 256.5F, 2.0F, 256.5F);
    aim(p, 1, -1, 0);
    p->weapon = GUN_RIFLE;
    for(int k = 0; k < 4; k++)
        gun_fire();
    EXPECT_TRUE(sent(PACKET_BLOCK_ACTION).empty());
    for(auto& slot : map_damage_slots)
        EXPECT_EQ(slot.damage, 0);
}

// --- Player hits ---------------------------------------------------------------------

// A standing player at (100, 30, 200) looking along +z.
struct player* target(int id) {
    // The id must differ from the local player's 3. Position and orientation are set together with
    // their smoothed and lagged copies, and the last spade swing is put far into the past. SetUp
    // wipes the players, so every test that needs a target calls this itself.
    struct player* q = &players[id];
    q->connected = 1;
    q->alive = 1;
    q->team = TEAM_SECOND;
    q->pos = q->smooth_pos = {100.0F, 30.0F, 200.0F};
    q->orientation = q->orientation_lagged = {0, 0, 1};
    q->spade_swing_time = -1e9F;
    return q;
}

// Like block_action, this reports an unreadable payload without ending the test, as it has to
// return a value.
PacketHit hit_of(const TestServerMessage& m) {
    PacketHit h = {};
    EXPECT_TRUE(packet_read(m.payload.data(), m.payload.size(), &h));
    return h;
}

// Rifle shots from 5 blocks on the target's left, aimed down the sights so
// the spread stays within a few hundredths.
TEST_F(Weapon, RifleShotReportsTheBodyPartHit) {
    struct Case {
        const char* what;
        // The height is that of the shot itself; the shooter is placed 1.1 lower. The target faces
        // +z, so the row with z 200.6 passes in front of the chest, where the arms are held.
        float eye_y, z;
        int kind;
        const struct sound_wav* sound;
    } cases[] = {
        {"head", 31.15F, 200.0F, HITPART_HEAD, &sound_whack},
        {"torso", 30.3F, 200.0F, HITPART_TORSO, &sound_hitplayer},
        {"arms in front of the chest", 30.65F, 200.6F, HITPART_ARMS, &sound_hitplayer},
        {"legs", 29.4F, 200.0F, HITPART_LEGS, &sound_hitplayer},
    };
    target(7);
    p->weapon = GUN_RIFLE;
    p->buttons = BUTTON_SECONDARY;
    for(const Case& c : cases) {
        place(p, 105.0F, c.eye_y - 1.1F, c.z);
        aim(p, -1, 0, 0);
        reset_messages();
        memcpy(before, sound_source_free, SOUND_CHANNELS);
        // The hit sound plays at the target, about 166 units from where SetUp left the camera,
        // beyond the 128 at which world sounds are dropped. Without this move the message would
        // arrive but no sound would start.
        camera_x = 100.0F, camera_z = 200.0F;
        camera_publish();
        gun_fire();
        auto hits = sent(PACKET_HIT);
        ASSERT_EQ(hits.size(), 1u) << c.what;
        PacketHit h = hit_of(hits[0]);
        EXPECT_EQ(h.player_id, 7) << c.what;
        EXPECT_EQ(h.hit_kind, c.kind) << c.what;
        EXPECT_TRUE(started(c.sound, before)) << c.what;
    }
    // Beside the body: nothing.
    place(p, 105.0F, 30.3F - 1.1F, 201.5F);
    reset_messages();
    gun_fire();
    EXPECT_TRUE(sent(PACKET_HIT).empty());
}

// The shot runs along -x from 105. At first the target at 100 comes before the wall at 97 and
// takes it; then the wall at 103 comes before the target. The block must not be damaged in the
// first case, nor the player in the second.
TEST_F(Weapon, TheNearerOfBlockAndPlayerTakesTheShot) {
    target(7);
    p->weapon = GUN_RIFLE;
    p->buttons = BUTTON_SECONDARY;
    place(p, 105.0F, 30.3F - 1.1F, 200.0F);
    aim(p, -1, 0, 0);
    fill(97, 25, 195, 97, 40, 205, STONE); // a wall behind the target
    gun_fire();
    EXPECT_EQ(sent(PACKET_HIT).size(), 1u);
    EXPECT_TRUE(sent(PACKET_BLOCK_ACTION).empty());
    fill(103, 25, 195, 103, 40, 205, STONE); // and one in front of it
    reset_messages();
    gun_fire();
    EXPECT_TRUE(sent(PACKET_HIT).empty());
    bool damaged = false;
    // One matching slot is enough. The eye is at 30.3, so the block struck is the one at y 30.
    for(const auto& slot : map_damage_slots)
        damaged |= slot.x == 103 && slot.y == 30 && slot.damage == 50;
    EXPECT_TRUE(damaged) << "the block in front took the rifle's 50";
}

// Each shot leaves one of the two conditions unmet: dead but connected, then alive but not
// connected. The shooter's own body surrounds the start of the ray in both and must not be
// reported either.
TEST_F(Weapon, DeadOrOwnBodiesAreNotHit) {
    struct player* q = target(7);
    p->weapon = GUN_RIFLE;
    p->buttons = BUTTON_SECONDARY;
    place(p, 105.0F, 30.3F - 1.1F, 200.0F);
    aim(p, -1, 0, 0);
    q->alive = 0;
    gun_fire();
    q->alive = 1;
    q->connected = 0;
    gun_fire();
    EXPECT_TRUE(sent(PACKET_HIT).empty());
}

TEST_F(Weapon, ShotgunPelletsEachReportTheirHit) {
    target(7);
    p->weapon = GUN_SHOTGUN;
    place(p, 103.0F, 30.3F - 1.1F, 200.0F); // the chest is wide enough for every pellet
    aim(p, -1, 0, 0);
    gun_fire();
    auto hits = sent(PACKET_HIT);
    // At 3 blocks a pellet strays at most about 0.14 on an axis, but a few may still pass through
    // a gap in the model, so up to two misses are accepted.
    EXPECT_GE(hits.size(), 6u);
    EXPECT_LE(hits.size(), 8u);
    for(auto& m : hits)
        EXPECT_EQ(hit_of(m).player_id, 7);
    EXPECT_EQ(sent(PACKET_ORIENTATION_DATA).size(), 8u);
}

// --- Automatic tool switch ----------------------------------------------------------

TEST_F(Weapon, AutoSwitchLeavesEmptyTools) {
    // An empty tool gives way in the order gun, block, spade, and the walk goes on while the next
    // one is empty too. The previous tool is the last one stepped away from: with no grenades and
    // no ammunition the grenade leads over the gun to the block and leaves the gun as previous.
    struct Case {
        uint8_t held;
        int grenades, magazine, reserve, blocks;
        uint8_t want, previous;
    } cases[] = {
        {ITEM_GRENADE, 0, 5, 0, 50, ITEM_GUN, ITEM_GRENADE},
        {ITEM_GRENADE, 0, 0, 0, 50, ITEM_BLOCK, ITEM_GUN},
        {ITEM_GRENADE, 0, 0, 0, 0, ITEM_SPADE, ITEM_BLOCK},
        {ITEM_GRENADE, 1, 0, 0, 0, ITEM_GRENADE, 99},
        {ITEM_GUN, 3, 0, 1, 0, ITEM_GUN, 99},
        {ITEM_GUN, 3, 0, 0, 7, ITEM_BLOCK, ITEM_GUN},
        {ITEM_GUN, 0, 0, 0, 0, ITEM_SPADE, ITEM_BLOCK},
        {ITEM_BLOCK, 0, 0, 0, 0, ITEM_SPADE, ITEM_BLOCK},
        {ITEM_BLOCK, 0, 0, 0, 1, ITEM_BLOCK, 99},
        {ITEM_SPADE, 0, 0, 0, 0, ITEM_SPADE, 99},
    };
    for(const Case& c : cases) {
        p->held_item = c.held;
        local_player_grenades = (uint8_t)c.grenades;
        local_player_magazine = (uint8_t)c.magazine;
        local_player_reserve = (uint8_t)c.reserve;
        local_player_blocks = (uint8_t)c.blocks;
        // 99 is no tool, so it shows when nothing was switched and the field was not written.
        local_player_previous_tool = 99;
        p->toolbar_visible = 0;
        p->tool_switch_time = 0;
        // Every case gets its own time, so a switch time can only match if this very call has set
        // it.
        fake_now += 1.0;
        tool_auto_switch(p);
        SCOPED_TRACE(testing::Message() << "held " << int(c.held) << " g" << c.grenades << " a" << c.magazine
                                        << "+" << c.reserve << " b" << c.blocks);
        EXPECT_EQ(p->held_item, c.want);
        EXPECT_EQ(local_player_previous_tool, c.previous);
        bool switched = c.want != c.held;
        EXPECT_EQ(p->toolbar_visible, switched);
        EXPECT_EQ(p->tool_switch_time, switched ? (float)fake_now : 0.0F);
    }
}

// Checks that the first-person camera frame itself runs the automatic switch. With 50 blocks from
// SetUp the empty gun gives way to the block. The view matrix is reset first so that the frame
// does not build on what an earlier test left in it.
TEST_F(Weapon, FirstPersonCameraSwitchesAwayFromAnEmptyGun) {
    p->held_item = ITEM_GUN;
    local_player_magazine = 0;
    local_player_reserve = 0;
    matrix_select(matrix_view);
    matrix_identity();
    camera_frame(1.0F / 60.0F);
    EXPECT_EQ(p->held_item, ITEM_BLOCK);
    EXPECT_EQ(p->toolbar_visible, 1);
}

// --- Remote gunfire -------------------------------------------------------------------

TEST_F(Weapon, RemoteGunfireFollowsTheButtonsUntilTheMagazineIsEmpty) {
    struct player* q = &players[9];
    q->connected = 1;
    q->alive = 1;
    q->held_item = ITEM_GUN;
    q->weapon = GUN_SMG;
    q->ammo = 3;
    q->last_shot = 0;
    place(q, 250.5F, 10.0F, 256.5F);
    aim(q, 0, 0, 1);
    q->buttons = BUTTON_PRIMARY;
    std::vector<double> shots;
    // Sixty frames make one second, time for about ten SMG shots, so stopping at three is the work
    // of the empty magazine and not of the clock.
    for(int frame = 0; frame < 60; frame++) {
        int ammo = q->ammo;
        remote_gun_frame(q, 9);
        if(q->ammo != ammo) {
            shots.push_back(fake_now);
            EXPECT_FLOAT_EQ(q->last_shot, (float)fake_now);
            EXPECT_TRUE(started(&sound_smgshoot, before));
        }
        fake_now += 1.0 / 60.0;
    }
    ASSERT_EQ(shots.size(), 3u);
    EXPECT_EQ(q->ammo, 0);
    EXPECT_GT(shots[1] - shots[0], 0.1 - 1e-6);

    // A corpse, a spade or a local id never fires; nothing goes to the server.
    q->ammo = 5;
    // By now the last shot is well over a fire delay ago and the button is still held. Each call
    // is thus stopped only by the one condition changed before it, and the ammunition must stay at
    // 5.
    q->alive = 0;
    remote_gun_frame(q, 9);
    q->alive = 1;
    q->held_item = ITEM_SPADE;
    remote_gun_frame(q, 9);
    q->held_item = ITEM_GUN;
    p->weapon = GUN_SMG;
    p->buttons = BUTTON_PRIMARY;
    p->ammo = 5;
    remote_gun_frame(p, local_player_id);
    EXPECT_EQ(q->ammo, 5);
    EXPECT_EQ(p->ammo, 5);
    EXPECT_TRUE(sent(PACKET_ORIENTATION_DATA).empty());
    EXPECT_TRUE(sent(PACKET_HIT).empty());
}

// --- Spade ---------------------------------------------------------------------------------

class Spade : public Weapon {
  protected:
    // The base SetUp must run first, because it empties the map and puts a gun in the player's
    // hand.
    void SetUp() override {
        Weapon::SetUp();
        p->held_item = ITEM_SPADE;
        p->tool_raise_time = 0;
        fill(258, 0, 250, 258, 20, 262, STONE); // a wall 1.5 ahead
    }
    // Runs players_frame's spade step for the local player every frame.
    void swing(uint8_t buttons, double seconds) {
        // At least one frame runs, so 0.01 s stands for a single click. The button state stays set
        // afterwards and the clock stays advanced, which lets consecutive calls act as one long
        // press.
        p->buttons = buttons;
        for(double t = 0; t < seconds; t += 1.0 / 60.0) {
            spade_frame(p, local_player_id);
            fake_now += 1.0 / 60.0;
        }
    }
};

// The first hit lands in the first frame and does half of what breaks the block. The second comes
// 0.2 s later: the 0.15 s call ends just before it and the 0.1 s call goes past it.
TEST_F(Spade, HitSwingsBreakABlockAndGainIt) {
    local_player_blocks = 49;
    swing(BUTTON_PRIMARY, 0.01);
    EXPECT_EQ(p->spade_swing_kind, 1);
    EXPECT_TRUE(started(&sound_hitground, before));
    EXPECT_TRUE(sent(PACKET_BLOCK_ACTION).empty()) << "50 damage: still standing";
    swing(BUTTON_PRIMARY, 0.15); // not yet: a swing takes 0.2 s
    EXPECT_TRUE(sent(PACKET_BLOCK_ACTION).empty());
    swing(BUTTON_PRIMARY, 0.1);
    auto actions = sent(PACKET_BLOCK_ACTION);
    ASSERT_EQ(actions.size(), 1u);
    PacketBlockAction a = block_action(actions[0]);
    EXPECT_EQ(a.action, 1);
    EXPECT_EQ(a.block.x, 258);
    EXPECT_EQ(a.block.y, 256);
    EXPECT_EQ(a.block.z, 63 - 11);
    // The block is gained as soon as the destroy is sent, without waiting for the server's answer.
    EXPECT_EQ(local_player_blocks, 50);

    // Until the server removes it the block answers "broken" again, but its
    // destroy is on its way already: nothing more is sent or gained.
    local_player_blocks = 49;
    swing(BUTTON_PRIMARY, 0.2);
    EXPECT_EQ(sent(PACKET_BLOCK_ACTION).size(), 1u);
    EXPECT_EQ(local_player_blocks, 49);
}

// The server's answer to a destroy, as it reaches every client.
void server_block_action(uint8_t action, int x, int y, int z) {
    // Goes through the real packet format and the client's own handler instead of changing the map
    // directly, so whatever the handler clears for a destroy is cleared here too. Action 1 removes
    // a block and 0 builds one. The length has one byte added for the packet id in front.
    struct PacketBlockAction m = {9, action, packet_block_to_map({x, y, z})};
    uint8_t packet[1 + PACKET_PAYLOAD_MAX] = {PACKET_BLOCK_ACTION};
    size_t length = packet_write(&m, packet + 1);
    network_dispatch(packet, length + 1);
}

TEST_F(Spade, ADestroyGoesOncePerRoundTrip) {
    // Hits every 0.2 s on a link whose round trip is longer than that.
    swing(BUTTON_PRIMARY, 1.0);
    EXPECT_EQ(sent(PACKET_BLOCK_ACTION).size(), 1u) << "five hits, one destroy";
    // The removal arrives; someone builds there again at once: its destroy
    // goes without waiting.
    server_block_action(1, 258, 11, 256);
    // The packet is handled inside the call, so the map has already changed without any pumping.
    EXPECT_EQ(map_get(258, 11, 256), MAP_AIR);
    server_block_action(0, 258, 11, 256);
    swing(BUTTON_PRIMARY, 0.3);
    EXPECT_EQ(sent(PACKET_BLOCK_ACTION).size(), 2u);
    // Without an answer for a second the destroy is asked for again.
    swing(BUTTON_PRIMARY, 1.0);
    EXPECT_EQ(sent(PACKET_BLOCK_ACTION).size(), 3u);
}

// The shots are fired directly while the clock stands still, so the one-second wait after which a
// destroy may be repeated never runs out.
TEST_F(Weapon, ShotsAtABrokenBlockSendItsDestroyOnce) {
    fill(262, 0, 250, 262, 20, 262, STONE);
    p->weapon = GUN_SMG;
    gun_refill();
    place(p, 256.5F, 10.4F, 256.5F);
    for(int shot = 0; shot < 6; shot++)
        gun_fire();
    EXPECT_EQ(sent(PACKET_BLOCK_ACTION).size(), 1u) << "broken by the third of six shots";
}

// Looking steeply down into a pit: the block is within the spade's range
// across, but farther than the server's reach of 4 in three dimensions.
TEST_F(Spade, NothingIsSentForABlockBeyondTheReachIn3D) {
    map_init();
    fill(250, 0, 250, 270, 4, 270, STONE); // the pit's floor: its top cells at y = 4
    place(p, 256.5F, 10.0F, 256.5F);
    aim(p, 1, -3, 0); // meets the floor at x 258, 6.2 from the player
    struct hit_result r;
    // The eye at 11.1 looks down three for each one across and meets the floor's top at y 5 after
    // about 2 blocks across. That is within the range of 4 as the view measures it, so the refusal
    // has to come from the separate reach check.
    player_view_hit(&r, local_player_id, 4.0F);
    ASSERT_EQ(r.type, HIT_BLOCK) << "the spade's range alone would take it";
    EXPECT_FALSE(tool_block_in_reach(p, (int)r.x, (int)r.y, (int)r.z));
    swing(BUTTON_PRIMARY, 1.0);
    // A short release between the two presses ends the hit swing, so the dig that follows starts
    // its own wind-up.
    swing(0, 0.02);
    swing(BUTTON_SECONDARY, 2.5);
    EXPECT_TRUE(sent(PACKET_BLOCK_ACTION).empty());
    EXPECT_TRUE(started(&sound_woosh, before)) << "a swing at nothing";

    // Nearer, within 4: dug.
    place(p, 256.5F, 7.0F, 256.5F);
    swing(0, 0.02);
    swing(BUTTON_SECONDARY, 2.1);
    EXPECT_FALSE(sent(PACKET_BLOCK_ACTION).empty());
}

// Rounding down means that any distance below 5 is in reach. Three across and three up is 4.24 and
// counts as 4; three and four is exactly 5 and is too far.
TEST(ToolReach, DistanceRoundedDownIsAtMostFour) {
    struct player q = {};
    q.pos = {10.0F, 20.0F, 30.0F};
    const struct {
        int x, y, z;
        bool reach;
    } cases[] = {{10, 20, 30, true}, {14, 20, 30, true},  {15, 20, 30, false}, {10, 16, 30, true},
                 {10, 15, 30, false}, {13, 23, 30, true}, {13, 24, 30, false}, {8, 17, 28, true},
                 {6, 17, 27, false}};
    for(const auto& c : cases)
        EXPECT_EQ(tool_block_in_reach(&q, c.x, c.y, c.z), c.reach) << c.x << " " << c.y << " " << c.z;
}

// Turned away from the wall, so the swing has nothing to meet. The flag and the kind must both be
// set by the one frame and cleared again by the release.
TEST_F(Spade, HitSwingIntoAirWhooshes) {
    aim(p, -1, 0, 0);
    swing(BUTTON_PRIMARY, 0.01);
    EXPECT_TRUE(started(&sound_woosh, before));
    EXPECT_EQ(p->spade_swinging, 1);
    swing(0, 0.02);
    EXPECT_EQ(p->spade_swinging, 0);
    EXPECT_EQ(p->spade_swing_kind, 0);
}

// The first call stops just short of one second, and the next 0.05 s goes past it and brings the
// first dig. Two more seconds bring two more, so the running total is 3.
TEST_F(Spade, DigDigsOncePerSecondAfterTheFirst) {
    swing(BUTTON_SECONDARY, 0.99);
    EXPECT_TRUE(sent(PACKET_BLOCK_ACTION).empty()) << "the first second winds the swing up";
    EXPECT_EQ(p->spade_swing_kind, 2);
    swing(BUTTON_SECONDARY, 0.05);
    auto actions = sent(PACKET_BLOCK_ACTION);
    ASSERT_EQ(actions.size(), 1u);
    PacketBlockAction a = block_action(actions[0]);
    EXPECT_EQ(a.player_id, local_player_id);
    EXPECT_EQ(a.action, 2) << "a column of three";
    EXPECT_EQ(a.block.x, 258);
    EXPECT_EQ(a.block.y, 256);
    EXPECT_EQ(a.block.z, 63 - 11);
    swing(BUTTON_SECONDARY, 2.0);
    EXPECT_EQ(sent(PACKET_BLOCK_ACTION).size(), 3u);

    // A release drops the wind-up: the next press waits a second again.
    swing(0, 0.02);
    EXPECT_EQ(p->spade_swing_time, 0.0F);
    swing(BUTTON_SECONDARY, 0.5);
    EXPECT_EQ(sent(PACKET_BLOCK_ACTION).size(), 3u);
}

TEST_F(Spade, LockedAfterRaisingAndIdleForOthers) {
    p->tool_raise_time = (float)fake_now - 0.2F;
    swing(BUTTON_PRIMARY, 0.25);
    EXPECT_EQ(p->spade_swing_kind, 0) << "the spade is still coming up";
    swing(BUTTON_PRIMARY, 0.1);
    EXPECT_EQ(p->spade_swing_kind, 1);

    // A remote player's swings show effects but send nothing.
    struct player* q = &players[11];
    q->connected = 1;
    q->alive = 1;
    q->held_item = ITEM_SPADE;
    place(q, 257.5F, 10.0F, 252.5F);
    aim(q, 1, 0, 0);
    q->buttons = BUTTON_PRIMARY;
    // Three seconds of hitting and then three of digging would be enough to break a block or dig
    // several times, so silence shows that a remote player's swings are never sent.
    for(int k = 0; k < 30; k++) {
        spade_frame(q, 11);
        fake_now += 0.1;
    }
    q->buttons = BUTTON_SECONDARY;
    for(int k = 0; k < 30; k++) {
        spade_frame(q, 11);
        fake_now += 0.1;
    }
    EXPECT_EQ(q->spade_swing_kind, 2);
    EXPECT_TRUE(sent(PACKET_BLOCK_ACTION).empty()) << "one local hit does not break a block; remote ones send nothing";
}

// A server counts a spade's hit only while it believes the button is held:
// the button's message comes first, for the very first swing of a click.
TEST_F(Spade, ASingleClickSendsTheButtonBeforeWhatTheSwingDoes) {
    struct {
        uint8_t buttons;
        double seconds;
        uint8_t after; // the message the swing sends
        bool wall;
    } cases[] = {
        {BUTTON_PRIMARY, 0.01, PACKET_HIT, false},             // on a player
        {BUTTON_PRIMARY, 0.25, PACKET_BLOCK_ACTION, true},     // two hits break a block
        {BUTTON_SECONDARY, 1.1, PACKET_BLOCK_ACTION, true},    // the second dig digs
    };
    for(const auto& c : cases) {
        // Each case needs a fresh clock, wall and message list, and the last sent buttons back at
        // 0, so that its press is a change and goes out again. The target has to be placed after
        // this, as it wipes the players.
        SetUp();
        if(!c.wall) {
            map_init();
            target(7);
            place(p, 102.0F, 30.3F - 1.1F, 200.0F);
            aim(p, -1, 0, 0);
            camera_x = 100.0F, camera_z = 200.0F;
        }
        swing(c.buttons, c.seconds);
        flush();
        std::vector<TestServerMessage> all = server->messages();
        // Keeps only the button message and the swing's own, in order of arrival. The link is
        // ordered, so that is also the order in which they were sent.
        std::vector<TestServerMessage> order;
        for(const TestServerMessage& m : all)
            if(m.id == PACKET_WEAPON_INPUT || m.id == c.after)
                order.push_back(m);
        ASSERT_GE(order.size(), 2u) << packet_sent_name(c.after);
        EXPECT_EQ(order[0].id, PACKET_WEAPON_INPUT) << "before " << packet_sent_name(c.after);
        // The payload is the local player's id, 3, followed by the buttons.
        EXPECT_EQ(order[0].payload, (std::vector<uint8_t>{3, c.buttons}));
        EXPECT_EQ(order[1].id, c.after);
    }
}

TEST_F(Spade, HitSwingOnAPlayerReportsTheSpade) {
    map_init(); // no wall this time
    struct player* q = target(7);
    place(p, 102.0F, 30.3F - 1.1F, 200.0F);
    aim(p, -1, 0, 0);
    camera_x = 100.0F, camera_z = 200.0F;
    camera_publish();
    swing(BUTTON_PRIMARY, 0.01);
    EXPECT_TRUE(started(&sound_whack, before));
    auto hits = sent(PACKET_HIT);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hit_of(hits[0]).player_id, 7);
    EXPECT_EQ(hit_of(hits[0]).hit_kind, HITPART_MELEE);
    // Out of the spade's reach of 4.
    place(p, 104.5F, 30.3F - 1.1F, 200.0F);
    swing(0, 0.02);
    swing(BUTTON_PRIMARY, 0.25);
    EXPECT_EQ(sent(PACKET_HIT).size(), 1u);
    (void)q;
}

} // namespace
