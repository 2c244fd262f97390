#!/usr/bin/env bash
# Runs the PDF tools benchmark under a virtual display with a private session bus and an
# unlocked keyring, as the end-to-end tests do. usage: bench/pdf-tools.sh [path/to/vorn_desktop]
# The executable must be a test build (it needs the automation switch): scripts/test makes one.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
export VORN_BINARY="${1:-$here/build-test/vorn_desktop}"
work="$(mktemp -d /tmp/vorn-bench.XXXXXX)"
trap 'rm -rf "$work"' EXIT
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/config" XDG_RUNTIME_DIR="$work/runtime"
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
export NO_AT_BRIDGE=1 LIBGL_ALWAYS_SOFTWARE=1 GDK_BACKEND=x11

Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null || true; rm -rf "$work"' EXIT
for _ in $(seq 1 200); do
  [[ -s "$work/display" ]] && break
  sleep 0.05
done
export DISPLAY=":$(head -n1 "$work/display")"
dbus-run-session -- bash -c '
  set -euo pipefail
  eval "$(printf "vorn-bench" | gnome-keyring-daemon --daemonize --unlock --components=secrets)" >/dev/null
  export GNOME_KEYRING_CONTROL SSH_AUTH_SOCK
  exec node "$0"
' "$here/bench/pdf-tools.mjs"
