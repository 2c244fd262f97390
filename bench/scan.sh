#!/usr/bin/env bash
# The scan benchmark: the perspective warp against OpenCV's warpPerspective on the same 12 MP
# photo and quad (output A4 at 300 dpi), and corner detection on a 420 px preview.
# usage: bench/scan.sh [path/to/vorn_desktop]
set -euo pipefail
/usr/bin/python3 -c "import cv2" 2>/dev/null || { echo "python3-opencv is missing (scripts/setup --bench installs it)" >&2; exit 2; }
exec "$(dirname "${BASH_SOURCE[0]}")/session.sh" scan.mjs "$@"
