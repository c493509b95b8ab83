#!/usr/bin/env bash
# Starts Kovora from its build folder. Unless something already answers at the server address,
# the reference back-office server is started beside it with a demo shop, and stopped when the
# program ends.
set -euo pipefail
build="${1:-build}"
cd "$build"
addr="127.0.0.1:8080"
server_pid=""
if ! curl -s -o /dev/null --max-time 1 "http://$addr/pcNotice"; then
  if [ -x ./server/kovora-server ]; then
    ./server/kovora-server serve --db ./src/server.db --listen "$addr" --demo &
    server_pid=$!
    trap '[ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null || true' EXIT
    for _ in $(seq 50); do curl -s -o /dev/null --max-time 1 "http://$addr/pcNotice" && break; sleep 0.1; done
  fi
fi
export KOVORA_SERVER_URL="${KOVORA_SERVER_URL:-http://$addr/}"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display found: starting on a virtual X display (xvfb-run)."
  xvfb-run -a -s "-screen 0 1280x900x24" ./kovora
else
  ./kovora
fi
