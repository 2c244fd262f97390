#!/usr/bin/env bash
# Fails when a C or C++ source of the project differs from what clang-format makes of it.
# usage: format.sh <clang-format> <source root>
set -euo pipefail
clang_format="$1"
cd "$2"
find bench src tests tools web -name node_modules -prune -o \
  \( -name '*.c' -o -name '*.cpp' -o -name '*.h' \) -type f -print0 |
  sort -z | xargs -0 "$clang_format" --dry-run --Werror
