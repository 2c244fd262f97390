// The kernel's crash lines that belong to one test session. The kernel log is the machine's:
// other runs' WebKit processes crash there too, under the same names. The kernel names the task
// that faulted, a thread more often than not ("eadedCompositor", "WebCore: Worker"), with its
// thread id, so a line is the session's only when that id is one of the session's own tasks
// under the same name.
import { readdir, readFile } from "node:fs/promises";

// "[ 1234.567890] " as dmesg prints the kernel's time stamp, and the caller's id where the kernel
// adds it ("[ T4242]").
const STAMP = /^\[\s*(\d+\.\d+)\](?:\[\s*[TC]\d+\])?\s?/;

// The kernel's lines for a task that died of a fault, each with the task's name and id:
//   eadedCompositor[4242]: segfault at 0 ip … error 4 in swrast_dri.so[…]
//   traps: WebKitWebProces[4200] general protection fault ip:… in libc.so.6[…]
//   traps: WebCore: Worker[4250] trap invalid opcode ip:… in libLLVM-15.so.1[…]
//   Out of memory: Killed process 4200 (WebKitWebProces) total-vm:…
//   oom-kill:constraint=CONSTRAINT_NONE,…,task=WebKitWebProces,pid=4200,uid=0
// A name is at most 15 characters and may hold spaces, colons and brackets.
const FAULTS = [
  /^(?:traps: )?(?<comm>.{1,15}?)\[(?<id>\d+)\]:? (?:segfault at|general protection|trap )/,
  /(?:Killed process|Memory cgroup out of memory: Killed process) (?<id>\d+) \((?<comm>.{1,15})\)/,
  /oom-kill:.*,task=(?<comm>[^,]{1,15}),pid=(?<id>\d+),/,
];

/** The kernel's time stamp of a dmesg line, in seconds, or null. */
export function kernelStamp(line) {
  const m = STAMP.exec(line);
  return m ? Number(m[1]) : null;
}

/** The task a crash line names, as {comm, id}, or null for any other line. */
export function parseFault(line) {
  const text = line.replace(STAMP, "");
  for (const re of FAULTS) {
    const m = re.exec(text);
    if (m) return { comm: m.groups.comm, id: Number(m.groups.id) };
  }
  return null;
}

/**
 * The lines of a dmesg read that came after `after` (a time stamp from an earlier read, or null
 * for all of them), and the stamp to read from next time. A read that came back empty or without
 * stamps moves nothing, so that the next one does not give the whole boot's lines.
 */
export function linesAfter(text, after) {
  const fresh = [];
  let last = after;
  for (const line of text.split("\n")) {
    const stamp = kernelStamp(line);
    if (stamp === null) continue;
    if (after !== null && stamp <= after) continue;
    fresh.push(line);
    last = last === null ? stamp : Math.max(last, stamp);
  }
  return { lines: fresh, last };
}

/**
 * The session's tasks as the harness keeps them: thread id → {comm, process}, where a thread
 * that was renamed while it was watched keeps each of its names.
 */
export class SessionTasks {
  #tasks = new Map();

  add(tid, comm, process) {
    const known = this.#tasks.get(tid);
    if (known) known.comms.add(comm);
    else this.#tasks.set(tid, { comms: new Set([comm]), process });
  }

  /** The process (its name) the crash line's task belongs to, or null when it is not one of the session's. */
  owner(line) {
    const fault = parseFault(line);
    if (!fault) return null;
    const task = this.#tasks.get(fault.id);
    return task && task.comms.has(fault.comm) ? task.process : null;
  }

  get size() {
    return this.#tasks.size;
  }
}

const comm = async (file) => (await readFile(file, "utf8").catch(() => "")).trim();

/**
 * Adds the process `pid`, everything below it and all their threads to `tasks`. The names are
 * read from /proc as the kernel keeps them, so they are the names its log lines give.
 */
export async function recordTasks(tasks, pid) {
  const threads = await readdir(`/proc/${pid}/task`).catch(() => []);
  if (!threads.length) return;
  const process = await comm(`/proc/${pid}/comm`);
  const children = [];
  for (const tid of threads) {
    const name = await comm(`/proc/${pid}/task/${tid}/comm`);
    if (name) tasks.add(Number(tid), name, process);
    const below = await readFile(`/proc/${pid}/task/${tid}/children`, "utf8").catch(() => "");
    children.push(...below.trim().split(/\s+/).filter(Boolean).map(Number));
  }
  for (const child of children) await recordTasks(tasks, child);
}
