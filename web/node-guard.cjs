// Loaded first into every node process that npm starts from web/ (.npmrc's node-options), so
// that a shell without the pinned Node.js on PATH gets one line saying what to do instead of a
// library's crash on a missing Node.js function.
"use strict";
const { readFileSync } = require("node:fs");
const path = require("node:path");

const pinned = /^VORN_NODE_PINNED=(\S+)$/m.exec(readFileSync(path.join(__dirname, "../scripts/node-env"), "utf8"))?.[1];
if (pinned && process.version !== `v${pinned}`) {
  process.stderr.write(`Vorn's web commands run on Node.js ${pinned}, not ${process.version}: ` +
    "run `source scripts/node-env` at the project's root (after scripts/setup), then the command again.\n");
  process.exit(1);
}
