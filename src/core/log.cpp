#include "log.h"

#include <chrono>
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

// A record's text is cut here; escaping may make it up to four times longer.
#define LOG_TEXT_MAX 1024
#define LOG_ESCAPED_MAX (LOG_TEXT_MAX * 4)
// Distinct records whose repeats are being counted at one time.
#define LOG_REPEAT_SLOTS 8
// Of identical records within one window, the first LOG_REPEAT_BURST are
// written (a player pressing a key twice sees both) and the rest counted.
#define LOG_REPEAT_WINDOW 1.0
#define LOG_REPEAT_BURST 8
// Kinds of warning or error still written once each after the daily cap.
#define LOG_CAPPED_KINDS 256

// One record being watched for repeats.
struct log_repeat {
    uint64_t hash;
    int level;
    const char* file;
    int line;
    double window;  // steady seconds when the current window began
    int burst;      // written in this window
    long repeats;   // counted in this window
    char text[LOG_ESCAPED_MAX];
};

// A daily allowance of bytes for one output (the file, the console).
struct log_cap {
    long limit;  // bytes a day; 0: no limit
    long bytes;  // written on `day`
    int day;     // year * 1000 + day of the year
    bool capped; // the limit was reached on `day`
    // Warnings and errors of kinds (place in the code) not yet written since
    // the cap: each kind still gets one line, so a flood of one kind does
    // not hide the next problem for the rest of the day.
    struct {
        const char* file;
        int line;
    } kinds[LOG_CAPPED_KINDS];
    int kind_count;
};

static struct {
    int level = LOG_TRACE;
    int quiet = 0;
    FILE* fp = nullptr;
    struct log_cap file_cap = {LOG_FILE_DAY_LIMIT, 0, 0, false, {}, 0};
    struct log_cap console_cap = {0, 0, -1, false, {}, 0}; // limit 0: none
    struct log_repeat repeats[LOG_REPEAT_SLOTS];
    int repeat_next; // the slot the next new record takes
    std::mutex lock;
} logger;

static const char* level_names[] = {"TRACE", "DEBUG", "INFO", "WARN", "ERROR", "FATAL"};
// ANSI equivalents of the console attributes: bright green, bright cyan,
// bright green, dark yellow, bright red, bright red.
static const char* level_colors[] = {"\x1b[92m", "\x1b[96m", "\x1b[92m", "\x1b[33m", "\x1b[91m", "\x1b[91m"};

void log_set_level(int level) {
    logger.level = level;
}

void log_set_quiet(int quiet) {
    logger.quiet = quiet;
}

void log_set_console_limit(long bytes) {
    std::lock_guard<std::mutex> guard(logger.lock);
    logger.console_cap.limit = bytes;
    logger.console_cap.bytes = 0;
    logger.console_cap.capped = false;
}

void log_set_file_limit(long bytes) {
    std::lock_guard<std::mutex> guard(logger.lock);
    logger.file_cap.limit = bytes;
}

void log_escape(const char* text, char* out, size_t size) {
    static const char hex[] = "0123456789abcdef";
    size_t n = 0;
    for(const unsigned char* c = (const unsigned char*)text; *c && n + 5 <= size; c++) {
        if(*c >= 0x20 && *c < 0x7F && *c != '\\') {
            out[n++] = (char)*c;
        } else if(*c == '\\') {
            out[n++] = '\\', out[n++] = '\\';
        } else {
            out[n++] = '\\', out[n++] = 'x', out[n++] = hex[*c >> 4], out[n++] = hex[*c & 15];
        }
    }
    out[n] = '\0';
}

static double log_steady_now(void) {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

static uint64_t log_hash(const char* text, const char* file, int line) {
    uint64_t h = 14695981039346656037ull ^ (uint64_t)line;
    for(const char* c = text; *c; c++)
        h = (h ^ (uint8_t)*c) * 1099511628211ull;
    for(const char* c = file; *c; c++)
        h = (h ^ (uint8_t)*c) * 1099511628211ull;
    return h;
}

// A new day starts a new allowance.
static bool log_cap_allows(struct log_cap* cap, const struct tm* now) {
    int day = (now->tm_year + 1900) * 1000 + now->tm_yday;
    if(day != cap->day) {
        if(cap->day >= 0)
            cap->bytes = 0;
        cap->day = day;
        cap->capped = false;
    }
    return cap->limit <= 0 || !cap->capped;
}

// After the cap: a warning or error of a kind not written since then.
static bool log_cap_new_kind(struct log_cap* cap, int level, const char* file, int line) {
    if(level < LOG_WARN || cap->kind_count >= LOG_CAPPED_KINDS)
        return false;
    for(int k = 0; k < cap->kind_count; k++)
        if(cap->kinds[k].line == line && !strcmp(cap->kinds[k].file, file))
            return false;
    cap->kinds[cap->kind_count++] = {file, line};
    return true;
}

// Whether the record goes to the output at all.
static bool log_cap_admits(struct log_cap* cap, int level, const struct tm* now, const char* file, int line) {
    return log_cap_allows(cap, now) || log_cap_new_kind(cap, level, file, line);
}

// Counts what was written; true when that reached the limit (the caller
// writes the notice once).
static bool log_cap_count(struct log_cap* cap, int written) {
    if(cap->limit <= 0 || cap->capped)
        return false;
    cap->bytes += written > 0 ? written : 0;
    if(cap->bytes < cap->limit)
        return false;
    cap->capped = true;
    cap->kind_count = 0;
    return true;
}

#define LOG_CAP_NOTICE "reached %ld bytes today; until tomorrow only the first warning or error of each other kind is written"

static void log_console(int level, const struct tm* now, const char* file, int line, const char* text) {
    if(!log_cap_admits(&logger.console_cap, level, now, file, line))
        return;
    char clock[16];
    strftime(clock, sizeof(clock), "%H:%M:%S", now);
    const char* pad = level_names[level][4] ? " " : "  ";
    int written;
    if(isatty(STDERR_FILENO)) {
        written = fprintf(stderr, "\x1b[37m%s \x1b[0m%s%s\x1b[0m%s\x1b[90m%s:%d: \x1b[0m%s\n", clock,
                          level_colors[level], level_names[level], pad, file, line, text);
    } else {
        written = fprintf(stderr, "%s %s%s%s:%d: %s\n", clock, level_names[level], pad, file, line, text);
    }
    if(log_cap_count(&logger.console_cap, written))
        fprintf(stderr, "%s WARN  %s:%d: the console log " LOG_CAP_NOTICE "\n", clock, __FILE__, __LINE__,
                logger.console_cap.limit);
    fflush(stderr);
}

static void log_file(int level, const struct tm* now, const char* file, int line, const char* text) {
    if(!log_cap_admits(&logger.file_cap, level, now, file, line))
        return;
    char stamp[32];
    strftime(stamp, sizeof(stamp), "%Y-%m-%d %H:%M:%S", now);
    int written = fprintf(logger.fp, "%s %-5s %s:%d: %s\n", stamp, level_names[level], file, line, text);
    if(!log_cap_count(&logger.file_cap, written))
        return;
    fprintf(logger.fp, "%s WARN  %s:%d: the log file " LOG_CAP_NOTICE " to it\n", stamp, __FILE__, __LINE__,
            logger.file_cap.limit);
    fflush(logger.fp);
}

static void log_write(int level, const char* file, int line, const char* text) {
    time_t t = time(nullptr);
    struct tm now;
    localtime_r(&t, &now);
    if(!logger.quiet)
        log_console(level, &now, file, line, text);
    if(logger.fp)
        log_file(level, &now, file, line, text);
}

// Writes what a slot counted: the record once more, with the count.
static void log_repeat_flush(struct log_repeat* slot, double now) {
    if(slot->repeats == 0)
        return;
    static char text[LOG_ESCAPED_MAX + 64];
    snprintf(text, sizeof(text), "%s (repeated %ld more times)", slot->text, slot->repeats);
    log_write(slot->level, slot->file, slot->line, text);
    slot->repeats = 0;
    // A flood goes on: the next window writes only its count.
    slot->window = now;
    slot->burst = LOG_REPEAT_BURST;
}

// True when the record is one too many of its kind in the current window:
// then it is only counted. A window that has passed writes its count first.
static bool log_repeat_counted(int level, const char* file, int line, const char* text, double now) {
    uint64_t hash = log_hash(text, file, line);
    struct log_repeat* same = nullptr;
    for(struct log_repeat& slot : logger.repeats) {
        if(slot.repeats > 0 && now - slot.window >= LOG_REPEAT_WINDOW)
            log_repeat_flush(&slot, now);
        if(slot.file && slot.hash == hash && slot.line == line && !strcmp(slot.text, text))
            same = &slot;
    }
    if(!same) {
        same = &logger.repeats[logger.repeat_next];
        logger.repeat_next = (logger.repeat_next + 1) % LOG_REPEAT_SLOTS;
        log_repeat_flush(same, now);
        *same = {hash, level, file, line, now, 0, 0, {}};
        memcpy(same->text, text, strlen(text) + 1);
    } else if(now - same->window >= LOG_REPEAT_WINDOW) {
        same->window = now;
        same->burst = 0;
    }
    if(same->burst >= LOG_REPEAT_BURST) {
        same->repeats++;
        return true;
    }
    same->burst++;
    return false;
}

// The old output gets the counts it is owed; the new one starts afresh, so
// its first record of each kind is written. What the file held before
// counts towards today's limit.
void log_set_fp(FILE* fp) {
    std::lock_guard<std::mutex> guard(logger.lock);
    for(struct log_repeat& slot : logger.repeats) {
        log_repeat_flush(&slot, log_steady_now());
        slot.file = nullptr;
    }
    logger.fp = fp;
    struct stat info;
    logger.file_cap.bytes = fp && fstat(fileno(fp), &info) == 0 ? (long)info.st_size : 0;
    logger.file_cap.day = -1;
    logger.file_cap.capped = false;
}

void log_log(int level, const char* file, int line, const char* fmt, ...) {
    if(level < logger.level)
        return;
    if(level < LOG_TRACE)
        level = LOG_TRACE;
    if(level > LOG_FATAL)
        level = LOG_FATAL;

    char text[LOG_TEXT_MAX];
    va_list args;
    va_start(args, fmt);
    vsnprintf(text, sizeof(text), fmt, args);
    va_end(args);
    // Records carry text from servers and files: no control byte may forge
    // a record or reach the terminal.
    static thread_local char escaped[LOG_ESCAPED_MAX];
    log_escape(text, escaped, sizeof(escaped));

    std::lock_guard<std::mutex> guard(logger.lock);
    // Warnings, errors and fatal errors are what outside input floods; the
    // program's own narrative (a screenshot saved, a chat line) is always
    // written.
    bool watched = level >= LOG_WARN;
    if(watched && log_repeat_counted(level, file, line, escaped, log_steady_now()))
        return;
    log_write(level, file, line, escaped);
}

void log_out_of_memory(const char* function, int line) {
    log_fatal("Critical error: memory allocation failed (%s:%d)", function, line);
    exit(1);
}
