// Recordings of any length: one that fits goes as the exact WAV; a longer one is encoded to FLAC
// in a temporary folder and sent inline; one whose FLAC is still too large is uploaded through the
// Files API, summarized from the file, and the file deleted. The temporary files are removed.
import assert from 'node:assert/strict';
import { open, mkdir, readdir, readFile } from 'node:fs/promises';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { By } from 'selenium-webdriver';
import { kRecorderSampleRate, wavHeader } from '../lib/audio.mjs';
import { recordingsDir } from '../lib/corvana.mjs';
import { kApiKey, kNotes, startGroup } from '../lib/fixtures.mjs';
import { notesReply } from '../lib/gemini-stand-in.mjs';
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
    group.gemini.replyByDefault(notesReply(kNotes));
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

  test('forty-five minutes of noise are uploaded; a failed chunk shows its message and Retry succeeds', async () => {
    const { driver, gemini } = group;
    // The upload URL comes in a response header, which a page may read cross-origin only when the
    // server exposes it. The shell allowlists the Gemini endpoint for the page, so the upload works
    // even from a service that does not.
    gemini.exposeUploadHeaders = false;
    gemini.failNext('chunk');
    await transcribe(driver, kNoise);
    // Said in plain words; the service's answer behind Details.
    await text(driver, 'Gemini is unavailable right now — retry in a few minutes', 120000);
    await (await driver.findElement(By.css('.cv-error__box summary'))).click();
    await text(driver, '{"error":{"code":503,"message":"The upload chunk could not be stored.","status":"UNAVAILABLE"}}');
    const status = watchStatus(driver);
    await click(driver, '↻ Retry Summarization');
    await text(driver, kNotes.title, 180000);
    const seen = await status();

    const audio = JSON.parse(gemini.generateCalls.at(-1).body).contents[0].parts[0];
    assert.deepEqual(Object.keys(audio), ['fileData']);
    const uploaded = [...gemini.files.values()];
    assert.equal(uploaded.length, 1);
    assert.deepEqual(audio.fileData, { fileUri: uploaded[0].file.uri, mimeType: 'audio/flac' });
    assert.ok(Number(uploaded[0].file.sizeBytes) > 71_000_000, `uploaded ${uploaded[0].file.sizeBytes} bytes`);
    const chunks = gemini.requests.filter((r) => r.path.includes('upload_id=') && r.method === 'POST');
    assert.ok(chunks.every((c) => c.bodyBytes <= 8 * 1024 * 1024));
    assert.ok(seen.some((line) => /^Uploading recording… \d+ %$/.test(line)), `status lines seen: ${seen.join(' | ')}`);
    // The delete follows the notes without holding them up.
    for (let i = 0; i < 100 && !uploaded[0].deleted; i += 1) await new Promise((resolve) => setTimeout(resolve, 100));
    assert.equal(uploaded[0].deleted, true);
    assert.deepEqual(await readdir(tmp), []);
  });
});
