// Time to notes for long recordings, in the real app against the Gemini stand-in: a speech
// recording of each length given (in hours) is placed in the library, Transcribe is clicked, and
// the clock stops when the notes' title shows. Prints one row per length: the path the recording
// took (inline WAV, inline FLAC or upload), the bytes sent, and the seconds to notes.
//
//   tests/e2e/env/desktop-env run -- node tests/e2e/time-to-notes.mjs BUILD_DIR HOURS...
//
// The stand-in answers at once, so the figures are the hand-off alone; Gemini's own listening
// time comes on top in real use.
import { mkdir, rm } from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import { By } from 'selenium-webdriver';
import { recordingsDir } from './lib/corvana.mjs';
import { kApiKey, kNotes, startGroup } from './lib/fixtures.mjs';
import { notesAnswer } from '../support/gemini-stand-in.mjs';
import { button, click, saveKeyThroughSettings, text, textContaining, xpathLiteral } from './lib/page.mjs';
import { speechMinute, writeRecording } from './lib/speech-recording.mjs';

const [buildDir, ...hours] = process.argv.slice(2);
process.env.CORVANA_APP ??= path.resolve(buildDir, 'src/app/corvana');
process.env.E2E_ARTIFACTS ??= path.resolve('test-artifacts/time-to-notes');
const work = path.join(os.tmpdir(), `time-to-notes-${process.pid}`);
await mkdir(work, { recursive: true });
const minute = await speechMinute(work);
console.log('hours  path         bytes sent   seconds to notes');
for (const h of hours) {
  const name = `corvana_20250307_${String(h).padStart(2, '0')}0000.wav`;
  const group = await startGroup(`time-to-notes-${h}h`, {
    prepare: async (home) => {
      await mkdir(recordingsDir(home), { recursive: true });
      await writeRecording(path.join(recordingsDir(home), name), Number(h) * 60, minute);
    },
  });
  try {
    const { driver, gemini } = group;
    gemini.replyByDefault(notesAnswer(kNotes));
    await saveKeyThroughSettings(driver, kApiKey);
    await click(driver, 'Back');
    await (await textContaining(driver, 'Past Recordings (1)')).click();
    const row = await driver.findElement(
      By.xpath(`//*[normalize-space(.)=${xpathLiteral(name)}]/ancestor::*[.//*[self::button]][1]`),
    );
    await driver.actions().move({ origin: row }).perform();
    const transcribe = await button(driver, `Transcribe ${name}`);
    const started = performance.now();
    await transcribe.click();
    await text(driver, kNotes.title, 30 * 60 * 1000);
    const seconds = (performance.now() - started) / 1000;
    const part = JSON.parse(gemini.generateCalls.at(-1).body).contents[0].parts[0];
    const uploaded = gemini.requests.filter((r) => r.url.includes('upload_id=')).reduce((n, r) => n + r.bodyBytes, 0);
    const form = part.fileData ? 'upload' : `inline ${part.inlineData.mimeType.replace('audio/', '').toUpperCase()}`;
    const sent = part.fileData ? uploaded : gemini.generateCalls.at(-1).bodyBytes;
    console.log(`${String(h).padEnd(6)} ${form.padEnd(12)} ${String(sent).padStart(11)}   ${seconds.toFixed(1)}`);
  } finally {
    await group.finish();
    await rm(group.home, { recursive: true, force: true });
  }
}
await rm(work, { recursive: true, force: true });
