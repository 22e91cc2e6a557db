#pragma once
// A small HTTP server for tests on 127.0.0.1 (a free port), on a thread of
// its own: it reads each request up to its blank line, records the path
// and the time, and writes back whatever raw bytes the handler returns
// (status line, headers and body, or anything broken), then closes the
// connection. A reply may instead hold the connection open and never
// answer. Every public call may come from any thread.

#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct HttpReply {
    std::string bytes; // written as they are
    bool hold = false; // answer nothing and keep the connection open
};

// "HTTP/1.0 <code> <reason>", a Content-Type and Content-Length, the blank
// line and the body.
HttpReply http_reply(int code, const std::string& reason, const std::string& body,
                     const std::string& type = "application/json");

class HttpServer {
  public:
    explicit HttpServer(std::function<HttpReply(const std::string& path)> handler);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    bool start();
    void stop();
    int port() const { return bound_port; }
    // "http://127.0.0.1:<port><path>"
    std::string url(const std::string& path) const;
    // "127.0.0.1:<port>", as the client's host settings take it.
    std::string host() const;
    // Paths requested so far and the seconds since start() each came at.
    std::vector<std::string> paths();
    std::vector<double> times();
    void set_handler(std::function<HttpReply(const std::string& path)> handler);

  private:
    void loop();
    void serve(int fd);
    double now() const;

    std::function<HttpReply(const std::string&)> handler;
    int listen_fd = -1;
    int bound_port = 0;
    bool stopping = false;
    double start_time = 0;
    std::thread thread;
    std::mutex lock;
    std::vector<std::string> seen_paths;
    std::vector<double> seen_times;
    std::vector<int> held;
};
