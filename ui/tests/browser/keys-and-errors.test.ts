import { describe, expect, test } from 'vitest';
import { recordingEntry } from '../../src/test-support/fake-bridge';
import { kRecordingStart, pageSession, type OpenOptions, type OpenPage } from './harness';

const openPage = pageSession();

async function start(options: OpenOptions = {}): Promise<OpenPage> {
  const open = await openPage(options);
  await open.page.locator('.cv-screen').waitFor();
  return open;
}

const kNoKeyMessage = 'No API key configured. Go to Settings to add your Gemini API key.';
const keyField = (open: OpenPage) => open.page.getByLabel('Personal Gemini API Key (Required)');
const hides = async (open: OpenPage) => (await open.calls('shell:window_hide')).length;

describe('plain words for failures', () => {
  test("a refused key says so in one sentence, with the service's own answer behind Details", async () => {
    const body = { error: { code: 400, message: 'API key not valid. Please pass a valid API key.', status: 'INVALID_ARGUMENT' } };
    const open = await start({ geminiFailure: { status: 400, body } });
    const { page } = open;
    await page.getByRole('button', { name: 'Start recording' }).click();
    await page.getByRole('button', { name: 'Stop recording' }).click();
    const alert = page.getByRole('alert');
    await alert.getByText('Gemini rejected the API key — check it in Settings', { exact: true }).waitFor();
    const raw = page.getByText(JSON.stringify(body), { exact: true });
    expect(await raw.isVisible()).toBe(false);
    await open.screenshot('recorder-idle-error-plain');
    await alert.getByText('Details', { exact: true }).click();
    expect(await raw.isVisible()).toBe(true);
    expect(await page.getByRole('button', { name: '↻ Retry Summarization' }).isVisible()).toBe(true);
    await open.screenshot('recorder-idle-error-details');
  });

  test('a described failure text is shown as it is, with no Details', async () => {
    const { page } = await start({ answers: { stop_recording: { error: 'Not currently recording' } } });
    await page.getByRole('button', { name: 'Start recording' }).click();
    await page.getByRole('button', { name: 'Stop recording' }).click();
    await expect.poll(() => page.getByRole('alert').textContent()).toBe('Not currently recording');
    expect(await page.getByText('Details').count()).toBe(0);
  });

  test('unreadable saved notes say what to do in their row, the reason behind Details', async () => {
    const name = 'corvana_20250307_090502.wav';
    const path = `/home/u/Documents/Corvana/${name}`;
    const { page } = await start({
      answers: {
        list_recordings: { result: [{ name, path, size_bytes: 44, modified: '2025-03-07 09:05', id: name, started_at: null }] },
        list_notes: { result: [{ path, id: name, notes: '{"title": "cut off' }] },
      },
    });
    await page.getByRole('button', { name: /^Past Recordings/ }).click();
    const row = page.locator('.cv-library__row').first();
    await row.getByText('These saved notes cannot be read — Transcribe the recording to make them again').waitFor();
    const reason = row.getByText(/^The notes file is not valid JSON: /);
    expect(await reason.isVisible()).toBe(false);
    await row.getByText('Details', { exact: true }).click();
    expect(await reason.isVisible()).toBe(true);
  });
});

describe('keys', () => {
  test('Escape hides the window from the recorder, the settings and the notes', async () => {
    const open = await start();
    const { page } = open;
    await page.keyboard.press('Escape');
    await expect.poll(() => hides(open)).toBe(1);
    await page.getByRole('button', { name: 'Settings', exact: true }).click();
    await keyField(open).focus();
    await page.keyboard.press('Escape');
    await expect.poll(() => hides(open)).toBe(2);
    await page.getByRole('button', { name: 'Back' }).click();
    await page.getByRole('button', { name: 'Start recording' }).click();
    await page.getByRole('button', { name: 'Stop recording' }).click();
    await page.getByRole('button', { name: 'New Recording' }).waitFor();
    await page.keyboard.press('Escape');
    await expect.poll(() => hides(open)).toBe(3);
    // The page goes on behind the hidden window.
    expect(await page.getByRole('button', { name: 'New Recording' }).isVisible()).toBe(true);
  });

  test('Escape first empties a search and closes a dialog, and only then hides', async () => {
    const name = 'standup.wav';
    const open = await start({
      answers: {
        list_recordings: { result: [{ name, path: `/home/u/Documents/Corvana/${name}`, size_bytes: 44, modified: '2025-03-07 09:05', id: name, started_at: null }] },
      },
    });
    const { page } = open;
    await page.getByRole('button', { name: /^Past Recordings/ }).click();
    const search = page.getByRole('searchbox', { name: 'Search recordings' });
    await search.fill('stand');
    await page.keyboard.press('Escape');
    expect(await search.inputValue()).toBe('');
    expect(await hides(open)).toBe(0);
    await page.locator('.cv-library__row').hover();
    await page.getByRole('button', { name: `Delete ${name}` }).click();
    await page.getByText('Delete recording and its notes?').waitFor();
    await page.keyboard.press('Escape');
    await page.getByText('Delete recording and its notes?').waitFor({ state: 'detached' });
    expect(await hides(open)).toBe(0);
    await search.focus();
    await page.keyboard.press('Escape');
    await expect.poll(() => hides(open)).toBe(1);
  });

  test('the hint opens the settings on the key field, Enter saves the key and the no-key message goes', async () => {
    const open = await start({ answers: { 'shell:credential_get': { result: null }, list_recordings: { result: [] } } });
    const { page } = open;
    await page.getByRole('button', { name: 'Start recording' }).click();
    await open.answer('list_recordings', {
      result: [recordingEntry(kRecordingStart)],
    });
    await page.getByRole('button', { name: 'Stop recording' }).click();
    // Sent to the settings for a key, with the recording already counted.
    await page.getByRole('heading', { name: 'Settings' }).waitFor();
    await expect.poll(() => page.evaluate(() => document.activeElement?.getAttribute('placeholder'))).toBe('AIzaSy...');
    await page.getByRole('button', { name: 'Back' }).click();
    expect(await page.getByRole('alert').textContent()).toBe(kNoKeyMessage);
    expect(await page.getByRole('button', { name: /^Past Recordings/ }).textContent()).toContain('Past Recordings (1)');

    await page.getByRole('button', { name: 'Settings', exact: true }).last().click();
    await expect.poll(() => page.evaluate(() => document.activeElement?.getAttribute('placeholder'))).toBe('AIzaSy...');
    await page.keyboard.type('AIzaFreshKey');
    await page.keyboard.press('Enter');
    await page.getByText('API key saved successfully').waitFor();
    expect((await open.calls('shell:credential_set')).map((c) => c.args)).toEqual([{ account: 'gemini_api_key', secret: 'AIzaFreshKey' }]);
    await page.getByRole('button', { name: 'Back' }).click();
    expect(await page.getByText(kNoKeyMessage).count()).toBe(0);
    await open.screenshot('recorder-idle-key-arrived');
    await page.getByRole('button', { name: '↻ Retry Summarization' }).click();
    await page.getByRole('button', { name: 'New Recording' }).waitFor();
  });

  test('the settings button opens the settings without taking the focus to the key field', async () => {
    const open = await start();
    await open.page.getByRole('button', { name: 'Settings', exact: true }).click();
    await open.page.getByRole('heading', { name: 'Settings' }).waitFor();
    expect(await open.page.evaluate(() => document.activeElement?.getAttribute('placeholder') ?? null)).toBeNull();
  });
});
