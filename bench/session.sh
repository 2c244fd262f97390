#!/usr/bin/env bash
# Runs one benchmark script against a test build of Vorn (it needs the automation switch:
# scripts/test makes one), in a throw-away home on a virtual display with its own session bus
# and unlocked keyring, as the end-to-end tests do.
# usage: bench/session.sh <script>.mjs [path/to/vorn_desktop]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
script="$here/bench/$1"
export VORN_BINARY="${2:-$here/build-test/vorn_desktop}"
# Fixtures that take long to make are kept between runs, keyed by how they are made.
export VORN_BENCH_CACHE="${VORN_BENCH_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/vorn-bench}"
work="$(mktemp -d /tmp/vorn-bench.XXXXXX)"
trap 'rm -rf "$work"' EXIT
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/config" XDG_RUNTIME_DIR="$work/runtime" TMPDIR="$work"
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
export NO_AT_BRIDGE=1 LIBGL_ALWAYS_SOFTWARE=1 GDK_BACKEND=x11
source "$here/scripts/node-env"
"$here/scripts/virtual-session" node "$script"
