// KV6 decoding and mesh filling on arbitrary bytes: the reader must never
// read past the data, and every voxel it takes must fit the mesh arrays
// sized from its count.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "log.h"
#include "model.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool quiet = (log_set_quiet(1), true);
    (void)quiet;
    // An exact-size copy, so that a read past the end is caught.
    std::vector<uint8_t> copy(data, data + size);
    struct kv6_model model;
    memset(&model, 0, sizeof model);
    model.scale = 0.1f;
    if(kv6_load(&model, copy.empty() ? nullptr : copy.data(), copy.size())) {
        size_t room = (size_t)(model.voxel_count ? model.voxel_count : 1) * KV6_VERTICES_PER_VOXEL;
        std::vector<uint8_t> colors(room * 4);
        std::vector<float> vertices(room * 3);
        std::vector<int8_t> normals(room * 3);
        int n = kv6_mesh_fill(&model, 200, 100, 40, colors.data(), vertices.data(), normals.data());
        if(n < 0 || (size_t)n > room || model.voxel_count > (int32_t)(size / 8))
            abort();
    }
    free(model.voxels);
    return 0;
}
