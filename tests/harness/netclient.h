#pragma once
// The in-process client side of network tests: the network module started
// once, a private working directory (for "cache/"), a test server on
// loopback, a log capture, and a pump that runs network_update while
// waiting for something.

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>

#include "harness.h"
#include "testserver.h"

// Everything the log writes while it lives (the file output of the logger).
struct LogCapture {
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;
    std::string text();
    bool contains(const std::string& needle) { return text().find(needle) != std::string::npos; }
    FILE* file;
};

// The map store, player table and network module, started once per process.
void netclient_start();

// Runs network_update about every millisecond until cond holds; false when
// `seconds` pass first.
bool pump_until(const std::function<bool()>& cond, double seconds);
// Runs network_update for that long.
void pump_for(double seconds);

class NetworkTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite();
    void SetUp() override;
    void TearDown() override;
    std::string address() const;
    // Messages the server got from the client with this id.
    std::vector<TestServerMessage> sent(uint8_t id);

    TempDir dir;
    std::string previous_dir;
    TestServer server;
};
