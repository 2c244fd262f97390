#!/usr/bin/env bash
# Runs one end-to-end test file against the real executable: a virtual display of its own,
# a private D-Bus session with an unlocked keyring, and a throw-away home.
# usage: run-e2e.sh <display-number> <test-file.mjs>
set -euo pipefail
display="$1"
test_file="$2"
: "${VORN_BINARY:?VORN_BINARY must name the executable under test}"

home="$(mktemp -d /tmp/vorn-e2e.XXXXXX)"
trap 'rm -rf "$home"' EXIT
export HOME="$home" XDG_DATA_HOME="$home/data" XDG_CACHE_HOME="$home/cache" XDG_CONFIG_HOME="$home/config"
export XDG_RUNTIME_DIR="$home/runtime"
mkdir -p "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
export NO_AT_BRIDGE=1 LIBGL_ALWAYS_SOFTWARE=1 GDK_BACKEND=x11

Xvfb ":$display" -screen 0 1600x1000x24 -nolisten tcp >"$home/xvfb.log" 2>&1 &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null || true; rm -rf "$home"' EXIT
for _ in $(seq 1 100); do
  [[ -e "/tmp/.X11-unix/X$display" ]] && break
  sleep 0.05
done
export DISPLAY=":$display"

exec dbus-run-session -- bash -c '
  set -euo pipefail
  eval "$(printf "vorn-e2e" | gnome-keyring-daemon --daemonize --unlock --components=secrets)" >/dev/null
  export GNOME_KEYRING_CONTROL SSH_AUTH_SOCK
  exec node --test --test-concurrency=1 "$0"
' "$test_file"
