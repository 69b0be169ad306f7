// "Send compressed audio": a meeting recorded in the real window goes to the stand-in as the Ogg
// Opus copy the recorder made beside it, byte for byte; a service that refuses the type gets the
// WAV at once instead, and the refusal is kept for every later summary.
import assert from 'node:assert/strict';
import { mkdir, mkdtemp, readdir, readFile } from 'node:fs/promises';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { By } from 'selenium-webdriver';
import { playIntoMicrophone, speak } from '../lib/audio.mjs';
import { recordingsDir, settingsFile } from '../lib/corvana.mjs';
import { kApiKey, kNotes, kSentence, startGroup } from '../lib/fixtures.mjs';
import { notesAnswer } from '../../support/gemini-stand-in.mjs';
import { button, checkbox, click, saveKeyThroughSettings, text, textContaining, waitForElapsed, xpathLiteral } from '../lib/page.mjs';

const kLabel = 'Send compressed audio (faster on slow connections)';

// A recording with notes shows their title; its Transcribe button finds it.
async function transcribe(driver, name) {
  await click(driver, 'New Recording').catch(() => {});
  const label = `Transcribe ${name}`;
  const row = await driver.findElement(By.xpath(`//button[@aria-label=${xpathLiteral(label)}]/ancestor::li[1]`));
  await driver.executeScript('arguments[0].scrollIntoView({ block: "center" })', row);
  // The row's buttons show under the pointer, which may already rest there from the last time.
  await driver.actions().move({ x: 1, y: 1 }).perform();
  await driver.actions().move({ origin: row }).perform();
  await (await button(driver, label)).click();
}

const audioPart = (call) => JSON.parse(call.body).contents[0].parts[0];

describe('compressed audio', () => {
  let group;
  let tmp;
  let recording;
  before(async () => {
    group = await startGroup('compressed-audio', {
      env: (home) => ({ TMPDIR: path.join(home, 'tmp') }),
      prepare: async (home) => {
        tmp = path.join(home, 'tmp');
        await mkdir(tmp, { recursive: true });
      },
    });
    group.gemini.replyByDefault(notesAnswer(kNotes));
    await saveKeyThroughSettings(group.driver, kApiKey);
    await (await checkbox(group.driver, kLabel)).click();
    await click(group.driver, 'Back');
  });
  after(() => group?.finish());

  test('a recorded meeting goes inline as its Ogg Opus copy, exactly as the recorder wrote it', async () => {
    const { driver, gemini, home } = group;
    const scratch = await mkdtemp(path.join(process.env.E2E_DIR, 'compressed-audio-'));
    const speech = await speak(scratch, 'sentence', kSentence.voice, kSentence.text);
    await click(driver, 'Start recording');
    await button(driver, 'Stop recording');
    await playIntoMicrophone(speech);
    await waitForElapsed(driver, 4);
    await click(driver, 'Stop recording');
    await text(driver, kNotes.title, 60000);

    const [name] = (await readdir(recordingsDir(home))).filter((file) => file.endsWith('.wav'));
    recording = name;
    const copy = await readFile(path.join(recordingsDir(home), `.${name.slice(0, -'.wav'.length)}.ogg`));
    assert.equal(gemini.generateCalls.length, 1);
    const audio = audioPart(gemini.generateCalls[0]);
    assert.equal(audio.inlineData.mimeType, 'audio/ogg');
    const sent = Buffer.from(audio.inlineData.data, 'base64');
    assert.equal(sent.subarray(0, 4).toString('latin1'), 'OggS');
    assert.equal(Buffer.compare(sent, copy), 0, `sent ${sent.length} bytes, the copy holds ${copy.length}`);
    const settings = JSON.parse(await readFile(settingsFile(home), 'utf8'));
    assert.equal(settings.send_compressed_audio, true);
    // The copy went from a temporary file of its own, removed once sent.
    for (let i = 0; i < 50 && (await readdir(tmp)).length > 0; i += 1) await new Promise((r) => setTimeout(r, 100));
    assert.deepEqual(await readdir(tmp), []);
  });

  test('a service refusing audio/ogg gets the WAV at once, unseen, and is not offered Ogg again', async () => {
    const { driver, gemini, home } = group;
    assert.ok(recording, 'the first test made the recording');
    gemini.refusedMimeTypes.add('audio/ogg');
    const before = gemini.generateCalls.length;
    await click(driver, 'New Recording');
    await (await textContaining(driver, 'Past Recordings (1)')).click();
    await transcribe(driver, recording);
    await text(driver, kNotes.title, 60000);
    const wav = await readFile(path.join(recordingsDir(home), recording));
    const parts = gemini.generateCalls.slice(before).map(audioPart);
    assert.deepEqual(parts.map((part) => part.inlineData.mimeType), ['audio/ogg', 'audio/wav']);
    assert.equal(parts[1].inlineData.data, wav.toString('base64'));
    const settings = JSON.parse(await readFile(settingsFile(home), 'utf8'));
    assert.equal(settings.compressed_audio_refused, true);

    const later = gemini.generateCalls.length;
    await transcribe(driver, recording);
    await text(driver, kNotes.title, 60000);
    assert.deepEqual(gemini.generateCalls.slice(later).map((call) => audioPart(call).inlineData.mimeType), ['audio/wav']);
  });
});
