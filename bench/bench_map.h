#pragma once
// The realistic generated map as a server sends it (a VXL image), made once
// per process: the benchmarks that mesh, join or flood all start from it.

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
