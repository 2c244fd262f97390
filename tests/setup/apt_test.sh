#!/usr/bin/env bash
# scripts/setup when Debian's packages cannot be had: the real apt-get, on lists and a cache of
# its own, against an archive that does not answer (apt-get update only warns then) and against
# one that answers without the package. The advice names the network for the first only.
# usage: apt_test.sh <source root> <scratch dir>
set -euo pipefail
root="$1"
work="$2"
fail() { echo "FAIL: $*" >&2; exit 1; }

rm -rf "$work" && mkdir -p "$work/bin" "$work/fresh" "$work/repo"
cp -r "$root/scripts" "$work/fresh/"
: >"$work/repo/Packages"
: >"$work/status"
# Every package is there but pngcheck, which the set-up then asks apt-get for.
cat >"$work/bin/dpkg-query" <<'STANDIN'
#!/bin/sh
for last; do :; done
[ "$last" = pngcheck ] || printf 'install ok installed'
STANDIN
cat >"$work/bin/sudo" <<'STANDIN'
#!/bin/sh
exec "$@"
STANDIN
cat >"$work/bin/apt-get" <<STANDIN
#!/bin/sh
# The system's apt-get on this test's sources, lists, cache and an empty list of installed
# packages; an install is only simulated.
command="\$1"
[ "\$command" = install ] && set -- "\$@" --simulate
exec /usr/bin/apt-get -o Dir::Etc::SourceList="$work/sources.list" -o Dir::Etc::SourceParts="$work/none" \\
  -o Dir::State::Lists="$work/lists" -o Dir::State::status="$work/status" -o Dir::Cache="$work/cache" \\
  -o Debug::NoLocking=true \\
  -o Acquire::Retries=0 -o APT::Sandbox::User=root "\$@"
STANDIN
chmod +x "$work/bin/"*

# [sources.list line, what the advice must say, what it must not]
cases=(
  "deb [trusted=yes] http://127.0.0.1:9/debian bookworm main|did not reach the package archive at 127.0.0.1:9|held or broken"
  "deb [trusted=yes] file:$work/repo ./|Debian 12 (bookworm) main archive|network"
)
for entry in "${cases[@]}"; do
  IFS='|' read -r source says not <<<"$entry"
  rm -rf "$work/lists" "$work/cache"
  mkdir -p "$work/lists/partial" "$work/cache/archives/partial"
  echo "$source" >"$work/sources.list"
  echo "\$ scripts/setup --test   (sources.list: $source)"
  status=0
  PATH="$work/bin:$PATH" "$work/fresh/scripts/setup" --test >"$work/setup.log" 2>&1 || status=$?
  sed 's/^/  /' "$work/setup.log"
  ((status != 0)) || fail "scripts/setup succeeded without pngcheck"
  advice="$(sed -n '/^scripts\/setup stopped:/,$p' "$work/setup.log" | tr -s ' \n' ' ')"
  grep -qF "$says" <<<"$advice" || fail "the advice does not say '$says'"
  if grep -qF "$not" <<<"$advice"; then fail "the advice says '$not'"; fi
done
echo "PASS: the set-up's advice names the network only when the archive did not answer"
