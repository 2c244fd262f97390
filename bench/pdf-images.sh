#!/usr/bin/env bash
# The PDF-to-images and Image-to-PDF benchmark: against pdftoppm and img2pdf, in one run.
# usage: bench/pdf-images.sh [path/to/vorn_desktop]
exec "$(dirname "${BASH_SOURCE[0]}")/session.sh" pdf-images.mjs "$@"
