// Every speed and memory goal of the hand-off and the start, measured beside its floor in one run,
// printed as one table (see bench/README.md for how to read it). Progress goes to standard error.
//
//   tests/e2e/env/desktop-env run -- node bench/table.mjs BUILD_DIR
//
// BENCH_RUNS sets the runs of the heavy rows (3 by default); the light ones take more. BENCH_QUICK=1
// runs each kind of row once at a tiny size: a check that the bench still works, its figures
// meaningless.
import { constants } from 'node:fs';
import { access, mkdir, rm, stat, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { speechMinute, writeRecording } from '../tests/e2e/lib/speech-recording.mjs';
import { firstPaintRows } from './lib/first-paint.mjs';
import { measureHandOff } from './lib/handoff.mjs';
import { libraryRows, measureLibrary } from './lib/library.mjs';
import { networkRows } from './lib/network.mjs';
import { readAudioFileRows } from './lib/read-audio-file.mjs';
import { measureRecordingCpu } from './lib/recording-cpu.mjs';
import { failedRow, formatTable, median, megabytes, milliseconds, percentOfCore, row, seconds } from './lib/table.mjs';

const buildDir = path.resolve(process.argv[2] ?? 'build/bench');
const quick = process.env.BENCH_QUICK === '1';
const runs = quick ? 1 : Number(process.env.BENCH_RUNS ?? 3);
const lightRuns = quick ? 1 : Math.max(runs, 5);
process.env.CORVANA_APP = path.join(buildDir, 'src/app/corvana');
process.env.E2E_ARTIFACTS ??= path.resolve('test-artifacts/bench');

// 39 minutes is where the WAV's Base64 passes the service's 100 MB inline limit; 37 the longest
// WAV the app still sends inline as it is; an hour, a long meeting's time to notes.
const kLongestMinutes = quick ? 1 : 39;
const kFullMinutes = quick ? [1] : [39, 37];
const kTimeOnlyMinutes = quick ? [] : [10, 1];
const kNotesMinutes = quick ? [1] : [60];
// The library's moves at a few recordings, the floor, and at many.
const kSmallLibrary = quick ? 2 : 20;
const kLargeLibrary = quick ? 5 : Number(process.env.BENCH_LIBRARY_SIZE ?? 10000);
// How long the recording's CPU is counted with the window shown, and again hidden; the idle window
// before it is the same page with nothing moving.
const kRecordingCpuMs = quick ? 7500 : 10 * 60 * 1000;
const kIdleCpuMs = quick ? 3000 : 60 * 1000;
// The hand-off over links of these speeds (Mbit/s), of meetings short, just inline as WAV, an hour,
// and a long day's, each way the app sends it: "default" as it comes (the WAV within the inline
// budget, the Opus copy beyond), "compressed" with "Send compressed audio" on, and "no copy" (FLAC
// beyond the budget) where that differs from the default. A meeting of four hours runs once.
const kRates = quick ? [100] : [20, 100];
const kNetworkMeetings = quick
  ? [{ minutes: 1, paths: ['default', 'compressed', 'no copy'], runs: 1 }]
  : [
      { minutes: 10, paths: ['default', 'compressed'], runs },
      { minutes: 37, paths: ['default', 'compressed'], runs },
      { minutes: 60, paths: ['default', 'compressed', 'no copy'], runs },
      { minutes: 240, paths: ['default', 'compressed', 'no copy'], runs: 1 },
    ];
// A slow link is what the compressed copy is for: there, sent by choice or because the WAV is past
// the budget, it is to take little longer than its own bytes do.
const kNetworkGoals = [
  { rate: 20, minutes: 37, path: 'compressed', goal: 1.5 },
  { rate: 20, minutes: 60, path: 'default', goal: 1.5 },
];
// BENCH_ONLY=library measures the library's moves alone, BENCH_ONLY=cpu the recording's CPU,
// BENCH_ONLY=loopback the hand-offs over loopback, BENCH_ONLY=network those over the set links.
const only = process.env.BENCH_ONLY ?? '';

// Which process the memory goes to: each program's own size above its size at the click, its
// highest (`rises`) or 5 s after the last byte (`left`).
function perProcess(results, key) {
  const names = Object.keys(results[0][key]);
  return names
    .map((name) => {
      const bytes = median(results.map((r) => r[key][name] ?? 0));
      return `${name} ${bytes < 0 ? '-' : '+'}${megabytes(Math.abs(bytes))}`;
    })
    .join(', ');
}

function notesRows(label, results) {
  return [
    row({
      what: `time to notes ${label}: click → notes shown`,
      floor: { name: 'curl', values: results.map((r) => r.curl.answeredSeconds), unit: seconds },
      values: results.map((r) => r.notesSeconds),
      unit: seconds,
      note: `${results.at(0).form}, ${megabytes(results.at(0).bodyBytes)} body; floor: request sent and answer read`,
    }),
  ];
}

function handOffRows(label, results, full) {
  const wavBytes = results.wavBytes;
  const form = `${results.at(0).form}, ${megabytes(results.at(0).bodyBytes)} body`;
  const rows = [
    row({
      what: `hand-off ${label}: click → last byte at stand-in`,
      floor: { name: 'curl', values: results.map((r) => r.curl.lastByteSeconds), unit: seconds },
      values: results.map((r) => r.seconds),
      unit: seconds,
      goal: 2,
      goalText: '≤ 2×',
      note: form,
    }),
  ];
  if (!full) return rows;
  return rows.concat([
    row({
      what: `hand-off ${label}: peak memory above idle`,
      floor: { name: 'WAV', value: wavBytes, unit: megabytes },
      values: results.map((r) => r.peakAboveIdle),
      unit: megabytes,
      goal: 3,
      goalText: '≤ 3× WAV',
      note: `UI + web + network processes, sampled every 20 ms; each one's own rise (median): ${perProcess(results, 'rises')}`,
    }),
    row({
      what: `hand-off ${label}: memory 5 s after`,
      floor: { name: 'idle', values: results.map((r) => r.idle), unit: megabytes },
      values: results.map((r) => r.after),
      unit: megabytes,
      goal: 1.1,
      goalText: '≤ 1.1× idle',
      note: `UI + web + network processes; each one's own size above its size at the click (median): ${perProcess(results, 'left')}`,
    }),
    row({
      what: `hand-off ${label}: longest frame gap`,
      values: results.map((r) => r.longestGapMs),
      unit: milliseconds,
      goal: 100,
      goalText: '≤ 100 ms',
      note:
        `click → last byte; same page idle before the click: ${milliseconds(median(results.map((r) => r.idleGapMs)))}; ` +
        `longest main-thread stall: ${milliseconds(median(results.map((r) => r.stallMs)))} (medians)`,
    }),
    row({
      what: `hand-off ${label}: click → summarizing screen`,
      values: results.map((r) => r.shownMs),
      unit: milliseconds,
      goal: 100,
      goalText: '≤ 100 ms',
      note: 'to the first frame that holds it',
    }),
  ]);
}

// Each program's share of a CPU figure, largest first.
function perProgram(figure) {
  return Object.entries(figure.byProgram)
    .sort(([, a], [, b]) => b - a)
    .map(([name, cpuSeconds]) => `${name} ${percentOfCore(cpuSeconds / figure.wallSeconds)}`)
    .join(', ');
}

async function recordingCpuRows(scratch) {
  const minute = await speechMinute(scratch);
  const { idle, shown, hidden } = await measureRecordingCpu({ scratch, minute, idleMs: kIdleCpuMs, recordingMs: kRecordingCpuMs });
  console.error(`bench: recording CPU: ${JSON.stringify({ idle, shown, hidden })}`);
  const share = (figure) => figure.cpuSeconds / figure.wallSeconds;
  const over = `${(shown.wallSeconds / 60).toFixed(1)} min`;
  return [
    row({
      what: 'CPU while recording, window shown',
      values: [share(shown)],
      unit: percentOfCore,
      goal: 0.02,
      goalText: '< 2 % of a core',
      note: `microphone + computer audio, running time and two meters drawn, ${over}; ${perProgram(shown)}; ` +
        `the same window idle before it: ${percentOfCore(share(idle))} (${perProgram(idle)})`,
    }),
    row({
      what: 'CPU while recording, window hidden',
      values: [share(hidden)],
      unit: percentOfCore,
      note: `the same recording after a tray click hid the window, ${over}; ${perProgram(hidden)}`,
    }),
  ];
}

// A section that fails leaves one row saying so, and the rest of the table stands.
async function section(what, goalText, measure) {
  console.error(`bench: measuring ${what}…`);
  try {
    return await measure();
  } catch (error) {
    console.error(`${what}: ${error.stack}`);
    return [failedRow(what, goalText, error.message.split('\n')[0])];
  }
}

async function librarySection() {
  const results = { [kSmallLibrary]: [], [kLargeLibrary]: [] };
  for (let i = 0; i < runs; i += 1) {
    for (const size of [kSmallLibrary, kLargeLibrary]) {
      const figures = await measureLibrary(size);
      console.error(`bench: library ${size}: ${JSON.stringify(figures)}`);
      results[size].push(figures);
    }
  }
  return libraryRows(kSmallLibrary, kLargeLibrary, results, row, { milliseconds, megabytes });
}

// Named as the recorder names a recording that started that long after midnight.
function recordingPath(scratch, minutes) {
  const clock = [Math.floor(minutes / 60), minutes % 60].map((n) => String(n).padStart(2, '0')).join('');
  return path.join(scratch, `corvana_20250307_${clock}00.wav`);
}

async function handOffSection(minute, scratch, minutes, toRows) {
  const wav = recordingPath(scratch, minutes);
  await writeRecording(wav, minutes, minute);
  try {
    const results = [];
    for (let i = 0; i < runs; i += 1) results.push(await measureHandOff(wav, scratch));
    results.wavBytes = (await stat(wav)).size;
    return toRows(`${minutes} min`, results);
  } finally {
    await rm(wav, { force: true });
  }
}

// The hand-off of recordings of every length, and, unless `handOffsOnly`, read_audio_file and the
// app's start.
async function handOffAndStartRows(scratch, handOffsOnly) {
  const rows = [];
  const minute = await speechMinute(scratch);
  if (!handOffsOnly) rows.push(...(await readAudioFileSection(scratch, minute)));
  const handOffs = [
    ...kFullMinutes.map((minutes) => [minutes, (label, results) => handOffRows(label, results, true)]),
    ...kTimeOnlyMinutes.map((minutes) => [minutes, (label, results) => handOffRows(label, results, false)]),
    ...kNotesMinutes.map((minutes) => [minutes, notesRows]),
  ];
  for (const [minutes, toRows] of handOffs) {
    rows.push(...(await section(`hand-off ${minutes} min`, '≤ 2×', () => handOffSection(minute, scratch, minutes, toRows))));
  }
  if (!handOffsOnly) rows.push(...(await section('start', '≤ 1.5×', () => firstPaintRows({ buildDir, scratch, runs: lightRuns }))));
  return rows;
}

async function readAudioFileSection(scratch, minute) {
  const longest = path.join(scratch, `corvana_20250307_00${String(kLongestMinutes).padStart(2, '0')}00.wav`);
  await writeRecording(longest, kLongestMinutes, minute);
  try {
    return await section(`read_audio_file ${kLongestMinutes} min`, '≤ 1.5×', () =>
      readAudioFileRows({ buildDir, wav: longest, label: `${kLongestMinutes} min`, runs: lightRuns }));
  } finally {
    await rm(longest);
  }
}

async function networkSection(scratch) {
  const minute = await speechMinute(scratch);
  return section('hand-off over a set link', '≤ 1.5×', () =>
    networkRows({
      buildDir,
      scratch,
      minute,
      writeRecording,
      recordingPath: (minutes) => recordingPath(scratch, minutes),
      meetings: kNetworkMeetings,
      rates: kRates,
      goals: kNetworkGoals,
    }));
}

const kPrograms = [
  'src/app/corvana',
  'src/tools/corvana-invoke',
  'first_paint/first_paint_probe',
  'first_paint/bare_webkit_window',
  'bench_tools/make_compressed_copy',
];
for (const program of kPrograms) {
  await access(path.join(buildDir, program), constants.X_OK).catch(() => {
    console.error(`bench: ${path.join(buildDir, program)} is not built; make bench builds it`);
    process.exit(2);
  });
}

const scratch = path.join(process.env.E2E_DIR ?? '/tmp', `bench-${process.pid}`);
await mkdir(scratch, { recursive: true });
try {
  const rows = [];
  if (only === '' || only === 'library') {
    rows.push(...(await section('library', '≤ 1.5×', librarySection)));
  }
  if (only === '' || only === 'cpu') {
    rows.push(...(await section('CPU while recording', '< 2 % of a core', () => recordingCpuRows(scratch))));
  }
  if (only === '' || only === 'loopback') rows.push(...(await handOffAndStartRows(scratch, only === 'loopback')));
  if (only === '' || only === 'network') rows.push(...(await networkSection(scratch)));
  const table = formatTable(rows);
  console.log(table);
  await mkdir(process.env.E2E_ARTIFACTS, { recursive: true });
  await writeFile(path.join(process.env.E2E_ARTIFACTS, 'table.md'), `${table}\n`);
  if (rows.some((r) => r.runs === '0')) process.exitCode = 1;
} finally {
  await rm(scratch, { recursive: true, force: true });
}
