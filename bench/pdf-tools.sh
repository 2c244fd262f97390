#!/usr/bin/env bash
# The PDF tools benchmark: merge and split against qpdf on the same files, in one run.
# usage: bench/pdf-tools.sh [path/to/vorn_desktop]
exec "$(dirname "${BASH_SOURCE[0]}")/session.sh" pdf-tools.mjs "$@"
