// Match recordings: the file format read back as written, everything a
// reader can be handed that is not a sound recording, and recordings made
// through the real link against a server with the habits of servers met in
// the field, read back and dispatched again into a cleared client.

#include <gtest/gtest.h>

#include <libdeflate.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "camera.h"
#include "config.h"
#include "demo_file.h"
#include "demo_record.h"
#include "demo_snapshot.h"
#include "handlers.h"
#include "harness.h"
#include "hud.h"
#include "hud_chat.h"
#include "lcg.h"
#include "map.h"
#include "map_physics.h"
#include "match.h"
#include "netclient.h"
#include "network.h"
#include "particle.h"
#include "player.h"
#include "testmap.h"

namespace {

// A record with its own copy of the payload, so it can be compared after the reader it came from
// is closed. The defaulted == compares the kind and every byte.
struct Record {
    uint8_t kind;
    std::vector<uint8_t> data;
    bool operator==(const Record&) const = default;
};

// The named fields all hold distinct, non-zero values, so one that is lost or swapped on the way
// through the file shows up. Two of them have the top bit set, which would reveal a signed
// conversion.
demo_header sample_header() {
    demo_header h{};
    strcpy(h.client_version, "0.1.3");
    strcpy(h.server, "cbx://127.0.0.1:32887");
    h.map_crc = 0xDEADBEEF;
    h.lcg_state = 12345;
    h.particle_state = 0x80000001u;
    h.debris_state = 7;
    h.started = 1797830433;
    return h;
}

// The payload is the clock as 8 bytes followed by dt as 4. Each demo_put function returns the
// position after what it wrote, so the inner call tells the outer one where to go on.
Record frame(double clock, float dt) {
    Record r{DEMO_FRAME, std::vector<uint8_t>(DEMO_FRAME_SIZE)};
    demo_put_f32(demo_put_f64(r.data.data(), clock), dt);
    return r;
}

// Four bytes for each value, in the order given. An empty list would give an empty payload.
Record ints(uint8_t kind, std::initializer_list<int32_t> values) {
    Record r{kind, std::vector<uint8_t>(values.size() * 4)};
    uint8_t* at = r.data.data();
    for(int32_t v : values)
        at = demo_put_i32(at, v);
    return r;
}

Record doubles(uint8_t kind, double a, double b) {
    Record r{kind, std::vector<uint8_t>(16)};
    demo_put_f64(demo_put_f64(r.data.data(), a), b);
    return r;
}

// One of every kind, as a frame of a match would hold them.
std::vector<Record> sample_records() {
    // Tests pick records by position: 0 is the frame, 1 the short packet, 4 the character and 6
    // the cursor. Put new ones at the end.
    std::vector<Record> records = {
        frame(12.5, 1.0f / 60),
        {DEMO_PACKET, {15, 3, 0, 0, 0}},
        {DEMO_PACKET, std::vector<uint8_t>(769, 0x55)},
        ints(DEMO_KEY, {87, 25, 0, 0}),
        ints(DEMO_CHAR, {0x263A}),
        ints(DEMO_BUTTON, {0, 1, 2}),
        doubles(DEMO_CURSOR, 512.25, -3.5),
        doubles(DEMO_SCROLL, 0, -1),
        ints(DEMO_RESIZE, {800, 600}),
        {DEMO_MAP, {0x78, 0x9C, 1, 2, 3}},
        {DEMO_CONNECTION, {DEMO_CONNECTION_LOST, 0, 0, 0, 0}},
        {DEMO_CLIENT_STATE, std::vector<uint8_t>(DEMO_CLIENT_STATE_SIZE, 1)},
    };
    return records;
}

// The writer refuses a path that exists, so a test that writes several recordings to one path
// removes the file in between. A failed ASSERT here leaves only this helper; the caller goes on.
void write_demo(const std::string& path, const std::vector<Record>& records, const demo_header& h = sample_header()) {
    demo_writer* w = demo_writer_create(path.c_str(), &h);
    ASSERT_NE(w, nullptr);
    for(const Record& r : records)
        ASSERT_TRUE(demo_writer_add(w, r.kind, r.data.data(), r.data.size()));
    ASSERT_TRUE(demo_writer_close(w));
}

std::vector<uint8_t> bytes_of(const std::string& path) {
    std::string text = read_file(path);
    return std::vector<uint8_t>(text.begin(), text.end());
}

// Everything a reader gives until it stops; *last is the final result.
std::vector<Record> read_all(demo_reader* reader, int* last) {
    std::vector<Record> records;
    demo_record r;
    // demo_reader_next returns 1 with a record, 0 at a clean end and -1 for damage, so *last tells
    // the last two apart. The payload is copied out before the next call reuses r.
    while((*last = demo_reader_next(reader, &r)) == 1)
        records.push_back({r.kind, std::vector<uint8_t>(r.data, r.data + r.length)});
    return records;
}

// Compares with a fresh sample_header(), so it only suits files written with that header.
void expect_header(const demo_header& got) {
    demo_header want = sample_header();
    EXPECT_STREQ(got.client_version, want.client_version);
    EXPECT_STREQ(got.server, want.server);
    EXPECT_EQ(got.map_crc, want.map_crc);
    EXPECT_EQ(got.lcg_state, want.lcg_state);
    EXPECT_EQ(got.particle_state, want.particle_state);
    EXPECT_EQ(got.debris_state, want.debris_state);
    EXPECT_EQ(got.started, want.started);
}

struct DemoFile : testing::Test {
    TempDir dir;
    std::string path = dir.file("match.demo");
    demo_header header{};
    char error[512] = "";
};

TEST_F(DemoFile, ReadsBackWhatWasWrittenFromFileAndMemory) {
    std::vector<Record> records = sample_records();
    write_demo(path, records);
    std::vector<uint8_t> bytes = bytes_of(path);
    // Both ways of opening must give the same result, so every check in the loop runs once for the
    // file and once for the bytes in memory.
    demo_reader* readers[2] = {demo_reader_open(path.c_str(), &header, error, sizeof(error)),
                               demo_reader_open_memory(bytes.data(), bytes.size(), &header, error, sizeof(error))};
    for(demo_reader* reader : readers) {
        ASSERT_NE(reader, nullptr) << error;
        expect_header(header);
        int last;
        EXPECT_EQ(read_all(reader, &last), records);
        EXPECT_EQ(last, 0);
        // After the last record the offset is the full size: no byte was left over or counted
        // twice.
        EXPECT_EQ(demo_reader_offset(reader), bytes.size());
        demo_reader_close(reader);
    }
    // Checks the demo_get functions against the demo_put functions on the sample payloads; dt sits
    // at byte 8, after the clock.
    EXPECT_DOUBLE_EQ(demo_get_f64(records[0].data.data()), 12.5);
    EXPECT_FLOAT_EQ(demo_get_f32(records[0].data.data() + 8), 1.0f / 60);
    EXPECT_DOUBLE_EQ(demo_get_f64(records[6].data.data() + 8), -3.5);
    EXPECT_EQ(demo_get_u32(records[4].data.data()), 0x263Au);
}

TEST_F(DemoFile, LongTextsAreCutAndLaterHeaderFieldsAndKindsSkipped) {
    demo_header h = sample_header();
    // Fills the field to its last usable character; all 255 must come back.
    memset(h.server, 'a', sizeof(h.server) - 1);
    h.server[sizeof(h.server) - 1] = 0;
    std::vector<Record> records = sample_records();
    // Kinds 200 and 0 are unknown to the reader, one with a payload and one without. Both have to
    // be stepped over by their length, so only the two known records come out.
    write_demo(path, {records[0], {200, {1, 2, 3}}, {0, {}}, records[1]}, h);
    // A later version's header is longer: the reader skips what it does not know.
    std::vector<uint8_t> bytes = bytes_of(path);
    // Bytes 10 and 11 hold the length of the header fields, low byte first; the fields start at
    // byte 12. Three bytes added at their end need the length raised by 3 as well, or the reader
    // would take them for the start of a record.
    uint16_t length = (uint16_t)(bytes[10] | bytes[11] << 8);
    size_t end = 12 + length;
    bytes.insert(bytes.begin() + (long)end, {9, 9, 9});
    length += 3;
    bytes[10] = (uint8_t)length;
    bytes[11] = (uint8_t)(length >> 8);
    demo_reader* reader = demo_reader_open_memory(bytes.data(), bytes.size(), &header, error, sizeof(error));
    ASSERT_NE(reader, nullptr) << error;
    EXPECT_EQ(strlen(header.server), 255u);
    EXPECT_EQ(header.debris_state, 7u);
    int last;
    EXPECT_EQ(read_all(reader, &last), (std::vector<Record>{records[0], records[1]}));
    EXPECT_EQ(last, 0);
    demo_reader_close(reader);
}

// A crash can stop the file anywhere: whatever is complete plays, the rest
// is dropped without an error; a file cut inside the header is refused.
TEST_F(DemoFile, EveryCutLengthPlaysUpToTheCut) {
    std::vector<Record> records = sample_records();
    write_demo(path, records);
    std::vector<uint8_t> bytes = bytes_of(path);
    std::vector<size_t> ends; // where each record ends
    // Works out the layout independently of the reader: 12 fixed bytes, the header fields, then
    // for each record 5 bytes (kind and 4 of length) and its payload. The ASSERT after the loop
    // confirms it against the real file size.
    size_t header_end = 12 + (bytes[10] | bytes[11] << 8);
    size_t at = header_end;
    for(const Record& r : records)
        ends.push_back(at += 5 + r.data.size());
    ASSERT_EQ(at, bytes.size());
    std::string cut_path = dir.file("cut.demo");
    // Runs up to and including the full size, so the uncut file is covered too.
    for(size_t cut = 0; cut <= bytes.size(); cut++) {
        std::vector<uint8_t> part(bytes.begin(), bytes.begin() + (long)cut);
        write_file(cut_path, std::string(part.begin(), part.end()));
        // Counts the records that end at or before the cut. With records ending at 100 and 110, a
        // cut at 109 leaves one and a cut at 110 leaves two.
        size_t complete = 0;
        while(complete < ends.size() && ends[complete] <= cut)
            complete++;
        // The same from memory and from the file.
        demo_reader* readers[2] = {
            demo_reader_open_memory(part.data(), part.size(), &header, error, sizeof(error)),
            demo_reader_open(cut_path.c_str(), &header, error, sizeof(error))};
        for(demo_reader* reader : readers) {
            // A cut exactly at header_end is not refused: the header is whole, and the recording
            // opens with no records.
            if(cut < header_end) {
                EXPECT_EQ(reader, nullptr) << cut;
                EXPECT_NE(std::string(error).find("Not a recording: "), std::string::npos) << error;
                continue;
            }
            ASSERT_NE(reader, nullptr) << cut;
            int last;
            EXPECT_EQ(read_all(reader, &last), std::vector<Record>(records.begin(), records.begin() + (long)complete))
                << "cut at " << cut;
            // 0 and not -1: a file that just stops is a normal end, unlike the impossible lengths
            // of the next test.
            EXPECT_EQ(last, 0);
            demo_reader_close(reader);
        }
    }
}

// A length that cannot be right stops the stream as damage (after the
// records before it), and the reader stays stopped.
TEST_F(DemoFile, ImpossibleLengthsAreDamage) {
    // Kinds of fixed size are given another size, packets and maps are empty or over the limit,
    // and an unknown kind claims the largest length a 32-bit field can hold. The last shows that
    // the limit also applies to kinds the reader would otherwise skip.
    struct Case {
        uint8_t kind;
        uint32_t length;
    } cases[] = {
        {DEMO_FRAME, DEMO_FRAME_SIZE - 1}, {DEMO_FRAME, DEMO_FRAME_SIZE + 1}, {DEMO_KEY, 0},
        {DEMO_CHAR, 8},       {DEMO_BUTTON, 16},   {DEMO_CURSOR, 8},     {DEMO_SCROLL, 0},
        {DEMO_RESIZE, 4},     {DEMO_CONNECTION, 4}, {DEMO_PACKET, 0},    {DEMO_MAP, 0},
        {DEMO_CLIENT_STATE, DEMO_CLIENT_STATE_SIZE + 1},
        {DEMO_PACKET, DEMO_RECORD_MAX + 1},          {77, 0xFFFFFFFFu},
    };
    Record first = frame(1.0, 0.016f);
    for(const Case& c : cases) {
        write_demo(path, {first});
        std::vector<uint8_t> bytes = bytes_of(path);
        // The head is put together by hand, because the length has to disagree with the data and
        // demo_writer_add refuses one above DEMO_RECORD_MAX.
        uint8_t head[5] = {c.kind};
        demo_put_u32(head + 1, c.length);
        bytes.insert(bytes.end(), head, head + 5);
        // Without these bytes a small case would look like a recording cut short, which ends with
        // 0, and the test could not tell a refused length from a missing payload.
        bytes.resize(bytes.size() + 64, 0); // enough payload for every small case
        demo_reader* reader = demo_reader_open_memory(bytes.data(), bytes.size(), &header, error, sizeof(error));
        ASSERT_NE(reader, nullptr);
        int last;
        EXPECT_EQ(read_all(reader, &last), std::vector<Record>{first}) << (int)c.kind << " " << c.length;
        EXPECT_EQ(last, -1) << (int)c.kind << " " << c.length;
        demo_record r;
        // Asking again must not resume reading somewhere behind the damage.
        EXPECT_EQ(demo_reader_next(reader, &r), -1);
        demo_reader_close(reader);
        // demo_writer_create does not replace a file, so the next case needs the path free.
        remove(path.c_str());
    }
}

// Records that stop making sense: a zero-filled tail (every zero pair an
// empty record of an unknown kind), and frame clocks no recording client
// gives. Each stops as damage after the good records, quickly.
TEST_F(DemoFile, ZeroFilledTailsAndImpossibleClocksAreDamage) {
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    // A case is the records that must come out, the one that must stop the reader, and how many
    // zero bytes follow it. Five zero bytes read as kind 0 with length 0, so 8 MiB of them would
    // pass for more than 1.6 million valid, empty records.
    struct Case {
        const char* what;
        std::vector<Record> good;
        Record bad;
        size_t zeros; // bytes of zeros after `bad`
    } cases[] = {
        {"zero-filled", {frame(1.0, 0.016f)}, {0, {}}, (size_t)8 << 20},
        {"NaN clock", {frame(1.0, 0.016f)}, frame(nan, 0.016f), 0},
        {"infinite clock", {frame(1.0, 0.016f)}, frame(inf, 0.016f), 0},
        {"NaN dt", {frame(1.0, 0.016f)}, frame(1.1, (float)nan), 0},
        {"negative dt", {frame(1.0, 0.016f)}, frame(1.1, -1.0f), 0},
        {"backwards", {frame(5.0, 0.016f), frame(5.1, 0.016f)}, frame(5.0, 0.016f), 0},
        {"a leap of 1e9 s", {frame(1.0, 0.016f)}, frame(1e9, 0.016f), 0},
    };
    for(const Case& c : cases) {
        std::vector<Record> all = c.good;
        all.push_back(c.bad);
        write_demo(path, all);
        std::vector<uint8_t> bytes = bytes_of(path);
        bytes.resize(bytes.size() + c.zeros, 0);
        demo_reader* reader = demo_reader_open_memory(bytes.data(), bytes.size(), &header, error, sizeof(error));
        ASSERT_NE(reader, nullptr);
        int last;
        std::vector<Record> got;
        // DEMO_SKIPPED records are the reader's own reports about unknown records, not something
        // the file holds, so they are left out before comparing.
        for(Record& r : read_all(reader, &last))
            if(r.kind != DEMO_SKIPPED)
                got.push_back(r);
        EXPECT_EQ(got, c.good) << c.what;
        EXPECT_EQ(last, -1) << c.what;
        // bytes.size() - c.zeros is where the written records end, so the reader may go at most 64
        // KiB into the zeros. Reading all 8 MiB before giving up would fail.
        EXPECT_LT(demo_reader_offset(reader), bytes.size() - c.zeros + 64 * 1024) << c.what << ": stops near the damage";
        demo_reader_close(reader);
        remove(path.c_str());
    }
    // A leap just within the bound is a stalled client, not damage.
    write_demo(path, {frame(1.0, 0.016f), frame(1.0 + DEMO_CLOCK_JUMP_MAX, 0.016f)});
    demo_reader* reader = demo_reader_open(path.c_str(), &header, error, sizeof(error));
    ASSERT_NE(reader, nullptr);
    int last;
    EXPECT_EQ(read_all(reader, &last).size(), 2u);
    EXPECT_EQ(last, 0);
    demo_reader_close(reader);
}

// Many small records of a later version's kinds are skipped a bounded
// number per call: the caller gets DEMO_SKIPPED records between them to
// count against its budget, then the known records after them.
TEST_F(DemoFile, RunsOfUnknownRecordsComeBackInBoundedSteps) {
    std::vector<Record> records = {frame(1.0, 0.016f)};
    for(int k = 0; k < 10000; k++)
        records.push_back({200, {1}});
    records.push_back(frame(1.1, 0.016f));
    write_demo(path, records);
    demo_reader* reader = demo_reader_open(path.c_str(), &header, error, sizeof(error));
    ASSERT_NE(reader, nullptr);
    int last;
    std::vector<Record> got = read_all(reader, &last);
    EXPECT_EQ(last, 0);
    // The two frames, and at least one DEMO_SKIPPED record for every DEMO_SKIP_RECORDS unknown
    // ones. A short run gives none, as the two unknown records in the header test above show.
    ASSERT_GE(got.size(), 2u + 10000 / DEMO_SKIP_RECORDS);
    EXPECT_EQ(got.front(), records.front());
    EXPECT_EQ(got.back(), records.back());
    // The first and last are the frames, checked above; nothing but skip reports may stand between
    // them.
    for(size_t k = 1; k + 1 < got.size(); k++)
        EXPECT_EQ(got[k].kind, DEMO_SKIPPED);
    demo_reader_close(reader);
}

TEST_F(DemoFile, ForeignFilesAreRefusedWithAMessage) {
    const std::string magic = DEMO_MAGIC;
    std::vector<uint8_t> magic_only(magic.begin(), magic.end());
    std::vector<uint8_t> newer = magic_only;
    // After the 8 bytes of magic come the version and the header length, two bytes each with the
    // low byte first. The header is complete, 26 zero bytes as announced, so only the version can
    // be the reason for refusing it.
    newer.insert(newer.end(), {DEMO_FORMAT_VERSION + 1, 0, 26, 0});
    newer.resize(newer.size() + 26, 0);
    std::vector<uint8_t> version0 = newer;
    version0[8] = 0;
    std::vector<uint8_t> empty_texts_short = magic_only;
    // The header is again 26 bytes long, but its first text claims 200. The reader has to check a
    // text's length against the header before it copies.
    empty_texts_short.insert(empty_texts_short.end(), {1, 0, 26, 0, 200}); // text runs past the header
    empty_texts_short.resize(empty_texts_short.size() + 25, 0);
    std::string vxl = read_file(std::string(CUBEWARD_RUN_DIR) + "/maps/hills.vxl");
    struct Case {
        std::string name;
        std::string content;
        std::string message;
    } cases[] = {
        {"empty.demo", "", "Not a recording"},
        {"notes.txt", "Not at all a recording, just some text\n", "Not a recording"},
        {"hills.vxl", vxl.substr(0, 4096), "Not a recording"},
        {"magic.demo", std::string(magic_only.begin(), magic_only.end()), "Not a recording"},
        {"newer.demo", std::string(newer.begin(), newer.end()), "Recording made by a newer version"},
        {"zero.demo", std::string(version0.begin(), version0.end()), "Not a recording"},
        {"texts.demo", std::string(empty_texts_short.begin(), empty_texts_short.end()), "Not a recording"},
    };
    for(const Case& c : cases) {
        std::string file = dir.file(c.name);
        write_file(file, c.content);
        EXPECT_EQ(demo_reader_open(file.c_str(), &header, error, sizeof(error)), nullptr) << c.name;
        // The whole message is compared, so it must name the file as well as the reason.
        EXPECT_EQ(std::string(error), c.message + ": " + file) << c.name;
    }
    // Opening a FIFO for reading normally waits until someone opens it for writing. Nobody does
    // here, so a reader that waited would hang the test.
    std::string folder = dir.file("folder.demo"), fifo = dir.file("fifo.demo"), missing = dir.file("gone.demo");
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    for(const std::string& file : {folder, fifo}) {
        EXPECT_EQ(demo_reader_open(file.c_str(), &header, error, sizeof(error)), nullptr);
        EXPECT_EQ(std::string(error), "Not a recording: " + file);
    }
    // A file that cannot be opened gets another message than one that opens but is no recording.
    EXPECT_EQ(demo_reader_open(missing.c_str(), &header, error, sizeof(error)), nullptr);
    EXPECT_EQ(std::string(error), "Cannot read the recording: " + missing);
}

TEST_F(DemoFile, WriterNeverReplacesAFileAndWritesOnlyWholeFlushes) {
    demo_header h = sample_header();
    demo_writer* w = demo_writer_create(path.c_str(), &h);
    ASSERT_NE(w, nullptr);
    // The header reaches the disk when the writer is created, so even a recording that stops at
    // once can be opened.
    uint64_t header_size = demo_writer_size(w);
    EXPECT_EQ(header_size, bytes_of(path).size());
    // A successful call need not reset errno, so an old value could otherwise pass for the
    // expected one.
    errno = 0;
    EXPECT_EQ(demo_writer_create(path.c_str(), &h), nullptr);
    EXPECT_EQ(errno, EEXIST);

    Record f = frame(2.0, 0.02f);
    ASSERT_TRUE(demo_writer_add(w, f.kind, f.data.data(), f.data.size()));
    EXPECT_EQ(bytes_of(path).size(), header_size); // not yet flushed
    ASSERT_TRUE(demo_writer_flush(w));
    EXPECT_EQ(bytes_of(path).size(), header_size + 5 + DEMO_FRAME_SIZE);
    EXPECT_EQ(demo_writer_size(w), header_size + 5 + DEMO_FRAME_SIZE);
    // The pointer has only a frame's few bytes behind it, so the size must be refused before any
    // payload is read. The writer stays usable: it closes well, and the file holds just the one
    // frame.
    EXPECT_FALSE(demo_writer_add(w, DEMO_MAP, f.data.data(), (size_t)DEMO_RECORD_MAX + 1));
    ASSERT_TRUE(demo_writer_close(w));

    demo_reader* reader = demo_reader_open(path.c_str(), &header, error, sizeof(error));
    ASSERT_NE(reader, nullptr);
    int last;
    EXPECT_EQ(read_all(reader, &last), std::vector<Record>{f});
    demo_reader_close(reader);
}

// The name uses local time, so the zone is fixed to UTC and put back at the end. The old value is
// copied into a string first because setenv may invalidate what getenv returned. tzset makes the C
// library take up each change.
TEST(DemoFileName, DateServerAndAttempt) {
    const char* zone = getenv("TZ");
    std::string saved = zone ? zone : "";
    setenv("TZ", "UTC", 1);
    tzset();
    char name[160];
    int64_t when = 1797830433; // 2026-12-21 05:20:33 UTC
    demo_record_file_name(name, sizeof(name), "cbx://127.0.0.1:32887", when, 1);
    EXPECT_STREQ(name, "demos/2026-12-21_05-20-33_127.0.0.1_32887.demo");
    demo_record_file_name(name, sizeof(name), "cbx://play.example/../x y:1", when, 3);
    EXPECT_STREQ(name, "demos/2026-12-21_05-20-33_play.example_.._x_y_1_3.demo") << "nothing leaves demos/";
    if(zone)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

// Recording through the real link --------------------------------------------------

const uint8_t ME = 7;

std::vector<uint8_t> packet_of(const TestServerAction& a) {
    return a.packet;
}

// The frame loop's part in a recording: a frame record, then the packets.
bool frames_until(const std::function<bool()>& cond, double seconds) {
    using namespace std::chrono;
    // Static, so the clock runs on from one call to the next. join() calls this twice within one
    // recording; a clock that began again at zero would go backwards, which the reader treats as
    // damage.
    static const steady_clock::time_point start = steady_clock::now();
    double last = duration<double>(steady_clock::now() - start).count();
    return pump_until(
        [&] {
            double now = duration<double>(steady_clock::now() - start).count();
            demo_record_frame(now, (float)(now - last));
            last = now;
            return cond();
        },
        seconds);
}

// Mixes in one 32-bit word at a time, so both the values and their order count; the multiplication
// wraps at 64 bits. The results are only compared with each other within one run.
uint64_t digest(const uint32_t* values, size_t count) {
    uint64_t h = 1469598103934665603ull;
    for(size_t k = 0; k < count; k++)
        h = (h ^ values[k]) * 1099511628211ull;
    return h;
}

// Every block, the colours of hidden ones included.
uint64_t store_digest() {
    std::vector<uint32_t> blocks((size_t)map_size_x * map_size_y * map_size_z);
    map_copy_world(blocks.data());
    return digest(blocks.data(), blocks.size());
}

// The map as it can be seen (and as a map file holds it).
uint64_t map_digest() {
    size_t length;
    // The encoder returns a buffer that the caller has to free. It is digested as 32-bit words,
    // hence length / 4.
    uint8_t* vxl = map_vxl_encode_world(&length);
    uint64_t h = digest((const uint32_t*)vxl, length / 4);
    free(vxl);
    return h;
}

bool chat_has(const std::string& prefix) {
    for(int k = 1; k < 10; k++)
        if(std::string(chat[0][k]).rfind(prefix, 0) == 0)
            return true;
    return false;
}

// What a client knows of the match, to compare a replay with the live run.
struct Picture {
    // A new field has to be cleared in forget_the_match() as well, or a replay could match the
    // live run with what that run left behind.
    uint64_t map;
    uint8_t me;
    std::string team_1, team_2;
    std::vector<std::string> names;
    std::vector<float> xs;
    int screen;
    bool operator==(const Picture&) const = default;
};

Picture picture() {
    Picture p{map_digest(), local_player_id, gamestate.team_1.name, gamestate.team_2.name, {}, {}, screen_state};
    // Only connected players count, in slot order, so leftovers in empty slots do not matter.
    for(int id = 0; id < PLAYER_SLOTS; id++)
        if(players[id].connected) {
            p.names.push_back(players[id].name);
            p.xs.push_back(players[id].pos.x);
        }
    return p;
}

// Clears what picture() reads, so whatever a later picture shows must come from the replay.
void forget_the_match() {
    players_clear_all();
    memset(gamestate.team_1.name, 0, sizeof(gamestate.team_1.name));
    memset(gamestate.team_2.name, 0, sizeof(gamestate.team_2.name));
    local_player_id = 0;
    screen_state = SCREEN_NONE;
    map_init();
}

// The recorded messages and client state dispatched as a playback would,
// without a connection (so nothing is sent).
void replay_messages(const std::vector<Record>& records) {
    // With a connection open, the handlers could answer the server. Tests disconnect before they
    // replay.
    ASSERT_FALSE(network_connected);
    // Frames, input and connection records are passed over: the match has to come back from the
    // messages and the client state alone.
    for(const Record& r : records) {
        if(r.kind == DEMO_PACKET)
            network_dispatch(r.data.data(), r.data.size());
        else if(r.kind == DEMO_CLIENT_STATE)
            demo_snapshot_apply(r.data.data(), r.data.size());
    }
}

// Joins a test server with a small generated map. Recording is off at the start, and a test that
// wants it from the first packet sets record_demos before join().
class DemoRecording : public NetworkTest {
  protected:
    void SetUp() override {
        NetworkTest::SetUp();
        settings.record_demos = 0;
        vxl = testmap_vxl(testmap_generate(5, 4));
    }
    void TearDown() override {
        settings.record_demos = 0;
        // A recording still open after a failed test is closed before the base class takes the
        // network down, so the next test starts without one.
        demo_record_stop();
        NetworkTest::TearDown();
    }
    void join(const std::vector<TestServerAction>& greeting) {
        server.on_connect(greeting);
        ASSERT_TRUE(network_connect(address().c_str()));
        ASSERT_TRUE(frames_until([] { return !network_map_loading && screen_state == SCREEN_TEAM_SELECT; }, 60));
        // These positions arrive with the server's world update, so when they show, the greeting
        // has been handled to its end and picture() sees a settled match.
        ASSERT_TRUE(frames_until([] { return players[1].pos.x == 110.0F && players[2].pos.x == 120.0F; }, 30));
    }
    // The recording just finished, header and records.
    std::vector<Record> recorded(demo_header* h) {
        char error[256];
        // demo_record_path() still names the last recording after it has stopped, so call this
        // once recording is over. A file that ends in damage fails the check on last.
        demo_reader* reader = demo_reader_open(demo_record_path(), h, error, sizeof(error));
        EXPECT_NE(reader, nullptr) << error;
        if(!reader)
            return {};
        int last;
        std::vector<Record> records = read_all(reader, &last);
        EXPECT_EQ(last, 0);
        demo_reader_close(reader);
        return records;
    }
    std::vector<uint8_t> vxl;
};

std::vector<Record> of_kind(const std::vector<Record>& records, uint8_t kind) {
    std::vector<Record> out;
    for(const Record& r : records)
        if(r.kind == kind)
            out.push_back(r);
    return out;
}

// A whole match from its start: every packet byte for byte as the server
// sent it, in order, between frame records; a replay builds the same match.
TEST_F(DemoRecording, RecordsAFieldServerMatchAsReceived) {
    settings.record_demos = 1;
    // Three different seeds, set before the connection is made because the header takes the states
    // at that moment. Different values show a mix-up between them.
    lcg_state_set(4242);
    particle_random_seed(77);
    map_physics_random_seed(99);
    std::vector<TestServerAction> greeting = testserver_greeting(testserver_field_greeting(ME), vxl);
    join(greeting);
    EXPECT_TRUE(demo_recording());
    // The notice stands under the chat, outside the store a replay rebuilds.
    EXPECT_EQ(std::string(hud_chat_note_text()), std::string("Recording to ") + demo_record_path());
    EXPECT_FALSE(chat_has("Recording to"));
    Picture live = picture();
    uint64_t live_store = store_digest();
    // Leaving the server also ends the recording and closes the file, so it can be read below.
    network_disconnect();
    EXPECT_FALSE(demo_recording());
    EXPECT_EQ(std::string(chat[0][1]), std::string("Recording saved: ") + demo_record_path());
    EXPECT_STREQ(hud_chat_note_text(), "") << "the notice goes with the recording";

    demo_header h;
    std::vector<Record> records = recorded(&h);
    EXPECT_EQ(std::string(h.server), address());
    EXPECT_EQ(h.map_crc, 0u) << "no map yet when the connection was made";
    EXPECT_EQ(h.lcg_state, 4242u);
    EXPECT_EQ(h.particle_state, 77u);
    EXPECT_EQ(h.debris_state, 99u);
    EXPECT_NEAR((double)h.started, (double)time(nullptr), 120);
    ASSERT_FALSE(records.empty());
    ASSERT_GE(records.size(), 3u);
    EXPECT_EQ(records[0].kind, DEMO_CURSOR) << "where the cursor was";
    EXPECT_EQ(records[1], (Record{DEMO_CONNECTION, {DEMO_CONNECTION_CONNECTED, 0, 0, 0, 0}}));
    EXPECT_TRUE(of_kind(records, DEMO_CHAT_LINE).empty()) << "the recorder's own notice is not recorded";
    EXPECT_FALSE(of_kind(records, DEMO_FRAME).empty());

    // The greeting's messages in order, the world updates among them.
    std::vector<uint8_t> update = packet_of(greeting.back());
    ASSERT_EQ(update.size(), 769u);
    std::vector<Record> packets = of_kind(records, DEMO_PACKET);
    std::vector<std::vector<uint8_t>> others;
    size_t updates = 0;
    for(const Record& r : packets) {
        if(r.data == update)
            updates++;
        else
            others.push_back(r.data);
    }
    EXPECT_GT(updates, 0u);
    // What the greeting sends (its waits for the client send nothing), the
    // list of protocol extensions among it.
    std::vector<std::vector<uint8_t>> greeted;
    for(const TestServerAction& a : greeting)
        if(a.kind == TestServerAction::SEND)
            greeted.push_back(a.packet);
    ASSERT_EQ(others, greeted);
    bool extensions = false;
    for(const std::vector<uint8_t>& p : others)
        extensions = extensions || p.front() == PACKET_EXTENSION_INFO;
    EXPECT_TRUE(extensions) << "recorded as every other message";
    EXPECT_EQ(others.front().size(), 5u) << "the short map start";
    // others leaves the updates out, so this looks at the full list: nothing was recorded ahead of
    // the map start.
    EXPECT_EQ(packets.front().data, greeting.front().packet);

    forget_the_match();
    // The colours of hidden blocks are drawn at random while the map is loaded. The state from the
    // header has to be set before the replay, or store_digest() would differ even with a correct
    // recording.
    lcg_state_set(h.lcg_state);
    replay_messages(records);
    EXPECT_EQ(picture(), live);
    EXPECT_EQ(store_digest(), live_store) << "hidden colours drawn from the recorded random state";
}

// A map from the cache travels in the recording, so it plays where the
// cache is empty.
TEST_F(DemoRecording, AMapFromTheCacheIsWrittenIn) {
    uint32_t crc = testmap_crc32(vxl);
    // The client looks for a map under its CRC-32 as eight upper-case hex digits. The file is put
    // there before joining, so network_map_cached must be set and the server need not send the
    // map.
    ASSERT_EQ(mkdir("cache", 0755), 0);
    char cached[64];
    snprintf(cached, sizeof(cached), "cache/%08X.vxl", crc);
    write_file(cached, std::string(vxl.begin(), vxl.end()));
    TestServerGreeting g = testserver_field_greeting(ME);
    g.short_map_start = false;
    settings.record_demos = 1;
    join(testserver_greeting(g, vxl));
    ASSERT_TRUE(network_map_cached);
    network_disconnect();

    demo_header h;
    std::vector<Record> records = recorded(&h);
    // Finds the first map start. The ASSERT after the loop covers both a missing one and one with
    // no record behind it, so start + 1 can be used.
    size_t start = 0;
    while(start < records.size() && !(records[start].kind == DEMO_PACKET && records[start].data[0] == PACKET_MAP_START))
        start++;
    ASSERT_LT(start + 1, records.size());
    ASSERT_EQ(records[start + 1].kind, DEMO_MAP) << "right after the map start";
    // One byte more than the map needs, so a map that came out too long by one still fits and then
    // differs in the comparison. The payload is a zlib stream, and got is its real size once
    // unpacked.
    std::vector<uint8_t> inflated(vxl.size() + 1);
    libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    size_t got = 0;
    EXPECT_EQ(libdeflate_zlib_decompress(d, records[start + 1].data.data(), records[start + 1].data.size(),
                                         inflated.data(), inflated.size(), &got),
              LIBDEFLATE_SUCCESS);
    libdeflate_free_decompressor(d);
    inflated.resize(got);
    EXPECT_EQ(inflated, vxl);
}

// Started with the key in the middle of a match: the file begins with the
// match as the client knows it, and a replay of it alone rebuilds that.
TEST_F(DemoRecording, StartedMidMatchBeginsWithASnapshot) {
    join(testserver_greeting(testserver_field_greeting(ME), vxl));
    EXPECT_FALSE(demo_recording());
    // The server knows nothing of this block or of the closed team screen, so a snapshot that only
    // repeated the server's messages would fail.
    map_set(10, 40, 10, 0x00123456); // a block built since the map came
    screen_state = SCREEN_NONE;      // the team was chosen
    Picture live = picture();
    uint32_t lcg_live = lcg_state_get();
    demo_record_toggle();
    ASSERT_TRUE(demo_recording());
    // Stopped at once, so the file holds little more than the snapshot and no later message can
    // make up for something missing from it.
    demo_record_toggle();
    EXPECT_FALSE(demo_recording());

    demo_header h;
    std::vector<Record> records = recorded(&h);
    EXPECT_EQ(std::string(h.server), address());
    ASSERT_GE(records.size(), 4u);
    EXPECT_EQ(records[0].kind, DEMO_CURSOR);
    EXPECT_EQ(records[1].kind, DEMO_PACKET);
    EXPECT_EQ(records[1].data[0], PACKET_MAP_START);
    // Exactly one: it carries what messages cannot rebuild, the random state among them.
    EXPECT_EQ(of_kind(records, DEMO_CLIENT_STATE).size(), 1u);

    // replay_messages() requires that there is no connection, and the match has to be forgotten so
    // that the old one cannot be mistaken for the replay.
    network_disconnect();
    forget_the_match();
    replay_messages(records);
    EXPECT_EQ(picture(), live);
    EXPECT_EQ(map_get(10, 40, 10), 0x00123456u);
    // The state is not set by hand here, unlike in the test of a whole match. Loading the map
    // draws random numbers of its own, so the client state has to set the generator to the live
    // value.
    EXPECT_EQ(lcg_state_get(), lcg_live) << "randomness goes on where the live run was";
}

TEST_F(DemoRecording, TheKeyNeedsAConnection) {
    demo_record_toggle();
    EXPECT_FALSE(demo_recording());
    EXPECT_STREQ(chat[0][1], "Recording needs a server connection");
    // Playback mode blocks both ways to start a recording: the option that starts one on
    // connecting, and the key.
    demo_record_playback(true);
    settings.record_demos = 1;
    join(testserver_greeting(testserver_field_greeting(ME), vxl));
    EXPECT_FALSE(demo_recording()) << "nothing is recorded during a playback";
    // The earlier message "Recording needs a server connection" also begins with "Rec", so the
    // chat is emptied before looking for a new one.
    memset(chat, 0, sizeof(chat));
    demo_record_toggle();
    EXPECT_FALSE(demo_recording());
    EXPECT_FALSE(chat_has("Rec")) << "the played key press says nothing";
    // The mode outlives the test; left on, it would keep the following tests from recording
    // anything.
    demo_record_playback(false);
}

} // namespace
