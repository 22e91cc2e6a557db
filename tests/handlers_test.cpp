// Every game message from the server through the real dispatcher, with
// payloads built byte by byte or by the message writers: the player table,
// the match record, the block store, the local inventory and camera, the
// chat and kill-feed lines, notices, and the sounds started (OpenAL Soft's
// null output with the generated sound files).
#include <gtest/gtest.h>

#include <unistd.h>

#include <AL/al.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "camera.h"
#include "handlers.h"
#include "hud.h"
#include "map.h"
#include "map_physics.h"
#include "match.h"
#include "particle.h"
#include "grenade.h"
#include "netclient.h"
#include "network.h"
#include "packet.h"
#include "player.h"
#include "sound.h"
#include "weapon.h"

namespace {

// Colours are packed with red in the lowest byte, so red is 0x0000FF. The fixture's first team
// (red 40, green 90, blue 224) becomes 0xE05A28 by the same rule.
const uint32_t RED = 0x0000FF, WHITE = 0xFFFFFF, BLACK = 0;
// Server lines: a speaker who is no player; notices, warnings, errors.
const uint32_t SYSTEM = 0xDDDDDD, NOTICE = 0xFFC88C, WARNING = 0x30C0FF, ERROR_RED = 0x5050FF;
// Team colours of the fixture, as chat colours.
const uint32_t TEAM_1_COLOR = 0x00E05A28, TEAM_2_COLOR = 0x0028C828;
// The value carries weight in two tests. Motion records for slots 0 to 5 make 144 bytes, a
// multiple of 24 but not of 25, and the short payloads are filled with this byte so that an id
// read from them would name the local player.
const uint8_t L = 5; // the local player's id

// The time in seconds that the code under test sees. Tests assign it before sending a message and
// then expect exactly that value in the stored start, death and damage times.
double fake_now = 100.0;
double fake_clock(void) {
    return fake_now;
}

// Setup that runs once before the first test. The order matters: the driver variable must be set
// before OpenAL opens a device, and the working directory must be right before the sound files are
// loaded. GoogleTest runs no tests after a fatal failure here, so a machine without working sound
// stops early instead of failing in every sound check.
struct Environment : ::testing::Environment {
    void SetUp() override {
        setenv("ALSOFT_DRIVERS", "null", 1);
        ASSERT_EQ(chdir(CUBEWARD_RUN_DIR), 0);
        sound_init();
        ASSERT_TRUE(sound_enabled);
        map_init();
        players_clear_all();
        network_init();
        // Replacing the clock makes recorded times exact; with the real clock the comparisons of
        // start and death times could not be written as fixed numbers.
        player_clock = fake_clock;
    }
};
::testing::Environment* const environment = ::testing::AddGlobalTestEnvironment(new Environment);

typedef std::vector<uint8_t> bytes;

// Puts the id in front of the payload, as a packet arrives, and hands it to the dispatcher. The
// buffer dies when this returns, so a handler has to copy what it wants to keep.
void dispatch(uint8_t id, const bytes& payload) {
    bytes packet = {id};
    packet.insert(packet.end(), payload.begin(), payload.end());
    network_dispatch(packet.data(), packet.size());
}

// Serialises a message struct with the program's own writer, chosen by the struct's type, and
// keeps just the bytes written. Tests of damaged or odd payloads build their bytes by hand
// instead.
template <typename T> bytes payload_of(const T& message) {
    uint8_t out[PACKET_PAYLOAD_MAX];
    size_t n = packet_write(&message, out);
    return bytes(out, out + n);
}

// The packet id comes from the message type itself, so a test cannot send a struct under the wrong
// id.
template <typename T> void send(const T& message) {
    dispatch(T::id, payload_of(message));
}

// Gives the four bytes of a float in the host's byte order. memcpy keeps the bit pattern, so
// infinities and NaN pass through unchanged.
bytes f32(float v) {
    uint8_t b[4];
    memcpy(b, &v, 4);
    return bytes(b, b + 4);
}

// The left side is taken by value, so payloads can be chained from named pieces without changing
// them.
bytes operator+(bytes a, const bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The channels a dispatch starts: taken since the watch began.
struct SoundWatch {
    // Copy of the free flags at construction. A channel counts as started when it was free here
    // and is taken now, so a watch must be created right before the message it observes.
    uint8_t before[SOUND_CHANNELS];
    SoundWatch() { memcpy(before, sound_source_free, sizeof(before)); }
    // Returns pointers into the live channel table, in channel order and not in the order of
    // starting. They show the current state of the channel, so read them before more sounds are
    // updated.
    std::vector<const struct sound_source*> started() const {
        std::vector<const struct sound_source*> out;
        for(int c = 0; c < SOUND_CHANNELS; c++)
            if(before[c] && !sound_source_free[c])
                out.push_back(&sound_sources[c]);
        return out;
    }
    // Compares the address of the sound, not its content, and returns the first match or nullptr.
    // Tests assert on nullptr before they read the fields.
    const struct sound_source* find(const struct sound_wav* wav) const {
        for(const struct sound_source* s : started())
            if(s->wav == wav)
                return s;
        return nullptr;
    }
};

// Where a world sound plays, in world units.
struct vec3f source_position(const struct sound_source* s) {
    // OpenAL holds the position multiplied by SOUND_SCALE; dividing it back lets tests compare
    // with block coordinates, such as 300.5 for the centre of block 300.
    float x, y, z;
    alGetSource3f(s->source, AL_POSITION, &x, &y, &z);
    return {x / SOUND_SCALE, y / SOUND_SCALE, z / SOUND_SCALE};
}

// A reference into the player table, so assigning through it changes the state the handlers work
// on. The id is not checked and must be a valid slot.
struct player& P(int id) {
    return players[id];
}

// The handlers write to global state, so each test starts by putting the globals it depends on
// back to known values. Several tests call SetUp again inside a loop to give every table row the
// same start. Fog colour, server status, map and territories are not reset here; a test that needs
// them prepares them itself.
struct HandlersTest : ::testing::Test {
    void SetUp() override {
        // A watch sees only channels that were free, so channels still held by finished sounds of
        // earlier tests would shrink the room for new ones.
        sound_update(player_sound_place); // gives back the channels of finished sounds
        fake_now = 100.0;
        players_clear_all();
        // Sets these fields in every slot, connected or not, because tests also look at slots
        // nobody has joined. A leftover name or position could otherwise make a check pass by
        // accident.
        for(struct player& p : players)
            p.name[0] = 0, p.team = 0, p.weapon = 0, p.pos = {0, 0, 0}, p.ammo = 0;
        local_player_id = L;
        join(L, "Me", TEAM_FIRST, {256.5F, 40.0F, 256.5F});
        gamestate.team_1 = {"Blue", 40, 90, 224};
        gamestate.team_2 = {"Green", 40, 200, 40};
        gamestate.gamemode = GAMEMODE_CTF;
        gamestate.gamemode_ctf = {};
        gamestate.progressbar = {};
        memset(chat, 0, sizeof(chat));
        // Fills the colours with 0xABABABAB, which no test expects. With zeros, a handler that
        // forgot to store the colour would still pass the case that expects black.
        memset(chat_color, 0xAB, sizeof(chat_color));
        notice = {};
        camera_mode = VIEW_OVERVIEW;
        camera_x = 256.0F, camera_y = 40.0F, camera_z = 256.0F;
        camera_publish();
        camera_follow_id = -1;
        camera_follow_distance = 7.0F;
        screen_state = SCREEN_NONE;
        network_logged_in = 0;
        // Unusual amounts on purpose: a refill to 100 health, 50 blocks and 3 grenades, or a new
        // magazine and reserve, then shows as a change.
        local_player_health = 40;
        local_player_blocks = 7;
        local_player_grenades = 0;
        local_player_magazine = 1;
        local_player_reserve = 2;
        // A time far in the past stands for "never died" and, below, "never hurt". Tests compare
        // with exactly this value to prove that a handler left the time alone.
        local_player_death_time = -1e9F;
        local_player_last_damage_time = -1e9F;
        // Any value other than 255 would do; the local death test expects the handler to replace
        // it with 255.
        respawn_countdown_last = 3;
    }
    // Fills a slot directly, without a message, so no join line appears in the chat. Weapon,
    // score, input and colour keep their old values; a test that depends on them sets them after
    // this call.
    static void join(int id, const char* name, uint8_t team, struct vec3f pos) {
        struct player& p = P(id);
        p.connected = p.alive = 1;
        p.team = team;
        p.pos = pos;
        snprintf(p.name, sizeof(p.name), "%s", name);
    }
    // The newest line of a channel and its colour.
    static std::string line(int channel) { return chat[channel][1]; }
    // Row 1 of a channel holds the newest line, and the colour table uses the same row number.
    // Channel 0 is the chat and channel 1 the kill feed.
    static uint32_t color(int channel) { return chat_color[channel][1]; }
    // True when nothing was written since the chat was last cleared. A test that expects silence
    // after an earlier line therefore wipes the chat first.
    static bool no_line(int channel) { return chat[channel][1][0] == 0; }
};

// Movement ---------------------------------------------------------------------------

TEST_F(HandlersTest, PositionAndOrientationMoveTheLocalPlayerInWorldAxes) {
    // The message uses map axes, where z grows downwards, while the player table uses world axes
    // with y up. Map (x, y, z) becomes world (x, 63 - z, y), so (10, 20, 30) is stored as (10, 33,
    // 20).
    send(PacketPositionData{{10.0F, 20.0F, 30.0F}});
    EXPECT_FLOAT_EQ(P(L).pos.x, 10.0F);
    EXPECT_FLOAT_EQ(P(L).pos.y, 33.0F); // 63 - z
    EXPECT_FLOAT_EQ(P(L).pos.z, 20.0F);
    // A direction swaps axes like a position but has no offset of 63: map (0, 0.6, -0.8) becomes
    // world (0, 0.8, 0.6).
    send(PacketOrientationData{{0.0F, 0.6F, -0.8F}});
    EXPECT_FLOAT_EQ(P(L).orientation.x, 0.0F);
    EXPECT_FLOAT_EQ(P(L).orientation.y, 0.8F); // -z
    EXPECT_FLOAT_EQ(P(L).orientation.z, 0.6F);
}

// The 24-byte record carries no player id: its index in the payload is the slot. Records for dead,
// empty and local slots must still be present, or the later ones would land on the wrong player.
TEST_F(HandlersTest, PlayerMotionOfTwentyFourByteRecordsMovesOnlyLiveRemotePlayers) {
    join(0, "Zero", TEAM_FIRST, {1, 1, 1});
    join(1, "Dead", TEAM_FIRST, {1, 1, 1});
    P(1).alive = 0;
    // 2: empty slot; 3: a move below a tenth of a block.
    join(3, "Still", TEAM_SECOND, {100.0F, 63.0F - 5.0F, 200.0F});
    bytes payload;
    for(int i = 0; i <= L; i++) {
        // Record 3 differs from where the player stands by 0.05 in height alone: map z 5.05 is
        // world height 57.95 against the stored 58. The other records move their players far.
        float z = i == 3 ? 5.05F : 10.0F;
        float x = i == 3 ? 100.0F : 50.0F + i;
        payload = payload + f32(x) + f32(i == 3 ? 200.0F : 60.0F) + f32(z) + f32(1.0F) + f32(0.0F) + f32(0.0F);
    }
    dispatch(PACKET_PLAYER_MOTION, payload);
    EXPECT_FLOAT_EQ(P(0).pos.x, 50.0F);
    EXPECT_FLOAT_EQ(P(0).pos.y, 53.0F);
    EXPECT_FLOAT_EQ(P(0).pos.z, 60.0F);
    EXPECT_FLOAT_EQ(P(0).orientation.x, 1.0F);
    struct {
        int id;
        const char* what;
    } unchanged[] = {{1, "dead"}, {2, "empty"}, {L, "local"}};
    // Had a record been applied, x would read 50 plus the id and the orientation 1, so both checks
    // fail if the filter lets one of these slots through.
    for(auto [id, what] : unchanged) {
        EXPECT_NE(P(id).pos.x, 50.0F + id) << what;
        EXPECT_NE(P(id).orientation.x, 1.0F) << what;
    }
    // The small move is left to the simulation, the orientation is not.
    EXPECT_FLOAT_EQ(P(3).pos.y, 58.0F);
    // The position threshold must not hold back the turn, or a player standing still would never
    // be seen looking around.
    EXPECT_FLOAT_EQ(P(3).orientation.x, 1.0F);
}

TEST_F(HandlersTest, PlayerMotionOfTwentyFiveByteRecordsNamesThePlayers) {
    join(7, "Seven", TEAM_SECOND, {0, 0, 0});
    join(9, "Nine", TEAM_SECOND, {0, 0, 0});
    // Each record starts with its player id, so the order is free: 9 comes before 7. Map z 60
    // gives height 3 and a direction of z = 1 gives y = -1. The second record's z of 0 gives
    // height 63.
    bytes payload = bytes{9} + f32(3) + f32(4) + f32(60) + f32(0) + f32(0) + f32(1) + bytes{7} + f32(8) + f32(9)
        + f32(0) + f32(0) + f32(1) + f32(0);
    // 50 bytes are two records of 25 and no multiple of 24, which is how the two record forms are
    // told apart.
    ASSERT_EQ(payload.size(), 50u);
    dispatch(PACKET_PLAYER_MOTION, payload);
    EXPECT_FLOAT_EQ(P(9).pos.x, 3.0F);
    EXPECT_FLOAT_EQ(P(9).pos.y, 3.0F);
    EXPECT_FLOAT_EQ(P(9).orientation.y, -1.0F);
    EXPECT_FLOAT_EQ(P(7).pos.y, 63.0F);
    EXPECT_FLOAT_EQ(P(7).orientation.z, 1.0F);
    // 49 bytes is no whole record form: nothing moves.
    dispatch(PACKET_PLAYER_MOTION, bytes(payload.begin(), payload.end() - 1));
    // The cut payload of 49 bytes fits neither 24 nor 25. It repeats the earlier values, so this
    // shows that slot 9 still holds them.
    EXPECT_FLOAT_EQ(P(9).pos.x, 3.0F);
}

// Input bits are stored for remote players only, but the jump flag is taken for the local player
// too.
TEST_F(HandlersTest, InputDataSetsRemoteInputAndEveryonesJump) {
    join(2, "Two", TEAM_FIRST, {0, 0, 0});
    P(L).input = INPUT_UP;
    send(PacketInputData{2, INPUT_LEFT | INPUT_JUMP});
    EXPECT_EQ(P(2).input, INPUT_LEFT | INPUT_JUMP);
    EXPECT_EQ(P(2).jump_requested, 1);
    send(PacketInputData{L, INPUT_JUMP | INPUT_SPRINT});
    EXPECT_EQ(P(L).input, INPUT_UP) << "the local input is the local keyboard's";
    EXPECT_EQ(P(L).jump_requested, 1);
    // A message without the jump bit withdraws the request, so the flag follows the last message
    // and does not stick.
    send(PacketInputData{2, INPUT_DOWN});
    EXPECT_EQ(P(2).jump_requested, 0);
}

// A start time is written only for a button that the message reports as held. The other time must
// survive: after the first message the secondary start is still 1, and after the second the
// primary start is still 150.
TEST_F(HandlersTest, WeaponInputSetsRemoteButtonsAndTheirStartTimes) {
    join(2, "Two", TEAM_FIRST, {0, 0, 0});
    P(2).primary_start = P(2).secondary_start = 1.0F;
    fake_now = 150.0;
    send(PacketWeaponInput{2, BUTTON_PRIMARY});
    EXPECT_EQ(P(2).buttons, BUTTON_PRIMARY);
    EXPECT_FLOAT_EQ(P(2).primary_start, 150.0F);
    EXPECT_FLOAT_EQ(P(2).secondary_start, 1.0F);
    fake_now = 151.0;
    // 0xFE has bit 0 clear and bit 1 set. Masked to the two lowest bits it leaves the secondary
    // button, and the six bits above must not reach the stored value.
    dispatch(PACKET_WEAPON_INPUT, {2, 0xFE}); // only bits 0 and 1 count
    EXPECT_EQ(P(2).buttons, BUTTON_SECONDARY);
    EXPECT_FLOAT_EQ(P(2).primary_start, 150.0F);
    EXPECT_FLOAT_EQ(P(2).secondary_start, 151.0F);
    P(L).buttons = 0;
    send(PacketWeaponInput{L, BUTTON_PRIMARY | BUTTON_SECONDARY});
    EXPECT_EQ(P(L).buttons, 0) << "the local buttons are the local mouse's";
}

// Health, tools, colours, reloads -------------------------------------------------------

TEST_F(HandlersTest, SetHPHurtsWithSoundOnlyForDamageKindOne) {
    // Health and the place of the damage are stored for each of the three kinds, but only kind 1
    // sets the damage time and starts the hit sound. The health (60, 59, 58) and the time (200,
    // 201, 202) differ per round, so a value left from the round before cannot pass.
    for(uint8_t kind : {0, 1, 2}) {
        local_player_last_damage_time = -1e9F;
        fake_now = 200.0 + kind;
        SoundWatch sounds;
        send(PacketSetHP{(uint8_t)(60 - kind), kind, {10.0F, 20.0F, 3.0F}});
        EXPECT_EQ(local_player_health, 60 - kind);
        EXPECT_FLOAT_EQ(local_player_last_damage_x, 10.0F) << (int)kind;
        EXPECT_FLOAT_EQ(local_player_last_damage_y, 60.0F) << (int)kind;
        EXPECT_FLOAT_EQ(local_player_last_damage_z, 20.0F) << (int)kind;
        const struct sound_source* hit = sounds.find(&sound_hitplayer);
        if(kind == 1) {
            EXPECT_FLOAT_EQ(local_player_last_damage_time, 201.0F);
            ASSERT_NE(hit, nullptr);
            EXPECT_TRUE(hit->local);
        } else {
            // Kinds 0 and 2 have to leave the far-past time in place.
            EXPECT_EQ(local_player_last_damage_time, -1e9F) << (int)kind;
            EXPECT_EQ(hit, nullptr) << (int)kind;
        }
    }
}

TEST_F(HandlersTest, SetToolTakesTheFourItemsForAnyPlayer) {
    struct {
        uint8_t tool;
        uint8_t want;
    } cases[] = {{0, 0}, {1, 1}, {3, 3}, {2, 2}, {4, 2}, {255, 2}};
    // The rows share their slots, so their order matters: 4 and 255 follow the row that sets 2 and
    // must still find 2 there. That holds whether an unknown tool is ignored or turned into 2.
    for(auto [tool, want] : cases) {
        for(uint8_t id : {(uint8_t)2, L}) {
            send(PacketSetTool{id, tool});
            EXPECT_EQ(P(id).held_item, want) << (int)tool << " for " << (int)id;
        }
    }
}

// The colour travels as blue, green, red after the id, so the bytes 10 20 30 end as red 0x30 and
// blue 0x10. Slot 9 has not joined and is coloured all the same.
TEST_F(HandlersTest, SetColorReadsBlueGreenRedForAnyPlayer) {
    for(uint8_t id : {(uint8_t)9, L}) {
        dispatch(PACKET_SET_COLOR, {id, 0x10, 0x20, 0x30});
        EXPECT_EQ(P(id).block_color.red, 0x30);
        EXPECT_EQ(P(id).block_color.green, 0x20);
        EXPECT_EQ(P(id).block_color.blue, 0x10);
    }
}

TEST_F(HandlersTest, WeaponReloadSetsTheLocalGunOrPlaysTheRemoteReload) {
    // For the local player the message overwrites magazine and reserve with the server's numbers.
    send(PacketWeaponReload{L, 7, 33});
    EXPECT_EQ(local_player_magazine, 7);
    EXPECT_EQ(local_player_reserve, 33);
    struct {
        uint8_t weapon;
        const struct sound_wav* wav;
    } cases[] = {{GUN_RIFLE, &sound_semireload}, {GUN_SMG, &sound_smgreload},
                 {GUN_SHOTGUN, &sound_shotgunreload}, {9, &sound_semireload}};
    // The sound follows the weapon stored in the slot, not anything in the message. The unknown
    // weapon 9 falls back to the rifle's sound.
    for(auto [weapon, wav] : cases) {
        join(8, "Reloader", TEAM_SECOND, {250.0F, 30.0F, 260.0F});
        P(8).weapon = weapon;
        SoundWatch sounds;
        send(PacketWeaponReload{8, 4, 20});
        EXPECT_EQ(P(8).ammo, 4);
        const struct sound_source* s = sounds.find(wav);
        ASSERT_NE(s, nullptr) << (int)weapon;
        EXPECT_FALSE(s->local);
        // The channel keeps the player's id and not just a place, so the sound can move with him.
        EXPECT_EQ(s->player, 8) << "follows the player";
        EXPECT_EQ(local_player_magazine, 7) << "the local gun is not touched";
    }
}

TEST_F(HandlersTest, ChangeWeaponChangesRemotePlayersAndWarnsForTheLocalOne) {
    send(ChangeWeaponPacket{3, GUN_SHOTGUN});
    EXPECT_EQ(P(3).weapon, GUN_SHOTGUN);
    // The weapon differs from the one in the message below, so a handler that changed the local
    // weapon would be noticed.
    P(L).weapon = GUN_RIFLE;
    LogCapture log;
    send(ChangeWeaponPacket{L, GUN_SMG});
    EXPECT_EQ(P(L).weapon, GUN_RIFLE);
    EXPECT_TRUE(log.contains("Unexpected ChangeWeaponPacket"));
}

// A restock depends on the weapon in the player's slot: the SMG gives 30 in the magazine and 120
// in reserve. An empty payload has to work just like one with three bytes, so the handler must not
// demand a minimum length.
TEST_F(HandlersTest, RestockRefillsTheInventoryWithoutReadingThePayload) {
    P(L).weapon = GUN_SMG;
    for(const bytes& payload : {bytes{}, bytes{1, 2, 3}}) {
        local_player_health = local_player_blocks = local_player_grenades = local_player_magazine = 0;
        SoundWatch sounds;
        dispatch(PACKET_RESTOCK, payload);
        EXPECT_EQ(local_player_health, 100);
        EXPECT_EQ(local_player_blocks, 50);
        EXPECT_EQ(local_player_grenades, 3);
        EXPECT_EQ(local_player_magazine, 30);
        EXPECT_EQ(local_player_reserve, 120);
        const struct sound_source* s = sounds.find(&sound_switch);
        ASSERT_NE(s, nullptr);
        EXPECT_TRUE(s->local);
    }
}

TEST_F(HandlersTest, FogColorReadsBlueGreenRedAfterAnUnusedByte) {
    // After the first byte come blue 51, green 102 and red 255. Stored as fractions with red first
    // they are 255/255 = 1, 102/255 = 0.4 and 51/255 = 0.2.
    dispatch(PACKET_FOG_COLOR, {0xEE, 51, 102, 255});
    EXPECT_FLOAT_EQ(fog_color[0], 1.0F);
    EXPECT_FLOAT_EQ(fog_color[1], 0.4F);
    EXPECT_FLOAT_EQ(fog_color[2], 0.2F);
}

TEST_F(HandlersTest, GrenadeOfAnyContentIsTakenWithoutHarm) {
    grenade_clear_all();
    struct PacketGrenade g = {3, 2.5F, {10, 20, 30}, {1, 0, -1}};
    send(g);
    // Four bytes of 0xFF make a NaN. The first grenade is valid, so the count of one below proves
    // both that it was stored and that the second was not.
    dispatch(PACKET_GRENADE, bytes(29, 0xFF)); // NaN fuse and coordinates
    ASSERT_EQ(grenade_count_active(), 1) << "the NaN grenade is refused";
    const struct grenade& n = grenades[0];
    EXPECT_EQ(n.owner, 3);
    EXPECT_FLOAT_EQ(n.fuse, 2.5F);
    EXPECT_FLOAT_EQ(n.created, (float)fake_now);
    EXPECT_FLOAT_EQ(n.pos.x, 10.0F);
    EXPECT_FLOAT_EQ(n.pos.y, 33.0F);
    EXPECT_FLOAT_EQ(n.pos.z, 20.0F);
    EXPECT_FLOAT_EQ(n.velocity.x, 1.0F);
    // Velocity swaps axes like a direction: map (1, 0, -1) becomes world (1, 1, 0), while the
    // position's z of 30 becomes height 33.
    EXPECT_FLOAT_EQ(n.velocity.y, 1.0F);
    EXPECT_FLOAT_EQ(n.velocity.z, 0.0F);
    // The fixture does not clear the grenade table, so this keeps the grenade out of later tests.
    grenade_clear_all();
}

// Joining, spawning, leaving ----------------------------------------------------------------

struct PacketPlayerInfo info(uint8_t id, uint8_t team, uint8_t weapon, const char* name) {
    // Builds a join message with fixed score, colour and tool, which the tests expect back. The
    // name is cut to the size of the message's field.
    struct PacketPlayerInfo m = {};
    m.player_id = id;
    m.team = team;
    m.weapon = weapon;
    m.held_item = ITEM_SPADE;
    m.score = 12;
    m.red = 1, m.green = 2, m.blue = 3;
    snprintf(m.name, sizeof(m.name), "%s", name);
    return m;
}

// The last row shows how unknown values are treated: team 7 and weapon 5 are stored as received,
// the line calls the team Spectator, and the ammunition is 0 because no weapon matches.
TEST_F(HandlersTest, PlayerInfoFillsTheSlotAndAnnouncesNewPlayersOnce) {
    struct {
        uint8_t team, weapon;
        const char* line;
        int ammo;
    } cases[] = {
        {TEAM_FIRST, GUN_RIFLE, "Ann joined the Blue team", 10},
        {TEAM_SECOND, GUN_SMG, "Ann joined the Green team", 30},
        {TEAM_SPECTATORS, GUN_SHOTGUN, "Ann joined the Spectator team", 6},
        {7, 5, "Ann joined the Spectator team", 0},
    };
    for(auto c : cases) {
        // Marking the slot empty makes the next message count as a join. Without it only the first
        // row would produce a line.
        P(12).connected = 0;
        // A velocity that the message does not carry. It must read 0 afterwards, which shows that
        // nothing of the slot's previous player remains.
        P(12).velocity = {1, 1, 1};
        send(info(12, c.team, c.weapon, "Ann"));
        EXPECT_EQ(line(0), c.line);
        EXPECT_EQ(color(0), RED);
        const struct player& p = P(12);
        EXPECT_TRUE(p.connected && p.alive);
        EXPECT_EQ(p.team, c.team);
        EXPECT_EQ(p.weapon, c.weapon);
        EXPECT_EQ(p.held_item, ITEM_SPADE);
        EXPECT_EQ(p.score, 12);
        EXPECT_EQ(p.ammo, c.ammo);
        EXPECT_EQ(p.block_color.red, 1);
        EXPECT_EQ(p.block_color.blue, 3);
        EXPECT_STREQ(p.name, "Ann");
        EXPECT_EQ(p.velocity.x, 0.0F) << "the slot was cleared first";
    }
    // Known already: updated without a second announcement.
    memset(chat, 0, sizeof(chat));
    send(info(12, TEAM_FIRST, GUN_RIFLE, "Ann"));
    EXPECT_TRUE(no_line(0));
}

// The 26 letters end as the first 19. The unknown item 9 is replaced with the gun and logged,
// because the stored item must be one the rest of the program knows.
TEST_F(HandlersTest, PlayerInfoCutsLongNamesAndRefusesUnknownItems) {
    struct PacketPlayerInfo m = info(13, TEAM_FIRST, GUN_RIFLE, "ABCDEFGHIJKLMNOPQRSTUVWXYZ");
    m.held_item = 9;
    LogCapture log;
    send(m);
    EXPECT_STREQ(P(13).name, "ABCDEFGHIJKLMNOPQRS");
    EXPECT_EQ(P(13).held_item, ITEM_GUN);
    EXPECT_TRUE(log.contains("held item 9"));
}

// Builds a spawn message at map (100.5, 200.5, 13), which is world (100.5, 50, 200.5). Fields not
// set here are zero.
struct PacketCreatePlayer spawn(uint8_t id, uint8_t team, uint8_t weapon, const char* name) {
    struct PacketCreatePlayer m = {};
    m.player_id = id;
    m.team = team;
    m.weapon = weapon;
    m.pos = {100.5F, 200.5F, 13.0F};
    snprintf(m.name, sizeof(m.name), "%s", name);
    return m;
}

// A spawn gives the slot a fresh gun, full magazine and default colour of 111, and faces team 1
// along +x and the others along -x. The lagged orientation must be set as well, or it would still
// point where the slot's last player looked.
TEST_F(HandlersTest, CreatePlayerSpawnsARemotePlayerFacingHisSide) {
    struct {
        uint8_t team;
        float facing;
    } cases[] = {{TEAM_FIRST, 1.0F}, {TEAM_SECOND, -1.0F}, {TEAM_SPECTATORS, -1.0F}};
    for(auto [team, facing] : cases) {
        P(20).connected = 0;
        // Colour and tool are set to something other than the defaults, so the test sees that the
        // spawn resets them.
        P(20).block_color = {1, 2, 3};
        P(20).held_item = ITEM_SPADE;
        camera_mode = VIEW_OVERVIEW;
        send(spawn(20, team, GUN_SHOTGUN, "Bob"));
        const struct player& p = P(20);
        EXPECT_EQ(line(0), std::string("Bob joined the ") + gamestate_team_name(team) + " team");
        EXPECT_TRUE(p.connected && p.alive);
        EXPECT_EQ(p.team, team);
        EXPECT_EQ(p.weapon, GUN_SHOTGUN);
        EXPECT_EQ(p.held_item, ITEM_GUN);
        EXPECT_EQ(p.ammo, 6);
        EXPECT_FLOAT_EQ(p.pos.x, 100.5F);
        EXPECT_FLOAT_EQ(p.pos.y, 50.0F);
        EXPECT_FLOAT_EQ(p.pos.z, 200.5F);
        EXPECT_EQ(p.orientation.x, facing);
        EXPECT_EQ(p.orientation_lagged.x, facing);
        EXPECT_EQ(p.orientation.y, 0.0F);
        EXPECT_EQ(p.block_color.red, 111);
        EXPECT_EQ(p.block_color.blue, 111);
        EXPECT_EQ(camera_mode, VIEW_OVERVIEW) << "a remote spawn leaves the camera";
        EXPECT_EQ(network_logged_in, 0);
    }
    // The slot is still connected from the last row, so the same message now means a respawn and
    // must not write a line.
    memset(chat, 0, sizeof(chat));
    send(spawn(20, TEAM_FIRST, GUN_RIFLE, "Bob"));
    EXPECT_TRUE(no_line(0)) << "a respawn is no join";
}

// The local spawn also sets up camera and inventory. Players get the first-person view and
// spectators the free camera. The yaw is about a quarter turn for team 1 and three quarters (3 x
// 1.57075 = 4.71225) for the rest.
TEST_F(HandlersTest, CreatePlayerOfTheLocalPlayerStartsTheMatchForHim) {
    struct {
        uint8_t team;
        uint8_t mode;
        float rot_y;
    } cases[] = {{TEAM_FIRST, VIEW_FIRST_PERSON, 1.57075F},
                 {TEAM_SECOND, VIEW_FIRST_PERSON, 4.71225F},
                 {TEAM_SPECTATORS, VIEW_FREE, 4.71225F}};
    for(auto [team, mode, rot_y] : cases) {
        // Undoes the previous row's login, camera and inventory, so each row has to make the
        // changes itself.
        SetUp();
        // A place the spawn does not use. The free camera must leave it for the spawn point, while
        // in first person the handler leaves the camera coordinates alone.
        camera_x = camera_y = camera_z = 1.0F;
        local_player_previous_tool = ITEM_BLOCK;
        send(spawn(L, team, GUN_SMG, "Me"));
        EXPECT_EQ(camera_mode, mode) << (int)team;
        EXPECT_FLOAT_EQ(camera_rot_y, rot_y) << (int)team;
        EXPECT_FLOAT_EQ(camera_rot_x, 1.57075F);
        if(team == TEAM_SPECTATORS) {
            EXPECT_FLOAT_EQ(camera_x, 100.5F);
            EXPECT_FLOAT_EQ(camera_y, 50.0F);
            EXPECT_FLOAT_EQ(camera_z, 200.5F);
        } else {
            EXPECT_FLOAT_EQ(camera_x, 1.0F) << "the first-person camera follows the body";
        }
        EXPECT_EQ(network_logged_in, 1);
        EXPECT_EQ(local_player_health, 100);
        EXPECT_EQ(local_player_blocks, 50);
        EXPECT_EQ(local_player_grenades, 3);
        EXPECT_EQ(local_player_previous_tool, ITEM_GUN);
        EXPECT_EQ(local_player_magazine, 30);
        EXPECT_EQ(local_player_reserve, 120);
    }
}

// The line needs the name, so the handler has to read the slot before it frees it. For slot 31,
// which nobody holds, there is no name to report and no line.
TEST_F(HandlersTest, PlayerLeftFreesTheSlotAndSaysWhoLeft) {
    join(30, "Carl", TEAM_SECOND, {0, 0, 0});
    send(PacketPlayerLeft{30});
    EXPECT_FALSE(P(30).connected);
    EXPECT_FALSE(P(30).alive);
    EXPECT_EQ(line(0), "Carl disconnected");
    EXPECT_EQ(color(0), RED);
    memset(chat, 0, sizeof(chat));
    send(PacketPlayerLeft{31});
    EXPECT_TRUE(no_line(0)) << "nobody held that slot";
}

// Kills -----------------------------------------------------------------------------------

TEST_F(HandlersTest, KillActionTextsByKindAndWeapon) {
    // For kind 0 the text in brackets is the killer's current weapon, and an unknown one reads
    // "Gun". Kinds 1 to 3 name the manner of death instead, and kinds 4 to 6 leave the killer out,
    // although the message still carries his id.
    struct {
        uint8_t kind, weapon;
        const char* text;
    } cases[] = {
        {0, GUN_RIFLE, "Kim killed Vic (Rifle)"}, {0, GUN_SMG, "Kim killed Vic (SMG)"},
        {0, GUN_SHOTGUN, "Kim killed Vic (Shotgun)"}, {0, 7, "Kim killed Vic (Gun)"},
        {1, 0, "Kim killed Vic (Headshot)"}, {2, 0, "Kim killed Vic (Spade)"},
        {3, 0, "Kim killed Vic (Grenade)"}, {4, 0, "Vic fell too far"},
        {5, 0, "Vic changed teams"}, {6, 0, "Vic changed weapons"},
    };
    for(auto c : cases) {
        // The kill clears the alive flag, so both players are put back for each row.
        join(40, "Kim", TEAM_SECOND, {0, 0, 0});
        join(41, "Vic", TEAM_FIRST, {0, 0, 0});
        P(40).weapon = c.weapon;
        // Held keys and buttons must be dropped on death, or the dead player would go on moving
        // and shooting in the simulation.
        P(41).input = INPUT_UP;
        P(41).buttons = BUTTON_PRIMARY;
        send(PacketKillAction{41, 40, c.kind, 5});
        EXPECT_EQ(line(1), c.text);
        EXPECT_EQ(color(1), TEAM_2_COLOR) << "the killer's team colour";
        EXPECT_FALSE(P(41).alive);
        EXPECT_EQ(P(41).input, 0);
        EXPECT_EQ(P(41).buttons, 0);
        EXPECT_TRUE(no_line(0)) << "kills go to the kill feed only";
    }
}

// The line has the killer's team colour unless the local player is killer or victim; then it is
// red, even for a spectator. A remote killer in neither team gets no line, but his kill still
// counts.
TEST_F(HandlersTest, KillActionScoresAndColours) {
    struct {
        uint8_t victim, killer, killer_team;
        bool line;
        uint32_t color;
    } cases[] = {
        {41, 40, TEAM_FIRST, true, TEAM_1_COLOR},
        {41, 40, TEAM_SECOND, true, TEAM_2_COLOR},
        {41, 40, TEAM_SPECTATORS, false, 0}, // a killer in neither team: no line
        {41, 41, TEAM_SECOND, true, TEAM_2_COLOR},
        {L, L, TEAM_SPECTATORS, true, RED}, // the local player is involved: red
        {41, L, TEAM_SECOND, true, RED},
        {L, 40, TEAM_SECOND, true, RED},
    };
    for(auto c : cases) {
        SetUp();
        join(40, "Kim", TEAM_SECOND, {0, 0, 0});
        join(41, "Vic", TEAM_FIRST, {0, 0, 0});
        P(c.killer).team = c.killer_team;
        // The killer's score is set before the victim's, so in the suicide rows, where both are
        // one slot, it ends as 3. The check below then finds 3 only if the suicide scored nothing.
        P(c.killer).score = 0;
        P(c.victim).score = 3;
        send(PacketKillAction{c.victim, c.killer, 0, 5});
        EXPECT_EQ(!no_line(1), c.line) << (int)c.victim << " by " << (int)c.killer;
        if(c.line) {
            EXPECT_EQ(color(1), c.color) << (int)c.victim << " by " << (int)c.killer;
        }
        EXPECT_EQ(P(c.victim).score, 3) << "a suicide scores nothing";
        if(c.killer != c.victim) {
            EXPECT_EQ(P(c.killer).score, 1);
        }
    }
}

TEST_F(HandlersTest, KillActionOfKindSevenChangesNothing) {
    join(40, "Kim", TEAM_SECOND, {0, 0, 0});
    // 7 is the first kind without a meaning and 200 lies far beyond. The message must be dropped
    // before it scores, kills, moves the camera or plays a sound.
    for(uint8_t kind : {7, 200}) {
        SoundWatch sounds;
        send(PacketKillAction{L, 40, kind, 5});
        EXPECT_TRUE(P(L).alive);
        EXPECT_EQ(P(40).score, 0);
        EXPECT_TRUE(no_line(1));
        EXPECT_EQ(camera_mode, VIEW_OVERVIEW);
        EXPECT_TRUE(sounds.started().empty());
    }
}

// Death of the local player changes camera, countdown and damage indicator together. The indicator
// gets the killer's place (300, 20, 310), and its time is set so that it shows.
TEST_F(HandlersTest, LocalDeathWatchesTheCorpseAndStartsTheCountdown) {
    join(40, "Kim", TEAM_SECOND, {300.0F, 20.0F, 310.0F});
    fake_now = 321.0;
    SoundWatch sounds;
    send(PacketKillAction{L, 40, 1, 8});
    EXPECT_EQ(camera_mode, VIEW_FOLLOW);
    EXPECT_EQ(camera_follow_id, L);
    EXPECT_EQ(camera_follow_distance, 0.0F);
    EXPECT_FLOAT_EQ(local_player_death_time, 321.0F);
    EXPECT_EQ(local_player_respawn_time, 8);
    // The reset value differs from every number of seconds used here, including the 8 of this
    // message and the 3 of the fixture.
    EXPECT_EQ(respawn_countdown_last, 255);
    EXPECT_FLOAT_EQ(local_player_last_damage_time, 321.0F);
    EXPECT_FLOAT_EQ(local_player_last_damage_x, 300.0F);
    EXPECT_FLOAT_EQ(local_player_last_damage_y, 20.0F);
    EXPECT_FLOAT_EQ(local_player_last_damage_z, 310.0F);
    const struct sound_source* death = sounds.find(&sound_death);
    ASSERT_NE(death, nullptr);
    EXPECT_TRUE(death->local);
    // Falling to death: nobody to point the indicator at.
    SetUp();
    fake_now = 400.0;
    // Victim and killer are the same, so there is a death time but the damage time keeps its
    // far-past value.
    send(PacketKillAction{L, L, 4, 8});
    EXPECT_FLOAT_EQ(local_player_death_time, 400.0F);
    EXPECT_EQ(local_player_last_damage_time, -1e9F);
}

// Chat ----------------------------------------------------------------------------------

TEST_F(HandlersTest, ChatLinesByKindSpeakerAndTeam) {
    // The prefix is the name and team in brackets for a connected speaker. Kind 0 is white, kind 1
    // takes the team's colour, and kind 2 is red without a prefix. An unknown kind such as 7 is
    // treated like kind 0. For a speaker who is not connected the kind makes no difference here:
    // the bare text in grey.
    struct {
        uint8_t team;
        bool connected;
        uint8_t kind;
        const char* text;
        const char* line;
        uint32_t color;
    } cases[] = {
        {TEAM_FIRST, true, 0, "hello", "Sam (Blue): hello", WHITE},
        {TEAM_SECOND, true, 0, "hello", "Sam (Green): hello", WHITE},
        {TEAM_FIRST, true, 1, "push", "Sam (Blue): push", TEAM_1_COLOR},
        {TEAM_SECOND, true, 1, "push", "Sam (Green): push", TEAM_2_COLOR},
        {TEAM_SPECTATORS, true, 1, "psst", "Sam (Spectator): psst", BLACK},
        {TEAM_SPECTATORS, true, 0, "hi", "Sam (Spectator): hi", WHITE},
        {9, true, 0, "odd", ": odd", WHITE},
        // A speaker who is no player is the server: no name, no colon, grey.
        {TEAM_SECOND, false, 0, "ghost", "ghost", SYSTEM},
        {TEAM_SECOND, false, 1, "ghost", "ghost", SYSTEM},
        {TEAM_FIRST, true, 2, "Server restarts", "Server restarts", RED},
        {TEAM_FIRST, false, 2, "Server restarts", "Server restarts", SYSTEM},
        {TEAM_FIRST, true, 7, "x", "Sam (Blue): x", WHITE},
        {TEAM_FIRST, false, 7, "x", "x", SYSTEM},
    };
    for(auto c : cases) {
        join(50, "Sam", c.team, {0, 0, 0});
        // The slot keeps its name and team when it is not connected, so "Sam" would appear if the
        // handler looked at the name and not at the flag.
        P(50).connected = c.connected;
        struct PacketChatMessage m = {50, c.kind, ""};
        snprintf(m.text, sizeof(m.text), "%s", c.text);
        send(m);
        EXPECT_EQ(line(0), c.line);
        EXPECT_EQ(color(0), c.color) << c.line;
    }
}

// Servers speak as ids past the player table: 33 (system chat) and 35 (team
// chat) were seen, 255 carries kick reasons.
TEST_F(HandlersTest, ServerLinesFromIdsThatAreNoPlayerHaveNoPrefix) {
    for(uint8_t id : {33, 35, 255})
        for(uint8_t kind : {CHAT_KIND_GLOBAL, CHAT_KIND_TEAM, CHAT_KIND_SYSTEM}) {
            // The text is the same in every round, so an old line has to be wiped or it would
            // satisfy the check.
            memset(chat, 0, sizeof(chat));
            dispatch(PACKET_CHAT_MESSAGE, bytes{id, kind} + bytes{'R', 'e', 's', 't', 'a', 'r', 't'});
            EXPECT_EQ(line(0), "Restart") << (int)id << " kind " << (int)kind;
            EXPECT_EQ(color(0), SYSTEM) << (int)id << " kind " << (int)kind;
        }
}

// Kinds 3-6 from a server told of the chat types: the status line is shown
// in the middle of the screen (not in the chat), the others are chat lines
// without a name in colours of their own, from any speaker.
TEST_F(HandlersTest, ServerStatusNoticeWarningAndErrorLines) {
    struct {
        uint8_t kind;
        uint32_t color;
    } cases[] = {{CHAT_KIND_NOTICE, NOTICE}, {CHAT_KIND_WARNING, WARNING}, {CHAT_KIND_ERROR, ERROR_RED}};
    // The local player is connected and has a name, and still no prefix may appear: for these
    // kinds the speaker does not count.
    for(uint8_t speaker : {(uint8_t)L, (uint8_t)35})
        for(auto c : cases) {
            dispatch(PACKET_CHAT_MESSAGE, bytes{speaker, c.kind, 'l', 'i', 'n', 'e'});
            EXPECT_EQ(line(0), "line") << (int)c.kind;
            EXPECT_EQ(color(0), c.color) << (int)c.kind;
        }
    EXPECT_NE(NOTICE, WARNING);
    EXPECT_NE(WARNING, ERROR_RED);
    EXPECT_NE(ERROR_RED, RED) << "an error is red, but not the red of a kill line";

    memset(chat, 0, sizeof(chat));
    // The status keeps the time it arrived, which the drawing side needs to know how long it has
    // been up.
    fake_now = 250.0;
    dispatch(PACKET_CHAT_MESSAGE, bytes{35, CHAT_KIND_STATUS, 'N', 'e', 'x', 't', ' ', 'm', 'a', 'p'});
    EXPECT_TRUE(no_line(0)) << "the status line is not a chat line";
    EXPECT_STREQ(server_status.text, "Next map");
    EXPECT_FLOAT_EQ(server_status.start, 250.0F);
}

TEST_F(HandlersTest, ChatTextEndsAtThePayloadAndTheLineAt255Characters) {
    join(50, "Sam", TEAM_FIRST, {0, 0, 0});
    dispatch(PACKET_CHAT_MESSAGE, {50, 0, 'o', 'k'}); // no terminator
    EXPECT_EQ(line(0), "Sam (Blue): ok");
    bytes payload = {50, 0};
    payload.insert(payload.end(), 400, 'x');
    dispatch(PACKET_CHAT_MESSAGE, payload);
    // The prefix "Sam (Blue): " takes 12 characters, so 243 of the 400 letters fit before the line
    // ends at 255.
    EXPECT_EQ(line(0).size(), 255u);
    EXPECT_EQ(line(0).substr(0, 13), "Sam (Blue): x");
    // A long name and team name are cut to 31 characters before the colon.
    snprintf(P(50).name, sizeof(P(50).name), "%s", "NineteenCharsLong!!");
    snprintf(gamestate.team_1.name, sizeof(gamestate.team_1.name), "%s", "TenLetters");
    dispatch(PACKET_CHAT_MESSAGE, {50, 0, 'y'});
    // 19 characters of name, 2 for the space and bracket and 10 of team name make exactly 31. The
    // closing bracket no longer fits, and the colon follows at once.
    EXPECT_EQ(line(0), "NineteenCharsLong!! (TenLetters: y");
}

// Blocks -----------------------------------------------------------------------------------

const uint32_t GROUND = 0x00336699u;

// Adds a map with one pillar, 3 by 3 blocks and 11 high, and a builder in slot 60. Height y in the
// world is map z = 63 - y, so the pillar's top layer is map z 53 and its bottom 63.
struct BlockTest : HandlersTest {
    void SetUp() override {
        HandlersTest::SetUp();
        map_init();
        // A solid pillar at world (260, 0..10, 250) with its neighbours.
        for(int y = 0; y <= 10; y++)
            for(int x = 259; x <= 261; x++)
                for(int z = 249; z <= 251; z++)
                    map_set(x, y, z, GROUND);
        join(60, "Builder", TEAM_FIRST, {0, 0, 0});
        P(60).block_color = {0x11, 0x22, 0x33};
    }
    // Coordinates are map axes, with height last and counted downwards: action(1, 260, 250, 55)
    // means the world block (260, 8, 250).
    static void action(uint8_t a, int x, int y, int z) {
        struct PacketBlockAction m = {60, a, {x, y, z}};
        send(m);
    }
    // Counts the solid blocks over the full height of one column. An untouched pillar column gives
    // 11.
    static int solid_in_column(int x, int z) {
        int n = 0;
        for(int y = 0; y < 64; y++)
            n += map_get(x, y, z) != MAP_AIR;
        return n;
    }
};

// The builder's colour 0x332211 as a block holds it: each channel the same
// fraction lighter or darker, at most 3/32 of it.
void expect_builders_colour(uint32_t stored, const char* where) {
    // Tries the seven allowed shades, from 29/32 to 35/32 of the colour in whole numbers, and
    // accepts the block only if one step fits all three channels. At step 3 the channels 17, 34
    // and 51 become 18, 37 and 55. The top byte must stay zero.
    const int base[3] = {0x11, 0x22, 0x33};
    bool found = false;
    for(int step = -3; step <= 3 && !found; step++) {
        found = true;
        for(int k = 0; k < 3; k++)
            found = found && (int)(stored >> (8 * k) & 0xFF) == base[k] * (32 + step) / 32;
    }
    EXPECT_TRUE(found) << where << ": " << std::hex << stored;
    EXPECT_EQ(stored >> 24, 0u) << where;
}

TEST_F(BlockTest, BuildPlacesTheBuildersColourWithASoundAtTheBlockCentre) {
    SoundWatch sounds;
    action(0, 300, 310, 40); // map axes: world (300, 23, 310)
    expect_builders_colour(map_get(300, 23, 310), "world (300, 23, 310)");
    const struct sound_source* s = sounds.find(&sound_build);
    ASSERT_NE(s, nullptr);
    EXPECT_FALSE(s->local);
    // Block (300, 23, 310) reaches from its corner to one more on each axis, so its centre lies
    // half a block further.
    struct vec3f at = source_position(s);
    EXPECT_NEAR(at.x, 300.5F, 1e-3);
    EXPECT_NEAR(at.y, 23.5F, 1e-3);
    EXPECT_NEAR(at.z, 310.5F, 1e-3);
    // No height limit: the bottom and the top layer can be built.
    action(0, 300, 310, 63);
    expect_builders_colour(map_get(300, 0, 310), "the bottom layer");
    action(0, 300, 310, 0);
    expect_builders_colour(map_get(300, 63, 310), "the top layer");
}

// Neighbouring blocks built in one colour differ a little, as the blocks of
// a map do, so that their edges show; a block keeps the shade of its place
// however it is built (alone, in a line, again after being removed), so
// every client and a replay store the same colours.
TEST_F(BlockTest, BlocksBuiltInOneColourVaryByTheirPlaceOnly) {
    std::set<uint32_t> shades;
    for(int x = 300; x < 316; x++) {
        action(0, x, 310, 40);
        expect_builders_colour(map_get(x, 23, 310), "a row");
        shades.insert(map_get(x, 23, 310));
    }
    EXPECT_GE(shades.size(), 4u) << "a row of sixteen shows its blocks apart";
    std::vector<uint32_t> row;
    for(int x = 300; x < 316; x++)
        row.push_back(map_get(x, 23, 310));
    // Removes the row block by block and lets one line message rebuild it. The shades have to
    // match the remembered ones, which rules out randomness and any dependence on the order of
    // building.
    for(int x = 300; x < 316; x++)
        action(1, x, 310, 40);
    send(PacketBlockLine{60, {300, 310, 40}, {315, 310, 40}});
    for(int x = 300; x < 316; x++)
        EXPECT_EQ(map_get(x, 23, 310), row[(size_t)(x - 300)]) << "a line at " << x;
    // A bright colour stays within a byte.
    P(60).block_color = {0xFF, 0xFF, 0xFF};
    // White is the critical case: 255 x 35 / 32 would be 278 and spill into the next channel. The
    // channels must stay equal to each other and not fall below 255 x 29 / 32 = 231.
    for(int x = 300; x < 316; x++) {
        action(0, x, 312, 40);
        uint32_t c = map_get(x, 23, 312);
        EXPECT_EQ(c >> 24, 0u);
        EXPECT_EQ(c & 0xFF, c >> 8 & 0xFF);
        EXPECT_EQ(c & 0xFF, c >> 16 & 0xFF);
        EXPECT_GE(c & 0xFF, 255u * 29 / 32);
    }
    // Taking blocks away can leave falling pieces; they must not carry over into the next test.
    map_debris_clear();
}

// Destroying takes one block and spares only height 0. Digging takes the block with the ones above
// and below and spares heights 0 and 1: at map z 62 it covers heights 0 to 2 and removes just 2,
// at map z 61 it covers 1 to 3 and removes 2 and 3.
TEST_F(BlockTest, DestroyAndDigKeepTheLowestLayers) {
    struct {
        uint8_t action;
        int map_z;
        std::vector<int> removed; // world heights
    } cases[] = {
        {1, 55, {8}}, {1, 63, {}}, {1, 62, {1}},
        {2, 55, {7, 8, 9}}, {2, 62, {2}}, {2, 61, {2, 3}}, {2, 63, {}},
    };
    for(auto& c : cases) {
        // Rebuilds the pillar, since a hole from the row before would count as removed.
        SetUp();
        action(c.action, 260, 250, c.map_z);
        for(int y = 0; y <= 10; y++) {
            bool removed = std::find(c.removed.begin(), c.removed.end(), y) != c.removed.end();
            EXPECT_EQ(map_get(260, y, 250) == MAP_AIR, removed)
                << "action " << (int)c.action << " at map z " << c.map_z << ", height " << y;
        }
        EXPECT_EQ(solid_in_column(259, 250), 11) << "the neighbours stand";
    }
}

TEST_F(BlockTest, DestroyAndDigThrowDebrisInTheBlocksColour) {
    // Empties the particle table, so counts start at zero and the first burst begins at index 0.
    particle_init();
    action(1, 260, 250, 55); // world height 8
    ASSERT_EQ(particle_count_active(), 8);
    EXPECT_EQ(particles[0].color, GROUND);
    EXPECT_FLOAT_EQ(particles[0].pos.y, 8.5F);
    // Three blocks go but the count rises by 8, not 24: digging costs no more particles than
    // destroying a single block.
    action(2, 259, 250, 55); // heights 7, 8, 9: only the middle one bursts
    EXPECT_EQ(particle_count_active(), 16);
    action(3, 261, 250, 55);
    EXPECT_EQ(particle_count_active(), 16) << "a grenade's blast throws none";
    particle_init();
    map_debris_clear();
}

TEST_F(BlockTest, GrenadeClearsThreeByThreeByThreeAboveTheFloor) {
    SoundWatch sounds;
    // The blast covers heights 7 to 9 and the pillar's whole cross-section. Height 10 is not hit
    // but loses its support, so only heights 0 to 6 remain standing.
    action(3, 260, 250, 55); // centre at world height 8
    for(int x = 258; x <= 262; x++)
        for(int z = 248; z <= 252; z++)
            for(int y = 0; y <= 10; y++) {
                // The blast cuts the pillar's top layer loose: it falls.
                bool was_solid = x >= 259 && x <= 261 && z >= 249 && z <= 251;
                EXPECT_EQ(map_get(x, y, z) != MAP_AIR, was_solid && y < 7) << x << " " << y << " " << z;
            }
    // The nine loose blocks of the top layer fall together as one piece, not as nine.
    EXPECT_EQ(map_debris_count(), 1);
    ASSERT_EQ(sounds.started().size(), 1u) << "no sound but the falling piece's";
    EXPECT_EQ(sounds.started()[0]->wav, &sound_debris);
    map_debris_clear();
    // Near the bottom the two lowest layers stay.
    action(3, 260, 250, 62);
    // The centre is height 1, so the blast covers heights 0 to 2 and may take only height 2.
    EXPECT_NE(map_get(260, 1, 250), MAP_AIR);
    EXPECT_NE(map_get(260, 0, 250), MAP_AIR);
    EXPECT_EQ(map_get(260, 2, 250), MAP_AIR);
}

TEST_F(BlockTest, UnknownActionsAndFarCoordinatesChangeNothing) {
    LogCapture log;
    action(4, 260, 250, 55);
    EXPECT_EQ(map_get(260, 8, 250), GROUND);
    EXPECT_TRUE(log.contains("action 4"));
    // The extremes test the range check itself: 63 - INT32_MIN does not fit in an int, so
    // coordinates have to be refused before they are converted to world axes.
    for(int32_t far : {INT32_MIN, INT32_MAX, 70000})
        for(uint8_t a : {0, 1, 2, 3})
            action(a, far, far, far);
    action(1, -1, 250, 55); // outside the map: nothing to remove
    EXPECT_EQ(solid_in_column(260, 250), 11);
}

// A line places a block in each cell from start to end, both included, and makes one sound at its
// middle rather than one per block.
TEST_F(BlockTest, BlockLineBuildsEveryCellOfTheLine) {
    SoundWatch sounds;
    struct PacketBlockLine m = {60, {270, 250, 60}, {274, 250, 60}};
    send(m);
    for(int x = 270; x <= 274; x++)
        expect_builders_colour(map_get(x, 3, 250), "a line");
    EXPECT_EQ(map_get(275, 3, 250), MAP_AIR);
    const struct sound_source* s = sounds.find(&sound_build);
    ASSERT_NE(s, nullptr);
    struct vec3f at = source_position(s);
    EXPECT_NEAR(at.x, 272.5F, 1e-3); // ((270 + 274 + 1) / 2)
    EXPECT_NEAR(at.y, 3.5F, 1e-3);   // ((126 - 60 - 60 + 1) / 2)
    EXPECT_NEAR(at.z, 250.5F, 1e-3);
    // One cell, and a diagonal of 64 cells at most.
    send(PacketBlockLine{60, {280, 250, 50}, {280, 250, 50}});
    expect_builders_colour(map_get(280, 13, 250), "a line of one cell");
    // The ends are 201 cells apart, but a line stops after 64. Map z 63 is height 0, which is the
    // layer counted below.
    send(PacketBlockLine{60, {100, 100, 63}, {300, 100, 63}});
    int built = 0;
    for(int x = 100; x <= 300; x++)
        built += map_get(x, 0, 100) != MAP_AIR;
    EXPECT_EQ(built, 64);
    send(PacketBlockLine{60, {INT32_MAX, 0, 0}, {INT32_MIN, 0, 0}}); // refused, no overflow
}

std::vector<std::pair<int, int>> stale_chunks;
// Stands in for the chunk listener and records the chunk, 16 blocks wide, that a stale position
// belongs to. Height is left out because chunks are told apart by x and z alone.
void note_stale_chunk(int x, int, int z) {
    stale_chunks.push_back({x / 16, z / 16});
}

// A line is one store edit: every chunk it crosses is reported stale once
// (a flood of lines cost a rebuild request per cell).
TEST_F(BlockTest, ABlockLineReportsEachStaleChunkOnce) {
    // The listener is a global, so it is saved and put back before the checks; later edits must
    // not keep writing into this list.
    void (*listener)(int, int, int) = map_chunk_listener;
    map_chunk_listener = note_stale_chunk;
    stale_chunks.clear();
    // x from 100 to 163 divided by 16 gives chunks 6 to 10, while z stays in chunk 6. The bounds
    // of 4 and 8 leave room for neighbours reported along the edges.
    send(PacketBlockLine{60, {100, 100, 63}, {163, 100, 63}}); // 64 cells over four chunks and a border
    map_chunk_listener = listener;
    std::vector<std::pair<int, int>> unique = stale_chunks;
    std::sort(unique.begin(), unique.end());
    unique.erase(std::unique(unique.begin(), unique.end()), unique.end());
    // Sorting and removing repeats shrinks the copy if a chunk was reported twice, so equal sizes
    // mean there were no duplicates.
    EXPECT_EQ(unique.size(), stale_chunks.size()) << "each chunk once";
    EXPECT_GE(unique.size(), 4u);
    EXPECT_LE(unique.size(), 8u);
    EXPECT_NE(map_get(163, 0, 100), MAP_AIR);
}

// Match state --------------------------------------------------------------------------------

bytes state_header(uint8_t id, uint8_t mode) {
    // Team names of 10 bytes each: one padded, one without a terminator.
    const char names[] = "AlphaTeam\0TenLetters";
    // "AlphaTeam" with its zero and "TenLetters" make 20 bytes; the literal's own final zero is
    // left out. The second name fills its field completely, so the reader has to add the
    // terminator itself.
    bytes b(names, names + 20);
    return bytes{id, 10, 20, 30, 1, 2, 3, 4, 5, 6} + b + bytes{mode};
}

// Scores, limit and flags take 4 bytes, each intel 12 and the two bases 24, together 52. An intel
// field holds either a place or a carrier id with 11 filler bytes, and the flags tell which: bit 1
// is set here, so team 2's intel is carried.
bytes ctf_state() {
    bytes b = {2, 3, 5, 0x02};
    b = b + f32(10) + f32(20) + f32(30); // team 1 intel lies here
    b = b + bytes{17} + bytes(11, 0xEE); // team 2 intel carried by 17
    b = b + f32(1) + f32(2) + f32(3) + f32(4) + f32(5) + f32(6);
    return b;
}

// Writes 16 territories whatever the count says, as the layout has a fixed size. Index i lies at x
// = 64 x i and belongs to team i % 3, so a shifted read shows at once.
bytes tc_state(uint8_t count) {
    bytes b = {count};
    for(int i = 0; i < 16; i++)
        b = b + f32(64.0F * i) + f32(100) + f32(50) + bytes{(uint8_t)(i % 3)};
    return b;
}

TEST_F(HandlersTest, StateDataOfCaptureTheFlagStartsTheTeamChoice) {
    P(3).block_color = {1, 1, 1};
    // The carrier named in the payload must be a connected player, or the handler would treat the
    // intel as not carried.
    join(17, "Carrier", TEAM_FIRST, {100, 40, 100});
    network_map_loading = 1;
    fog_color[0] = fog_color[1] = fog_color[2] = 0.0F;
    SoundWatch sounds;
    bytes payload = state_header(3, GAMEMODE_CTF) + ctf_state();
    // 31 bytes of header and 52 of match state.
    ASSERT_EQ(payload.size(), 83u);
    dispatch(PACKET_STATE_DATA, payload);
    EXPECT_STREQ(gamestate.team_1.name, "AlphaTeam");
    EXPECT_STREQ(gamestate.team_2.name, "TenLetters");
    // Team colours arrive as blue, green, red like the other colours: the bytes 1, 2, 3 are red 3
    // and blue 1.
    EXPECT_EQ(gamestate.team_1.red, 3);
    EXPECT_EQ(gamestate.team_1.green, 2);
    EXPECT_EQ(gamestate.team_1.blue, 1);
    EXPECT_EQ(gamestate.team_2.red, 6);
    EXPECT_EQ(gamestate.team_2.blue, 4);
    EXPECT_FLOAT_EQ(fog_color[0], 30 / 255.0F);
    EXPECT_FLOAT_EQ(fog_color[2], 10 / 255.0F);
    EXPECT_EQ(gamestate.gamemode, GAMEMODE_CTF);
    const struct gamestate_ctf& ctf = gamestate.gamemode_ctf;
    EXPECT_EQ(ctf.team_1_score, 2);
    EXPECT_EQ(ctf.team_2_score, 3);
    EXPECT_EQ(ctf.capture_limit, 5);
    EXPECT_EQ(ctf.intels, 0x02);
    EXPECT_FLOAT_EQ(ctf.team_1_intel_location.pos.y, 20.0F);
    EXPECT_EQ(ctf.team_2_intel_location.carrier, 17);
    EXPECT_FLOAT_EQ(ctf.team_1_base.z, 3.0F);
    EXPECT_FLOAT_EQ(ctf.team_2_base.x, 4.0F);
    // The message tells the client which slot is its own; here it changes from the fixture's 5 to
    // 3, and slot 3 gets the default colour.
    EXPECT_EQ(local_player_id, 3);
    EXPECT_EQ(local_player_health, 100);
    EXPECT_EQ(local_player_blocks, 50);
    EXPECT_EQ(local_player_grenades, 3);
    EXPECT_EQ(camera_mode, VIEW_OVERVIEW);
    EXPECT_EQ(screen_state, SCREEN_TEAM_SELECT);
    EXPECT_EQ(network_map_loading, 0);
    EXPECT_EQ(P(3).block_color.red, 111);
    const struct sound_source* intro = sounds.find(&sound_intro);
    ASSERT_NE(intro, nullptr);
    EXPECT_TRUE(intro->local);
}

// Intel fields as a server sent them swapped: NaN where a place should be
// and a byte of a float where a carrier id should be.
TEST_F(HandlersTest, StateDataNonsenseIsUnknownWithOneWarning) {
    const float inf = INFINITY;
    // Flag 1 says that team 1's intel is carried, so the bytes that follow are read as a carrier
    // id, which comes out as 65.
    bytes b = {0, 0, 5, 0x01};
    b = b + bytes{0x41} + bytes(11, 0); // "carried" by 0x41, the first byte of 12.0f
    b = b + bytes(12, 0xFF);            // NaN x 3
    b = b + f32(1) + f32(2) + f32(inf); // team 1 base in the sky, forever
    b = b + f32(-1) + f32(200) + f32(30); // team 2 base west of the map
    LogCapture log;
    dispatch(PACKET_STATE_DATA, state_header(3, GAMEMODE_CTF) + b);
    // A reference to the live record, so the checks after the later messages see the updated
    // places.
    const struct gamestate_ctf& ctf = gamestate.gamemode_ctf;
    EXPECT_EQ(ctf.intels, 0) << "a carrier that is no player carries nothing";
    EXPECT_FALSE(handlers_position_valid(ctf.team_1_intel_location.pos));
    EXPECT_FALSE(handlers_position_valid(ctf.team_2_intel_location.pos));
    EXPECT_FALSE(handlers_position_valid(ctf.team_1_base));
    EXPECT_FALSE(handlers_position_valid(ctf.team_2_base));
    std::string text = log.text();
    size_t first = text.find("PacketStateData: ");
    ASSERT_NE(first, std::string::npos) << text;
    // The four problems are gathered into one log line; finding the prefix a second time would
    // mean a line for each.
    EXPECT_EQ(text.find("PacketStateData: ", first + 1), std::string::npos) << "one warning per message";
    for(const char* what : {"team 1 intel carrier 65", "team 2 intel outside", "team 1 base outside",
                            "team 2 base outside"})
        EXPECT_NE(text.find(what), std::string::npos) << what;
    // The match goes on, and the intel messages put the places right.
    EXPECT_EQ(screen_state, SCREEN_TEAM_SELECT);
    // Object 1 is team 2's intel and object 2 is team 1's base. A valid place replaces the unknown
    // one left by the bad message.
    send(PacketMoveObject{1, 1, {400, 256, 30}});
    send(PacketMoveObject{2, 0, {90, 256, 30}});
    EXPECT_TRUE(handlers_position_valid(ctf.team_2_intel_location.pos));
    EXPECT_TRUE(handlers_position_valid(ctf.team_1_base));
}

// The limits are inclusive: x and y from 0 to 512, z from -64 to 64. NaN fails on each axis, and
// the constant for an unknown place has to count as invalid, because that is how the rest of the
// code recognises it.
TEST(PositionCheck, FiniteAndInsideTheMap) {
    const float nan = NAN, inf = INFINITY;
    const struct {
        struct packet_vec3 pos;
        bool valid;
    } cases[] = {
        {{0, 0, 0}, true},          {{512, 512, 63}, true},      {{256, 256, -64}, true},
        {{256, 256, 64}, true},     {{-0.01F, 10, 10}, false},   {{10, 512.01F, 10}, false},
        {{10, 10, -64.5F}, false},  {{10, 10, 64.5F}, false},    {{nan, 10, 10}, false},
        {{10, nan, 10}, false},     {{10, 10, nan}, false},      {{inf, 10, 10}, false},
        {{10, -inf, 10}, false},    {gamestate_position_unknown, false},
    };
    for(const auto& c : cases)
        EXPECT_EQ(handlers_position_valid(c.pos), c.valid) << c.pos.x << " " << c.pos.y << " " << c.pos.z;
}

TEST_F(HandlersTest, StateDataOfTerritoryControlAndOfAnUnknownMode) {
    dispatch(PACKET_STATE_DATA, state_header(4, GAMEMODE_TC) + tc_state(20));
    EXPECT_EQ(gamestate.gamemode, GAMEMODE_TC);
    // The count is kept as sent although only 16 territories exist, so code that uses it as an
    // index limit has to check the array's size too.
    EXPECT_EQ(gamestate.gamemode_tc.territory_count, 20);
    EXPECT_FLOAT_EQ(gamestate.gamemode_tc.territory[15].pos.x, 960.0F);
    EXPECT_EQ(gamestate.gamemode_tc.territory[5].team, 2);
    // Mode 2: logged, the territories stay, everything else applies.
    gamestate.team_1 = {"Old", 0, 0, 0};
    LogCapture log;
    dispatch(PACKET_STATE_DATA, state_header(6, 2));
    EXPECT_TRUE(log.contains("Unknown gamemode!"));
    EXPECT_EQ(gamestate.gamemode, 2);
    EXPECT_EQ(gamestate.gamemode_tc.territory_count, 20);
    EXPECT_STREQ(gamestate.team_1.name, "AlphaTeam");
    EXPECT_EQ(local_player_id, 6);
    // Too short for its mode: dropped whole.
    dispatch(PACKET_STATE_DATA, state_header(7, GAMEMODE_CTF) + bytes(51, 0));
    // 31 + 51 = 82 bytes, one short of the 83 that this mode needs. The id 7 in the header must
    // not be taken over, so the length is checked before anything is stored.
    EXPECT_EQ(local_player_id, 6);
}

TEST_F(HandlersTest, MoveObjectPlacesIntelsBasesAndTerritories) {
    struct gamestate_ctf& ctf = gamestate.gamemode_ctf;
    // Both intels start as carried. Placing object 0 clears bit 0 (3 becomes 2) and object 1
    // clears bit 1, since an intel that lies somewhere has no carrier.
    ctf.intels = 3;
    send(PacketMoveObject{0, 9, {1, 2, 3}});
    EXPECT_EQ(ctf.intels, 2);
    EXPECT_FLOAT_EQ(ctf.team_1_intel_location.pos.z, 3.0F) << "map axes, as received";
    send(PacketMoveObject{1, 9, {4, 5, 6}});
    EXPECT_EQ(ctf.intels, 0);
    EXPECT_FLOAT_EQ(ctf.team_2_intel_location.pos.x, 4.0F);
    send(PacketMoveObject{2, 9, {7, 8, 9}});
    send(PacketMoveObject{3, 9, {10, 11, 12}});
    EXPECT_FLOAT_EQ(ctf.team_1_base.y, 8.0F);
    EXPECT_FLOAT_EQ(ctf.team_2_base.y, 11.0F);
    // Object 4 does not exist in this mode; the whole record is compared to show that no
    // neighbouring field was hit.
    struct gamestate_ctf before = ctf;
    send(PacketMoveObject{4, 9, {0, 0, 0}});
    EXPECT_EQ(memcmp(&before, &ctf, sizeof(ctf)), 0);

    gamestate.gamemode = GAMEMODE_TC;
    gamestate.gamemode_tc = {};
    gamestate.gamemode_tc.territory_count = 3;
    // In territory control the object id is the territory's index and the second byte its new
    // owner.
    send(PacketMoveObject{2, 1, {100, 200, 30}});
    EXPECT_FLOAT_EQ(gamestate.gamemode_tc.territory[2].pos.y, 200.0F);
    EXPECT_EQ(gamestate.gamemode_tc.territory[2].team, 1);
    send(PacketMoveObject{3, 1, {5, 5, 5}});
    EXPECT_EQ(gamestate.gamemode_tc.territory[3].pos.x, 0.0F) << "beyond the count";
    // With a count of 200 the index 16 passes the comparison with the count, so only the check
    // against the array's size can stop it.
    gamestate.gamemode_tc.territory_count = 200;
    send(PacketMoveObject{16, 1, {5, 5, 5}}); // only 16 exist

    gamestate.gamemode = 2;
    gamestate.gamemode_tc.territory_count = 3;
    send(PacketMoveObject{0, 1, {9, 9, 9}});
    EXPECT_FLOAT_EQ(gamestate.gamemode_tc.territory[0].pos.x, 0.0F);
}

// Places that are not numbers or lie far outside the map change nothing: no
// float-to-integer conversion downstream may ever see them.
TEST_F(HandlersTest, NonsensePlacesAndDirectionsAreRefused) {
    const float nan = std::nanf(""), inf = INFINITY;
    join(3, "Other", TEAM_SECOND, {20, 40, 20});
    struct PacketPlayerMotion motion = {25, 1, {}};
    motion.records[0] = {3, {1e30F, 1, 1}, {1, 0, 0}};
    struct PacketPlayerMotion turn = {25, 1, {}};
    turn.records[0] = {3, {10, 10, 10}, {nan, 0, 0}};
    // Each message is complete in length and has one value that is not finite or far outside the
    // map. The turn record pairs a good position with a NaN direction, so the position must not be
    // stored before the direction was checked.
    std::vector<std::pair<uint8_t, bytes>> cases = {
        {PACKET_POSITION_DATA, payload_of(PacketPositionData{{nan, 1, 1}})},
        {PACKET_POSITION_DATA, payload_of(PacketPositionData{{1, 1, 2000.0F}})},
        {PACKET_ORIENTATION_DATA, payload_of(PacketOrientationData{{inf, 0, 0}})},
        {PACKET_PLAYER_MOTION, payload_of(motion)},
        {PACKET_PLAYER_MOTION, payload_of(turn)},
        {PACKET_CREATE_PLAYER, payload_of(PacketCreatePlayer{7, 0, TEAM_FIRST, {1, -1e9F, 1}, "Seven"})},
        {PACKET_MOVE_OBJECT, payload_of(PacketMoveObject{2, 0, {1e30F, 1e30F, 0}})},
        {PACKET_INTEL_DROP, payload_of(PacketIntelDrop{L, {nan, nan, nan}})},
        {PACKET_SET_HP, payload_of(PacketSetHP{40, 0, {-inf, 0, 0}})},
        {PACKET_GRENADE, payload_of(PacketGrenade{L, 2.0F, {1, 1, 1}, {nan, 0, 0}})},
    };
    for(const auto& [id, payload] : cases) {
        static struct player before[PLAYER_SLOTS];
        // Comparing the whole table byte by byte also catches a write to the wrong slot.
        memcpy(before, players, sizeof(players));
        struct gamestate_record state = gamestate;
        float damage_x = local_player_last_damage_x;
        testing::internal::CaptureStderr();
        dispatch(id, payload);
        std::string log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(memcmp(before, players, sizeof(players)), 0) << (int)id;
        EXPECT_EQ(memcmp(&state, &gamestate, sizeof(state)), 0) << (int)id;
        EXPECT_EQ(damage_x, local_player_last_damage_x) << (int)id;
        EXPECT_NE(log.find("ignored"), std::string::npos) << (int)id << ": " << log;
    }
    send(PacketPositionData{{511.0F, 511.0F, 63.0F}});
    EXPECT_FLOAT_EQ(P(L).pos.x, 511.0F) << "the map's own corner is fine";
}

// Territory control with four sectors. Sector 1 lies at map (100.5, 300): 100.5 / 64 is column 1,
// letter B, and 300 / 64 is row 4, shown as 5, hence "B5".
struct TerritoryTest : HandlersTest {
    void SetUp() override {
        HandlersTest::SetUp();
        gamestate.gamemode = GAMEMODE_TC;
        gamestate.gamemode_tc = {};
        gamestate.gamemode_tc.territory_count = 4;
        gamestate.gamemode_tc.territory[1] = {{100.5F, 300.0F, 40.0F}, 2};
    }
};

TEST_F(TerritoryTest, CaptureNamesTheSectorAndTheWinner) {
    struct {
        uint8_t team, winning;
        const char* line;
        const struct sound_wav* wav;
        const char* notice;
    } cases[] = {
        {TEAM_FIRST, 0, "Blue have captured B5", &sound_pickup, ""},
        {TEAM_SECOND, 0, "Green have captured B5", &sound_pickup, ""},
        {TEAM_SECOND, 1, "Green have captured B5", &sound_horn, "Green Team Wins!"},
        {TEAM_SPECTATORS, 1, "Blue have captured B5", &sound_horn, "Blue Team Wins!"},
    };
    for(auto c : cases) {
        // The notice is cleared for each row, since the rows without a winner expect it to stay
        // empty.
        notice = {};
        SoundWatch sounds;
        send(PacketTerritoryCapture{1, c.winning, c.team});
        EXPECT_EQ(gamestate.gamemode_tc.territory[1].team, c.team);
        EXPECT_EQ(line(0), c.line);
        EXPECT_EQ(color(0), RED);
        EXPECT_STREQ(notice.text, c.notice);
        if(c.winning) {
            EXPECT_EQ(notice.duration, 5.0F);
        }
        const struct sound_source* s = sounds.find(c.wav);
        ASSERT_NE(s, nullptr) << c.line;
        EXPECT_TRUE(s->local);
    }
}

// Letters come from x and digits from y in steps of 64, so 63.9 is still A while 64 is already 2.
// Values outside are held at the nearest edge, and NaN ends in the first column; the letter and
// digit therefore stay within A to H and 1 to 8.
TEST_F(TerritoryTest, SectorNamesStayInsideTheMap) {
    struct {
        float x, y;
        const char* sector;
    } cases[] = {{0, 0, "A1"}, {63.9F, 64.0F, "A2"}, {511.9F, 511.9F, "H8"},
                 {-5, 9000, "A8"}, {NAN, INFINITY, "A8"}};
    for(auto c : cases) {
        // Written straight into the record, because a message with such a place would be refused
        // before it got there.
        gamestate.gamemode_tc.territory[2].pos = {c.x, c.y, 0};
        send(PacketTerritoryCapture{2, 0, TEAM_FIRST});
        EXPECT_EQ(line(0), std::string("Blue have captured ") + c.sector) << c.x << " " << c.y;
    }
}

// The rows try the first index past the count, indices past the 16 existing territories under a
// count of 40, and a good index in the wrong mode.
TEST_F(TerritoryTest, CaptureAndProgressOutsideTheTerritoriesOrTheModeAreIgnored) {
    struct {
        uint8_t mode, count, territory;
    } cases[] = {{GAMEMODE_TC, 4, 4}, {GAMEMODE_TC, 40, 16}, {GAMEMODE_TC, 40, 255}, {GAMEMODE_CTF, 4, 1}};
    for(auto c : cases) {
        gamestate.gamemode = c.mode;
        gamestate.gamemode_tc.territory_count = c.count;
        gamestate.progressbar = {};
        SoundWatch sounds;
        send(PacketTerritoryCapture{c.territory, 1, TEAM_SECOND});
        send(PacketProgressBar{c.territory, TEAM_SECOND, 5, 0.5F});
        EXPECT_TRUE(no_line(0));
        EXPECT_TRUE(sounds.started().empty());
        EXPECT_EQ(gamestate.progressbar.progress, 0.0F);
        EXPECT_EQ(notice.text[0], 0);
    }
}

// Progress is held between 0 and 1 and NaN becomes 0, so later drawing never meets a bad fraction.
// The rate is a signed byte and keeps its sign, down to -128.
TEST_F(TerritoryTest, ProgressBarStoresTheCaptureInProgress) {
    struct {
        int8_t rate;
        float progress, want;
    } cases[] = {{5, 0.25F, 0.25F}, {-3, 1.5F, 1.0F}, {-128, -0.5F, 0.0F}, {127, NAN, 0.0F}};
    for(auto c : cases) {
        fake_now = 500.0 + c.rate;
        send(PacketProgressBar{3, TEAM_SECOND, c.rate, c.progress});
        const struct gamestate_progressbar& bar = gamestate.progressbar;
        EXPECT_EQ(bar.territory, 3);
        EXPECT_EQ(bar.team, TEAM_SECOND);
        EXPECT_EQ(bar.rate, (float)c.rate);
        EXPECT_EQ(bar.progress, c.want) << c.progress;
        EXPECT_FLOAT_EQ(bar.update_time, 500.0F + c.rate);
    }
}

// The capturer gets 10 points (2 becomes 12) and his team one capture, while the line names the
// other team's intel. For a spectator the points and the sound remain, but no team score, line or
// notice.
TEST_F(HandlersTest, IntelCaptureScoresTheCapturersTeam) {
    struct {
        uint8_t team, winning;
        int team_1_score, team_2_score;
        const char* line;
        const char* notice;
        const struct sound_wav* wav;
    } cases[] = {
        {TEAM_FIRST, 0, 1, 0, "Cat has captured the Green Intel", "", &sound_pickup},
        {TEAM_SECOND, 0, 0, 1, "Cat has captured the Blue Intel", "", &sound_pickup},
        {TEAM_FIRST, 1, 1, 0, "Cat has captured the Green Intel", "Blue Team Wins!", &sound_horn},
        {TEAM_SECOND, 1, 0, 1, "Cat has captured the Blue Intel", "Green Team Wins!", &sound_horn},
        {TEAM_SPECTATORS, 1, 0, 0, "", "", &sound_horn},
    };
    for(auto c : cases) {
        SetUp();
        join(70, "Cat", c.team, {0, 0, 0});
        P(70).score = 2;
        gamestate.gamemode_ctf.intels = 3;
        SoundWatch sounds;
        send(PacketIntelCapture{70, c.winning});
        EXPECT_EQ(gamestate.gamemode_ctf.team_1_score, c.team_1_score);
        EXPECT_EQ(gamestate.gamemode_ctf.team_2_score, c.team_2_score);
        EXPECT_EQ(gamestate.gamemode_ctf.intels, 3) << "the server moves the intel itself";
        EXPECT_EQ(P(70).score, 12);
        EXPECT_EQ(line(0), c.line);
        EXPECT_STREQ(notice.text, c.notice);
        const struct sound_source* s = sounds.find(c.wav);
        ASSERT_NE(s, nullptr);
        EXPECT_TRUE(s->local);
    }
}

// Scores near the largest value a server can set: a kill, a capture and a
// player's announced score saturate (no overflow under the sanitizers, no
// negative score shown), and a team's captures stop at the field's top.
TEST_F(HandlersTest, ScoresFromTheServerSaturate) {
    join(40, "Kim", TEAM_SECOND, {0, 0, 0});
    join(41, "Vic", TEAM_FIRST, {0, 0, 0});
    P(40).score = INT32_MAX;
    send(PacketKillAction{41, 40, 0, 5});
    EXPECT_EQ(P(40).score, INT32_MAX);
    gamestate.gamemode = GAMEMODE_CTF;
    // Adding 10 would pass the largest int by 7, so the score has to stop at the top.
    P(41).score = INT32_MAX - 3;
    gamestate.gamemode_ctf.team_1_score = 255;
    send(PacketIntelCapture{41, 0});
    EXPECT_EQ(P(41).score, INT32_MAX);
    EXPECT_EQ(gamestate.gamemode_ctf.team_1_score, 255);
    PacketPlayerInfo info = {};
    info.player_id = 42;
    info.team = TEAM_FIRST;
    // The message carries an unsigned score; a plain conversion of this value would store -1.
    info.score = 0xFFFFFFFFu;
    snprintf(info.name, sizeof(info.name), "Max");
    send(info);
    EXPECT_EQ(P(42).score, INT32_MAX);
}

// A player always carries the other team's intel: team 1's player sets bit 1 and team 2's player
// bit 0, so the flags go 0, 2, 3 and back over 1 to 0 with the drops.
TEST_F(HandlersTest, IntelPickupAndDropMarkTheCarriedIntel) {
    struct gamestate_ctf& ctf = gamestate.gamemode_ctf;
    join(71, "Ida", TEAM_FIRST, {0, 0, 0});
    join(72, "Jo", TEAM_SECOND, {0, 0, 0});
    SoundWatch sounds;
    send(PacketIntelPickup{71});
    EXPECT_EQ(ctf.intels, 2);
    EXPECT_EQ(ctf.team_2_intel_location.carrier, 71);
    EXPECT_EQ(line(0), "Ida has the Green Intel");
    EXPECT_EQ(color(0), RED);
    ASSERT_NE(sounds.find(&sound_pickup), nullptr);
    send(PacketIntelPickup{72});
    EXPECT_EQ(ctf.intels, 3);
    EXPECT_EQ(ctf.team_1_intel_location.carrier, 72);
    EXPECT_EQ(line(0), "Jo has the Blue Intel");

    // A new watch, because the first one still lists the channels of the pickups.
    SoundWatch drops;
    send(PacketIntelDrop{71, {11, 12, 13}});
    EXPECT_EQ(ctf.intels, 1);
    EXPECT_FLOAT_EQ(ctf.team_2_intel_location.pos.y, 12.0F);
    EXPECT_EQ(line(0), "Ida has dropped the Green Intel");
    send(PacketIntelDrop{72, {21, 22, 23}});
    EXPECT_EQ(ctf.intels, 0);
    EXPECT_FLOAT_EQ(ctf.team_1_intel_location.pos.z, 23.0F);
    EXPECT_EQ(line(0), "Jo has dropped the Blue Intel");
    EXPECT_TRUE(drops.started().empty()) << "a drop is silent";

    // A spectator names no intel; in territory control nothing happens.
    memset(chat, 0, sizeof(chat));
    join(73, "Onlooker", TEAM_SPECTATORS, {0, 0, 0});
    send(PacketIntelPickup{73});
    send(PacketIntelDrop{73, {0, 0, 0}});
    EXPECT_TRUE(no_line(0));
    EXPECT_EQ(ctf.intels, 0);
    // The intel messages have no meaning in this mode and must leave the territories and the
    // sounds alone, even when the message announces a win.
    gamestate.gamemode = GAMEMODE_TC;
    gamestate.gamemode_tc.territory_count = 9;
    SoundWatch none;
    send(PacketIntelPickup{71});
    send(PacketIntelCapture{71, 1});
    EXPECT_TRUE(none.started().empty());
    EXPECT_EQ(gamestate.gamemode_tc.territory_count, 9);
}

// Damaged messages --------------------------------------------------------------------------

TEST_F(HandlersTest, PayloadsShorterThanTheirLayoutAreDroppedWithAWarning) {
    // The smallest payload each message accepts. Where a part may vary, only the fixed part
    // counts: 2 bytes for a chat message without text, 31 for the match state's header. Each is
    // sent one byte short.
    struct {
        uint8_t id;
        size_t layout;
    } cases[] = {
        {PACKET_POSITION_DATA, 12}, {PACKET_ORIENTATION_DATA, 12}, {PACKET_INPUT_DATA, 2},
        {PACKET_WEAPON_INPUT, 2},   {PACKET_SET_HP, 14},           {PACKET_GRENADE, 29},
        {PACKET_SET_TOOL, 2},       {PACKET_SET_COLOR, 4},         {PACKET_PLAYER_INFO, 11},
        {PACKET_MOVE_OBJECT, 14},   {PACKET_CREATE_PLAYER, 15},    {PACKET_BLOCK_ACTION, 14},
        {PACKET_BLOCK_LINE, 25},    {PACKET_STATE_DATA, 31},       {PACKET_KILL_ACTION, 4},
        {PACKET_CHAT_MESSAGE, 2},   {PACKET_PLAYER_LEFT, 1},       {PACKET_TERRITORY_CAPTURE, 3},
        {PACKET_PROGRESS_BAR, 7},   {PACKET_INTEL_CAPTURE, 2},     {PACKET_INTEL_PICKUP, 1},
        {PACKET_INTEL_DROP, 13},    {PACKET_FOG_COLOR, 4},         {PACKET_WEAPON_RELOAD, 3},
        {PACKET_CHANGE_WEAPON, 2},
    };
    gamestate.gamemode = GAMEMODE_TC;
    // Makes territory 5 a valid target, so the filler byte could change it if a short capture or
    // progress message were read.
    gamestate.gamemode_tc.territory_count = 16;
    struct player before = P(L);
    // Compares the fields these messages could change on the local player; the filler names slot
    // 5, so a handler that read on would most likely hit him.
    auto same = [&before](const struct player& p) {
        return p.pos.x == before.pos.x && p.pos.y == before.pos.y && p.orientation.x == before.orientation.x
            && p.input == before.input && p.buttons == before.buttons && p.held_item == before.held_item
            && p.block_color.red == before.block_color.red && p.alive == before.alive && p.weapon == before.weapon;
    };
    int health = local_player_health;
    float fog = fog_color[0];
    for(auto c : cases) {
        LogCapture log;
        // Bytes that would change something if they were read.
        dispatch(c.id, bytes(c.layout - 1, L));
        EXPECT_TRUE(log.contains("shorter than its")) << packet_name(c.id);
    }
    EXPECT_TRUE(same(P(L)));
    EXPECT_EQ(local_player_health, health);
    EXPECT_EQ(fog_color[0], fog);
    EXPECT_TRUE(no_line(0));
    EXPECT_TRUE(no_line(1));
}

// Extra bytes at the end are ignored and do not make a message invalid: the colour comes from the
// first four bytes, and the kill from its first four as a fall of the local player.
TEST_F(HandlersTest, LongerPayloadsAreReadByTheirLayout) {
    dispatch(PACKET_SET_COLOR, {9, 1, 2, 3, 99, 99, 99});
    EXPECT_EQ(P(9).block_color.red, 3);
    dispatch(PACKET_KILL_ACTION, {L, L, 4, 3, 7, 7});
    EXPECT_FALSE(P(L).alive);
    EXPECT_EQ(line(1), "Me fell too far");
}

} // namespace
