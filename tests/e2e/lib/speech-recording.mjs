// Long synthetic recordings in the recorder's own format (16 kHz mono 16-bit WAV), made of a minute
// of flite speech repeated: it compresses in FLAC as real speech does (about 110 kbit/s), which a
// tone or silence would not.
import { open, readFile } from 'node:fs/promises';
import path from 'node:path';
import { kWavHeaderBytes, wavHeader } from './audio.mjs';
import { check } from './system.mjs';

const kSpeech =
  'Good morning everyone. Let us review the quarterly budget and decide who takes the follow up with the ' +
  'design team next week. I think Anna should own the release notes, and Bob the customer call on Friday.';

/** A minute of speech as raw samples; `dir` holds the files it is made from. */
export async function speechMinute(dir) {
  const spoken = path.join(dir, 'spoken.wav');
  const minute = path.join(dir, 'minute.wav');
  await check('flite', ['-voice', 'rms', '-t', kSpeech, '-o', spoken]);
  await check('sox', [spoken, '-r', '16000', '-c', '1', '-b', '16', minute, 'repeat', '10', 'trim', '0', '60']);
  const bytes = await readFile(minute);
  return bytes.subarray(kWavHeaderBytes);
}

/** Writes `minutes` of `minute` as one WAV file, a minute at a time. */
export async function writeRecording(file, minutes, minute) {
  const handle = await open(file, 'w');
  try {
    await handle.write(wavHeader(minutes * minute.length));
    for (let m = 0; m < minutes; m += 1) await handle.write(minute);
  } finally {
    await handle.close();
  }
}
