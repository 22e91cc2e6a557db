/*
 * Serves canned or deliberately broken HTTP replies to a test over loopback. A background thread
 * polls the listening socket and handles one connection at a time: it reads the request, logs its
 * path and time, asks the current handler for a reply, then sends it or parks the connection. The
 * lock guards the handler, the log and the stop flag, which callers share with that thread. Parked
 * connections need no lock, because stop() touches them only after joining the thread. The port is
 * known once start() has succeeded.
 */
#include "httpserver.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

// Content-Length counts the bytes of the body, so "{}" gives 2.
HttpReply http_reply(int code, const std::string& reason, const std::string& body, const std::string& type) {
    HttpReply r;
    r.bytes = "HTTP/1.0 " + std::to_string(code) + " " + reason + "\r\nContent-Type: " + type +
              "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    return r;
}

HttpServer::HttpServer(std::function<HttpReply(const std::string& path)> h) : handler(std::move(h)) {}

HttpServer::~HttpServer() {
    stop();
}

double HttpServer::now() const {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count() - start_time;
}

bool HttpServer::start() {
    listen_fd = socket(AF_INET, SOCK_STREAM, 0);
    if(listen_fd < 0)
        return false;
    int one = 1;
    setsockopt(listen_fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system choose a free port; getsockname below reads back which one.
    address.sin_port = 0;
    socklen_t length = sizeof(address);
    if(bind(listen_fd, (sockaddr*)&address, sizeof(address)) < 0 || listen(listen_fd, 16) < 0 ||
       getsockname(listen_fd, (sockaddr*)&address, &length) < 0) {
        close(listen_fd);
        listen_fd = -1;
        return false;
    }
    bound_port = ntohs(address.sin_port);
    // now() subtracts start_time, so with zero here the next call returns the raw clock reading,
    // which becomes the origin.
    start_time = 0;
    start_time = now();
    // Started last, since the thread reads the socket and the time origin without the lock.
    thread = std::thread([this] { loop(); });
    return true;
}

// May run again, as it does when the destructor follows an explicit call: a joined thread is no
// longer joinable, and the list and descriptor have been reset.
void HttpServer::stop() {
    {
        std::lock_guard<std::mutex> guard(lock);
        stopping = true;
    }
    if(thread.joinable())
        thread.join();
    for(int fd : held)
        close(fd);
    held.clear();
    if(listen_fd >= 0)
        close(listen_fd);
    listen_fd = -1;
}

std::string HttpServer::url(const std::string& path) const {
    return "http://" + host() + path;
}

std::string HttpServer::host() const {
    return "127.0.0.1:" + std::to_string(bound_port);
}

std::vector<std::string> HttpServer::paths() {
    std::lock_guard<std::mutex> guard(lock);
    return seen_paths;
}

std::vector<double> HttpServer::times() {
    std::lock_guard<std::mutex> guard(lock);
    return seen_times;
}

void HttpServer::set_handler(std::function<HttpReply(const std::string& path)> h) {
    std::lock_guard<std::mutex> guard(lock);
    handler = std::move(h);
}

void HttpServer::loop() {
    for(;;) {
        {
            std::lock_guard<std::mutex> guard(lock);
            if(stopping)
                return;
        }
        // The 10 ms limit bounds how long an idle thread takes to notice the stop flag.
        pollfd p = {listen_fd, POLLIN, 0};
        if(poll(&p, 1, 10) > 0 && (p.revents & POLLIN)) {
            int fd = accept(listen_fd, nullptr, nullptr);
            if(fd >= 0)
                serve(fd);
        }
    }
}

// Reads the request up to its blank line (or until the client gives up).
static std::string read_request(int fd) {
    std::string request;
    char chunk[4096];
    while(request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
        pollfd p = {fd, POLLIN, 0};
        if(poll(&p, 1, 5000) <= 0)
            break;
        ssize_t n = recv(fd, chunk, sizeof(chunk), 0);
        if(n <= 0)
            break;
        request.append(chunk, (size_t)n);
    }
    return request;
}

static void write_all(int fd, const std::string& bytes) {
    size_t sent = 0;
    while(sent < bytes.size()) {
        ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if(n <= 0)
            return;
        sent += (size_t)n;
    }
}

void HttpServer::serve(int fd) {
    std::string request = read_request(fd);
    // "GET <path> HTTP/1.0"
    size_t first = request.find(' ');
    // For "GET /a HTTP/1.0" the spaces are at 3 and 6, so the path is the 2 characters from 4. A
    // request without two spaces is logged with an empty path.
    size_t second = first == std::string::npos ? std::string::npos : request.find(' ', first + 1);
    std::string path = second == std::string::npos ? "" : request.substr(first + 1, second - first - 1);
    std::function<HttpReply(const std::string&)> h;
    {
        std::lock_guard<std::mutex> guard(lock);
        seen_paths.push_back(path);
        seen_times.push_back(now());
        // Copied so that the handler runs without the lock and may itself call set_handler() or
        // paths().
        h = handler;
    }
    HttpReply reply = h ? h(path) : http_reply(404, "Not Found", "");
    if(reply.hold) {
        held.push_back(fd);
        return;
    }
    write_all(fd, reply.bytes);
    shutdown(fd, SHUT_WR);
    close(fd);
}
