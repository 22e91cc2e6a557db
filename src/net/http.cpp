/*
 * Runs each HTTP GET on a libcurl multi handle of its own that holds a single easy handle, so a
 * poll can move the transfer on without waiting. fetch_start builds and configures the pair, and
 * no traffic flows until fetch_poll drives it. During a poll libcurl calls back into the header
 * and body functions, which fill in the request and its growing buffer. When libcurl reports the
 * end, fetch_finish turns the result code and the collected flags into done or failed. The time
 * limits are shared by all requests and read once, when a request is configured.
 */
#include "http.h"

#include <curl/curl.h>

#include <cstdlib>
#include <cstring>

#include "file.h"
#include "log.h"

struct fetch_transfer {
    CURLM* multi;
    CURL* easy;
    char* buffer; // body bytes, always room for the terminator
    size_t size;
    size_t capacity;
    // Tells a complete answer from a connection that closed in the middle of its headers.
    bool headers_ended; // the blank line after the headers arrived
    bool too_large;
    char error[CURL_ERROR_SIZE];
    // A copy for log messages; libcurl is given the caller's full address.
    char url[256];
};

// Zero at program start, which fetch_configure reads as the default limits.
static struct {
    bool initialised;
    long connect_ms;
    long total_ms;
} fetch;

static void fetch_global_init(void) {
    if(fetch.initialised)
        return;
    curl_global_init(CURL_GLOBAL_DEFAULT);
    fetch.initialised = true;
}

// A transfer already started keeps its limits. A negative value selects the default just as 0
// does.
void fetch_set_timeouts(long connect_ms, long total_ms) {
    fetch.connect_ms = connect_ms;
    fetch.total_ms = total_ms;
}

static bool fetch_buffer_reserve(struct fetch_transfer* t, size_t needed) {
    if(needed <= t->capacity)
        return true;
    // Doubling keeps the number of copies low; a need beyond the double is met exactly. With 65536
    // bytes held and 76385 needed, the buffer becomes 131072.
    size_t capacity = t->capacity * 2 > needed ? t->capacity * 2 : needed;
    char* grown = (char*)realloc(t->buffer, capacity);
    CHECK_ALLOCATION_ERROR(grown);
    t->buffer = grown;
    t->capacity = capacity;
    return true;
}

// Called by libcurl for each piece of the body. The limit is tested before the buffer grows, so a
// refused piece costs no memory; a body of exactly FETCH_BODY_LIMIT bytes still passes.
static size_t fetch_on_body(char* data, size_t size, size_t count, void* user) {
    struct fetch_transfer* t = (struct fetch_transfer*)user;
    size_t length = size * count;
    if(t->size + length > FETCH_BODY_LIMIT) {
        t->too_large = true;
        return 0; // ends the transfer with a write error
    }
    // The extra byte is for the terminator, rewritten after each piece so that a partial body is a
    // valid string too.
    fetch_buffer_reserve(t, t->size + length + 1);
    memcpy(t->buffer + t->size, data, length);
    t->size += length;
    t->buffer[t->size] = '\0';
    return length;
}

// "HTTP/1.0 404 Not Found": the code sits between the first two spaces,
// the reason runs from the second to the end of the line.
static void fetch_read_status_line(struct fetch_request* r, const char* line, size_t length) {
    // libcurl's header data has no terminator, so every search here is bounded by the length.
    const char* end = line + length;
    while(end > line && (end[-1] == '\r' || end[-1] == '\n'))
        end--;
    const char* first = (const char*)memchr(line, ' ', end - line);
    if(!first)
        return;
    const char* second = (const char*)memchr(first + 1, ' ', end - first - 1);
    // Without a reason phrase the code runs to the end of the line, as in "HTTP/1.0 200".
    const char* code_end = second ? second : end;
    int code = 0;
    // Stops after four digits at most, so a long run of digits cannot overflow; "20000" gives
    // 2000, which fetch_finish fails as 300 or above.
    for(const char* c = first + 1; c < code_end && *c >= '0' && *c <= '9' && code < 1000; c++)
        code = code * 10 + (*c - '0');
    r->status_code = code;
    r->reason_phrase[0] = '\0';
    if(second) {
        size_t reason = (size_t)(end - second - 1);
        if(reason >= sizeof(r->reason_phrase))
            reason = sizeof(r->reason_phrase) - 1;
        memcpy(r->reason_phrase, second + 1, reason);
        r->reason_phrase[reason] = '\0';
    }
}

static size_t fetch_on_header(char* data, size_t size, size_t count, void* user) {
    struct fetch_request* r = (struct fetch_request*)user;
    size_t length = size * count;
    if(length >= 5 && !memcmp(data, "HTTP/", 5)) {
        // A new status line starts a new set of headers.
        r->transfer->headers_ended = false;
        fetch_read_status_line(r, data, length);
    } else if((length == 2 && data[0] == '\r' && data[1] == '\n') || (length == 1 && data[0] == '\n')) {
        r->transfer->headers_ended = true;
    }
    // Any other count would make libcurl abort the transfer.
    return length;
}

static bool fetch_url_accepted(const char* url) {
    return !strncmp(url, "http://", 7) || !strncmp(url, "https://", 8);
}

static void fetch_configure(struct fetch_request* r, const char* url) {
    struct fetch_transfer* t = r->transfer;
    CURL* e = t->easy;
    curl_easy_setopt(e, CURLOPT_URL, url);
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
    // An empty proxy name ignores the environment's proxy variables: the
    // request goes to the host the setting names and nowhere else.
    curl_easy_setopt(e, CURLOPT_PROXY, "");
    // Keeps libcurl from using signals for its timeouts, which would affect the whole process.
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_HTTP_VERSION, (long)CURL_HTTP_VERSION_1_0);
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, fetch.connect_ms > 0 ? fetch.connect_ms : FETCH_CONNECT_TIMEOUT_MS);
    curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, fetch.total_ms > 0 ? fetch.total_ms : FETCH_TIMEOUT_MS);
    // Ends the request early when the server announces too large a size; fetch_on_body catches a
    // body whose size was not announced.
    curl_easy_setopt(e, CURLOPT_MAXFILESIZE_LARGE, (curl_off_t)FETCH_BODY_LIMIT);
    curl_easy_setopt(e, CURLOPT_USERAGENT, "Cubeward/v0.1.3");
    // libcurl keeps this pointer and the two callback pointers below, so the request and its
    // transfer must stay at their addresses until fetch_free.
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t->error);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, fetch_on_body);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, t);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, fetch_on_header);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, r);
}

struct fetch_request* fetch_start(const char* url) {
    if(!url || !fetch_url_accepted(url)) {
        log_warn("not fetching '%s': only http:// and https:// addresses are fetched", url ? url : "");
        return nullptr;
    }
    fetch_global_init();
    struct fetch_request* r = (struct fetch_request*)calloc(1, sizeof(*r));
    CHECK_ALLOCATION_ERROR(r);
    r->transfer = (struct fetch_transfer*)calloc(1, sizeof(*r->transfer));
    CHECK_ALLOCATION_ERROR(r->transfer);
    struct fetch_transfer* t = r->transfer;
    buffer_copy_text(t->url, url, sizeof(t->url));
    t->capacity = 65536;
    // Zeroed, so an answer without a body still reads as an empty string.
    t->buffer = (char*)calloc(1, t->capacity);
    CHECK_ALLOCATION_ERROR(t->buffer);
    t->multi = curl_multi_init();
    t->easy = curl_easy_init();
    if(!t->multi || !t->easy) {
        log_error("cannot set up an HTTP transfer for %s", t->url);
        // Works on a half-built request because calloc left the handles not yet made null.
        fetch_free(r);
        return nullptr;
    }
    fetch_configure(r, url);
    curl_multi_add_handle(t->multi, t->easy);
    r->status = FETCH_PENDING;
    return r;
}

static void fetch_fail(struct fetch_request* r, const char* why) {
    r->status = FETCH_FAILED;
    log_warn("HTTP request to %s failed: %s", r->transfer->url, why);
}

// The transfer has ended with `result`: decide done or failed.
static void fetch_finish(struct fetch_request* r, CURLcode result) {
    struct fetch_transfer* t = r->transfer;
    // Set before the verdict, so a failed request also carries what arrived. The buffer still
    // belongs to the transfer: fetch_free releases it, and callers must not.
    r->response_data = t->buffer;
    r->response_size = (int)t->size;
    const char* type = nullptr;
    // The type string belongs to the easy handle, hence the copy.
    if(curl_easy_getinfo(t->easy, CURLINFO_CONTENT_TYPE, &type) == CURLE_OK && type)
        buffer_copy_text(r->content_type, type, sizeof(r->content_type));
    // Tested first: a body stopped by fetch_on_body ends with a plain write error, which would
    // hide the real reason.
    if(t->too_large || result == CURLE_FILESIZE_EXCEEDED) {
        fetch_fail(r, "the answer is larger than the limit");
    } else if(result != CURLE_OK) {
        fetch_fail(r, t->error[0] ? t->error : curl_easy_strerror(result));
    } else if(!t->headers_ended) {
        fetch_fail(r, "the answer's headers never end");
    } else if(r->status_code < 100 || r->status_code >= 300) {
        char why[1100];
        snprintf(why, sizeof(why), "status %i %s", r->status_code, r->reason_phrase);
        fetch_fail(r, why);
    } else {
        r->status = FETCH_DONE;
    }
}

int fetch_poll(struct fetch_request* r) {
    // A settled request returns here, so its outcome is decided and logged only once, however
    // often it is polled.
    if(r->status != FETCH_PENDING)
        return r->status;
    struct fetch_transfer* t = r->transfer;
    int running = 0;
    curl_multi_perform(t->multi, &running);
    int left = 0;
    while(CURLMsg* message = curl_multi_info_read(t->multi, &left)) {
        if(message->msg == CURLMSG_DONE && message->easy_handle == t->easy)
            fetch_finish(r, message->data.result);
    }
    return r->status;
}

void fetch_free(struct fetch_request* r) {
    if(!r)
        return;
    struct fetch_transfer* t = r->transfer;
    if(t) {
        // The easy handle leaves the multi handle before either is cleaned up, the order libcurl
        // requires. This also cuts off a request that is still pending.
        if(t->multi && t->easy)
            curl_multi_remove_handle(t->multi, t->easy);
        if(t->easy)
            curl_easy_cleanup(t->easy);
        if(t->multi)
            curl_multi_cleanup(t->multi);
        free(t->buffer);
        free(t);
    }
    free(r);
}
