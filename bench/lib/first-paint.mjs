// The app's start against a bare WebKitGTK window of the same size (bench/first_paint): spawn →
// first painted content of the window, and the memory of all the program's processes 10 s after
// the spawn. The two programs take turns, so that a change of the machine's load falls on both.
//
// Mesa keeps the shaders it compiled in the home's cache (~/.cache/mesa_shader_cache), and on a
// software rasterizer compiling them is most of a start, so both programs get the same cache in
// each row: cold, a fresh home every run (the first start after an install or a driver update);
// warm, a home one untimed start of the same program filled (every later start).
import { spawn } from 'node:child_process';
import { mkdtemp, open } from 'node:fs/promises';
import path from 'node:path';
import { median, megabytes, row, seconds } from './table.mjs';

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

function homeEnvironment(home) {
  return [`HOME=${home}`, `XDG_CONFIG_HOME=${home}/.config`, `XDG_DATA_HOME=${home}/.local/share`,
    `XDG_CACHE_HOME=${home}/.cache`];
}

export async function firstPaintRows({ buildDir, scratch, runs }) {
  const probePath = path.join(buildDir, 'first_paint/first_paint_probe');
  const programs = {
    bare: { options: ['--title', 'Bare WebKit'], command: path.join(buildDir, 'first_paint/bare_webkit_window') },
    corvana: { options: ['--tray', '--title', 'Corvana'], command: path.join(buildDir, 'src/app/corvana') },
  };
  const log = await open(path.join(scratch, 'first-paint-programs.log'), 'a');
  // One start with `home` as the program's home. Idle memory is read 10 s after the spawn; runs
  // that do not report it end sooner.
  const start = (program, home, idleSeconds) => {
    const { options, command } = programs[program];
    return probe(probePath, ['--idle-seconds', String(idleSeconds), ...options, '--', 'env',
      ...homeEnvironment(home), command], log);
  };
  const results = { cold: { bare: [], corvana: [] }, warm: { bare: [], corvana: [] } };
  try {
    const warmHome = {};
    for (const program of Object.keys(programs)) {
      warmHome[program] = await mkdtemp(path.join(scratch, `warm-${program}-`));
      await start(program, warmHome[program], 2);
    }
    for (let i = 0; i < runs; i += 1) {
      for (const program of Object.keys(programs)) {
        results.cold[program].push(await start(program, await mkdtemp(path.join(scratch, `cold-${program}-`)), 2));
        results.warm[program].push(await start(program, warmHome[program], 10));
      }
    }
  } finally {
    await log.close();
  }
  // The CPU time all of a program's processes used until its first frame: what a busy machine's
  // waits do not stretch, to read the wall times by.
  const cpu = (cache, program) => seconds(median(results[cache][program].map((r) => r.cpu_to_paint_s)));
  const paintRow = (cache, note) => row({
    what: `start, ${cache} shader cache: spawn → first painted content`,
    floor: { name: 'bare WebKitGTK window', values: results[cache].bare.map((r) => r.first_paint_s), unit: seconds },
    values: results[cache].corvana.map((r) => r.first_paint_s),
    unit: seconds,
    goal: 1.5,
    goalText: '≤ 1.5×',
    note: `${note}; CPU time to it (median): floor ${cpu(cache, 'bare')}, Corvana ${cpu(cache, 'corvana')}`,
  });
  const rss = (r) => r.idle_rss_mb * 1e6;
  return [
    paintRow('cold', 'a fresh home each run; the app shown from its tray icon the moment it registers'),
    paintRow('warm', 'a home one start of the same program filled'),
    row({
      what: 'start: idle memory 10 s after',
      floor: { name: 'bare WebKitGTK window', values: results.warm.bare.map(rss), unit: megabytes },
      values: results.warm.corvana.map(rss),
      unit: megabytes,
      goal: 1.2,
      goalText: '≤ 1.2×',
      note: 'resident, all processes of each program, warm runs',
    }),
  ];
}
