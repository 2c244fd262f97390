#!/usr/bin/env bash
# The start-up benchmark: Vorn to a usable sidebar against a bare WebKitGTK window, alternated.
# usage: bench/startup.sh [path/to/vorn_desktop]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bare="$(mktemp -d /tmp/vorn-bare.XXXXXX)"
trap 'rm -rf "$bare"' EXIT
cc -O2 -Wall -Wextra -Werror -o "$bare/bare_webview" "$here/bench/bare_webview.c" \
  $(pkg-config --cflags --libs gtk+-3.0 webkit2gtk-4.1)
VORN_BARE_WEBVIEW="$bare/bare_webview" "$here/bench/session.sh" startup.mjs "$@"
