// The HTTP client against a real server on 127.0.0.1: whole bodies of any
// size, failed statuses with their code and reason, broken answers, a
// server that never answers, refused schemes and the body limit.
#include <gtest/gtest.h>

#include <string>

#include "harness.h"
#include "http.h"
#include "httpserver.h"
#include "log.h"

namespace {

// Polls like the frame loop does until the request leaves pending.
int poll_to_end(struct fetch_request* r, double timeout = HARNESS_TIMEOUT) {
    // The wait's own result is dropped: if the time runs out, the status is still FETCH_PENDING
    // and the caller's comparison with FETCH_DONE or FETCH_FAILED reports it.
    wait_until([&] { return fetch_poll(r) != FETCH_PENDING; }, timeout);
    return r->status;
}

struct Http : ::testing::Test {
    void SetUp() override { log_set_quiet(1); }
    // Runs even after a failed ASSERT. The timeouts are set without naming a request, so values
    // left by one test would otherwise carry over into the next.
    void TearDown() override {
        log_set_quiet(0);
        fetch_set_timeouts(0, 0);
    }
};

TEST_F(Http, ABodyLargerThanTheFirstBufferArrivesWholeWithItsHeaders) {
    std::string body;
    // Counting numbers make nearly every stretch of the body different, so a lost, doubled or
    // swapped piece shows in the comparison, which a run of one letter would hide. The loop ends
    // after "35184,", at exactly 200000 bytes.
    for(int k = 0; body.size() < 200000; k++)
        body += std::to_string(k) + ",";
    HttpServer server([&](const std::string&) { return http_reply(200, "OK", body, "text/plain"); });
    ASSERT_TRUE(server.start());
    struct fetch_request* r = fetch_start(server.url("/serverlist.json").c_str());
    ASSERT_NE(r, nullptr);
    // Read before any poll: a started request stays pending until fetch_poll moves it on.
    EXPECT_EQ(r->status, FETCH_PENDING);
    ASSERT_EQ(poll_to_end(r), FETCH_DONE);
    EXPECT_EQ(r->status_code, 200);
    EXPECT_STREQ(r->reason_phrase, "OK");
    EXPECT_STREQ(r->content_type, "text/plain");
    // Has to stop the test on a mismatch, since the next lines index response_data by this size.
    ASSERT_EQ(r->response_size, (int)body.size());
    EXPECT_EQ(std::string(r->response_data, r->response_size), body);
    // The terminator lies just past the counted bytes and is not part of response_size.
    EXPECT_EQ(r->response_data[r->response_size], '\0') << "a text body can be used as a string";
    EXPECT_EQ(server.paths(), std::vector<std::string>{"/serverlist.json"});
    EXPECT_EQ(fetch_poll(r), FETCH_DONE) << "a finished request stays as it is";
    fetch_free(r);
}

TEST_F(Http, StatusesFromThreeHundredOnFailWithTheirCodeAndReason) {
    struct {
        int code;
        const char* reason;
        int status;
    } cases[] = {
        {404, "Not Found", FETCH_FAILED},
        {301, "Moved Permanently", FETCH_FAILED},
        {500, "Internal Server Error", FETCH_FAILED},
        {204, "No Content", FETCH_DONE},
    };
    // c.status is the expected fetch result, c.code the HTTP status. 204 stands for the side below
    // 300, which ends in FETCH_DONE.
    for(auto& c : cases) {
        HttpServer server([&](const std::string&) { return http_reply(c.code, c.reason, "body"); });
        ASSERT_TRUE(server.start());
        struct fetch_request* r = fetch_start(server.url("/x").c_str());
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(poll_to_end(r), c.status) << c.code;
        EXPECT_EQ(r->status_code, c.code);
        EXPECT_STREQ(r->reason_phrase, c.reason);
        fetch_free(r);
    }
}

TEST_F(Http, BrokenAnswersFail) {
    const char* answers[] = {
        "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n",         // no blank line after the headers
        "",                                                        // closed without a word
        "nonsense without any status line at all\r\n\r\nbody",
    };
    for(const char* answer : answers) {
        // The answer goes out as raw text instead of through http_reply, which would build a
        // well-formed one.
        HttpServer server([&](const std::string&) { return HttpReply{answer, false}; });
        ASSERT_TRUE(server.start());
        struct fetch_request* r = fetch_start(server.url("/").c_str());
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(poll_to_end(r), FETCH_FAILED) << answer;
        fetch_free(r);
    }
}

TEST_F(Http, AServerThatNeverAnswersFailsByTheTimeout) {
    // The true in the second field makes the server keep the request unanswered; the other replies
    // here pass false.
    HttpServer server([](const std::string&) { return HttpReply{"", true}; });
    ASSERT_TRUE(server.start());
    fetch_set_timeouts(500, 1000);
    struct fetch_request* r = fetch_start(server.url("/").c_str());
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(poll_to_end(r), FETCH_FAILED);
    // One recorded path tells a timeout while waiting for the answer from a connection that never
    // came about.
    EXPECT_EQ(server.paths().size(), 1u) << "the request was made and left unanswered";
    fetch_free(r);
}

TEST_F(Http, NothingListeningFails) {
    int port;
    {
        // Started only to learn a port number; the end of the block destroys the server, so the
        // fetch below finds no listener there.
        HttpServer gone([](const std::string&) { return HttpReply{}; });
        ASSERT_TRUE(gone.start());
        port = gone.port();
    }
    struct fetch_request* r = fetch_start(("http://127.0.0.1:" + std::to_string(port) + "/").c_str());
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(poll_to_end(r), FETCH_FAILED);
    fetch_free(r);
}

TEST_F(Http, OtherSchemesAreRefusedAtStart) {
    // A refusal is a null return, so there is no request to poll or free. The upper-case HTTP
    // shows that the scheme is matched by case, and the bare address that it may not be left out.
    for(const char* url : {"ftp://127.0.0.1/x", "file:///etc/passwd", "HTTP://127.0.0.1/", "gopher://127.0.0.1/",
                           "127.0.0.1/serverlist.json", ""})
        EXPECT_EQ(fetch_start(url), nullptr) << url;
    EXPECT_EQ(fetch_start(nullptr), nullptr);
    fetch_free(nullptr);
}

TEST_F(Http, ARedirectIsNotFollowed) {
    HttpServer server([](const std::string& path) {
        // Any other path would get a 200, so a further request would show up both in the status
        // and in the path count.
        if(path == "/moved")
            return HttpReply{"HTTP/1.0 302 Found\r\nLocation: file:///etc/passwd\r\n\r\n", false};
        return http_reply(200, "OK", "followed");
    });
    ASSERT_TRUE(server.start());
    struct fetch_request* r = fetch_start(server.url("/moved").c_str());
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(poll_to_end(r), FETCH_FAILED);
    EXPECT_EQ(r->status_code, 302);
    // The 302 itself is the final result: it fails like other statuses from 300 on, and no second
    // request reaches the server.
    EXPECT_EQ(server.paths().size(), 1u);
    fetch_free(r);
}

TEST_F(Http, TheBodyLimitHoldsWithAndWithoutALength) {
    std::string body(FETCH_BODY_LIMIT + 1, 'x');
    for(bool with_length : {true, false}) {
        HttpServer server([&](const std::string&) {
            // With a length the excess can be known from the headers; the raw reply carries none,
            // so it only shows as the bytes come in.
            if(with_length)
                return http_reply(200, "OK", body);
            return HttpReply{"HTTP/1.0 200 OK\r\n\r\n" + body, false};
        });
        ASSERT_TRUE(server.start());
        struct fetch_request* r = fetch_start(server.url("/").c_str());
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(poll_to_end(r), FETCH_FAILED) << with_length;
        fetch_free(r);
    }
    // Exactly the limit is still whole.
    body.pop_back();
    HttpServer server([&](const std::string&) { return http_reply(200, "OK", body); });
    ASSERT_TRUE(server.start());
    struct fetch_request* r = fetch_start(server.url("/").c_str());
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(poll_to_end(r), FETCH_DONE);
    // The limit counts body bytes alone: the headers sent along with a body of exactly this size
    // do not push it over.
    EXPECT_EQ(r->response_size, FETCH_BODY_LIMIT);
    fetch_free(r);
}

} // namespace
