#!/usr/bin/env bash
# Starts Kovora from its build folder. The till talks to the server at KOVORA_SERVER_URL (default
# http://127.0.0.1:8080/). When a Kovora server already answers there it is used; otherwise, for an
# address of this machine, the reference server is started there with a demo shop and stopped when
# the till ends. Something else answering at the default address (another web server) is never
# taken for Kovora: the reference server then starts on the next free port.
set -euo pipefail
build="${1:-build}"
cd "$build"

url="${KOVORA_SERVER_URL:-http://127.0.0.1:8080/}"
[[ "$url" == */ ]] || url="$url/"
chosen="${KOVORA_SERVER_URL:+yes}"

# A Kovora server answers pcNotice with HTTP 200 and a JSON reply carrying "status".
is_kovora() {
  local reply
  reply="$(curl -s --max-time 2 -w '\n%{http_code}' "${1}pcNotice" 2>/dev/null)" || return 1
  [ "${reply##*$'\n'}" = 200 ] && [[ "${reply%$'\n'*}" == *'"status"'* ]]
}
answers() { curl -s -o /dev/null --max-time 2 "$1"; }

server_pid=""
work=""
cleanup() {
  if [ -n "$server_pid" ]; then kill "$server_pid" 2>/dev/null || true; fi
  if [ -n "$work" ]; then rm -rf "$work"; fi
}
trap cleanup EXIT

# Starts the reference server at host:port; returns once it listens (it prints its address then).
start_server() {
  work="$(mktemp -d)"
  mkfifo "$work/out"
  ./server/kovora-server serve --db ./src/server.db --listen "$1" --demo > "$work/out" &
  server_pid=$!
  local line
  exec 3< "$work/out"
  while read -r -t 30 line <&3; do
    echo "  $line"
    if [[ "$line" == *listening* ]]; then
      # Keep reading what it prints later, so its output never blocks.
      cat <&3 > /dev/null &
      exec 3<&-
      return 0
    fi
  done
  exec 3<&-
  server_pid=""
  return 1
}

if is_kovora "$url"; then
  echo "Using the Kovora server that answers at $url"
else
  hostport="${url#http://}"
  hostport="${hostport%%/*}"
  case "$url" in
    http://127.0.0.1:*/ | http://localhost:*/) local_address=yes ;;
    *) local_address="" ;;
  esac
  if [ -z "$local_address" ] || [ ! -x ./server/kovora-server ]; then
    echo "No Kovora server answers at $url; the till starts anyway (standalone sign-in works)."
  else
    if answers "$url"; then
      if [ -n "$chosen" ]; then
        echo "Something answers at $url, but it is not a Kovora server; set KOVORA_SERVER_URL to a free address." >&2
        exit 1
      fi
      host="${hostport%:*}"
      port="${hostport##*:}"
      while answers "http://$host:$port/"; do port=$((port + 1)); done
      echo "Something else (not a Kovora server) answers at $url: using port $port instead."
      hostport="$host:$port"
      url="http://$hostport/"
    fi
    echo "Starting the reference server kovora-server with a demo shop (database $PWD/src/server.db):"
    start_server "$hostport" || { echo "kovora-server did not start at $hostport" >&2; exit 1; }
    is_kovora "$url" || { echo "kovora-server started but does not answer at $url" >&2; exit 1; }
    echo "Started kovora-server at $url (pid $server_pid); it stops when the till ends."
  fi
fi

export KOVORA_SERVER_URL="$url"
echo "Starting the till $PWD/kovora (database $PWD/src/sql.db, configuration $PWD/src/cofing.ini) with the server $url"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display found: starting on a virtual X display (xvfb-run)."
  xvfb-run -a -s "-screen 0 1280x900x24" ./kovora
else
  ./kovora
fi
