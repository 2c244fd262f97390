#!/usr/bin/env bash
# The imaging benchmark: HEIC to JPEG, the JPEG writer and WebP against the native tools, the web
# process's peak memory over a HEIC batch, then big photos through Crop, Compress, Split and
# Resize (bench/big_photos.sh alone). usage: bench/imaging.sh [path/to/vorn_desktop]
set -euo pipefail
for tool in heif-enc heif-convert cjpeg cwebp convert; do
  command -v "$tool" >/dev/null || { echo "$tool is missing (scripts/setup --test installs it)" >&2; exit 2; }
done
here="$(dirname "${BASH_SOURCE[0]}")"
"$here/session.sh" imaging.mjs "$@"
"$here/session.sh" big_photos.mjs "$@"
