#include "serverlist.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <vector>

#include "config.h"
#include "file.h"
#include "http.h"
#include "log.h"
#include "network.h"
#include "ping.h"

using json = nlohmann::json;

struct server_entry* serverlist_entries;
int serverlist_count;
int serverlist_players;
std::mutex serverlist_lock;
int version_outdated;

static struct {
    std::vector<struct server_entry> rows; // backs serverlist_entries
    // When each LAN row was last heard (rows[k].identifier -> stamp), so a
    // full LAN list drops the row heard least recently.
    std::vector<uint64_t> lan_heard;
    uint64_t lan_clock;
    bool unsorted; // rows changed since the last sort (main thread sorts)
    int sort_column;
    bool sort_reverse;
    struct fetch_request* list_request;
    struct fetch_request* version_request;
    bool list_awaited;  // a master is configured and its list has not come
    bool failed_once;
    double retry_at;    // when the next attempt starts (no request running)
    double retry_delay; // the delay after the next failure
    const char* problem; // why the arrived list shows no rows, or null
    double lan_round;   // when the current LAN ask began (under serverlist_lock)
    double lan_next;    // when the browser's poll asks the LAN again
} list;

static double serverlist_now(void) {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// Call with serverlist_lock held.
static void serverlist_publish(void) {
    serverlist_entries = list.rows.empty() ? nullptr : list.rows.data();
    serverlist_count = (int)list.rows.size();
}

// Reading ------------------------------------------------------------------

static int32_t json_int(const json& object, const char* key) {
    auto it = object.find(key);
    if(it == object.end() || !it->is_number())
        return 0;
    double value = it->get<double>();
    // Truncated like a cast, but never outside the field's range.
    value = std::clamp(value, -2147483648.0, 2147483647.0);
    return (int32_t)value;
}

static void json_text(const json& object, const char* key, char* out, size_t size) {
    out[0] = '\0';
    auto it = object.find(key);
    if(it != object.end() && it->is_string())
        buffer_copy_text(out, it->get_ref<const std::string&>().c_str(), size);
}

static void serverlist_fill(const json& object, struct server_entry* e) {
    memset(e, 0, sizeof(*e));
    e->players_current = json_int(object, "players_current");
    e->players_max = json_int(object, "players_max");
    e->ping = -1;
    json_text(object, "name", e->name, sizeof(e->name));
    json_text(object, "map", e->map, sizeof(e->map));
    json_text(object, "game_mode", e->game_mode, sizeof(e->game_mode));
    json_text(object, "identifier", e->identifier, sizeof(e->identifier));
    json_text(object, "country", e->country, sizeof(e->country));
}

// Nothing the list needs lies deeper than the members of its objects, so
// a text nested deeper than SERVERLIST_DEPTH_MAX is refused before parsing:
// a hostile text cannot make the parser build a deep tree.
#define SERVERLIST_DEPTH_MAX 8

static bool serverlist_shallow(const char* text, size_t length) {
    int depth = 0;
    bool in_string = false, escaped = false;
    for(size_t k = 0; k < length; k++) {
        char c = text[k];
        if(in_string) {
            if(escaped)
                escaped = false;
            else if(c == '\\')
                escaped = true;
            else if(c == '"')
                in_string = false;
        } else if(c == '"') {
            in_string = true;
        } else if(c == '[' || c == '{') {
            if(++depth > SERVERLIST_DEPTH_MAX)
                return false;
        } else if(c == ']' || c == '}') {
            depth--;
        }
    }
    return true;
}

static json serverlist_parse(const char* text, size_t length) {
    if(!serverlist_shallow(text, length)) {
        log_warn("a server text nests deeper than %i levels: ignored", SERVERLIST_DEPTH_MAX);
        return json(json::value_t::discarded);
    }
    return json::parse(text, text + length, nullptr, false);
}

int serverlist_read(const char* text, size_t length, struct server_entry** entries) {
    *entries = nullptr;
    json root = serverlist_parse(text, length);
    if(!root.is_array()) {
        log_warn("the server list is not a JSON array (%zu bytes): ignored", length);
        return -1;
    }
    struct server_entry* out = (struct server_entry*)calloc(root.size() + 1, sizeof(*out));
    CHECK_ALLOCATION_ERROR(out);
    int count = 0;
    for(const json& element : root)
        if(element.is_object())
            serverlist_fill(element, &out[count++]);
    if(count != (int)root.size())
        log_warn("the server list has %i entries that are not objects: skipped", (int)root.size() - count);
    *entries = out;
    return count;
}

bool serverlist_read_entry(const char* text, size_t length, struct server_entry* entry) {
    json root = serverlist_parse(text, length);
    if(!root.is_object())
        return false;
    serverlist_fill(root, entry);
    return true;
}

bool serverlist_version_differs(const char* body, size_t length) {
    return length != strlen(CLIENT_VERSION) || memcmp(body, CLIENT_VERSION, length) != 0;
}

// Order ----------------------------------------------------------------------

// Texts compare as a reader sorts them: case does not decide ("alpha"
// before "Zeta test"); only texts equal but for case fall back to bytes,
// so that the order stays total.
static int serverlist_compare_text(const char* a, const char* b) {
    int folded = strcasecmp(a, b);
    return folded != 0 ? folded : strcmp(a, b);
}

static int serverlist_compare_default(const struct server_entry* a, const struct server_entry* b) {
    bool lan_a = !strcmp(a->country, "LAN"), lan_b = !strcmp(b->country, "LAN");
    if(lan_a != lan_b)
        return lan_a ? -1 : 1;
    if(a->players_current != b->players_current)
        return a->players_current > b->players_current ? -1 : 1;
    if(a->ping != b->ping)
        return a->ping < b->ping ? -1 : 1;
    return serverlist_compare_text(a->name, b->name);
}

// Unmeasured pings sort after every measured one: a player sorting by
// ping wants the reachable servers first.
static int serverlist_compare_ping(int32_t a, int32_t b) {
    if(a == b)
        return 0;
    if(a < 0 || b < 0)
        return a < 0 ? 1 : -1;
    return a < b ? -1 : 1;
}

static int serverlist_compare_column(const struct server_entry* a, const struct server_entry* b, int column) {
    switch(column) {
    case SERVERLIST_SORT_PLAYERS:
        return a->players_current == b->players_current ? 0 : (a->players_current > b->players_current ? -1 : 1);
    case SERVERLIST_SORT_NAME:
        return serverlist_compare_text(a->name, b->name);
    case SERVERLIST_SORT_MAP:
        return serverlist_compare_text(a->map, b->map);
    case SERVERLIST_SORT_MODE:
        return serverlist_compare_text(a->game_mode, b->game_mode);
    case SERVERLIST_SORT_PING:
        return serverlist_compare_ping(a->ping, b->ping);
    default:
        return 0;
    }
}

bool serverlist_before(const struct server_entry* a, const struct server_entry* b, int column, bool reverse) {
    int order = serverlist_compare_column(a, b, column);
    if(order == 0)
        order = serverlist_compare_default(a, b);
    return reverse ? order > 0 : order < 0;
}

// Call with serverlist_lock held. The LAN stamps move with their rows.
static void serverlist_sort(void) {
    int column = list.sort_column;
    bool reverse = list.sort_reverse;
    list.lan_heard.resize(list.rows.size());
    std::vector<size_t> order(list.rows.size());
    for(size_t k = 0; k < order.size(); k++)
        order[k] = k;
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        return serverlist_before(&list.rows[a], &list.rows[b], column, reverse);
    });
    std::vector<struct server_entry> rows(order.size());
    std::vector<uint64_t> heard(order.size());
    for(size_t k = 0; k < order.size(); k++) {
        rows[k] = list.rows[order[k]];
        heard[k] = list.lan_heard[order[k]];
    }
    list.rows.swap(rows);
    list.lan_heard.swap(heard);
    serverlist_publish();
}

void serverlist_sort_by(int column, bool reverse) {
    std::lock_guard<std::mutex> guard(serverlist_lock);
    list.sort_column = column;
    list.sort_reverse = reverse;
    serverlist_sort();
}

int serverlist_sort_column(void) {
    return list.sort_column;
}

bool serverlist_sort_reversed(void) {
    return list.sort_reverse;
}

// Ping results -----------------------------------------------------------------

// Call with serverlist_lock held.
static struct server_entry* serverlist_find(const char* identifier) {
    for(struct server_entry& e : list.rows)
        if(!strcmp(e.identifier, identifier))
            return &e;
    return nullptr;
}

// Call with serverlist_lock held. The LAN row heard least recently.
static size_t serverlist_lan_oldest(int* lan_rows) {
    size_t oldest = list.rows.size();
    uint64_t oldest_stamp = UINT64_MAX;
    *lan_rows = 0;
    for(size_t k = 0; k < list.rows.size(); k++) {
        if(strcmp(list.rows[k].country, "LAN"))
            continue;
        (*lan_rows)++;
        if(list.lan_heard[k] < oldest_stamp) {
            oldest_stamp = list.lan_heard[k];
            oldest = k;
        }
    }
    return oldest;
}

// Call with serverlist_lock held. A LAN server answering twice (or on two
// ports' worth of asks) keeps one row; a full LAN list makes room by
// dropping the row heard least recently, so a flood of answers from many
// sources cannot grow the list.
static void serverlist_lan_heard(const struct server_entry* entry) {
    list.lan_heard.resize(list.rows.size());
    uint64_t stamp = ++list.lan_clock;
    struct server_entry* known = serverlist_find(entry->identifier);
    double now = serverlist_now();
    if(known && !strcmp(known->country, "LAN")) {
        *known = *entry;
        known->seen = now;
        list.lan_heard[(size_t)(known - list.rows.data())] = stamp;
        return;
    }
    int lan_rows;
    size_t oldest = serverlist_lan_oldest(&lan_rows);
    if(lan_rows >= SERVERLIST_LAN_MAX && oldest < list.rows.size()) {
        list.rows[oldest] = *entry;
        list.rows[oldest].seen = now;
        list.lan_heard[oldest] = stamp;
        return;
    }
    list.rows.push_back(*entry);
    list.rows.back().seen = now;
    list.lan_heard.push_back(stamp);
}

void serverlist_on_result(const struct server_entry* entry, float seconds, const char* identifier) {
    std::lock_guard<std::mutex> guard(serverlist_lock);
    if(entry) {
        serverlist_lan_heard(entry);
    } else if(identifier) {
        struct server_entry* known = serverlist_find(identifier);
        if(known)
            known->ping = (int32_t)ceil(seconds * 1000.0F);
    }
    // Sorted by the main thread once a frame (serverlist_poll), not here:
    // sorting per answer under the lock let a flood of answers hold the
    // lock the frame waits for.
    list.unsorted = true;
    serverlist_publish();
}

// LAN rows that did not answer the ask that just ended have stopped.
// Call with serverlist_lock held. The rows and their heard stamps stay
// side by side.
static void serverlist_drop_silent_lan(void) {
    list.lan_heard.resize(list.rows.size());
    size_t kept = 0, before = list.rows.size();
    for(size_t k = 0; k < before; k++) {
        const struct server_entry& e = list.rows[k];
        if(!strcmp(e.country, "LAN") && e.seen < list.lan_round)
            continue;
        list.rows[kept] = list.rows[k];
        list.lan_heard[kept++] = list.lan_heard[k];
    }
    list.rows.resize(kept);
    list.lan_heard.resize(kept);
    serverlist_publish();
    if(kept != before)
        log_info("server list: %zu LAN servers stopped answering", before - kept);
}

void serverlist_on_done(void) {
    std::lock_guard<std::mutex> guard(serverlist_lock);
    serverlist_drop_silent_lan();
    list.unsorted = true;
}

// Once a frame: the rows the ping thread changed are put in order.
static void serverlist_sort_if_changed(void) {
    std::lock_guard<std::mutex> guard(serverlist_lock);
    if(!list.unsorted)
        return;
    serverlist_sort();
    list.unsorted = false;
}

static void serverlist_lan_round_start(void) {
    double now = serverlist_now();
    {
        std::lock_guard<std::mutex> guard(serverlist_lock);
        list.lan_round = now;
    }
    list.lan_next = now + SERVERLIST_LAN_EVERY;
}

// While the browser polls, the local network is asked again every few
// seconds: a server started meanwhile appears, one that stopped goes.
static void serverlist_lan_rescan(void) {
    if(!settings.lan_address[0] || ping_running() || serverlist_now() < list.lan_next)
        return;
    serverlist_lan_round_start();
    ping_start(serverlist_on_done, serverlist_on_result);
}

// Downloads ----------------------------------------------------------------------

// "http://<host><path>", or the host as it is when it names its scheme.
static struct fetch_request* serverlist_fetch(const char* host, const char* path) {
    if(!host[0])
        return nullptr;
    char url[256];
    bool schemed = !strncmp(host, "http://", 7) || !strncmp(host, "https://", 8);
    snprintf(url, sizeof(url), "%s%s%s", schemed ? "" : "http://", host, path);
    return fetch_start(url);
}

static void serverlist_list_start(void) {
    list.list_request = serverlist_fetch(settings.master_host, "/serverlist.json");
    if(!list.list_request && list.list_awaited) {
        log_warn("master_host '%s' gives no usable address: no server list", settings.master_host);
        list.list_awaited = false;
    }
}

static void serverlist_rows_clear(void) {
    std::lock_guard<std::mutex> guard(serverlist_lock);
    list.rows.clear();
    list.lan_heard.clear();
    list.unsorted = false;
    serverlist_publish();
    serverlist_players = 0;
}

void serverlist_refresh(void) {
    ping_stop();
    serverlist_rows_clear();
    version_outdated = 0;
    fetch_free(list.list_request);
    fetch_free(list.version_request);
    list.failed_once = false;
    list.problem = nullptr;
    list.retry_delay = SERVERLIST_RETRY_FIRST;
    list.list_awaited = settings.master_host[0] != '\0';
    serverlist_list_start();
    list.version_request = serverlist_fetch(settings.version_host, "/cw/version/");
    // LAN servers are asked at once; the downloaded ones join the pings
    // when the list arrives.
    serverlist_lan_round_start();
    ping_start(serverlist_on_done, serverlist_on_result);
}

void serverlist_clear(void) {
    ping_stop();
    serverlist_rows_clear();
    list.rows.shrink_to_fit();
    fetch_free(list.list_request);
    fetch_free(list.version_request);
    list.list_request = list.version_request = nullptr;
    list.list_awaited = false;
}

static void serverlist_poll_version(void) {
    if(!list.version_request)
        return;
    int status = fetch_poll(list.version_request);
    if(status == FETCH_PENDING)
        return;
    if(status == FETCH_DONE) {
        struct fetch_request* r = list.version_request;
        log_info("newest game version: %s", r->response_data);
        log_info("current game version: %s", CLIENT_VERSION);
        version_outdated = serverlist_version_differs(r->response_data, (size_t)r->response_size);
    }
    fetch_free(list.version_request);
    list.version_request = nullptr;
}

// The downloaded rows replace the old ones; LAN rows found meanwhile stay.
// The downloaded rows replace the old ones; LAN rows found meanwhile stay.
static void serverlist_take(struct server_entry* entries, int count) {
    std::lock_guard<std::mutex> guard(serverlist_lock);
    std::vector<struct server_entry> rows(entries, entries + count);
    std::vector<uint64_t> heard(rows.size(), 0);
    // Saturating: a master can claim 2^31-1 players on every server.
    int64_t players = 0;
    for(int k = 0; k < count; k++)
        players = std::min<int64_t>(players + std::max(entries[k].players_current, 0), INT32_MAX);
    serverlist_players = (int)players;
    list.lan_heard.resize(list.rows.size());
    for(size_t k = 0; k < list.rows.size(); k++)
        if(!strcmp(list.rows[k].country, "LAN")) {
            rows.push_back(list.rows[k]);
            heard.push_back(list.lan_heard[k]);
        }
    list.rows.swap(rows);
    list.lan_heard.swap(heard);
    serverlist_sort();
    list.unsorted = false;
}

static void serverlist_ping_all(const struct server_entry* entries, int count) {
    for(int k = 0; k < count; k++) {
        char host[NETWORK_HOST_SIZE];
        int port;
        if(network_identifier_split(entries[k].identifier, host, sizeof(host), &port))
            ping_add(host, port, entries[k].identifier);
    }
    ping_start(serverlist_on_done, serverlist_on_result);
}

static void serverlist_list_arrived(const struct fetch_request* r) {
    struct server_entry* entries;
    int count = serverlist_read(r->response_data, (size_t)r->response_size, &entries);
    if(count < 0) {
        list.problem = "The server list could not be read: not a JSON array";
        count = 0;
    }
    log_info("server list: %i servers", count);
    ping_stop();
    serverlist_take(entries, count);
    serverlist_ping_all(entries, count);
    free(entries);
    list.list_awaited = false;
}

static void serverlist_list_failed(void) {
    list.failed_once = true;
    list.retry_at = serverlist_now() + list.retry_delay;
    log_warn("server list unavailable, asking again in %.0f s", list.retry_delay);
    list.retry_delay = std::min(list.retry_delay * 2.0, SERVERLIST_RETRY_MAX);
}

bool serverlist_poll(void) {
    serverlist_sort_if_changed();
    serverlist_poll_version();
    serverlist_lan_rescan();
    if(!list.list_awaited)
        return false;
    if(!list.list_request) {
        if(serverlist_now() >= list.retry_at)
            serverlist_list_start();
        return list.list_awaited;
    }
    int status = fetch_poll(list.list_request);
    if(status == FETCH_PENDING)
        return true;
    if(status == FETCH_DONE)
        serverlist_list_arrived(list.list_request);
    else
        serverlist_list_failed();
    fetch_free(list.list_request);
    list.list_request = nullptr;
    return list.list_awaited;
}

bool serverlist_unavailable(double* retry_in) {
    if(retry_in)
        *retry_in = list.list_request ? 0.0 : std::max(0.0, list.retry_at - serverlist_now());
    return list.failed_once && list.list_awaited;
}

const char* serverlist_problem(void) {
    return list.problem;
}
