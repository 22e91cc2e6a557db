#!/usr/bin/env bash
# Builds and runs every test: the whole suite under AddressSanitizer and
# UndefinedBehaviorSanitizer (on virtual X displays with OpenAL's null
# output), the threaded tests under ThreadSanitizer, each fuzz target for a
# short run, a Release build of everything (tests and benchmarks included)
# that is compiled only, and the Debian package made from it and checked.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
jobs="$(nproc)"
fuzz_seconds="${FUZZ_SECONDS:-10}"
cd "$root"

configure() { # dir, extra cmake arguments...
  local dir="$1"; shift
  cmake -S "$root" -B "$root/$dir" -G Ninja "$@" >/dev/null
}

export ALSOFT_DRIVERS=null
export ASAN_OPTIONS="detect_leaks=0:abort_on_error=1:strict_string_checks=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1"

# Every GL and end-to-end test starts its own virtual display; nothing may
# use the caller's.
unset DISPLAY

echo "== AddressSanitizer + UndefinedBehaviorSanitizer"
configure build-asan -DCMAKE_BUILD_TYPE=Debug -DCUBEWARD_SANITIZE=ON -DCUBEWARD_BENCH=OFF
cmake --build build-asan -j "$jobs"
(cd build-asan && ctest --output-on-failure -j "$jobs" </dev/null)

echo "== ThreadSanitizer (threaded tests)"
configure build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCUBEWARD_TSAN=ON -DCUBEWARD_BENCH=OFF
tsan_targets=$(cd tests && ls *thread*_test.cpp 2>/dev/null | sed 's/\.cpp$//' || true)
if [ -n "$tsan_targets" ]; then
  cmake --build build-tsan -j "$jobs" --target $tsan_targets
  (cd build-tsan && ctest --output-on-failure -j "$jobs" -L threads </dev/null)
fi

echo "== Fuzz targets (${fuzz_seconds}s each)"
FUZZ_SECONDS="$fuzz_seconds" bash "$root/tools/fuzz.sh"

# GCC warns differently at -O3 than without optimisation, so the optimised
# build compiles the tests and benchmarks too (they ran above already).
echo "== Release build with tests and benchmarks (build only)"
# Installed from this build, the files go where the Debian package puts them.
configure build-release -DCMAKE_BUILD_TYPE=Release -DCUBEWARD_DEBIAN_PACKAGE=ON
cmake --build build-release -j "$jobs"

echo "== Debian package from the Release build, validators and lintian"
bash "$root/tools/package.sh" "$root/build-release"
echo "all test stages passed"
