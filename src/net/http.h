#pragma once
// Non-blocking HTTP GET for the server browser: one call starts a request,
// fetch_poll advances it once per frame without ever waiting, and the body
// is kept in memory followed by a NUL byte. Built on libcurl's multi
// interface.
//
// Only http:// and https:// are spoken (redirects are not followed, so no
// other scheme can be reached); the connection has FETCH_CONNECT_TIMEOUT_MS
// and the whole request FETCH_TIMEOUT_MS to finish, and a body over
// FETCH_BODY_LIMIT bytes fails the request: nothing stays pending forever
// and a hostile answer cannot fill the memory. No proxy from the
// environment is used. A failure is logged once with its reason.
//
// Main thread only; each request owns its transfer and buffers.

#include <cstddef>

enum {
    FETCH_PENDING = 0,
    FETCH_DONE = 1,
    FETCH_FAILED = 2,
};

#define FETCH_CONNECT_TIMEOUT_MS 3000
#define FETCH_TIMEOUT_MS 8000
#define FETCH_BODY_LIMIT (4 * 1024 * 1024)

struct fetch_transfer;

// Heap-allocated by fetch_start; the caller owns it until fetch_free.
struct fetch_request {
    int status;              // FETCH_*
    int status_code;         // from the status line; 0 until it is read
    char reason_phrase[1024];
    char content_type[256];  // empty when the answer has none
    // The body, NUL-terminated; valid once done (also after a failure
    // with a status code of 300 or above, as far as it was received).
    char* response_data;
    int response_size;
    struct fetch_transfer* transfer;
};

// Starts a GET; null when the URL does not begin with "http://" or
// "https://" or the transfer cannot be set up. Resolving and connecting
// happen in the polls.
struct fetch_request* fetch_start(const char* url);
// Advances the request without blocking and returns its status. Done means
// a whole answer with a status below 300; anything else that ends it
// (status 300 or above, no end of headers, a timeout, a connection error,
// a body over the limit) is failed.
int fetch_poll(struct fetch_request* request);
// Ends the transfer and releases the request; null is allowed.
void fetch_free(struct fetch_request* request);

// Test hook: other time limits (milliseconds) for requests started from
// now on; 0 restores the defaults.
void fetch_set_timeouts(long connect_ms, long total_ms);
