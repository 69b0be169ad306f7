// "Import recording…": the file comes from the desktop portal's chooser (a stand-in on the session
// bus), and the real app decodes it into a recording of the recordings folder, listed at once. An
// MP3 keeps its original beside the WAV, and that original is what Gemini is sent, as audio/mp3.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { readFile, readdir, utimes, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { promisify } from 'node:util';
import { after, before, describe, test } from 'node:test';
import { By } from 'selenium-webdriver';
import { recordingsDir } from '../lib/corvana.mjs';
import { kApiKey, kNotes } from '../lib/fixtures.mjs';
import { notesAnswer } from '../../support/gemini-stand-in.mjs';
import { button, click, saveKeyThroughSettings, text, textContaining, xpathLiteral } from '../lib/page.mjs';
import { startPortalGroup } from '../lib/portal.mjs';
import { waitFor } from '../lib/system.mjs';

// 2024-01-02 03:04:05 UTC, the source file's time and so its recording's name.
const kModified = new Date(Date.UTC(2024, 0, 2, 3, 4, 5));
const kName = 'corvana_20240102_030405.wav';
const kOriginal = '.corvana_20240102_030405.mp3';
const sortedEntries = async (folder) => (await readdir(folder)).sort();

describe('Import recording', () => {
  let group;
  let source;
  let agenda;
  before(async () => {
    group = await startPortalGroup('import', {
      prepare: async (home) => {
        source = path.join(home, 'Phone call.mp3');
        const tone = path.join(home, 'tone.wav');
        await promisify(execFile)('sox', ['-n', '-r', '44100', '-c', '2', tone, 'synth', '2', 'sine', '300']);
        await promisify(execFile)('lame', ['--quiet', tone, source]);
        await utimes(source, kModified, kModified);
        agenda = path.join(home, 'agenda.m4a');
        await writeFile(agenda, 'Agenda: budget, hiring\n');
      },
    });
  });
  after(() => group?.finish());

  test('a file chosen through the portal becomes a recording, listed at once; a text file is refused', async () => {
    const { driver, home } = group;
    await group.portal.choose(source);
    await click(driver, 'Import recording…');
    await text(driver, kName, 30000);
    await text(driver, 'Past Recordings (1)');
    const folder = recordingsDir(home);
    assert.deepEqual(await sortedEntries(folder), [kOriginal, kName]);
    assert.equal(Buffer.compare(await readFile(path.join(folder, kOriginal)), await readFile(source)), 0);
    const wav = await readFile(path.join(folder, kName));
    assert.equal(wav.readUInt16LE(22), 1);
    assert.equal(wav.readUInt32LE(24), 16000);
    // Two seconds at 16 kHz, 16-bit, give or take the MP3 encoder's padding.
    assert.ok(Math.abs((wav.length - 44) / 32000 - 2) < 0.1, `${wav.length} bytes`);
    const calls = await group.portal.calls();
    assert.equal(calls.length, 1);
    // An open of one file, over the app's window.
    assert.deepEqual(calls[0], { title: 'Import recording…', directory: false, parent: calls[0].parent, answer: source });
    assert.match(calls[0].parent, /^x11:[0-9a-f]+$/);

    await group.portal.choose(agenda);
    await click(driver, 'Import recording…');
    await textContaining(driver, "Cannot import 'agenda.m4a': it is not an audio file Corvana can read");
    assert.deepEqual(await sortedEntries(folder), [kOriginal, kName]);
    await waitFor('the library to keep its one recording', async () => (await driver.getPageSource()).includes('Past Recordings (1)'));
  });

  test('the imported MP3 goes to Gemini as it is: audio/mp3 and the bytes of the file itself', async () => {
    const { driver, gemini } = group;
    gemini.replyByDefault(notesAnswer(kNotes));
    await saveKeyThroughSettings(driver, kApiKey);
    await click(driver, 'Back');
    const label = `Transcribe ${kName}`;
    const row = await driver.findElement(By.xpath(`//button[@aria-label=${xpathLiteral(label)}]/ancestor::li[1]`));
    await driver.executeScript('arguments[0].scrollIntoView({ block: "center" })', row);
    await driver.actions().move({ x: 1, y: 1 }).perform();
    await driver.actions().move({ origin: row }).perform();
    await (await button(driver, label)).click();
    await text(driver, kNotes.title, 60000);

    assert.equal(gemini.generateCalls.length, 1);
    const audio = JSON.parse(gemini.generateCalls[0].body).contents[0].parts[0];
    assert.equal(audio.inlineData.mimeType, 'audio/mp3');
    assert.equal(Buffer.compare(Buffer.from(audio.inlineData.data, 'base64'), await readFile(source)), 0);
  });
});
