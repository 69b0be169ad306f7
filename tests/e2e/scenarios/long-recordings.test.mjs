// Recordings of any length: one that fits goes as the exact WAV; a longer one is encoded to FLAC
// in a temporary folder and sent inline; one whose FLAC is still too large is uploaded through the
// Files API, summarized from the file, and the file deleted. The temporary files are removed.
import assert from 'node:assert/strict';
import { open, mkdir, readdir, readFile } from 'node:fs/promises';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { By } from 'selenium-webdriver';
import { kRecorderSampleRate, wavHeader } from '../lib/audio.mjs';
import { recordingsDir, settingsFile } from '../lib/corvana.mjs';
import { kApiKey, kNotes, startGroup } from '../lib/fixtures.mjs';
import { kInlineLimitBytes, notesAnswer } from '../../support/gemini-stand-in.mjs';
import { button, click, saveKeyThroughSettings, text, textContaining, xpathLiteral } from '../lib/page.mjs';

const kRate = kRecorderSampleRate;
const kTen = 'corvana_20250307_100000.wav';
const kTones = 'corvana_20250307_110000.wav';
const kNoise = 'corvana_20250307_120000.wav';

// Written a minute at a time, so no test holds the whole file. Tones compress about 3:1 in FLAC
// (a 45-minute recording then fits inline); noise hardly compresses (it must be uploaded).
async function writeWav(file, minutes, kind) {
  const samples = minutes * 60 * kRate;
  const handle = await open(file, 'w');
  await handle.write(wavHeader(samples * 2));
  let seed = 12345;
  const minute = Buffer.alloc(60 * kRate * 2);
  for (let m = 0; m < minutes; m += 1) {
    for (let i = 0; i < 60 * kRate; i += 1) {
      const n = m * 60 * kRate + i;
      let value;
      if (kind === 'noise') {
        seed = (seed * 1103515245 + 12345) & 0x7fffffff;
        value = (seed >> 15) - 32768;
      } else {
        value = Math.round(6000 * Math.sin((2 * Math.PI * (220 + 40 * ((n >> 11) % 5)) * n) / kRate));
      }
      minute.writeInt16LE(value, i * 2);
    }
    await handle.write(minute);
  }
  await handle.close();
}

async function transcribe(driver, name) {
  await click(driver, 'New Recording').catch(() => {});
  const row = await driver.findElement(
    By.xpath(`//*[normalize-space(.)=${xpathLiteral(name)}]/ancestor::*[.//*[self::button]][1]`),
  );
  // A row may first need scrolling into the list's view.
  await driver.executeScript('arguments[0].scrollIntoView({ block: "nearest" });', row);
  await driver.actions().move({ origin: row }).perform();
  await (await button(driver, `Transcribe ${name}`)).click();
}

// A row whose recording has saved notes shows their title in place of its name; it is found by
// its Transcribe button instead, and scrolled into the list's view.
async function transcribeWithNotes(driver, name) {
  await click(driver, 'New Recording').catch(() => {});
  const label = `Transcribe ${name}`;
  const row = await driver.findElement(By.xpath(`//button[@aria-label=${xpathLiteral(label)}]/ancestor::li[1]`));
  await driver.executeScript('arguments[0].scrollIntoView({ block: "center" })', row);
  await driver.actions().move({ origin: row }).perform();
  await (await button(driver, label)).click();
}

// Collects the status line's texts while a summary runs, to see the progress the user saw.
function watchStatus(driver) {
  const seen = new Set();
  let running = true;
  const loop = (async () => {
    while (running) {
      const lines = await driver.findElements(By.css('.cv-status-line')).catch(() => []);
      for (const line of lines) seen.add(await line.getText().catch(() => ''));
      await new Promise((resolve) => setTimeout(resolve, 50));
    }
  })();
  return async () => {
    running = false;
    await loop;
    return [...seen];
  };
}

describe('long recordings', () => {
  let group;
  let dir;
  let tmp;
  before(async () => {
    group = await startGroup('long-recordings', {
      env: (home) => ({ TMPDIR: path.join(home, 'tmp') }),
      prepare: async (home) => {
        dir = recordingsDir(home);
        tmp = path.join(home, 'tmp');
        await mkdir(dir, { recursive: true });
        await mkdir(tmp, { recursive: true });
        await writeWav(path.join(dir, kTen), 10, 'tones');
        await writeWav(path.join(dir, kTones), 45, 'tones');
        await writeWav(path.join(dir, kNoise), 45, 'noise');
      },
    });
    group.gemini.replyByDefault(notesAnswer(kNotes));
    await saveKeyThroughSettings(group.driver, kApiKey);
    await click(group.driver, 'Back');
    await (await textContaining(group.driver, 'Past Recordings (3)')).click();
  });
  after(() => group?.finish());

  test('ten minutes go as the exact inline WAV request', async () => {
    const { driver, gemini } = group;
    await transcribe(driver, kTen);
    await text(driver, kNotes.title, 60000);
    const [call] = gemini.generateCalls;
    const audio = JSON.parse(call.body).contents[0].parts[0];
    assert.deepEqual(Object.keys(audio), ['inlineData']);
    assert.equal(audio.inlineData.mimeType, 'audio/wav');
    assert.equal(audio.inlineData.data, (await readFile(path.join(dir, kTen))).toString('base64'));
    assert.deepEqual(await readdir(tmp), []);
  });

  test('forty-five minutes of tones are encoded to FLAC, with progress shown, and sent inline', async () => {
    const { driver, gemini } = group;
    const status = watchStatus(driver);
    await transcribe(driver, kTones);
    await text(driver, kNotes.title, 120000);
    const seen = await status();
    const audio = JSON.parse(gemini.generateCalls.at(-1).body).contents[0].parts[0];
    assert.equal(audio.inlineData.mimeType, 'audio/flac');
    const flac = Buffer.from(audio.inlineData.data, 'base64');
    assert.equal(flac.subarray(0, 4).toString('latin1'), 'fLaC');
    assert.ok(flac.length < (45 * 60 * kRate * 2) / 2, `FLAC of ${flac.length} bytes`);
    assert.ok(seen.some((line) => /^Preparing recording… \d+ %$/.test(line)), `status lines seen: ${seen.join(' | ')}`);
    assert.deepEqual(await readdir(tmp), []);
    assert.equal(gemini.files.size, 0);
  });

  test('forty-five minutes of noise are uploaded; a chunk failing every try shows its message and Retry succeeds', async () => {
    const { driver, gemini } = group;
    // The upload URL comes in a response header, which a page may read cross-origin only when the
    // server exposes it. The shell allowlists the Gemini endpoint for the page, so the upload works
    // even from a service that does not.
    gemini.exposeUploadHeaders = false;
    // A chunk is resumed three times before its failure is shown.
    gemini.failNext('chunk', { times: 4 });
    await transcribe(driver, kNoise);
    // Said in plain words; the service's answer behind Details.
    await text(driver, 'Gemini is unavailable right now — retry in a few minutes', 120000);
    await (await driver.findElement(By.css('.cv-error__box summary'))).click();
    await text(driver, '{"error":{"code":503,"message":"The upload chunk could not be stored.","status":"UNAVAILABLE"}}');
    const queries = gemini.requests.filter((r) => r.headers['x-goog-upload-command'] === 'query');
    assert.equal(queries.length, 3);

    // Behind a gateway the session URL names Google's upload host; the page sends the bytes to the
    // gateway's origin. A chunk cut off mid-way goes on from what the session holds, and a file
    // still processing is waited for.
    gemini.uploadOrigin = 'https://generativelanguage.googleapis.com';
    gemini.failNext('chunk', { keepBytes: 3 * 256 * 1024 });
    gemini.processing = { polls: 2 };
    const before = gemini.requests.length;
    const status = watchStatus(driver);
    await click(driver, '↻ Retry Summarization');
    await text(driver, kNotes.title, 180000);
    const seen = await status();
    gemini.uploadOrigin = null;
    gemini.processing = null;

    const audio = JSON.parse(gemini.generateCalls.at(-1).body).contents[0].parts[0];
    assert.deepEqual(Object.keys(audio), ['fileData']);
    const uploaded = [...gemini.files.values()];
    assert.equal(uploaded.length, 1);
    assert.deepEqual(audio.fileData, { fileUri: uploaded[0].file.uri, mimeType: 'audio/flac' });
    assert.equal(uploaded[0].file.displayName, kNoise);
    assert.ok(Number(uploaded[0].file.sizeBytes) > 71_000_000, `uploaded ${uploaded[0].file.sizeBytes} bytes`);
    const retried = gemini.requests.slice(before);
    const chunks = retried.filter((r) => r.url.includes('upload_id=') && r.method === 'POST');
    assert.ok(chunks.every((c) => c.bodyBytes <= 8 * 1024 * 1024));
    const resumedAt = chunks.findIndex((c) => c.headers['x-goog-upload-command'] === 'query');
    assert.equal(Number(chunks[resumedAt + 1].headers['x-goog-upload-offset']), Number(chunks[resumedAt - 1].headers['x-goog-upload-offset']) + 3 * 256 * 1024);
    const reads = retried.filter((r) => r.method === 'GET' && r.url === `/v1beta/${uploaded[0].file.name}`);
    assert.equal(reads.length, 2);
    assert.ok(seen.some((line) => /^Uploading recording… \d+ %$/.test(line)), `status lines seen: ${seen.join(' | ')}`);
    // The delete follows the notes without holding them up.
    for (let i = 0; i < 100 && !uploaded[0].deleted; i += 1) await new Promise((resolve) => setTimeout(resolve, 100));
    assert.equal(uploaded[0].deleted, true);
    assert.deepEqual(await readdir(tmp), []);
  });

  // Last: the budget it learns holds for every later summary.
  test('ten minutes refused inline for their size go up as the WAV at once, unseen, and later ones start lower', async () => {
    const { driver, gemini, home } = group;
    gemini.inlineLimitBytes = 20_000_000;
    try {
      const before = gemini.generateCalls.length;
      const filesBefore = gemini.files.size;
      await transcribeWithNotes(driver, kTen);
      await text(driver, kNotes.title, 120000);
      const calls = gemini.generateCalls.slice(before).map((c) => JSON.parse(c.body).contents[0].parts[0]);
      assert.deepEqual(calls.map((part) => Object.keys(part)[0]), ['inlineData', 'fileData']);
      const uploaded = [...gemini.files.values()].slice(filesBefore);
      assert.equal(uploaded.length, 1);
      const wav = await readFile(path.join(dir, kTen));
      assert.deepEqual(
        { displayName: uploaded[0].file.displayName, mimeType: uploaded[0].file.mimeType, sizeBytes: uploaded[0].file.sizeBytes },
        { displayName: kTen, mimeType: 'audio/wav', sizeBytes: String(wav.length) },
      );
      assert.equal(JSON.parse(await readFile(settingsFile(home), 'utf8')).inline_budget_bytes, 19_000_000);
      for (let i = 0; i < 100 && !uploaded[0].deleted; i += 1) await new Promise((resolve) => setTimeout(resolve, 100));
      assert.equal(uploaded[0].deleted, true);

      // The tones' FLAC went inline under the first budget; under the learned one it is uploaded
      // without being tried inline first.
      const again = gemini.generateCalls.length;
      await transcribeWithNotes(driver, kTones);
      await text(driver, kNotes.title, 120000);
      const parts = gemini.generateCalls.slice(again).map((c) => JSON.parse(c.body).contents[0].parts[0]);
      assert.deepEqual(parts.map((part) => Object.keys(part)[0]), ['fileData']);
      assert.equal(parts[0].fileData.mimeType, 'audio/flac');
    } finally {
      gemini.inlineLimitBytes = kInlineLimitBytes;
    }
  });
});
