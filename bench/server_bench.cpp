// One tick of the practice server with a full match: 32 players, 28 of
// them bots, on a generated hilly map, after the match has run for a
// while (bots spread out, fighting, digging). Compare the time per tick
// with the tick interval of 1/60 s (16.7 ms).

#include <benchmark/benchmark.h>

#include "map.h"
#include "sv_game.h"
#include "sv_map.h"

namespace {

const float DT = 1.0F / 60.0F;

struct Match {
    double now = 0.0;
    Match() {
        map_init();
        sv_map_generate(1);
        struct sv_settings settings = {"bench", GAMEMODE_CTF, 28, 5};
        sv_game_start(&settings);
        // Four people without a connection: they take part in everything
        // but the sends, which find no peer.
        for(int k = 0; k < 4; k++) {
            int id = sv_game_connect();
            sv_players[id].ready = true;
            sv_game_join(id, k % 2, k % 3);
        }
        for(int k = 0; k < 60 * 30; k++)
            tick();
    }
    void tick() {
        now += DT;
        sv_game_tick(now, DT);
    }
};

void BM_ServerTick32Players(benchmark::State& state) {
    static Match match;
    for(auto _ : state)
        match.tick();
    state.counters["players"] = sv_game_player_count();
    state.counters["tick_budget_ms"] = 1000.0 * DT;
}
BENCHMARK(BM_ServerTick32Players)->Unit(benchmark::kMicrosecond);

} // namespace
