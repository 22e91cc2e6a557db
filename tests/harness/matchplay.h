#pragma once
// What the end-to-end tests that play a match share: the scripted server's
// record of one message id, the map transfer that opens a match, and joining
// it with real keys. Main test thread only; the server and client stay the
// caller's.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "harness.h"
#include "packet.h"
#include "testserver.h"

// Every message with this id the client has sent so far, oldest first.
std::vector<TestServerMessage> messages_with(TestServer& server, uint8_t id);

// The messages of record type T that read by its layout.
template <typename T> std::vector<T> messages_read(TestServer& server) {
    std::vector<T> out;
    for(auto& m : messages_with(server, T::id)) {
        T record = {};
        if(packet_read(m.payload.data(), m.payload.size(), &record))
            out.push_back(record);
    }
    return out;
}

// The map `vxl` as the long-form transfer named `name`, in 8 KiB chunks.
std::vector<TestServerAction> match_map(const std::vector<uint8_t>& vxl, const char* name);

// Writes `config` as the client's config.ini, starts the client against the
// server (with `extra` arguments after the address), waits for the map and
// the window, picks team 1 and the rifle with real key presses and waits
// for the join request to reach the server.
::testing::AssertionResult match_join(ClientRun& client, TestServer& server, const std::string& config,
                                      const std::vector<std::string>& extra = {});
