#!/usr/bin/env bash
# Runs a command on a private virtual X display, so that GL tests running in
# parallel never share (or overlap on) one screen.
set -u
dir="$(mktemp -d)"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$dir/display" >/dev/null 2>&1 &
server=$!
for _ in $(seq 1200); do
  [ -s "$dir/display" ] && break
  kill -0 "$server" 2>/dev/null || break
  sleep 0.05
done
if [ ! -s "$dir/display" ]; then
  echo "with_display: Xvfb did not start" >&2
  rm -rf "$dir"
  exit 1
fi
DISPLAY=":$(head -n1 "$dir/display")" "$@"
status=$?
kill "$server" 2>/dev/null
wait "$server" 2>/dev/null
rm -rf "$dir"
exit $status
