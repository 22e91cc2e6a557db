/*
 * Writes each log message as one line to stderr and, when a stream is set, to a file too. log_log
 * drops messages below the threshold, takes the local time once, then calls both writers under one
 * lock, so lines from different threads do not mix. Quiet mode silences only stderr.
 */
#include "log.h"

#include <cstdarg>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <unistd.h>

static struct {
    int level = LOG_TRACE;
    int quiet = 0;
    FILE* fp = nullptr;
    std::mutex lock;
} logger;

static const char* level_names[] = {"TRACE", "DEBUG", "INFO", "WARN", "ERROR", "FATAL"};
// ANSI equivalents of the console attributes: bright green, bright cyan,
// bright green, dark yellow, bright red, bright red.
static const char* level_colors[] = {"\x1b[92m", "\x1b[96m", "\x1b[92m", "\x1b[33m", "\x1b[91m", "\x1b[91m"};

void log_set_level(int level) {
    logger.level = level;
}

void log_set_fp(FILE* fp) {
    logger.fp = fp;
}

void log_set_quiet(int quiet) {
    logger.quiet = quiet;
}

static void log_console(int level, const struct tm* now, const char* file, int line, const char* fmt, va_list args) {
    char clock[16];
    strftime(clock, sizeof(clock), "%H:%M:%S", now);
    // Index 4 is the terminator of a four-letter name, so INFO gets two spaces and ERROR one, and
    // the columns line up.
    const char* pad = level_names[level][4] ? " " : "  ";
    if(isatty(STDERR_FILENO)) {
        fprintf(stderr, "\x1b[37m%s \x1b[0m%s%s\x1b[0m%s\x1b[90m%s:%d: \x1b[0m", clock, level_colors[level],
                level_names[level], pad, file, line);
    } else {
        fprintf(stderr, "%s %s%s%s:%d: ", clock, level_names[level], pad, file, line);
    }
    vfprintf(stderr, fmt, args);
    fputc('\n', stderr);
    fflush(stderr);
}

static void log_file(int level, const struct tm* now, const char* file, int line, const char* fmt, va_list args) {
    char stamp[32];
    strftime(stamp, sizeof(stamp), "%Y-%m-%d %H:%M:%S", now);
    fprintf(logger.fp, "%s %-5s %s:%d: ", stamp, level_names[level], file, line);
    vfprintf(logger.fp, fmt, args);
    // Not flushed here, unlike stderr: the line may wait in the stream's buffer.
    fputc('\n', logger.fp);
}

void log_log(int level, const char* file, int line, const char* fmt, ...) {
    if(level < logger.level)
        return;
    // Clamped after the filter, because the level indexes the name and colour tables.
    if(level < LOG_TRACE)
        level = LOG_TRACE;
    if(level > LOG_FATAL)
        level = LOG_FATAL;

    time_t t = time(nullptr);
    struct tm now;
    localtime_r(&t, &now);

    std::lock_guard<std::mutex> guard(logger.lock);
    if(!logger.quiet) {
        va_list args;
        va_start(args, fmt);
        log_console(level, &now, file, line, fmt, args);
        va_end(args);
    }
    if(logger.fp) {
        // The console's vfprintf used up its list, so the file needs a fresh one.
        va_list args;
        va_start(args, fmt);
        log_file(level, &now, file, line, fmt, args);
        va_end(args);
    }
}

// Does not return; exit also flushes the log file.
void log_out_of_memory(const char* function, int line) {
    log_fatal("Critical error: memory allocation failed (%s:%d)", function, line);
    exit(1);
}
