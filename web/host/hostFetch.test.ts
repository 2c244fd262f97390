import { describe, expect, it } from "vitest";
import { AnswerTooLargeError, hostFetch, HostNetworkError, type HttpBridge, UnrequestedEncodingError } from "./hostFetch";

interface Call {
  command: string;
  args: Record<string, unknown>;
  body?: Uint8Array;
  headers?: Record<string, string>;
}

// A host that answers one request: head, then the given chunks (each framed with its flag).
function fakeHost(
  status = 200,
  chunks: string[] = ["hel", "lo"],
  sendDelay?: Promise<void>,
  headers: [string, string][] = [["x-a", "1"]],
) {
  const calls: Call[] = [];
  let read = 0;
  const frames = [...chunks.map((c) => [...new TextEncoder().encode(c), 0]), [1]];
  const bridge: HttpBridge = {
    async invoke(command, args) {
      calls.push({ command, args });
      switch (command) {
        case "plugin:http|fetch":
          return 7;
        case "plugin:http|fetch_send":
          await sendDelay;
          return { status, statusText: "OK", url: "https://api.test/final", headers, rid: 9 };
        case "plugin:http|fetch_read_body":
          return new Uint8Array(frames[Math.min(read++, frames.length - 1)]!);
        default:
          return null;
      }
    },
    async invokeBytes(command, body, headers) {
      calls.push({ command, args: {}, body, headers });
      return 7;
    },
  };
  return { bridge, calls, count: (c: string) => calls.filter((x) => x.command === c).length };
}

describe("hostFetch", () => {
  it("keeps an answer to the caller's limit: announced larger fails unread, grown larger fails there", async () => {
    const cases: Array<{ what: string; chunks: string[]; headers: [string, string][]; outcome: string; reads: number }> = [
      { what: "announced over", chunks: ["12345"], headers: [["Content-Length", "6"]], outcome: "too large", reads: 0 },
      { what: "grows over", chunks: ["123", "456"], headers: [], outcome: "too large", reads: 2 },
      { what: "exactly the limit", chunks: ["123", "45"], headers: [["content-length", "5"]], outcome: "12345", reads: 3 },
    ];
    for (const c of cases) {
      const host = fakeHost(200, c.chunks, undefined, c.headers);
      let outcome: string;
      try {
        const response = await hostFetch("https://api.test/a", { maxResponseBytes: 5 }, host.bridge);
        outcome = await response.text();
      } catch (error) {
        outcome = error instanceof AnswerTooLargeError && error.limit === 5 ? "too large" : String(error);
      }
      expect([outcome, host.count("plugin:http|fetch_read_body")], c.what).toEqual([c.outcome, c.reads]);
      expect(host.count("plugin:http|fetch_cancel_body"), c.what).toBe(c.outcome === "too large" ? 1 : 0);
    }
  });

  it("refuses unread an answer in an encoding the request did not ask for", async () => {
    const cases: Array<{ what: string; asked?: string; encoding: string | string[]; outcome: string }> = [
      { what: "gzip, nothing asked", encoding: "gzip", outcome: "refused gzip" },
      { what: "two codings, nothing asked", encoding: "gzip, br", outcome: "refused gzip, br" },
      { what: "gzip, only br asked", asked: "br", encoding: "GZIP", outcome: "refused gzip" },
      { what: "identity", encoding: " Identity ", outcome: "hello" },
      { what: "gzip asked for", asked: "gzip;q=1.0, br", encoding: "gzip", outcome: "hello" },
      { what: "identity line, then a gzip line", encoding: ["identity", "gzip"], outcome: "refused gzip" },
      { what: "empty line, then a gzip line", encoding: ["", "gzip"], outcome: "refused gzip" },
      { what: "br line, then a gzip line, br asked", asked: "br", encoding: ["br", "Gzip"], outcome: "refused br, gzip" },
      { what: "two identity lines", encoding: ["identity", " identity"], outcome: "hello" },
    ];
    for (const c of cases) {
      const lines = (Array.isArray(c.encoding) ? c.encoding : [c.encoding]).map((v): [string, string] => ["Content-Encoding", v]);
      const host = fakeHost(200, ["hel", "lo"], undefined, lines);
      let outcome: string;
      try {
        const headers: Record<string, string> = c.asked === undefined ? {} : { "Accept-Encoding": c.asked };
        outcome = await (await hostFetch("https://api.test/a", { headers }, host.bridge)).text();
      } catch (error) {
        outcome = error instanceof UnrequestedEncodingError && error.status === 200 ? `refused ${error.encoding}` : String(error);
      }
      expect(outcome, c.what).toBe(c.outcome);
      const refused = outcome.startsWith("refused");
      expect([host.count("plugin:http|fetch_read_body"), host.count("plugin:http|fetch_cancel_body")], c.what).toEqual(
        refused ? [0, 1] : [3, 0],
      );
    }
  });

  it("sends a GET without a body as data null and streams the answer", async () => {
    const host = fakeHost();
    const res = await hostFetch("https://api.test/me", { connectTimeout: 15000, proxy: {}, danger: {} }, host.bridge);
    expect(host.calls[0]).toEqual({
      command: "plugin:http|fetch",
      args: { clientConfig: { method: "GET", url: "https://api.test/me", headers: [], connectTimeout: 15000, data: null } },
    });
    expect(res.clone().url).toBe("https://api.test/final");
    expect(await res.text()).toBe("hello");
    expect([res.status, res.ok, res.url, res.headers.get("x-a")]).toEqual([200, true, "https://api.test/final", "1"]);
    expect(host.count("plugin:http|fetch_cancel_body")).toBe(0);
  });

  it("sends a body as raw bytes with the type a text body implies", async () => {
    const host = fakeHost();
    await hostFetch("https://api.test/x", { method: "POST", body: '{"a":1}' }, host.bridge);
    const create = host.calls[0]!;
    expect(new TextDecoder().decode(create.body)).toBe('{"a":1}');
    const config = JSON.parse(decodeURIComponent(create.headers!["client-config"]!));
    expect(config.method).toBe("POST");
    expect(config.headers).toContainEqual(["content-type", "text/plain;charset=UTF-8"]);
    expect(config).not.toHaveProperty("data");
  });

  it("keeps a caller's content type and gives 204 no body", async () => {
    const host = fakeHost(204);
    const res = await hostFetch("https://api.test/x", {
      method: "POST", body: "{}", headers: { "Content-Type": "application/json" },
    }, host.bridge);
    const config = JSON.parse(decodeURIComponent(host.calls[0]!.headers!["client-config"]!));
    expect(config.headers).toEqual([["content-type", "application/json"]]);
    expect(res.body).toBeNull();
    expect(await res.text()).toBe("");
    expect(host.count("plugin:http|fetch_read_body")).toBe(0);
  });

  it("an HTTP error status resolves with ok false; a host failure rejects with its text", async () => {
    expect((await hostFetch("https://api.test/x", {}, fakeHost(503).bridge)).ok).toBe(false);
    const refusing: HttpBridge = {
      invoke: async () => { throw "url not allowed on the configured scope: https://evil.test/"; },
      invokeBytes: async () => 0,
    };
    await expect(hostFetch("https://evil.test/", {}, refusing)).rejects.toBe(
      "url not allowed on the configured scope: https://evil.test/");
  });

  it("sends a form as multipart bytes with its boundary in the content type", async () => {
    const host = fakeHost();
    const form = new FormData();
    form.append("file", new File(["PK body"], "a.docx"), "a.docx");
    form.append("pdfa", "1");
    await hostFetch("https://api.test/convert", { method: "POST", body: form, headers: { Origin: "https://web.test" } }, host.bridge);
    const create = host.calls[0]!;
    const config = JSON.parse(decodeURIComponent(create.headers!["client-config"]!));
    const type = (config.headers as [string, string][]).find(([n]) => n === "content-type")![1];
    expect(type).toMatch(/^multipart\/form-data; boundary=/);
    expect(config.headers).toContainEqual(["origin", "https://web.test"]);
    const back = await new Response(create.body as Uint8Array<ArrayBuffer>, { headers: { "content-type": type } }).formData();
    expect([(back.get("file") as File).name, back.get("pdfa")]).toEqual(["a.docx", "1"]);
  });

  it("a failure to carry the request is a network error; a failure to start it keeps its text", async () => {
    const host = fakeHost();
    const bridge: HttpBridge = {
      ...host.bridge,
      invoke: async (command, args) => {
        if (command === "plugin:http|fetch_send") throw "Couldn't connect to server";
        return host.bridge.invoke(command, args);
      },
    };
    const failure = await hostFetch("https://api.test/x", {}, bridge).catch((e: unknown) => e);
    expect(failure).toBeInstanceOf(HostNetworkError);
    expect((failure as Error).message).toBe("Couldn't connect to server");
  });

  it("an abort before the request exists sends nothing", async () => {
    const host = fakeHost();
    const ac = new AbortController();
    ac.abort();
    await expect(hostFetch("https://api.test/x", { signal: ac.signal }, host.bridge)).rejects.toThrow("Request cancelled");
    expect(host.calls).toEqual([]);
  });

  it("an abort while waiting for the head cancels the request", async () => {
    let release!: () => void;
    const host = fakeHost(200, ["a"], new Promise<void>((r) => { release = r; }));
    const ac = new AbortController();
    const pending = hostFetch("https://api.test/x", { signal: ac.signal }, host.bridge);
    await new Promise((r) => setTimeout(r, 0));
    ac.abort();
    release();
    await expect(pending).rejects.toThrow("Request cancelled");
    expect(host.count("plugin:http|fetch_cancel")).toBe(1);
  });

  it("an abort after the head fails the stream and cancels request and body once each", async () => {
    const host = fakeHost(200, ["a", "b", "c"]);
    const ac = new AbortController();
    const res = await hostFetch("https://api.test/x", { signal: ac.signal }, host.bridge);
    const reader = res.body!.getReader();
    await reader.read();
    ac.abort();
    await expect(reader.read()).rejects.toThrow("Request cancelled");
    await reader.cancel().catch(() => {});
    expect(host.count("plugin:http|fetch_cancel")).toBe(1);
    expect(host.count("plugin:http|fetch_cancel_body")).toBe(1);
  });

  it("a reader that cancels the stream cancels the body once", async () => {
    const host = fakeHost(200, ["a", "b"]);
    const res = await hostFetch("https://api.test/x", {}, host.bridge);
    await res.body!.cancel();
    expect(host.count("plugin:http|fetch_cancel_body")).toBe(1);
  });
});
