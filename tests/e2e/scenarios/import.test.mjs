// "Import recording…": the file comes from the desktop portal's chooser (a stand-in on the session
// bus), and the real app decodes it into a recording of the recordings folder, listed at once.
import assert from 'node:assert/strict';
import { execFile, spawn } from 'node:child_process';
import { readFile, readdir, utimes, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { createInterface } from 'node:readline';
import { promisify } from 'node:util';
import { after, before, describe, test } from 'node:test';
import { recordingsDir } from '../lib/corvana.mjs';
import { startGroup } from '../lib/fixtures.mjs';
import { click, text, textContaining } from '../lib/page.mjs';
import { waitFor } from '../lib/system.mjs';

const kPortal = path.resolve(import.meta.dirname, '../../env/desktop-portal.py');
// 2024-01-02 03:04:05 UTC, the source file's time and so its recording's name.
const kModified = new Date(Date.UTC(2024, 0, 2, 3, 4, 5));
const kName = 'corvana_20240102_030405.wav';

async function startPortal(answerFile, logFile) {
  const child = spawn('/usr/bin/python3', [kPortal, answerFile, logFile], { stdio: ['ignore', 'pipe', 'inherit'] });
  const lines = createInterface({ input: child.stdout });
  await new Promise((resolve, reject) => {
    lines.once('line', resolve);
    child.once('exit', (code) => reject(new Error(`the portal stand-in exited with ${code}`)));
  });
  return child;
}

describe('Import recording', () => {
  let group;
  let portal;
  let answerFile;
  let logFile;
  let source;
  let agenda;
  before(async () => {
    group = await startGroup('import', {
      env: { GTK_USE_PORTAL: '1' },
      prepare: async (home) => {
        source = path.join(home, 'Phone call.mp3');
        const tone = path.join(home, 'tone.wav');
        await promisify(execFile)('sox', ['-n', '-r', '44100', '-c', '2', tone, 'synth', '2', 'sine', '300']);
        await promisify(execFile)('lame', ['--quiet', tone, source]);
        await utimes(source, kModified, kModified);
        agenda = path.join(home, 'agenda.m4a');
        await writeFile(agenda, 'Agenda: budget, hiring\n');
        answerFile = path.join(home, 'portal-answer');
        logFile = path.join(home, 'portal.jsonl');
        portal = await startPortal(answerFile, logFile);
      },
    });
  });
  // The stand-in goes even when the app's end fails: a live child would keep this file's run open.
  after(async () => {
    try {
      await group?.finish();
    } finally {
      portal?.kill();
    }
  });

  test('a file chosen through the portal becomes a recording, listed at once; a text file is refused', async () => {
    const { driver, home } = group;
    await writeFile(answerFile, source);
    await click(driver, 'Import recording…');
    await text(driver, kName, 30000);
    await text(driver, 'Past Recordings (1)');
    const folder = recordingsDir(home);
    assert.deepEqual(await readdir(folder), [kName]);
    const wav = await readFile(path.join(folder, kName));
    assert.equal(wav.readUInt16LE(22), 1);
    assert.equal(wav.readUInt32LE(24), 16000);
    // Two seconds at 16 kHz, 16-bit, give or take the MP3 encoder's padding.
    assert.ok(Math.abs((wav.length - 44) / 32000 - 2) < 0.1, `${wav.length} bytes`);
    const calls = (await readFile(logFile, 'utf8')).trim().split('\n').map((line) => JSON.parse(line));
    assert.equal(calls.length, 1);
    // An open of one file, over the app's window.
    assert.deepEqual(calls[0], { title: 'Import recording…', directory: false, parent: calls[0].parent, answer: source });
    assert.match(calls[0].parent, /^x11:[0-9a-f]+$/);

    await writeFile(answerFile, agenda);
    await click(driver, 'Import recording…');
    await textContaining(driver, "Cannot import 'agenda.m4a': it is not an audio file Corvana can read");
    assert.deepEqual(await readdir(folder), [kName]);
    await waitFor('the library to keep its one recording', async () => (await driver.getPageSource()).includes('Past Recordings (1)'));
  });
});
