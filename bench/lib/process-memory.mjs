// Resident memory of a process and everything it started (the app's UI process with its web and
// network processes), read from /proc.
import { readdirSync, readFileSync } from 'node:fs';

function parentOf(pid) {
  try {
    // The command name in parentheses may hold spaces; the fields after its closing one do not.
    const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
    return Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
  } catch {
    return null;
  }
}

/** `root` and all its descendants alive now. */
export function processTree(root) {
  const children = new Map();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    const parent = parentOf(entry);
    if (parent === null) continue;
    if (!children.has(parent)) children.set(parent, []);
    children.get(parent).push(Number(entry));
  }
  const tree = [];
  const pending = [root];
  while (pending.length) {
    const pid = pending.pop();
    tree.push(pid);
    pending.push(...(children.get(pid) ?? []));
  }
  return tree;
}

function residentBytes(pid) {
  try {
    const kb = /^VmRSS:\s+(\d+) kB$/m.exec(readFileSync(`/proc/${pid}/status`, 'utf8'));
    return kb ? Number(kb[1]) * 1024 : 0;
  } catch {
    return 0;
  }
}

/** The resident bytes of `root`'s process tree, summed. */
export function treeResidentBytes(root) {
  return processTree(root).reduce((sum, pid) => sum + residentBytes(pid), 0);
}

// Often enough to catch a peak that lasts as long as one of the page's frames, rarely enough that
// reading /proc stays far below a percent of a core.
const kSampleMs = 20;

/** The program a process runs, by the last part of its path. */
export function programName(pid) {
  try {
    const argv0 = readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0')[0];
    return argv0.slice(argv0.lastIndexOf('/') + 1);
  } catch {
    return String(pid);
  }
}

/**
 * Samples the tree's resident bytes until `stop()`, which answers the highest sum seen and, for
 * each process, its own highest size above its first sample (`rises`) and its size at the stop
 * above that sample (`left`). The tree is listed once at the start: the app starts its web and
 * network processes long before a hand-off.
 */
export function sampleTreePeak(root) {
  const processes = processTree(root).map((pid) => ({ pid, name: programName(pid), first: residentBytes(pid), peak: 0, last: 0 }));
  let peak = 0;
  const take = () => {
    let sum = 0;
    for (const p of processes) {
      const bytes = residentBytes(p.pid);
      p.peak = Math.max(p.peak, bytes);
      p.last = bytes;
      sum += bytes;
    }
    peak = Math.max(peak, sum);
  };
  take();
  const timer = setInterval(take, kSampleMs);
  return {
    stop() {
      clearInterval(timer);
      take();
      const rises = {};
      const left = {};
      for (const p of processes) {
        rises[p.name] = (rises[p.name] ?? 0) + p.peak - p.first;
        left[p.name] = (left[p.name] ?? 0) + p.last - p.first;
      }
      return { peak, rises, left };
    },
  };
}
