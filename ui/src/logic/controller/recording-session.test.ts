// The recording session through the composed store: record, stop, the running time, levels and
// warnings, an input that goes away, a capture that ends, and a recording found running at load.
import { afterEach, beforeEach, describe, expect, test, vi, type MockInstance } from 'vitest';
import {
  kPath,
  kId,
  kAudio,
  kNotes,
  deferred,
  eventually,
  server,
  bridge,
  clock,
  consoleError,
  listings,
  started,
  kOutsideARunningRecording,
  statusTrail,
  useControllerHarness,
} from '../../test-support/controller-harness';
import { kSettingsFile } from '../settings-store';
import { createWorkflowController, type WorkflowController } from '../controller';
import { canRetry } from './summarizing';
import { formatElapsed, recorderPathId } from './recording-session';

useControllerHarness();

describe('the road from the record button to the notes', () => {
  test('record, stop, read, summarize, show the notes and reload the list', async () => {
    bridge.files.set(kSettingsFile, JSON.stringify({ selected_device: 'USB Mic' }));
    const controller = await started();
    await eventually(() => expect(controller.getState().selectedDevice).toBe('USB Mic'));
    const trail = statusTrail(controller);

    await controller.toggleRecording();
    expect(bridge.callsOf('start_recording')).toEqual([{ deviceName: 'USB Mic' }]);
    expect(controller.getState()).toMatchObject({ status: 'recording', lastRecordingPath: kPath, elapsedSeconds: 0 });

    await controller.toggleRecording();
    expect(bridge.callsOf('stop_recording')).toEqual([{}]);
    expect(bridge.callsOf('read_audio_file')).toEqual([{ path: kPath, id: kId }]);
    expect(trail).toEqual(['idle', 'recording', 'processing', 'summarizing', 'idle']);
    expect(controller.getState()).toMatchObject({ view: 'results', notes: kNotes, errorMessage: null });
    expect(server.requests).toHaveLength(1);
    expect(server.requests[0]!.headers['x-goog-api-key']).toBe('AIzaKey');
    expect(JSON.parse(server.requests[0]!.body)).toMatchObject({
      contents: [{ parts: [{ inlineData: { mimeType: 'audio/wav', data: kAudio } }, {}] }],
    });
    await eventually(() => expect(listings).toBe(2));
    expect(consoleError).not.toHaveBeenCalled();
  });

  test('with the computer audio setting on, the start asks for it and the recorder names both sources', async () => {
    bridge.files.set(kSettingsFile, JSON.stringify({ include_system_audio: true }));
    const controller = await started();
    await eventually(() => expect(controller.getState().includeSystemAudio).toBe(true));
    await controller.toggleRecording();
    expect(bridge.callsOf('start_recording')).toEqual([{ deviceName: null, include_system_audio: true }]);
    expect(controller.getState()).toMatchObject({ status: 'recording', recordingSystemAudio: true });

    await controller.toggleRecording();
    await controller.setIncludeSystemAudio(false);
    expect(JSON.parse(bridge.files.get(kSettingsFile)!)).toEqual({ include_system_audio: false });
    controller.closeNotes();
    await controller.toggleRecording();
    expect(bridge.callsOf('start_recording')[1]).toEqual({ deviceName: null });
    expect(controller.getState()).toMatchObject({ status: 'recording', recordingSystemAudio: false });
  });

  test('the default device is asked for with a null device name', async () => {
    const controller = await started();
    await controller.toggleRecording();
    expect(bridge.callsOf('start_recording')).toEqual([{ deviceName: null }]);
  });

  test('the record button does nothing while processing or summarizing', async () => {
    const controller = await started();
    await controller.toggleRecording();
    const stop = deferred<string>();
    bridge.handlers.set('stop_recording', () => stop.promise);
    const stopping = controller.toggleRecording();
    expect(controller.getState().status).toBe('processing');
    await controller.toggleRecording();
    const read = deferred<string>();
    bridge.handlers.set('read_audio_file', () => read.promise);
    stop.resolve(kPath);
    await eventually(() => expect(controller.getState().status).toBe('summarizing'));
    await controller.toggleRecording();
    read.resolve(kAudio);
    await stopping;
    expect(bridge.callsOf('start_recording')).toHaveLength(1);
    expect(bridge.callsOf('stop_recording')).toHaveLength(1);
    expect(controller.getState().status).toBe('idle');
  });

  test('notes that arrive while the settings view is open replace it', async () => {
    const controller = await started();
    await controller.toggleRecording();
    const read = deferred<string>();
    bridge.handlers.set('read_audio_file', () => read.promise);
    const stopping = controller.toggleRecording();
    controller.openSettings();
    read.resolve(kAudio);
    await stopping;
    expect(controller.getState().view).toBe('results');
  });

  test('"New Recording" clears the notes and the error but keeps the last path', async () => {
    const controller = await started();
    await controller.toggleRecording();
    await controller.toggleRecording();
    controller.closeNotes();
    expect(controller.getState()).toMatchObject({
      notes: null,
      view: 'recorder',
      status: 'idle',
      errorMessage: null,
      lastRecordingPath: kPath,
    });
    expect(canRetry(controller.getState())).toBe(false);
  });
});

describe('the record keys away from the recorder screen', () => {
  const reachNotes = async (controller: WorkflowController): Promise<void> => {
    await controller.toggleRecording();
    await controller.toggleRecording();
  };

  test.each([
    { view: 'settings', reach: (controller: WorkflowController) => Promise.resolve(controller.openSettings()) },
    { view: 'results', reach: reachNotes },
  ] as const)('a start from the $view view brings up the recorder screen without notes', async ({ view, reach }) => {
    const controller = await started();
    await reach(controller);
    expect(controller.getState().view).toBe(view);
    await controller.toggleRecording();
    expect(controller.getState()).toMatchObject({
      view: 'recorder',
      status: 'recording',
      notes: null,
      errorMessage: null,
    });
  });

  test('a refused start from the notes view keeps the notes on screen', async () => {
    const controller = await started();
    await reachNotes(controller);
    bridge.failures.set('start_recording', 'Already recording');
    await controller.toggleRecording();
    expect(controller.getState()).toMatchObject({
      view: 'results',
      status: 'idle',
      notes: kNotes,
      errorMessage: 'Already recording',
    });
  });

  test.each([
    { view: 'settings', reach: (controller: WorkflowController) => Promise.resolve(controller.openSettings()) },
    { view: 'results', reach: reachNotes },
  ] as const)('the $view view stays until the start has answered', async ({ view, reach }) => {
    const controller = await started();
    await reach(controller);
    const answer = deferred<string>();
    bridge.handlers.set('start_recording', () => answer.promise);
    const starting = controller.toggleRecording();
    await eventually(() => expect(bridge.callsOf('start_recording')).toHaveLength(view === 'results' ? 2 : 1));
    expect(controller.getState()).toMatchObject({ view, status: 'idle' });
    answer.resolve(kPath);
    await starting;
    expect(controller.getState()).toMatchObject({ view: 'recorder', status: 'recording', notes: null });
  });

  test('a stop from the settings view ends in the notes, and presses meanwhile leave the view alone', async () => {
    const controller = await started();
    await controller.toggleRecording();
    controller.openSettings();
    const read = deferred<string>();
    bridge.handlers.set('read_audio_file', () => read.promise);
    const trail = statusTrail(controller);
    const stopping = controller.toggleRecording();
    await eventually(() => expect(controller.getState().status).toBe('summarizing'));
    await controller.toggleRecording();
    expect(controller.getState().view).toBe('settings');
    read.resolve(kAudio);
    await stopping;
    expect(trail).toEqual(['recording', 'processing', 'summarizing', 'idle']);
    expect(controller.getState()).toMatchObject({ view: 'results', notes: kNotes });
    expect(bridge.callsOf('start_recording')).toHaveLength(1);
  });
});

describe('a capture that ends on its own', () => {
  const kEnded = { path: `${kPath.slice(0, -4)}_2.wav`, error: 'Audio stream error: Entity killed' };

  test('shows why at once, stops the running time, lists the file and offers it for summarizing', async () => {
    const controller = await started();
    await controller.toggleRecording();
    clock.fireAt(2_000);
    bridge.emit('recording_ended', kEnded);
    expect(controller.getState()).toMatchObject({
      status: 'idle',
      errorMessage: kEnded.error,
      lastRecordingPath: kEnded.path,
      elapsedSeconds: 2,
      view: 'recorder',
    });
    expect(clock.callbacks.size).toBe(0);
    expect(consoleError.mock.calls).toEqual([['Recording ended:', kEnded.error]]);
    expect(bridge.callsOf('stop_recording')).toEqual([]);
    await eventually(() => expect(listings).toBe(2));

    expect(canRetry(controller.getState())).toBe(true);
    await controller.retry();
    expect(bridge.callsOf('read_audio_file')).toEqual([{ path: kEnded.path, id: recorderPathId(kEnded.path) }]);
    expect(controller.getState()).toMatchObject({ view: 'results', notes: kNotes });
  });

  test.each(kOutsideARunningRecording)('an end reported %s changes nothing', async (_label, arrange) => {
    const controller = await started();
    await arrange(controller);
    const before = controller.getState();
    bridge.emit('recording_ended', kEnded);
    expect(controller.getState()).toBe(before);
  });

  test('a new recording starts normally after the end', async () => {
    const controller = await started();
    await controller.toggleRecording();
    bridge.emit('recording_ended', kEnded);
    await controller.toggleRecording();
    expect(controller.getState()).toMatchObject({ status: 'recording', errorMessage: null, lastRecordingPath: kPath });
  });
});

describe('a recording whose input goes away', () => {
  const kMessage = 'Recording interrupted: the audio input went away (Connection terminated); recording goes on when it returns';

  test('shows the interruption while it lasts and clears it when capture resumes', async () => {
    const controller = await started();
    await controller.toggleRecording();
    bridge.emit('recording_interrupted', { path: kPath, message: kMessage });
    expect(controller.getState()).toMatchObject({ status: 'recording', recordingInterruption: kMessage });
    bridge.emit('recording_resumed', { path: kPath, id: kId });
    expect(controller.getState()).toMatchObject({ status: 'recording', recordingInterruption: null });
    expect(bridge.callsOf('stop_recording')).toEqual([]);
  });

  test('names the device it switched to, which also ends an interruption', async () => {
    const controller = await started();
    await controller.toggleRecording();
    bridge.emit('recording_interrupted', { path: kPath, message: kMessage });
    bridge.emit('recording_device_switched', { path: kPath, device: 'USB Headset' });
    expect(controller.getState()).toMatchObject({
      status: 'recording',
      recordingInterruption: null,
      recordingSwitchedTo: 'USB Headset',
    });
  });

  test.each([
    ['a stop', async (controller: WorkflowController) => controller.toggleRecording()],
    ['an end of its own', () => Promise.resolve(bridge.emit('recording_ended', { path: kPath, error: 'Audio stream error: x' }))],
  ])('forgets both after %s, and a new recording starts without them', async (_label, end) => {
    const controller = await started();
    await controller.toggleRecording();
    bridge.emit('recording_device_switched', { path: kPath, device: 'USB Headset' });
    bridge.emit('recording_interrupted', { path: kPath, message: kMessage });
    await end(controller);
    expect(controller.getState()).toMatchObject({ recordingInterruption: null, recordingSwitchedTo: null });
    if (controller.getState().view === 'results') controller.closeNotes();
    await controller.toggleRecording();
    expect(controller.getState()).toMatchObject({
      status: 'recording',
      recordingInterruption: null,
      recordingSwitchedTo: null,
    });
  });

  test.each([
    ['before any recording', async (_controller: WorkflowController) => {}, kPath],
    ['about another file', async (controller: WorkflowController) => controller.toggleRecording(), `${kPath}.old`],
  ])('events %s change nothing', async (_label, arrange, path) => {
    const controller = await started();
    await arrange(controller);
    const before = controller.getState();
    bridge.emit('recording_interrupted', { path, message: kMessage });
    bridge.emit('recording_device_switched', { path, device: 'USB Headset' });
    bridge.emit('recording_resumed', { path });
    expect(controller.getState()).toBe(before);
  });
});

describe('the levels and warnings of the running recording', () => {
  const levels = (microphone: number, computer: number | null = null, microphone_silent = false) => ({
    microphone,
    computer,
    microphone_silent,
  });
  const kLost = 'Computer audio is not recorded: No default output device found';
  let consoleWarn: MockInstance<typeof console.warn>;
  beforeEach(() => {
    consoleWarn = vi.spyOn(console, 'warn').mockImplementation(() => {});
  });
  afterEach(() => {
    consoleWarn.mockRestore();
  });

  test.each([
    {
      name: 'the first levels show as they come',
      events: [{ at: 0, event: levels(-20, -40) }],
      shown: { microphone: -20, computer: -40 },
    },
    {
      name: 'a louder block shows at once',
      events: [
        { at: 0, event: levels(-20, -40) },
        { at: 50, event: levels(-6, -3) },
      ],
      shown: { microphone: -6, computer: -3 },
    },
    {
      name: 'after a loud block the meters fall 20 dB a second',
      events: [
        { at: 0, event: levels(-6, -10) },
        { at: 50, event: levels(-80, -80) },
        { at: 550, event: levels(-80, -80) },
      ],
      shown: { microphone: -17, computer: -21 },
    },
    {
      name: 'down to the blocks themselves',
      events: [
        { at: 0, event: levels(-6, -10) },
        { at: 5000, event: levels(-45, -100) },
      ],
      shown: { microphone: -45, computer: -100 },
    },
    {
      name: 'without the computer audio its meter has no level',
      events: [
        { at: 0, event: levels(-6, -10) },
        { at: 50, event: levels(-6, null) },
      ],
      shown: { microphone: -6, computer: null },
    },
    {
      name: 'and when it comes back its level shows as it comes',
      events: [
        { at: 0, event: levels(-6, null) },
        { at: 50, event: levels(-6, -50) },
      ],
      shown: { microphone: -6, computer: -50 },
    },
  ])('$name', async ({ events, shown }) => {
    const controller = await started();
    await controller.toggleRecording();
    for (const { at, event } of events) {
      clock.nowMs = at;
      bridge.emit('audio_levels', event);
    }
    expect(controller.getState().levels).toEqual(shown);
  });

  test('the silence warning follows what the native side measured', async () => {
    const controller = await started();
    await controller.toggleRecording();
    const silent: boolean[] = [];
    for (const flag of [false, true, true, false]) {
      bridge.emit('audio_levels', levels(-90, null, flag));
      silent.push(controller.getState().microphoneSilent);
    }
    expect(silent).toEqual([false, true, true, false]);
  });

  test('the computer audio warning shows until it is cleared, and is logged', async () => {
    const controller = await started();
    await controller.toggleRecording();
    bridge.emit('system_audio_warning', { text: kLost });
    expect(controller.getState().systemAudioWarning).toBe(kLost);
    bridge.emit('system_audio_warning', { text: null });
    expect(controller.getState().systemAudioWarning).toBeNull();
    expect(consoleWarn.mock.calls).toEqual([['Computer audio warning:', kLost]]);
    expect(consoleError).not.toHaveBeenCalled();
  });

  test('what a capture tells before its start is answered counts for the recording', async () => {
    const controller = await started();
    const answer = deferred<string>();
    bridge.handlers.set('start_recording', () => answer.promise);
    const starting = controller.toggleRecording();
    await eventually(() => expect(bridge.callsOf('start_recording')).toHaveLength(1));
    bridge.emit('system_audio_warning', { text: kLost });
    bridge.emit('audio_levels', levels(-12, null, false));
    answer.resolve(kPath);
    await starting;
    expect(controller.getState()).toMatchObject({
      status: 'recording',
      systemAudioWarning: kLost,
      levels: { microphone: -12, computer: null },
    });
  });

  test.each(kOutsideARunningRecording)('levels and warnings that come %s change nothing', async (_label, arrange) => {
    const controller = await started();
    await arrange(controller);
    const before = controller.getState();
    bridge.emit('audio_levels', levels(-3, -3, true));
    bridge.emit('system_audio_warning', { text: kLost });
    expect(controller.getState()).toBe(before);
  });

  test('a new recording starts without the levels and warnings of the last', async () => {
    const controller = await started();
    await controller.toggleRecording();
    bridge.emit('audio_levels', levels(-3, null, true));
    bridge.emit('system_audio_warning', { text: kLost });
    bridge.emit('recording_ended', { path: kPath, error: 'Audio stream error: Entity killed' });
    await controller.toggleRecording();
    expect(controller.getState()).toMatchObject({
      status: 'recording',
      levels: null,
      microphoneSilent: false,
      systemAudioWarning: null,
    });
  });
});

describe('the running time', () => {
  test('counts whole seconds from the start, without drift, past the hour', async () => {
    const controller = await started();
    clock.nowMs = 5_000;
    await controller.toggleRecording();
    expect(clock.intervals).toEqual([1000]);
    expect(formatElapsed(controller.getState().elapsedSeconds)).toBe('00:00');
    clock.fireAt(5_999);
    expect(controller.getState().elapsedSeconds).toBe(0);
    clock.fireAt(6_000);
    expect(controller.getState().elapsedSeconds).toBe(1);
    // Late and skipped firings: the value follows the clock, not the number of firings.
    clock.fireAt(7_900);
    clock.fireAt(15_200);
    expect(controller.getState().elapsedSeconds).toBe(10);
    clock.fireAt(5_000 + 3_599_999);
    expect(formatElapsed(controller.getState().elapsedSeconds)).toBe('59:59');
    clock.fireAt(5_000 + 3_600_000);
    expect(formatElapsed(controller.getState().elapsedSeconds)).toBe('60:00');
  });

  test('keeps running while the settings view is open and stops when the recording stops', async () => {
    const controller = await started();
    await controller.toggleRecording();
    controller.openSettings();
    clock.fireAt(3_000);
    controller.openRecorder();
    clock.fireAt(4_000);
    expect(controller.getState()).toMatchObject({ status: 'recording', elapsedSeconds: 4 });
    await controller.toggleRecording();
    expect(clock.callbacks.size).toBe(0);
    expect(controller.getState().elapsedSeconds).toBe(4);
    clock.nowMs = 10_000;
    await controller.toggleRecording();
    expect(controller.getState().elapsedSeconds).toBe(0);
    clock.fireAt(12_000);
    expect(controller.getState().elapsedSeconds).toBe(2);
  });

  test('by default it runs on performance.now and a one-second interval', async () => {
    vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval', 'performance'] });
    const controller = createWorkflowController();
    await controller.toggleRecording();
    vi.advanceTimersByTime(999);
    expect(controller.getState().elapsedSeconds).toBe(0);
    vi.advanceTimersByTime(1);
    expect(controller.getState().elapsedSeconds).toBe(1);
    vi.advanceTimersByTime(3_599_000);
    expect(formatElapsed(controller.getState().elapsedSeconds)).toBe('60:00');
    await controller.toggleRecording();
    expect(vi.getTimerCount()).toBe(0);
  });

  test.each([
    [0, '00:00'],
    [59, '00:59'],
    [75, '01:15'],
    [3599, '59:59'],
    [3600, '60:00'],
    [6000, '100:00'],
  ])('%i seconds read %s', (seconds, text) => {
    expect(formatElapsed(seconds)).toBe(text);
  });
});

describe('a page loaded while a recording runs', () => {
  // The recording kPath names began at 09:05:00 UTC on 7 March 2025.
  const kPathStart = Date.UTC(2025, 2, 7, 9, 5, 0);

  test('takes it up with its running time, and Stop ends it in the notes', async () => {
    bridge.handlers.set('is_recording', () => true);
    bridge.handlers.set('get_recording_path', () => kPath);
    const controller = createWorkflowController({ ...clock.deps(), wallClock: () => kPathStart + 75_400 });
    controller.start();
    await eventually(() => expect(controller.getState().status).toBe('recording'));
    expect(controller.getState()).toMatchObject({ lastRecordingPath: kPath, elapsedSeconds: 75, view: 'recorder' });
    clock.fireAt(600);
    expect(controller.getState().elapsedSeconds).toBe(76);

    await controller.toggleRecording();
    expect(bridge.callsOf('stop_recording')).toHaveLength(1);
    expect(controller.getState()).toMatchObject({ status: 'idle', view: 'results', notes: kNotes });
  });

  test.each([
    { name: 'nothing runs', isRecording: () => false },
    {
      name: 'the question fails',
      isRecording: () => {
        // eslint-disable-next-line @typescript-eslint/only-throw-error -- the bridge fails with plain values, as the shell's does
        throw 'Command is_recording not found';
      },
    },
  ])('$name: the page starts idle', async ({ isRecording }) => {
    bridge.handlers.set('is_recording', isRecording);
    const controller = await started();
    await eventually(() => expect(bridge.callsOf('is_recording')).toHaveLength(1));
    expect(bridge.callsOf('get_recording_path')).toEqual([]);
    expect(controller.getState().status).toBe('idle');
  });

  test.each([
    { path: '/d/corvana_20250307_090500.wav', id: 'corvana_20250307_090500.wav' },
    { path: '/home/./u/Documents/Corvana/corvana_20251231_235959_3.wav', id: 'corvana_20251231_235959_3.wav' },
    { path: '/home/caf\uFFFD/Documents/Corvana/corvana_20250307_090500.wav', id: 'corvana_20250307_090500.wav' },
  ])('the recorder\'s path $path has the id $id', ({ path, id }) => {
    expect(recorderPathId(path)).toBe(id);
  });
});
