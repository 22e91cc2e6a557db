// The link against the test server on loopback: address parsing, reasons,
// connecting with the version fallback, disconnects, dispatch of invalid
// ids, the echo and client information replies, and the periodic sends.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <unistd.h>

#include "hud.h"
#include "match.h"
#include "netclient.h"
#include "network.h"
#include "player.h"

namespace {

TEST(NetworkAddress, Parsing) {
    struct {
        const char* text;
        bool ok;
        const char* host;
        int port;
    } cases[] = {
        {"cbx://258:32888", true, "2.1.0.0", 32888},
        {"cbx://127.0.0.1", true, "127.0.0.1", 32887},
        {"cbx://127.0.0.1:1234", true, "127.0.0.1", 1234},
        {"cbx://16777343:32887", true, "127.0.0.1", 32887},
        {"cbx://4294967295", true, "255.255.255.255", 32887},
        {"cbx://0", true, "0.0.0.0", 32887},
        {"join cbx://258", true, "2.1.0.0", 32887}, // found anywhere in the text
        {"-cbx://10.0.0.1:7", true, "10.0.0.1", 7},
        {"cbx://localhost:99", true, "localhost", 99}, // not a number: a host name
        {"127.0.0.1:32887", false, "", 0},
        {"", false, "", 0},
        {"cbx://", false, "", 0},
        {"cbx://:32887", false, "", 0},
        {"cbx://1.2.3.4:", false, "", 0},
        {"cbx://1.2.3.4:port", false, "", 0},
        {"cbx://1.2.3.4:65536", false, "", 0},
        {"cbx://4294967296", false, "", 0}, // more than 32 bits
    };
    for(const auto& c : cases) {
        char host[NETWORK_HOST_SIZE] = "untouched";
        int port = -1;
        // The row is copied into a writable buffer, so a parser that cut the text at the colon
        // would show in the comparison below rather than write into a string literal.
        char text[64];
        snprintf(text, sizeof(text), "%s", c.text);
        EXPECT_EQ(network_identifier_split(text, host, sizeof(host), &port), c.ok) << c.text;
        EXPECT_STREQ(text, c.text) << "the caller's text is not modified";
        // For a failing row the host and port columns are only fillers and are not compared.
        if(!c.ok)
            continue;
        EXPECT_STREQ(host, c.host) << c.text;
        EXPECT_EQ(port, c.port) << c.text;
    }
}

// Eight bytes hold seven characters and the terminating null. The first host has 17 characters and
// must be rejected, not cut short, since a shortened name would be another host; "host" needs five
// bytes and fits.
TEST(NetworkAddress, HostThatDoesNotFitFails) {
    char host[8];
    int port;
    EXPECT_FALSE(network_identifier_split("cbx://averylonghostname", host, sizeof(host), &port));
    EXPECT_TRUE(network_identifier_split("cbx://host", host, sizeof(host), &port));
}

// Codes in the gaps of the table and far beyond its end must give "Unknown". 0xFFFFFFFF matters
// because the code comes from the other side of the link and must not be used as an index
// unchecked.
TEST(NetworkReason, Table) {
    struct {
        uint32_t code;
        const char* text;
    } cases[] = {
        {0, "Unknown"},    {1, "Banned"},  {2, "Connection limit"}, {3, "Wrong protocol"},
        {4, "Server full"}, {5, "Server shutting down"}, {6, "Unknown"}, {7, "Unknown"}, {9, "Unknown"},
        {10, "Kicked"},    {11, "Unknown"}, {0xFFFFFFFF, "Unknown"},
    };
    for(const auto& c : cases)
        EXPECT_STREQ(network_reason(c.code), c.text) << c.code;
}

// With no link, sends are dropped and network_update still returns true: false is kept for the
// loss of a connection, as DisconnectReasonsAreShown checks.
TEST_F(NetworkTest, NothingIsSentOrConnectedWithoutAServer) {
    EXPECT_FALSE(network_connected);
    network_send(PACKET_CHAT_MESSAGE, "x", 1); // dropped, no failure
    network_send_color();
    EXPECT_EQ(network_ping(), 0);
    EXPECT_TRUE(network_update());
    EXPECT_FALSE(network_connect("127.0.0.1:1234")) << "no cbx:// prefix";
}

TEST_F(NetworkTest, ConnectsWithVersion3) {
    ASSERT_TRUE(network_connect(address().c_str()));
    EXPECT_TRUE(network_connected);
    auto events = server.events();
    // Exactly one event shows that version 3 was accepted at the first try; the data of a CONNECT
    // event is the protocol version the client asked for.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, TestServerEvent::CONNECT);
    EXPECT_EQ(events[0].data, 3u);
    EXPECT_GT(network_ping(), 0);
}

TEST_F(NetworkTest, RefusedVersion3RetriesWithVersion4) {
    // The first argument is the version to refuse and the second the reason code, so the client
    // sees code 3, "Wrong protocol", and that reason makes it try again with version 4.
    server.refuse_version(3, 3);
    ASSERT_TRUE(network_connect(address().c_str()));
    EXPECT_TRUE(network_connected);
    EXPECT_STREQ(notice.text, "Wrong protocol");
    auto events = server.events();
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events[0].kind, TestServerEvent::REFUSE);
    EXPECT_EQ(events[0].data, 3u);
    EXPECT_EQ(events.back().kind, TestServerEvent::CONNECT);
    EXPECT_EQ(events.back().data, 4u);
}

TEST_F(NetworkTest, BothVersionsRefusedFails) {
    server.refuse_version(3, 3);
    server.refuse_version(4, 1);
    EXPECT_FALSE(network_connect(address().c_str()));
    EXPECT_FALSE(network_connected);
    // The failure text comes from the last refusal, code 1, while the notice still holds the text
    // of the first one. The two are separate and must not be expected to agree.
    EXPECT_STREQ(network_connect_failure(), "Banned");
    EXPECT_STREQ(notice.text, "Wrong protocol") << "the refusal of version 3 on the way";
}

TEST(NetworkHostName, OnlyNamesALookupCanFind) {
    // Labels are letters, digits and hyphens, and none may be empty, which rules out "a..b" and
    // ".a". The row with \x01 is written as two literals because a hex escape would otherwise take
    // the b as one more digit.
    struct {
        const char* host;
        bool valid;
    } cases[] = {
        {"localhost", true},  {"a-b.example", true}, {"x1.y2.z3", true}, {"", false},
        {"a..b", false},      {".a", false},         {"a b", false},     {"a_b", false},
        {"a\x01" "b", false},   {"host!", false},      {"%s", false},
    };
    for(const auto& c : cases)
        EXPECT_EQ(network_host_name_valid(c.host), c.valid) << c.host;
    // 63 characters is the longest label that passes; one more fails.
    std::string label(63, 'a');
    EXPECT_TRUE(network_host_name_valid(label.c_str()));
    EXPECT_FALSE(network_host_name_valid((label + "a").c_str())) << "a label of 64";
    std::string name;
    // Each pass adds four characters, so the loop stops at 256. The labels have three characters
    // each, so the rule on label length is not what rejects the name.
    while(name.size() < 254)
        name += "abc.";
    EXPECT_FALSE(network_host_name_valid(name.c_str())) << "longer than 253";
}

// The join moves on with the frames: starting returns at once, every step
// is one network_update, and each way it ends says why.
TEST_F(NetworkTest, AJoinRunsFrameByFrameAndSaysWhyItFailed) {
    ASSERT_TRUE(network_connect_start(address().c_str()));
    EXPECT_EQ(network_connect_phase(), NETWORK_JOIN_WAITING) << "a dotted address needs no lookup";
    ASSERT_TRUE(pump_until([] { return network_connect_phase() == NETWORK_JOIN_JOINED; }, 10));
    EXPECT_TRUE(network_connected);
    network_disconnect();
    EXPECT_EQ(network_connect_phase(), NETWORK_JOIN_IDLE);

    // A name goes through the lookup thread (the hosts file answers it).
    std::string by_name = "cbx://localhost:" + std::to_string(server.port());
    ASSERT_TRUE(network_connect_start(by_name.c_str()));
    // A name starts in RESOLVING where a dotted address starts in WAITING. The phase moves on in
    // network_update, so a quick answer from the lookup thread does not disturb this check.
    EXPECT_EQ(network_connect_phase(), NETWORK_JOIN_RESOLVING);
    ASSERT_TRUE(pump_until([] { return network_connect_phase() == NETWORK_JOIN_JOINED; }, 10));
    network_disconnect();
    ASSERT_TRUE(server.wait_until([&] { return server.events().back().kind == TestServerEvent::DISCONNECT; }, 5));

    // Names that cannot be looked up fail without a lookup.
    std::string bad = "cbx://" + std::string(64, 'x') + ".invalid";
    EXPECT_FALSE(network_connect_start(bad.c_str()));
    EXPECT_EQ(network_connect_phase(), NETWORK_JOIN_FAILED);
    EXPECT_STREQ(network_connect_failure(), "Name not found");
    EXPECT_FALSE(network_connect_start("127.0.0.1:1234"));
    EXPECT_STREQ(network_connect_failure(), "Not a server address");

    // Kicked while joining: the server's reason, nothing left connected.
    server.run({testserver_disconnect(10)});
    ASSERT_TRUE(network_connect_start(address().c_str()));
    ASSERT_TRUE(pump_until([] { return network_connect_phase() == NETWORK_JOIN_FAILED; }, 10));
    EXPECT_STREQ(network_connect_failure(), "Kicked");
    EXPECT_FALSE(network_connected);
}

TEST_F(NetworkTest, CancelEndsAJoinAtOnceInEveryPhase) {
    // Nothing answers on the port of a stopped server.
    std::string silent = address();
    server.stop();
    ASSERT_TRUE(network_connect_start(silent.c_str()));
    EXPECT_EQ(network_connect_phase(), NETWORK_JOIN_WAITING);
    network_connect_cancel();
    EXPECT_EQ(network_connect_phase(), NETWORK_JOIN_IDLE);
    EXPECT_FALSE(network_connected);
    network_update(); // nothing left to move on

    std::string by_name = "cbx://localhost:1";
    // No network_update runs between the start and the cancel, so the join has not taken in the
    // lookup's answer yet. The answer may still come from the thread afterwards and must not
    // revive the join.
    ASSERT_TRUE(network_connect_start(by_name.c_str()));
    network_connect_cancel();
    EXPECT_EQ(network_connect_phase(), NETWORK_JOIN_IDLE);
    pump_for(0.05); // the lookup's late answer reaches nobody
    EXPECT_EQ(network_connect_phase(), NETWORK_JOIN_IDLE);
}

TEST_F(NetworkTest, CancelAfterTheConnectTellsTheServer) {
    server.run({testserver_wait(5.0)});
    ASSERT_TRUE(network_connect_start(address().c_str()));
    // In JOINING the link is already up although the join is not finished, so network_connected is
    // set. A cancel here has to close a real connection, unlike one in WAITING or RESOLVING, and
    // the server must hear of it.
    ASSERT_TRUE(pump_until([] { return network_connect_phase() == NETWORK_JOIN_JOINING; }, 10));
    EXPECT_TRUE(network_connected);
    network_connect_cancel();
    EXPECT_FALSE(network_connected);
    // The server's thread may not have noted the connect yet: no events at all is no disconnect.
    EXPECT_TRUE(server.wait_until(
        [&] {
            auto events = server.events();
            return !events.empty() && events.back().kind == TestServerEvent::DISCONNECT;
        },
        10));
}

// The level of the first log line that holds `needle`, or "" when none.
std::string log_level_of(LogCapture& log, const std::string& needle) {
    std::string text = log.text();
    size_t at = text.find(needle);
    if(at == std::string::npos)
        return "";
    size_t start = text.rfind('\n', at);
    // With no line break before the needle it stands on the first line, which starts at 0;
    // otherwise the line starts one past the break.
    start = start == std::string::npos ? 0 : start + 1;
    // "date time LEVEL file:line: text"
    std::string head = text.substr(start, at - start);
    for(const char* level : {"TRACE", "DEBUG", "INFO", "WARN", "ERROR", "FATAL"})
        if(head.find(std::string(" ") + level + " ") != std::string::npos)
            return level;
    return "?";
}

TEST_F(NetworkTest, DisconnectReasonsAreShown) {
    struct {
        uint32_t code;
        const char* text;
    } cases[] = {{0, "Unknown"}, {7, "Unknown"}, {10, "Kicked"}, {11, "Unknown"}, {4, "Server full"},
                 {5, "Server shutting down"}};
    for(const auto& c : cases) {
        // A new capture for each row keeps the line of an earlier disconnect from satisfying the
        // checks of this one.
        LogCapture log;
        ASSERT_TRUE(network_connect(address().c_str())) << c.code;
        server.run({testserver_disconnect(c.code)});
        bool lost = false;
        // This loop is written out because the return value of network_update is under test. The
        // loop ends right after the call that clears network_connected, so lost holds the result
        // of exactly that call. 5000 rounds of 1 ms give the disconnect at least 5 seconds to
        // arrive.
        for(int i = 0; i < 5000 && network_connected; i++) {
            lost = !network_update();
            usleep(1000);
        }
        EXPECT_TRUE(lost) << "network_update reports the disconnect";
        EXPECT_FALSE(network_connected);
        EXPECT_FALSE(network_logged_in);
        EXPECT_STREQ(notice.text, c.text) << c.code;
        EXPECT_STREQ(network_disconnect_reason(), c.text) << c.code;
        EXPECT_EQ(notice.duration, 10.0f);
        EXPECT_TRUE(log.contains(std::string("server disconnected! reason: ") + c.text)) << c.code;
        EXPECT_EQ(log_level_of(log, "server disconnected!"), "INFO") << "how a match ends, not a fault";
        EXPECT_EQ(hud_active, &hud_serverlist);
        // The server has closed the old connection before the next one.
        ASSERT_TRUE(server.wait_until([&] { return server.events().back().kind == TestServerEvent::DISCONNECT; }, 5));
    }
}

// Pumps the link the way the frame loop does until it ends; true when it did
// within the time.
bool pump_until_lost(double seconds) {
    return pump_until([] { return !network_connected; }, seconds);
}

TEST_F(NetworkTest, AServerThatVanishesTimesOutWithItsOwnReason) {
    ASSERT_TRUE(network_connect(address().c_str()));
    LogCapture log;
    server.stop(); // gone without a word, as a crashed server or a cut cable
    // The limit of 60 seconds is twice the longest time ENet is expected to take, so a slow
    // machine does not fail the test.
    ASSERT_TRUE(pump_until_lost(60)) << "ENet gives up after 5 to 30 s";
    EXPECT_STREQ(notice.text, NETWORK_REASON_TIMEOUT);
    EXPECT_STREQ(network_disconnect_reason(), "Connection timed out");
    EXPECT_TRUE(log.contains("server disconnected! reason: Connection timed out"));
    EXPECT_EQ(hud_active, &hud_serverlist);
}

TEST_F(NetworkTest, AQuietServersOwnDisconnectIsNoTimeout) {
    // Seconds without a message, then a disconnect without a reason: the
    // link was alive all along (ENet's pings were answered).
    ASSERT_TRUE(network_connect(address().c_str()));
    // ENet reports a timed out peer as a disconnect whose data is 0, the same value the server
    // sends here. The code alone therefore cannot tell the two apart, and the client must not call
    // every 0 a timeout.
    server.run({testserver_wait(3.0), testserver_disconnect(0)});
    ASSERT_TRUE(pump_until_lost(20));
    EXPECT_STREQ(network_disconnect_reason(), "Unknown");
}

// The protocol version of the connection the server accepted last.
uint32_t accepted_version(TestServer& server) {
    uint32_t version = 0;
    for(const auto& e : server.events())
        if(e.kind == TestServerEvent::CONNECT)
            version = e.data;
    return version;
}

// A server sends its disconnect again when the client's acknowledgement
// crosses the retransmission; the copy can arrive while the client is
// connecting again, and must not end that attempt.
TEST_F(NetworkTest, ARepeatedRefusalDoesNotEndTheVersion4Attempt) {
    server.refuse_version(3, 3);
    // The copy of the version 3 refusal falls into the version 4 attempt. If the client took it
    // for an answer to the new attempt, the connect would fail although the server accepts version
    // 4.
    server.repeat_last_disconnect();
    LogCapture log;
    ASSERT_TRUE(network_connect(address().c_str()));
    EXPECT_EQ(accepted_version(server), 4u);
    EXPECT_STREQ(notice.text, "Wrong protocol");
    EXPECT_FALSE(log.contains("no response")) << log.text();
}

TEST_F(NetworkTest, ARepeatedKickDoesNotEndTheReconnect) {
    ASSERT_TRUE(network_connect(address().c_str()));
    server.run({testserver_disconnect(10)});
    ASSERT_TRUE(pump_until([] { return !network_connected; }, 10));
    // The server must have finished the kick before it is told to repeat its last disconnect;
    // otherwise there might be none to repeat yet.
    ASSERT_TRUE(server.wait_until([&] { return server.events().back().kind == TestServerEvent::DISCONNECT; }, 10));
    server.repeat_last_disconnect();
    LogCapture log;
    ASSERT_TRUE(network_connect(address().c_str()));
    // Version 3 shows that the first attempt went through. Had the repeated kick ended it, the
    // client would have failed or gone on to version 4.
    EXPECT_EQ(accepted_version(server), 3u);
    EXPECT_FALSE(log.contains("no response")) << log.text();
}

TEST_F(NetworkTest, InvalidIdsAreLoggedAndDroppedWithTheLinkKept) {
    ASSERT_TRUE(network_connect(address().c_str()));
    LogCapture log;
    uint8_t payload[5] = {1, 2, 3, 4, 5};
    // The echo request goes last as a marker: messages are handled in order, so once its reply is
    // in, the three invalid ids have been dealt with. The reply also proves that the link still
    // works after them. The logged length leaves out the id byte, so id 200 with no payload is
    // logged as length 0.
    server.run({testserver_send(29, payload, 2), testserver_send(32, payload, 5), testserver_send(200, payload, 0),
                testserver_send(PACKET_ECHO_REQUEST, payload, 3)});
    ASSERT_TRUE(pump_until([&] { return !sent(PACKET_ECHO_REPLY).empty(); }, 5));
    EXPECT_TRUE(network_connected);
    EXPECT_TRUE(log.contains("Invalid packet id 29, length: 2"));
    EXPECT_TRUE(log.contains("Invalid packet id 32, length: 5"));
    EXPECT_TRUE(log.contains("Invalid packet id 200, length: 0"));
}

// Protocol extensions ---------------------------------------------------------

const std::vector<uint8_t> CLIENT_EXTENSIONS = {2, PACKET_EXTENSION_CHAT_TYPES, 1, PACKET_EXTENSION_KICK_REASON, 1};

TEST_F(NetworkTest, ExtensionListsAreAnsweredWithTheClientsOwnList) {
    ASSERT_TRUE(network_connect(address().c_str()));
    LogCapture log;
    // What a server met in the field offers; an extension nobody here
    // speaks; an empty list.
    server.run({testserver_extensions({{PACKET_EXTENSION_CHAT_TYPES, 1}, {PACKET_EXTENSION_KICK_REASON, 1}}),
                testserver_extensions({{201, 3}}), testserver_extensions({})});
    // Each list gets its own answer, the empty one and the one with an unknown id included, and
    // the answer does not depend on what was offered.
    ASSERT_TRUE(pump_until([&] { return sent(PACKET_EXTENSION_INFO).size() == 3; }, 5));
    for(const TestServerMessage& m : sent(PACKET_EXTENSION_INFO))
        EXPECT_EQ(m.payload, CLIENT_EXTENSIONS);
    // The offers come from the first list and still hold after the two that followed, so a later
    // list, even an empty one, does not take back earlier offers.
    EXPECT_TRUE(network_extension_offered(PACKET_EXTENSION_KICK_REASON));
    EXPECT_TRUE(network_extension_offered(PACKET_EXTENSION_CHAT_TYPES));
    EXPECT_FALSE(network_extension_offered(195));
    EXPECT_FALSE(log.contains("Invalid packet id")) << log.text();
    // The spaces match the level column of a log line, not a word inside a message.
    EXPECT_FALSE(log.contains(" WARN ")) << "an unknown extension is no fault: " << log.text();
    EXPECT_FALSE(log.contains(" ERROR ")) << log.text();

    // The next connection starts with nothing offered.
    network_disconnect();
    ASSERT_TRUE(network_connect(address().c_str()));
    EXPECT_FALSE(network_extension_offered(PACKET_EXTENSION_KICK_REASON));
}

TEST_F(NetworkTest, ADamagedExtensionListWarnsOnceAndIsNotAnswered) {
    ASSERT_TRUE(network_connect(address().c_str()));
    LogCapture log;
    // A count of 3 needs 1 + 3 * 2 = 7 bytes, but only 5 are there. The second list needs 3 bytes
    // and has 2, and the third has not even a count.
    std::vector<uint8_t> count_past_end = {3, PACKET_EXTENSION_CHAT_TYPES, 1, PACKET_EXTENSION_KICK_REASON, 1};
    std::vector<uint8_t> half_pair = {1, PACKET_EXTENSION_KICK_REASON};
    server.run({testserver_send(PACKET_EXTENSION_INFO, count_past_end.data(), count_past_end.size()),
                testserver_send(PACKET_EXTENSION_INFO, half_pair.data(), half_pair.size()),
                testserver_send(PACKET_EXTENSION_INFO, nullptr, 0),
                testserver_send(PACKET_ECHO_REQUEST, nullptr, 0)});
    // The echo comes last: once it is answered, the lists were handled.
    ASSERT_TRUE(pump_until([&] { return !sent(PACKET_ECHO_REPLY).empty(); }, 5));
    EXPECT_TRUE(sent(PACKET_EXTENSION_INFO).empty());
    // The first damaged list holds a complete kick reason pair, yet it does not count: a damaged
    // list is dropped as a whole, not read up to the fault.
    EXPECT_FALSE(network_extension_offered(PACKET_EXTENSION_KICK_REASON));
    std::string text = log.text();
    const std::string warning = "PacketExtensionInfo of 5 bytes is damaged";
    size_t first = text.find(warning);
    EXPECT_NE(first, std::string::npos) << text;
    // The search goes on behind the first warning and leaves out the byte count, so a warning
    // about either of the other two lists would be found as well.
    EXPECT_EQ(text.find("is damaged", first + warning.size()), std::string::npos) << "warned once: " << text;
    EXPECT_TRUE(network_connected);
}

// Kicks and a shutdown; a reason line from id 255 counts only from a server
// that offered kick reasons, and only for a kick.
TEST_F(NetworkTest, AKickShowsTheReasonTheServerSentJustBefore) {
    struct {
        bool offered;
        uint32_t code;
        const char* text;
    } cases[] = {
        {true, 10, "Kicked: griefing the spawn"},
        {false, 10, "Kicked"},
        {true, 5, "Server shutting down"},
    };
    for(const auto& c : cases) {
        LogCapture log;
        ASSERT_TRUE(network_connect(address().c_str()));
        // The order matters: the offer must reach the client before the chat line for the line to
        // count as a reason, and the line must come before the disconnect it explains. In the
        // second row the offer is missing and the text stays "Kicked"; in the third the code is no
        // kick, so the line is ignored despite the offer.
        std::vector<TestServerAction> kick;
        if(c.offered)
            kick.push_back(testserver_extensions({{PACKET_EXTENSION_KICK_REASON, 1}}));
        kick.push_back(testserver_chat(255, CHAT_KIND_SYSTEM, "griefing the spawn"));
        kick.push_back(testserver_disconnect(c.code));
        server.run(kick);
        ASSERT_TRUE(pump_until([] { return !network_connected; }, 10));
        EXPECT_STREQ(network_disconnect_reason(), c.text);
        EXPECT_STREQ(notice.text, c.text);
        EXPECT_TRUE(log.contains(std::string("server disconnected! reason: ") + c.text)) << log.text();
        EXPECT_EQ(log_level_of(log, "server disconnected!"), "INFO");
        ASSERT_TRUE(server.wait_until([&] { return server.events().back().kind == TestServerEvent::DISCONNECT; }, 5));
    }
}

TEST_F(NetworkTest, EchoAndClientInfoAreAnsweredByteForByte) {
    ASSERT_TRUE(network_connect(address().c_str()));
    // The zero at the front would cut the reply to nothing if the payload were handled as a
    // string, and 0xFF and 0x80 would show a change of sign or encoding.
    std::vector<uint8_t> echo = {0, 1, 2, 0xFF, 0x80, 'e', 'c', 'h', 'o'};
    server.run({testserver_send(PACKET_ECHO_REQUEST, echo.data(), echo.size()),
                testserver_send(PACKET_ECHO_REQUEST, nullptr, 0),
                testserver_send(PACKET_CLIENT_INFO_REQUEST, nullptr, 0)});
    // Both echo replies are awaited because a request without a payload must be answered too, with
    // an empty reply, and the replies are compared in the order of the requests.
    ASSERT_TRUE(pump_until([&] { return sent(PACKET_ECHO_REPLY).size() == 2 && !sent(PACKET_CLIENT_INFO).empty(); }, 5));
    auto replies = sent(PACKET_ECHO_REPLY);
    EXPECT_EQ(replies[0].payload, echo);
    EXPECT_TRUE(replies[1].payload.empty());
    std::vector<uint8_t> info = {0x43, 0, 1, 3};
    const char* text = "Cubeward (Linux)";
    // The text follows the four leading bytes without a terminating null, since strlen does not
    // count it.
    info.insert(info.end(), text, text + strlen(text));
    EXPECT_EQ(sent(PACKET_CLIENT_INFO)[0].payload, info);
}

TEST_F(NetworkTest, LongEchoRequestIsNotEchoed) {
    ASSERT_TRUE(network_connect(address().c_str()));
    std::vector<uint8_t> big(600, 7);
    // The request that is too long goes first, so its reply, if there were one, would come before
    // the one awaited. The 511 bytes of the second are still echoed in full.
    server.run({testserver_send(PACKET_ECHO_REQUEST, big.data(), big.size()),
                testserver_send(PACKET_ECHO_REQUEST, big.data(), 511)});
    ASSERT_TRUE(pump_until([&] { return !sent(PACKET_ECHO_REPLY).empty(); }, 5));
    // A short extra time lets an unwanted second reply arrive before the count is checked.
    pump_for(0.1);
    ASSERT_EQ(sent(PACKET_ECHO_REPLY).size(), 1u);
    EXPECT_EQ(sent(PACKET_ECHO_REPLY)[0].payload.size(), 511u);
}

// Puts a connected client into the state of a player in the game without a map or a spawn from the
// server, so the tests see just the sends that depend on that state.
class NetworkStateTest : public NetworkTest {
  protected:
    // A failed ASSERT in here leaves only this helper, not the calling test, which then goes on
    // with a player that was not set up.
    void log_in(uint8_t team) {
        ASSERT_TRUE(network_connect(address().c_str()));
        // Slot 5 turns up again as the first byte of the payloads that the tests below compare.
        local_player_id = 5;
        struct player* p = &players[5];
        p->connected = 1;
        p->alive = 1;
        p->team = team;
        p->pos = {100.0f, 40.0f, 200.0f};
        p->orientation = {0.0f, 0.0f, 1.0f};
        network_logged_in = 1; // what spawning the local player does
        // Whatever the client sent while connecting is forgotten, so the tests count only what
        // follows the login.
        server.clear_messages();
    }
};

TEST_F(NetworkStateTest, SpectatorSendsNothingPeriodic) {
    log_in(TEAM_SPECTATORS);
    struct player* p = &players[5];
    // Input, buttons and tool are all changed, so each would be sent for a player in a team. The
    // 1.3 seconds are longer than the one second between positions, so a position would have been
    // due too.
    p->input = INPUT_UP | INPUT_JUMP;
    p->buttons = BUTTON_PRIMARY;
    p->held_item = ITEM_SPADE;
    pump_for(1.3);
    for(uint8_t id : {PACKET_POSITION_DATA, PACKET_ORIENTATION_DATA, PACKET_INPUT_DATA, PACKET_WEAPON_INPUT,
                      PACKET_SET_TOOL})
        EXPECT_TRUE(sent(id).empty()) << packet_name(id);
}

TEST_F(NetworkStateTest, NothingPeriodicBeforeLogin) {
    ASSERT_TRUE(network_connect(address().c_str()));
    players[0].team = TEAM_FIRST;
    players[0].input = INPUT_UP;
    pump_for(0.5);
    // Being connected is not enough for the periodic sends; they wait for network_logged_in, which
    // log_in sets by hand.
    EXPECT_TRUE(server.messages().empty());
}

TEST_F(NetworkStateTest, OrientationAtMost20PerSecondAndPositionOncePerSecond) {
    log_in(TEAM_FIRST);
    double start = server.now();
    pump_for(2.2);
    // The condition is never true, so this simply pumps for the full 0.05 seconds and its result
    // does not matter.
    pump_until([] { return false; }, 0.05); // let the last sends arrive
    double span = server.now() - start;
    auto orientation = sent(PACKET_ORIENTATION_DATA);
    auto position = sent(PACKET_POSITION_DATA);
    // The bounds follow the measured time, not the planned one. For a span of 2.25 s they allow at
    // most 45 + 1 = 46 orientations and 2 + 1 = 3 positions, where the extra one is a send right
    // at the start. The lower bound of half the rate, here 22, leaves room for slow frames.
    EXPECT_LE(orientation.size(), (size_t)(span * 20) + 1);
    EXPECT_GE(orientation.size(), (size_t)(span * 10)) << "orientation goes out regularly";
    EXPECT_LE(position.size(), (size_t)span + 1);
    EXPECT_GE(position.size(), 2u);
    // In map axes: world (100, 40, 200) -> (100, 200, 23); look (0, 0, 1) -> (0, 1, 0).
    PacketPositionData pos;
    ASSERT_TRUE(packet_read(position[0].payload.data(), position[0].payload.size(), &pos));
    EXPECT_EQ(pos.pos.x, 100.0f);
    EXPECT_EQ(pos.pos.y, 200.0f);
    // World height runs up and map z runs down, so 40 becomes 63 - 40 = 23, while world z becomes
    // map y.
    EXPECT_EQ(pos.pos.z, 23.0f);
    PacketOrientationData look;
    ASSERT_TRUE(packet_read(orientation[0].payload.data(), orientation[0].payload.size(), &look));
    // A direction changes axes like a position but gets no offset: a height part of 0 stays 0 and
    // does not become 63.
    EXPECT_EQ(look.orientation.y, 1.0f);
    EXPECT_EQ(look.orientation.z, 0.0f);
}

TEST_F(NetworkStateTest, ChangesAreSentOnceEach) {
    log_in(TEAM_SECOND);
    struct player* p = &players[5];
    // The first sends after the login go out here and are then cleared, so the counts below hold
    // only what the changes cause.
    pump_for(0.1);
    server.clear_messages();
    p->input = INPUT_UP | INPUT_SPRINT;
    // The extra bit 0x80 is no button the server should see: the payload checked below holds
    // BUTTON_SECONDARY alone.
    p->buttons = BUTTON_SECONDARY | 0x80;
    p->held_item = ITEM_GRENADE;
    pump_until([&] { return !sent(PACKET_SET_TOOL).empty(); }, 5);
    // The values stay as they are for another 0.2 seconds; a client that sent its state every
    // frame instead of on a change would show more than one message of a kind.
    pump_for(0.2);
    ASSERT_EQ(sent(PACKET_INPUT_DATA).size(), 1u);
    EXPECT_EQ(sent(PACKET_INPUT_DATA)[0].payload, (std::vector<uint8_t>{5, INPUT_UP | INPUT_SPRINT}));
    ASSERT_EQ(sent(PACKET_WEAPON_INPUT).size(), 1u);
    EXPECT_EQ(sent(PACKET_WEAPON_INPUT)[0].payload, (std::vector<uint8_t>{5, BUTTON_SECONDARY}));
    ASSERT_EQ(sent(PACKET_SET_TOOL).size(), 1u);
    EXPECT_EQ(sent(PACKET_SET_TOOL)[0].payload, (std::vector<uint8_t>{5, ITEM_GRENADE}));
}

TEST_F(NetworkStateTest, ColourAndDisconnect) {
    log_in(TEAM_FIRST);
    players[5].block_color = {10, 20, 30};
    network_send_color();
    ASSERT_TRUE(pump_until([&] { return !sent(PACKET_SET_COLOR).empty(); }, 5));
    // After the player's id the three colour parts go out in the reverse order of block_color: 10,
    // 20, 30 is sent as 30, 20, 10.
    EXPECT_EQ(sent(PACKET_SET_COLOR)[0].payload, (std::vector<uint8_t>{5, 30, 20, 10}));
    network_disconnect();
    // Both flags are cleared as soon as the call returns, while the server learns of it only over
    // the link and has to be waited for.
    EXPECT_FALSE(network_connected);
    EXPECT_FALSE(network_logged_in);
    EXPECT_TRUE(server.wait_until(
        [&] {
            for(auto& e : server.events())
                if(e.kind == TestServerEvent::DISCONNECT)
                    return true;
            return false;
        },
        5));
    network_disconnect(); // nothing when not connected
}

// Feeds packets straight into the dispatcher without a link. For nearly all ids the check is only
// that handling a short or senseless payload does not crash, so a new handler must check its
// length before it reads.
TEST(NetworkDispatch, EveryIdAndLengthIsSurvived) {
    netclient_start();
    LogCapture log;
    uint8_t packet[64];
    for(int id = 0; id < 256; id++) {
        if(id == PACKET_STATE_DATA || id == PACKET_MAP_START)
            continue; // these do map work; their own tests cover them
        // The lengths run 1, 8, 15 and so on to 64, from the id byte alone to the full buffer.
        for(size_t length = 1; length <= sizeof(packet); length += 7) {
            // The buffer is filled anew for each call, so every handler gets the same bytes
            // whatever an earlier one did to them.
            memset(packet, 0xA5, sizeof(packet));
            packet[0] = (uint8_t)id;
            network_dispatch(packet, length);
        }
    }
    // A packet of length 0 has not even an id, so the dispatcher must look at the length before
    // the first byte.
    network_dispatch(packet, 0);
    EXPECT_TRUE(log.contains("Unexpected ShortPlayerDataPacket"));
    // This comes from the one-byte packet with id 34: the logged length counts the payload without
    // the id.
    EXPECT_TRUE(log.contains("Invalid packet id 34, length: 0"));
}

} // namespace
