#include "demo_file.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "file.h"
#include "log.h"
#include "map.h"

static_assert(DEMO_RECORD_MAX == MAP_VXL_MAX_BYTES + (1u << 20), "a map record must hold the largest map stream");

// magic, u16 version, u16 header length
#define DEMO_PREAMBLE_SIZE (DEMO_MAGIC_SIZE + 4)
// Two empty texts and the numbers: the least a version 1 header holds.
#define DEMO_HEADER_MIN (1 + 1 + 4 * 4 + 8)
#define DEMO_RECORD_HEAD 5

// Fields ------------------------------------------------------------------------

uint32_t demo_get_u32(const uint8_t* data) {
    return (uint32_t)data[0] | (uint32_t)data[1] << 8 | (uint32_t)data[2] << 16 | (uint32_t)data[3] << 24;
}

int32_t demo_get_i32(const uint8_t* data) {
    return (int32_t)demo_get_u32(data);
}

static uint64_t demo_get_u64(const uint8_t* data) {
    return (uint64_t)demo_get_u32(data) | (uint64_t)demo_get_u32(data + 4) << 32;
}

float demo_get_f32(const uint8_t* data) {
    uint32_t bits = demo_get_u32(data);
    float value;
    memcpy(&value, &bits, sizeof(value));
    return value;
}

double demo_get_f64(const uint8_t* data) {
    uint64_t bits = demo_get_u64(data);
    double value;
    memcpy(&value, &bits, sizeof(value));
    return value;
}

uint8_t* demo_put_u32(uint8_t* at, uint32_t value) {
    for(int i = 0; i < 4; i++)
        *at++ = (uint8_t)(value >> (8 * i));
    return at;
}

uint8_t* demo_put_i32(uint8_t* at, int32_t value) {
    return demo_put_u32(at, (uint32_t)value);
}

static uint8_t* demo_put_u64(uint8_t* at, uint64_t value) {
    return demo_put_u32(demo_put_u32(at, (uint32_t)value), (uint32_t)(value >> 32));
}

uint8_t* demo_put_f32(uint8_t* at, float value) {
    uint32_t bits;
    memcpy(&bits, &value, sizeof(bits));
    return demo_put_u32(at, bits);
}

uint8_t* demo_put_f64(uint8_t* at, double value) {
    uint64_t bits;
    memcpy(&bits, &value, sizeof(bits));
    return demo_put_u64(at, bits);
}

// Reading -----------------------------------------------------------------------

// Reads from memory (records point into it) or from a file descriptor
// (records are read into `buffer`).
struct demo_reader {
    const uint8_t* memory;
    int fd;
    size_t size;   // of the whole stream
    size_t offset; // consumed so far
    bool damaged;
    std::vector<uint8_t> buffer;
    // Bytes read ahead from the file: records are small, and a read per
    // record head and payload made a file of tiny records slow to walk.
    std::vector<uint8_t> ahead;
    size_t ahead_at, ahead_end; // the unread part of `ahead`
    uint32_t empty_unknown_run; // empty records of unknown kinds in a row
    bool clock_seen;
    double last_clock; // of the last frame record
};

#define DEMO_READ_AHEAD ((size_t)64 << 10)

// Reads exactly `count` bytes; false when the file ends first.
static bool reader_read(int fd, uint8_t* into, size_t count) {
    return file_read_fd(fd, into, count) == count;
}

// Tops the read-ahead up to hold at least `count` bytes (at most
// DEMO_READ_AHEAD, never past the stream's size); false when the file ends
// first (it shrank under us).
static bool reader_fill(struct demo_reader* r, size_t count) {
    size_t have = r->ahead_end - r->ahead_at;
    if(r->ahead.size() < DEMO_READ_AHEAD)
        r->ahead.resize(DEMO_READ_AHEAD);
    memmove(r->ahead.data(), r->ahead.data() + r->ahead_at, have);
    r->ahead_at = 0;
    r->ahead_end = have;
    // The file's bytes not yet read ahead.
    size_t left = r->size - r->offset - have;
    size_t want = std::min(DEMO_READ_AHEAD - have, left);
    if(want < count - have)
        return false;
    if(!reader_read(r->fd, r->ahead.data() + have, want))
        return false;
    r->ahead_end = have + want;
    return true;
}

// Makes the next `count` bytes available at *out; false when the stream
// holds fewer (nothing consumed then).
static bool reader_take(struct demo_reader* r, size_t count, const uint8_t** out) {
    if(count > r->size - r->offset)
        return false;
    if(r->memory) {
        *out = r->memory + r->offset;
        r->offset += count;
        return true;
    }
    if(count <= r->ahead_end - r->ahead_at || (count <= DEMO_READ_AHEAD && reader_fill(r, count))) {
        *out = r->ahead.data() + r->ahead_at;
        r->ahead_at += count;
        r->offset += count;
        return true;
    }
    // A record larger than the read-ahead: what was read ahead, then the rest.
    size_t have = r->ahead_end - r->ahead_at;
    r->buffer.resize(count);
    memcpy(r->buffer.data(), r->ahead.data() + r->ahead_at, have);
    r->ahead_at = r->ahead_end = 0;
    if(!reader_read(r->fd, r->buffer.data() + have, count - have))
        return false; // the file shrank under us: a cut-off tail
    r->offset += count;
    *out = r->buffer.data();
    return true;
}

// A u8-length text into a fixed field, cut to fit; false past `end`.
static bool header_text(const uint8_t** at, const uint8_t* end, char* out, size_t size) {
    if(*at >= end || (size_t)(end - *at) < 1u + **at)
        return false;
    size_t length = **at;
    size_t kept = length < size - 1 ? length : size - 1;
    memcpy(out, *at + 1, kept);
    out[kept] = 0;
    *at += 1 + length;
    return true;
}

static bool header_fields(const uint8_t* at, size_t length, struct demo_header* h) {
    const uint8_t* end = at + length;
    if(!header_text(&at, end, h->client_version, sizeof(h->client_version)) ||
       !header_text(&at, end, h->server, sizeof(h->server)) || end - at < 4 * 4 + 8)
        return false;
    h->map_crc = demo_get_u32(at);
    h->lcg_state = demo_get_u32(at + 4);
    h->particle_state = demo_get_u32(at + 8);
    h->debris_state = demo_get_u32(at + 12);
    h->started = (int64_t)demo_get_u64(at + 16);
    return true; // later versions' fields beyond these are skipped
}

// Reads and checks the header; null when fine, otherwise the refusal.
static const char* reader_header(struct demo_reader* r, struct demo_header* header) {
    const uint8_t* preamble;
    if(!reader_take(r, DEMO_PREAMBLE_SIZE, &preamble) || memcmp(preamble, DEMO_MAGIC, DEMO_MAGIC_SIZE) != 0)
        return "Not a recording";
    uint16_t version = (uint16_t)(preamble[8] | preamble[9] << 8);
    uint16_t length = (uint16_t)(preamble[10] | preamble[11] << 8);
    if(version > DEMO_FORMAT_VERSION)
        return "Recording made by a newer version";
    const uint8_t* fields;
    if(version == 0 || length < DEMO_HEADER_MIN || !reader_take(r, length, &fields))
        return "Not a recording";
    memset(header, 0, sizeof(*header));
    if(!header_fields(fields, length, header))
        return "Not a recording";
    return nullptr;
}

static struct demo_reader* reader_start(struct demo_reader* r, const char* name, struct demo_header* header,
                                        char* error, size_t error_size) {
    const char* refusal = reader_header(r, header);
    if(!refusal)
        return r;
    snprintf(error, error_size, "%s: %s", refusal, name);
    log_warn("%s", error);
    demo_reader_close(r);
    return nullptr;
}

struct demo_reader* demo_reader_open_memory(const uint8_t* data, size_t size, struct demo_header* header,
                                            char* error, size_t error_size) {
    struct demo_reader* r = new(std::nothrow) demo_reader{};
    CHECK_ALLOCATION_ERROR(r);
    static const uint8_t nothing = 0;
    r->memory = data ? data : &nothing;
    r->fd = -1;
    r->size = data ? size : 0;
    return reader_start(r, "<memory>", header, error, error_size);
}

struct demo_reader* demo_reader_open(const char* path, struct demo_header* header, char* error, size_t error_size) {
    struct stat st;
    if(stat(path, &st) != 0) {
        snprintf(error, error_size, "Cannot read the recording: %s", path);
        log_warn("%s (%s)", error, strerror(errno));
        return nullptr;
    }
    size_t size;
    int fd = file_open_regular(path, FILE_LIMIT_ANY, &size);
    if(fd < 0) {
        snprintf(error, error_size, "Not a recording: %s", path);
        log_warn("%s", error);
        return nullptr;
    }
    struct demo_reader* r = new(std::nothrow) demo_reader{};
    CHECK_ALLOCATION_ERROR(r);
    r->fd = fd;
    r->size = size;
    return reader_start(r, path, header, error, error_size);
}

// The payload size a known kind must have; 0 for kinds of any length.
static uint32_t kind_size(uint8_t kind) {
    switch(kind) {
    case DEMO_FRAME: return DEMO_FRAME_SIZE;
    case DEMO_KEY: return DEMO_KEY_SIZE;
    case DEMO_CHAR: return DEMO_CHAR_SIZE;
    case DEMO_BUTTON: return DEMO_BUTTON_SIZE;
    case DEMO_CURSOR: return DEMO_CURSOR_SIZE;
    case DEMO_SCROLL: return DEMO_SCROLL_SIZE;
    case DEMO_RESIZE: return DEMO_RESIZE_SIZE;
    case DEMO_CONNECTION: return DEMO_CONNECTION_SIZE;
    case DEMO_CLIENT_STATE: return DEMO_CLIENT_STATE_SIZE;
    default: return 0;
    }
}

static bool kind_known(uint8_t kind) {
    return kind >= DEMO_FRAME && kind <= DEMO_CHAT_LINE;
}

static bool length_fits(uint8_t kind, uint32_t length) {
    if(length > DEMO_RECORD_MAX)
        return false;
    if(kind == DEMO_PACKET || kind == DEMO_MAP)
        return length >= 1;
    if(kind == DEMO_CHAT_LINE)
        return length >= 4;
    return !kind_known(kind) || length == kind_size(kind);
}

static int reader_damage(struct demo_reader* r, uint8_t kind, uint32_t length) {
    log_warn("recording damaged at byte %zu: a record of kind %u with %u bytes", r->offset - DEMO_RECORD_HEAD, kind, length);
    r->damaged = true;
    return -1;
}

// A cut-off tail is what a crash while recording leaves: not an error.
static int reader_tail(struct demo_reader* r, size_t start) {
    if(start < r->size)
        log_info("recording ends with an incomplete record at byte %zu", start);
    r->offset = r->size;
    return 0;
}

// A frame clock that is not finite, runs backwards or leaps further than
// DEMO_CLOCK_JUMP_MAX cannot come from a recording client: playing it would
// never advance or never end.
static bool reader_clock_sane(struct demo_reader* r, const uint8_t* payload) {
    double clock = demo_get_f64(payload);
    float dt = demo_get_f32(payload + 8);
    if(!std::isfinite(clock) || !std::isfinite(dt) || dt < 0.0F)
        return false;
    if(r->clock_seen && (clock < r->last_clock || clock - r->last_clock > DEMO_CLOCK_JUMP_MAX))
        return false;
    r->clock_seen = true;
    r->last_clock = clock;
    return true;
}

static int reader_give(struct demo_reader* r, struct demo_record* out, uint8_t kind, uint32_t length,
                       const uint8_t* payload) {
    if(kind == DEMO_FRAME && !reader_clock_sane(r, payload)) {
        log_warn("recording damaged at byte %zu: a frame clock of %g s after %g s", r->offset - length - DEMO_RECORD_HEAD,
                 demo_get_f64(payload), r->last_clock);
        r->damaged = true;
        return -1;
    }
    out->kind = kind;
    out->length = length;
    out->data = payload;
    return 1;
}

int demo_reader_next(struct demo_reader* r, struct demo_record* out) {
    if(r->damaged)
        return -1;
    size_t skipped_from = r->offset;
    for(int skipped = 0;; skipped++) {
        // Unknown records are skipped a bounded amount per call: the caller
        // gets a DEMO_SKIPPED record to count against its own budget.
        if(skipped >= DEMO_SKIP_RECORDS || r->offset - skipped_from >= DEMO_SKIP_BYTES)
            return reader_give(r, out, DEMO_SKIPPED, 0, nullptr);
        size_t start = r->offset;
        const uint8_t* head;
        if(!reader_take(r, DEMO_RECORD_HEAD, &head))
            return reader_tail(r, start);
        uint8_t kind = head[0];
        uint32_t length = demo_get_u32(head + 1);
        if(!length_fits(kind, length))
            return reader_damage(r, kind, length);
        const uint8_t* payload = head;
        if(!reader_take(r, length, &payload))
            return reader_tail(r, start);
        if(kind_known(kind)) {
            r->empty_unknown_run = 0;
            return reader_give(r, out, kind, length, payload);
        }
        // Written by a later version: skipped by its length. A long run of
        // empty ones is what a zero-filled tail reads as.
        r->empty_unknown_run = length == 0 ? r->empty_unknown_run + 1 : 0;
        if(r->empty_unknown_run > DEMO_EMPTY_RUN_MAX)
            return reader_damage(r, kind, length);
    }
}

size_t demo_reader_offset(const struct demo_reader* r) {
    return r->offset;
}

void demo_reader_close(struct demo_reader* r) {
    if(!r)
        return;
    if(r->fd >= 0)
        close(r->fd);
    delete r;
}

// Writing -----------------------------------------------------------------------

struct demo_writer {
    int fd;
    bool failed;
    uint64_t written;
    std::vector<uint8_t> pending;
};

static void put_text(std::vector<uint8_t>& out, const char* text) {
    size_t length = strnlen(text, 255);
    out.push_back((uint8_t)length);
    out.insert(out.end(), text, text + length);
}

static void header_bytes(std::vector<uint8_t>& out, const struct demo_header* h) {
    std::vector<uint8_t> fields;
    put_text(fields, h->client_version);
    put_text(fields, h->server);
    uint8_t numbers[4 * 4 + 8];
    uint8_t* at = demo_put_u32(numbers, h->map_crc);
    at = demo_put_u32(at, h->lcg_state);
    at = demo_put_u32(at, h->particle_state);
    at = demo_put_u32(at, h->debris_state);
    demo_put_u64(at, (uint64_t)h->started);
    fields.insert(fields.end(), numbers, numbers + sizeof(numbers));
    static const char magic[] = DEMO_MAGIC;
    out.insert(out.end(), magic, magic + DEMO_MAGIC_SIZE);
    uint8_t sizes[4] = {DEMO_FORMAT_VERSION, 0, (uint8_t)fields.size(), (uint8_t)(fields.size() >> 8)};
    out.insert(out.end(), sizes, sizes + 4);
    out.insert(out.end(), fields.begin(), fields.end());
}

struct demo_writer* demo_writer_create(const char* path, const struct demo_header* header) {
    int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0644);
    if(fd < 0) {
        if(errno != EEXIST)
            log_warn("cannot create the recording %s: %s", path, strerror(errno));
        return nullptr;
    }
    struct demo_writer* w = new(std::nothrow) demo_writer{};
    CHECK_ALLOCATION_ERROR(w);
    w->fd = fd;
    header_bytes(w->pending, header);
    if(!demo_writer_flush(w)) {
        demo_writer_close(w);
        return nullptr;
    }
    return w;
}

bool demo_writer_add(struct demo_writer* w, uint8_t kind, const void* payload, size_t length) {
    if(length > DEMO_RECORD_MAX) {
        log_warn("a record of %zu bytes is too long for a recording, left out", length);
        return false;
    }
    uint8_t head[DEMO_RECORD_HEAD] = {kind};
    demo_put_u32(head + 1, (uint32_t)length);
    w->pending.insert(w->pending.end(), head, head + DEMO_RECORD_HEAD);
    const uint8_t* bytes = (const uint8_t*)payload;
    if(length)
        w->pending.insert(w->pending.end(), bytes, bytes + length);
    return true;
}

static bool write_all(int fd, const uint8_t* data, size_t size) {
    while(size > 0) {
        ssize_t n = write(fd, data, size);
        if(n < 0 && errno == EINTR)
            continue;
        if(n <= 0)
            return false;
        data += n;
        size -= (size_t)n;
    }
    return true;
}

bool demo_writer_flush(struct demo_writer* w) {
    if(w->failed) {
        w->pending.clear();
        return false;
    }
    if(w->pending.empty())
        return true;
    if(!write_all(w->fd, w->pending.data(), w->pending.size())) {
        log_error("cannot write the recording: %s; recording stops here", strerror(errno));
        w->failed = true;
    } else {
        w->written += w->pending.size();
    }
    w->pending.clear();
    return !w->failed;
}

uint64_t demo_writer_size(const struct demo_writer* w) {
    return w->written;
}

bool demo_writer_close(struct demo_writer* w) {
    if(!w)
        return true;
    bool ok = demo_writer_flush(w);
    ok = close(w->fd) == 0 && ok;
    delete w;
    return ok;
}
