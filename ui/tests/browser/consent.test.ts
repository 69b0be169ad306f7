import type { Page } from 'playwright-core';
import { describe, expect, test } from 'vitest';
import { kDefaultConsentMessage } from '../../src/logic/consent';
import { recordingPath } from '../../src/test-support/fake-bridge';
import { kRecordingStart, pageSession, type OpenPage } from './harness';

const openPage = pageSession();

const notice = (page: Page) => page.getByRole('region', { name: /should know that it is being recorded/ });
const clipboard = (page: Page) => page.evaluate(() => navigator.clipboard.readText());

async function record(open: OpenPage): Promise<void> {
  await open.page.getByRole('button', { name: 'Start recording' }).click();
  await open.page.getByRole('button', { name: 'Stop recording' }).waitFor();
}

// Stops and comes back from the notes to the recorder, as the user does before the next meeting.
async function stopAndReturn(open: OpenPage): Promise<void> {
  await open.page.getByRole('button', { name: 'Stop recording' }).click();
  await open.page.getByRole('button', { name: 'New Recording' }).click();
  await open.page.getByRole('button', { name: 'Start recording' }).waitFor();
}

describe('the consent notice', () => {
  test("shows on the first recording, copies the edited message, and stays away after \"Don't show again\"", async () => {
    const open = await openPage();
    const { page, screenshot, calls } = open;
    expect(await notice(page).count()).toBe(0);

    await record(open);
    await notice(page).waitFor();
    const message = page.getByRole('textbox', { name: 'Consent message' });
    expect(await message.inputValue()).toBe(kDefaultConsentMessage);
    expect(await page.getByRole('timer').textContent()).toBe('00:00');
    await screenshot('recorder-consent-notice');

    await page.getByRole('button', { name: 'Copy consent message' }).click();
    await page.getByRole('button', { name: 'Copied' }).waitFor();
    expect(await clipboard(page)).toBe(kDefaultConsentMessage);

    await message.fill('Heads-up: this call is recorded for my notes. Say so if you mind.');
    await expect.poll(async () => (await calls('shell:store_save')).at(-1)?.args).toEqual({
      file: 'corvana-settings.json',
      content: { consent_message: 'Heads-up: this call is recorded for my notes. Say so if you mind.' },
    });
    // The button may still say "Copied" from the first copy.
    await page.locator('.cv-consent__copy').click();
    await expect.poll(() => clipboard(page)).toBe('Heads-up: this call is recorded for my notes. Say so if you mind.');

    await page.getByRole('button', { name: "Don't show again" }).click();
    expect(await notice(page).count()).toBe(0);
    await expect.poll(async () => (await calls('shell:store_save')).at(-1)?.args).toMatchObject({
      content: { consent_notice_dismissed: true },
    });
    expect(await page.getByRole('button', { name: 'Stop recording' }).isEnabled()).toBe(true);

    await stopAndReturn(open);
    await open.answer('start_recording', { result: recordingPath(new Date('2025-03-07T10:00:00Z')) });
    await record(open);
    await page.getByRole('timer').waitFor();
    expect(await notice(page).count()).toBe(0);
  });

  test('closed without "Don\'t show again", it stays closed for this recording and shows at the next', async () => {
    const open = await openPage();
    const { page, calls } = open;
    await record(open);
    await page.getByRole('button', { name: 'Close the consent notice' }).click();
    expect(await notice(page).count()).toBe(0);
    expect(await calls('shell:store_save')).toEqual([]);

    await stopAndReturn(open);
    await open.answer('start_recording', { result: recordingPath(kRecordingStart, 2) });
    await record(open);
    await notice(page).waitFor();
  });

  test('a dismissal kept in the settings file keeps it away after a restart; the settings bring it back', async () => {
    const open = await openPage({
      answers: { 'shell:store_load': { result: { consent_notice_dismissed: true, consent_message: 'We record.' } } },
    });
    const { page, calls, screenshot } = open;
    await record(open);
    await page.getByRole('timer').waitFor();
    expect(await notice(page).count()).toBe(0);

    await page.getByRole('button', { name: 'Settings' }).click();
    const field = page.getByRole('textbox', { name: 'Consent message' });
    expect(await field.inputValue()).toBe('We record.');
    const remind = page.getByRole('checkbox', { name: 'Remind me to tell participants when a recording starts' });
    expect(await remind.isChecked()).toBe(false);
    await remind.check();
    await field.fill('');
    await expect.poll(async () => (await calls('shell:store_save')).at(-1)?.args).toEqual({
      file: 'corvana-settings.json',
      content: {},
    });
    await screenshot('settings-consent');

    await page.getByRole('button', { name: 'Back' }).click();
    await notice(page).waitFor();
    expect(await page.getByRole('button', { name: 'Copy consent message' }).isDisabled()).toBe(true);
  });
});
