// read_audio_file of a recording in corvana-invoke (the command without a window), against
// `base64 -w0` of the same file: the time of each, and the command's peak memory against the
// length of the Base64 text it answers with.
import { link, mkdir, rm, stat } from 'node:fs/promises';
import path from 'node:path';
import { recordingsDir } from '../../tests/e2e/lib/corvana.mjs';
import { timedRun } from './child-run.mjs';
import { megabytes, row, seconds } from './table.mjs';

export async function readAudioFileRows({ buildDir, wav, label, runs }) {
  // The command reads recordings only, in the recordings folder of the home it runs with.
  const folder = recordingsDir(process.env.HOME);
  await mkdir(folder, { recursive: true });
  const recording = path.join(folder, path.basename(wav));
  await link(wav, recording);
  const invoke = path.join(buildDir, 'src/tools/corvana-invoke');
  const command = `read_audio_file ${JSON.stringify({ path: recording })}`;
  const floors = [];
  const ours = [];
  try {
    // Alternating the two keeps a change in the machine's load from landing on one side only.
    for (let i = 0; i < runs; i += 1) {
      floors.push(await timedRun(['base64', '-w0', recording]));
      ours.push(await timedRun([invoke, command]));
    }
  } finally {
    await rm(recording, { force: true });
  }
  const { size } = await stat(wav);
  const base64Bytes = Math.ceil(size / 3) * 4;
  return [
    row({
      what: `read_audio_file ${label}: time`,
      floor: { name: 'base64 -w0', values: floors.map((r) => r.seconds), unit: seconds },
      values: ours.map((r) => r.seconds),
      unit: seconds,
      goal: 1.5,
      goalText: '≤ 1.5×',
      note: 'corvana-invoke, answer to /dev/null',
    }),
    row({
      what: `read_audio_file ${label}: peak memory`,
      floor: { name: 'Base64 text', value: base64Bytes, unit: megabytes },
      values: ours.map((r) => r.peakBytes),
      unit: megabytes,
      goal: 1.5,
      goalText: '≤ 1.5×',
      note: `base64 -w0 itself peaks at ${megabytes(Math.max(...floors.map((r) => r.peakBytes)))}`,
    }),
  ];
}
