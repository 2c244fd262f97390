// Which kernel lines the end-to-end harness gives as a session's crash: the session's own tasks
// by thread id and name, never another process's on the same machine.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { once } from "node:events";
import { describe, test } from "node:test";

import { linesAfter, parseFault, recordTasks, SessionTasks } from "../kernel-log.mjs";

// This session: the host 4100, its web process 4200 with a compositor thread and a worker
// thread, its network process 4300.
const session = new SessionTasks();
session.add(4100, "vorn_desktop", "vorn_desktop");
session.add(4200, "WebKitWebProces", "WebKitWebProces");
session.add(4242, "eadedCompositor", "WebKitWebProces");
session.add(4250, "WebCore: Worker", "WebKitWebProces");
session.add(4300, "WebKitNetworkPr", "WebKitNetworkPr");

describe("the kernel's crash lines", () => {
  test("are the session's only for its own thread ids under their own names", () => {
    const cases = [
      // [line, the owning process or null]
      ["[ 5012.331207] eadedCompositor[4242]: segfault at 0 ip 00007f3a1c2b4e10 sp 00007f3a0bffe8c0 error 4 in swrast_dri.so[7f3a1b000000+1c00000] likely on CPU 7 (core 7, socket 0)", "WebKitWebProces"],
      ["[ 5012.331207] eadedCompositor[9242]: segfault at 0 ip 00007f3a1c2b4e10 sp 00007f3a0bffe8c0 error 4 in swrast_dri.so[7f3a1b000000+1c00000] likely on CPU 7 (core 7, socket 0)", null],
      ["[ 5100.004511] WebCore: Worker[4250]: segfault at 18 ip 00007f11aa4c2a31 sp 00007f1185ffc310 error 4 in libLLVM-15.so.1[7f11a8e00000+3a5a000] likely on CPU 2 (core 2, socket 0)", "WebKitWebProces"],
      ["[ 5100.004511] WebCore: Worker[14250]: segfault at 18 ip 00007f11aa4c2a31 sp 00007f1185ffc310 error 4 in libLLVM-15.so.1[7f11a8e00000+3a5a000] likely on CPU 2 (core 2, socket 0)", null],
      ["[ 5200.100000] traps: WebKitWebProces[4200] general protection fault ip:7f0c3a1b2c3d sp:7ffd2b1a0e90 error:0 in libWPEWebKit.so[7f0c38000000+4000000]", "WebKitWebProces"],
      ["[ 5200.100000] traps: eadedCompositor[4242] trap invalid opcode ip:7f0c3a1b2c3d sp:7f0c2bffe8c0 error:0 in libLLVM-15.so.1[7f0c3a000000+3a5a000]", "WebKitWebProces"],
      ["[ 5300.200000] traps: vorn_desktop[4100] trap int3 ip:7f0c3a1b2c3d sp:7ffd2b1a0e90 error:0 in libglib-2.0.so.0.7400.7[7f0c3a000000+8d000]", "vorn_desktop"],
      ["[ 5400.300000] Out of memory: Killed process 4200 (WebKitWebProces) total-vm:9812345kB, anon-rss:7312345kB, file-rss:0kB, shmem-rss:0kB, UID:0 pgtables:15000kB oom_score_adj:0", "WebKitWebProces"],
      ["[ 5400.300000] oom-kill:constraint=CONSTRAINT_NONE,nodemask=(null),cpuset=/,mems_allowed=0,global_oom,task_memcg=/,task=WebKitWebProces,pid=4200,uid=0", "WebKitWebProces"],
      ["[ 5400.300000] Out of memory: Killed process 8200 (WebKitWebProces) total-vm:9812345kB, anon-rss:7312345kB", null],
      // The same id under another name: the id was taken again by another program.
      ["[ 5500.000000] cc1plus[4242]: segfault at 0 ip 0000555555555555 sp 00007ffc00000000 error 6 in cc1plus[555555400000+2000000]", null],
      // A line after the crash line that names no task, and lines of no crash at all.
      ["[ 5012.331300] Code: 48 8b 07 48 85 c0 74 0a 48 8b 40 08 c3 0f 1f 40 00 31 c0 c3", null],
      ["[ 5600.000000] WebKitWebProces (4200) used greatest stack depth: 11224 bytes left", null],
      ["[ 5700.000000] EXT4-fs (vda): mounted filesystem with ordered data mode.", null],
    ];
    for (const [line, owner] of cases) assert.equal(session.owner(line), owner, line);
  });

  test("name the task even with the caller's id after the time stamp", () => {
    assert.deepEqual(parseFault("[ 5012.331207][ T4242] eadedCompositor[4242]: segfault at 0 ip 0 sp 0 error 4 in swrast_dri.so[7f3a+1c]"),
      { comm: "eadedCompositor", id: 4242 });
  });

  test("are read from where the last read ended, and an empty read moves nothing", () => {
    const boot = "[    0.000000] Linux version 6.1.0\n[    1.500000] old: segfault at 0\n";
    const first = linesAfter(boot, null);
    assert.equal(first.lines.length, 2);
    assert.equal(first.last, 1.5);
    for (const empty of ["", "dmesg: read kernel buffer failed: Operation not permitted\n"]) {
      assert.deepEqual(linesAfter(empty, first.last), { lines: [], last: 1.5 });
    }
    const later = linesAfter(`${boot}[   12.250000] eadedCompositor[4242]: segfault at 0\n[   12.250100] Code: 00\n`, first.last);
    assert.deepEqual(later.lines, ["[   12.250000] eadedCompositor[4242]: segfault at 0", "[   12.250100] Code: 00"]);
    assert.equal(later.last, 12.2501);
    // The oldest lines drop out of a full buffer: the new ones are still new.
    assert.deepEqual(linesAfter("[   12.250100] Code: 00\n[   13.000000] new\n", later.last).lines, ["[   13.000000] new"]);
  });

  test("are matched to threads found below a process, each named as the kernel names it", async () => {
    // A child whose second thread is named like WebKit's compositor thread.
    const child = spawn("python3", ["-c", `
import ctypes, sys, threading
ready = threading.Event()
def run():
    ctypes.CDLL(None).prctl(15, b"eadedCompositor", 0, 0, 0)
    print(threading.get_native_id(), flush=True)
    ready.set()
    sys.stdin.read()
threading.Thread(target=run).start()
ready.wait()`], { stdio: ["pipe", "pipe", "inherit"] });
    const [out] = await once(child.stdout, "data");
    const tid = Number(String(out).trim());
    const tasks = new SessionTasks();
    await recordTasks(tasks, process.pid);
    child.stdin.end();
    await once(child, "exit");
    const line = (name, id) => `[ 9000.000000] ${name}[${id}]: segfault at 0 ip 0 sp 0 error 4 in swrast_dri.so[7f3a+1c]`;
    assert.equal(tasks.owner(line("eadedCompositor", tid)), "python3");
    assert.equal(tasks.owner(line("python3", child.pid)), "python3");
    assert.equal(tasks.owner(line("eadedCompositor", child.pid)), null);
  });
});
