// The practice server: a match with bots on this machine.
//   practice [--port N] [--bind ADDRESS] [--map FILE.vxl | --seed N]
//            [--mode ctf|tc] [--bots N] [--name TEXT] [--help]
// Listens on 127.0.0.1 unless --bind names another address. Runs until
// interrupted (SIGINT or SIGTERM).

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "log.h"
#include "map.h"
#include "paths.h"
#include "sv_game.h"
#include "sv_map.h"
#include "sv_net.h"

// Fills one set of options from the command line, readies the map, opens the network and starts
// the match, in that order, then ticks it until a signal handler raises a flag. The loop tests
// that flag once per pass, so a stop takes effect after the current wait or tick and the shutdown
// still runs, match first and network last. The texts kept in the options are literals or pointers
// into argv, so nothing frees them.
struct practice_options {
    int port = 32887;
    const char* bind = "127.0.0.1";
    const char* map = nullptr;
    unsigned seed = 1;
    int mode = GAMEMODE_CTF;
    int bots = 4;
    const char* name = "practice";
};

// Written in the handler and read by the loop: sig_atomic_t makes the write indivisible, volatile
// makes each pass read it afresh.
static volatile sig_atomic_t practice_stopping = 0;

static void practice_on_signal(int) {
    practice_stopping = 1;
}

static void practice_usage(FILE* out) {
    fprintf(out,
            "usage: practice [options]\n"
            "  --port N          UDP port (default 32887; 0: any free one)\n"
            "  --bind ADDRESS    IPv4 address to listen on (default 127.0.0.1)\n"
            "  --map FILE.vxl    play on this map file\n"
            "  --seed N          play on the generated map of this seed (default 1)\n"
            "  --mode ctf|tc     capture the flag (default) or territory control\n"
            "  --bots N          bots in the match (default 4, at most 31)\n"
            "  --name TEXT       server name shown in the browser (default practice)\n"
            "  --help            this text\n");
}

// Takes the whole text or nothing: "60x" stops at the x and empty text converts no digit, so both
// fail. The result is written only on success.
static bool practice_number(const char* text, long low, long high, long* out) {
    char* end;
    long n = strtol(text, &end, 10);
    if(end == text || *end || n < low || n > high)
        return false;
    *out = n;
    return true;
}

// False (after telling why) when the command line cannot be followed.
static bool practice_parse(int argc, char** argv, struct practice_options* o) {
    // Options come in pairs of name and value, hence the step of two.
    for(int k = 1; k < argc; k += 2) {
        const char* a = argv[k];
        const char* value = k + 1 < argc ? argv[k + 1] : nullptr;
        long n = 0;
        // A name at the very end has no value. Starting from false then keeps the checks below
        // from reading a null pointer.
        bool ok = value != nullptr;
        if(!strcmp(a, "--help")) {
            practice_usage(stdout);
            exit(0);
        } else if(!strcmp(a, "--port")) {
            ok = ok && practice_number(value, 0, 65535, &n), o->port = (int)n;
        } else if(!strcmp(a, "--bind")) {
            o->bind = value;
        } else if(!strcmp(a, "--map")) {
            o->map = value;
        } else if(!strcmp(a, "--seed")) {
            ok = ok && practice_number(value, 0, 2147483647L, &n), o->seed = (unsigned)n;
        } else if(!strcmp(a, "--mode")) {
            ok = ok && (!strcmp(value, "ctf") || !strcmp(value, "tc"));
            o->mode = ok && !strcmp(value, "tc") ? GAMEMODE_TC : GAMEMODE_CTF;
        } else if(!strcmp(a, "--bots")) {
            ok = ok && practice_number(value, 0, SV_PLAYERS - 1, &n), o->bots = (int)n;
        } else if(!strcmp(a, "--name")) {
            o->name = value;
        } else {
            fprintf(stderr, "practice: unknown option '%s'\n", a);
            practice_usage(stderr);
            return false;
        }
        if(!ok) {
            fprintf(stderr, "practice: %s needs a valid value\n", a);
            return false;
        }
    }
    return true;
}

// A steady clock, so setting the system time cannot stall or rush the ticks.
static double practice_seconds(void) {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// Ticks at 60 Hz; between ticks the network is serviced, so messages are
// handled as they arrive.
static void practice_run(void) {
    const double tick = 1.0 / 60.0;
    double start = practice_seconds(), next = 0.0, last = 0.0;
    while(!practice_stopping) {
        double now = practice_seconds() - start;
        if(now < next) {
            // The cast cuts fractions off, so one is added: with 0.4 ms left it passes 1, not 0,
            // which could spin.
            sv_net_service((int)((next - now) * 1000.0) + 1);
            continue;
        }
        sv_game_tick(now, (float)(now - last));
        sv_net_flush();
        last = now;
        // Counted from this tick, not from when it was due, so a late one is not followed by a
        // burst to catch up.
        next = now + tick;
    }
}

int main(int argc, char** argv) {
    struct practice_options o;
    // Only to find the installed maps for /map: the server writes no files.
    paths_init(argv[0]);
    // Its standard error is its log (tools/run.sh keeps it in a file): the
    // client's daily cap keeps junk from a client from filling the disk.
    log_set_console_limit(LOG_FILE_DAY_LIMIT);
    if(!practice_parse(argc, argv, &o))
        return 2;
    map_init();
    if(o.map ? !sv_map_load_file(o.map) : (sv_map_generate(o.seed), false))
        return 1;
    if(!sv_net_start(o.bind, o.port))
        return 1;
    signal(SIGINT, practice_on_signal);
    signal(SIGTERM, practice_on_signal);
    struct sv_settings settings = {o.name, o.mode, o.bots, 5};
    sv_game_start(&settings);
    log_info("practice server '%s' on %s port %i: map %s, %s, %i bots", o.name, o.bind, sv_net_port(), sv_map_name(),
             o.mode == GAMEMODE_TC ? "territory control" : "capture the flag", o.bots);
    practice_run();
    log_info("practice server stopping");
    sv_game_stop();
    sv_net_stop();
    return 0;
}
