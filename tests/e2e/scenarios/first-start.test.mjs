// A first start on a fresh account: the tray icon, the hidden window and the recorder screen
// before any key or recording exists.
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { By, Key } from 'selenium-webdriver';
import { kApiKey, kNotes, startGroup } from '../lib/fixtures.mjs';
import { notesAnswer } from '../../support/gemini-stand-in.mjs';
import {
  button, click, hasButton, hasText, keyField, text, textContaining, waitForElapsed,
} from '../lib/page.mjs';
import { waitFor } from '../lib/system.mjs';

describe('first start', () => {
  let group;
  before(async () => {
    group = await startGroup('first-start', { attach: false });
  });
  after(() => group?.finish());

  test('the tray icon registers with its tooltip and a menu that starts a recording above the two described items', () => {
    const { tray } = group.app;
    assert.equal(tray.props.Status, 'Active');
    const tooltip = tray.props.ToolTip ?? {};
    assert.ok(
      [tooltip.title, tooltip.description].includes('Corvana – Meeting Summarizer'),
      `tooltip ${JSON.stringify(tooltip)}`,
    );
    assert.deepEqual(tray.menuLabels, ['Start Recording', 'Show/Hide', 'Quit Corvana']);
  });

  test('the window starts hidden; Activate shows it and Activate again hides it', async () => {
    const { app } = group;
    assert.equal(await app.isWindowVisible(), false);
    await app.tray.activate();
    await app.waitForWindow(true);
    await app.tray.activate();
    await app.waitForWindow(false);
    await app.tray.clickMenuItem('Show/Hide');
    await app.waitForWindow(true);
  });

  test('the recorder screen shows the no-key hint and a closed, empty list', async () => {
    const driver = await group.app.attach();
    group.driver = driver;
    await text(driver, 'Click to start recording');
    await textContaining(driver, 'Set your Gemini API key in');
    assert.ok(await hasButton(driver, 'Start recording'));
    const listHeader = await textContaining(driver, 'Past Recordings (0)');
    assert.equal(await hasText(driver, 'No recordings in ~/Documents/Corvana/'), false);
    await listHeader.click();
    await text(driver, 'No recordings in ~/Documents/Corvana/');
  });

  test('a recording made without a key opens the settings, and the retry summarizes it once a key is saved', async () => {
    const { driver, gemini } = group;
    gemini.reply(notesAnswer(kNotes));
    await click(driver, 'Start recording');
    await button(driver, 'Stop recording');
    await waitForElapsed(driver, 1);
    await click(driver, 'Stop recording');
    const field = await keyField(driver, 30000);
    assert.equal(gemini.generateCalls.length, 0);
    assert.equal(await driver.executeScript('return document.activeElement?.getAttribute("placeholder")'), 'AIzaSy...');
    await field.click();
    await field.sendKeys(kApiKey);
    await click(driver, 'Save Key');
    await text(driver, 'API key saved successfully');
    await click(driver, 'Back');
    // The saved key answered the no-key message; the recording, counted at once, is still offered.
    await textContaining(driver, 'Past Recordings (1)');
    assert.equal(await hasText(driver, 'No API key configured. Go to Settings to add your Gemini API key.'), false);
    await click(driver, '↻ Retry Summarization');
    await text(driver, kNotes.title, 30000);
    assert.equal(gemini.generateCalls.length, 1);
    assert.equal(gemini.generateCalls[0].headers['x-goog-api-key'], kApiKey);
    await click(driver, 'New Recording');
  });

  test('Escape hides the window, and the tray shows it again as it was', async () => {
    const { driver, app } = group;
    await text(driver, 'Click to start recording');
    await driver.actions().sendKeys(Key.ESCAPE).perform();
    await app.waitForWindow(false);
    await app.tray.activate();
    await app.waitForWindow(true);
    await text(driver, 'Click to start recording');
  });

  test('the key page link opens in the default browser, not in the window', async () => {
    const { driver, home } = group;
    await click(driver, 'Settings');
    await driver.findElement(By.linkText('aistudio.google.com/apikey')).click();
    const opened = await waitFor('the browser to be asked', () =>
      readFile(path.join(home, 'opened-urls.txt'), 'utf8').catch(() => null),
    );
    assert.equal(opened, 'https://aistudio.google.com/apikey\n');
    assert.match(await driver.getCurrentUrl(), /^corvana:\/\/localhost\//);
  });
});
