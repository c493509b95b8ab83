#!/usr/bin/env bash
# Tries the Debian packages as a shop gets them: lists them, unpacks both into a throw-away root,
# runs the installed programs from there (the till's database tool, the server on a free port of
# 127.0.0.1 with one request and one backup), checks what the desktop entry and the systemd unit
# name, and runs lintian. Usage: scripts/package-check.sh [folder of the .deb files]
set -euo pipefail
packages="$(cd "${1:-build/packages}" && pwd)"
till="$(ls "$packages"/kovora_*.deb)"
server="$(ls "$packages"/kovora-server_*.deb)"
work="$(mktemp -d)"
server_pid=""
cleanup() {
  if [ -n "$server_pid" ]; then kill "$server_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "package-check: $*" >&2; exit 1; }

echo "== packages"
for f in "$packages"/*.deb "$packages"/*.ddeb; do
  [ -e "$f" ] && printf '%9s bytes  %s\n' "$(stat -c %s "$f")" "$(basename "$f")"
done
for deb in "$till" "$server"; do
  echo "== $(basename "$deb")"
  dpkg-deb -f "$deb" Package Version Installed-Size Depends Recommends
  dpkg-deb -c "$deb" | awk '{ print $1, $2, $6, $7, $8 }'
done

root="$work/root"
dpkg -x "$till" "$root"
dpkg -x "$server" "$root"

echo "== installed programs"
for program in usr/lib/kovora/kovora usr/bin/kovora-server; do
  file -L "$root/$program" | grep -q ', stripped' || fail "$program is not stripped"
done
# The menu entry starts the program the package installs, with its icon.
command="$(sed -n 's/^Exec=//p' "$root/usr/share/applications/kovora.desktop" | cut -d' ' -f1)"
[ -x "$root/usr/bin/$command" ] || fail "the desktop entry runs $command, which the package does not install"
[ -f "$root/usr/share/icons/hicolor/scalable/apps/$(sed -n 's/^Icon=//p' "$root/usr/share/applications/kovora.desktop").svg" ] ||
  fail "the desktop entry's icon is missing"
grep -q '^Name\[zh_CN\]=' "$root/usr/share/applications/kovora.desktop" || fail "no Chinese menu name"
for template in U2515 U4030 U9030; do
  [ -f "$root/usr/lib/kovora/src/$template.fr3" ] || fail "label template $template.fr3 missing"
done
# Nothing of a shop's data is shipped: each user's first run makes it.
if dpkg-deb -c "$till" | grep -E '\.(db|ini)$'; then fail "the till package ships a database or configuration"; fi

# The till's database tool, from the installed path: a new database readable by its owner only,
# and a second run leaves it as it is.
"$root/usr/bin/kovora" --init-db "$work/sql.db"
[ "$(stat -c %a "$work/sql.db")" = 600 ] || fail "the new database is not private"
before="$(md5sum < "$work/sql.db")"
"$root/usr/bin/kovora" --init-db "$work/sql.db"
[ "$before" = "$(md5sum < "$work/sql.db")" ] || fail "--init-db changed an existing database"
echo "kovora --init-db: created $work/sql.db (mode 600), kept it on a second run"

# The systemd unit runs the installed server.
unit="$root/lib/systemd/system/kovora-server.service"
exec_start="$(sed -n 's/^ExecStart=//p' "$unit")"
[ -x "$root${exec_start%% *}" ] || fail "the unit runs ${exec_start%% *}, which the package does not install"
grep -q '^d /var/lib/kovora 0700 kovora kovora' "$root/usr/lib/tmpfiles.d/kovora-server.conf" || fail "tmpfiles entry"
grep -q '^u kovora ' "$root/usr/lib/sysusers.d/kovora-server.conf" || fail "sysusers entry"

# The server from the installed path on a free port of 127.0.0.1: it prints its address once it
# listens (read from a pipe, no waiting loop), answers a request and writes a private backup.
mkfifo "$work/out"
for _ in 1 2 3 4 5; do
  port=$((20000 + RANDOM % 40000))
  "$root/usr/bin/kovora-server" serve --db "$work/shop.db" --listen "127.0.0.1:$port" --quiet > "$work/out" &
  server_pid=$!
  if read -r -t 30 line < "$work/out" && [[ "$line" == *listening* ]]; then break; fi
  wait "$server_pid" 2>/dev/null || true
  server_pid=""
done
[ -n "$server_pid" ] || fail "the installed server did not start"
echo "$line"
reply="$(curl -s --max-time 10 "http://127.0.0.1:$port/pcNotice")"
[[ "$reply" == *'"status"'* ]] || fail "the installed server answered: $reply"
echo "GET /pcNotice: $reply"
"$root/usr/bin/kovora-server" backup --db "$work/shop.db" --to "$work/backup.db"
[ "$(stat -c %a "$work/backup.db")" = 600 ] || fail "the backup is not private"
if "$root/usr/bin/kovora-server" backup --db "$work/shop.db" --to "$work/backup.db" 2>/dev/null; then
  fail "a backup replaced an existing file"
fi
kill "$server_pid"
wait "$server_pid" 2>/dev/null || true
server_pid=""

if command -v systemd-analyze > /dev/null; then
  echo "== systemd-analyze security"
  systemd-analyze security --offline=true --root="$root" kovora-server.service 2>/dev/null | tail -1 ||
    systemd-analyze security --offline=true "$unit" | tail -1 || true
fi

echo "== lintian"
# Every tag down to the informational ones, with the overrides (packaging/lintian/, shipped with
# the packages) and their explanations; then the verdict: no error and no warning left.
lintian --display-level '>=info' --show-overrides "$till" "$server" || true
lintian --fail-on error,warning "$till" "$server" || fail "lintian found errors or warnings"
echo "package-check: both packages passed"
