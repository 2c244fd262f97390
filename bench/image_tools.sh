#!/usr/bin/env bash
# The image-tools benchmark: resize and compress against vips and ImageMagick, in one run.
# usage: bench/image_tools.sh [path/to/vorn_desktop]
exec "$(dirname "${BASH_SOURCE[0]}")/session.sh" image_tools.mjs "$@"
