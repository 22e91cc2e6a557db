/*
 * Picks one message id out of the scripted server's record, packs a map into transfer actions, and
 * takes a real client through joining a match. The join goes stage by stage, and each stage must
 * be observed before the next begins, so a failure names the stage that stalled.
 */
#include "matchplay.h"

#include "testmap.h"

std::vector<TestServerMessage> messages_with(TestServer& server, uint8_t id) {
    std::vector<TestServerMessage> out;
    // messages() hands back a copy made under the server's lock, so this loop cannot race with the
    // server thread adding to the record.
    for(auto& m : server.messages())
        if(m.id == id)
            out.push_back(m);
    return out;
}

std::vector<TestServerAction> match_map(const std::vector<uint8_t>& vxl, const char* name) {
    // The checksum is taken over the uncompressed map, not over the zlib stream that travels in
    // the chunks.
    return testserver_map(testmap_zlib(vxl, 6), 8192, true, testmap_crc32(vxl), name);
}

::testing::AssertionResult match_join(ClientRun& client, TestServer& server, const std::string& config,
                                      const std::vector<std::string>& extra) {
    if(!client.xvfb.ok())
        return ::testing::AssertionFailure() << "no display for the client";
    write_file(client.run.file("config.ini"), config);
    std::vector<std::string> args = {"-cbx://127.0.0.1:" + std::to_string(server.port())};
    args.insert(args.end(), extra.begin(), extra.end());
    if(!client.start(args))
        return ::testing::AssertionFailure() << "the client did not start";
    if(!client.wait_log("map data was [0-9]+ bytes"))
        return ::testing::AssertionFailure() << "no map arrived:\n" << client.log();
    if(!client.find_window())
        return ::testing::AssertionFailure() << "no client window:\n" << client.log();
    if(!client.key("1") || !client.key("1"))
        return ::testing::AssertionFailure() << "xdotool failed";
    if(!server.wait_until([&] { return !messages_with(server, PACKET_PLAYER_INFO).empty(); }, HARNESS_TIMEOUT))
        return ::testing::AssertionFailure() << "no join request:\n" << client.log();
    return ::testing::AssertionSuccess();
}
