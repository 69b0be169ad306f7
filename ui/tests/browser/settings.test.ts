import type { Page } from 'playwright-core';
import { describe, expect, test } from 'vitest';
import { maskKey } from '../../src/views/key-mask';
import {
  kDevices,
  kStoredKey,
  pageSession,
  scrollMetrics,
  style,
  type OpenOptions,
  type OpenPage,
} from './harness';

const openPage = pageSession();

async function openSettings(options: OpenOptions = {}): Promise<OpenPage> {
  const open = await openPage(options);
  await open.page.getByRole('button', { name: 'Settings', exact: true }).first().click();
  await open.page.getByRole('heading', { name: 'Settings' }).waitFor();
  return open;
}

const keyField = (page: Page) => page.getByLabel('Personal Gemini API Key (Required)');
const deviceSelect = (page: Page) => page.getByLabel('Audio Input Device');
const loginBox = (page: Page) => page.getByRole('checkbox', { name: 'Start Corvana when I log in' });
const saveButton = (page: Page) => page.getByRole('button', { name: /^(Save Key|Saving…)$/ });

describe('key field', () => {
  test('a stored key shows masked as dots, edits the real key and reveals on request', async () => {
    const { page, screenshot } = await openSettings();
    const field = keyField(page);
    expect(await field.getAttribute('type')).toBe('password');
    expect(await field.inputValue()).toBe(maskKey(kStoredKey));
    expect(await field.getAttribute('placeholder')).toBe('AIzaSy...');
    expect(await page.getByRole('button', { name: 'Clear' }).isVisible()).toBe(true);
    await screenshot('settings-stored-key');

    await field.click();
    expect(await field.inputValue()).toBe(kStoredKey);
    expect(await field.getAttribute('type')).toBe('password');
    await field.press('End');
    await field.pressSequentially('Q');
    expect(await field.inputValue()).toBe(`${kStoredKey}Q`);

    await page.getByRole('button', { name: 'Show API key' }).click();
    expect(await field.getAttribute('type')).toBe('text');
    expect(await page.getByRole('button', { name: 'Hide API key' }).getAttribute('aria-pressed')).toBe('true');
    await screenshot('settings-key-revealed');
    await page.getByRole('button', { name: 'Hide API key' }).click();
    expect(await field.getAttribute('type')).toBe('password');
  });

  test('showing a stored key before editing shows the key itself', async () => {
    const { page } = await openSettings();
    await page.getByRole('button', { name: 'Show API key' }).click();
    expect(await keyField(page).inputValue()).toBe(kStoredKey);
  });

  test('blanks keep Save disabled; a key is saved trimmed with "Saving…" meanwhile', async () => {
    const { page, calls, release, screenshot } = await openSettings({
      answers: { 'shell:credential_get': { result: null }, 'shell:credential_set': { defer: true } },
    });
    expect(await page.getByRole('button', { name: 'Clear' }).count()).toBe(0);
    expect(await saveButton(page).isDisabled()).toBe(true);
    await keyField(page).fill('   ');
    expect(await saveButton(page).isDisabled()).toBe(true);
    expect(await style(page, '.cv-save-button', 'opacity')).toBe('0.4');
    expect(await style(page, '.cv-save-button', 'cursor')).toBe('not-allowed');
    await keyField(page).fill('  AIzaSyNewKey0123456789  ');
    expect(await saveButton(page).isEnabled()).toBe(true);
    await saveButton(page).click();
    await page.getByRole('button', { name: 'Saving…' }).waitFor();
    expect(await saveButton(page).isDisabled()).toBe(true);
    await saveButton(page).click({ force: true });
    await screenshot('settings-saving');
    await release('shell:credential_set', { result: null });
    const message = page.getByText('API key saved successfully');
    await message.waitFor();
    expect(await message.evaluate((el) => getComputedStyle(el).color)).toBe('rgb(46, 213, 115)');
    expect((await calls('shell:credential_set')).map((c) => c.args)).toEqual([
      { account: 'gemini_api_key', secret: 'AIzaSyNewKey0123456789' },
    ]);
    expect(await page.getByRole('button', { name: 'Clear' }).isVisible()).toBe(true);
    expect(await keyField(page).inputValue()).toBe('  AIzaSyNewKey0123456789  ');
    await keyField(page).pressSequentially('x');
    expect(await message.isVisible()).toBe(true);
    await screenshot('settings-saved');
  });

  test('a failed save says so in red and keeps the typed key for another try', async () => {
    const { page } = await openSettings({
      answers: { 'shell:credential_get': { result: null }, 'shell:credential_set': { error: 'Keyring locked' } },
    });
    await keyField(page).fill('AIzaSyRejected');
    await saveButton(page).click();
    const message = page.getByText('Failed to save API key: Keyring locked');
    await message.waitFor();
    expect(await message.evaluate((el) => getComputedStyle(el).color)).toBe('rgb(255, 71, 87)');
    expect(await keyField(page).inputValue()).toBe('AIzaSyRejected');
    expect(await saveButton(page).textContent()).toBe('Save Key');
    expect(await saveButton(page).isEnabled()).toBe(true);
    expect(await page.getByRole('button', { name: 'Clear' }).count()).toBe(0);
  });

  test('with no Secret Service a saved key is kept for the session, and the view says so in one line', async () => {
    const none = 'No Secret Service is available: The name org.freedesktop.secrets was not provided by any .service files';
    const { page, calls, screenshot } = await openSettings({
      answers: {
        'shell:credential_get': { error: none, code: 'no_credential_store' },
        'shell:credential_set': { error: none, code: 'no_credential_store' },
      },
    });
    const note = 'No keyring is available: the key is used for this session only and never written.';
    expect(await page.getByText(note).count()).toBe(0);
    await keyField(page).fill('AIzaSySessionOnly');
    await saveButton(page).click();
    await page.getByText('API key kept for this session').waitFor();
    await page.getByText(note).waitFor();
    expect(await calls('shell:store_save')).toEqual([]);
    await screenshot('settings-session-key');
    await page.getByRole('button', { name: 'Back' }).click();
    expect(await page.getByText('Your Gemini API key could not be read').count()).toBe(0);
    expect(await page.getByText('Set your Gemini API key in').count()).toBe(0);
  });

  test('Clear reports "API key removed" once the key is gone', async () => {
    const { page, calls, screenshot } = await openSettings({ answers: { 'shell:credential_delete': { result: null } } });
    await page.getByRole('button', { name: 'Clear' }).click();
    await page.getByText('API key removed').waitFor();
    expect(await keyField(page).inputValue()).toBe('');
    expect(await page.getByRole('button', { name: 'Clear' }).count()).toBe(0);
    expect(await calls('shell:credential_delete')).toHaveLength(1);
    await screenshot('settings-cleared');
  });

  test('a Clear that fails says why in red and keeps the key', async () => {
    const { page, calls, screenshot } = await openSettings({
      answers: { 'shell:credential_delete': { error: 'The keyring is locked; unlock it and try again' } },
    });
    await page.getByRole('button', { name: 'Clear' }).click();
    const message = page.getByText('Failed to remove API key: The keyring is locked; unlock it and try again');
    await message.waitFor();
    expect(await message.evaluate((el) => getComputedStyle(el).color)).toBe('rgb(255, 71, 87)');
    expect(await page.getByText('API key removed').count()).toBe(0);
    expect(await keyField(page).inputValue()).toBe(maskKey(kStoredKey));
    expect(await page.getByRole('button', { name: 'Clear' }).count()).toBe(1);
    expect(await calls('shell:credential_delete')).toHaveLength(1);
    await screenshot('settings-clear-failed');
  });
});

describe('device selector', () => {
  test('shows "Detecting devices…" until the list arrives, then the entries in order', async () => {
    const { page, release, calls, screenshot } = await openSettings({
      answers: { get_input_devices: { defer: true }, 'shell:store_load': { result: { selected_device: kDevices[1] } } },
    });
    await page.getByText('Detecting devices…').waitFor();
    await screenshot('settings-detecting-devices');
    await release('get_input_devices', { result: kDevices });
    const select = deviceSelect(page);
    await select.waitFor();
    expect(await select.locator('option').allTextContents()).toEqual(['System Default', ...kDevices]);
    expect(await select.inputValue()).toBe(kDevices[1]);
    expect(await style(page, '.cv-device-select', 'appearance')).toBe('none');

    await select.selectOption({ label: kDevices[0]! });
    await select.selectOption({ label: 'System Default' });
    await expect.poll(async () => (await calls('shell:store_save')).length).toBe(2);
    expect((await calls('shell:store_save')).map((c) => c.args)).toEqual([
      { file: 'corvana-settings.json', content: { selected_device: kDevices[0] } },
      { file: 'corvana-settings.json', content: {} },
    ]);
    await select.focus();
    await expect.poll(() => style(page, '.cv-device-select', 'border-top-color')).toBe('rgb(108, 92, 231)');
    await screenshot('settings-devices');
  });

  test('a failed device listing offers only "No input devices found"', async () => {
    const { page } = await openSettings({ answers: { get_input_devices: { error: 'Connection refused' } } });
    const select = deviceSelect(page);
    await select.waitFor();
    expect(await select.locator('option').allTextContents()).toEqual(['No input devices found']);
  });

  test('a stored device that is gone shows as chosen and unavailable; "System Default" then takes effect', async () => {
    const { page, calls, screenshot } = await openSettings({
      answers: { 'shell:store_load': { result: { selected_device: 'Unplugged Mic' } } },
    });
    const select = deviceSelect(page);
    await select.waitFor();
    expect(await select.locator('option').allTextContents()).toEqual([
      'System Default',
      ...kDevices,
      'Unplugged Mic (unavailable)',
    ]);
    expect(await select.inputValue()).toBe('Unplugged Mic');
    await screenshot('settings-device-unavailable');
    await page.getByRole('button', { name: 'Back' }).click();
    await page.getByRole('button', { name: 'Start recording' }).click();
    await page.getByRole('button', { name: 'Stop recording' }).waitFor();
    expect((await calls('start_recording')).map((c) => c.args)).toEqual([{ deviceName: 'Unplugged Mic' }]);

    await page.getByRole('button', { name: 'Settings' }).click();
    await deviceSelect(page).selectOption({ label: 'System Default' });
    await expect.poll(async () => (await calls('shell:store_save')).at(-1)?.args).toEqual({
      file: 'corvana-settings.json',
      content: {},
    });
    expect(await deviceSelect(page).locator('option').allTextContents()).toEqual(['System Default', ...kDevices]);
  });

  test('a stored default label shows as its device after the default changed, and still records from it', async () => {
    const { page, calls } = await openSettings({
      answers: {
        get_input_devices: { result: ['⬤ USB Headset Mono (Default)', 'Built-in Audio Analog Stereo'] },
        'shell:store_load': { result: { selected_device: kDevices[0] } },
      },
    });
    const select = deviceSelect(page);
    await select.waitFor();
    expect(await select.locator('option').allTextContents()).toEqual([
      'System Default',
      '⬤ USB Headset Mono (Default)',
      'Built-in Audio Analog Stereo',
    ]);
    expect(await select.inputValue()).toBe('Built-in Audio Analog Stereo');
    await page.getByRole('button', { name: 'Back' }).click();
    await page.getByRole('button', { name: 'Start recording' }).click();
    await page.getByRole('button', { name: 'Stop recording' }).waitFor();
    expect((await calls('start_recording')).map((c) => c.args)).toEqual([{ deviceName: kDevices[0] }]);
  });

  test('a stored device with no devices listed is still the one shown', async () => {
    const { page } = await openSettings({
      answers: {
        get_input_devices: { result: [] },
        'shell:store_load': { result: { selected_device: 'Unplugged Mic' } },
      },
    });
    const select = deviceSelect(page);
    await select.waitFor();
    expect(await select.inputValue()).toBe('Unplugged Mic');
    expect(await select.locator('option').allTextContents()).toEqual([
      'No input devices found',
      'Unplugged Mic (unavailable)',
    ]);
  });
});

describe('computer audio', () => {
  test('"Also record computer audio" is saved, asked for at the start and named on the recorder screen', async () => {
    const { page, calls, screenshot } = await openSettings();
    const option = page.getByRole('checkbox', { name: 'Also record computer audio' });
    expect(await option.isChecked()).toBe(false);
    await option.check();
    await expect.poll(async () => (await calls('shell:store_save')).map((c) => c.args)).toContainEqual({
      file: 'corvana-settings.json',
      content: { include_system_audio: true },
    });
    await screenshot('settings-computer-audio');
    await page.getByRole('button', { name: 'Back' }).click();
    await page.getByRole('button', { name: 'Start recording' }).click();
    await page.getByText('Microphone + computer audio').waitFor();
    expect((await calls('start_recording')).map((c) => c.args)).toEqual([{ deviceName: null, include_system_audio: true }]);
    await screenshot('recording-computer-audio');
  });

  test('a stored setting shows checked, and without it the recorder names the microphone alone', async () => {
    const { page } = await openSettings({
      answers: { 'shell:store_load': { result: { include_system_audio: true } } },
    });
    const option = page.getByRole('checkbox', { name: 'Also record computer audio' });
    await expect.poll(() => option.isChecked()).toBe(true);
    await option.uncheck();
    await page.getByRole('button', { name: 'Back' }).click();
    await page.getByRole('button', { name: 'Start recording' }).click();
    await page.getByText('Microphone', { exact: true }).waitFor();
  });
});

describe('compressed audio', () => {
  test('"Send compressed audio" is saved on, and off leaves the file without it', async () => {
    const { page, calls, screenshot } = await openSettings();
    const option = page.getByRole('checkbox', { name: 'Send compressed audio (faster on slow connections)' });
    expect(await option.isChecked()).toBe(false);
    await option.check();
    await expect.poll(async () => (await calls('shell:store_save')).map((c) => c.args)).toContainEqual({
      file: 'corvana-settings.json',
      content: { send_compressed_audio: true },
    });
    await screenshot('settings-compressed-audio');
    await option.uncheck();
    await expect.poll(async () => (await calls('shell:store_save')).map((c) => c.args).at(-1)).toEqual({
      file: 'corvana-settings.json',
      content: {},
    });
  });

  test('a stored choice shows checked', async () => {
    const { page } = await openSettings({ answers: { 'shell:store_load': { result: { send_compressed_audio: true } } } });
    const option = page.getByRole('checkbox', { name: 'Send compressed audio (faster on slow connections)' });
    await expect.poll(() => option.isChecked()).toBe(true);
  });
});

describe('the rest of the view', () => {
  test('the key page opens in the default browser and the information box reads as written', async () => {
    const { page, calls, screenshot } = await openSettings();
    const link = page.getByRole('link', { name: 'aistudio.google.com/apikey' });
    expect(await page.locator('.cv-key-help').textContent()).toBe(
      'Get your free key from aistudio.google.com/apikey. Stored locally on this device only.',
    );
    await link.click();
    expect((await calls('shell:open_url')).map((c) => c.args)).toEqual([{ url: 'https://aistudio.google.com/apikey' }]);
    expect(page.url()).toMatch(/index\.html$/);
    expect(page.context().pages()).toHaveLength(1);
    expect(await page.locator('.cv-settings-info p').allTextContents()).toEqual([
      'Engine: Direct Google AI Studio (Gemini 3.8 Flash)',
      'Audio: 16 kHz mono WAV',
    ]);
    await screenshot('settings');
  });

  test('leaving drops typed text, reveal and message; reopening asks for the devices again', async () => {
    const { page, calls } = await openSettings({ answers: { 'shell:credential_get': { result: null } } });
    await keyField(page).fill('AIzaSyTyped');
    await page.getByRole('button', { name: 'Show API key' }).click();
    await saveButton(page).click();
    await page.getByText('API key saved successfully').waitFor();
    await page.getByRole('button', { name: 'Back' }).click();
    await page.getByRole('button', { name: 'Settings', exact: true }).click();
    await page.getByRole('heading', { name: 'Settings' }).waitFor();
    expect(await keyField(page).getAttribute('type')).toBe('password');
    expect(await keyField(page).inputValue()).toBe(maskKey('AIzaSyTyped'));
    expect(await page.getByText('API key saved successfully').count()).toBe(0);
    expect(await calls('get_input_devices')).toHaveLength(2);
  });

  test('a long body scrolls inside the view', async () => {
    const { page } = await openSettings();
    await page.setViewportSize({ width: 400, height: 300 });
    const body = page.locator('.cv-settings-body');
    expect(await scrollMetrics(body)).toMatchObject({ scrollable: true, bar: 6 });
    expect(await page.evaluate(() => document.scrollingElement!.scrollHeight <= window.innerHeight)).toBe(true);
  });
});

describe('start at login', () => {
  const kWriteFailure = 'Failed to write the autostart entry: Permission denied';

  test('off by default; waits, disabled, for the real state, then switches on with what the native side answers', async () => {
    const { page, calls, release, screenshot } = await openSettings({
      answers: { 'shell:autostart_get': { defer: true } },
    });
    const box = loginBox(page);
    expect(await box.isDisabled()).toBe(true);
    expect(await box.isChecked()).toBe(false);
    await release('shell:autostart_get', { result: false });
    await expect.poll(() => box.isEnabled()).toBe(true);
    expect(await box.isChecked()).toBe(false);
    await screenshot('settings-start-at-login-off');

    await box.click();
    await expect.poll(() => box.isChecked()).toBe(true);
    expect((await calls('shell:autostart_set')).map((c) => c.args)).toEqual([{ enabled: true }]);
    await screenshot('settings-start-at-login-on');
  });

  test('an entry removed by hand reads as off when the window comes back', async () => {
    const { page, answer, calls } = await openSettings({ answers: { 'shell:autostart_get': { result: true } } });
    const box = loginBox(page);
    await expect.poll(() => box.isChecked()).toBe(true);
    await answer('shell:autostart_get', { result: false });
    await page.evaluate(() => window.dispatchEvent(new Event('focus')));
    await expect.poll(() => box.isChecked()).toBe(false);
    expect(await calls('shell:autostart_get')).toHaveLength(2);
  });

  test('a change that fails shows the failure in red and the state read afterwards', async () => {
    const { page, screenshot } = await openSettings({
      answers: { 'shell:autostart_set': { error: kWriteFailure } },
    });
    const box = loginBox(page);
    await expect.poll(() => box.isEnabled()).toBe(true);
    await box.click();
    const failure = page.getByRole('alert');
    await failure.waitFor();
    expect(await failure.textContent()).toBe(kWriteFailure);
    expect(await failure.evaluate((el) => getComputedStyle(el).color)).toBe('rgb(255, 71, 87)');
    expect(await box.isChecked()).toBe(false);
    expect(await box.isEnabled()).toBe(true);
    await screenshot('settings-start-at-login-failed');
  });
});

describe('what Gemini is asked', () => {
  const languageSelect = (page: Page) => page.getByRole('combobox', { name: 'Notes language' });
  const templateSelect = (page: Page) => page.getByRole('combobox', { name: 'Kind of meeting' });
  const namesField = (page: Page) => page.getByRole('textbox', { name: 'Names and terms' });
  const extraField = (page: Page) => page.getByRole('textbox', { name: 'Extra instructions' });
  const loggingBox = (page: Page) => page.getByRole('checkbox', { name: "Let Google keep my requests in AI Studio's logs" });
  const lastSaved = async (calls: OpenPage['calls']) => (await calls('shell:store_save')).at(-1)?.args;

  test('every control starts at its default and each change is saved at once', async () => {
    const { page, calls, screenshot } = await openSettings();
    expect(await languageSelect(page).inputValue()).toBe('');
    const languages = await languageSelect(page).locator('option').allTextContents();
    expect(languages[0]).toBe('Same as the meeting');
    expect(languages).toEqual(expect.arrayContaining(['Deutsch', 'Español', '日本語', 'Français']));
    expect(await templateSelect(page).locator('option').allTextContents()).toEqual([
      'General',
      'One-to-one',
      'Stand-up',
      'Interview',
      'Sales call',
      'Lecture',
    ]);
    expect(await page.getByText('Adds nothing to the instruction.').isVisible()).toBe(true);
    expect(await loggingBox(page).isChecked()).toBe(false);
    expect(await page.getByRole('heading', { name: 'What leaves your computer' }).isVisible()).toBe(true);
    await languageSelect(page).scrollIntoViewIfNeeded();
    await screenshot('settings-notes-request');

    await languageSelect(page).selectOption({ label: 'Deutsch' });
    await expect.poll(() => lastSaved(calls)).toEqual({ file: 'corvana-settings.json', content: { notes_language: 'de' } });
    await templateSelect(page).selectOption({ label: 'Stand-up' });
    await expect.poll(() => lastSaved(calls)).toEqual({
      file: 'corvana-settings.json',
      content: { notes_language: 'de', meeting_template: 'stand_up' },
    });
    const guidance = page.locator('.cv-request-help').first();
    expect(await guidance.textContent()).toMatch(/^Adds to the instruction: “This meeting is a team stand-up\. .*”$/);
    expect(await templateSelect(page).getAttribute('aria-describedby')).toBe(await guidance.getAttribute('id'));

    await namesField(page).fill('Zoë\nKubernetes');
    await loggingBox(page).check();
    await expect.poll(() => lastSaved(calls)).toEqual({
      file: 'corvana-settings.json',
      content: { notes_language: 'de', meeting_template: 'stand_up', names_and_terms: 'Zoë\nKubernetes', allow_request_logging: true },
    });
    expect(await page.getByText('Google may keep your requests in AI Studio’s logs.', { exact: false }).isVisible()).toBe(true);
    await templateSelect(page).scrollIntoViewIfNeeded();
    await screenshot('settings-notes-request-chosen');
  });

  test('"Also write a transcript (who said what, and when)" is off at first and saved when ticked', async () => {
    const { page, calls } = await openSettings();
    const box = page.getByRole('checkbox', { name: 'Also write a transcript (who said what, and when)' });
    expect(await box.isChecked()).toBe(false);
    await box.check();
    await expect.poll(() => lastSaved(calls)).toEqual({ file: 'corvana-settings.json', content: { include_transcript: true } });
    await box.uncheck();
    await expect.poll(() => lastSaved(calls)).toEqual({ file: 'corvana-settings.json', content: {} });
  });

  test('extra instructions stop at 2,000 characters and count them', async () => {
    const { page, calls } = await openSettings();
    await extraField(page).fill('x'.repeat(2100));
    expect((await extraField(page).inputValue()).length).toBe(2000);
    expect(await page.getByText('2000 / 2000').isVisible()).toBe(true);
    await expect.poll(async () => ((await lastSaved(calls))?.content as { extra_instructions?: string })?.extra_instructions?.length).toBe(2000);
    await extraField(page).fill('');
    await expect.poll(() => lastSaved(calls)).toEqual({ file: 'corvana-settings.json', content: {} });
    expect(await page.getByText('0 / 2000').isVisible()).toBe(true);
  });

  test('stored settings show as chosen; values the view could not have written show as the defaults', async () => {
    const stored = await openSettings({
      answers: {
        'shell:store_load': {
          result: { notes_language: 'ja', meeting_template: 'lecture', extra_instructions: 'Be brief.', allow_request_logging: true },
        },
      },
    });
    await expect.poll(() => languageSelect(stored.page).inputValue()).toBe('ja');
    expect(await templateSelect(stored.page).inputValue()).toBe('lecture');
    expect(await extraField(stored.page).inputValue()).toBe('Be brief.');
    expect(await loggingBox(stored.page).isChecked()).toBe(true);
    await stored.close();

    const odd = await openSettings({
      answers: {
        'shell:store_load': {
          result: { selected_device: kDevices[1], notes_language: 'xx', meeting_template: 7, allow_request_logging: 'yes' },
        },
      },
    });
    // The device read from the same file shows that the file has been read.
    await expect.poll(() => deviceSelect(odd.page).inputValue()).toBe(kDevices[1]);
    expect(await languageSelect(odd.page).inputValue()).toBe('');
    expect(await templateSelect(odd.page).inputValue()).toBe('general');
    expect(await loggingBox(odd.page).isChecked()).toBe(false);
  });

  test('the view says what leaves the computer, and where to', async () => {
    const { page, screenshot } = await openSettings();
    const items = await page.locator('.cv-privacy-list li').allTextContents();
    expect(items).toHaveLength(5);
    expect(items[0]).toContain('only to Google');
    expect(items[1]).toContain('48 hours');
    expect(items[2]).toContain('ask your meetings');
    expect(items[2]).toContain('never their audio');
    expect(items[3]).toContain('keep nothing of them');
    expect(items[3]).toContain('free tier');
    expect(items[4]).toBe('Your recordings and notes never leave this computer otherwise.');
    await page.locator('.cv-privacy-info').scrollIntoViewIfNeeded();
    expect(await page.locator('.cv-settings-section--privacy').getAttribute('aria-labelledby')).toBe(
      await page.getByRole('heading', { name: 'What leaves your computer' }).getAttribute('id'),
    );
    await screenshot('settings-what-leaves');
  });
});
