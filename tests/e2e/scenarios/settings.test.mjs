// The settings: the key goes to the Secret Service and nowhere else, the device and the computer
// audio option to the settings file, and all survive a restart.
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import { after, before, describe, test } from 'node:test';
import { settingsFile } from '../lib/corvana.mjs';
import { kApiKey, maskedKey, restart, startGroup } from '../lib/fixtures.mjs';
import {
  button, checkbox, chooseOption, click, hasButton, keyField, optionTexts, selectedOption, text, visibleText,
} from '../lib/page.mjs';
import { filesContaining, storedKey, waitFor } from '../lib/system.mjs';

const kDefaultMicrophone = '⬤ Test Microphone (Default)';

async function storedSetting(home, member) {
  const text = await readFile(settingsFile(home), 'utf8').catch(() => null);
  return text === null ? undefined : JSON.parse(text)[member];
}

const storedDevice = (home) => storedSetting(home, 'selected_device');

describe('settings', () => {
  let group;
  before(async () => {
    group = await startGroup('settings');
  });
  after(() => group?.finish());

  test('a key typed with blanks around it is saved trimmed, in the Secret Service only', async () => {
    const { driver, home } = group;
    await click(driver, 'Settings');
    const field = await keyField(driver);
    await field.click();
    await field.sendKeys(`  ${kApiKey}  `);
    await click(driver, 'Save Key');
    await text(driver, 'API key saved successfully');
    assert.equal(await storedKey(), kApiKey);
    assert.deepEqual(await filesContaining(home, kApiKey), []);
    assert.deepEqual(await filesContaining(process.env.HOME, kApiKey), []);
    assert.ok(await hasButton(driver, 'Clear'));
  });

  test('the test microphone is chosen from the device list and stored at once', async () => {
    const { driver, home } = group;
    const entries = await waitFor('the device list', async () => {
      const texts = await optionTexts(driver);
      return texts.includes(kDefaultMicrophone) ? texts : null;
    });
    assert.equal(entries[0], 'System Default');
    assert.equal(entries[1], kDefaultMicrophone);
    await chooseOption(driver, 'Test Microphone');
    assert.equal(await waitFor('the stored device', () => storedDevice(home)), kDefaultMicrophone);
  });

  test('"Also record computer audio" is off at first and stored once ticked', async () => {
    const { driver, home } = group;
    const option = await checkbox(driver, 'Also record computer audio');
    assert.equal(await option.isSelected(), false);
    await option.click();
    assert.equal(await waitFor('the stored option', () => storedSetting(home, 'include_system_audio')), true);
  });

  test('after a restart the key and the device are still there', async () => {
    assert.equal(await restart(group), 0);
    const { driver } = group;
    await text(driver, 'Click to start recording');
    assert.ok(!(await visibleText(driver)).includes('Set your Gemini API key in'));
    await click(driver, 'Settings');
    const field = await keyField(driver);
    await waitFor('the masked key', async () => (await field.getAttribute('value')) === maskedKey(kApiKey));
    assert.equal(await field.getAttribute('type'), 'password');
    await button(driver, 'Clear');
    await waitFor('the stored device to be selected', async () => (await selectedOption(driver)) === kDefaultMicrophone);
    const option = await checkbox(driver, 'Also record computer audio');
    await waitFor('the computer audio option to be ticked', () => option.isSelected());
  });
});
