#!/usr/bin/env bash
# The QR reader against zxing-cpp, and the ID-photo analysis on a portrait, in one run.
# usage: bench/scan_qr_idphoto.sh [path/to/vorn_desktop]
exec "$(dirname "${BASH_SOURCE[0]}")/session.sh" scan_qr_idphoto.mjs "$@"
