// Ask your meetings: a question about two earlier meetings goes to Gemini with their saved notes
// and no audio, and the answer's link opens the notes of the meeting it drew on.
import assert from 'node:assert/strict';
import { mkdir, writeFile } from 'node:fs/promises';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { By, Key } from 'selenium-webdriver';
import { wavHeader } from '../lib/audio.mjs';
import { recordingsDir } from '../lib/corvana.mjs';
import { kApiKey, startGroup } from '../lib/fixtures.mjs';
import { questionAnswer } from '../../support/gemini-stand-in.mjs';
import { click, saveKeyThroughSettings, text, textContaining } from '../lib/page.mjs';
import { waitFor } from '../lib/system.mjs';

const kMeetings = [
  {
    stem: 'corvana_20251103_090000',
    notes: {
      title: 'Launch planning',
      attendees: ['Ana', 'Jonas'],
      summary: 'The launch moves to March.',
      action_items: [{ task: 'Tell the press', assignee: 'Ana', priority: 'high' }],
      decisions: ['Launch in March'],
    },
  },
  {
    stem: 'corvana_20251104_150000',
    notes: {
      title: 'Budget review',
      attendees: ['Zoë'],
      summary: 'Travel is cut.',
      action_items: [],
      decisions: ['No trips this quarter'],
    },
  },
];

describe('ask meetings', () => {
  let group;
  before(async () => {
    group = await startGroup('ask-meetings', {
      prepare: async (home) => {
        const dir = recordingsDir(home);
        await mkdir(dir, { recursive: true });
        for (const { stem, notes } of kMeetings) {
          // A WAV holding no samples: the notes are all that counts here.
          await writeFile(join(dir, `${stem}.wav`), wavHeader(0));
          await writeFile(join(dir, `${stem}.notes.json`), JSON.stringify(notes, null, 2));
        }
      },
    });
    await saveKeyThroughSettings(group.driver, kApiKey);
    await click(group.driver, 'Back');
  });
  after(() => group?.finish());

  test('the answer names the meeting it drew on, and its link opens that meeting’s notes', async () => {
    const { driver, gemini } = group;
    // M1 is the newer budget review, M2 the launch planning; M3 was never sent.
    gemini.reply(questionAnswer('The launch moves to March; Ana tells the press.', ['M2', 'M3']));
    await (await textContaining(driver, 'Past Recordings (2)')).click();
    await text(driver, 'Sends the notes of 2 meetings to Gemini');
    const field = await waitFor('the question field', async () => {
      const found = await driver.findElements(By.css('input[aria-label="Ask your meetings"]'));
      return found[0] ?? null;
    });
    await field.sendKeys('When is the launch?', Key.ENTER);
    await text(driver, 'The launch moves to March; Ana tells the press.', 30000);

    assert.equal(gemini.generateCalls.length, 1);
    const body = JSON.parse(gemini.generateCalls[0].body);
    assert.equal(gemini.generateCalls[0].headers['x-goog-api-key'], kApiKey);
    assert.equal(body.store, false);
    assert.equal(body.contents[0].parts.length, 1);
    const prompt = body.contents[0].parts[0].text;
    assert.ok(prompt.startsWith('Question: When is the launch?\n\nMeetings:\n\n[M1] Budget review\n'), prompt);
    assert.ok(prompt.includes('[M2] Launch planning\n'), prompt);
    assert.ok(!gemini.generateCalls[0].body.includes('inlineData'));

    const links = await driver.findElements(By.css('.cv-ask__source'));
    assert.deepEqual(await Promise.all(links.map((link) => link.getText())), ['Launch planning']);
    await links[0].click();
    await text(driver, 'Tell the press');
    assert.equal(gemini.generateCalls.length, 1);
  });
});
