#!/usr/bin/env bash
# Builds the client and starts it from its run directory. Arguments are
# passed on (for example -cbx://127.0.0.1:32887).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCUBEWARD_TESTS=OFF -DCUBEWARD_BENCH=OFF
cmake --build "$root/build"
cd "$root/build/run"
exec ./client "$@"
