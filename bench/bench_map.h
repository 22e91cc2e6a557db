#pragma once
// The realistic generated map as a server sends it (a VXL image), made once
// per process: the benchmarks that mesh, join or flood all start from it.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "../tools/mapgen.h"
#include "map.h"

inline const std::vector<uint8_t>& bench_realistic_vxl(void) {
    static std::vector<uint8_t> vxl;
    if(vxl.empty()) {
        std::vector<uint32_t> store((size_t)map_size_x * map_size_y * map_size_z);
        mapgen_generate(1, MAPGEN_REALISTIC, store.data());
        size_t length = 0;
        uint8_t* data = map_vxl_encode(store.data(), &length);
        vxl.assign(data, data + length);
        free(data);
    }
    return vxl;
}

// The block store's layouts side by side: argument 0 is the compact store
// (the client's), 1 the dense one. Names the layout in the label and puts
// the store in it, given back first when it holds a map in the other one.
// True when the layout changed, so that the caller loads its map again.
inline bool bench_store_layout(benchmark::State& state, int argument = 0) {
    enum map_layout layout = state.range(argument) ? MAP_LAYOUT_DENSE : MAP_LAYOUT_COMPACT;
    state.SetLabel(layout == MAP_LAYOUT_DENSE ? "dense" : "compact");
    map_reserve();
    if(map_layout_current() == layout)
        return false;
    map_release();
    map_layout_select(layout);
    return true;
}

// Resident MiB of the block store, as a counter.
inline void bench_store_counter(benchmark::State& state) {
    state.counters["store_MiB"] = (double)map_store_resident_bytes() / (1 << 20);
}
