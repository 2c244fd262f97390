#!/usr/bin/env bash
# Runs the imaging benchmark in the real web view under a virtual display with a private
# session bus. usage: bench/imaging.sh [path/to/vorn_desktop]
# The executable must be a test build (automation switch, imaging test entry): scripts/test makes one.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
export VORN_BINARY="${1:-$here/build-test/vorn_desktop}"
for tool in heif-enc heif-convert cjpeg cwebp convert; do
  command -v "$tool" >/dev/null || { echo "$tool is missing (scripts/setup --test installs it)" >&2; exit 2; }
done
work="$(mktemp -d /tmp/vorn-bench.XXXXXX)"
trap 'rm -rf "$work"' EXIT
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/config" XDG_RUNTIME_DIR="$work/runtime" TMPDIR="$work"
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
export NO_AT_BRIDGE=1 LIBGL_ALWAYS_SOFTWARE=1 GDK_BACKEND=x11
"$here/scripts/virtual-session" node "$here/bench/imaging.mjs"
