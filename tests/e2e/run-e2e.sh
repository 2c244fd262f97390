#!/usr/bin/env bash
# Runs one end-to-end test file against the real executable: a virtual display of its own,
# a private D-Bus session with an unlocked keyring, and a throw-away home.
# usage: run-e2e.sh <test-file.mjs>
set -euo pipefail
test_file="$1"
: "${VORN_BINARY:?VORN_BINARY must name the executable under test}"

home="$(mktemp -d /tmp/vorn-e2e.XXXXXX)"
trap 'rm -rf "$home"' EXIT
export HOME="$home" XDG_DATA_HOME="$home/data" XDG_CACHE_HOME="$home/cache" XDG_CONFIG_HOME="$home/config"
export XDG_RUNTIME_DIR="$home/runtime" TMPDIR="$home/tmp"
mkdir -p "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR" "$TMPDIR"
chmod 700 "$XDG_RUNTIME_DIR"
# The desktop always shows scroll bars and reduces animation (GNOME's accessibility settings),
# unless a file asks for animations (VORN_E2E_ANIMATIONS=1). Under software GL every fade of an
# overlay scroll bar, and every frame of a progress bar's sweep, composites the whole window: at
# up to two cores' worth of processor, much of what the end-to-end tests cost, spent on no test.
mkdir -p "$XDG_CONFIG_HOME/gtk-3.0"
animations=false
[[ "${VORN_E2E_ANIMATIONS:-}" == 1 ]] && animations=true
printf '[Settings]\ngtk-overlay-scrolling=false\ngtk-enable-animations=%s\n' "$animations" \
  >"$XDG_CONFIG_HOME/gtk-3.0/settings.ini"
# Under software GL the host has the web view paint on the CPU by itself.
export NO_AT_BRIDGE=1 LIBGL_ALWAYS_SOFTWARE=1 GDK_BACKEND=x11

# The server picks a free display itself and reports it, so parallel runs never collide.
Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3>"$home/display" >"$home/xvfb.log" 2>&1 &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null || true; rm -rf "$home"' EXIT
for _ in $(seq 1 200); do
  [[ -s "$home/display" ]] && break
  sleep 0.05
done
[[ -s "$home/display" ]] || { echo "Xvfb did not start:" >&2; cat "$home/xvfb.log" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$home/display")"

# Not exec: the trap above must still stop the display server and remove the home. A crash
# of the web process fails the file like any other fault: the window reloads, as a user's would.
status=0
dbus-run-session -- bash -c '
  set -euo pipefail
  eval "$(printf "vorn-e2e" | gnome-keyring-daemon --daemonize --unlock --components=secrets)" >/dev/null
  export GNOME_KEYRING_CONTROL SSH_AUTH_SOCK
  exec node --test --test-concurrency=1 "$0"
' "$test_file" 2>&1 || status=$?
exit "$status"
