// Whatever a client sends, the practice server survives it: the input is a
// run of messages (id byte, length byte, payload) from one joined player,
// handled as they would arrive, with a tick of the match after them.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "log.h"
#include "map.h"
#include "sv_client.h"
#include "sv_game.h"

static int fuzz_player = -1;
static double fuzz_now = 0.0;

// A flat floor, two bots and one person in the match.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    log_set_quiet(1); // a line per input would cost more than the input
    map_init();
    for(int z = 0; z < map_size_z; z++)
        for(int x = 0; x < map_size_x; x++)
            for(int y = 0; y < 8; y++)
                map_put(x, y, z, 0x406040);
    struct sv_settings settings = {"fuzz", GAMEMODE_CTF, 2, 5};
    sv_game_start(&settings);
    fuzz_player = sv_game_connect();
    sv_players[fuzz_player].ready = true;
    sv_game_join(fuzz_player, 0, 0);
    return 0;
}

// A map change generates or loads a whole map: far too slow per input,
// and not about the bytes.
static bool fuzz_slow(uint8_t id, const uint8_t* payload, size_t length) {
    return id == 17 && length >= 4 && memchr(payload + 2, '/', length - 2) != nullptr;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    size_t at = 0;
    while(at + 2 <= size) {
        uint8_t id = data[at];
        size_t length = data[at + 1];
        at += 2;
        if(length > size - at)
            length = size - at;
        if(!fuzz_slow(id, data + at, length))
            sv_client_receive(fuzz_player, id, data + at, length);
        at += length;
    }
    fuzz_now += 1.0 / 60.0;
    sv_game_tick(fuzz_now, 1.0F / 60.0F);
    if(!sv_players[fuzz_player].used) {
        // Removed by nothing it sent, but keep the person in any case.
        fuzz_player = sv_game_connect();
        sv_players[fuzz_player].ready = true;
        sv_game_join(fuzz_player, 0, 0);
    }
    return 0;
}
