// CPU time of a process and everything it started (the app's UI process with its web and network
// processes), read from /proc/<pid>/stat.
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { processTree, programName } from './process-memory.mjs';

const kTicksPerSecond = Number(execFileSync('getconf', ['CLK_TCK'], { encoding: 'utf8' }).trim());

// Often enough that a process which ends between two samples loses at most this much of its time,
// rarely enough that listing /proc costs the bench, not the app, next to nothing.
const kSampleMs = 1000;

/**
 * utime + stime of `pid` and cutime + cstime, what its children that it has reaped used, in ticks;
 * null once it is gone.
 */
export function processTicks(pid) {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
    // The command name in parentheses may hold spaces; the fields after its closing one do not.
    const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
    // Fields 14 to 17 of proc(5), counted from the state, which is field 3.
    const [utime, stime, cutime, cstime] = fields.slice(11, 15).map(Number);
    return { own: utime + stime, reaped: cutime + cstime };
  } catch {
    return null;
  }
}

/**
 * Counts the CPU time `root`'s tree uses from now until `stop()`, which answers the CPU seconds
 * of the whole tree, the wall seconds, and each program's own seconds (`byProgram`). Processes are
 * looked for at every sample, so one started in between counts from zero; a short-lived child that
 * the root started and reaped in between counts through the root's `reaped` time, under the
 * root's name. The app's web and network processes live as long as the app, so none is counted
 * twice that way.
 */
export function sampleTreeCpu(root) {
  const processes = new Map();
  const take = (first) => {
    for (const pid of processTree(root)) {
      const ticks = processTicks(pid);
      if (ticks === null) continue;
      const known = processes.get(pid);
      if (known) known.last = ticks;
      else processes.set(pid, { name: programName(pid), first: first ? ticks : { own: 0, reaped: 0 }, last: ticks });
    }
  };
  const startedAt = performance.now();
  take(true);
  const timer = setInterval(() => take(false), kSampleMs);
  return {
    stop() {
      clearInterval(timer);
      take(false);
      const wallSeconds = (performance.now() - startedAt) / 1000;
      const byProgram = {};
      let ticks = 0;
      for (const [pid, p] of processes) {
        let used = p.last.own - p.first.own;
        if (pid === root) used += p.last.reaped - p.first.reaped;
        byProgram[p.name] = (byProgram[p.name] ?? 0) + used / kTicksPerSecond;
        ticks += used;
      }
      return { cpuSeconds: ticks / kTicksPerSecond, wallSeconds, byProgram };
    },
  };
}
