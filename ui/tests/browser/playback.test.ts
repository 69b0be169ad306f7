import type { Page } from 'playwright-core';
import { describe, expect, test } from 'vitest';
import type { MeetingNotes } from '../../src/logic/notes';
import { recordingEntry } from '../../src/test-support/fake-bridge';
import { kNotes, kRecordingStart, pageSession, type OpenOptions } from './harness';

const openPage = pageSession();

const kTalk: MeetingNotes = {
  ...kNotes,
  transcript: [
    { start: '00:00', speaker: 'Ana Ruiz', text: 'Let us begin.' },
    { start: '00:10', speaker: 'Speaker 2', text: 'The roadmap first.' },
    { start: '00:05', speaker: 'Jonas Berg', text: 'A time that goes back.' },
    { start: '01:00', speaker: 'Speaker 2', text: 'One minute in.' },
    { start: '12:00', speaker: 'Ana Ruiz', text: 'Past the end.' },
  ],
};

async function showNotes(options: OpenOptions = {}) {
  const open = await openPage({ notes: kTalk, ...options });
  await open.page.getByRole('button', { name: 'Start recording' }).click();
  await open.page.getByRole('button', { name: 'Stop recording' }).click();
  await open.page.getByRole('button', { name: 'New Recording' }).waitFor();
  return open;
}

// Whole seconds, as the position slider holds them.
const currentTime = (page: Page) =>
  page.evaluate(() => Number(document.querySelector<HTMLInputElement>('input[aria-label="Playback position"]')!.value));

describe('recording player', () => {
  test('offers play, position, times and speeds by role and name, and plays', async () => {
    const { page, screenshot } = await showNotes();
    const player = page.getByRole('group', { name: 'Recording player' });
    const slider = player.getByRole('slider', { name: 'Playback position' });
    await expect.poll(() => slider.getAttribute('max')).toBe('90');
    expect(await player.getByLabel('Elapsed and total time').textContent()).toBe('00:00 / 01:30');
    const speeds = player.getByRole('group', { name: 'Playback speed' }).getByRole('button');
    expect(await speeds.allTextContents()).toEqual(['1×', '1.5×', '2×']);
    expect(await speeds.evaluateAll((list) => list.map((b) => b.getAttribute('aria-pressed')))).toEqual(['true', 'false', 'false']);

    await player.getByRole('button', { name: 'Play recording' }).click();
    await player.getByRole('button', { name: 'Pause recording' }).waitFor();
    await expect.poll(() => currentTime(page)).toBeGreaterThanOrEqual(1);
    await speeds.getByText('2×').click();
    expect(await speeds.evaluateAll((list) => list.map((b) => b.getAttribute('aria-pressed')))).toEqual(['false', 'false', 'true']);
    const at = await currentTime(page);
    await page.waitForTimeout(2000);
    expect(await currentTime(page)).toBeGreaterThanOrEqual(at + 3);
    await screenshot('notes-playing');

    await slider.fill('45');
    await expect.poll(() => currentTime(page)).toBeGreaterThanOrEqual(45);
    expect(await player.getByLabel('Elapsed and total time').textContent()).toMatch(/^00:4[5-9] \/ 01:30$/);
  });

  test('Space plays and pauses while the view has focus, but types in a field', async () => {
    const { page } = await showNotes();
    const player = page.getByRole('group', { name: 'Recording player' });
    await expect.poll(() => player.getByRole('slider', { name: 'Playback position' }).getAttribute('max')).toBe('90');
    await page.getByLabel('Meeting notes').focus();
    await page.keyboard.press('Space');
    await player.getByRole('button', { name: 'Pause recording' }).waitFor();
    await page.keyboard.press('Space');
    await player.getByRole('button', { name: 'Play recording' }).waitFor();

    await page.getByText('Speaker names').click();
    const field = page.getByRole('textbox', { name: 'Name for Speaker 2' });
    await field.focus();
    await page.keyboard.type('Eli Ng');
    expect(await field.inputValue()).toBe('Eli Ng');
    expect(await player.getByRole('button', { name: 'Play recording' }).isVisible()).toBe(true);
  });

  test('nothing to play is said, and the controls are off', async () => {
    const { page } = await showNotes({ answers: { 'shell:recordings_url': { result: null } } });
    const player = page.getByRole('group', { name: 'Recording player' });
    expect(await player.getByRole('button', { name: 'Play recording' }).isDisabled()).toBe(true);
    expect(await player.getByRole('slider', { name: 'Playback position' }).isDisabled()).toBe(true);
    expect(await player.getByRole('status').textContent()).toBe('This recording cannot be played');
  });
});

describe('transcript', () => {
  test('one line per turn with time and speaker; only trusted times are "Play from" buttons', async () => {
    const { page, screenshot } = await showNotes();
    const transcript = page.getByRole('region', { name: 'Transcript' });
    await transcript.getByRole('heading', { name: 'Transcript' }).waitFor();
    expect(await transcript.getByRole('listitem').count()).toBe(5);
    const jumps = transcript.getByRole('button', { name: /^Play from / });
    await expect.poll(() => jumps.count()).toBe(3);
    expect(await jumps.evaluateAll((list) => list.map((b) => b.getAttribute('aria-label')))).toEqual([
      'Play from 00:00: Ana Ruiz: Let us begin.',
      'Play from 00:10: Speaker 2: The roadmap first.',
      'Play from 01:00: Speaker 2: One minute in.',
    ]);
    expect(await transcript.getByText('A time that goes back.').isVisible()).toBe(true);
    expect(await transcript.getByText('Past the end.').isVisible()).toBe(true);
    await screenshot('notes-transcript');

    await transcript.getByRole('button', { name: /^Play from 01:00/ }).click();
    await page.getByRole('button', { name: 'Pause recording' }).waitFor();
    await expect.poll(() => currentTime(page)).toBeGreaterThanOrEqual(60);
    expect(await currentTime(page)).toBeLessThan(63);
  });

  test('a name for a speaker shows in the attendees, assignees and transcript, and is saved', async () => {
    const { page, calls } = await showNotes();
    await page.getByText('Speaker names').click();
    expect(await page.getByRole('list', { name: 'Speaker names' }).getByRole('textbox').evaluateAll((list) => list.map((f) => f.getAttribute('aria-label')))).toEqual([
      'Name for Ana Ruiz',
      'Name for Speaker 2',
      'Name for Jonas Berg',
    ]);
    const field = page.getByRole('textbox', { name: 'Name for Speaker 2' });
    await field.fill('Eli Ng');
    await field.press('Enter');
    await expect
      .poll(async () => page.getByRole('list', { name: 'Attendees' }).getByRole('listitem').allTextContents())
      .toEqual(['Ana Ruiz', 'Eli Ng', 'Jonas Berg']);
    expect(await page.locator('.cv-action-item__assignee').last().textContent()).toBe('→ Eli Ng');
    expect(await page.locator('.cv-transcript__speaker').allTextContents()).toEqual(['Ana Ruiz', 'Eli Ng', 'Jonas Berg', 'Eli Ng', 'Ana Ruiz']);
    await expect.poll(async () => (await calls('save_notes')).length).toBe(2);
    const saved = JSON.parse((await calls('save_notes'))[1]!.args.notes as string) as MeetingNotes;
    expect(saved.speaker_names).toEqual({ 'Speaker 2': 'Eli Ng' });
    expect(saved.attendees).toEqual(kTalk.attendees);
  });
});

describe('library playback', () => {
  test('a row plays its recording in the list', async () => {
    const { name } = recordingEntry(kRecordingStart);
    const { page } = await openPage({
      answers: { list_recordings: { result: [recordingEntry(kRecordingStart, { sizeBytes: 2880044 })] } },
    });
    await page.getByRole('button', { name: /^Past Recordings/ }).click();
    await page.getByRole('button', { name: `Play ${name}` }).click();
    const player = page.getByRole('group', { name: 'Recording player' });
    await player.getByRole('button', { name: 'Pause recording' }).waitFor();
    await expect.poll(() => currentTime(page)).toBeGreaterThanOrEqual(1);
    expect(await page.getByText(name).first().isVisible()).toBe(true);
  });
});
