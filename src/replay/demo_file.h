#pragma once
// Match recordings ("demos"): the file format, its writer and a reader that
// checks every length before it trusts it.
//
// A file is a header and then a stream of records, each written whole:
//   header: "CWDEMO\r\n", u16 format version, u16 length of what follows,
//           client version (u8 length + text), server address (u8 length +
//           text), u32 map CRC-32, u32 lcg state, u32 particle random
//           state, u32 debris random state, i64 Unix time of the start
//   record: u8 kind, u32 payload length, payload
// Little endian throughout. A record cut off by the end of the file (a
// crash while writing) ends the stream quietly; a kind the reader does not
// know is skipped by its length, so later versions can add kinds.
//
// No module state: readers and writers are independent records, each used
// by one thread at a time.

#include <cstddef>
#include <cstdint>

#define DEMO_FORMAT_VERSION 1
#define DEMO_MAGIC "CWDEMO\r\n"
#define DEMO_MAGIC_SIZE 8

enum {
    // Never written: what the reader gives after skipping DEMO_SKIP_RECORDS
    // records of unknown kinds (or DEMO_SKIP_BYTES) in one call, so callers
    // count them against their own budgets. No payload.
    DEMO_SKIPPED = 0,
    DEMO_FRAME = 1,  // f64 frame clock, f32 dt
    DEMO_PACKET,     // a received packet, id byte first
    DEMO_KEY,        // i32 key, i32 scancode, i32 action, i32 mods
    DEMO_CHAR,       // u32 codepoint
    DEMO_BUTTON,     // i32 button, i32 action, i32 mods
    DEMO_CURSOR,     // f64 x, f64 y
    DEMO_SCROLL,     // f64 xoffset, f64 yoffset
    DEMO_RESIZE,     // i32 width, i32 height (framebuffer)
    DEMO_MAP,        // the compressed map stream, as map chunks carry it
    DEMO_CONNECTION, // u8 event (DEMO_CONNECTION_*), u32 reason code
    // What a recording started mid-match adds to its snapshot's messages
    // (demo_snapshot.h): u8 screen state, u8 camera mode, u8 local blocks,
    // u8 local grenades, f32 camera rotation x and y, f32 camera x, y, z,
    // u32 lcg, particle and debris random states (as they were before the
    // snapshot's map was decoded again), 32 bytes of alive flags (bit i % 8
    // of byte i / 8: player i).
    DEMO_CLIENT_STATE,
    // u32 colour (red lowest) and the text: the recorder's notice of its
    // own start, which older recordings hold. No longer written; skipped on
    // playback (a replay does not show where the live client recorded).
    DEMO_CHAT_LINE,
};

enum {
    DEMO_CONNECTION_CONNECTED = 0,
    DEMO_CONNECTION_DISCONNECTED = 1, // by the server
    DEMO_CONNECTION_LOST = 2,         // timed out
};

// Payload sizes of the fixed-size kinds; the reader refuses any other.
#define DEMO_FRAME_SIZE 12
#define DEMO_KEY_SIZE 16
#define DEMO_CHAR_SIZE 4
#define DEMO_BUTTON_SIZE 12
#define DEMO_CURSOR_SIZE 16
#define DEMO_SCROLL_SIZE 16
#define DEMO_RESIZE_SIZE 8
#define DEMO_CONNECTION_SIZE 5
#define DEMO_CLIENT_STATE_SIZE 68

// Unknown records skipped within one demo_reader_next at most.
#define DEMO_SKIP_RECORDS 64
#define DEMO_SKIP_BYTES ((size_t)1 << 20)
// Empty records of unknown kinds in a row that count as damage (a
// zero-filled file reads as nothing else).
#define DEMO_EMPTY_RUN_MAX 256
// Seconds a frame clock may leap past the one before (a recording client
// stalled that long is not a recording worth playing); a clock that is not
// finite or goes backwards is damage too.
#define DEMO_CLOCK_JUMP_MAX 3600.0

// The largest payload of any record: a whole compressed map of the largest
// size a map can have. Anything longer is damage.
// (Checked against the map store's own limit where the format is built.)
#define DEMO_RECORD_MAX ((uint32_t)(512u * 512u * (64u * 4u + 65u * 4u) + (1u << 20)))

struct demo_header {
    char client_version[64];
    char server[300];
    uint32_t map_crc; // 0 when no map had arrived yet
    uint32_t lcg_state, particle_state, debris_state;
    int64_t started; // Unix time
};

struct demo_record {
    uint8_t kind;
    uint32_t length;
    const uint8_t* data; // valid until the next demo_reader_next or close
};

// Reading ---------------------------------------------------------------------

struct demo_reader;

// Opens a recording and reads its header. Null when the file cannot be read
// or is not a recording (another file, a directory, a FIFO, a newer format):
// then `error` (error_size bytes) holds a message for the player, such as
// "Not a recording: <path>", and a warning is logged. The caller closes the
// reader.
struct demo_reader* demo_reader_open(const char* path, struct demo_header* header, char* error, size_t error_size);
// The same over `size` bytes in memory, which must outlive the reader
// (records point into them).
struct demo_reader* demo_reader_open_memory(const uint8_t* data, size_t size, struct demo_header* header,
                                            char* error, size_t error_size);
// The next record of a kind this reader knows, its length checked (fixed
// kinds have exactly their size, a packet at least its id byte), or a
// DEMO_SKIPPED record after many unknown ones.
// 1: a record in *out; 0: the end, clean or a cut-off tail (logged);
// -1: damage (a length above DEMO_RECORD_MAX or wrong for its kind, a run
// of more than DEMO_EMPTY_RUN_MAX empty unknown records, a frame clock
// that is not finite, runs backwards or leaps more than DEMO_CLOCK_JUMP_MAX;
// logged); every later call gives -1 again.
int demo_reader_next(struct demo_reader* reader, struct demo_record* out);
// Bytes of the stream consumed so far (header included).
size_t demo_reader_offset(const struct demo_reader* reader);
void demo_reader_close(struct demo_reader* reader);

// Little-endian fields of a payload; callers stay within record lengths.
int32_t demo_get_i32(const uint8_t* data);
uint32_t demo_get_u32(const uint8_t* data);
float demo_get_f32(const uint8_t* data);
double demo_get_f64(const uint8_t* data);

// Writing ---------------------------------------------------------------------

struct demo_writer;

// Creates `path` (never replacing a file: an existing name fails with
// errno EEXIST and no log) and writes the header. Null on failure.
struct demo_writer* demo_writer_create(const char* path, const struct demo_header* header);
// Appends one record to the writer's buffer; it reaches the file whole at
// the next flush. False when the payload is longer than DEMO_RECORD_MAX.
bool demo_writer_add(struct demo_writer* writer, uint8_t kind, const void* payload, size_t length);
// Writes what was added since the last flush. Once a write fails the writer
// stops writing (logged once) and every later call gives false.
bool demo_writer_flush(struct demo_writer* writer);
// Bytes written to the file so far.
uint64_t demo_writer_size(const struct demo_writer* writer);
// Flushes and closes; the writer is freed. False when anything was lost.
bool demo_writer_close(struct demo_writer* writer);

// Little-endian field writers for payloads: each returns `at` past the field.
uint8_t* demo_put_i32(uint8_t* at, int32_t value);
uint8_t* demo_put_u32(uint8_t* at, uint32_t value);
uint8_t* demo_put_f32(uint8_t* at, float value);
uint8_t* demo_put_f64(uint8_t* at, double value);
