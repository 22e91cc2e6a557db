#!/usr/bin/env bash
# Builds the client and the practice server, starts a practice server of
# its own in the background on the first free port between 32880 and
# 32889 (on 127.0.0.1 only, its log in build/run/logs/practice-<port>.log),
# opens the client, and stops the server when the client exits. Arguments
# are passed on to the client; without any, the client opens its server
# browser, which lists the practice servers as LAN servers at the top.
#
# Safe to start twice: the builds take turns (a lock beside the build
# folder), and so does choosing a port, held until the server listens, so
# two starts never pick the same port or write one log.
#
# CUBEWARD_BUILD_DIR names a build folder that is already configured: only
# the client and the practice server are brought up to date there.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${CUBEWARD_BUILD_DIR:-$root/build}"
mkdir -p "$build"

exec 9>"$build/.run.lock"
flock 9
if [ -n "${CUBEWARD_BUILD_DIR:-}" ]; then
  cmake --build "$build" --target client practice
else
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCUBEWARD_TESTS=OFF -DCUBEWARD_BENCH=OFF
  cmake --build "$build"
fi
flock -u 9

cd "$build/run"
mkdir -p logs

# One start at a time chooses a port and waits until its server listens.
exec 8>"logs/.port.lock"
flock 8
port=""
for candidate in $(seq 32880 32889); do
  if [ -z "$(ss -Hlun "sport = :$candidate" 2>/dev/null)" ]; then
    port="$candidate"
    break
  fi
done
if [ -z "$port" ]; then
  flock -u 8
  echo "run.sh: ports 32880-32889 are all taken; starting the client alone" >&2
  exec 8>&- 9>&-
  exec ./client "$@"
fi

log="logs/practice-$port.log"
./practice --port "$port" >"$log" 2>&1 8>&- 9>&- &
server=$!
trap 'kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true' EXIT

# The server generates its map before it listens; wait for its ready line.
for _ in $(seq 600); do
  grep -q "practice server '" "$log" 2>/dev/null && break
  kill -0 "$server" 2>/dev/null || { cat "$log" >&2; exit 1; }
  sleep 0.1
done
flock -u 8
exec 8>&- 9>&-
echo "run.sh: practice server on port $port, its log in $build/run/$log"

./client "$@"
