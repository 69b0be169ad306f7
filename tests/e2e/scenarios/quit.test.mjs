// Ending the app while a recording runs, from the tray menu or by a termination signal: a clean
// exit and a complete file either way.
import assert from 'node:assert/strict';
import { mkdtemp, readdir, readFile } from 'node:fs/promises';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { loudness, playIntoMicrophone, readWav, speak } from '../lib/audio.mjs';
import { recordingsDir } from '../lib/corvana.mjs';
import { kSentence, startGroup } from '../lib/fixtures.mjs';
import { button, click, waitForElapsed } from '../lib/page.mjs';

// The copy's last Ogg page ends the stream (header type flag 4): the encoder was completed.
async function assertCompleteCopy(file) {
  const bytes = await readFile(file);
  const last = bytes.lastIndexOf('OggS');
  assert.ok(bytes.subarray(0, 4).toString() === 'OggS' && last >= 0, `${file} is no Ogg file`);
  assert.ok((bytes[last + 5] & 4) !== 0, `${file} has no end-of-stream page`);
}

describe('quit while recording', () => {
  let group;
  before(async () => {
    group = await startGroup('quit');
  });
  after(() => group?.finish());

  test('exits with code 0 and leaves a complete WAV of what was recorded', async () => {
    const { driver, app, home } = group;
    const scratch = await mkdtemp(path.join(process.env.E2E_DIR, 'quit-audio-'));
    const speech = await speak(scratch, 'sentence', kSentence.voice, kSentence.text);
    await click(driver, 'Start recording');
    await button(driver, 'Stop recording');
    await playIntoMicrophone(speech);
    await waitForElapsed(driver, 3);
    assert.equal(await app.quitFromTray(), 0);

    const files = (await readdir(recordingsDir(home))).sort();
    assert.equal(files.length, 2);
    assert.equal(files[0], `.${files[1].replace(/\.wav$/, '.ogg')}`, 'the compressed copy is beside the recording');
    await assertCompleteCopy(path.join(recordingsDir(home), files[0]));
    const wav = await readWav(path.join(recordingsDir(home), files[1]));
    assert.deepEqual([wav.channels, wav.sampleRate, wav.bitsPerSample], [1, 16000, 16]);
    assert.equal(wav.riffSize, wav.fileSize - 8);
    assert.equal(wav.dataSize, wav.fileSize - 44);
    assert.ok(wav.seconds > 2.5 && wav.seconds < 6, `recorded ${wav.seconds} s`);
    assert.ok(loudness(wav.samples, 16000).peakDbfs > -30);
  });

  test('SIGTERM also completes the running recording before the process ends', async () => {
    const { home } = group;
    const app = await group.launch();
    const { driver } = group;
    await click(driver, 'Start recording');
    await button(driver, 'Stop recording');
    await waitForElapsed(driver, 2);
    assert.equal(await app.terminate(), 0);
    assert.match(app.output, /Recording finalized: /);

    const files = (await readdir(recordingsDir(home))).sort();
    const recordings = files.filter((name) => name.endsWith('.wav'));
    assert.equal(recordings.length, 2);
    assert.deepEqual(files, [...recordings.map((name) => `.${name.replace(/\.wav$/, '.ogg')}`), ...recordings]);
    await assertCompleteCopy(path.join(recordingsDir(home), files[1]));
    const wav = await readWav(path.join(recordingsDir(home), recordings[1]));
    assert.equal(wav.riffSize, wav.fileSize - 8);
    assert.equal(wav.dataSize, wav.fileSize - 44);
    assert.ok(wav.seconds > 1.5 && wav.seconds < 6, `recorded ${wav.seconds} s`);
  });
});
