/*
 * Converts packet payloads between raw bytes and typed records, with helpers for axis conversion
 * and for naming packet ids. The overloads of packet_read and packet_write are chosen by the
 * record type, so the caller looks at the packet id first; neither side stores or checks it. A
 * reader tests the length before it assigns anything, so a rejected payload returns false and
 * leaves the record as it was. A writer returns the number of bytes it produced, and text is cut
 * against PACKET_PAYLOAD_MAX, so the output buffer should have that size. Vectors and blocks pass
 * through in the axes they arrive in; converting them is a separate call.
 */
#include "packet.h"

#include <cstring>

#include "file.h"
#include "log.h"

// Map z grows downward and world y upward, hence the flip about 63: map (5, 7, 10) becomes world
// (5, 53, 7). Only for positions; a direction must go through packet_vector_to_world, or it would
// pick up the offset of 63.
struct packet_vec3 packet_point_to_world(struct packet_vec3 m) {
    return {m.x, 63.0f - m.z, m.y};
}

// Exact inverse of the swap and flip above: world (5, 53, 7) gives map (5, 7, 10) again.
struct packet_vec3 packet_point_to_map(struct packet_vec3 w) {
    return {w.x, w.z, 63.0f - w.y};
}

// Velocities and look directions have no origin, so the vertical part only changes sign: map (0,
// 0, 1), pointing down, becomes world (0, -1, 0).
struct packet_vec3 packet_vector_to_world(struct packet_vec3 m) {
    return {m.x, -m.z, m.y};
}

struct packet_vec3 packet_vector_to_map(struct packet_vec3 w) {
    return {w.x, w.z, -w.y};
}

// Works on whole cell indices, so the layers 0 to 63 map onto 63 to 0. Don't replace it by
// truncating a converted point: block z 10 becomes y 53, while a point inside it at z 10.5 becomes
// y 52.5, which truncates to 52.
struct packet_block packet_block_to_world(struct packet_block m) {
    return {m.x, 63 - m.z, m.y};
}

struct packet_block packet_block_to_map(struct packet_block w) {
    return {w.x, w.z, 63 - w.y};
}

// Indexed directly by packet id, so the order is the numbering: PacketSetHP is 5 and
// PacketClientInfo is 34. An entry added or removed in the middle shifts the names of the ones
// after it.
static const char* const packet_names[] = {
    "PacketPositionData",
    "PacketOrientationData",
    "PacketPlayerMotion",
    "PacketInputData",
    "PacketWeaponInput",
    "PacketSetHP",
    "PacketGrenade",
    "PacketSetTool",
    "PacketSetColor",
    "PacketPlayerInfo",
    "ShortPlayerDataPacket",
    "PacketMoveObject",
    "PacketCreatePlayer",
    "PacketBlockAction",
    "PacketBlockLine",
    "PacketStateData",
    "PacketKillAction",
    "PacketChatMessage",
    "PacketMapStart",
    "PacketMapChunk",
    "PacketPlayerLeft",
    "PacketTerritoryCapture",
    "PacketProgressBar",
    "PacketIntelCapture",
    "PacketIntelPickup",
    "PacketIntelDrop",
    "PacketRestock",
    "PacketFogColor",
    "PacketWeaponReload",
    "PacketChangeTeam",
    "ChangeWeaponPacket",
    "PacketEchoRequest",
    "PacketEchoReply",
    "PacketClientInfoRequest",
    "PacketClientInfo",
};

// Names an id with the meanings of packet_names; for what a client sends use packet_sent_name,
// since id 5 is PacketSetHP here and PacketHit there. The result points to static text and is
// never null, so it can go straight into a log line.
const char* packet_name(uint8_t id) {
    if(id == PACKET_EXTENSION_INFO)
        return "PacketExtensionInfo";
    // The bound comes from the table itself, so it follows when names are appended. With 35
    // entries, id 34 is the last one looked up.
    if(id < sizeof(packet_names) / sizeof(packet_names[0]))
        return packet_names[id];
    return "unknown";
}

// Client to server: a few ids mean another message in this direction (5,
// 31) and many are never sent by a client.
static const char* const packet_sent_names[] = {
    "PacketPositionData", "PacketOrientationData", nullptr, "PacketInputData", "PacketWeaponInput",
    "PacketHit", "PacketGrenade", "PacketSetTool", "PacketSetColor", "PacketPlayerInfo",
    nullptr, nullptr, nullptr, "PacketBlockAction", "PacketBlockLine",
    nullptr, nullptr, "PacketChatMessage", nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, "PacketWeaponReload", "PacketChangeTeam",
    "ChangeWeaponPacket", "PacketMapCached", "PacketEchoReply", nullptr, "PacketClientInfo",
};

const char* packet_sent_name(uint8_t id) {
    if(id == PACKET_EXTENSION_INFO)
        return "PacketExtensionInfo";
    // The range test must come first, as it guards the table access. A null entry is an id without
    // a name in this direction and falls through to "unknown".
    if(id < sizeof(packet_sent_names) / sizeof(packet_sent_names[0]) && packet_sent_names[id])
        return packet_sent_names[id];
    return "unknown";
}

// The one length test every reader starts with.
static bool fits(const char* name, size_t length, size_t layout) {
    // A longer payload passes and the surplus is ignored by the fixed layouts, so `layout` is a
    // minimum, not an exact size.
    if(length >= layout)
        return true;
    log_warn("%s of %zu bytes is shorter than its %zu-byte layout, dropped", name, length, layout);
    return false;
}

// Reads 12 bytes and checks no bounds: the caller must have proved with fits() that offset + 12
// lies within the payload. The same holds for get_block.
static struct packet_vec3 get_vec3(const uint8_t* data, size_t offset) {
    return {buffer_readf(data, offset), buffer_readf(data, offset + 4), buffer_readf(data, offset + 8)};
}

static struct packet_block get_block(const uint8_t* data, size_t offset) {
    return {buffer_read32(data, offset), buffer_read32(data, offset + 4), buffer_read32(data, offset + 8)};
}

// Text from `offset` up to a NUL or the end of the payload, cut to fit `out`.
static void get_text(const uint8_t* data, size_t length, size_t offset, char* out, size_t size) {
    // The length test comes before the byte is read, so text without a NUL stops at the end of the
    // payload. The n + 1 < size test keeps one byte for the terminator: a 16-byte field takes at
    // most 15 characters. An offset equal to the length gives an empty string.
    size_t n = 0;
    while(offset + n < length && data[offset + n] && n + 1 < size)
        n++;
    memcpy(out, data + offset, n);
    out[n] = 0;
}

// The put helpers return the offset just past what they wrote. Writers either chain that value or
// use fixed offsets, and the last call's result is then the payload length.
static size_t put8(uint8_t* out, size_t offset, uint8_t value) {
    out[offset] = value;
    return offset + 1;
}

// Lowest byte first whatever the byte order of the machine: 0x01020304 goes out as 04 03 02 01.
// Shifting instead of copying also lets the offset be unaligned.
static size_t put32(uint8_t* out, size_t offset, uint32_t value) {
    out[offset] = (uint8_t)value;
    out[offset + 1] = (uint8_t)(value >> 8);
    out[offset + 2] = (uint8_t)(value >> 16);
    out[offset + 3] = (uint8_t)(value >> 24);
    return offset + 4;
}

static size_t putf(uint8_t* out, size_t offset, float value) {
    uint32_t bits;
    // memcpy takes the bit pattern without breaking the aliasing rules and without converting the
    // value; 1.0f, as an IEEE float, goes out as 00 00 80 3F.
    memcpy(&bits, &value, sizeof(bits));
    return put32(out, offset, bits);
}

static size_t put_vec3(uint8_t* out, size_t offset, struct packet_vec3 v) {
    offset = putf(out, offset, v.x);
    offset = putf(out, offset, v.y);
    return putf(out, offset, v.z);
}

static size_t put_block(uint8_t* out, size_t offset, struct packet_block b) {
    // The cast to unsigned keeps the two's complement bits, so a negative coordinate survives the
    // trip: -1 is written as FF FF FF FF.
    offset = put32(out, offset, (uint32_t)b.x);
    offset = put32(out, offset, (uint32_t)b.y);
    return put32(out, offset, (uint32_t)b.z);
}

// Copies the text (without its NUL), cut so that `reserve` bytes stay free
// at the end of the payload; returns the new offset.
static size_t put_text(uint8_t* out, size_t offset, const char* text, size_t capacity, size_t reserve) {
    // Unsigned arithmetic: offset + reserve must not exceed PACKET_PAYLOAD_MAX, or the room would
    // wrap to a huge number. The callers here start the text at small offsets, after their fixed
    // fields.
    size_t room = PACKET_PAYLOAD_MAX - reserve - offset;
    // strnlen stops at the size of the field, so a name that fills its array without a NUL is
    // still read within bounds.
    size_t n = strnlen(text, capacity);
    if(n > room)
        n = room;
    memcpy(out + offset, text, n);
    return offset + n;
}

// Colours travel as blue, green, red, while the parameters come as red, green, blue. Keep that
// order at the call, or red and blue change places.
static size_t put_bgr(uint8_t* out, size_t offset, uint8_t red, uint8_t green, uint8_t blue) {
    out[offset] = blue;
    out[offset + 1] = green;
    out[offset + 2] = red;
    return offset + 3;
}

bool packet_read(const uint8_t* data, size_t length, struct PacketPositionData* out) {
    if(!fits("PacketPositionData", length, 12))
        return false;
    out->pos = get_vec3(data, 0);
    return true;
}

size_t packet_write(const struct PacketPositionData* in, uint8_t* out) {
    return put_vec3(out, 0, in->pos);
}

bool packet_read(const uint8_t* data, size_t length, struct PacketOrientationData* out) {
    if(!fits("PacketOrientationData", length, 12))
        return false;
    out->orientation = get_vec3(data, 0);
    return true;
}

size_t packet_write(const struct PacketOrientationData* in, uint8_t* out) {
    return put_vec3(out, 0, in->orientation);
}

// The record size is not sent but inferred from the length: 48 bytes are two records of 24, 50
// bytes two of 25. The 24-byte form is tried first, so a length divisible by both, such as 600, is
// read as 25 records of 24. An empty payload is rejected.
bool packet_read(const uint8_t* data, size_t length, struct PacketPlayerMotion* out) {
    size_t size;
    if(length > 0 && length % 24 == 0) {
        size = 24;
    } else if(length > 0 && length % 25 == 0) {
        size = 25;
    } else {
        log_warn("PacketPlayerMotion of %zu bytes is no whole number of records, dropped", length);
        return false;
    }
    size_t count = length / size;
    // Records beyond the array are dropped without a message; the ones before them are still used.
    if(count > PACKET_MOTION_RECORDS)
        count = PACKET_MOTION_RECORDS;
    out->record_size = (uint8_t)size;
    out->count = (int)count;
    for(size_t i = 0; i < count; i++) {
        const uint8_t* record = data + i * size;
        // 1 when a leading id byte is present, else 0. It moves the position and orientation
        // along, so one pair of offsets serves both forms.
        size_t skip = size - 24;
        // Without an id byte the place in the packet is the player id: the third record belongs to
        // player 2.
        out->records[i].player_id = skip ? record[0] : (uint8_t)i;
        out->records[i].pos = get_vec3(record, skip);
        out->records[i].orientation = get_vec3(record, skip + 12);
    }
    return true;
}

// Writes as many whole records as fit in one payload.
size_t packet_write(const struct PacketPlayerMotion* in, uint8_t* out) {
    // A record_size other than 25 means the 24-byte form. That form sends no ids, so records[i]
    // must belong to player i or the receiver will assign it to someone else.
    size_t size = in->record_size == 25 ? 25 : 24;
    size_t offset = 0;
    // The size test counts the whole next record before writing it, so the payload never ends in a
    // partial record, which the reader would refuse. A count of zero or less writes nothing and
    // returns 0.
    for(int i = 0; i < in->count && i < PACKET_MOTION_RECORDS && offset + size <= PACKET_PAYLOAD_MAX; i++) {
        if(size == 25)
            offset = put8(out, offset, in->records[i].player_id);
        offset = put_vec3(out, offset, in->records[i].pos);
        offset = put_vec3(out, offset, in->records[i].orientation);
    }
    return offset;
}

bool packet_read(const uint8_t* data, size_t length, struct PacketInputData* out) {
    if(!fits("PacketInputData", length, 2))
        return false;
    out->player_id = data[0];
    out->input = data[1];
    return true;
}

size_t packet_write(const struct PacketInputData* in, uint8_t* out) {
    put8(out, 0, in->player_id);
    return put8(out, 1, in->input);
}

bool packet_read(const uint8_t* data, size_t length, struct PacketWeaponInput* out) {
    if(!fits("PacketWeaponInput", length, 2))
        return false;
    out->player_id = data[0];
    out->buttons = data[1];
    return true;
}

size_t packet_write(const struct PacketWeaponInput* in, uint8_t* out) {
    put8(out, 0, in->player_id);
    // Only the two lowest button bits are sent: 0x07 goes out as 0x03. The reader does not mask,
    // so it hands on whatever bits arrive.
    return put8(out, 1, in->buttons & 0x03);
}

// The source vector begins at the unaligned offset 2, after the two single bytes: 2 + 12 gives the
// 14 of the length test.
bool packet_read(const uint8_t* data, size_t length, struct PacketSetHP* out) {
    if(!fits("PacketSetHP", length, 14))
        return false;
    out->health = data[0];
    out->damage_kind = data[1];
    out->source = get_vec3(data, 2);
    return true;
}

size_t packet_write(const struct PacketSetHP* in, uint8_t* out) {
    put8(out, 0, in->health);
    put8(out, 1, in->damage_kind);
    return put_vec3(out, 2, in->source);
}

// The client-to-server meaning of id 5, which is PacketSetHP the other way. Two bytes would not
// satisfy the 14-byte PacketSetHP reader, so the direction has to be known before choosing the
// overload.
bool packet_read(const uint8_t* data, size_t length, struct PacketHit* out) {
    if(!fits("PacketHit", length, 2))
        return false;
    out->player_id = data[0];
    out->hit_kind = data[1];
    return true;
}

size_t packet_write(const struct PacketHit* in, uint8_t* out) {
    put8(out, 0, in->player_id);
    return put8(out, 1, in->hit_kind);
}

// The layout is one id byte, a 4-byte fuse and two vectors of 12, which gives the offsets 1, 5 and
// 17 and the total of 29.
bool packet_read(const uint8_t* data, size_t length, struct PacketGrenade* out) {
    if(!fits("PacketGrenade", length, 29))
        return false;
    out->player_id = data[0];
    out->fuse = buffer_readf(data, 1);
    out->pos = get_vec3(data, 5);
    out->velocity = get_vec3(data, 17);
    return true;
}

size_t packet_write(const struct PacketGrenade* in, uint8_t* out) {
    size_t offset = put8(out, 0, in->player_id);
    offset = putf(out, offset, in->fuse);
    offset = put_vec3(out, offset, in->pos);
    return put_vec3(out, offset, in->velocity);
}

bool packet_read(const uint8_t* data, size_t length, struct PacketSetTool* out) {
    if(!fits("PacketSetTool", length, 2))
        return false;
    out->player_id = data[0];
    out->tool = data[1];
    return true;
}

size_t packet_write(const struct PacketSetTool* in, uint8_t* out) {
    put8(out, 0, in->player_id);
    return put8(out, 1, in->tool);
}

bool packet_read(const uint8_t* data, size_t length, struct PacketSetColor* out) {
    if(!fits("PacketSetColor", length, 4))
        return false;
    out->player_id = data[0];
    out->blue = data[1];
    out->green = data[2];
    out->red = data[3];
    return true;
}

size_t packet_write(const struct PacketSetColor* in, uint8_t* out) {
    put8(out, 0, in->player_id);
    return put_bgr(out, 1, in->red, in->green, in->blue);
}

// The 11 bytes are the fixed part only. A payload of exactly 11 is accepted with an empty name,
// and a name needs no NUL on the wire because get_text also stops at the payload's end.
bool packet_read(const uint8_t* data, size_t length, struct PacketPlayerInfo* out) {
    if(!fits("PacketPlayerInfo", length, 11))
        return false;
    out->player_id = data[0];
    out->team = data[1];
    out->weapon = data[2];
    out->held_item = data[3];
    out->score = (uint32_t)buffer_read32(data, 4);
    out->blue = data[8];
    out->green = data[9];
    out->red = data[10];
    get_text(data, length, 11, out->name, sizeof(out->name));
    return true;
}

size_t packet_write(const struct PacketPlayerInfo* in, uint8_t* out) {
    size_t offset = put8(out, 0, in->player_id);
    offset = put8(out, offset, in->team);
    offset = put8(out, offset, in->weapon);
    offset = put8(out, offset, in->held_item);
    offset = put32(out, offset, in->score);
    offset = put_bgr(out, offset, in->red, in->green, in->blue);
    // Reserves one byte so that the NUL written next fits even when the name has been cut to the
    // room left.
    offset = put_text(out, offset, in->name, sizeof(in->name), 1);
    return put8(out, offset, 0);
}

bool packet_read(const uint8_t* data, size_t length, struct PacketMoveObject* out) {
    if(!fits("PacketMoveObject", length, 14))
        return false;
    out->object_id = data[0];
    out->team = data[1];
    out->pos = get_vec3(data, 2);
    return true;
}

size_t packet_write(const struct PacketMoveObject* in, uint8_t* out) {
    put8(out, 0, in->object_id);
    put8(out, 1, in->team);
    return put_vec3(out, 2, in->pos);
}

// Weapon comes before team here, while PacketPlayerInfo has team before weapon. Both are single
// bytes, so swapping them would pass the length test unnoticed.
bool packet_read(const uint8_t* data, size_t length, struct PacketCreatePlayer* out) {
    if(!fits("PacketCreatePlayer", length, 15))
        return false;
    out->player_id = data[0];
    out->weapon = data[1];
    out->team = data[2];
    out->pos = get_vec3(data, 3);
    get_text(data, length, 15, out->name, sizeof(out->name));
    return true;
}

size_t packet_write(const struct PacketCreatePlayer* in, uint8_t* out) {
    size_t offset = put8(out, 0, in->player_id);
    offset = put8(out, offset, in->weapon);
    offset = put8(out, offset, in->team);
    offset = put_vec3(out, offset, in->pos);
    offset = put_text(out, offset, in->name, sizeof(in->name), 1);
    return put8(out, offset, 0);
}

bool packet_read(const uint8_t* data, size_t length, struct PacketBlockAction* out) {
    if(!fits("PacketBlockAction", length, 14))
        return false;
    out->player_id = data[0];
    out->action = data[1];
    out->block = get_block(data, 2);
    return true;
}

size_t packet_write(const struct PacketBlockAction* in, uint8_t* out) {
    put8(out, 0, in->player_id);
    put8(out, 1, in->action);
    return put_block(out, 2, in->block);
}

// Two blocks of 12 bytes follow the id, so the end starts at 1 + 12 = 13 and the layout is 25
// bytes. Both ends are taken as sent, with no range check against the map.
bool packet_read(const uint8_t* data, size_t length, struct PacketBlockLine* out) {
    if(!fits("PacketBlockLine", length, 25))
        return false;
    out->player_id = data[0];
    out->start = get_block(data, 1);
    out->end = get_block(data, 13);
    return true;
}

size_t packet_write(const struct PacketBlockLine* in, uint8_t* out) {
    size_t offset = put8(out, 0, in->player_id);
    offset = put_block(out, offset, in->start);
    return put_block(out, offset, in->end);
}

// Offsets below are within the mode state (payload offset 31).
static void get_ctf(const uint8_t* m, struct packet_ctf_state* ctf) {
    ctf->team_1_score = m[0];
    ctf->team_2_score = m[1];
    ctf->capture_limit = m[2];
    ctf->intels = m[3];
    // The carrier id and the intel position share the same 12 bytes, and both are decoded without
    // looking at the flags. Bit 0 of `intels` tells which of the two means something for team 1,
    // bit 1 for team 2, as put_ctf writes them; the other value is just the same bytes read
    // differently.
    ctf->team_1_carrier = m[4];
    ctf->team_1_intel = get_vec3(m, 4);
    ctf->team_2_carrier = m[16];
    ctf->team_2_intel = get_vec3(m, 16);
    ctf->team_1_base = get_vec3(m, 28);
    ctf->team_2_base = get_vec3(m, 40);
}

static void put_intel(uint8_t* m, size_t offset, bool carried, uint8_t carrier, struct packet_vec3 pos) {
    if(carried) {
        // A carrier id fills only the first of the 12 bytes. Clearing them first keeps old buffer
        // contents out of the packet: carrier 7 goes out as 07 and eleven zeros.
        memset(m + offset, 0, 12);
        m[offset] = carrier;
    } else {
        put_vec3(m, offset, pos);
    }
}

static void put_ctf(uint8_t* m, const struct packet_ctf_state* ctf) {
    m[0] = ctf->team_1_score;
    m[1] = ctf->team_2_score;
    m[2] = ctf->capture_limit;
    m[3] = ctf->intels;
    // The flag bits choose the form of each slot, so `intels` must agree with the fields filled
    // in: with bit 0 set the team 1 position is not sent, with it clear the carrier is not.
    put_intel(m, 4, ctf->intels & 1, ctf->team_1_carrier, ctf->team_1_intel);
    put_intel(m, 16, ctf->intels & 2, ctf->team_2_carrier, ctf->team_2_intel);
    put_vec3(m, 28, ctf->team_1_base);
    put_vec3(m, 40, ctf->team_2_base);
}

// A record is 13 bytes, a position and then the team, after one count byte: territory 1 has its
// position at 14 and its team at 26. Every slot is read whatever the count says, and the count is
// stored unclamped, so a loop over the territories must limit it to PACKET_TERRITORIES.
static void get_tc(const uint8_t* m, struct packet_tc_state* tc) {
    tc->territory_count = m[0];
    for(int i = 0; i < PACKET_TERRITORIES; i++) {
        tc->territories[i].pos = get_vec3(m, 1 + 13 * i);
        tc->territories[i].team = m[13 + 13 * i];
    }
}

static void put_tc(uint8_t* m, const struct packet_tc_state* tc) {
    m[0] = tc->territory_count;
    // The whole array is written, not just territory_count entries, because the state has a fixed
    // size. Slots past the count go out with whatever they hold, so they should be initialised.
    for(int i = 0; i < PACKET_TERRITORIES; i++) {
        put_vec3(m, 1 + 13 * i, tc->territories[i].pos);
        m[13 + 13 * i] = tc->territories[i].team;
    }
}

// An unknown mode counts as 0 bytes, so the reader accepts its packet on the header alone and
// ignores what follows.
static size_t mode_state_size(uint8_t gamemode) {
    if(gamemode == GAMEMODE_CTF)
        return PACKET_CTF_STATE_SIZE;
    if(gamemode == GAMEMODE_TC)
        return PACKET_TC_STATE_SIZE;
    return 0;
}

bool packet_read(const uint8_t* data, size_t length, struct PacketStateData* out) {
    // Two length tests are needed: the game mode at byte 30 decides the full size, and it may be
    // read only once the header is known to be there.
    if(!fits("PacketStateData", length, PACKET_STATE_HEADER))
        return false;
    size_t mode_size = mode_state_size(data[30]);
    if(!fits("PacketStateData", length, PACKET_STATE_HEADER + mode_size))
        return false;
    out->player_id = data[0];
    out->fog_blue = data[1], out->fog_green = data[2], out->fog_red = data[3];
    out->team_1_blue = data[4], out->team_1_green = data[5], out->team_1_red = data[6];
    out->team_2_blue = data[7], out->team_2_green = data[8], out->team_2_red = data[9];
    // The second argument is where the field ends, not the payload length: the names occupy bytes
    // 10 to 19 and 20 to 29. A ten-character name has no NUL, and without this limit the first
    // name would run on into the second.
    get_text(data, 20, 10, out->team_1_name, sizeof(out->team_1_name));
    get_text(data, 30, 20, out->team_2_name, sizeof(out->team_2_name));
    out->gamemode = data[30];
    out->mode_state_length = mode_size;
    // The raw bytes are kept for every known mode, then decoded from the copy. Only the record of
    // the current mode is filled; the other one keeps its former contents, so check gamemode
    // before using ctf or tc.
    memcpy(out->mode_state, data + PACKET_STATE_HEADER, mode_size);
    if(out->gamemode == GAMEMODE_CTF)
        get_ctf(out->mode_state, &out->ctf);
    if(out->gamemode == GAMEMODE_TC)
        get_tc(out->mode_state, &out->tc);
    return true;
}

// Known modes are written from their records; an unknown mode writes
// `mode_state_length` raw bytes (so a test can send any mode state).
size_t packet_write(const struct PacketStateData* in, uint8_t* out) {
    put8(out, 0, in->player_id);
    put_bgr(out, 1, in->fog_red, in->fog_green, in->fog_blue);
    put_bgr(out, 4, in->team_1_red, in->team_1_green, in->team_1_blue);
    put_bgr(out, 7, in->team_2_red, in->team_2_green, in->team_2_blue);
    // Pads both name fields with zeros before the copies. strnlen stops at 10, so a longer name is
    // cut and one of exactly ten characters fills its field without a NUL.
    memset(out + 10, 0, 20);
    memcpy(out + 10, in->team_1_name, strnlen(in->team_1_name, 10));
    memcpy(out + 20, in->team_2_name, strnlen(in->team_2_name, 10));
    put8(out, 30, in->gamemode);
    uint8_t* mode = out + PACKET_STATE_HEADER;
    if(in->gamemode == GAMEMODE_CTF) {
        put_ctf(mode, &in->ctf);
        return PACKET_STATE_HEADER + PACKET_CTF_STATE_SIZE;
    }
    if(in->gamemode == GAMEMODE_TC) {
        put_tc(mode, &in->tc);
        return PACKET_STATE_HEADER + PACKET_TC_STATE_SIZE;
    }
    // Limits the raw copy to the size of the largest known state. For CTF and TC this line is not
    // reached, so mode_state_length has no effect on them.
    size_t n = in->mode_state_length > PACKET_TC_STATE_SIZE ? PACKET_TC_STATE_SIZE : in->mode_state_length;
    memcpy(mode, in->mode_state, n);
    return PACKET_STATE_HEADER + n;
}

bool packet_read(const uint8_t* data, size_t length, struct PacketKillAction* out) {
    if(!fits("PacketKillAction", length, 4))
        return false;
    out->victim_id = data[0];
    out->killer_id = data[1];
    out->kind = data[2];
    out->respawn_time = data[3];
    return true;
}

size_t packet_write(const struct PacketKillAction* in, uint8_t* out) {
    put8(out, 0, in->victim_id);
    put8(out, 1, in->killer_id);
    put8(out, 2, in->kind);
    return put8(out, 3, in->respawn_time);
}

bool packet_read(const uint8_t* data, size_t length, struct PacketChatMessage* out) {
    if(!fits("PacketChatMessage", length, 2))
        return false;
    out->player_id = data[0];
    out->kind = data[1];
    // The text is whatever follows the two fixed bytes; a payload of just 2 is a valid message
    // with empty text.
    get_text(data, length, 2, out->text, sizeof(out->text));
    return true;
}

size_t packet_write(const struct PacketChatMessage* in, uint8_t* out) {
    put8(out, 0, in->player_id);
    put8(out, 1, in->kind);
    size_t offset = put_text(out, 2, in->text, sizeof(in->text), 1);
    return put8(out, offset, 0);
}

// Accepts a short form of exactly 4 bytes and a long one from 8 up, where 8 means an empty name.
// Lengths 5 to 7 are refused.
bool packet_read(const uint8_t* data, size_t length, struct PacketMapStart* out) {
    if(!fits("PacketMapStart", length, 4))
        return false;
    // Longer than 4 bytes announces CRC and name; a partial CRC is damage.
    if(length > 4 && !fits("PacketMapStart", length, 8))
        return false;
    out->size = (uint32_t)buffer_read32(data, 0);
    out->long_form = length > 4;
    // Cleared before the form is examined, so a short packet read into a reused record does not
    // leave the CRC and name of an earlier map.
    memset(out->crc, 0, sizeof(out->crc));
    out->name[0] = 0;
    if(out->long_form) {
        memcpy(out->crc, data + 4, 4);
        get_text(data, length, 8, out->name, sizeof(out->name));
    }
    return true;
}

size_t packet_write(const struct PacketMapStart* in, uint8_t* out) {
    // The short form is these 4 bytes and nothing more. Even one extra byte would make the reader
    // expect a CRC.
    size_t offset = put32(out, 0, in->size);
    if(!in->long_form)
        return offset;
    memcpy(out + offset, in->crc, 4);
    offset = put_text(out, offset + 4, in->name, sizeof(in->name), 1);
    return put8(out, offset, 0);
}

bool packet_read(const uint8_t* data, size_t length, struct PacketPlayerLeft* out) {
    if(!fits("PacketPlayerLeft", length, 1))
        return false;
    out->player_id = data[0];
    return true;
}

size_t packet_write(const struct PacketPlayerLeft* in, uint8_t* out) {
    return put8(out, 0, in->player_id);
}

bool packet_read(const uint8_t* data, size_t length, struct PacketTerritoryCapture* out) {
    if(!fits("PacketTerritoryCapture", length, 3))
        return false;
    out->territory = data[0];
    out->winning = data[1];
    out->team = data[2];
    return true;
}

size_t packet_write(const struct PacketTerritoryCapture* in, uint8_t* out) {
    put8(out, 0, in->territory);
    put8(out, 1, in->winning);
    return put8(out, 2, in->team);
}

bool packet_read(const uint8_t* data, size_t length, struct PacketProgressBar* out) {
    if(!fits("PacketProgressBar", length, 7))
        return false;
    out->territory = data[0];
    out->team = data[1];
    // The byte is reinterpreted as signed, so the rate can be negative: 0xFF is -1. The writer
    // casts back to uint8_t and yields the same byte.
    out->rate = (int8_t)data[2];
    out->progress = buffer_readf(data, 3);
    return true;
}

size_t packet_write(const struct PacketProgressBar* in, uint8_t* out) {
    put8(out, 0, in->territory);
    put8(out, 1, in->team);
    put8(out, 2, (uint8_t)in->rate);
    return putf(out, 3, in->progress);
}

bool packet_read(const uint8_t* data, size_t length, struct PacketIntelCapture* out) {
    if(!fits("PacketIntelCapture", length, 2))
        return false;
    out->player_id = data[0];
    out->winning = data[1];
    return true;
}

size_t packet_write(const struct PacketIntelCapture* in, uint8_t* out) {
    put8(out, 0, in->player_id);
    return put8(out, 1, in->winning);
}

bool packet_read(const uint8_t* data, size_t length, struct PacketIntelPickup* out) {
    if(!fits("PacketIntelPickup", length, 1))
        return false;
    out->player_id = data[0];
    return true;
}

size_t packet_write(const struct PacketIntelPickup* in, uint8_t* out) {
    return put8(out, 0, in->player_id);
}

bool packet_read(const uint8_t* data, size_t length, struct PacketIntelDrop* out) {
    if(!fits("PacketIntelDrop", length, 13))
        return false;
    out->player_id = data[0];
    out->pos = get_vec3(data, 1);
    return true;
}

size_t packet_write(const struct PacketIntelDrop* in, uint8_t* out) {
    put8(out, 0, in->player_id);
    return put_vec3(out, 1, in->pos);
}

// Byte 0 is skipped, and the writer fills it with 0. That puts the colour at offset 1, the same
// place as in PacketSetColor.
bool packet_read(const uint8_t* data, size_t length, struct PacketFogColor* out) {
    if(!fits("PacketFogColor", length, 4))
        return false;
    out->blue = data[1];
    out->green = data[2];
    out->red = data[3];
    return true;
}

size_t packet_write(const struct PacketFogColor* in, uint8_t* out) {
    put8(out, 0, 0);
    return put_bgr(out, 1, in->red, in->green, in->blue);
}

bool packet_read(const uint8_t* data, size_t length, struct PacketWeaponReload* out) {
    if(!fits("PacketWeaponReload", length, 3))
        return false;
    out->player_id = data[0];
    out->magazine = data[1];
    out->reserve = data[2];
    return true;
}

size_t packet_write(const struct PacketWeaponReload* in, uint8_t* out) {
    put8(out, 0, in->player_id);
    put8(out, 1, in->magazine);
    return put8(out, 2, in->reserve);
}

bool packet_read(const uint8_t* data, size_t length, struct PacketChangeTeam* out) {
    if(!fits("PacketChangeTeam", length, 2))
        return false;
    out->player_id = data[0];
    out->team = data[1];
    return true;
}

size_t packet_write(const struct PacketChangeTeam* in, uint8_t* out) {
    put8(out, 0, in->player_id);
    return put8(out, 1, in->team);
}

bool packet_read(const uint8_t* data, size_t length, struct ChangeWeaponPacket* out) {
    if(!fits("ChangeWeaponPacket", length, 2))
        return false;
    out->player_id = data[0];
    out->weapon = data[1];
    return true;
}

size_t packet_write(const struct ChangeWeaponPacket* in, uint8_t* out) {
    put8(out, 0, in->player_id);
    return put8(out, 1, in->weapon);
}

// The client-to-server meaning of id 31, which packet_names lists as PacketEchoRequest.
bool packet_read(const uint8_t* data, size_t length, struct PacketMapCached* out) {
    if(!fits("PacketMapCached", length, 1))
        return false;
    out->cached = data[0];
    return true;
}

size_t packet_write(const struct PacketMapCached* in, uint8_t* out) {
    return put8(out, 0, in->cached);
}

bool packet_read(const uint8_t* data, size_t length, struct PacketClientInfo* out) {
    if(!fits("PacketClientInfo", length, 4))
        return false;
    out->client = data[0];
    out->major = data[1];
    out->minor = data[2];
    out->revision = data[3];
    get_text(data, length, 4, out->text, sizeof(out->text));
    return true;
}

size_t packet_write(const struct PacketClientInfo* in, uint8_t* out) {
    put8(out, 0, in->client);
    put8(out, 1, in->major);
    put8(out, 2, in->minor);
    put8(out, 3, in->revision);
    // This text is sent without a NUL, hence the reserve of 0: it may use the payload to its last
    // byte, and the reader finds its end from the length.
    return put_text(out, 4, in->text, sizeof(in->text), 0);
}

bool packet_read(const uint8_t* data, size_t length, struct PacketExtensionInfo* out) {
    // The test for an empty payload comes first because length - 1 would wrap around at 0, and
    // data[0] would not exist. Each extension takes an id and a version byte, so a count of 3
    // needs at least 7 bytes. Unlike fits(), a refusal here is not logged.
    if(length < 1 || length - 1 < (size_t)data[0] * 2)
        return false;
    out->count = data[0];
    for(size_t i = 0; i < out->count; i++) {
        out->extensions[i].id = data[1 + 2 * i];
        out->extensions[i].version = data[2 + 2 * i];
    }
    return true;
}

size_t packet_write(const struct PacketExtensionInfo* in, uint8_t* out) {
    // 255 pairs fit in one payload: 1 + 510 bytes.
    size_t offset = put8(out, 0, in->count);
    for(size_t i = 0; i < in->count; i++) {
        offset = put8(out, offset, in->extensions[i].id);
        offset = put8(out, offset, in->extensions[i].version);
    }
    return offset;
}
