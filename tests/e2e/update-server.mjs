// A local update server for the update tests: the manifest and the package over HTTPS.
import { readFile } from "node:fs/promises";
import https from "node:https";
import path from "node:path";

import { exec } from "./harness.mjs";

// The manifest and the package, both replaceable per test. A path in `stalls` takes the
// request and never answers; one in `stallsAfterHead` sends the head and a first part of the
// body, then goes quiet; one in `trickles` sends a little every 20 ms without end; one in
// `paced` (path -> {parts, gapMs}) sends its file in that many parts with pauses between them;
// one in `announced` (path -> length) announces that length and sends zeros as fast as the
// client takes them. `seen` lists the paths asked for; `sent` (path -> bytes) what went out.
export async function updateServer(dir) {
  await exec("openssl", ["req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=127.0.0.1",
    "-addext", "subjectAltName=IP:127.0.0.1", "-keyout", path.join(dir, "key.pem"), "-out", path.join(dir, "cert.pem")]);
  const files = new Map();
  const stalls = new Set();
  const stallsAfterHead = new Set();
  const trickles = new Set();
  const paced = new Map();
  const announced = new Map();
  const seen = [];
  const sent = new Map();
  const server = https.createServer({
    key: await readFile(path.join(dir, "key.pem")), cert: await readFile(path.join(dir, "cert.pem")),
  }, (req, res) => {
    seen.push(req.url);
    if (stalls.has(req.url)) return;
    if (stallsAfterHead.has(req.url)) {
      res.writeHead(200, { "Content-Length": 1000000 });
      res.write(Buffer.alloc(1000));
      return;
    }
    if (announced.has(req.url)) {
      res.writeHead(200, { "Content-Length": announced.get(req.url) });
      const zeros = Buffer.alloc(1 << 20);
      sent.set(req.url, 0);
      const pump = () => {
        while (!res.destroyed && res.write(zeros)) sent.set(req.url, sent.get(req.url) + zeros.length);
      };
      res.on("drain", pump);
      pump();
      return;
    }
    if (trickles.has(req.url)) {
      res.writeHead(200, { "Content-Length": 1e8 });
      const timer = setInterval(() => res.write(Buffer.alloc(1000)), 20);
      res.on("close", () => clearInterval(timer));
      return;
    }
    const body = files.get(req.url);
    if (!body) { res.writeHead(404); res.end(); return; }
    res.writeHead(200, { "Content-Length": body.length });
    const pace = paced.get(req.url);
    if (!pace) { res.end(body); return; }
    const size = Math.ceil(body.length / pace.parts);
    let at = 0;
    const next = () => {
      const part = body.subarray(at, at + size);
      at += size;
      if (at >= body.length) { res.end(part); return; }
      res.write(part);
      setTimeout(next, pace.gapMs);
    };
    next();
  });
  await new Promise((r) => server.listen(0, "127.0.0.1", r));
  return {
    files, stalls, stallsAfterHead, trickles, paced, announced, seen, sent, server,
    origin: `https://127.0.0.1:${server.address().port}`, cert: path.join(dir, "cert.pem"),
    close() { server.closeAllConnections(); server.close(); },
  };
}
