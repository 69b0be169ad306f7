// Notes that last: saved beside the recording, reopened after a restart without a call to Gemini,
// kept when a later summarization fails, searched, and deleted to the desktop's trash.
import assert from 'node:assert/strict';
import { mkdir, readFile, readdir, writeFile, copyFile } from 'node:fs/promises';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { By, Key } from 'selenium-webdriver';
import { speak } from '../lib/audio.mjs';
import { recordingsDir } from '../lib/corvana.mjs';
import { kApiKey, kNotes, kSentence, restart, startGroup } from '../lib/fixtures.mjs';
import { jsonErrorAnswer, notesAnswer } from '../../support/gemini-stand-in.mjs';
import { button, click, saveKeyThroughSettings, text, textContaining, waitForElapsed } from '../lib/page.mjs';
import { waitFor } from '../lib/system.mjs';

const kName = 'corvana_20250307_090502.wav';
const kAccented = 'corvana_20250308_100000.wav';
const kBroken = 'corvana_20250309_110000.wav';
const kAccentedNotes = {
  title: 'Réunion budgétaire',
  attendees: ['Zoë Ångström'],
  summary: 'Le budget du trimestre a été revu.',
  action_items: [{ task: 'Envoyer les chiffres', assignee: 'Łukasz Nowak', priority: 'high' }],
  decisions: ['Embaucher un prestataire'],
};

const notesFile = (dir, name) => path.join(dir, name.replace(/\.wav$/, '.notes.json'));

async function reopenLibrary(driver) {
  const toggle = (await textContaining(driver, 'Past Recordings (')).findElement(By.xpath('ancestor::button[1]'));
  if ((await toggle.getAttribute('aria-expanded')) === 'true') await toggle.click();
  await toggle.click();
}

// Transcribe and Delete show while the pointer is over their row, which may first need scrolling
// into the list's view.
async function rowButton(driver, label) {
  const row = await driver.findElement(By.xpath(`//button[@aria-label=${JSON.stringify(label)}]/ancestor::li[1]`));
  await driver.executeScript('arguments[0].scrollIntoView({ block: "nearest" });', row);
  // From elsewhere first: a pointer already resting on the row after a dialog went away moves nowhere.
  await driver.actions().move({ x: 1, y: 1 }).perform();
  await driver.actions().move({ origin: row }).perform();
  return button(driver, label);
}

async function notesViewHtml(driver) {
  return driver.executeScript(
    'const s = document.querySelector("main .cv-screen"); return s === null ? null : s.outerHTML;',
  );
}

describe('saved notes', () => {
  let group;
  let dir;
  before(async () => {
    group = await startGroup('notes', {
      prepare: async (home) => {
        dir = recordingsDir(home);
        await mkdir(dir, { recursive: true });
        const spoken = await speak(dir, kName.replace(/\.wav$/, ''), kSentence.voice, kSentence.text);
        await copyFile(spoken, path.join(dir, kAccented));
        await copyFile(spoken, path.join(dir, kBroken));
        await writeFile(notesFile(dir, kAccented), JSON.stringify(kAccentedNotes, null, 2));
        await writeFile(notesFile(dir, kBroken), '{"title": "cut off');
      },
    });
    group.gemini.replyByDefault(notesAnswer(kNotes));
    await saveKeyThroughSettings(group.driver, kApiKey);
    await click(group.driver, 'Back');
  });
  after(() => group?.finish());

  let shownAfterSummary;

  test('notes are saved beside the recording as the JSON export once the summary arrives', async () => {
    const { driver } = group;
    await reopenLibrary(driver);
    await (await rowButton(driver, `Transcribe ${kName}`)).click();
    await text(driver, kNotes.title, 30000);
    shownAfterSummary = await notesViewHtml(driver);
    await waitFor('the notes file', () => readFile(notesFile(dir, kName), 'utf8').catch(() => null));
    assert.equal(await readFile(notesFile(dir, kName), 'utf8'), JSON.stringify(kNotes, null, 2));
    const names = await readdir(dir);
    assert.deepEqual(names.filter((name) => name.startsWith('.')), [], 'no temporary file is left behind');
    await click(driver, 'New Recording');
  });

  test('after a restart the saved notes open from the library, byte for byte, with no request to Gemini', async () => {
    await restart(group);
    const { driver, gemini } = group;
    const before = gemini.generateCalls.length;
    await reopenLibrary(driver);
    await textContaining(driver, 'Past Recordings (3)');
    await text(driver, kNotes.title);
    const open = await button(driver, `Open notes of ${kName}`);
    await driver.executeScript('arguments[0].scrollIntoView({ block: "nearest" });', open);
    await open.click();
    await text(driver, 'Summary');
    assert.equal(await notesViewHtml(driver), shownAfterSummary);
    for (const label of ['Copy Markdown', 'Copy Action Items', 'Copy JSON']) await button(driver, label);
    assert.equal(gemini.generateCalls.length, before);
    await click(driver, 'New Recording');
  });

  test('a failed summarization leaves the saved notes as they were', async () => {
    const { driver, gemini } = group;
    const saved = await readFile(notesFile(dir, kName), 'utf8');
    gemini.reply(jsonErrorAnswer(500, { code: 500, message: 'Internal error', status: 'INTERNAL' }));
    await reopenLibrary(driver);
    await (await rowButton(driver, `Transcribe ${kName}`)).click();
    await button(driver, '↻ Retry Summarization', 30000);
    assert.equal(await readFile(notesFile(dir, kName), 'utf8'), saved);
  });

  test('unreadable notes show their reason, and Transcribe is offered', async () => {
    const { driver } = group;
    await reopenLibrary(driver);
    await text(driver, 'These saved notes cannot be read — Transcribe the recording to make them again');
    const details = await driver.findElement(
      By.xpath(`//button[@aria-label="Transcribe ${kBroken}"]/ancestor::li[1]//summary`),
    );
    await driver.executeScript('arguments[0].scrollIntoView({ block: "nearest" });', details);
    await details.click();
    await textContaining(driver, 'The notes file is not valid JSON');
    await rowButton(driver, `Transcribe ${kBroken}`);
    assert.equal((await driver.findElements(By.xpath(`//button[@aria-label="Open notes of ${kBroken}"]`))).length, 0);
    assert.equal(await readFile(notesFile(dir, kBroken), 'utf8'), '{"title": "cut off');
  });

  test('search finds a meeting by an action item owner and by an accented word typed without accents', async () => {
    const { driver } = group;
    await reopenLibrary(driver);
    const search = await driver.findElement(By.css('input[aria-label="Search recordings"]'));
    const shownNames = async () =>
      driver.executeScript(
        'return [...document.querySelectorAll(".cv-library__name")].map((e) => e.textContent);',
      );
    for (const [query, expected] of [
      ['nowak', [kAccented]],
      ['reunion budgetaire', [kAccented]],
      ['alice martin', [kName]],
      ['RELEASE', [kName]],
      ['20250309', [kBroken]],
    ]) {
      // WebDriver's clear() sets the value behind React's back; selecting and typing goes through it.
      await driver.executeScript('arguments[0].select();', search);
      await search.sendKeys(Key.BACK_SPACE, query);
      await waitFor(`rows for "${query}"`, async () => JSON.stringify(await shownNames()) === JSON.stringify(expected));
    }
    await driver.executeScript('arguments[0].select();', search);
    await search.sendKeys(Key.BACK_SPACE, 'nothing like this');
    await text(driver, 'No recordings match the search');
    await driver.executeScript('arguments[0].select();', search);
    await search.sendKeys(Key.BACK_SPACE);
    await waitFor('all rows', async () => (await shownNames()).length === 3);
  });

  test('delete asks first, then moves the recording and its notes to the trash of the home folder', async () => {
    const { driver, home } = group;
    await reopenLibrary(driver);
    await (await rowButton(driver, `Delete ${kAccented}`)).click();
    await text(driver, 'Delete recording and its notes?');
    await click(driver, 'Cancel');
    assert.ok((await readdir(dir)).includes(kAccented));

    await (await rowButton(driver, `Delete ${kAccented}`)).click();
    await text(driver, 'Delete recording and its notes?');
    await click(driver, 'Delete');
    await textContaining(driver, 'Past Recordings (2)');
    const left = await readdir(dir);
    assert.ok(!left.includes(kAccented) && !left.includes(notesFile('', kAccented)), left.join(', '));
    const trash = path.join(home, '.local/share/Trash');
    const trashed = (await readdir(path.join(trash, 'files'))).sort();
    assert.deepEqual(trashed, [notesFile('', kAccented), kAccented].sort());
    const info = await readFile(path.join(trash, 'info', `${kAccented}.trashinfo`), 'utf8');
    assert.match(info, new RegExp(`^Path=${path.join(dir, kAccented)}$`, 'm'));
  });

  test('the recording being recorded cannot be deleted', async () => {
    const { driver, gemini } = group;
    await click(driver, 'Start recording');
    await waitForElapsed(driver, 1);
    const refusal = await driver.executeAsyncScript(`
      const done = arguments[arguments.length - 1];
      const bridge = window.__corvana;
      bridge.invoke('get_recording_path', {})
        .then((path) => bridge.invoke('trash_recording', { id: path.slice(path.lastIndexOf('/') + 1) }))
        .then(() => done('deleted'), (failure) => done(String(failure)));
    `);
    assert.equal(refusal, 'Cannot delete a recording while it is being recorded');
    gemini.reply(notesAnswer(kNotes));
    await click(driver, 'Stop recording');
    await text(driver, kNotes.title, 30000);
  });
});
