// A small local game server for practice and for driving the client by
// hand: it listens on 127.0.0.1, plays a script to every client it accepts
// (see testserver_script in tests/harness/testserver.h for the commands)
// and prints every message a client sends, one line each:
//   <seconds> <packet name> <id> <length> <payload as hex>
//
//   testserver [--port N] [--script FILE] [--seconds N]
//
// Without a script it sends a generated map and a capture-the-flag state.
// The first line printed is "listening on 127.0.0.1:PORT".

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "testserver.h"

static volatile sig_atomic_t stop_requested;

static void on_signal(int) {
    stop_requested = 1;
}

static const char* default_script = "map 1 8 8192 long practice\nstate ctf 0\n";

static bool load_text(const char* path, std::string* out) {
    std::ifstream in(path);
    if(!in)
        return false;
    std::stringstream ss;
    ss << in.rdbuf();
    *out = ss.str();
    return true;
}

static void print_message(const TestServerMessage& m) {
    // The client's messages, named as a client sends them.
    printf("%.3f %s %d %zu ", m.time, packet_sent_name(m.id), m.id, m.payload.size());
    for(uint8_t b : m.payload)
        printf("%02x", b);
    printf("\n");
}

int main(int argc, char** argv) {
    int port = 0;
    double seconds = 0;
    std::string script = default_script;
    for(int i = 1; i + 1 < argc; i += 2) {
        if(!strcmp(argv[i], "--port")) {
            port = atoi(argv[i + 1]);
        } else if(!strcmp(argv[i], "--seconds")) {
            seconds = atof(argv[i + 1]);
        } else if(!strcmp(argv[i], "--script")) {
            if(!load_text(argv[i + 1], &script)) {
                fprintf(stderr, "cannot read %s\n", argv[i + 1]);
                return 1;
            }
        } else {
            fprintf(stderr, "usage: testserver [--port N] [--script FILE] [--seconds N]\n");
            return 1;
        }
    }
    TestServer server;
    std::string error;
    if(!testserver_script(&server, script, &error)) {
        fprintf(stderr, "script %s\n", error.c_str());
        return 1;
    }
    if(!server.start(port)) {
        fprintf(stderr, "cannot listen on 127.0.0.1:%d\n", port);
        return 1;
    }
    signal(SIGINT, on_signal);
    signal(SIGTERM, on_signal);
    printf("listening on 127.0.0.1:%d\n", server.port());
    fflush(stdout);
    size_t printed = 0;
    while(!stop_requested && (seconds <= 0 || server.now() < seconds)) {
        std::vector<TestServerMessage> messages = server.messages();
        for(; printed < messages.size(); printed++)
            print_message(messages[printed]);
        fflush(stdout);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    server.stop();
    return 0;
}
