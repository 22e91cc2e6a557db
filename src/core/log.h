#pragma once
// Leveled logger. Records go to standard error (coloured on a terminal) and,
// when set, to the daily log file. Safe to call from any thread: one mutex
// makes each record atomic on both outputs.
//
// Records carry outside text (chat, names, paths), so every byte that is not
// printable ASCII, and the backslash, is written escaped (\x1b, \\): a record
// is always one line. Of identical warnings or errors (same text, same
// place) within a second, the first eight are written and the rest counted; the
// count is written, as the record with "(repeated N more times)", when the
// second has passed and another record comes (or the output is changed: a
// new output starts afresh).
// The file takes at most LOG_FILE_DAY_LIMIT bytes a day (what it held when
// set counts): then one notice, and until the next day only the first
// warning or error of each kind (place in the code) not yet written since
// the cap, a few hundred kinds at most.

#include <cstdio>

enum {
    LOG_TRACE = 0,
    LOG_DEBUG = 1,
    LOG_INFO = 2,
    LOG_WARN = 3,
    LOG_ERROR = 4,
    LOG_FATAL = 5,
};

void log_log(int level, const char* file, int line, const char* fmt, ...) __attribute__((format(printf, 4, 5)));
void log_set_level(int level);
void log_set_fp(FILE* fp);
void log_set_quiet(int quiet);
#define LOG_FILE_DAY_LIMIT (10L * 1024 * 1024)
// Another daily limit for the file (tests).
void log_set_file_limit(long bytes);
// The same kind of daily limit for standard error (0, the default: none),
// for a program whose console is its log file (the practice server).
void log_set_console_limit(long bytes);
// Writes text into out (size bytes, at least 1) with every byte that is not
// printable ASCII as \xNN and the backslash doubled; cut at a whole escape.
void log_escape(const char* text, char* out, size_t size);

#define log_trace(...) log_log(LOG_TRACE, __FILE__, __LINE__, __VA_ARGS__)
#define log_debug(...) log_log(LOG_DEBUG, __FILE__, __LINE__, __VA_ARGS__)
#define log_info(...) log_log(LOG_INFO, __FILE__, __LINE__, __VA_ARGS__)
#define log_warn(...) log_log(LOG_WARN, __FILE__, __LINE__, __VA_ARGS__)
#define log_error(...) log_log(LOG_ERROR, __FILE__, __LINE__, __VA_ARGS__)
#define log_fatal(...) log_log(LOG_FATAL, __FILE__, __LINE__, __VA_ARGS__)

// The program-wide answer to a failed allocation: log where it happened and
// end the process with status 1. Nothing is freed or saved first.
[[noreturn]] void log_out_of_memory(const char* function, int line);
#define CHECK_ALLOCATION_ERROR(ptr) \
    do { \
        if(!(ptr)) \
            log_out_of_memory(__func__, __LINE__); \
    } while(0)
