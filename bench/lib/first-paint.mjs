// The app's start against a bare WebKitGTK window of the same size (bench/first_paint): spawn →
// first painted content of the window, and the memory of all the program's processes 10 s after
// the spawn. The two programs take turns, so that a change of the machine's load falls on both.
import { spawn } from 'node:child_process';
import { mkdtemp, open } from 'node:fs/promises';
import path from 'node:path';
import { megabytes, row, seconds } from './table.mjs';

// Each probe ends its program and waits for all its processes before answering one JSON line.
function probe(probePath, args, log) {
  return new Promise((resolve, reject) => {
    const child = spawn(probePath, args, { stdio: ['ignore', 'pipe', log.fd] });
    let out = '';
    child.stdout.on('data', (chunk) => {
      out += chunk;
    });
    child.on('error', reject);
    child.on('close', (code) => {
      const line = out.trim().split('\n').at(-1) ?? '';
      let result = null;
      try {
        result = JSON.parse(line);
      } catch {
        // Reported below with the probe's own words.
      }
      if (code !== 0 || result === null || result.error) {
        reject(new Error(`first_paint_probe ${args.join(' ')} exited with ${code}: ${line}`));
        return;
      }
      resolve(result);
    });
  });
}

export async function firstPaintRows({ buildDir, scratch, runs }) {
  const probePath = path.join(buildDir, 'first_paint/first_paint_probe');
  const bare = path.join(buildDir, 'first_paint/bare_webkit_window');
  const corvana = path.join(buildDir, 'src/app/corvana');
  const log = await open(path.join(scratch, 'first-paint-programs.log'), 'a');
  const floors = [];
  const ours = [];
  try {
    for (let i = 0; i < runs; i += 1) {
      floors.push(await probe(probePath, ['--title', 'Bare WebKit', '--', bare], log));
      const home = await mkdtemp(path.join(scratch, 'home-'));
      ours.push(await probe(probePath, [
        '--tray', '--title', 'Corvana', '--', 'env', `HOME=${home}`, `XDG_CONFIG_HOME=${home}/.config`,
        `XDG_DATA_HOME=${home}/.local/share`, `XDG_CACHE_HOME=${home}/.cache`, corvana,
      ], log));
    }
  } finally {
    await log.close();
  }
  const rss = (r) => r.idle_rss_mb * 1e6;
  return [
    row({
      what: 'start: spawn → first painted content',
      floor: { name: 'bare WebKitGTK window', values: floors.map((r) => r.first_paint_s), unit: seconds },
      values: ours.map((r) => r.first_paint_s),
      unit: seconds,
      goal: 1.5,
      goalText: '≤ 1.5×',
      note: 'the app shown from its tray icon the moment it registers',
    }),
    row({
      what: 'start: idle memory 10 s after',
      floor: { name: 'bare WebKitGTK window', values: floors.map(rss), unit: megabytes },
      values: ours.map(rss),
      unit: megabytes,
      goal: 1.2,
      goalText: '≤ 1.2×',
      note: 'resident, all processes of each program',
    }),
  ];
}
