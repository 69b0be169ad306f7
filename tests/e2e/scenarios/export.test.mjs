// "Also save notes as Markdown to…": the folder comes from the desktop portal's chooser (a stand-in
// on the session bus), and every summarization writes a new Markdown file there, never over an old one.
import assert from 'node:assert/strict';
import { mkdir, readFile, readdir, rm, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { By } from 'selenium-webdriver';
import { speak } from '../lib/audio.mjs';
import { recordingsDir, settingsFile } from '../lib/corvana.mjs';
import { kApiKey, kNotes, kNotesMarkdown, kSentence } from '../lib/fixtures.mjs';
import { notesAnswer } from '../../support/gemini-stand-in.mjs';
import { button, click, saveKeyThroughSettings, text, textContaining } from '../lib/page.mjs';
import { startPortalGroup } from '../lib/portal.mjs';
import { waitFor } from '../lib/system.mjs';

const kName = 'corvana_20250307_090502.wav';
const kFileName = '2025-03-07 09-05 Budget review before the Friday release';

async function transcribe(driver) {
  const toggle = (await textContaining(driver, 'Past Recordings (')).findElement(By.xpath('ancestor::button[1]'));
  if ((await toggle.getAttribute('aria-expanded')) !== 'true') await toggle.click();
  const row = await driver.findElement(By.xpath(`//button[@aria-label="Transcribe ${kName}"]/ancestor::li[1]`));
  await driver.executeScript('arguments[0].scrollIntoView({ block: "nearest" });', row);
  // From elsewhere first: a pointer still resting on the row from the last time moves nowhere, and
  // the row's buttons show only on a move over it.
  await driver.actions().move({ x: 1, y: 1 }).perform();
  await driver.actions().move({ origin: row }).perform();
  await (await button(driver, `Transcribe ${kName}`)).click();
  await text(driver, kNotes.title, 30000);
}

describe('Markdown export', () => {
  let group;
  let notesDir;
  let recording;
  before(async () => {
    group = await startPortalGroup('export', {
      prepare: async (home) => {
        const dir = recordingsDir(home);
        await mkdir(dir, { recursive: true });
        recording = await speak(dir, kName.replace(/\.wav$/, ''), kSentence.voice, kSentence.text);
        notesDir = path.join(home, 'Notes app');
        await mkdir(notesDir);
      },
    });
    group.gemini.replyByDefault(notesAnswer(kNotes));
    await saveKeyThroughSettings(group.driver, kApiKey);
  });
  after(() => group?.finish());

  test('the folder is chosen through the portal; cancelling keeps none', async () => {
    const { driver, home } = group;
    await text(driver, 'Also save notes as Markdown to…');
    await click(driver, 'Choose Folder…');
    await waitFor('the portal call', async () => (await group.portal.calls()).length > 0);
    await text(driver, 'No folder chosen');

    await group.portal.choose(notesDir);
    await click(driver, 'Choose Folder…');
    await text(driver, notesDir);
    const calls = await group.portal.calls();
    assert.equal(calls.length, 2);
    // The chooser belongs to the app's window, so the desktop keeps it above it.
    assert.match(calls[1].parent, /^x11:[0-9a-f]+$/);
    assert.deepEqual(calls[1], { title: 'Also save notes as Markdown to…', directory: true, parent: calls[1].parent, answer: notesDir });
    const settings = JSON.parse(await readFile(settingsFile(home), 'utf8'));
    assert.equal(settings.notes_folder, notesDir);
    await click(driver, 'Back');
  });

  test('a summarization writes the front matter and exactly the Markdown export', async () => {
    const { driver } = group;
    await transcribe(driver);
    const file = path.join(notesDir, `${kFileName}.md`);
    await waitFor('the Markdown file', () => readFile(file, 'utf8').catch(() => null));
    assert.equal(
      await readFile(file, 'utf8'),
      '---\n' +
        'title: "Budget review before the Friday release"\n' +
        'date: 2025-03-07T09:05:02Z\n' +
        'attendees:\n' +
        '  - "Alice Martin"\n' +
        '  - "Bob Chen"\n' +
        '  - "Speaker 3"\n' +
        `recording: ${JSON.stringify(recording)}\n` +
        '---\n' +
        kNotesMarkdown,
    );
    await click(driver, 'New Recording');
  });

  test('the next summarization of the same meeting adds " 2" and leaves the first file alone', async () => {
    const { driver } = group;
    const first = path.join(notesDir, `${kFileName}.md`);
    await writeFile(first, 'edited in the notes app\n');
    await transcribe(driver);
    const second = path.join(notesDir, `${kFileName} 2.md`);
    await waitFor('the second Markdown file', () => readFile(second, 'utf8').catch(() => null));
    assert.equal(await readFile(first, 'utf8'), 'edited in the notes app\n');
    assert.ok((await readFile(second, 'utf8')).endsWith(kNotesMarkdown));
    assert.deepEqual((await readdir(notesDir)).sort(), [`${kFileName} 2.md`, `${kFileName}.md`]);
    await click(driver, 'New Recording');
  });

  test('a folder that went away fails the export once, not the summarization', async () => {
    const { driver } = group;
    await rm(notesDir, { recursive: true });
    await transcribe(driver);
    await textContaining(driver, `Markdown not saved: Not a folder for notes: '${notesDir}'`);
    await button(driver, 'Copy Markdown');
    await click(driver, 'New Recording');
    const open = await button(driver, `Open notes of ${kName}`);
    await driver.executeScript('arguments[0].scrollIntoView({ block: "nearest" });', open);
    await open.click();
    await text(driver, kNotes.title);
    assert.equal((await driver.findElements(By.css('.cv-notes-notice'))).length, 0);
  });
});
