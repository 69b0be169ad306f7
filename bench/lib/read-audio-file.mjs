// read_audio_file of a recording in corvana-invoke (the command without a window), against
// `base64 -w0` of the same file: the time of each, and the command's peak memory against the
// length of the Base64 text it answers with.
import { stat } from 'node:fs/promises';
import path from 'node:path';
import { timedRun } from './child-run.mjs';
import { megabytes, row, seconds } from './table.mjs';

export async function readAudioFileRows({ buildDir, wav, label, runs }) {
  const invoke = path.join(buildDir, 'src/tools/corvana-invoke');
  const command = `read_audio_file ${JSON.stringify({ path: wav })}`;
  const floors = [];
  const ours = [];
  // Alternating the two keeps a change in the machine's load from landing on one side only.
  for (let i = 0; i < runs; i += 1) {
    floors.push(await timedRun(['base64', '-w0', wav]));
    ours.push(await timedRun([invoke, command]));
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
