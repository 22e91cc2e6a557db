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
# The look at the ports can be wrong: another program (not a start of this
# folder) may take a port between the look and the server's bind; that
# server then says it cannot listen, and the next port is tried.
exec 8>"logs/.port.lock"
flock 8
port=""
server=""
trap 'if [ -n "$server" ]; then kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true; fi' EXIT
for candidate in $(seq 32880 32889); do
  [ -z "$(ss -Hlun "sport = :$candidate" 2>/dev/null)" ] || continue
  log="logs/practice-$candidate.log"
  ./practice --port "$candidate" >"$log" 2>&1 8>&- 9>&- &
  server=$!
  # The server generates its map before it listens; wait for its ready line.
  ready=""
  for _ in $(seq 600); do
    if grep -q "practice server '" "$log" 2>/dev/null; then
      ready=1
      break
    fi
    kill -0 "$server" 2>/dev/null || break
    sleep 0.1
  done
  if [ -n "$ready" ] || kill -0 "$server" 2>/dev/null; then
    port="$candidate"
    break
  fi
  wait "$server" 2>/dev/null || true
  server=""
  if grep -q "cannot listen" "$log" 2>/dev/null; then
    rm -f "$log"
    continue
  fi
  cat "$log" >&2
  exit 1
done
if [ -z "$port" ]; then
  flock -u 8
  echo "run.sh: ports 32880-32889 are all taken; starting the client alone" >&2
  exec 8>&- 9>&-
  exec ./client "$@"
fi
flock -u 8
exec 8>&- 9>&-
echo "run.sh: practice server on port $port, its log in $build/run/$log"

./client "$@"
