#pragma once
// The servers the browser lists: the list downloaded from the master
// server as JSON, the pings and LAN answers the ping thread adds, the sort
// order, and the check for a newer client version.
//
// Threads: the main thread refreshes and polls; the ping thread's
// callbacks (serverlist_on_result, serverlist_on_done) change pings and
// add LAN rows. serverlist_lock guards serverlist_entries and
// serverlist_count (and the sort order); everything else is main thread
// only. Never call ping_* while holding serverlist_lock: the ping thread
// takes serverlist_lock while it holds its own lock.

#include <cstddef>
#include <cstdint>
#include <mutex>

#define CLIENT_VERSION "v0.1.3"
// Delays between attempts when the list download fails: the first retry
// after this many seconds, each next one twice as long, up to the maximum.
#define SERVERLIST_RETRY_FIRST 1.0
#define SERVERLIST_RETRY_MAX 30.0
// LAN rows kept at most; a new LAN server beyond them replaces the one
// heard least recently.
#define SERVERLIST_LAN_MAX 256

struct server_entry {
    int32_t players_current; // -1 is shown as "-"
    int32_t players_max;
    char name[32];
    char map[21];
    char game_mode[8];
    int32_t ping;          // milliseconds; -1 until measured
    char identifier[32];   // "cbx://host:port"
    char country[4];       // flag code; "LAN" for the local network
    double seen;           // LAN rows: when the row last answered (steady clock, s)
};

extern struct server_entry* serverlist_entries;
extern int serverlist_count;
// Players on the downloaded servers (LAN rows not counted).
extern int serverlist_players;
extern std::mutex serverlist_lock;
// 1 when the version server names another version than this client's.
extern int version_outdated;

// Orders the browser's column headers ask for.
enum {
    SERVERLIST_SORT_DEFAULT = 0, // LAN, players, ping, name
    SERVERLIST_SORT_PLAYERS = 1,
    SERVERLIST_SORT_NAME = 2,
    SERVERLIST_SORT_MAP = 3,
    SERVERLIST_SORT_MODE = 4,
    SERVERLIST_SORT_PING = 5,
};

// Empties the list, stops the pings, starts the list and version
// downloads (each only when its host setting is not empty) and LAN
// discovery, and resets the retry delay.
void serverlist_refresh(void);
// Once per frame: sorts what the ping thread changed, advances the downloads, retries a failed list download
// after a growing delay, and when the list arrives fills it and pings
// every server. True while the list is still awaited (the browser shows
// its wait screen).
bool serverlist_poll(void);
// The list download failed at least once since the refresh; *retry_in
// gets the seconds until the next attempt (0 while one runs).
bool serverlist_unavailable(double* retry_in);
// Why the list that arrived gave no rows ("The server list could not be
// read: not a JSON array"), or null; cleared by serverlist_refresh.
const char* serverlist_problem(void);
// Stops the pings and releases the list and the downloads (at exit).
void serverlist_clear(void);

// The order used from now on (takes serverlist_lock and sorts).
void serverlist_sort_by(int column, bool reverse);
int serverlist_sort_column(void);
bool serverlist_sort_reversed(void);
// a comes before b in that order (ties fall back to the default order).
bool serverlist_before(const struct server_entry* a, const struct server_entry* b, int column, bool reverse);

// Reads a list text: a JSON array of server objects. Returns the number of
// entries written to *entries (malloc'ed, the caller frees; null for none)
// or -1 when the text is not a JSON array. Elements that are not objects
// are skipped, members of the wrong type count as missing, texts are cut
// to their fields. Logs what it refused.
int serverlist_read(const char* text, size_t length, struct server_entry** entries);
// Reads one server object (a LAN answer) into *entry; false when the text
// is not a JSON object.
bool serverlist_read_entry(const char* text, size_t length, struct server_entry* entry);
// The version text names another version than CLIENT_VERSION (exactly:
// a trailing line break counts as different).
bool serverlist_version_differs(const char* body, size_t length);

// Seconds between two asks of the local network while the browser polls;
// a LAN row that did not answer the last ask is dropped once its listening
// window has passed.
#define SERVERLIST_LAN_EVERY 5.0

// The ping thread's callbacks: with an entry, a LAN server to add (or to
// update, when one with its identifier is listed); without, the ping of
// the listed server with that identifier. The list is sorted again by the
// next serverlist_poll on the main thread (never under the ping thread's
// answer, which a flood of answers would turn into a sort per datagram).
void serverlist_on_result(const struct server_entry* entry, float seconds, const char* identifier);
void serverlist_on_done(void);
