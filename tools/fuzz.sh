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
# The targets run side by side, one per core: a short campaign of each costs
# its seconds once per batch of cores, not once per target. Each one's output
# goes to build-fuzz/logs/; a failing target shows the end of its log.
mkdir -p build-fuzz/logs
run_target() { # target
  local f="$1" corpus="build-fuzz/corpus/$1"
  mkdir -p "$corpus"
  [ -d "fuzz/seeds/$f" ] && cp -n fuzz/seeds/"$f"/* "$corpus"/ 2>/dev/null || true
  # Seeds the build gathers from packages (the shipped fonts).
  [ -d "build-fuzz/seeds/$f" ] && cp -n build-fuzz/seeds/"$f"/* "$corpus"/ 2>/dev/null || true
  (cd build-fuzz && "./fuzz/$f" -max_total_time="$seconds" -timeout=10 -print_final_stats=0 \
    "corpus/$f" </dev/null >"logs/$f.log" 2>&1)
}
failed=""
pids=()
names=()
finish_batch() {
  local k
  for k in "${!pids[@]}"; do
    if wait "${pids[$k]}"; then
      echo "-- ${names[$k]}"; tail -n 2 "build-fuzz/logs/${names[$k]}.log"
    else
      echo "-- ${names[$k]} FAILED"; tail -n 60 "build-fuzz/logs/${names[$k]}.log"
      failed="$failed ${names[$k]}"
    fi
  done
  pids=(); names=()
}
for f in $fuzzers; do
  run_target "$f" &
  pids+=("$!"); names+=("$f")
  [ "${#pids[@]}" -lt "$(nproc)" ] || finish_batch
done
finish_batch
if [ -n "$failed" ]; then
  echo "fuzz targets failed:$failed"
  exit 1
fi
