#pragma once
// Benchmarks that run the client binary can run another build of it side
// by side: CUBEWARD_BASELINE_CLIENT names that binary (an older build, for
// figures before and after a change in one run).
#include <cstdlib>
#include <filesystem>

#include "harness.h"

// Puts the baseline binary in place of the run directory's client; false
// when CUBEWARD_BASELINE_CLIENT is unset or the link cannot be made.
inline bool bench_use_baseline(RunDir& run) {
    const char* baseline = getenv("CUBEWARD_BASELINE_CLIENT");
    if(!baseline || !baseline[0])
        return false;
    std::error_code error;
    std::filesystem::remove(run.file("client"), error);
    std::filesystem::create_symlink(std::filesystem::absolute(baseline), run.file("client"), error);
    return !error;
}
