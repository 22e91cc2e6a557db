// Random packets for the dispatcher and every message reader. The input is
// a sequence of packets, each a length byte and that many bytes (the last
// one takes what is left), so that map transfers (start, chunks, state)
// can be put together; every reader also reads the whole input once.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "log.h"
#include "map.h"
#include "network.h"
#include "player.h"

template <typename T> static void read_as(const uint8_t* data, size_t size) {
    static T record;
    packet_read(data, size, &record);
}

static void read_every_record(const uint8_t* data, size_t size) {
    read_as<PacketPositionData>(data, size);
    read_as<PacketOrientationData>(data, size);
    read_as<PacketPlayerMotion>(data, size);
    read_as<PacketInputData>(data, size);
    read_as<PacketWeaponInput>(data, size);
    read_as<PacketSetHP>(data, size);
    read_as<PacketHit>(data, size);
    read_as<PacketGrenade>(data, size);
    read_as<PacketSetTool>(data, size);
    read_as<PacketSetColor>(data, size);
    read_as<PacketPlayerInfo>(data, size);
    read_as<PacketMoveObject>(data, size);
    read_as<PacketCreatePlayer>(data, size);
    read_as<PacketBlockAction>(data, size);
    read_as<PacketBlockLine>(data, size);
    read_as<PacketStateData>(data, size);
    read_as<PacketKillAction>(data, size);
    read_as<PacketChatMessage>(data, size);
    read_as<PacketMapStart>(data, size);
    read_as<PacketPlayerLeft>(data, size);
    read_as<PacketTerritoryCapture>(data, size);
    read_as<PacketProgressBar>(data, size);
    read_as<PacketIntelCapture>(data, size);
    read_as<PacketIntelPickup>(data, size);
    read_as<PacketIntelDrop>(data, size);
    read_as<PacketFogColor>(data, size);
    read_as<PacketWeaponReload>(data, size);
    read_as<PacketChangeTeam>(data, size);
    read_as<ChangeWeaponPacket>(data, size);
    read_as<PacketMapCached>(data, size);
    read_as<PacketClientInfo>(data, size);
    read_as<PacketExtensionInfo>(data, size);
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    log_set_quiet(1); // a line per input would cost more than the input
    // The working directory stays (libFuzzer's corpus paths are relative to
    // it); only a stream that inflates to a whole valid map would write a
    // file to its "cache/".
    log_set_level(LOG_FATAL);
    map_init();
    players_clear_all();
    network_init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    read_every_record(data, size);
    size_t offset = 0;
    while(offset < size) {
        size_t length = data[offset++];
        if(length > size - offset)
            length = size - offset;
        // An exact-size copy, so that a read past the packet is caught.
        uint8_t* packet = (uint8_t*)malloc(length ? length : 1);
        for(size_t i = 0; i < length; i++)
            packet[i] = data[offset + i];
        network_dispatch(packet, length);
        free(packet);
        offset += length;
    }
    return 0;
}
