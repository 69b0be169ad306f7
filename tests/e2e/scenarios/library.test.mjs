// The past-recordings list: an earlier recording shows with its date and size, and Transcribe
// summarizes that very file again.
import assert from 'node:assert/strict';
import { mkdir, readFile } from 'node:fs/promises';
import { after, before, describe, test } from 'node:test';
import { By } from 'selenium-webdriver';
import { speak } from '../lib/audio.mjs';
import { recordingsDir } from '../lib/corvana.mjs';
import { kApiKey, kNotes, kSentence, startGroup } from '../lib/fixtures.mjs';
import { notesAnswer } from '../../support/gemini-stand-in.mjs';
import { button, click, saveKeyThroughSettings, text, textContaining, xpathLiteral } from '../lib/page.mjs';
import { check } from '../lib/system.mjs';

const kName = 'corvana_20250307_090502.wav';

describe('library', () => {
  let group;
  let recording;
  before(async () => {
    group = await startGroup('library', {
      prepare: async (home) => {
        const dir = recordingsDir(home);
        await mkdir(dir, { recursive: true });
        recording = await speak(dir, kName.replace(/\.wav$/, ''), kSentence.voice, kSentence.text);
        await check('touch', ['-d', '2025-03-07 09:05:40 UTC', recording]);
      },
    });
    group.gemini.replyByDefault(notesAnswer(kNotes));
    await saveKeyThroughSettings(group.driver, kApiKey);
    await click(group.driver, 'Back');
  });
  after(() => group?.finish());

  test('the recording found at start is counted, and listed with its start in local time, its length, and its date and size in KB on hover', async () => {
    const { driver } = group;
    const size = (await readFile(recording)).length;
    await (await textContaining(driver, 'Past Recordings (1)')).click();
    await text(driver, kName);
    const seconds = Math.floor((size - 44) / 32000);
    const start = new Intl.DateTimeFormat(undefined, { dateStyle: 'medium', timeStyle: 'short' }).format(Date.UTC(2025, 2, 7, 9, 5, 2));
    const detail = await text(driver, `${start} · ${Math.floor(seconds / 60)}:${String(seconds % 60).padStart(2, '0')}`);
    assert.equal(await detail.getAttribute('title'), `2025-03-07 09:05 · ${Math.round(size / 1024)} KB`);
  });

  test('Transcribe sends that file to Gemini again and shows the notes', async () => {
    const { driver, gemini } = group;
    const row = await driver.findElement(
      By.xpath(`//*[normalize-space(.)=${xpathLiteral(kName)}]/ancestor::*[.//*[self::button]][1]`),
    );
    await driver.actions().move({ origin: row }).perform();
    await (await button(driver, `Transcribe ${kName}`)).click();
    await text(driver, kNotes.title, 30000);
    assert.equal(gemini.generateCalls.length, 1);
    const sent = JSON.parse(gemini.generateCalls[0].body).contents[0].parts[0].inlineData.data;
    assert.equal(sent, (await readFile(recording)).toString('base64'));
    await click(driver, 'New Recording');
    await textContaining(driver, 'Past Recordings (1)');
  });
});
