#pragma once
// The bytes of every game message. One record per message holds its fields
// exactly as they travel (positions, directions and blocks in map axes: x, y
// horizontal, z down); the axis conversions below are the only place where
// map axes meet the world axes of the rest of the program.
//
// Readers (`packet_read`) take a payload (the bytes after the id byte) and its
// length. A payload shorter than the message's layout is refused: the reader
// logs a warning naming the message and returns false without touching the
// record. A longer payload is read by the layout and the rest is ignored. A
// text field is read up to its terminator or the end of the payload, cut to
// the record's capacity, and always NUL-terminated in the record.
//
// Writers (`packet_write`) fill at most PACKET_PAYLOAD_MAX bytes of `out` and
// return the payload length; texts are cut so that the payload fits.
//
// No state; callable from any thread.

#include <cstddef>
#include <cstdint>

// One ENet packet is an id byte and at most this many payload bytes.
#define PACKET_PAYLOAD_MAX 511

// Ids 5 and 31 mean different messages in the two directions.
enum {
    PACKET_POSITION_DATA = 0,
    PACKET_ORIENTATION_DATA = 1,
    PACKET_PLAYER_MOTION = 2,
    PACKET_INPUT_DATA = 3,
    PACKET_WEAPON_INPUT = 4,
    PACKET_SET_HP = 5, // server to client
    PACKET_HIT = 5,    // client to server
    PACKET_GRENADE = 6,
    PACKET_SET_TOOL = 7,
    PACKET_SET_COLOR = 8,
    PACKET_PLAYER_INFO = 9,
    PACKET_SHORT_PLAYER_DATA = 10,
    PACKET_MOVE_OBJECT = 11,
    PACKET_CREATE_PLAYER = 12,
    PACKET_BLOCK_ACTION = 13,
    PACKET_BLOCK_LINE = 14,
    PACKET_STATE_DATA = 15,
    PACKET_KILL_ACTION = 16,
    PACKET_CHAT_MESSAGE = 17,
    PACKET_MAP_START = 18,
    PACKET_MAP_CHUNK = 19,
    PACKET_PLAYER_LEFT = 20,
    PACKET_TERRITORY_CAPTURE = 21,
    PACKET_PROGRESS_BAR = 22,
    PACKET_INTEL_CAPTURE = 23,
    PACKET_INTEL_PICKUP = 24,
    PACKET_INTEL_DROP = 25,
    PACKET_RESTOCK = 26,
    PACKET_FOG_COLOR = 27,
    PACKET_WEAPON_RELOAD = 28,
    PACKET_CHANGE_TEAM = 29,
    PACKET_CHANGE_WEAPON = 30,
    PACKET_ECHO_REQUEST = 31, // server to client
    PACKET_MAP_CACHED = 31,   // client to server
    PACKET_ECHO_REPLY = 32,
    PACKET_CLIENT_INFO_REQUEST = 33,
    PACKET_CLIENT_INFO = 34,
    PACKET_EXTENSION_INFO = 60, // both ways
};

// Protocol extensions a server may offer in PacketExtensionInfo.
enum {
    PACKET_EXTENSION_CHAT_TYPES = 193,  // chat kinds 3-6 instead of prefixed text
    PACKET_EXTENSION_KICK_REASON = 194, // a system line from id 255 before a kick
};

// Chat kinds; 3-6 only from a server told of PACKET_EXTENSION_CHAT_TYPES.
enum {
    CHAT_KIND_GLOBAL = 0,
    CHAT_KIND_TEAM = 1,
    CHAT_KIND_SYSTEM = 2,
    CHAT_KIND_STATUS = 3,
    CHAT_KIND_NOTICE = 4,
    CHAT_KIND_WARNING = 5,
    CHAT_KIND_ERROR = 6,
};

enum {
    GAMEMODE_CTF = 0,
    GAMEMODE_TC = 1,
};

// Capacities of the text fields of the records, terminator included.
#define PACKET_NAME_SIZE 32
#define PACKET_CHAT_SIZE 256
#define PACKET_MAP_NAME_SIZE 256
#define PACKET_CLIENT_INFO_SIZE 256
#define PACKET_TERRITORIES 16
#define PACKET_MOTION_RECORDS 256

struct packet_vec3 {
    float x, y, z;
};

struct packet_block {
    int32_t x, y, z;
};

// Map axes <-> world axes (world: y up, 0 at the bottom; map: z down, 0 at
// the top). Points and blocks: (x, y, z)map = (x, z, 63 - y)world. Directions
// and velocities: (x, y, z)map = (x, z, -y)world.
struct packet_vec3 packet_point_to_world(struct packet_vec3 map);
struct packet_vec3 packet_point_to_map(struct packet_vec3 world);
struct packet_vec3 packet_vector_to_world(struct packet_vec3 map);
struct packet_vec3 packet_vector_to_map(struct packet_vec3 world);
struct packet_block packet_block_to_world(struct packet_block map);
struct packet_block packet_block_to_map(struct packet_block world);

// Name of the message with this id as the client receives it (server to
// client), for log lines; "unknown" for ids without a message.
const char* packet_name(uint8_t id);
// Name of the message with this id as the client sends it (client to
// server): 5 is PacketHit, 31 PacketMapCached; "unknown" for ids a client
// never sends.
const char* packet_sent_name(uint8_t id);

struct PacketPositionData {
    static constexpr uint8_t id = PACKET_POSITION_DATA;
    struct packet_vec3 pos;
};

struct PacketOrientationData {
    static constexpr uint8_t id = PACKET_ORIENTATION_DATA;
    struct packet_vec3 orientation; // unit look direction
};

// No count field: records are 24 bytes (record i is player i) when the
// payload is a non-zero multiple of 24, else 25 bytes with a player id
// byte first when it is a non-zero multiple of 25; any other length is
// refused. At most PACKET_MOTION_RECORDS records are read; 24-byte records
// past player id 255 name no player and are ignored.
struct PacketPlayerMotion {
    static constexpr uint8_t id = PACKET_PLAYER_MOTION;
    uint8_t record_size; // 24 or 25; chooses the writer's form
    int count;
    struct {
        uint8_t player_id;
        struct packet_vec3 pos;
        struct packet_vec3 orientation;
    } records[PACKET_MOTION_RECORDS];
};

struct PacketInputData {
    static constexpr uint8_t id = PACKET_INPUT_DATA;
    uint8_t player_id;
    uint8_t input;
};

struct PacketWeaponInput {
    static constexpr uint8_t id = PACKET_WEAPON_INPUT;
    uint8_t player_id;
    uint8_t buttons; // only bits 0x01 primary and 0x02 secondary travel
};

struct PacketSetHP {
    static constexpr uint8_t id = PACKET_SET_HP;
    uint8_t health;
    uint8_t damage_kind;
    struct packet_vec3 source;
};

struct PacketHit {
    static constexpr uint8_t id = PACKET_HIT;
    uint8_t player_id;
    uint8_t hit_kind; // 0 torso, 1 head, 2 arms, 3 legs, 4 spade
};

struct PacketGrenade {
    static constexpr uint8_t id = PACKET_GRENADE;
    uint8_t player_id;
    float fuse;
    struct packet_vec3 pos;
    struct packet_vec3 velocity;
};

struct PacketSetTool {
    static constexpr uint8_t id = PACKET_SET_TOOL;
    uint8_t player_id;
    uint8_t tool;
};

// Colours are red, green, blue here; the wire order is blue, green, red.
struct PacketSetColor {
    static constexpr uint8_t id = PACKET_SET_COLOR;
    uint8_t player_id;
    uint8_t red, green, blue;
};

struct PacketPlayerInfo {
    static constexpr uint8_t id = PACKET_PLAYER_INFO;
    uint8_t player_id;
    uint8_t team;
    uint8_t weapon;
    uint8_t held_item;
    uint32_t score;
    uint8_t red, green, blue;
    char name[PACKET_NAME_SIZE];
};

struct PacketMoveObject {
    static constexpr uint8_t id = PACKET_MOVE_OBJECT;
    uint8_t object_id;
    uint8_t team;
    struct packet_vec3 pos;
};

struct PacketCreatePlayer {
    static constexpr uint8_t id = PACKET_CREATE_PLAYER;
    uint8_t player_id;
    uint8_t weapon;
    uint8_t team;
    struct packet_vec3 pos;
    char name[PACKET_NAME_SIZE];
};

struct PacketBlockAction {
    static constexpr uint8_t id = PACKET_BLOCK_ACTION;
    uint8_t player_id;
    uint8_t action; // 0 build, 1 destroy, 2 spade dig, 3 grenade
    struct packet_block block;
};

struct PacketBlockLine {
    static constexpr uint8_t id = PACKET_BLOCK_LINE;
    uint8_t player_id;
    struct packet_block start;
    struct packet_block end;
};

// Mode state of capture the flag. An intel's 12 bytes are a carrier id
// (byte 0) while its `intels` bit is set, else its position; the reader
// fills both views from the same bytes, the writer writes the one the bit
// selects.
struct packet_ctf_state {
    uint8_t team_1_score;
    uint8_t team_2_score;
    uint8_t capture_limit;
    uint8_t intels; // bit 0: team 1's intel carried, bit 1: team 2's
    uint8_t team_1_carrier;
    struct packet_vec3 team_1_intel;
    uint8_t team_2_carrier;
    struct packet_vec3 team_2_intel;
    struct packet_vec3 team_1_base;
    struct packet_vec3 team_2_base;
};

struct packet_tc_state {
    uint8_t territory_count; // the reader keeps the byte; only 16 exist
    struct {
        struct packet_vec3 pos;
        uint8_t team;
    } territories[PACKET_TERRITORIES];
};

#define PACKET_STATE_HEADER 31
#define PACKET_CTF_STATE_SIZE 52
#define PACKET_TC_STATE_SIZE 209

// The mode state is also kept as the raw bytes that followed the header
// (`mode_state_length` of them: 52, 209, or 0 for an unknown mode), for
// records that store it packed as it travels.
struct PacketStateData {
    static constexpr uint8_t id = PACKET_STATE_DATA;
    uint8_t player_id;
    uint8_t fog_red, fog_green, fog_blue;
    uint8_t team_1_red, team_1_green, team_1_blue;
    uint8_t team_2_red, team_2_green, team_2_blue;
    char team_1_name[11]; // 10 bytes on the wire, NUL added here
    char team_2_name[11];
    uint8_t gamemode;
    struct packet_ctf_state ctf;
    struct packet_tc_state tc;
    size_t mode_state_length;
    uint8_t mode_state[PACKET_TC_STATE_SIZE];
};

struct PacketKillAction {
    static constexpr uint8_t id = PACKET_KILL_ACTION;
    uint8_t victim_id;
    uint8_t killer_id;
    uint8_t kind;
    uint8_t respawn_time;
};

// Received text runs to the end of the payload (a terminator ends it
// early); the writer adds a terminator.
struct PacketChatMessage {
    static constexpr uint8_t id = PACKET_CHAT_MESSAGE;
    uint8_t player_id;
    uint8_t kind; // 0 global, 1 team, 2 system
    char text[PACKET_CHAT_SIZE];
};

// A 4-byte payload is the short form (no CRC, no name, no cache lookup);
// a longer one must hold the whole CRC.
struct PacketMapStart {
    static constexpr uint8_t id = PACKET_MAP_START;
    uint32_t size;
    bool long_form;
    uint8_t crc[4]; // in arrival order: most significant byte first
    char name[PACKET_MAP_NAME_SIZE];
};

struct PacketPlayerLeft {
    static constexpr uint8_t id = PACKET_PLAYER_LEFT;
    uint8_t player_id;
};

struct PacketTerritoryCapture {
    static constexpr uint8_t id = PACKET_TERRITORY_CAPTURE;
    uint8_t territory;
    uint8_t winning;
    uint8_t team;
};

struct PacketProgressBar {
    static constexpr uint8_t id = PACKET_PROGRESS_BAR;
    uint8_t territory;
    uint8_t team;
    int8_t rate;
    float progress;
};

struct PacketIntelCapture {
    static constexpr uint8_t id = PACKET_INTEL_CAPTURE;
    uint8_t player_id;
    uint8_t winning;
};

struct PacketIntelPickup {
    static constexpr uint8_t id = PACKET_INTEL_PICKUP;
    uint8_t player_id;
};

struct PacketIntelDrop {
    static constexpr uint8_t id = PACKET_INTEL_DROP;
    uint8_t player_id;
    struct packet_vec3 pos;
};

struct PacketFogColor {
    static constexpr uint8_t id = PACKET_FOG_COLOR;
    uint8_t red, green, blue; // byte 0 of the payload is not used
};

struct PacketWeaponReload {
    static constexpr uint8_t id = PACKET_WEAPON_RELOAD;
    uint8_t player_id;
    uint8_t magazine;
    uint8_t reserve;
};

struct PacketChangeTeam {
    static constexpr uint8_t id = PACKET_CHANGE_TEAM;
    uint8_t player_id;
    uint8_t team;
};

struct ChangeWeaponPacket {
    static constexpr uint8_t id = PACKET_CHANGE_WEAPON;
    uint8_t player_id;
    uint8_t weapon;
};

struct PacketMapCached {
    static constexpr uint8_t id = PACKET_MAP_CACHED;
    uint8_t cached;
};

// Text without terminator, to the end of the payload.
struct PacketClientInfo {
    static constexpr uint8_t id = PACKET_CLIENT_INFO;
    uint8_t client;
    uint8_t major;
    uint8_t minor;
    uint8_t revision;
    char text[PACKET_CLIENT_INFO_SIZE];
};

// The protocol extensions one side speaks: a count byte, then pairs of
// extension id and version byte. Both directions have this layout.
#define PACKET_EXTENSIONS_MAX 255
struct PacketExtensionInfo {
    static constexpr uint8_t id = PACKET_EXTENSION_INFO;
    uint8_t count;
    struct {
        uint8_t id;
        uint8_t version;
    } extensions[PACKET_EXTENSIONS_MAX];
};

// PacketEchoRequest/PacketEchoReply, PacketMapChunk and the messages that
// are not read (ShortPlayerDataPacket, PacketRestock,
// PacketClientInfoRequest) are plain bytes and have no record.

bool packet_read(const uint8_t* data, size_t length, struct PacketPositionData* out);
bool packet_read(const uint8_t* data, size_t length, struct PacketOrientationData* out);
bool packet_read(const uint8_t* data, size_t length, struct PacketPlayerMotion* out);
bool packet_read(const uint8_t* data, size_t length, struct PacketInputData* out);
bool packet_read(const uint8_t* data, size_t length, struct PacketWeaponInput* out);
bool packet_read(const uint8_t* data, size_t length, struct PacketSetHP* out);
bool packet_read(const uint8_t* data, size_t length, struct PacketHit* out);
bool packet_read(const uint8_t* data, size_t length, struct PacketGrenade* out);
bool packet_read(const uint8_t* data, size_t length, struct PacketSetTool* out);
bool packet_read(const uint8_t* data, size_t length, struct PacketSetColor* out);
bool packet_read(const uint8_t* data, size_t length, struct PacketPlayerInfo* out);
bool packet_read(const uint8_t* data, size_t length, struct PacketMoveObject* out);
bool packet_read(const uint8_t* data, size_t length, struct PacketCreatePlayer* out);
bool packet_read(const uint8_t* data, size_t length, struct PacketBlockAction* out);
bool packet_read(const uint8_t* data, size_t length, struct PacketBlockLine* out);
bool packet_read(const uint8_t* data, size_t length, struct PacketStateData* out);
bool packet_read(const uint8_t* data, size_t length, struct PacketKillAction* out);
bool packet_read(const uint8_t* data, size_t length, struct PacketChatMessage* out);
bool packet_read(const uint8_t* data, size_t length, struct PacketMapStart* out);
bool packet_read(const uint8_t* data, size_t length, struct PacketPlayerLeft* out);
bool packet_read(const uint8_t* data, size_t length, struct PacketTerritoryCapture* out);
bool packet_read(const uint8_t* data, size_t length, struct PacketProgressBar* out);
bool packet_read(const uint8_t* data, size_t length, struct PacketIntelCapture* out);
bool packet_read(const uint8_t* data, size_t length, struct PacketIntelPickup* out);
bool packet_read(const uint8_t* data, size_t length, struct PacketIntelDrop* out);
bool packet_read(const uint8_t* data, size_t length, struct PacketFogColor* out);
bool packet_read(const uint8_t* data, size_t length, struct PacketWeaponReload* out);
bool packet_read(const uint8_t* data, size_t length, struct PacketChangeTeam* out);
bool packet_read(const uint8_t* data, size_t length, struct ChangeWeaponPacket* out);
// Unlike the other readers it logs nothing: a count that runs past the
// payload (or an empty payload) is a damaged message, refused with false,
// and the caller decides how often to say so.
bool packet_read(const uint8_t* data, size_t length, struct PacketExtensionInfo* out);
bool packet_read(const uint8_t* data, size_t length, struct PacketMapCached* out);
bool packet_read(const uint8_t* data, size_t length, struct PacketClientInfo* out);

size_t packet_write(const struct PacketPositionData* in, uint8_t* out);
size_t packet_write(const struct PacketOrientationData* in, uint8_t* out);
size_t packet_write(const struct PacketPlayerMotion* in, uint8_t* out);
size_t packet_write(const struct PacketInputData* in, uint8_t* out);
size_t packet_write(const struct PacketWeaponInput* in, uint8_t* out);
size_t packet_write(const struct PacketSetHP* in, uint8_t* out);
size_t packet_write(const struct PacketHit* in, uint8_t* out);
size_t packet_write(const struct PacketGrenade* in, uint8_t* out);
size_t packet_write(const struct PacketSetTool* in, uint8_t* out);
size_t packet_write(const struct PacketSetColor* in, uint8_t* out);
size_t packet_write(const struct PacketPlayerInfo* in, uint8_t* out);
size_t packet_write(const struct PacketMoveObject* in, uint8_t* out);
size_t packet_write(const struct PacketCreatePlayer* in, uint8_t* out);
size_t packet_write(const struct PacketBlockAction* in, uint8_t* out);
size_t packet_write(const struct PacketBlockLine* in, uint8_t* out);
size_t packet_write(const struct PacketStateData* in, uint8_t* out);
size_t packet_write(const struct PacketKillAction* in, uint8_t* out);
size_t packet_write(const struct PacketChatMessage* in, uint8_t* out);
size_t packet_write(const struct PacketMapStart* in, uint8_t* out);
size_t packet_write(const struct PacketPlayerLeft* in, uint8_t* out);
size_t packet_write(const struct PacketTerritoryCapture* in, uint8_t* out);
size_t packet_write(const struct PacketProgressBar* in, uint8_t* out);
size_t packet_write(const struct PacketIntelCapture* in, uint8_t* out);
size_t packet_write(const struct PacketIntelPickup* in, uint8_t* out);
size_t packet_write(const struct PacketIntelDrop* in, uint8_t* out);
size_t packet_write(const struct PacketFogColor* in, uint8_t* out);
size_t packet_write(const struct PacketWeaponReload* in, uint8_t* out);
size_t packet_write(const struct PacketChangeTeam* in, uint8_t* out);
size_t packet_write(const struct ChangeWeaponPacket* in, uint8_t* out);
size_t packet_write(const struct PacketMapCached* in, uint8_t* out);
size_t packet_write(const struct PacketClientInfo* in, uint8_t* out);
size_t packet_write(const struct PacketExtensionInfo* in, uint8_t* out);
