#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for FUZZ_SECONDS
# (default 10) on its corpus in build-fuzz/corpus/, which starts from the
# seeds in fuzz/seeds/ and those the build gathers. A longer campaign:
#   FUZZ_SECONDS=300 bash tools/fuzz.sh
# Targets can be named: bash tools/fuzz.sh vxl_fuzz font_fuzz
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${FUZZ_SECONDS:-10}"
cd "$root"
cmake -S "$root" -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
  -DCMAKE_CXX_COMPILER=clang++ -DCUBEWARD_FUZZ=ON >/dev/null
fuzzers="$*"
[ -n "$fuzzers" ] || fuzzers=$(cd fuzz && ls *_fuzz.cpp 2>/dev/null | sed 's/\.cpp$//' || true)
[ -n "$fuzzers" ] || exit 0
cmake --build build-fuzz -j "$(nproc)" --target $fuzzers
for f in $fuzzers; do
  corpus="build-fuzz/corpus/$f"
  mkdir -p "$corpus"
  [ -d "fuzz/seeds/$f" ] && cp -n fuzz/seeds/"$f"/* "$corpus"/ 2>/dev/null || true
  # Seeds the build gathers from packages (the shipped fonts).
  [ -d "build-fuzz/seeds/$f" ] && cp -n build-fuzz/seeds/"$f"/* "$corpus"/ 2>/dev/null || true
  echo "-- $f"
  (cd build-fuzz && "./fuzz/$f" -max_total_time="$seconds" -timeout=10 -print_final_stats=0 \
    "corpus/$f" </dev/null 2>&1 | tail -n 2)
done
