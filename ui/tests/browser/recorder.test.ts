import type { Locator, Page } from 'playwright-core';
import { describe, expect, test } from 'vitest';
import type { RecordingInfo } from '../../src/logic/native';
import { kFakeRecordingsFolder, recordingEntry } from '../../src/test-support/fake-bridge';
import {
  kRecordingPath,
  pageSession,
  scrollMetrics,
  style,
  turnAt,
  type OpenOptions,
  type OpenPage,
} from './harness';

const kAccent = 'rgb(108, 92, 231)';
const kRecording = 'rgb(255, 71, 87)';
const kWarning = 'rgb(255, 165, 2)';
const kSurface = 'rgb(22, 25, 34)';
const kNoKeyMessage = 'No API key configured. Go to Settings to add your Gemini API key.';

const openPage = pageSession();

async function start(options: OpenOptions = {}): Promise<OpenPage> {
  const open = await openPage(options);
  await open.page.locator('.cv-screen').waitFor();
  return open;
}

const recordButton = (page: Page) => page.locator('.cv-record-button');

// Recordings the recorder made, a day apart.
function recordingRows(count: number): RecordingInfo[] {
  return Array.from({ length: count }, (_, i) => recordingEntry(new Date(Date.UTC(2025, 2, i + 1, 9, 5)), { sizeBytes: 512 + i * 1024 }));
}

// Files put in the folder by hand: listed by their own names, with no start of a recording.
function fileRows(names: string[]): RecordingInfo[] {
  return recordingRows(names.length).map((row, i) => ({
    ...row,
    name: names[i]!,
    path: `${kFakeRecordingsFolder}/${names[i]}`,
    id: names[i]!,
    started_at: null,
  }));
}

describe('each workflow status', () => {
  const cases = [
    {
      status: 'idle',
      reach: async () => start(),
      dot: kAccent,
      dotAnimation: 'none',
      button: 'Start recording',
      disabled: false,
      background: kSurface,
      texts: ['Click to start recording'],
      list: true,
    },
    {
      status: 'recording',
      reach: async () => {
        const o = await start();
        await o.page.getByRole('button', { name: 'Start recording' }).click();
        return o;
      },
      dot: kRecording,
      dotAnimation: 'cv-pulse',
      button: 'Stop recording',
      disabled: false,
      background: kRecording,
      texts: ['00:00'],
      list: false,
    },
    {
      status: 'processing',
      reach: async () => {
        const o = await start({ answers: { stop_recording: { defer: true } } });
        await o.page.getByRole('button', { name: 'Start recording' }).click();
        await o.page.getByRole('button', { name: 'Stop recording' }).click();
        return o;
      },
      dot: kWarning,
      dotAnimation: 'cv-pulse',
      button: 'Finalizing recording',
      disabled: true,
      background: kSurface,
      texts: ['Finalizing audio…'],
      list: false,
    },
    {
      status: 'summarizing',
      reach: async () => {
        const o = await start({ answers: { read_audio_file: { defer: true } } });
        await o.page.getByRole('button', { name: 'Start recording' }).click();
        await o.page.getByRole('button', { name: 'Stop recording' }).click();
        return o;
      },
      dot: kWarning,
      dotAnimation: 'cv-pulse',
      button: 'Summarizing recording',
      disabled: true,
      background: kSurface,
      texts: ['Summarizing with Gemini…', 'This may take a moment'],
      list: false,
    },
  ];

  test.each(cases)('$status', async (row) => {
    const { status, reach, dot, dotAnimation, button, disabled, background, texts, list } = row;
    const { page, screenshot } = await reach();
    const record = page.getByRole('button', { name: button, exact: true });
    await record.waitFor();
    for (const text of texts) await expect(page.getByText(text, { exact: true }).isVisible()).resolves.toBe(true);
    expect(await record.isDisabled()).toBe(disabled);
    await expect.poll(() => style(page, '.cv-record-button', 'background-color')).toBe(background);
    expect(await style(page, '.cv-status-dot', 'background-color')).toBe(dot);
    expect(await style(page, '.cv-status-dot', 'animation-name')).toBe(dotAnimation);
    expect(await page.getByRole('button', { name: 'Settings' }).isEnabled()).toBe(true);
    expect(await page.getByText('~/Documents/Corvana/', { exact: true }).isVisible()).toBe(true);
    expect(await page.getByRole('button', { name: /^Past Recordings/ }).count()).toBe(list ? 1 : 0);
    expect(await page.getByText('Click to start recording').count()).toBe(status === 'idle' ? 1 : 0);
    expect(await page.locator('.cv-key-cap').count()).toBe(status === 'idle' ? 3 : 0);
    await screenshot(`recorder-${status}`);
  });

  test('a recording too long for WAV shows how far its encoding is on the summarizing screen', async () => {
    const { page, emit, screenshot } = await start({ answers: { prepare_recording: { defer: true } } });
    await page.getByRole('button', { name: 'Start recording' }).click();
    await page.getByRole('button', { name: 'Stop recording' }).click();
    await page.getByText('Summarizing with Gemini…', { exact: true }).waitFor();
    await emit('recording_preparation', { path: kRecordingPath, id: kRecordingPath.slice(kRecordingPath.lastIndexOf('/') + 1), percent: 42 });
    await page.getByText('Preparing recording… 42 %', { exact: true }).waitFor();
    expect(await page.getByText('Summarizing with Gemini…').count()).toBe(0);
    expect(await page.getByRole('button', { name: 'Cancel' }).isVisible()).toBe(true);
    await screenshot('recorder-summarizing-preparing');
  });

  test('record button looks: idle glow and hover, recording pulse, busy dimmed', async () => {
    const { page } = await start({ answers: { read_audio_file: { defer: true } } });
    const button = recordButton(page);
    expect(await style(page, '.cv-record-button', 'border-top-color')).toBe('rgba(108, 92, 231, 0.5)');
    expect(await style(page, '.cv-record-button', 'box-shadow')).toBe(
      'rgba(108, 92, 231, 0.3) 0px 0px 20px 0px, rgba(108, 92, 231, 0.1) 0px 0px 40px 0px',
    );
    expect(await style(page, '.cv-record-button', 'cursor')).toBe('pointer');
    expect(await style(page, '.cv-record-button', 'transition-duration')).toMatch(/^0\.3s/);
    expect(await style(page, '.cv-record-button__mic', 'color')).toBe(kAccent);
    await button.hover();
    await expect.poll(() => style(page, '.cv-record-button', 'background-color')).toBe('rgb(30, 34, 48)');
    await expect.poll(() => style(page, '.cv-record-button', 'border-top-color')).toBe(kAccent);

    await button.click();
    await page.getByRole('button', { name: 'Stop recording' }).waitFor();
    expect(await style(page, '.cv-record-button', 'animation-name')).toBe('cv-recording-pulse');
    expect(await style(page, '.cv-record-button__stop', 'width')).toBe('28px');
    expect(await style(page, '.cv-record-button__stop', 'background-color')).toBe('rgb(255, 255, 255)');

    await button.click();
    await page.getByRole('button', { name: 'Summarizing recording' }).waitFor();
    await expect.poll(() => style(page, '.cv-record-button', 'opacity')).toBe('0.5');
    expect(await style(page, '.cv-record-button', 'cursor')).toBe('not-allowed');
    expect(await style(page, '.cv-record-button__spinner', 'animation-name')).toBe('cv-spin');
    expect(await turnAt(page.locator('.cv-record-button__spinner'), [0, 250, 625, 1500])).toEqual([0, 90, 225, 180]);
  });
});

describe('running time', () => {
  test('counts whole seconds, past an hour without wrapping, and is no live region', async () => {
    const { page, screenshot } = await start({ fakeClock: true });
    await page.getByRole('button', { name: 'Start recording' }).click();
    const timer = page.getByRole('timer');
    await expect.poll(() => timer.textContent()).toBe('00:00');
    expect(await timer.getAttribute('aria-live')).toBeNull();
    await page.clock.runFor(1000);
    await expect.poll(() => timer.textContent()).toBe('00:01');
    await page.clock.fastForward(598_000);
    await page.clock.runFor(1000);
    await expect.poll(() => timer.textContent()).toBe('10:00');
    await page.clock.fastForward(5_399_000);
    await page.clock.runFor(1000);
    await expect.poll(() => timer.textContent()).toBe('100:00');
    expect(await style(page, '.cv-elapsed', 'font-size')).toBe('24px');
    expect(await style(page, '.cv-elapsed', 'color')).toBe(kAccent);
    await screenshot('recorder-recording-100-minutes');
  });

  test('is never announced; the status region beside it tells the start and the stop', async () => {
    const { page } = await start({ answers: { stop_recording: { defer: true } } });
    const liveAround = (locator: Locator) =>
      locator.evaluate((el) => el.parentElement?.closest('[aria-live]')?.getAttribute('aria-live') ?? null);
    await page.getByRole('button', { name: 'Start recording' }).click();
    const timer = page.getByRole('timer');
    await timer.waitFor();
    expect(await liveAround(timer)).toBeNull();
    const region = page.locator('.cv-status-text');
    expect(await region.getAttribute('aria-live')).toBe('polite');
    expect(await region.textContent()).toBe('Recording started');
    expect(await region.evaluate((el) => el.checkVisibility({ visibilityProperty: true }))).toBe(true);
    // Said, not shown: the recording screen looks as it did.
    expect(await page.getByText('Recording started').evaluate((el) => el.getBoundingClientRect().width)).toBeLessThanOrEqual(1);
    await page.getByRole('button', { name: 'Stop recording' }).click();
    const finalizing = page.getByText('Finalizing audio…');
    await finalizing.waitFor();
    expect(await liveAround(finalizing)).toBe('polite');
  });

  test('keeps running while the settings view is open', async () => {
    const { page } = await start({ fakeClock: true });
    await page.getByRole('button', { name: 'Start recording' }).click();
    await page.getByRole('timer').waitFor();
    await page.getByRole('button', { name: 'Settings' }).click();
    await page.getByRole('button', { name: 'Back' }).waitFor();
    await page.clock.runFor(3000);
    await page.getByRole('button', { name: 'Back' }).click();
    await expect.poll(() => page.getByRole('timer').textContent()).toBe('00:03');
    expect(await page.getByRole('button', { name: 'Stop recording' }).isEnabled()).toBe(true);
  });
});

describe('errors and the no-key hint', () => {
  test('a key that could not be read says why instead of asking for one', async () => {
    const reason = 'The keyring is locked; unlock it and try again';
    const { page, screenshot } = await start({ answers: { 'shell:credential_get': { error: reason } } });
    const hint = page.getByText('Your Gemini API key could not be read');
    await hint.waitFor();
    expect(await hint.textContent()).toBe(`Your Gemini API key could not be read: ${reason}. Try again or enter it in Settings`);
    expect(await page.getByText('Set your Gemini API key in').count()).toBe(0);
    await screenshot('recorder-key-unreadable');
    await hint.getByRole('button', { name: 'Settings' }).click();
    await page.getByRole('button', { name: 'Back' }).waitFor();
  });

  test('a failed first start shows the hint above the button and the error below, without retry', async () => {
    const { page, screenshot } = await start({
      answers: {
        'shell:credential_get': { result: null },
        start_recording: { error: "Input device 'USB Headset Mono' not found" },
      },
    });
    await page.getByRole('button', { name: 'Start recording' }).click();
    const error = page.getByRole('alert');
    await error.waitFor();
    expect(await error.textContent()).toBe("Input device 'USB Headset Mono' not found");
    const hint = page.getByText('Set your Gemini API key in');
    expect(await hint.textContent()).toBe('Set your Gemini API key in Settings to enable summarization');
    const [hintBox, buttonBox, errorBox] = await Promise.all([
      hint.boundingBox(),
      recordButton(page).boundingBox(),
      error.boundingBox(),
    ]);
    expect(hintBox!.y).toBeLessThan(buttonBox!.y);
    expect(errorBox!.y).toBeGreaterThan(buttonBox!.y + buttonBox!.height);
    expect(await page.getByText('Click to start recording').count()).toBe(0);
    expect(await page.getByRole('button', { name: '↻ Retry Summarization' }).count()).toBe(0);
    expect(await style(page, '.cv-error__box', 'background-color')).toBe('rgba(255, 71, 87, 0.1)');
    expect(await style(page, '.cv-error__box', 'border-top-color')).toBe('rgba(255, 71, 87, 0.2)');
    expect(await style(page, '.cv-error__box', 'color')).toBe(kRecording);
    expect(await style(page, '.cv-no-key-hint', 'background-color')).toBe('rgba(255, 165, 2, 0.1)');
    expect(await style(page, '.cv-no-key-hint', 'color')).toBe(kWarning);
    await screenshot('recorder-idle-error-no-key');

    await page.getByRole('button', { name: 'Settings', exact: true }).last().click();
    await page.getByRole('heading', { name: 'Settings' }).waitFor();
  });

  test('a refused stop shows its text and retries the same file', async () => {
    const { page, calls, screenshot } = await start({
      answers: { stop_recording: { error: 'Not currently recording' } },
    });
    await page.getByRole('button', { name: 'Start recording' }).click();
    await page.getByRole('button', { name: 'Stop recording' }).click();
    await page.getByRole('alert').waitFor();
    expect(await page.getByRole('alert').textContent()).toBe('Not currently recording');
    const retry = page.getByRole('button', { name: '↻ Retry Summarization' });
    expect(await style(page, '.cv-retry', 'background-color')).toBe(kAccent);
    await screenshot('recorder-idle-error-retry');
    await retry.click();
    await page.getByRole('button', { name: 'New Recording' }).waitFor();
    expect((await calls('read_audio_file')).map((c) => c.args)).toEqual([{ path: kRecordingPath, id: kRecordingPath.slice(kRecordingPath.lastIndexOf('/') + 1) }]);
  });

  test('a capture that ends on its own shows why at once, without a stop, and offers the file', async () => {
    const { page, calls, emit, screenshot } = await start();
    await page.getByRole('button', { name: 'Start recording' }).click();
    await page.getByRole('timer').waitFor();
    await emit('recording_ended', { path: kRecordingPath, error: 'Audio stream error: Entity killed' });
    const error = page.getByRole('alert');
    await error.waitFor();
    expect(await error.textContent()).toBe('Audio stream error: Entity killed');
    expect(await page.getByRole('timer').count()).toBe(0);
    expect(await page.getByRole('button', { name: 'Start recording' }).isVisible()).toBe(true);
    expect(await calls('stop_recording')).toHaveLength(0);
    await screenshot('recorder-idle-capture-ended');
    await page.getByRole('button', { name: '↻ Retry Summarization' }).click();
    await page.getByRole('button', { name: 'New Recording' }).waitFor();
    expect((await calls('read_audio_file')).map((c) => c.args)).toEqual([{ path: kRecordingPath, id: kRecordingPath.slice(kRecordingPath.lastIndexOf('/') + 1) }]);
  });

  test('an interrupted input shows why until capture resumes, and a switched one says which device', async () => {
    const { page, calls, emit, screenshot } = await start();
    await page.getByRole('button', { name: 'Start recording' }).click();
    await page.getByRole('timer').waitFor();
    const message = 'Recording interrupted: the audio input went away (Connection terminated); recording goes on when it returns';
    await emit('recording_interrupted', { path: kRecordingPath, message });
    const interruption = page.getByRole('alert');
    await interruption.waitFor();
    expect(await interruption.textContent()).toBe(message);
    expect(await style(page, '.cv-recording-interruption', 'color')).toBe(kWarning);
    expect(await page.getByRole('button', { name: 'Stop recording' }).isVisible()).toBe(true);
    await screenshot('recorder-recording-interrupted');

    await emit('recording_resumed', { path: kRecordingPath });
    await interruption.waitFor({ state: 'detached' });
    expect(await page.getByRole('timer').isVisible()).toBe(true);

    await emit('recording_device_switched', { path: kRecordingPath, device: 'USB Headset' });
    const switched = page.getByText('Now recording from USB Headset');
    await switched.waitFor();
    await screenshot('recorder-recording-device-switched');
    await page.getByRole('button', { name: 'Stop recording' }).click();
    await page.getByRole('button', { name: 'New Recording' }).waitFor();
    await page.getByRole('button', { name: 'New Recording' }).click();
    await page.getByRole('button', { name: 'Start recording' }).click();
    await page.getByRole('timer').waitFor();
    expect(await switched.count()).toBe(0);
    expect(await calls('stop_recording')).toHaveLength(1);
  });

  test('without a key the stop opens settings and the message waits on return', async () => {
    const { page, calls } = await start({ answers: { 'shell:credential_get': { result: null } } });
    await page.getByRole('button', { name: 'Start recording' }).click();
    await page.getByRole('button', { name: 'Stop recording' }).click();
    await page.getByRole('heading', { name: 'Settings' }).waitFor();
    expect(await calls('read_audio_file')).toHaveLength(1);
    await page.getByRole('button', { name: 'Back' }).click();
    expect(await page.getByRole('alert').textContent()).toBe(kNoKeyMessage);
    expect(await page.getByRole('button', { name: '↻ Retry Summarization' }).isVisible()).toBe(true);
  });
});

describe('level meters and recording warnings', () => {
  const kSilent = 'No sound from the microphone — check the input device in Settings';
  const kLost = 'Computer audio is not recorded: No default output device found';
  const withComputerAudio: OpenOptions = {
    fakeClock: true,
    answers: { 'shell:store_load': { result: { include_system_audio: true } } },
  };
  const levels = (microphone: number, computer: number | null, silent = false) => ({
    microphone,
    computer,
    microphone_silent: silent,
  });
  // The part of its track a meter's bar fills, as drawn.
  const filled = (meter: Locator) =>
    meter.evaluate((el) => {
      const bar = el.firstElementChild!.getBoundingClientRect();
      return Math.round((bar.width / el.getBoundingClientRect().width) * 100) / 100;
    });
  const meterValues = async (meter: Locator) => [
    Number(await meter.getAttribute('aria-valuenow')),
    await meter.getAttribute('aria-valuetext'),
    await filled(meter),
  ];

  test('a meter per source follows the levels with a short falloff, read as a meter and never announced', async () => {
    const { page, emit, screenshot } = await start(withComputerAudio);
    await page.getByRole('button', { name: 'Start recording' }).click();
    const microphone = page.getByRole('meter', { name: 'Microphone level' });
    const computer = page.getByRole('meter', { name: 'Computer audio level' });
    await microphone.waitFor();
    expect(await microphone.getAttribute('aria-valuemin')).toBe('-60');
    expect(await microphone.getAttribute('aria-valuemax')).toBe('0');
    expect(await meterValues(microphone)).toEqual([-60, '-60 dB', 0]);

    await emit('audio_levels', levels(-12, -30));
    await expect.poll(() => meterValues(microphone)).toEqual([-12, '-12 dB', 0.8]);
    expect(await meterValues(computer)).toEqual([-30, '-30 dB', 0.5]);
    await screenshot('recorder-recording-levels');

    // Half a second later quieter blocks arrive: the bars have sunk 10 dB, not to the blocks.
    await page.clock.runFor(500);
    await emit('audio_levels', levels(-80, -35));
    await expect.poll(() => meterValues(microphone)).toEqual([-22, '-22 dB', 0.63]);
    expect(await meterValues(computer)).toEqual([-35, '-35 dB', 0.42]);

    await emit('audio_levels', levels(-80, null));
    await expect.poll(() => meterValues(computer)).toEqual([-60, 'Not recorded', 0]);

    const live = await page
      .locator('.cv-levels')
      .evaluate((el) => el.closest('[aria-live], [role="status"], [role="alert"], [role="log"]') !== null);
    expect(live).toBe(false);
  });

  test('the microphone alone has one meter, and the meters go with the recording', async () => {
    const { page, emit } = await start();
    await page.getByRole('button', { name: 'Start recording' }).click();
    await page.getByRole('meter', { name: 'Microphone level' }).waitFor();
    expect(await page.getByRole('meter').count()).toBe(1);
    await emit('audio_levels', levels(-6, null));
    await page.getByRole('button', { name: 'Stop recording' }).click();
    await page.getByRole('button', { name: 'New Recording' }).waitFor();
    expect(await page.getByRole('meter').count()).toBe(0);
  });

  test('the silence warning shows while the microphone is silent and clears when sound comes back', async () => {
    const { page, emit, screenshot } = await start();
    await page.getByRole('button', { name: 'Start recording' }).click();
    const region = page.getByRole('status', { name: 'Recording warnings' });
    await page.getByRole('timer').waitFor();
    expect(await region.textContent()).toBe('');
    await emit('audio_levels', levels(-100, null, true));
    await expect.poll(() => region.textContent()).toBe(kSilent);
    expect(await style(page, '.cv-recording-warning', 'color')).toBe(kWarning);
    await screenshot('recorder-recording-silent-microphone');
    await emit('audio_levels', levels(-20, null, false));
    await expect.poll(() => region.textContent()).toBe('');
    expect(await page.getByRole('button', { name: 'Stop recording' }).isEnabled()).toBe(true);
  });

  test('a lost computer audio is said beside the running recording until it is back', async () => {
    const { page, emit, screenshot } = await start(withComputerAudio);
    await page.getByRole('button', { name: 'Start recording' }).click();
    const region = page.getByRole('status', { name: 'Recording warnings' });
    await page.getByRole('timer').waitFor();
    await emit('system_audio_warning', { text: kLost });
    await expect.poll(() => region.textContent()).toBe(kLost);
    await emit('audio_levels', levels(-100, null, true));
    await expect.poll(() => page.locator('.cv-recording-warning').allTextContents()).toEqual([kSilent, kLost]);
    await screenshot('recorder-recording-both-warnings');
    await emit('system_audio_warning', { text: null });
    await expect.poll(() => region.textContent()).toBe(kSilent);
    expect(await page.getByText('Microphone + computer audio').isVisible()).toBe(true);
  });
});

describe('past recordings', () => {
  test('opens with a reload, shows rows and closes without one', async () => {
    const { page, calls, answer, screenshot } = await start({
      answers: { list_recordings: { result: recordingRows(1) } },
      timezoneId: 'UTC',
      locale: 'en-US',
    });
    const header = page.getByRole('button', { name: /^Past Recordings/ });
    expect(await header.textContent()).toContain('Past Recordings (1)');
    expect(await header.getAttribute('aria-expanded')).toBe('false');
    await answer('list_recordings', { result: recordingRows(3) });
    await header.click();
    await expect.poll(() => page.locator('.cv-library__row').count()).toBe(3);
    expect(await header.textContent()).toContain('Past Recordings (3)');
    const first = page.locator('.cv-library__row').first();
    expect(await first.locator('.cv-library__name').textContent()).toBe('corvana_20250301_090500.wav');
    // When and how long, in the user's time; the file's own facts as the native side gave them on hover.
    expect(await first.locator('.cv-library__detail').textContent()).toBe('Mar 1, 2025, 9:05 AM · 0:00');
    expect(await first.locator('.cv-library__detail').getAttribute('title')).toBe('2025-03-01 09:05 · 1 KB');
    expect(await first.getByRole('button', { name: /^Transcribe/ }).textContent()).toBe('Transcribe');
    await expect.poll(() => style(page, '.cv-library__marker', 'transform')).toBe('matrix(-1, 0, 0, -1, 0, 0)');
    expect(await style(page, '.cv-library__list', 'border-top-color')).toBe('rgba(42, 46, 58, 0.5)');
    await screenshot('recorder-idle-list-open');
    await header.click();
    expect(await page.locator('.cv-library__row').count()).toBe(0);
    expect(await calls('list_recordings')).toHaveLength(2);
  });

  test('an empty list says where recordings would be', async () => {
    const { page } = await start();
    await page.getByRole('button', { name: /^Past Recordings/ }).click();
    await page.getByText('No recordings in ~/Documents/Corvana/').waitFor();
  });

  test('long names end in an ellipsis; Transcribe appears on hover or focus at full size', async () => {
    const names = ['short.wav', `corvana_${'very_long_meeting_name_'.repeat(6)}.wav`];
    const { page } = await start({ answers: { list_recordings: { result: fileRows(names) } } });
    await page.getByRole('button', { name: /^Past Recordings/ }).click();
    const rows = page.locator('.cv-library__row');
    await expect.poll(() => rows.count()).toBe(2);
    const longName = rows.nth(1).locator('.cv-library__name');
    expect(await longName.evaluate((el) => el.scrollWidth > el.clientWidth)).toBe(true);
    expect(await style(page, '.cv-library__name', 'text-overflow')).toBe('ellipsis');
    const widths = await page
      .locator('.cv-library__transcribe')
      .evaluateAll((buttons) => buttons.map((b) => b.getBoundingClientRect().width));
    expect(widths[1]).toBe(widths[0]);

    // Opening the list moves its header up, which can leave the pointer over a row.
    await page.mouse.move(200, 60);
    const transcribe = rows.nth(1).getByRole('button', { name: /^Transcribe/ });
    await expect.poll(() => transcribe.evaluate((el) => getComputedStyle(el).opacity)).toBe('0');
    await rows.nth(1).hover({ position: { x: 20, y: 10 } });
    await expect.poll(() => transcribe.evaluate((el) => getComputedStyle(el).opacity)).toBe('1');
    const other = rows.nth(0).locator('.cv-library__transcribe');
    expect(await other.evaluate((el) => getComputedStyle(el).opacity)).toBe('0');
    await other.focus();
    await expect.poll(() => other.evaluate((el) => getComputedStyle(el).opacity)).toBe('1');
  });

  test('many rows scroll inside 180 px with a 6 px bar; header and footer stay', async () => {
    const { page, screenshot } = await start({ answers: { list_recordings: { result: recordingRows(20) } } });
    await page.getByRole('button', { name: /^Past Recordings/ }).click();
    const list = page.locator('.cv-library__list');
    await page.locator('.cv-library__row').first().waitFor();
    const metrics = await scrollMetrics(list);
    expect(metrics.height).toBeLessThanOrEqual(181);
    expect(metrics.scrollable).toBe(true);
    expect(metrics.bar).toBe(6);
    const footerBefore = await page.getByText('~/Documents/Corvana/', { exact: true }).boundingBox();
    await list.evaluate((el) => el.scrollTo(0, el.scrollHeight));
    await page.getByText('corvana_20250320_090500.wav', { exact: true }).waitFor();
    expect(await page.getByText('~/Documents/Corvana/', { exact: true }).boundingBox()).toEqual(footerBefore);
    expect(await page.evaluate(() => document.scrollingElement!.scrollHeight <= window.innerHeight)).toBe(true);
    await screenshot('recorder-idle-list-scrolled');
  });

  test('Transcribe summarizes that file, hides the list meanwhile and reloads it after', async () => {
    const rows = recordingRows(2);
    const { page, calls, release } = await start({
      answers: { list_recordings: { result: rows }, read_audio_file: { defer: true } },
    });
    await page.getByRole('button', { name: /^Past Recordings/ }).click();
    await page.locator('.cv-library__row').nth(1).hover();
    await page.getByRole('button', { name: `Transcribe ${rows[1]!.name}` }).click();
    await page.getByText('Summarizing with Gemini…').waitFor();
    expect(await page.getByRole('button', { name: /^Past Recordings/ }).count()).toBe(0);
    expect((await calls('read_audio_file')).map((c) => c.args)).toEqual([{ path: rows[1]!.path, id: rows[1]!.id }]);
    await release('read_audio_file', { result: 'UklGRiQAAABXQVZF' });
    await page.getByRole('button', { name: 'New Recording' }).waitFor();
    await expect.poll(async () => (await calls('list_recordings')).length).toBe(3);
  });

  test('Cancel while summarizing returns to the recorder with the recording kept and a retry offered', async () => {
    const { page, calls } = await start({ answers: { read_audio_file: { defer: true } } });
    await page.getByRole('button', { name: 'Start recording' }).click();
    await page.getByRole('button', { name: 'Stop recording' }).click();
    await page.getByText('Summarizing with Gemini…').waitFor();
    await page.getByRole('button', { name: 'Cancel', exact: true }).click();
    await expect.poll(() => page.getByRole('alert').textContent()).toBe('Summarizing was cancelled');
    await page.getByRole('button', { name: 'Start recording' }).waitFor();
    expect(await page.getByRole('button', { name: '↻ Retry Summarization' }).isVisible()).toBe(true);
    expect(await page.getByRole('button', { name: 'Cancel', exact: true }).count()).toBe(0);
    expect((await calls('read_audio_file')).length).toBe(1);
  });

  test('the list hides while recording and returns open', async () => {
    const opened = await start({ answers: { list_recordings: { result: recordingRows(2) } } });
    const { page } = opened;
    await page.getByRole('button', { name: /^Past Recordings/ }).click();
    await page.getByRole('button', { name: 'Start recording' }).click();
    await page.getByRole('button', { name: 'Stop recording' }).waitFor();
    expect(await page.locator('.cv-library').count()).toBe(0);
    await opened.answer('stop_recording', { error: 'Not currently recording' });
    await page.getByRole('button', { name: 'Stop recording' }).click();
    await page.getByRole('alert').waitFor();
    expect(await page.locator('.cv-library__row').count()).toBe(2);
  });
});
