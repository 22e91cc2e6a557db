#!/usr/bin/env bash
# Builds the client and the practice server, starts the practice server in
# the background on the first free port between 32880 and 32889 (on
# 127.0.0.1 only), opens the client, and stops the server when the client
# exits. Arguments are passed on to the client; without any, the client
# opens its server browser, which lists the practice server as a LAN
# server at the top.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCUBEWARD_TESTS=OFF -DCUBEWARD_BENCH=OFF
cmake --build "$root/build"
cd "$root/build/run"
mkdir -p logs

port=""
for candidate in $(seq 32880 32889); do
  if [ -z "$(ss -Hlun "sport = :$candidate" 2>/dev/null)" ]; then
    port="$candidate"
    break
  fi
done
if [ -z "$port" ]; then
  echo "run.sh: ports 32880-32889 are all taken; starting the client alone" >&2
  exec ./client "$@"
fi

log="logs/practice.log"
./practice --port "$port" >"$log" 2>&1 &
server=$!
trap 'kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true' EXIT

# The server generates its map before it listens; wait for its ready line.
for _ in $(seq 600); do
  grep -q "practice server '" "$log" 2>/dev/null && break
  kill -0 "$server" 2>/dev/null || { cat "$log" >&2; exit 1; }
  sleep 0.1
done

./client "$@"
