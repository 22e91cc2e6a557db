// The server list's own rules: reading the list text (wrong types, long
// texts, broken and huge input), the sort orders, the version check, the
// address line's filter and what enter opens, and the download that is
// retried after a growing delay, never on every frame.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "config.h"
#include "harness.h"
#include "http.h"
#include "hud_serverlist.h"
#include "httpserver.h"
#include "log.h"
#include "netclient.h"
#include "serverlist.h"

namespace {

// Checks the server list from text to screen state: parsing into rows, ordering, the address line,
// and the download with its retries. This helper copies the array that serverlist_read allocates
// into a vector and frees it, so tests need not care about ownership; a count of -1 means the text
// was refused and gives an empty vector. The download tests share the global settings and the
// list's own state. They therefore begin with config_defaults, call serverlist_refresh, drive the
// work through serverlist_poll and finish with serverlist_clear.
std::vector<server_entry> read_list(const std::string& text, int* count) {
    server_entry* entries = nullptr;
    *count = serverlist_read(text.data(), text.size(), &entries);
    std::vector<server_entry> out;
    if(*count > 0)
        out.assign(entries, entries + *count);
    free(entries);
    return out;
}

TEST(ServerListRead, FieldsAreReadCutToTheirSizesAndWrongTypesCountAsMissing) {
    int count = 0;
    auto rows = read_list(R"([
        {"players_current": 12.9, "players_max": 32, "name": "Alpha", "map": "hallway", "game_mode": "ctf",
         "identifier": "cbx://16777343:32887", "country": "DE"},
        {"players_current": "12", "players_max": null, "name": 7, "map": ["x"], "game_mode": {"a": 1},
         "identifier": false, "country": 3},
        {"name": "0123456789012345678901234567890123456789", "map": "012345678901234567890123",
         "game_mode": "0123456789", "identifier": "cbx://1234567890123456789012345678901234567890",
         "country": "ABCDE", "players_current": 1e300, "players_max": -1e300},
        "not an object", 5, null, [1, 2]
    ])",
                          &count);
    // Three of the seven elements are objects; the text, the number, the null and the inner array
    // leave no empty rows behind.
    ASSERT_EQ(count, 3) << "elements that are not objects are skipped";
    EXPECT_EQ(rows[0].players_current, 12) << "numbers are truncated";
    EXPECT_EQ(rows[0].players_max, 32);
    EXPECT_STREQ(rows[0].name, "Alpha");
    EXPECT_STREQ(rows[0].map, "hallway");
    EXPECT_STREQ(rows[0].game_mode, "ctf");
    EXPECT_STREQ(rows[0].identifier, "cbx://16777343:32887");
    EXPECT_STREQ(rows[0].country, "DE");
    EXPECT_EQ(rows[0].ping, -1) << "not measured yet";

    // A number written as text, like "12", is not converted; it counts as missing and gives 0.
    EXPECT_EQ(rows[1].players_current, 0);
    EXPECT_EQ(rows[1].players_max, 0);
    for(const char* text : {rows[1].name, rows[1].map, rows[1].game_mode, rows[1].identifier, rows[1].country})
        EXPECT_STREQ(text, "");

    // Each text is cut to its field less the terminating zero: the 40 digits of the name become 31
    // characters, the 24 of the map 20.
    EXPECT_EQ(strlen(rows[2].name), 31u);
    EXPECT_EQ(strlen(rows[2].map), 20u);
    EXPECT_EQ(strlen(rows[2].game_mode), 7u);
    EXPECT_EQ(strlen(rows[2].identifier), 31u);
    EXPECT_STREQ(rows[2].country, "ABC");
    EXPECT_EQ(rows[2].players_current, 2147483647) << "out-of-range numbers stay in range";
    // The lowest int is written as a subtraction because 2147483648 does not fit an int before the
    // minus sign is applied.
    EXPECT_EQ(rows[2].players_max, -2147483647 - 1);
}

TEST(ServerListRead, TextsThatAreNoListAreRefusedWithALogLine) {
    LogCapture log;
    std::string deep(200000, '[');
    // Two kinds of refusal are mixed here: valid JSON that is not an array, such as {} and 42, and
    // text that is not JSON at all, such as the cut string and [1,] with its trailing comma.
    const std::string texts[] = {"", "{}", "\"text\"", "[{\"name\": \"cut", "nonsense", deep, "[1,]", "42"};
    for(const std::string& text : texts) {
        int count = 0;
        read_list(text, &count);
        EXPECT_EQ(count, -1) << text.substr(0, 20);
    }
    EXPECT_TRUE(log.contains("the server list is not a JSON array"));

    int count = 0;
    // Every bracket is closed, so this is valid JSON and an array; its depth alone is the reason
    // to refuse it.
    read_list(std::string(100000, '[') + std::string(100000, ']'), &count);
    EXPECT_EQ(count, -1) << "deep nesting is refused, not followed";
    EXPECT_TRUE(log.contains("nests deeper than"));
    // The name holds 24 opening brackets and an escaped quote. A depth count has to skip texts and
    // must not take the \" for the end of one, or it would go on counting the brackets after it.
    auto rows = read_list(R"([{"name": "[[[[[[[[[[[[[[[[ \" [[[[[[[["}, {"name": "b", "extra": {"a": [1, [2]]}}])", &count);
    ASSERT_EQ(count, 2) << "brackets in texts do not count";
    EXPECT_STREQ(rows[0].name, "[[[[[[[[[[[[[[[[ \" [[[[[[[[");
}

// The largest list a download can bring (a larger one fails the download
// with its own log line).
TEST(ServerListRead, AListAsLargeAsTheDownloadLimitIsReadWhole) {
    std::string text = "[";
    int wanted = 0;
    // An entry is well under 100 bytes, so the last one added and the closing characters still fit
    // below the limit.
    while(text.size() < FETCH_BODY_LIMIT - 100) {
        text += "{\"name\":\"server " + std::to_string(wanted++) + "\",\"players_current\":3,\"map\":\"m\"},";
    }
    // The empty object takes up the trailing comma and is itself a row without fields, hence
    // wanted + 1 below.
    text += "{}]";
    int count = 0;
    auto rows = read_list(text, &count);
    EXPECT_EQ(count, wanted + 1);
    EXPECT_STREQ(rows[7].name, "server 7");
}

TEST(ServerListRead, ALanAnswerIsOneObject) {
    server_entry e;
    const char answer[] = R"({"name":"Practice","players_current":2,"players_max":16,"map":"island","game_mode":"tc"})";
    ASSERT_TRUE(serverlist_read_entry(answer, strlen(answer), &e));
    EXPECT_STREQ(e.name, "Practice");
    EXPECT_EQ(e.players_current, 2);
    EXPECT_EQ(e.players_max, 16);
    EXPECT_STREQ(e.map, "island");
    EXPECT_STREQ(e.game_mode, "tc");
    // HI is what a server answers to a plain ping, so it can turn up where a LAN answer is
    // expected and must be turned down like broken JSON.
    for(const char* bad : {"[]", "HI", "", "{\"name\":", "null"})
        EXPECT_FALSE(serverlist_read_entry(bad, strlen(bad), &e)) << bad;
}

// Builds a row for the ordering and filter tests. Fields not named here are zero, so identifier is
// empty until a test sets it.
server_entry row(const char* name, int players, int ping, const char* country = "US", const char* map = "m",
                 const char* mode = "ctf") {
    server_entry e = {};
    e.players_current = players;
    e.players_max = 32;
    e.ping = ping;
    snprintf(e.name, sizeof(e.name), "%s", name);
    snprintf(e.country, sizeof(e.country), "%s", country);
    snprintf(e.map, sizeof(e.map), "%s", map);
    snprintf(e.game_mode, sizeof(e.game_mode), "%s", mode);
    return e;
}

TEST(ServerListOrder, DefaultOrderIsLanThenPlayersThenPingThenName) {
    struct {
        // In each pair the keys that rank higher are equal, so the one named in why decides. The
        // first pair is the exception: the LAN row wins although its players and ping are both
        // worse.
        server_entry first, second;
        const char* why;
    } cases[] = {
        {row("lan", 0, 500, "LAN"), row("busy", 30, 10), "a LAN server above every internet server"},
        {row("a", 5, 80), row("b", 4, 10), "more players first"},
        {row("a", 5, 10), row("b", 5, 80), "equal players: smaller ping first"},
        {row("a", 5, -1), row("b", 5, 10), "an unmeasured ping sorts before a measured one"},
        {row("alpha", 5, 10), row("Zeta test", 5, 10), "then names, case aside"},
        {row("Alpha", 5, 10), row("alpha", 5, 10), "names equal but for case in byte order"},
    };
    for(auto& c : cases) {
        EXPECT_TRUE(serverlist_before(&c.first, &c.second, SERVERLIST_SORT_DEFAULT, false)) << c.why;
        // The swapped call must be false, which also catches a comparison that answers true both
        // ways and would be no valid order for sorting.
        EXPECT_FALSE(serverlist_before(&c.second, &c.first, SERVERLIST_SORT_DEFAULT, false)) << c.why;
    }
}

TEST(ServerListOrder, ColumnsSortTheirWayAndReverse) {
    // b goes first in each column but ping. There a's 50 comes before b's unmeasured -1, the
    // opposite of the default order, and b being a LAN server does not lift it.
    server_entry a = row("b-name", 3, 50, "US", "zeta", "tc"), b = row("a-name", 9, -1, "LAN", "alpha", "ctf");
    struct {
        int column;
        const server_entry *first, *second;
    } cases[] = {
        {SERVERLIST_SORT_PLAYERS, &b, &a}, {SERVERLIST_SORT_NAME, &b, &a}, {SERVERLIST_SORT_MAP, &b, &a},
        {SERVERLIST_SORT_MODE, &b, &a},    {SERVERLIST_SORT_PING, &a, &b},
    };
    for(auto& c : cases) {
        EXPECT_TRUE(serverlist_before(c.first, c.second, c.column, false)) << c.column;
        EXPECT_TRUE(serverlist_before(c.second, c.first, c.column, true)) << c.column << " reversed";
    }
    // The text columns sort as a reader does: case does not decide.
    server_entry lower = row("alpha", 1, 10, "US", "beach", "ctf"), upper = row("Zeta test", 1, 10, "US", "Cliffs", "TC");
    for(int column : {SERVERLIST_SORT_NAME, SERVERLIST_SORT_MAP, SERVERLIST_SORT_MODE}) {
        EXPECT_TRUE(serverlist_before(&lower, &upper, column, false)) << column;
        EXPECT_TRUE(serverlist_before(&upper, &lower, column, true)) << column << " reversed";
    }
    // Ties in a column fall back to the default order.
    server_entry c = row("same", 3, 20), d = row("same", 3, 40);
    EXPECT_TRUE(serverlist_before(&c, &d, SERVERLIST_SORT_NAME, false));
}

TEST(ServerListVersion, OnlyTheExactTextIsThisVersion) {
    struct {
        const char* body;
        // The expected text is this program's own version, so these cases must change along with
        // it. "v0.1." is there because a comparison over the body's length alone would accept a
        // mere beginning, and the newline shows that nothing is trimmed.
        bool differs;
    } cases[] = {{"v0.1.3", false}, {"v0.1.3\n", true}, {"v0.1.4", true}, {"", true}, {"v0.1.", true}};
    for(auto& c : cases)
        EXPECT_EQ(serverlist_version_differs(c.body, strlen(c.body)), c.differs) << c.body;
}

TEST(ServerListLine, TheAddressLineFiltersUnlessItIsAnAddressOrAPath) {
    server_entry e = row("Night Owls", 3, 20, "US", "Harbour", "ctf");
    snprintf(e.identifier, sizeof(e.identifier), "cbx://127.0.0.1:32887");
    struct {
        const char* text;
        bool active, match;
    } cases[] = {
        {"owl", true, true},          {"HARB", true, true},       {"ctf", true, true},
        {"127.0.0.1", true, true},    {"zebra", true, false},     {"", false, true},
        {"cbx://10.0.0.1", false, false}, {"maps/x.vxl", false, false}, {"x.vxl", false, false},
    };
    for(auto& c : cases) {
        EXPECT_EQ(serverlist_filter_active(c.text), c.active) << c.text;
        // match is compared for filters and for the empty line, which lets each row through. For
        // addresses and paths the column has no meaning.
        if(c.active || !c.text[0]) {
            EXPECT_EQ(serverlist_filter_match(&e, c.text), c.match) << c.text;
        }
    }
}

TEST(ServerListLine, EnterOpensAnAddressOrPathJoinsTheFirstRowOrTriesTheText) {
    struct {
        const char* text;
        const char* first;
        const char* target;
    } cases[] = {
        {"cbx://1.2.3.4:5", "cbx://9.9.9.9:1", "cbx://1.2.3.4:5"},
        {"maps/x.vxl", "cbx://9.9.9.9:1", "maps/x.vxl"},
        {"owl", "cbx://9.9.9.9:1", "cbx://9.9.9.9:1"},
        {"127.0.0.1:32887", nullptr, "cbx://127.0.0.1:32887"},
    };
    for(auto& c : cases) {
        char target[160];
        ASSERT_TRUE(serverlist_submit_target(c.text, c.first, target, sizeof(target))) << c.text;
        EXPECT_STREQ(target, c.target) << c.text;
    }
    char target[16];
    // An empty line opens nothing, even though there is a first row to join.
    EXPECT_FALSE(serverlist_submit_target("", "cbx://9.9.9.9:1", target, sizeof(target)));
}

// Polls as the browser does, every millisecond or so.
bool poll_until(const std::function<bool()>& done, double timeout = HARNESS_TIMEOUT) {
    return wait_until(
        [&] {
            // Polling comes before the check, so done() sees the state that this round produced.
            serverlist_poll();
            return done();
        },
        timeout);
}

TEST(ServerListDownload, AFailingListIsAskedAgainAfterGrowingDelaysAndTheDelayResets) {
    netclient_start();
    // Each request is answered with 503, so the download keeps failing and is asked for again.
    HttpServer master([](const std::string&) { return http_reply(503, "Service Unavailable", ""); });
    ASSERT_TRUE(master.start());
    config_defaults(&settings);
    settings.lan_address[0] = '\0';
    // Set after config_defaults, which would overwrite it, and after the start of the server whose
    // address it takes.
    snprintf(settings.master_host, sizeof(settings.master_host), "%s", master.host().c_str());
    LogCapture log;

    serverlist_refresh();
    EXPECT_TRUE(serverlist_poll()) << "the wait screen shows while the list is awaited";
    // Three requests are needed to have two gaps to compare.
    ASSERT_TRUE(poll_until([&] { return master.times().size() >= 3; })) << master.times().size();
    std::vector<double> t = master.times();
    // Only lower bounds are checked, since a busy machine can lengthen a gap. The 5 percent allows
    // for timer differences, and the second gap must be about twice the first.
    EXPECT_GE(t[1] - t[0], SERVERLIST_RETRY_FIRST * 0.95);
    EXPECT_GE(t[2] - t[1], SERVERLIST_RETRY_FIRST * 2 * 0.95);
    EXPECT_TRUE(serverlist_unavailable(nullptr));
    EXPECT_TRUE(log.contains("server list unavailable"));

    // Opening the browser again starts at once and from the first delay.
    serverlist_refresh();
    EXPECT_FALSE(serverlist_unavailable(nullptr)) << "a fresh start has not failed yet";
    ASSERT_TRUE(poll_until([&] { return serverlist_unavailable(nullptr); }));
    double retry_in = 0;
    serverlist_unavailable(&retry_in);
    // The delay had already doubled before the refresh, so a wait no longer than the first one
    // shows that it was reset.
    EXPECT_LE(retry_in, SERVERLIST_RETRY_FIRST);
    EXPECT_EQ(master.paths().back(), "/serverlist.json");
    serverlist_clear();
}

TEST(ServerListDownload, NoMasterMeansNoRequestAndNoWait) {
    config_defaults(&settings);
    settings.lan_address[0] = '\0';
    serverlist_refresh();
    // With no master set there is nothing to wait for, so the first poll is already false. Having
    // asked nobody is not reported as a failure either.
    EXPECT_FALSE(serverlist_poll());
    EXPECT_FALSE(serverlist_unavailable(nullptr));
    serverlist_clear();
}

// Values a master sets: two servers claiming 2^31-1 players each give a
// saturated total (no overflow), and a text that is no list says why the
// browser is empty.
TEST(ServerListDownload, HugePlayerCountsSaturateAndABrokenListSaysSo) {
    netclient_start();
    std::string body = R"([{"name":"a","players_current":2147483647},{"name":"b","players_current":2147483647}])";
    // The reply reads body by reference, so a later change to it alters what this same server
    // sends. The change is made after the first download has finished.
    HttpServer master([&](const std::string&) { return http_reply(200, "OK", body); });
    ASSERT_TRUE(master.start());
    config_defaults(&settings);
    settings.lan_address[0] = '\0';
    snprintf(settings.master_host, sizeof(settings.master_host), "%s", master.host().c_str());
    serverlist_refresh();
    ASSERT_TRUE(poll_until([] { return !serverlist_poll(); }));
    // The true sum, 4294967294, does not fit an int, so the total stops at the largest one.
    EXPECT_EQ(serverlist_players, 2147483647);
    EXPECT_EQ(serverlist_problem(), nullptr);

    body = R"({"not":"a list"})";
    // A refresh on top of a list that was read well must still report the new problem and not the
    // earlier success.
    serverlist_refresh();
    ASSERT_TRUE(poll_until([] { return !serverlist_poll(); }));
    ASSERT_NE(serverlist_problem(), nullptr);
    EXPECT_STREQ(serverlist_problem(), "The server list could not be read: not a JSON array");
    serverlist_clear();
}

} // namespace
