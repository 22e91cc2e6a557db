// Every message: the writer against a hand-built golden payload, the reader
// against the same bytes, every truncated length (in a buffer of exactly
// that size, so a read past the end trips AddressSanitizer) and a longer
// payload whose tail is ignored.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "packet.h"

namespace {

using bytes = std::vector<uint8_t>;

// Takes the left side by value, so chains such as bytes{5} + f32(2.5f) + vec(1, 2, 3) extend a
// copy and leave named operands unchanged.
bytes operator+(bytes a, const bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Copies the bit pattern and splits it with shifts, so the low byte comes first whatever the byte
// order of the machine: 1.5f is 0x3FC00000 and becomes 00 00 C0 3F.
bytes f32(float v) {
    uint32_t u;
    memcpy(&u, &v, 4);
    return {(uint8_t)u, (uint8_t)(u >> 8), (uint8_t)(u >> 16), (uint8_t)(u >> 24)};
}

// Negative block coordinates are passed as their two's complement pattern: -1 is given as
// 0xFFFFFFFF and becomes four bytes of FF.
bytes le32(uint32_t u) {
    return {(uint8_t)u, (uint8_t)(u >> 8), (uint8_t)(u >> 16), (uint8_t)(u >> 24)};
}

bytes vec(float x, float y, float z) {
    return f32(x) + f32(y) + f32(z);
}

// `terminated` is false for texts that end with the payload or fill a field of fixed width, where
// no zero byte belongs on the wire.
bytes text(const char* s, bool terminated) {
    bytes b(s, s + strlen(s));
    if(terminated)
        b.push_back(0);
    return b;
}

template <typename T> bytes written(const T& record) {
    uint8_t out[PACKET_PAYLOAD_MAX];
    // The fill makes a byte that the writer counts but does not set show up as 0xEE in the
    // comparison, instead of as whatever was on the stack.
    memset(out, 0xEE, sizeof(out));
    size_t n = packet_write(&record, out);
    EXPECT_LE(n, (size_t)PACKET_PAYLOAD_MAX);
    return bytes(out, out + n);
}

// Reads from a heap copy of exactly `length` bytes.
template <typename T> bool read_exact(const bytes& payload, size_t length, T* out) {
    // Length 0 still allocates one byte, so the reader gets a valid pointer. The copy is skipped
    // then, because data() of an empty vector may be null, which memcpy must not be given.
    // `length` must not exceed payload.size().
    std::unique_ptr<uint8_t[]> copy(new uint8_t[length ? length : 1]);
    if(length)
        memcpy(copy.get(), payload.data(), length);
    return packet_read(copy.get(), length, out);
}

// `layout`: the shortest payload the reader accepts. Payloads between the
// layout and the golden length are texts cut short; they must read.
// `tail`: whether a longer payload must still read (not for the short
// PacketMapStart, where any extra byte announces the long form).
template <typename T> void check_message(const T& record, const bytes& golden, size_t layout, bool tail_ok = true) {
    EXPECT_EQ(written(record), golden) << "writer layout";

    T read;
    // A field that the reader forgets keeps 0x5A and comes out wrong when the record is written
    // again. Comparing the rewritten bytes also avoids comparing records directly, where padding
    // and unused text space could differ.
    memset(&read, 0x5A, sizeof(read));
    ASSERT_TRUE(read_exact(golden, golden.size(), &read));
    EXPECT_EQ(written(read), golden) << "reader -> writer round trip";

    for(size_t n = 0; n < layout; n++) {
        T untouched;
        memset(&untouched, 0x5A, sizeof(untouched));
        EXPECT_FALSE(read_exact(golden, n, &untouched)) << "accepted " << n << " bytes";
    }
    // Does nothing for fixed messages, whose layout equals the golden size. For the player
    // "Rookie" the layout is 11 and the golden size 18, so lengths 11 to 17 must be accepted, down
    // to a missing name.
    for(size_t n = layout; n < golden.size(); n++) {
        T partial;
        EXPECT_TRUE(read_exact(golden, n, &partial)) << "refused " << n << " bytes";
    }

    if(!tail_ok)
        return;
    bytes longer = golden + bytes{0xAB, 0xCD, 0xEF};
    T tail;
    ASSERT_TRUE(read_exact(longer, longer.size(), &tail));
    bytes rewritten = written(tail);
    // Fixed layouts ignore the tail; texts that run to the end take it in.
    if(layout == golden.size()) {
        EXPECT_EQ(rewritten, golden) << "tail not ignored";
    }
}

TEST(Packet, PositionAndOrientation) {
    check_message(PacketPositionData{{1.5f, -2.0f, 63.0f}}, vec(1.5f, -2.0f, 63.0f), 12);
    check_message(PacketOrientationData{{0.0f, 1.0f, -0.5f}}, vec(0.0f, 1.0f, -0.5f), 12);
}

TEST(Packet, SmallFixedMessages) {
    check_message(PacketInputData{7, 0x91}, bytes{7, 0x91}, 2);
    check_message(PacketWeaponInput{3, 0x02}, bytes{3, 0x02}, 2);
    // 14 bytes: two single bytes and three floats of four bytes each.
    check_message(PacketSetHP{80, 1, {10.0f, 20.0f, 30.0f}}, bytes{80, 1} + vec(10.0f, 20.0f, 30.0f), 14);
    check_message(PacketHit{9, 4}, bytes{9, 4}, 2);
    // 29 bytes: the player, a four-byte float and two vectors of 12 bytes each.
    check_message(PacketGrenade{5, 2.5f, {1, 2, 3}, {-1, 0.5f, 0}},
                  bytes{5} + f32(2.5f) + vec(1, 2, 3) + vec(-1, 0.5f, 0), 29);
    check_message(PacketSetTool{4, 3}, bytes{4, 3}, 2);
    // Red, green, blue in the record; blue first on the wire.
    check_message(PacketSetColor{2, 0x11, 0x22, 0x33}, bytes{2, 0x33, 0x22, 0x11}, 4);
    check_message(PacketMoveObject{3, 1, {256, 128, 40}}, bytes{3, 1} + vec(256, 128, 40), 14);
    // Block coordinates are signed 32-bit integers, unlike the floats of PacketMoveObject just
    // above, though both messages are 14 bytes long. The -1 checks that the sign survives.
    check_message(PacketBlockAction{1, 2, {511, -1, 63}}, bytes{1, 2} + le32(511) + le32(0xFFFFFFFF) + le32(63), 14);
    check_message(PacketBlockLine{6, {1, 2, 3}, {4, 5, 6}},
                  bytes{6} + le32(1) + le32(2) + le32(3) + le32(4) + le32(5) + le32(6), 25);
    check_message(PacketKillAction{1, 2, 3, 5}, bytes{1, 2, 3, 5}, 4);
    check_message(PacketPlayerLeft{200}, bytes{200}, 1);
    check_message(PacketTerritoryCapture{4, 1, 0}, bytes{4, 1, 0}, 3);
    // The rate is a signed byte, so -3 travels as 0xFD.
    check_message(PacketProgressBar{2, 1, -3, 0.75f}, bytes{2, 1, 0xFD} + f32(0.75f), 7);
    check_message(PacketIntelCapture{8, 1}, bytes{8, 1}, 2);
    check_message(PacketIntelPickup{8}, bytes{8}, 1);
    check_message(PacketIntelDrop{8, {1, 2, 60}}, bytes{8} + vec(1, 2, 60), 13);
    // The wire has a leading byte that the record does not, written as 0, followed by blue, green
    // and red. Three colour fields therefore make four bytes.
    check_message(PacketFogColor{0x10, 0x20, 0x30}, bytes{0, 0x30, 0x20, 0x10}, 4);
    check_message(PacketWeaponReload{3, 10, 40}, bytes{3, 10, 40}, 3);
    check_message(PacketChangeTeam{3, 255}, bytes{3, 255}, 2);
    check_message(ChangeWeaponPacket{3, 2}, bytes{3, 2}, 2);
    check_message(PacketMapCached{1}, bytes{1}, 1);
}

// Looks at the decoded fields themselves, which check_message sees only through the writer.
TEST(Packet, ReadersDecodeFieldsInWireOrder) {
    PacketSetColor color;
    // The temporary vector lives until the end of the full expression, so its data stays valid
    // during the call. The pointer must not be kept for a later statement.
    ASSERT_TRUE(packet_read(bytes{2, 0x33, 0x22, 0x11}.data(), 4, &color));
    EXPECT_EQ(color.red, 0x11);
    EXPECT_EQ(color.blue, 0x33);
    PacketProgressBar bar;
    bytes raw = bytes{2, 1, 0xFD} + f32(0.75f);
    ASSERT_TRUE(packet_read(raw.data(), raw.size(), &bar));
    EXPECT_EQ(bar.rate, -3);
    EXPECT_FLOAT_EQ(bar.progress, 0.75f);
    PacketBlockAction action;
    raw = bytes{1, 2} + le32(511) + le32(0xFFFFFFFF) + le32(63);
    ASSERT_TRUE(packet_read(raw.data(), raw.size(), &action));
    EXPECT_EQ(action.block.y, -1);
    EXPECT_EQ(action.block.z, 63);
}

TEST(Packet, WeaponInputCarriesOnlyTheTwoButtons) {
    // The writer masks the buttons to the two low bits, so 0xFF leaves as 0x03. A caller may pass
    // further bits without their reaching the wire.
    EXPECT_EQ(written(PacketWeaponInput{1, 0xFF}), (bytes{1, 0x03}));
}

TEST(Packet, NamedMessages) {
    PacketPlayerInfo info{12, 1, 2, 2, 0x01020304, 0xAA, 0xBB, 0xCC, "Rookie"};
    // The 32-bit field goes low byte first, so 0x01020304 becomes 4, 3, 2, 1, and the colour goes
    // blue first. The fixed part is 4 + 4 + 3 = 11 bytes, and the name follows it.
    check_message(info, bytes{12, 1, 2, 2, 4, 3, 2, 1, 0xCC, 0xBB, 0xAA} + text("Rookie", true), 11);
    PacketCreatePlayer create{12, 0, 255, {100, 200, 30}, "Watcher"};
    check_message(create, bytes{12, 0, 255} + vec(100, 200, 30) + text("Watcher", true), 15);

    // A name without terminator runs to the end of the payload.
    bytes open = bytes{12, 0, 1} + vec(0, 0, 0) + text("Abc", false);
    PacketCreatePlayer read;
    ASSERT_TRUE(packet_read(open.data(), open.size(), &read));
    EXPECT_STREQ(read.name, "Abc");
    // A name longer than the record keeps what fits.
    bytes lengthy = bytes{12, 0, 1} + vec(0, 0, 0) + bytes(100, 'n');
    ASSERT_TRUE(packet_read(lengthy.data(), lengthy.size(), &read));
    // The last byte of the record's name is kept for the terminator. The 100 characters are cut to
    // PACKET_NAME_SIZE - 1 and the message is still accepted.
    EXPECT_EQ(strlen(read.name), (size_t)PACKET_NAME_SIZE - 1);
}

TEST(Packet, ChatMessage) {
    PacketChatMessage chat{4, 1, "hello team"};
    // The layout is just the two leading bytes, so a message without any text is valid.
    check_message(chat, bytes{4, 1} + text("hello team", true), 2);
    bytes received = bytes{4, 2} + text("no terminator", false);
    PacketChatMessage read;
    ASSERT_TRUE(packet_read(received.data(), received.size(), &read));
    EXPECT_STREQ(read.text, "no terminator");
    EXPECT_EQ(read.kind, 2);
    // Sent text is terminated: payload = text length + 3.
    EXPECT_EQ(written(chat).size(), strlen("hello team") + 3);
}

TEST(Packet, ChatWriterCutsTextToOnePacket) {
    PacketChatMessage chat{1, 0, ""};
    // Fills the record with the longest text it can hold: x in all but the last byte, then the
    // terminator.
    memset(chat.text, 'x', sizeof(chat.text) - 1);
    chat.text[sizeof(chat.text) - 1] = 0;
    bytes out = written(chat);
    EXPECT_LE(out.size(), (size_t)PACKET_PAYLOAD_MAX);
    // The cut must leave room for the terminator. A last byte of x would mean that the text was
    // cut but not closed.
    EXPECT_EQ(out.back(), 0);
}

TEST(Packet, MapStartForms) {
    // The empty braces zero the record, so long_form is false and the writer emits the size alone.
    // 123456 is 0x1E240, on the wire 40 E2 01 00.
    PacketMapStart shortform{};
    shortform.size = 123456;
    check_message(shortform, le32(123456), 4, false);

    PacketMapStart longform{};
    longform.size = 70000;
    // The writer picks the form by this flag, so it must be set along with the CRC and the name.
    longform.long_form = true;
    memcpy(longform.crc, "\x0A\x0B\x0C\x0D", 4);
    strcpy(longform.name, "hallway");
    bytes golden = le32(70000) + bytes{0x0A, 0x0B, 0x0C, 0x0D} + text("hallway", true);
    // This form cannot go through check_message, which expects a single shortest length. Here 4
    // bytes are a valid short form, 5 to 7 are refused and 8 or more are valid again.
    EXPECT_EQ(written(longform), golden);
    PacketMapStart back;
    ASSERT_TRUE(packet_read(golden.data(), golden.size(), &back));
    EXPECT_EQ(written(back), golden);
    for(size_t n = 0; n < 4; n++) {
        PacketMapStart partial;
        EXPECT_FALSE(read_exact(golden, n, &partial)) << n;
    }

    // Longer than 4 bytes but without the whole CRC: damaged, refused.
    for(size_t n = 5; n < 8; n++) {
        PacketMapStart partial;
        EXPECT_FALSE(read_exact(golden, n, &partial)) << n;
    }
    PacketMapStart read;
    // Eight bytes are the size and the CRC with no name behind them: still the long form, with an
    // empty name.
    ASSERT_TRUE(read_exact(golden, 8, &read));
    EXPECT_TRUE(read.long_form);
    EXPECT_STREQ(read.name, "");
    // The CRC is kept as four bytes in wire order and is not turned round like the integers.
    EXPECT_EQ(read.crc[0], 0x0A);
    EXPECT_EQ(read.crc[3], 0x0D);
}

TEST(Packet, ClientInfo) {
    PacketClientInfo info{'C', 0, 1, 3, "Cubeward (Linux)"};
    // The text has no terminator, so the payload is 4 + 16 = 20 bytes and every length from 4 to
    // 19 is accepted as a shorter text.
    check_message(info, bytes{0x43, 0, 1, 3} + text("Cubeward (Linux)", false), 4);
}

PacketStateData state_header(uint8_t gamemode) {
    // Zeroed first, so the mode part is empty until a test fills it and unused territory slots are
    // written as zeros. The colour values all differ, which lets a swapped channel or team show
    // up.
    PacketStateData s{};
    s.player_id = 7;
    s.fog_red = 0x80, s.fog_green = 0x90, s.fog_blue = 0xA0;
    s.team_1_red = 1, s.team_1_green = 2, s.team_1_blue = 3;
    s.team_2_red = 4, s.team_2_green = 5, s.team_2_blue = 6;
    strcpy(s.team_1_name, "Blue");
    strcpy(s.team_2_name, "Greenteams"); // exactly 10: no terminator on the wire
    s.gamemode = gamemode;
    return s;
}

bytes golden_header(uint8_t gamemode) {
    bytes name1 = text("Blue", false);
    // Names take ten bytes each and shorter ones are padded with zeros, so "Blue" is followed by
    // six. The header is then 1 + 9 + 20 + 1 = 31 bytes, the offset used for the mode part below.
    name1.resize(10, 0);
    return bytes{7, 0xA0, 0x90, 0x80, 3, 2, 1, 6, 5, 4} + name1 + text("Greenteams", false) + bytes{gamemode};
}

TEST(Packet, StateDataCaptureTheFlag) {
    PacketStateData s = state_header(GAMEMODE_CTF);
    s.ctf.team_1_score = 2;
    s.ctf.team_2_score = 3;
    s.ctf.capture_limit = 10;
    s.ctf.intels = 0x02; // team 2's intel carried by player 9
    s.ctf.team_1_intel = {10, 20, 30};
    s.ctf.team_2_carrier = 9;
    s.ctf.team_1_base = {1, 2, 3};
    s.ctf.team_2_base = {4, 5, 6};
    // Carried intel uses the same 12 bytes as a position: the carrier's id first, then zeros. The
    // bits in intels say which of the two readings applies, and the size stays the same either
    // way.
    bytes carried(12, 0);
    carried[0] = 9;
    bytes golden = golden_header(0) + bytes{2, 3, 10, 2} + vec(10, 20, 30) + carried + vec(1, 2, 3) + vec(4, 5, 6);
    // 31 bytes of header, 4 of scores, limit and intel bits, and four slots of 12 bytes: 83.
    ASSERT_EQ(golden.size(), 83u);
    check_message(s, golden, 83);

    PacketStateData read;
    ASSERT_TRUE(packet_read(golden.data(), golden.size(), &read));
    EXPECT_STREQ(read.team_1_name, "Blue");
    EXPECT_STREQ(read.team_2_name, "Greenteams");
    EXPECT_EQ(read.fog_red, 0x80);
    EXPECT_EQ(read.team_2_blue, 6);
    EXPECT_EQ(read.mode_state_length, 52u);
    // mode_state holds the raw bytes behind the 31-byte header, 83 - 31 = 52 of them, next to the
    // decoded ctf fields.
    EXPECT_EQ(0, memcmp(read.mode_state, golden.data() + 31, 52));
    EXPECT_EQ(read.ctf.team_2_carrier, 9);
}

TEST(Packet, StateDataTerritories) {
    PacketStateData s = state_header(GAMEMODE_TC);
    s.tc.territory_count = 2;
    s.tc.territories[0] = {{100.5f, 300, 40}, 0};
    s.tc.territories[1] = {{400, 100, 41}, 1};
    // The message has room for 16 territories of 13 bytes, whatever the count says. Two are filled
    // and 14 stay zero, so the size is 31 + 1 + 16 * 13 = 240, and a payload that ends after the
    // last used slot is refused.
    bytes golden = golden_header(1) + bytes{2} + vec(100.5f, 300, 40) + bytes{0} + vec(400, 100, 41) + bytes{1} +
                   bytes(14 * 13, 0);
    ASSERT_EQ(golden.size(), 240u);
    check_message(s, golden, 240);
}

TEST(Packet, StateDataUnknownModeKeepsTheHeader) {
    bytes golden = golden_header(2);
    PacketStateData read;
    ASSERT_TRUE(packet_read(golden.data(), golden.size(), &read));
    EXPECT_EQ(read.gamemode, 2);
    EXPECT_EQ(read.mode_state_length, 0u);
    EXPECT_EQ(read.player_id, 7);
    // check_message also adds three bytes behind the header. With an unknown mode they are
    // accepted but not written back, so the message comes out as the 31-byte header again.
    check_message(state_header(2), golden, 31);
}

TEST(Packet, PlayerMotionForms) {
    PacketPlayerMotion m{};
    // In the 24-byte form a record is a position and an orientation, and its index stands for the
    // player. The 25-byte form puts the player id in front, as the second comparison shows.
    m.record_size = 24;
    m.count = 2;
    m.records[0] = {0, {1, 2, 3}, {1, 0, 0}};
    m.records[1] = {1, {4, 5, 6}, {0, 1, 0}};
    bytes golden = vec(1, 2, 3) + vec(1, 0, 0) + vec(4, 5, 6) + vec(0, 1, 0);
    EXPECT_EQ(written(m), golden);
    m.record_size = 25;
    EXPECT_EQ(written(m), bytes{0} + vec(1, 2, 3) + vec(1, 0, 0) + bytes{1} + vec(4, 5, 6) + vec(0, 1, 0));
    PacketPlayerMotion back;
    // Nothing on the wire names the form; the reader tells it from the length. These 48 bytes
    // divide by 24 but not by 25.
    ASSERT_TRUE(packet_read(golden.data(), golden.size(), &back));
    back.record_size = 24;
    EXPECT_EQ(written(back), golden);

    struct {
        size_t length;
        bool accepted;
        int records;
        int size;
    } cases[] = {
        {600, true, 25, 24}, // a multiple of both: 24 wins
        {50, true, 2, 25},   {49, false, 0, 0}, {0, false, 0, 0},
        {24, true, 1, 24},   {25, true, 1, 25}, {23, false, 0, 0},
    };
    for(const auto& c : cases) {
        // With length 0 the vector is empty; read_exact handles that, and the reader must refuse
        // it because it holds no record.
        bytes payload(c.length, 0);
        for(size_t i = 0; i < c.length; i++)
            payload[i] = (uint8_t)i;
        PacketPlayerMotion read;
        ASSERT_EQ(read_exact(payload, c.length, &read), c.accepted) << c.length;
        if(!c.accepted)
            continue;
        EXPECT_EQ(read.count, c.records) << c.length;
        EXPECT_EQ(read.record_size, c.size) << c.length;
    }
    // With 25 bytes the id comes from the first byte, not from the index: record 0 belongs to
    // player 42.
    bytes named = bytes{42} + vec(7, 8, 9) + vec(0, 0, 1);
    PacketPlayerMotion read;
    ASSERT_TRUE(packet_read(named.data(), named.size(), &read));
    EXPECT_EQ(read.records[0].player_id, 42);
    EXPECT_FLOAT_EQ(read.records[0].pos.z, 9);
}

TEST(Packet, PlayerMotionNeverNamesMoreThanTheTable) {
    // 7200 bytes, or 300 records of 24. The reader accepts the message but stops at the size of
    // its table, so code that loops up to count stays inside records.
    bytes huge(24 * 300, 0);
    PacketPlayerMotion read;
    ASSERT_TRUE(packet_read(huge.data(), huge.size(), &read));
    EXPECT_EQ(read.count, PACKET_MOTION_RECORDS);
}

// Map z points down and world y points up. A point turns (x, y, z) into (x, 63 - z, y), a
// direction into (x, -z, y), so (1, 2, 3) gives (1, 60, 2) or (1, -3, 2). Using one conversion for
// the other shifts the height by 63.
TEST(Packet, AxisConversions) {
    struct {
        packet_vec3 map, world_point, world_vector;
    } cases[] = {
        {{1, 2, 3}, {1, 60, 2}, {1, -3, 2}},
        {{511.5f, 0, 63}, {511.5f, 0, 0}, {511.5f, -63, 0}},
        {{0, 0, 0}, {0, 63, 0}, {0, 0, 0}},
    };
    for(const auto& c : cases) {
        packet_vec3 p = packet_point_to_world(c.map);
        EXPECT_EQ(p.x, c.world_point.x);
        EXPECT_EQ(p.y, c.world_point.y);
        EXPECT_EQ(p.z, c.world_point.z);
        packet_vec3 back = packet_point_to_map(p);
        EXPECT_EQ(back.x, c.map.x);
        EXPECT_EQ(back.y, c.map.y);
        EXPECT_EQ(back.z, c.map.z);
        packet_vec3 v = packet_vector_to_world(c.map);
        EXPECT_EQ(v.x, c.world_vector.x);
        EXPECT_EQ(v.y, c.world_vector.y);
        EXPECT_EQ(v.z, c.world_vector.z);
        packet_vec3 vb = packet_vector_to_map(v);
        EXPECT_EQ(vb.y, c.map.y);
        EXPECT_EQ(vb.z, c.map.z);
    }
    // Blocks follow the rule for points in whole numbers: the lowest map layer, z 63, is world y
    // 0.
    packet_block b = packet_block_to_world({10, 20, 63});
    EXPECT_EQ(b.x, 10);
    EXPECT_EQ(b.y, 0);
    EXPECT_EQ(b.z, 20);
    packet_block m = packet_block_to_map(b);
    EXPECT_EQ(m.z, 63);
    EXPECT_EQ(m.y, 20);
}

// An id without a name gives the text "unknown" and not a null pointer, so the result can be
// printed directly.
TEST(Packet, Names) {
    EXPECT_STREQ(packet_name(15), "PacketStateData");
    EXPECT_STREQ(packet_name(30), "ChangeWeaponPacket");
    EXPECT_STREQ(packet_name(34), "PacketClientInfo");
    EXPECT_STREQ(packet_name(200), "unknown");
}

// The same id can mean different messages in each direction, so names for the client's side need
// their own table. Id 15 is PacketStateData for packet_name but "unknown" here, since the client
// does not send it.
TEST(Packet, NamesOfWhatTheClientSends) {
    const struct {
        uint8_t id;
        const char* name;
    } cases[] = {{0, "PacketPositionData"}, {5, "PacketHit"},         {8, "PacketSetColor"},
                 {9, "PacketPlayerInfo"},   {29, "PacketChangeTeam"}, {31, "PacketMapCached"},
                 {32, "PacketEchoReply"},   {34, "PacketClientInfo"}, {15, "unknown"},
                 {18, "unknown"},           {33, "unknown"},          {35, "unknown"},
                 {255, "unknown"}};
    for(const auto& c : cases)
        EXPECT_STREQ(packet_sent_name(c.id), c.name) << (int)c.id;
}

} // namespace
