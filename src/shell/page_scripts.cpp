#include "shell/page_scripts.h"

#include <nlohmann/json.hpp>

namespace vorn {
namespace {

// The bridge: every command is a POST to ipc://localhost/<command>. JSON arguments travel as
// the body; raw bytes travel as the body with their metadata in headers. A non-2xx answer is
// a rejection whose value is the host's plain text; when the host names a reason (a file write
// does), the value is {reason, message} instead, whose text form is that text. Event channels
// are fed by the host in sequence order through the hidden deliver function.
constexpr const char* kBridge = R"js(
(() => {
  if (Object.prototype.hasOwnProperty.call(window, "__VORN_HOST__")) return;
  const channels = new Map();
  const ADMIT_FIRST_ABOVE = 1 << 20;
  async function call(command, body, headers) {
    let res;
    try {
      res = await fetch("ipc://localhost/" + encodeURIComponent(command), {
        method: "POST", body, headers, cache: "no-store",
      });
    } catch (e) {
      throw "bridge unavailable: " + String(e && e.message ? e.message : e);
    }
    if (!res.ok) {
      const text = await res.text();
      const reason = res.headers.get("Vorn-Reason");
      if (reason) throw Object.freeze({ reason, message: text, toString: () => text });
      throw text;
    }
    const type = res.headers.get("Content-Type") || "";
    if (type.startsWith("application/json")) return res.json();
    return new Uint8Array(await res.arrayBuffer());
  }
  function channel(name) {
    let c = channels.get(name);
    if (!c) { c = { next: 0, pending: new Map(), listeners: new Set() }; channels.set(name, c); }
    return c;
  }
  function deliver(name, seq, payload) {
    const c = channel(name);
    c.pending.set(seq, payload);
    while (c.pending.has(c.next)) {
      const p = c.pending.get(c.next);
      c.pending.delete(c.next);
      c.next += 1;
      for (const l of Array.from(c.listeners)) { try { l(p); } catch (e) { console.error(e); } }
    }
  }
  // The program's page waits for the session before its first render, so that request leaves
  // now, while the page's modules load. It answers the page's first session_get, and only when
  // no other command went out before it (a write or clear could have changed the answer).
  let early = window === window.top && location.origin === "vorn://localhost"
    ? call("session_get", "{}", { "Content-Type": "application/json" }) : null;
  if (early) early.catch(() => {});
  const host = Object.freeze({
    invoke(command, args) {
      if (early && command === "session_get") {
        const answer = early;
        early = null;
        return answer;
      }
      early = null;
      return call(command, JSON.stringify(args === undefined ? {} : args),
                  { "Content-Type": "application/json" });
    },
    invokeBytes(command, body, headers) {
      early = null;
      if (typeof Blob !== "undefined" && body instanceof Blob) {
        return Promise.reject("raw bodies must be bytes, not a Blob");
      }
      const length = body && typeof body.byteLength === "number" ? body.byteLength : null;
      const raw = Object.assign({}, headers, { "Content-Type": "application/octet-stream" });
      if (length === null) return call(command, body, raw);
      raw["Vorn-Body-Length"] = String(length);
      // The web view holds a body twice on its way to the host, before the host can refuse
      // it: a large one goes only once the host has said it would take it.
      if (length <= ADMIT_FIRST_ABOVE) return call(command, body, raw);
      return call("vorn_bridge_admit", JSON.stringify({ command, length }), { "Content-Type": "application/json" })
        .then(() => call(command, body, raw));
    },
    listen(name, callback) {
      const c = channel(name);
      c.listeners.add(callback);
      return () => { c.listeners.delete(callback); };
    },
  });
  Object.defineProperty(window, "__VORN_HOST__", { value: host, enumerable: false });
  Object.defineProperty(window, "__VORN_DELIVER__", { value: deliver, enumerable: false });
})();
)js";

// Opens http, https, mailto and tel links with the system handler: only unmodified primary
// clicks on "_blank" anchors, or Ctrl/Shift clicks on any anchor, and only the user's own
// clicks: a script's click() or dispatched event opens nothing.
constexpr const char* kLinkClick = R"js(
window.addEventListener("click", (event) => {
  if (!event.isTrusted || event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
  const path = typeof event.composedPath === "function" ? event.composedPath() : [];
  const anchor = path.find((n) => n && typeof n.nodeName === "string" && n.nodeName.toUpperCase() === "A");
  if (!anchor) return;
  const href = anchor.getAttribute("href");
  if (!href) return;
  if (anchor.target !== "_blank" && !event.ctrlKey && !event.shiftKey) return;
  let url;
  try { url = new URL(href, document.baseURI); } catch { return; }
  if (!["http:", "https:", "mailto:", "tel:"].includes(url.protocol)) return;
  event.preventDefault();
  window.__VORN_HOST__.invoke("plugin:opener|open_url", { url: url.href }).catch(() => {});
}, false);
)js";

}  // namespace

std::string pageStartScript(const std::string& osInfoJson, const std::string& servicesJson) {
  std::string script = kBridge;
  script += "Object.defineProperty(window, \"__VORN_OS_INFO__\", { value: Object.freeze(";
  script += osInfoJson;
  script += "), enumerable: false });\n";
  script += "Object.defineProperty(window, \"__VORN_SERVICES__\", { value: Object.freeze(";
  script += servicesJson;
  script += "), enumerable: false });\n";
  script += kLinkClick;
  return script;
}

std::string missingSystemFaceScript() {
  return "if (document.documentElement) "
         "document.documentElement.classList.add(\"no-system-face\");\n";
}

std::string servedFaceScript(const std::vector<ServedFace>& faces) {
  if (faces.empty()) return {};
  nlohmann::json list = nlohmann::json::array();
  for (const ServedFace& face : faces) {
    list.push_back({face.weight, face.italic ? "italic" : "normal", face.eager});
  }
  // Blocked, not swapped: the files come from this machine's disk before the first render, and a
  // stand-in drawn meanwhile would cost the very font lookups this avoids.
  return "(() => {\n"
         "  if (window !== window.top || location.origin !== \"vorn://localhost\") return;\n"
         "  const root = document.documentElement;\n"
         "  if (!root || !document.fonts || typeof FontFace !== \"function\") return;\n"
         "  const faces = " +
         list.dump() +
         ";\n"
         "  faces.forEach(([weight, style, eager], n) => {\n"
         "    const face = new FontFace(\"Vorn Interface\", \"url(/system-face/\" + n + \")\",\n"
         "      { weight, style, display: \"block\" });\n"
         "    document.fonts.add(face);\n"
         "    if (eager) face.load().catch(() => {});\n"
         "  });\n"
         "  root.classList.add(\"served-face\");\n"
         "})();\n";
}

}  // namespace vorn
