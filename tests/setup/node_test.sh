#!/usr/bin/env bash
# The one pinned Node.js, whatever node the system has. With a stand-in for Debian 12's node (18)
# first on PATH:
# - scripts/setup in a fresh copy of the scripts installs the pinned Node.js and npm into .node/
#   with the system's npm, keeps them for the next run, and says why it stopped when the npm
#   registry cannot be reached;
# - a build tree configured there takes the pinned node, and Vite (the web build and the web
#   tests) refuses any other;
# - the commands of CONTRIBUTING.md's fast loop, as written there after `source scripts/node-env`,
#   run under the pinned node only, with the system's certificate authorities; without it, the
#   web commands are refused with one line saying what to do.
# Every node process records its version, its certificate file and its script.
# usage: node_test.sh <source root> <scratch dir>
set -euo pipefail
root="$1"
work="$2"
source "$root/scripts/node-env"
fail() { echo "FAIL: $*" >&2; exit 1; }

rm -rf "$work/bin" "$work/fresh" "$work/offline-cache"
mkdir -p "$work/bin"
rm -rf "$work/nodes.log" "$work/refused-build"
real_node="$(PATH="${PATH//"$vorn_node_dir/bin:"/}" && command -v node)"
cat >"$work/bin/node" <<EOF
#!/bin/sh
# Debian 12's node as a version check sees it; everything else runs on the real one.
case "\$1" in --version | -v) echo v18.19.0 && exit 0 ;; esac
exec "$real_node" "\$@"
EOF
chmod +x "$work/bin/node"
cat >"$work/record.cjs" <<EOF
require("node:fs").appendFileSync("$work/nodes.log", [process.version,
  process.env.NODE_EXTRA_CA_CERTS || "-", ...process.argv.slice(1)].join(" ") + "\n");
EOF
# Only the system's programs and the stand-in: nothing of .node/ on PATH to begin with.
export PATH="$work/bin:${PATH//"$vorn_node_dir/bin:"/}"
unset NODE_EXTRA_CA_CERTS
[[ "$(node --version)" == v18.19.0 ]] || fail "the stand-in node is not first on PATH"
# The node processes recorded since the last call, each checked to be the pinned one.
checked=0
only_pinned() {
  local what="$1" ran
  ran="$(tail -n +$((checked + 1)) "$work/nodes.log" 2>/dev/null | sed "s|$root/||g")"
  checked="$(wc -l <"$work/nodes.log" 2>/dev/null || echo 0)"
  echo "node processes of $what:"
  echo "$ran" | sed 's/^/  /'
  [[ -n "$ran" ]] || fail "no node process ran for $what"
  if grep -v "^v$VORN_NODE_PINNED /etc/ssl/certs/ca-certificates.crt " <<<"$ran"; then
    fail "a node other than the pinned one, or one without the system's certificates, ran for $what"
  fi
}

# A fresh copy of the scripts (the web packages already in place) installs Node.js and npm.
fresh="$work/fresh"
mkdir -p "$fresh/web"
cp -r "$root/scripts" "$fresh/"
cp -p "$root/web/package.json" "$root/web/package-lock.json" "$fresh/web/"
ln -s "$root/web/node_modules" "$fresh/web/node_modules"
# Unreachable registry, nothing cached: the set-up says what failed and what to do.
status=0
npm_config_registry=http://127.0.0.1:9/ npm_config_cache="$work/offline-cache" npm_config_fetch_retries=0 \
  "$fresh/scripts/setup" >"$work/setup-offline.log" 2>&1 || status=$?
cat "$work/setup-offline.log"
((status != 0)) || fail "scripts/setup succeeded without a registry"
grep -q "ECONNREFUSED" "$work/setup-offline.log" || fail "npm's own error is not shown"
grep -q "Check that this machine reaches the npm registry" "$work/setup-offline.log" ||
  fail "the set-up does not say what to do"
[[ ! -e "$fresh/.node/node-v$VORN_NODE_PINNED" ]] || fail "a failed set-up left a Node.js behind"

"$fresh/scripts/setup" >"$work/setup.log" 2>&1 || { cat "$work/setup.log"; fail "scripts/setup failed"; }
cat "$work/setup.log"
grep -q "Installing Node.js $VORN_NODE_PINNED and npm $VORN_NPM_PINNED" "$work/setup.log" ||
  fail "the fresh copy did not install Node.js"
[[ "$("$fresh/.node/node-v$VORN_NODE_PINNED/bin/node" --version)" == "v$VORN_NODE_PINNED" ]] ||
  fail "no Node.js $VORN_NODE_PINNED in .node/"
[[ "$("$fresh/.node/node-v$VORN_NODE_PINNED/bin/npm" --version)" == "$VORN_NPM_PINNED" ]] ||
  fail "no npm $VORN_NPM_PINNED in .node/"
"$fresh/scripts/setup" >"$work/setup-again.log" 2>&1 || fail "scripts/setup failed the second time"
if grep -q "Installing Node.js" "$work/setup-again.log"; then fail "the second run installed Node.js again"; fi
[[ -z "$(find "$fresh/.node" -maxdepth 1 -name 'fetch.*')" ]] || fail "the download folder was left behind"
# The folder is the project's own and git ignores it. Building needs no git, so a checkout on a
# system without it has nothing to ask.
if command -v git >/dev/null && [[ -e "$root/.git" ]]; then
  git -C "$root" check-ignore -q "$vorn_node_dir/bin/node" || fail ".node/ is not ignored by git"
fi
# A build tree configured with the stand-in first on PATH takes the pinned Node.js and npm.
cmake -S "$root" -B "$work/build" -DBUILD_TESTING=OFF -DVORN_TEST_BUILD=OFF >"$work/configure.log" ||
  { cat "$work/configure.log"; fail "configure failed"; }
grep "Node.js" "$work/configure.log"
grep -q "Node.js $VORN_NODE_PINNED: $vorn_node_dir/bin/node, npm $VORN_NPM_PINNED" "$work/configure.log" ||
  fail "the build did not choose the pinned Node.js"
# Vite's configuration (the web build's and the web tests') refuses any other Node.js, so the
# build and the tests above this one cannot have run on another: a node that only claims an
# older version is turned away before anything is built.
echo 'Object.defineProperty(process, "version", { value: "v20.19.0" });' >"$work/older.cjs"
status=0
(cd "$root/web" && VORN_WEB_OUT="$work/refused-build" \
  "$vorn_node_dir/bin/node" --require "$work/older.cjs" node_modules/vite/bin/vite.js build) \
  >"$work/refused.log" 2>&1 || status=$?
((status != 0)) && grep -q "builds and tests on Node.js $VORN_NODE_PINNED, not v20.19.0" "$work/refused.log" ||
  { tail -20 "$work/refused.log"; fail "the web build ran on another Node.js"; }
[[ ! -e "$work/refused-build" ]] || fail "the refused web build wrote files"
grep "builds and tests on" "$work/refused.log"

# A shell that did not source scripts/node-env: each web command stops before any of its own code
# runs, with one line that names the Node.js it needs and what gives it.
real_version="$("$real_node" --version)"
if [[ "$real_version" == "v$VORN_NODE_PINNED" ]]; then
  echo "the system's node is the pinned one: nothing to refuse"
else
  advice="Vorn's web commands run on Node.js $VORN_NODE_PINNED, not $real_version: run \`source scripts/node-env\` at the project's root (after scripts/setup), then the command again."
  for command in "npx vitest run toolkit/errors.test.ts" "npm run lint" "npm test" "npx eslint toolkit"; do
    echo "\$ cd web && $command   (the system's node)"
    status=0
    (cd "$root/web" && $command </dev/null >"$work/unpinned.log" 2>&1) || status=$?
    sed 's/^/  /' "$work/unpinned.log"
    ((status != 0)) || fail "'$command' ran on the system's node"
    grep -qxF "$advice" "$work/unpinned.log" || fail "'$command' does not say which Node.js it needs"
    if grep -E "styleText|Oops|SyntaxError|    at " "$work/unpinned.log"; then fail "'$command' started before it was refused"; fi
  done
fi
export NODE_OPTIONS="--require $work/record.cjs"

# CONTRIBUTING.md's fast loop, each `cd web && …` line as written there, in a shell that sourced
# scripts/node-env (as that file says); watch mode ends by itself without a terminal.
mapfile -t commands < <(sed -n '/^## The fast loop/,/^## /p' "$root/CONTRIBUTING.md" |
  sed -n 's/^\(cd web && [^#]*[^ #]\) *#.*$/\1/p')
((${#commands[@]} >= 3)) || fail "CONTRIBUTING.md's fast loop has no 'cd web && …' commands"
grep -q '^source scripts/node-env' "$root/CONTRIBUTING.md" || fail "CONTRIBUTING.md does not say to source scripts/node-env"
for command in "${commands[@]}"; do
  echo "\$ $command"
  (cd "$root" && source scripts/node-env && eval "$command" </dev/null >"$work/command.log" 2>&1) ||
    { tail -40 "$work/command.log"; fail "'$command' failed"; }
  tail -n 5 "$work/command.log"
  only_pinned "'$command'"
done
# The formatter CONTRIBUTING.md names is the one the set-up installs.
formatter="$(sed -n 's/^\(clang-format[^ ]*\) -i .*/\1/p' "$root/CONTRIBUTING.md")"
[[ -n "$formatter" ]] && command -v "$formatter" >/dev/null ||
  fail "CONTRIBUTING.md's formatter '$formatter' is not installed"
echo "PASS: the set-up, the build tree and the fast loop chose Node.js $VORN_NODE_PINNED"
