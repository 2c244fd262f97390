#!/usr/bin/env bash
# Big photos through Crop, Compress, Split and Resize: the page's longest stall and the web
# process's memory before, at the peak and 20 s after each run.
# usage: bench/big_photos.sh [path/to/vorn_desktop]
set -euo pipefail
command -v convert >/dev/null || { echo "convert is missing (scripts/setup --test installs it)" >&2; exit 2; }
exec "$(dirname "${BASH_SOURCE[0]}")/session.sh" big_photos.mjs "$@"
