#!/usr/bin/env bash
# scripts/setup where the node on PATH is Debian 12's (18, too old for the web build): it must
# install the pinned Node.js from the npm registry into .node/, keep it for the next run, and the
# web build must then run under it. Every node process records its version and script.
# usage: node_test.sh <source root> <scratch dir>
set -euo pipefail
root="$1"
work="$2"
here="$root"
source "$root/scripts/node-env"

mkdir -p "$work/bin"
rm -f "$work/nodes.log" "$work/web-build.stamp"
real_node="$(command -v node)"
cat >"$work/bin/node" <<EOF
#!/bin/sh
# Debian 12's node as a version check sees it; everything else runs on the real one.
case "\$1" in --version | -v) echo v18.19.0 && exit 0 ;; esac
exec "$real_node" "\$@"
EOF
chmod +x "$work/bin/node"
cat >"$work/record.cjs" <<EOF
require("node:fs").appendFileSync("$work/nodes.log", process.version + " " + process.argv.slice(1).join(" ") + "\n");
EOF
export PATH="$work/bin:$PATH"
fail() { echo "FAIL: $*" >&2; exit 1; }
[[ "$(node --version)" == v18.19.0 ]] || fail "the stand-in node is not first on PATH"

"$root/scripts/setup" >"$work/setup.log" 2>&1 || { cat "$work/setup.log"; fail "scripts/setup failed"; }
cat "$work/setup.log"
[[ "$("$vorn_node_dir/bin/node" --version)" == "v$VORN_NODE_PINNED" ]] || fail "no Node.js $VORN_NODE_PINNED in .node/"
"$root/scripts/setup" >"$work/setup-again.log" 2>&1 || fail "scripts/setup failed the second time"
if grep -q "installing Node.js" "$work/setup-again.log"; then fail "the second run installed Node.js again"; fi
# The folder is the project's own and git ignores it.
git -C "$root" check-ignore -q "$vorn_node_dir/bin/node" 2>/dev/null ||
  [[ ! -d "$root/.git" && ! -f "$root/.git" ]] || fail ".node/ is not ignored by git"

# The web build of a build tree configured with the stand-in first on PATH (kept between runs:
# only the type check and the Vite build run again).
cmake -S "$root" -B "$work/build" -DBUILD_TESTING=OFF -DVORN_TEST_BUILD=OFF >"$work/configure.log" ||
  { cat "$work/configure.log"; fail "configure failed"; }
grep "Node.js" "$work/configure.log"
grep -q "Node.js $VORN_NODE_PINNED: $vorn_node_dir/bin/node" "$work/configure.log" ||
  fail "the build did not choose the pinned Node.js"
rm -f "$work/build/web-build.stamp"
NODE_OPTIONS="--require $work/record.cjs" cmake --build "$work/build" --target vorn_web >"$work/build.log" 2>&1 ||
  { tail -50 "$work/build.log"; fail "the web build failed"; }
echo "node processes of the web build:"
sed "s|$root/||g" "$work/nodes.log"
grep -q "^v$VORN_NODE_PINNED .*vite.* build" "$work/nodes.log" || fail "Vite did not run under Node.js $VORN_NODE_PINNED"
if grep -v "^v$VORN_NODE_PINNED " "$work/nodes.log"; then fail "a node other than the pinned one ran in the web build"; fi
echo "PASS: the web build ran under Node.js $VORN_NODE_PINNED"
