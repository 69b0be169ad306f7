import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, test, vi } from 'vitest';
import {
  canRetry,
  createWorkflowController,
  failureText,
  formatElapsed,
  kBusyDeleteMessage,
  kInitialState,
  kInlineBodyBudget,
  kNoApiKeyMessage,
  kSummarizingCancelledMessage,
  progressText,
  wavInlineBytes,
  recorderPathId,
  type ControllerDeps,
  type WorkflowController,
  type WorkflowState,
} from './controller';
import { FakeBridge, nativeFailure } from '../test-support/fake-bridge';
import { GeminiCancelledError, MeetingSummarizer, kUploadChunkBytes, kUploadResumes } from './gemini-client';
import { jsonAnswer, notesAnswer, standInTranscript, startGeminiTestServer, type GeminiTestServer } from '../test-support/gemini-test-server';
import { markdownFile } from './markdown-export';
import type { RecordingInfo } from './native';
import { notesFileText, notesToJson } from './notes';
import type { NotesRequestSettings } from './notes-request';
import { kApiKeyAccount, kSettingsFile } from './settings-store';

const kPath = '/home/u/Documents/Corvana/corvana_20250307_090500.wav';
const kOlderPath = '/home/u/Documents/Corvana/corvana_20250301_080000.wav';
const kId = 'corvana_20250307_090500.wav';
const kOlderId = 'corvana_20250301_080000.wav';
const kAudio = 'UklGRiQAAABXQVZF';
const kNotes = {
  title: 'Weekly sync',
  attendees: ['Ana'],
  summary: 'Done.',
  action_items: [{ task: 'Ship', assignee: 'Ana', priority: 'high' }],
  decisions: [],
};
const kRecordings: RecordingInfo[] = [
  {
    name: 'corvana_20250307_090500.wav',
    path: kPath,
    size_bytes: 1536,
    modified: '2025-03-07 09:05',
    id: kId,
    started_at: Date.UTC(2025, 2, 7, 9, 5, 0) / 1000,
  },
];

interface Deferred<T> {
  promise: Promise<T>;
  resolve(value: T): void;
  reject(failure: unknown): void;
}

function deferred<T>(): Deferred<T> {
  let resolve!: (value: T) => void;
  let reject!: (failure: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

// A clock the test moves by hand, so that late and skipped timer firings can be staged.
class FakeClock {
  nowMs = 0;
  callbacks = new Map<number, () => void>();
  intervals: number[] = [];
  private nextHandle = 1;

  deps(): Pick<ControllerDeps, 'now' | 'setInterval' | 'clearInterval'> {
    return {
      now: () => this.nowMs,
      setInterval: (callback, ms) => {
        const handle = this.nextHandle++;
        this.callbacks.set(handle, callback);
        this.intervals.push(ms);
        return handle;
      },
      clearInterval: (handle) => {
        this.callbacks.delete(handle as number);
      },
    };
  }

  fireAt(ms: number): void {
    this.nowMs = ms;
    for (const callback of this.callbacks.values()) callback();
  }
}

// Generous, because a busy test machine may be slow; a passing check returns at once.
function eventually(check: () => void): Promise<void> {
  return vi.waitFor(check, { timeout: 5000 });
}

let server: GeminiTestServer;
let bridge: FakeBridge;
let clock: FakeClock;
let consoleError: ReturnType<typeof vi.spyOn>;
let listings: number;

beforeAll(async () => {
  server = await startGeminiTestServer();
});

afterAll(async () => {
  await server.close();
});

beforeEach(() => {
  server.requests.length = 0;
  server.answer = notesAnswer(kNotes);
  bridge = new FakeBridge().install();
  bridge.credentials.set(kApiKeyAccount, 'AIzaKey');
  listings = 0;
  bridge.handlers.set('start_recording', () => kPath);
  bridge.handlers.set('stop_recording', () => kPath);
  bridge.handlers.set('read_audio_file', () => kAudio);
  bridge.handlers.set('list_recordings', () => {
    listings += 1;
    return kRecordings;
  });
  bridge.handlers.set('shell:gemini_base_url', () => server.baseUrl);
  clock = new FakeClock();
  consoleError = vi.spyOn(console, 'error').mockImplementation(() => {});
});

afterEach(() => {
  FakeBridge.uninstall();
  consoleError.mockRestore();
  vi.useRealTimers();
});

async function started(): Promise<WorkflowController> {
  const controller = createWorkflowController(clock.deps());
  controller.start();
  await eventually(() => {
    expect(controller.getState().isLoading).toBe(false);
    expect(listings).toBe(1);
  });
  return controller;
}

// Records the distinct statuses a controller passes through.
// Moments when no recording is running for the recorder's own events to belong to. A stop under
// way answers for itself, so an event arriving then must not end the recording a second time.
const kOutsideARunningRecording: [string, (controller: WorkflowController) => Promise<void>][] = [
  ['before any recording', async () => {}],
  [
    'while a stop is under way',
    async (controller) => {
      await controller.toggleRecording();
      bridge.handlers.set('stop_recording', () => deferred<string>().promise);
      void controller.toggleRecording();
    },
  ],
  [
    'after the notes arrived',
    async (controller) => {
      await controller.toggleRecording();
      await controller.toggleRecording();
    },
  ],
];

function statusTrail(controller: WorkflowController): Status[] {
  const trail: Status[] = [controller.getState().status];
  controller.subscribe(() => {
    const { status } = controller.getState();
    if (trail[trail.length - 1] !== status) trail.push(status);
  });
  return trail;
}
type Status = WorkflowState['status'];

describe('page start', () => {
  test('loads the key, the device and the list, leaving the waiting state once', async () => {
    bridge.files.set(kSettingsFile, JSON.stringify({ selected_device: 'USB Mic' }));
    const controller = createWorkflowController(clock.deps());
    expect(controller.getState()).toMatchObject({ isLoading: true, view: 'recorder', status: 'idle', apiKey: '' });
    controller.start();
    controller.start();
    await eventually(() => expect(controller.getState().selectedDevice).toBe('USB Mic'));
    await eventually(() => expect(controller.getState().isLoading).toBe(false));
    expect(controller.getState()).toMatchObject({ apiKey: 'AIzaKey', recordings: kRecordings, libraryExpanded: false });
    expect(bridge.callsOf('list_recordings')).toHaveLength(1);
    expect(bridge.callsOf('shell:credential_get')).toHaveLength(1);
  });

  // A Secret Service that does not answer (for up to 20 s) must not keep the user from recording:
  // the recording starts and stops at once, and only its summary waits for the key.
  test('a key still being read lets a recording start and stop, and its summary waits for the key', async () => {
    const key = deferred<string | null>();
    bridge.handlers.set('shell:credential_get', () => key.promise);
    const controller = createWorkflowController(clock.deps());
    controller.start();
    await eventually(() => expect(listings).toBe(1));
    expect(controller.getState()).toMatchObject({ isLoading: true, apiKey: '' });

    await controller.toggleRecording();
    expect(controller.getState().status).toBe('recording');
    const stopped = controller.toggleRecording();
    await eventually(() => expect(bridge.callsOf('read_audio_file')).toHaveLength(1));
    expect(server.requests).toHaveLength(0);
    expect(controller.getState()).toMatchObject({ status: 'summarizing', errorMessage: null });

    key.resolve('AIzaLate');
    await stopped;
    await eventually(() => expect(controller.getState().status).toBe('idle'));
    expect(controller.getState()).toMatchObject({ isLoading: false, apiKey: 'AIzaLate', notes: kNotes, errorMessage: null });
    expect(server.requests[0]!.headers['x-goog-api-key']).toBe('AIzaLate');
  });

  test('a key saved while the start-up read is out is not replaced by what that read brings', async () => {
    const key = deferred<string | null>();
    bridge.handlers.set('shell:credential_get', () => key.promise);
    const controller = createWorkflowController(clock.deps());
    controller.start();
    await controller.onSave('AIzaNewer');
    key.resolve('AIzaOlder');
    await eventually(() => expect(controller.getState().isLoading).toBe(false));
    expect(controller.getState().apiKey).toBe('AIzaNewer');
  });

  test('a key that cannot be read leaves no key, says why and ends the waiting state', async () => {
    bridge.failures.set('shell:credential_get', 'no keyring');
    const controller = await started();
    expect(controller.getState()).toMatchObject({ apiKey: '', keyProblem: 'no keyring' });
    expect(consoleError).toHaveBeenCalledWith('Failed to load API key:', 'no keyring');

    await controller.onSave('AIzaFresh');
    expect(controller.getState()).toMatchObject({ apiKey: 'AIzaFresh', keyProblem: null });
  });

  test('a key that was read leaves no problem to tell', async () => {
    const controller = await started();
    expect(controller.getState()).toMatchObject({ apiKey: 'AIzaKey', keyProblem: null });
  });

  test('a settings file that cannot be read is reported once, and the defaults are used', async () => {
    const unreadable = "Failed to read store file 'corvana-settings.json': Not a regular file";
    bridge.credentials.delete(kApiKeyAccount);
    bridge.failures.set('shell:store_load', unreadable);
    const controller = await started();
    await eventually(() => expect(controller.getState().errorMessage).toBe(`Settings could not be read: ${unreadable}`));
    expect(controller.getState()).toMatchObject({ status: 'idle', selectedDevice: null, apiKey: '' });
    expect(canRetry(controller.getState())).toBe(false);
    expect(bridge.callsOf('shell:store_load').length).toBeGreaterThanOrEqual(1);

    controller.onNewRecording();
    await controller.onDeviceChange('USB Mic');
    expect(controller.getState()).toMatchObject({ selectedDevice: 'USB Mic', errorMessage: null });
  });

  test('without the native bridge the page still leaves the waiting state, with no key', async () => {
    FakeBridge.uninstall();
    const controller = createWorkflowController(clock.deps());
    controller.start();
    await eventually(() => expect(controller.getState().isLoading).toBe(false));
    expect(controller.getState()).toMatchObject({ apiKey: '', selectedDevice: null, recordings: [] });
    expect(consoleError.mock.calls.map((call: unknown[]) => [call[0], failureText(call[1])])).toEqual([
      ['Failed to load API key:', 'Native bridge unavailable'],
    ]);
    await controller.toggleRecording();
    expect(controller.getState()).toMatchObject({ status: 'idle', errorMessage: 'Native bridge unavailable' });
  });

  test('snapshots are new objects on every change and listeners can unsubscribe', async () => {
    const controller = await started();
    const before = controller.getState();
    const listener = vi.fn();
    const unsubscribe = controller.subscribe(listener);
    controller.openSettings();
    expect(controller.getState()).not.toBe(before);
    expect(before.view).toBe('recorder');
    expect(listener).toHaveBeenCalledTimes(1);
    unsubscribe();
    controller.onBack();
    expect(listener).toHaveBeenCalledTimes(1);
  });
});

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
    await controller.onIncludeSystemAudioChange(false);
    expect(JSON.parse(bridge.files.get(kSettingsFile)!)).toEqual({ include_system_audio: false });
    controller.onNewRecording();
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
    controller.onNewRecording();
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
    { view: 'settings', reach: async (controller: WorkflowController) => controller.openSettings() },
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
    { view: 'settings', reach: async (controller: WorkflowController) => controller.openSettings() },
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

describe('failures', () => {
  test('a refused start shows its text; retry needs an earlier recording', async () => {
    bridge.failures.set('start_recording', 'Failed to create output dir: Permission denied');
    const controller = await started();
    await controller.toggleRecording();
    expect(consoleError).toHaveBeenCalledWith(
      'Failed to start recording:',
      'Failed to create output dir: Permission denied',
    );
    expect(controller.getState()).toMatchObject({
      status: 'idle',
      errorMessage: 'Failed to create output dir: Permission denied',
      lastRecordingPath: null,
    });
    expect(canRetry(controller.getState())).toBe(false);
  });

  test('after "New Recording" a failed start offers a retry of the previous recording', async () => {
    const controller = await started();
    await controller.toggleRecording();
    await controller.toggleRecording();
    controller.onNewRecording();
    bridge.failures.set('start_recording', 'Already recording');
    await controller.toggleRecording();
    expect(canRetry(controller.getState())).toBe(true);
    const trail = statusTrail(controller);
    await controller.retry();
    expect(trail).toEqual(['idle', 'summarizing', 'idle']);
    expect(bridge.callsOf('read_audio_file')).toEqual([{ path: kPath, id: kId }, { path: kPath, id: kId }]);
    expect(controller.getState()).toMatchObject({ view: 'results', errorMessage: null });
  });

  test('a refused stop shows its text and offers a retry of the started file, which fails at the read', async () => {
    const controller = await started();
    await controller.toggleRecording();
    bridge.failures.set('stop_recording', 'Not currently recording');
    await controller.toggleRecording();
    expect(consoleError.mock.calls).toEqual([['Processing failed:', 'Not currently recording']]);
    expect(controller.getState()).toMatchObject({ status: 'idle', errorMessage: 'Not currently recording' });
    expect(canRetry(controller.getState())).toBe(true);

    const openFailure = `Failed to open file ${kPath}: No such file or directory (os error 2)`;
    bridge.failures.set('read_audio_file', openFailure);
    await controller.retry();
    expect(bridge.callsOf('read_audio_file')).toEqual([{ path: kPath, id: kId }]);
    expect(consoleError).toHaveBeenLastCalledWith('Summarization failed:', openFailure);
    expect(controller.getState()).toMatchObject({ status: 'idle', errorMessage: openFailure, view: 'recorder' });
    expect(canRetry(controller.getState())).toBe(true);
    expect(listings).toBe(1);
  });

  test.each([
    {
      name: 'the service refuses the key',
      answer: jsonAnswer({ error: { code: 400, message: 'API key not valid.', status: 'INVALID_ARGUMENT' } }, 400),
      message: '{"error":{"code":400,"message":"API key not valid.","status":"INVALID_ARGUMENT"}}',
    },
    {
      name: 'the text is not JSON',
      answer: jsonAnswer({ candidates: [{ content: { parts: [{ text: 'Sorry' }] }, finishReason: 'SAFETY' }] }),
      message: 'Failed to parse Gemini response as JSON: Sorry',
    },
    {
      name: 'the answer is only the first part',
      answer: jsonAnswer({
        candidates: [{ content: { parts: [{ text: JSON.stringify(kNotes) }] }, finishReason: 'CONTINUATION' }],
      }),
      message:
        "Gemini's response is incomplete: it sent only the first part of the notes and expects a follow-up request for the rest.",
    },
    {
      name: 'the notes are malformed',
      answer: notesAnswer({ ...kNotes, action_items: ['Ship'] }),
      message: 'Gemini response does not have the shape of meeting notes: action item 1 is not an object',
    },
  ])('$name: the message is shown, the list is not reloaded, a retry succeeds later', async ({ answer, message }) => {
    const controller = await started();
    await controller.toggleRecording();
    server.answer = answer;
    await controller.toggleRecording();
    expect(consoleError).toHaveBeenCalledTimes(1);
    expect(consoleError.mock.calls[0]![0]).toBe('Summarization failed:');
    expect(failureText(consoleError.mock.calls[0]![1])).toBe(message);
    expect(controller.getState()).toMatchObject({ status: 'idle', errorMessage: message, notes: null, view: 'recorder' });
    expect(listings).toBe(1);
    expect(canRetry(controller.getState())).toBe(true);

    server.answer = notesAnswer(kNotes);
    await controller.retry();
    expect(controller.getState()).toMatchObject({ view: 'results', notes: kNotes, errorMessage: null });
  });

  test('a refused key is said in plain words beside its own text, and the next failure brings its own', async () => {
    const controller = await started();
    server.answer = jsonAnswer({ error: { code: 400, message: 'API key not valid.', status: 'INVALID_ARGUMENT' } }, 400);
    await controller.transcribe(kPath, kId);
    expect(controller.getState()).toMatchObject({
      errorSentence: 'Gemini rejected the API key — check it in Settings',
      errorMessage: '{"error":{"code":400,"message":"API key not valid.","status":"INVALID_ARGUMENT"}}',
    });
    bridge.failures.set('read_audio_file', 'Failed to read file: Input/output error');
    await controller.retry();
    expect(controller.getState()).toMatchObject({ errorSentence: null, errorMessage: 'Failed to read file: Input/output error' });
  });

  test('a second press while the start is in flight leaves a hidden error that the stop clears', async () => {
    const controller = await started();
    const first = deferred<string>();
    let calls = 0;
    bridge.handlers.set('start_recording', () => {
      calls += 1;
      if (calls === 1) return first.promise;
      throw 'Already recording';
    });
    const pressOne = controller.toggleRecording();
    const pressTwo = controller.toggleRecording();
    first.resolve(kPath);
    await Promise.all([pressOne, pressTwo]);
    expect(controller.getState()).toMatchObject({ status: 'recording', errorMessage: 'Already recording' });
    await controller.toggleRecording();
    expect(controller.getState()).toMatchObject({ status: 'idle', errorMessage: null, view: 'results' });
  });
});

describe('cancelling a summary', () => {
  test('Cancel returns to idle at once with the recording kept, the late answer is dropped, and a retry works', async () => {
    const controller = await started();
    await controller.toggleRecording();
    server.answer = { ...notesAnswer(kNotes), delayMs: 60_000 };
    const stopping = controller.toggleRecording();
    await eventually(() => expect(server.requests).toHaveLength(1));
    expect(controller.getState().status).toBe('summarizing');
    controller.cancelSummarizing();
    expect(controller.getState()).toMatchObject({
      status: 'idle',
      errorMessage: kSummarizingCancelledMessage,
      lastRecordingPath: kPath,
      view: 'recorder',
    });
    expect(canRetry(controller.getState())).toBe(true);
    await stopping;
    expect(controller.getState()).toMatchObject({ status: 'idle', errorMessage: kSummarizingCancelledMessage });
    expect(consoleError).not.toHaveBeenCalled();

    server.answer = notesAnswer(kNotes);
    await controller.retry();
    expect(controller.getState()).toMatchObject({ view: 'results', notes: kNotes, errorMessage: null });
  });

  test('a cancel while the file is still being read drops the read and sends nothing', async () => {
    const controller = await started();
    const read = deferred<string>();
    bridge.handlers.set('read_audio_file', () => read.promise);
    const transcribing = controller.transcribe(kOlderPath, kOlderId);
    await eventually(() => expect(controller.getState().status).toBe('summarizing'));
    controller.cancelSummarizing();
    read.resolve(kAudio);
    await transcribing;
    expect(controller.getState()).toMatchObject({ status: 'idle', errorMessage: kSummarizingCancelledMessage });
    expect(server.requests).toHaveLength(0);
  });

  test('Cancel does nothing unless a summary is awaited', async () => {
    const controller = await started();
    await controller.toggleRecording();
    controller.cancelSummarizing();
    expect(controller.getState()).toMatchObject({ status: 'recording', errorMessage: null });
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
    ['an end of its own', async () => bridge.emit('recording_ended', { path: kPath, error: 'Audio stream error: x' })],
  ])('forgets both after %s, and a new recording starts without them', async (_label, end) => {
    const controller = await started();
    await controller.toggleRecording();
    bridge.emit('recording_device_switched', { path: kPath, device: 'USB Headset' });
    bridge.emit('recording_interrupted', { path: kPath, message: kMessage });
    await end(controller);
    expect(controller.getState()).toMatchObject({ recordingInterruption: null, recordingSwitchedTo: null });
    if (controller.getState().view === 'results') controller.onNewRecording();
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
  let consoleWarn: ReturnType<typeof vi.spyOn>;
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

describe('without an API key', () => {
  test('the file is read first, the settings open, and a retry after saving a key summarizes it', async () => {
    bridge.credentials.clear();
    const controller = await started();
    expect(controller.getState().apiKey).toBe('');
    await controller.toggleRecording();
    await controller.toggleRecording();
    expect(bridge.callsOf('read_audio_file')).toEqual([{ path: kPath, id: kId }]);
    expect(server.requests).toHaveLength(0);
    expect(consoleError).not.toHaveBeenCalled();
    expect(controller.getState()).toMatchObject({ status: 'idle', view: 'settings', errorMessage: kNoApiKeyMessage });

    await controller.onSave('  AIzaFresh \n');
    expect(controller.getState().apiKey).toBe('AIzaFresh');
    expect(bridge.credentials.get(kApiKeyAccount)).toBe('AIzaFresh');
    // The key answers the message at once; the recording that waited for it is still offered.
    expect(controller.getState()).toMatchObject({ errorMessage: null, keyArrived: true });
    controller.onBack();
    expect(controller.getState()).toMatchObject({ view: 'recorder', errorMessage: null });
    expect(canRetry(controller.getState())).toBe(true);

    await controller.retry();
    expect(server.requests[0]!.headers['x-goog-api-key']).toBe('AIzaFresh');
    expect(controller.getState()).toMatchObject({ view: 'results', notes: kNotes });
  });

  test('the settings open on the key field from the hint and from a recording that needs a key; a saved key ends the offer once used', async () => {
    bridge.credentials.clear();
    const controller = await started();
    controller.openKeySettings();
    expect(controller.getState()).toMatchObject({ view: 'settings', focusKeyField: true });
    controller.onBack();
    controller.openSettings();
    expect(controller.getState()).toMatchObject({ view: 'settings', focusKeyField: false });
    controller.onBack();
    await controller.transcribe(kPath, kId);
    expect(controller.getState()).toMatchObject({ view: 'settings', focusKeyField: true, errorMessage: kNoApiKeyMessage });
    await controller.onSave('AIzaFresh');
    await controller.retry();
    expect(controller.getState()).toMatchObject({ view: 'results', keyArrived: false });
    controller.onNewRecording();
    expect(canRetry(controller.getState())).toBe(false);
  });

  test('a key saved with another error on screen leaves that error', async () => {
    const controller = await started();
    bridge.failures.set('start_recording', 'Already recording');
    await controller.toggleRecording();
    await controller.onSave('AIzaOther');
    expect(controller.getState()).toMatchObject({ errorMessage: 'Already recording', keyArrived: false });
  });

  test('a file that cannot be read is reported before the missing key', async () => {
    bridge.credentials.clear();
    bridge.failures.set('read_audio_file', 'Failed to read file: Input/output error');
    const controller = await started();
    await controller.transcribe(kPath, kId);
    expect(controller.getState()).toMatchObject({ view: 'recorder', errorMessage: 'Failed to read file: Input/output error' });
  });
});

describe('settings actions', () => {
  test('a failed save rejects and keeps the old key', async () => {
    const controller = await started();
    bridge.failures.set('shell:credential_set', 'locked');
    await expect(controller.onSave('AIzaOther')).rejects.toBe('locked');
    expect(controller.getState().apiKey).toBe('AIzaKey');
  });

  test('with no Secret Service the key serves this session from memory, never written', async () => {
    const kNone = 'No Secret Service is available: The name org.freedesktop.secrets was not provided by any .service files';
    bridge.credentials.clear();
    bridge.failures.set('shell:credential_get', nativeFailure('no_credential_store', kNone));
    bridge.failures.set('shell:credential_set', nativeFailure('no_credential_store', kNone));
    bridge.failures.set('shell:credential_delete', nativeFailure('no_credential_store', kNone));
    const controller = await started();
    expect(controller.getState()).toMatchObject({ apiKey: '', keyProblem: kNone, keySessionOnly: false });

    await expect(controller.onSave(' AIzaSession ')).resolves.toBe('session');
    expect(controller.getState()).toMatchObject({ apiKey: 'AIzaSession', keyProblem: null, keySessionOnly: true });
    expect(bridge.callsOf('shell:store_save')).toEqual([]);
    await controller.transcribe(kPath, kId);
    expect(server.requests[0]!.headers['x-goog-api-key']).toBe('AIzaSession');

    await expect(controller.onClear()).resolves.toBeUndefined();
    expect(controller.getState()).toMatchObject({ apiKey: '', keySessionOnly: false });
    expect(bridge.callsOf('shell:credential_delete')).toEqual([]);
  });

  // The code decides, never the text: a text that reads like the missing store's is another failure.
  test.each([
    ['refused', 'The keyring is locked; unlock it and try again'],
    ['io', 'No Secret Service is available: but the code says otherwise'],
  ])('a save that fails for another reason (%s) keeps nothing in memory', async (code, message) => {
    const controller = await started();
    const failure = nativeFailure(code, message);
    bridge.failures.set('shell:credential_set', failure);
    await expect(controller.onSave('AIzaOther')).rejects.toBe(failure);
    expect(controller.getState()).toMatchObject({ apiKey: 'AIzaKey', keySessionOnly: false });
  });

  test('a key saved where a store exists is stored', async () => {
    const controller = await started();
    await expect(controller.onSave('AIzaStored')).resolves.toBe('stored');
    expect(bridge.credentials.get(kApiKeyAccount)).toBe('AIzaStored');
    expect(controller.getState().keySessionOnly).toBe(false);
  });

  test('clearing the key succeeds', async () => {
    const controller = await started();
    await expect(controller.onClear()).resolves.toBeUndefined();
    expect(controller.getState().apiKey).toBe('');
  });

  test('clearing the key that fails rejects with the reason and keeps the key', async () => {
    const controller = await started();
    bridge.failures.set('shell:credential_delete', 'The keyring is locked; unlock it and try again');
    await expect(controller.onClear()).rejects.toBe('The keyring is locked; unlock it and try again');
    expect(controller.getState().apiKey).toBe('AIzaKey');
  });

  test('a device choice holds at once, even when it cannot be saved, and the next recording uses it', async () => {
    const controller = await started();
    bridge.failures.set('shell:store_save', 'read-only');
    const saving = controller.onDeviceChange('\u2b24 Built-in (Default)');
    expect(controller.getState().selectedDevice).toBe('\u2b24 Built-in (Default)');
    await saving;
    await controller.toggleRecording();
    expect(bridge.callsOf('start_recording')).toEqual([{ deviceName: '\u2b24 Built-in (Default)' }]);
  });

  test.each([
    { name: 'another device', choice: 'USB Mic', stored: { selected_device: 'USB Mic' } },
    { name: 'the system default', choice: null, stored: {} },
  ])('a choice of $name made while the start-up read is pending is not overwritten by it', async ({ choice, stored }) => {
    bridge.files.set(kSettingsFile, JSON.stringify({ selected_device: 'Old Mic' }));
    const read = deferred<unknown>();
    bridge.handlers.set('shell:store_load', () => read.promise);
    const controller = createWorkflowController(clock.deps());
    controller.start();
    await eventually(() => expect(controller.getState().isLoading).toBe(false));
    const choosing = controller.onDeviceChange(choice);
    read.resolve({ selected_device: 'Old Mic' });
    await choosing;
    await eventually(() => expect(bridge.file(kSettingsFile)).toEqual(stored));
    expect(controller.getState().selectedDevice).toBe(choice);
    await controller.toggleRecording();
    expect(bridge.callsOf('start_recording')).toEqual([{ deviceName: choice }]);
  });

  test.each([null, ''])('choosing the system default (%j) stores no device', async (choice) => {
    bridge.files.set(kSettingsFile, JSON.stringify({ selected_device: 'USB Mic' }));
    const controller = await started();
    await controller.onDeviceChange(choice);
    expect(controller.getState().selectedDevice).toBeNull();
    expect(bridge.file(kSettingsFile)).toEqual({});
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
    controller.onBack();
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

describe('the recordings library', () => {
  test('opening reloads the list, closing does not', async () => {
    const controller = await started();
    controller.toggleLibrary();
    expect(controller.getState().libraryExpanded).toBe(true);
    await eventually(() => expect(listings).toBe(2));
    controller.toggleLibrary();
    expect(controller.getState().libraryExpanded).toBe(false);
    controller.toggleLibrary();
    await eventually(() => expect(listings).toBe(3));
  });

  test('overlapping reloads: the answer that arrives last fills the list', async () => {
    const controller = await started();
    const answers = [deferred<RecordingInfo[]>(), deferred<RecordingInfo[]>()];
    let call = 0;
    bridge.handlers.set('list_recordings', () => answers[call++]!.promise);
    controller.toggleLibrary();
    controller.toggleLibrary();
    controller.toggleLibrary();
    await eventually(() => expect(call).toBe(2));
    const older = [{ ...kRecordings[0]!, name: 'older.wav' }];
    answers[1]!.resolve([]);
    answers[0]!.resolve(older);
    await eventually(() => expect(controller.getState().recordings).toEqual(older));
  });

  test('a failed reload is silent and keeps the previous list', async () => {
    const controller = await started();
    bridge.failures.set('list_recordings', 'Failed to read directory: Permission denied');
    await controller.refreshRecordings();
    expect(controller.getState().recordings).toEqual(kRecordings);
    expect(consoleError).not.toHaveBeenCalled();
  });

  test('Transcribe summarizes the entry, reloads the list, and a failure offers a retry of that entry', async () => {
    const controller = await started();
    const trail = statusTrail(controller);
    await controller.transcribe(kOlderPath, kOlderId);
    expect(trail).toEqual(['idle', 'summarizing', 'idle']);
    expect(bridge.callsOf('read_audio_file')).toEqual([{ path: kOlderPath, id: kOlderId }]);
    expect(controller.getState()).toMatchObject({ view: 'results', lastRecordingPath: kOlderPath });
    await eventually(() => expect(listings).toBe(2));

    controller.onNewRecording();
    bridge.failures.set('read_audio_file', `Failed to open file ${kOlderPath}: gone`);
    await controller.transcribe(kOlderPath, kOlderId);
    expect(canRetry(controller.getState())).toBe(true);
    bridge.failures.delete('read_audio_file');
    await controller.retry();
    expect(bridge.callsOf('read_audio_file').at(-1)).toEqual({ path: kOlderPath, id: kOlderId });
    expect(controller.getState().view).toBe('results');
  });

  test("each summary, ended in notes or in a failure, has the page's garbage collected after it", async () => {
    const controller = await started();
    await controller.transcribe(kOlderPath, kOlderId);
    await eventually(() => expect(bridge.callsOf('shell:collect_page_garbage')).toEqual([{}]));
    // Asked once the summary is over.
    const order = bridge.calls.map((call) => call.name);
    expect(order.lastIndexOf('shell:collect_page_garbage')).toBeGreaterThan(order.lastIndexOf('read_audio_file'));

    controller.onNewRecording();
    bridge.failures.set('read_audio_file', `Failed to open file ${kOlderPath}: gone`);
    bridge.failures.set('shell:collect_page_garbage', 'The window is closed');
    await controller.transcribe(kOlderPath, kOlderId);
    await eventually(() => expect(bridge.callsOf('shell:collect_page_garbage')).toHaveLength(2));
    await eventually(() => expect(consoleError).toHaveBeenCalledWith("Failed to collect the page's memory:", 'The window is closed'));
    expect(controller.getState().errorMessage).toBe(`Failed to open file ${kOlderPath}: gone`);
  });

  test('an entry whose name is not UTF-8 is prepared, read, retried and given notes by its id', async () => {
    const controller = await started();
    const shown = '/home/u/Documents/Corvana/caf\uFFFD.wav';
    const id = 'bytes/636166e92e776176';
    bridge.failures.set('read_audio_file', `Failed to open file ${shown}: gone`);
    await controller.transcribe(shown, id);
    expect(bridge.callsOf('prepare_recording')).toEqual([{ id, inlineBytes: wavInlineBytes(kInlineBodyBudget), compressedCopy: 'beyond_inline' }]);
    expect(bridge.callsOf('read_audio_file')).toEqual([{ path: shown, id }]);
    bridge.failures.delete('read_audio_file');
    await controller.retry();
    expect(bridge.callsOf('read_audio_file').at(-1)).toEqual({ path: shown, id });
    expect(controller.getState().view).toBe('results');
    await eventually(() => expect(bridge.callsOf('save_notes')).toEqual([{ id, notes: notesToJson(kNotes) }]));

    // The next recording's id is its own name.
    controller.onNewRecording();
    await controller.toggleRecording();
    await controller.toggleRecording();
    expect(bridge.callsOf('read_audio_file').at(-1)).toEqual({ path: kPath, id: kId });
  });

  test('Transcribe and Retry wait until a start in flight has answered', async () => {
    const controller = await started();
    bridge.failures.set('read_audio_file', 'Failed to read file: Input/output error');
    await controller.transcribe(kOlderPath, kOlderId);
    expect(canRetry(controller.getState())).toBe(true);
    bridge.failures.delete('read_audio_file');

    const answer = deferred<string>();
    bridge.handlers.set('start_recording', () => answer.promise);
    const starting = controller.toggleRecording();
    await eventually(() => expect(bridge.callsOf('start_recording')).toHaveLength(1));
    await controller.transcribe(kOlderPath, kOlderId);
    await controller.retry();
    expect(bridge.callsOf('read_audio_file')).toHaveLength(1);
    expect(server.requests).toHaveLength(0);
    expect(controller.getState().status).toBe('idle');

    answer.resolve(kPath);
    await starting;
    expect(controller.getState()).toMatchObject({ status: 'recording', lastRecordingPath: kPath });
    expect(bridge.callsOf('read_audio_file')).toHaveLength(1);
  });

  test('Transcribe does nothing unless the workflow is idle', async () => {
    const controller = await started();
    await controller.toggleRecording();
    await controller.transcribe(kOlderPath, kOlderId);
    expect(bridge.callsOf('read_audio_file')).toEqual([]);
    expect(controller.getState().lastRecordingPath).toBe(kPath);
  });
});

describe('start at login', () => {
  const kWriteFailure = 'Failed to write the autostart entry: Permission denied';

  test('the settings read the real state each time they open, so an entry removed by hand reads as off', async () => {
    const controller = await started();
    expect(controller.getState().startAtLogin).toBeNull();
    expect(bridge.callsOf('shell:autostart_get')).toEqual([]);

    bridge.startAtLogin = true;
    controller.openSettings();
    await eventually(() => expect(controller.getState().startAtLogin).toBe(true));
    controller.onBack();
    bridge.startAtLogin = false;
    controller.openSettings();
    await eventually(() => expect(controller.getState().startAtLogin).toBe(false));
    bridge.startAtLogin = true;
    await controller.refreshStartAtLogin();
    expect(controller.getState().startAtLogin).toBe(true);
    expect(bridge.callsOf('shell:autostart_get')).toHaveLength(3);
  });

  test('a change shows the state the native side reads back, not the one asked for', async () => {
    const controller = await started();
    await controller.onStartAtLoginChange(true);
    expect(bridge.callsOf('shell:autostart_set')).toEqual([{ enabled: true }]);
    expect(bridge.startAtLogin).toBe(true);
    expect(controller.getState()).toMatchObject({ startAtLogin: true, startAtLoginError: null });

    bridge.handlers.set('shell:autostart_set', () => true);
    await controller.onStartAtLoginChange(false);
    expect(controller.getState().startAtLogin).toBe(true);
  });

  test('a failed change shows its text and the state read afterwards; the next good read clears it', async () => {
    const controller = await started();
    bridge.failures.set('shell:autostart_set', kWriteFailure);
    await controller.onStartAtLoginChange(true);
    expect(controller.getState()).toMatchObject({ startAtLogin: false, startAtLoginError: kWriteFailure });
    expect(consoleError).toHaveBeenCalledWith('Failed to change the login start:', kWriteFailure);

    bridge.failures.delete('shell:autostart_set');
    await controller.refreshStartAtLogin();
    expect(controller.getState()).toMatchObject({ startAtLogin: false, startAtLoginError: null });
  });

  test('a failed read shows its text and keeps the last known state', async () => {
    const controller = await started();
    bridge.failures.set('shell:autostart_get', 'Failed to read the autostart entry: Is a directory');
    await controller.refreshStartAtLogin();
    expect(controller.getState()).toMatchObject({
      startAtLogin: null,
      startAtLoginError: 'Failed to read the autostart entry: Is a directory',
    });
    expect(consoleError).toHaveBeenCalledWith(
      'Failed to read the login start:',
      'Failed to read the autostart entry: Is a directory',
    );
  });
});

// An 8 MiB upload over the loopback: seconds on a busy machine.
describe('a recording too long to go as WAV', { timeout: 30_000 }, () => {
  const kFlacId = 'corvana-recording-a1b2c3.flac';
  // A small budget keeps the upload cheap here; the chunking itself is the client's test.
  const kBudget = 64 * 1024;
  // Past the budget, so it is uploaded, in two chunks: a failed chunk is not the finalizing one.
  const kUploadBytes = kUploadChunkBytes + 4096;

  // The upload's pauses between retries and polls pass at once here.
  const instantSummarizer = (apiKey: string, request: NotesRequestSettings): MeetingSummarizer =>
    new MeetingSummarizer(apiKey, {
      request,
      pause: (_ms, signal) => (signal?.aborted ? Promise.reject(new GeminiCancelledError()) : Promise.resolve()),
    });

  afterEach(() => {
    server.inlineLimitBytes = 100_000_000;
    server.processing = null;
  });

  async function startedWith(overrides: Partial<ControllerDeps> = {}): Promise<WorkflowController> {
    const controller = createWorkflowController({
      ...clock.deps(),
      inlineBodyBudget: kBudget,
      createSummarizer: instantSummarizer,
      ...overrides,
    });
    controller.start();
    await eventually(() => expect(controller.getState().isLoading).toBe(false));
    return controller;
  }

  function prepareAs(size: number, events: number[] = []): void {
    bridge.handlers.set('prepare_recording', (args) => {
      for (const percent of events) bridge.emit('recording_preparation', { path: kOlderPath, id: args.id, percent });
      return { id: kFlacId, mime_type: 'audio/flac', size_bytes: size };
    });
    bridge.handlers.set('read_audio_piece', (args) => {
      const length = Math.max(0, Math.min(args.length as number, size - (args.offset as number)));
      return Buffer.alloc(length, 0x5a).toString('base64');
    });
    bridge.handlers.set('discard_prepared_recording', () => null);
  }

  // Every distinct text the summarizing screen's status line shows, in order.
  function statusLines(controller: WorkflowController): string[] {
    const lines: string[] = [];
    controller.subscribe(() => {
      const { status, progress } = controller.getState();
      if (status !== 'summarizing') return;
      const line = progress === null ? 'Summarizing with Gemini…' : progressText(progress);
      if (lines.at(-1) !== line) lines.push(line);
    });
    return lines;
  }

  test('a recording that fits is asked about with the WAV budget and goes as the exact WAV', async () => {
    const controller = await started();
    await controller.transcribe(kOlderPath, kOlderId);
    expect(bridge.callsOf('prepare_recording')).toEqual([
      { id: kOlderId, inlineBytes: wavInlineBytes(kInlineBodyBudget), compressedCopy: 'beyond_inline' },
    ]);
    expect(wavInlineBytes(kInlineBodyBudget)).toBe(71_237_712);
    expect(bridge.callsOf('read_audio_file')).toEqual([{ path: kOlderPath, id: kOlderId }]);
    expect(JSON.parse(server.requests[0]!.body).contents[0].parts[0]).toEqual({
      inlineData: { mimeType: 'audio/wav', data: kAudio },
    });
    expect(bridge.callsOf('discard_prepared_recording')).toEqual([]);
  });

  test('encoded and small enough, it goes inline as FLAC with its progress shown; the file is discarded', async () => {
    prepareAs(3000, [0, 42, 100]);
    bridge.handlers.set('read_audio_file', (args) => (args.path === undefined && args.id === kFlacId ? 'ZkxhQw==' : kAudio));
    const controller = await startedWith();
    const lines = statusLines(controller);
    await controller.transcribe(kOlderPath, kOlderId);
    expect(lines).toEqual([
      'Summarizing with Gemini…',
      'Preparing recording… 0 %',
      'Preparing recording… 42 %',
      'Preparing recording… 100 %',
      'Summarizing with Gemini…',
    ]);
    expect(bridge.callsOf('read_audio_file')).toEqual([{ id: kFlacId }]);
    expect(JSON.parse(server.requests[0]!.body).contents[0].parts[0]).toEqual({
      inlineData: { mimeType: 'audio/flac', data: 'ZkxhQw==' },
    });
    expect(controller.getState()).toMatchObject({ view: 'results', notes: kNotes, progress: null });
    await eventually(() => expect(bridge.callsOf('discard_prepared_recording')).toEqual([{ id: kFlacId }]));
  });

  test('beyond the inline budget it is uploaded, summarized from the file, and the file deleted', async () => {
    prepareAs(kUploadBytes);
    const controller = await startedWith();
    const lines = statusLines(controller);
    await controller.transcribe(kOlderPath, kOlderId);
    expect(controller.getState()).toMatchObject({ view: 'results', notes: kNotes, progress: null });
    expect(lines[0]).toBe('Summarizing with Gemini…');
    expect(lines).toContain('Uploading recording… 0 %');
    expect(lines).toContain('Uploading recording… 100 %');
    expect(lines.at(-1)).toBe('Summarizing with Gemini…');
    const generate = server.requests.find((r) => r.url.endsWith(':generateContent'))!;
    const [uploaded] = [...server.files.values()].slice(-1);
    expect(JSON.parse(generate.body).contents[0].parts[0]).toEqual({
      fileData: { fileUri: uploaded!.file.uri, mimeType: 'audio/flac' },
    });
    expect(uploaded!.bytes.length).toBe(kUploadBytes);
    expect(uploaded!.file.displayName).toBe('corvana_20250301_080000.wav');
    expect(bridge.callsOf('read_audio_file')).toEqual([]);
    await eventually(() => expect(uploaded!.deleted).toBe(true));
    await eventually(() => expect(bridge.callsOf('discard_prepared_recording')).toEqual([{ id: kFlacId }]));
  });

  test.each([
    ['encode', 'Failed to prepare recording: File contains data in an unknown format.'],
    ['chunk', '{"error":{"code":503,"message":"The upload chunk could not be stored.","status":"UNAVAILABLE"}}'],
    ['finalize', '{"error":{"code":503,"message":"The upload could not be finalized.","status":"UNAVAILABLE"}}'],
  ] as const)('a failed %s shows its message, offers Retry, and the retry ends in the notes', async (step, message) => {
    prepareAs(kUploadBytes);
    if (step === 'encode') bridge.failures.set('prepare_recording', message);
    else server.failNext(step, { times: kUploadResumes + 1 });
    const controller = await startedWith();
    await controller.transcribe(kOlderPath, kOlderId);
    expect(controller.getState()).toMatchObject({ status: 'idle', errorMessage: message, progress: null });
    expect(canRetry(controller.getState())).toBe(true);
    expect(consoleError).toHaveBeenCalledWith('Summarization failed:', step === 'encode' ? message : expect.anything());

    bridge.failures.delete('prepare_recording');
    await controller.retry();
    expect(controller.getState()).toMatchObject({ view: 'results', notes: kNotes, errorMessage: null });
    const discarded = step === 'encode' ? [{ id: kFlacId }] : [{ id: kFlacId }, { id: kFlacId }];
    await eventually(() => expect(bridge.callsOf('discard_prepared_recording')).toEqual(discarded));
  });

  const generateParts = () =>
    server.requests
      .filter((r) => r.url.endsWith(':generateContent'))
      .map((r) => Object.keys((JSON.parse(r.body) as { contents: { parts: object[] }[] }).contents[0]!.parts[0]!)[0]);

  test('an inline FLAC refused for its size is uploaded at once, unseen, and later summaries start lower', async () => {
    const kFlacBytes = 30_000;
    prepareAs(kFlacBytes);
    bridge.handlers.set('read_audio_file', () => Buffer.alloc(kFlacBytes, 0x5a).toString('base64'));
    server.inlineLimitBytes = 20_000;
    const controller = await startedWith();
    const errors = new Set<string | null>();
    controller.subscribe(() => errors.add(controller.getState().errorMessage));
    await controller.transcribe(kOlderPath, kOlderId);
    expect(controller.getState()).toMatchObject({ view: 'results', notes: kNotes, errorMessage: null });
    expect([...errors]).toEqual([null]);
    expect(generateParts()).toEqual(['inlineData', 'fileData']);
    const [uploaded] = [...server.files.values()].slice(-1);
    expect(uploaded!.bytes.length).toBe(kFlacBytes);
    await eventually(() => expect(bridge.file(kSettingsFile)).toEqual({ inline_budget_bytes: 19_000 }));

    server.requests.length = 0;
    await controller.transcribe(kOlderPath, kOlderId);
    expect(bridge.callsOf('prepare_recording').at(-1)).toEqual({
      id: kOlderId,
      inlineBytes: wavInlineBytes(19_000),
      compressedCopy: 'beyond_inline',
    });
    expect(generateParts()).toEqual(['fileData']);
    expect(controller.getState()).toMatchObject({ view: 'results', notes: kNotes, errorMessage: null });
  });

  test('a WAV refused for its size is uploaded as it is, under the recording’s name', async () => {
    const wav = Buffer.alloc(30_001);
    for (let i = 0; i < wav.length; i += 1) wav[i] = (i * 13) & 0xff;
    bridge.handlers.set('read_audio_file', () => wav.toString('base64'));
    bridge.handlers.set('read_audio_piece', (args) =>
      wav.subarray(args.offset as number, (args.offset as number) + (args.length as number)).toString('base64'),
    );
    server.inlineLimitBytes = 20_000;
    const controller = await startedWith({ inlineBodyBudget: kInlineBodyBudget });
    await controller.transcribe(kOlderPath, kOlderId);
    expect(controller.getState()).toMatchObject({ view: 'results', notes: kNotes, errorMessage: null });
    expect(generateParts()).toEqual(['inlineData', 'fileData']);
    const [uploaded] = [...server.files.values()].slice(-1);
    expect(uploaded!.file).toMatchObject({ displayName: 'corvana_20250301_080000.wav', mimeType: 'audio/wav' });
    expect(Buffer.compare(uploaded!.bytes, wav)).toBe(0);
    expect(bridge.callsOf('read_audio_piece')[0]).toMatchObject({ id: kOlderId, offset: 0 });
    await eventually(() => expect(bridge.file(kSettingsFile)).toEqual({ inline_budget_bytes: 19_000 }));
  });

  test('another refusal of the inline request is shown as before, and nothing is learned', async () => {
    server.answer = jsonAnswer({ error: { code: 400, message: 'Invalid argument.', status: 'INVALID_ARGUMENT' } }, 400);
    const controller = await startedWith({ inlineBodyBudget: kInlineBodyBudget });
    await controller.transcribe(kOlderPath, kOlderId);
    expect(controller.getState().errorMessage).toBe('{"error":{"code":400,"message":"Invalid argument.","status":"INVALID_ARGUMENT"}}');
    expect(generateParts()).toEqual(['inlineData']);
    expect(server.requests.filter((r) => r.url.startsWith('/upload/'))).toEqual([]);
    expect(bridge.file(kSettingsFile)).toBeUndefined();
  });

  test('an uploaded file still processing is waited for, then summarized', async () => {
    prepareAs(kUploadBytes);
    server.processing = { polls: 3 };
    const controller = await startedWith();
    await controller.transcribe(kOlderPath, kOlderId);
    expect(controller.getState()).toMatchObject({ view: 'results', notes: kNotes, errorMessage: null });
    const [name] = [...server.files.keys()].slice(-1);
    expect(server.requests.filter((r) => r.method === 'GET').map((r) => r.url)).toEqual(Array(3).fill(`/v1beta/${name}`));
  });

  test('an uploaded file that failed processing shows why, offers Retry, and is deleted', async () => {
    prepareAs(kUploadBytes);
    server.processing = { polls: 1, fails: true };
    const controller = await startedWith();
    await controller.transcribe(kOlderPath, kOlderId);
    expect(controller.getState()).toMatchObject({
      status: 'idle',
      errorMessage: 'Gemini could not process the uploaded recording: The audio could not be decoded.',
    });
    expect(canRetry(controller.getState())).toBe(true);
    expect(generateParts()).toEqual([]);
    const [uploaded] = [...server.files.values()].slice(-1);
    await eventually(() => expect(uploaded!.deleted).toBe(true));
  });

  test('a failed delete of the uploaded file is only logged', async () => {
    prepareAs(kUploadBytes);
    const controller = await startedWith({
      createSummarizer: (apiKey) => {
        const summarizer = new MeetingSummarizer(apiKey);
        summarizer.deleteFile = () => Promise.reject(new Error('the file is gone'));
        return summarizer;
      },
    });
    await controller.transcribe(kOlderPath, kOlderId);
    expect(controller.getState()).toMatchObject({ view: 'results', notes: kNotes, errorMessage: null });
    await eventually(() =>
      expect(consoleError).toHaveBeenCalledWith('Failed to delete the uploaded recording:', new Error('the file is gone')),
    );
  });

  const deletes = () => server.requests.filter((r) => r.method === 'DELETE').map((r) => r.url);
  const uploadedNames = () => [...server.files.keys()];

  test('while summarized from the file its name is kept in the settings, and dropped once it is deleted', async () => {
    prepareAs(kUploadBytes);
    server.answer = { ...notesAnswer(kNotes), delayMs: 300 };
    const controller = await startedWith();
    const transcribing = controller.transcribe(kOlderPath, kOlderId);
    await eventually(() => expect(server.requests.some((r) => r.url.endsWith(':generateContent'))).toBe(true));
    const [name] = uploadedNames().slice(-1);
    expect(bridge.file(kSettingsFile)).toEqual({ uploads_to_delete: [name] });
    await transcribing;
    await eventually(() => expect(deletes()).toEqual([`/v1beta/${name}`]));
    await eventually(() => expect(bridge.file(kSettingsFile)).toEqual({}));
  });

  test.each([
    { name: 'cancelled', answer: { ...notesAnswer(kNotes), delayMs: 60_000 } },
    { name: 'failed', answer: jsonAnswer({ error: { code: 503, message: 'overloaded', status: 'UNAVAILABLE' } }, 503) },
  ])('a summary from the file that is $name deletes the file too', async ({ name: ending, answer }) => {
    prepareAs(kUploadBytes);
    server.answer = answer;
    const controller = await startedWith();
    const transcribing = controller.transcribe(kOlderPath, kOlderId);
    if (ending === 'cancelled') {
      await eventually(() => expect(server.requests.some((r) => r.url.endsWith(':generateContent'))).toBe(true));
      controller.cancelSummarizing();
    }
    await transcribing;
    const [name] = uploadedNames().slice(-1);
    await eventually(() => expect(deletes()).toEqual([`/v1beta/${name}`]));
    expect(server.files.get(name!)!.deleted).toBe(true);
    await eventually(() => expect(bridge.file(kSettingsFile)).toEqual({}));
    expect(controller.getState().status).toBe('idle');
  });

  test('a page that went away before the notes came deletes the file on its next start', async () => {
    prepareAs(kUploadBytes);
    server.answer = { ...notesAnswer(kNotes), delayMs: 60_000 };
    const gone = await startedWith();
    const goneTranscribing = gone.transcribe(kOlderPath, kOlderId);
    await eventually(() => expect(server.requests.some((r) => r.url.endsWith(':generateContent'))).toBe(true));
    const [name] = uploadedNames().slice(-1);
    expect(deletes()).toEqual([]);

    // The same settings file and keyring, as after a reload; the old page runs no more code.
    await startedWith();
    await eventually(() => expect(deletes()).toEqual([`/v1beta/${name}`]));
    expect(server.files.get(name!)!.deleted).toBe(true);
    await eventually(() => expect(bridge.file(kSettingsFile)).toEqual({}));
    // Ends the old page's wait while this test's bridge still answers for it.
    gone.cancelSummarizing();
    await goneTranscribing;
    await eventually(() => expect(deletes()).toHaveLength(2));
  });

  test('at start a name the service no longer knows is dropped; one it could not be asked about stays', async () => {
    bridge.files.set(kSettingsFile, JSON.stringify({ other: 1, uploads_to_delete: ['files/expired'] }));
    await startedWith();
    await eventually(() => expect(deletes()).toEqual(['/v1beta/files/expired']));
    await eventually(() => expect(bridge.file(kSettingsFile)).toEqual({ other: 1 }));
    expect(consoleError).toHaveBeenCalledWith('Failed to delete the uploaded recording:', expect.anything());

    bridge.files.set(kSettingsFile, JSON.stringify({ uploads_to_delete: ['files/later'] }));
    bridge.handlers.set('shell:gemini_base_url', () => 'http://127.0.0.1:9');
    await startedWith();
    await eventually(() =>
      expect(consoleError).toHaveBeenCalledWith('Failed to delete the uploaded recording:', expect.objectContaining({ name: 'GeminiConnectionError' })),
    );
    expect(bridge.file(kSettingsFile)).toEqual({ uploads_to_delete: ['files/later'] });
  });

  test('without a key at start the names wait for a later start', async () => {
    bridge.credentials.delete(kApiKeyAccount);
    bridge.files.set(kSettingsFile, JSON.stringify({ uploads_to_delete: ['files/kept'] }));
    await startedWith();
    await new Promise((resolve) => setTimeout(resolve, 50));
    expect(deletes()).toEqual([]);
    expect(bridge.file(kSettingsFile)).toEqual({ uploads_to_delete: ['files/kept'] });
  });

  test('progress events of a recording no longer being prepared are not shown', async () => {
    const controller = await startedWith();
    await controller.transcribe(kOlderPath, kOlderId);
    bridge.emit('recording_preparation', { path: kOlderPath, id: kOlderId, percent: 50 });
    expect(controller.getState().progress).toBeNull();
  });
});

describe('the notes request settings', () => {
  const instructionOf = (body: string): string =>
    (JSON.parse(body) as { systemInstruction: { parts: { text: string }[] } }).systemInstruction.parts[0]!.text;

  test('loaded at start, they shape every request', async () => {
    bridge.files.set(kSettingsFile, JSON.stringify({ allow_request_logging: true, notes_language: 'de' }));
    const controller = await started();
    await eventually(() => expect(controller.getState().notesRequest.notesLanguage).toBe('de'));
    await controller.transcribe(kOlderPath, kOlderId);
    const [request] = server.requests;
    expect(Object.keys(JSON.parse(request!.body) as object)).toEqual(['contents', 'systemInstruction', 'generationConfig']);
    expect(instructionOf(request!.body)).toMatch(/\n- Write every text of the notes in German \(Deutsch\), whatever language is spoken in the meeting$/);
  });

  test('a change is written at once and goes into the next request; texts are cut at their limits', async () => {
    bridge.files.set(kSettingsFile, JSON.stringify({ other: 1 }));
    const controller = await started();
    await controller.onNotesRequestChange({ meetingTemplate: 'lecture', extraInstructions: 'z'.repeat(2100) });
    expect(controller.getState().notesRequest).toMatchObject({ meetingTemplate: 'lecture', notesLanguage: null });
    expect(bridge.file(kSettingsFile)).toEqual({ other: 1, meeting_template: 'lecture', extra_instructions: 'z'.repeat(2000) });
    await controller.transcribe(kOlderPath, kOlderId);
    const body = server.requests[0]!.body;
    expect(Object.keys(JSON.parse(body) as object)).toEqual(['contents', 'systemInstruction', 'store', 'generationConfig']);
    expect(instructionOf(body)).toContain('\n\nThis recording is a lecture or presentation.');
    expect(instructionOf(body).endsWith(`\n\nFurther instructions from the user:\n${'z'.repeat(2000)}`)).toBe(true);
  });

  test('a transcript asked for is kept in the notes and saved with them', async () => {
    const controller = await started();
    await controller.onNotesRequestChange({ includeTranscript: true });
    expect(bridge.file(kSettingsFile)).toEqual({ include_transcript: true });
    await controller.transcribe(kOlderPath, kOlderId);
    const expected = { ...kNotes, transcript: standInTranscript(kNotes) };
    expect(controller.getState()).toMatchObject({ view: 'results', notes: expected, notesNotice: null });
    await eventually(() => expect(bridge.notes.get(kOlderId)).toBe(notesToJson(expected)));
  });

  test('a transcript cut short is said beside the notes, before what could not be kept', async () => {
    bridge.files.set(kSettingsFile, JSON.stringify({ include_transcript: true }));
    bridge.failures.set('save_notes', 'disk full');
    const whole = JSON.stringify({ ...kNotes, transcript: [{ start: '00:00', speaker: 'Ana', text: 'Hi.' }, { start: '00:09', speaker: 'Ana', text: 'Bye.' }] });
    server.answer = jsonAnswer({
      candidates: [{ content: { parts: [{ text: whole.slice(0, whole.indexOf('Bye')) }], role: 'model' }, finishReason: 'MAX_TOKENS' }],
    });
    const controller = await started();
    await eventually(() => expect(controller.getState().notesRequest.includeTranscript).toBe(true));
    await controller.transcribe(kOlderPath, kOlderId);
    expect(controller.getState()).toMatchObject({
      view: 'results',
      notes: { ...kNotes, transcript: [{ start: '00:00', speaker: 'Ana', text: 'Hi.' }] },
      notesNotice: 'The transcript was cut short',
    });
    await eventually(() => expect(controller.getState().notesNotice).toBe('The transcript was cut short\nNotes not saved: disk full'));
  });

  test('a change made while the file is read is not undone by what the file held', async () => {
    const load = deferred<unknown>();
    bridge.files.set(kSettingsFile, JSON.stringify({ notes_language: 'fr' }));
    bridge.handlers.set('shell:store_load', async () => {
      await load.promise;
      return JSON.parse(bridge.files.get(kSettingsFile)!) as unknown;
    });
    const controller = createWorkflowController(clock.deps());
    controller.start();
    const change = controller.onNotesRequestChange({ notesLanguage: 'es' });
    load.resolve(null);
    await change;
    await eventually(() => expect(bridge.file(kSettingsFile)).toEqual({ notes_language: 'es' }));
    expect(controller.getState().notesRequest.notesLanguage).toBe('es');
  });
});

describe('helpers', () => {
  const idle: WorkflowState = { ...kInitialState, lastRecordingPath: kPath, errorMessage: 'x', isLoading: false };

  test.each([
    { name: 'error, idle and a path', state: idle, expected: true },
    { name: 'no error', state: { ...idle, errorMessage: null }, expected: false },
    { name: 'not idle', state: { ...idle, status: 'summarizing' as const }, expected: false },
    { name: 'no path', state: { ...idle, lastRecordingPath: null }, expected: false },
  ])('canRetry with $name is $expected', ({ state, expected }) => {
    expect(canRetry(state)).toBe(expected);
  });

  test.each([
    { failure: 'Not currently recording', text: 'Not currently recording' },
    { failure: new TypeError('Load failed'), text: 'Load failed' },
    { failure: { message: 'from an object' }, text: 'from an object' },
    { failure: 42, text: '42' },
    { failure: null, text: 'null' },
  ])('failureText($failure) is $text', ({ failure, text }) => {
    expect(failureText(failure)).toBe(text);
  });
});

describe('notes kept beside the recordings', () => {
  const kSavedText = notesToJson(kNotes);

  async function summarized(): Promise<WorkflowController> {
    const controller = await started();
    await controller.toggleRecording();
    await controller.toggleRecording();
    await eventually(() => expect(bridge.notes.get(kId)).toBe(kSavedText));
    return controller;
  }

  test('a successful summarization saves the JSON export beside the recording, then lists it', async () => {
    const controller = await summarized();
    expect(bridge.callsOf('save_notes')).toEqual([{ id: kId, notes: kSavedText }]);
    await eventually(() => expect(controller.getState().savedNotes).toEqual({ [kId]: { notes: kNotes } }));
    expect(controller.getState().notesNotice).toBeNull();
  });

  test('saved notes open in the notes view without a request to Gemini', async () => {
    bridge.notes.set(kId, kSavedText);
    const controller = await started();
    await eventually(() => expect(controller.getState().savedNotes[kId]).toBeDefined());
    controller.openSavedNotes(kId);
    expect(controller.getState()).toMatchObject({ view: 'results', notes: kNotes, status: 'idle' });
    expect(server.requests).toHaveLength(0);
    expect(bridge.callsOf('read_audio_file')).toEqual([]);
    expect(notesToJson(controller.getState().notes!)).toBe(kSavedText);
  });

  test('unreadable notes keep their reason and open nothing', async () => {
    bridge.handlers.set('list_notes', () => [{ path: kPath, id: kId, notes: '{"title": 1}' }]);
    const controller = await started();
    await eventually(() => expect(controller.getState().savedNotes[kId]).toBeDefined());
    expect(controller.getState().savedNotes[kId]).toEqual({
      problem: "The notes file does not have the shape of meeting notes: 'attendees' is missing",
    });
    controller.openSavedNotes(kId);
    expect(controller.getState().view).toBe('recorder');
  });

  test('a failed summarization saves nothing, so earlier notes stay', async () => {
    bridge.notes.set(kId, 'earlier');
    server.answer = jsonAnswer({ error: { code: 500, message: 'boom', status: 'INTERNAL' } }, 500);
    const controller = await started();
    await controller.transcribe(kPath, kId);
    expect(controller.getState().errorMessage).not.toBeNull();
    expect(bridge.callsOf('save_notes')).toEqual([]);
    expect(bridge.notes.get(kId)).toBe('earlier');
  });

  test('a cancelled summarization saves nothing, so earlier notes stay', async () => {
    bridge.notes.set(kId, 'earlier');
    server.answer = { ...notesAnswer(kNotes), delayMs: 60_000 };
    const controller = await started();
    const transcribing = controller.transcribe(kPath, kId);
    await eventually(() => expect(server.requests).toHaveLength(1));
    controller.cancelSummarizing();
    await transcribing;
    expect(controller.getState()).toMatchObject({ status: 'idle', errorMessage: kSummarizingCancelledMessage });
    expect(bridge.callsOf('save_notes')).toEqual([]);
    expect(bridge.notes.get(kId)).toBe('earlier');
  });

  test('notes that cannot be saved stay on screen with a line saying so', async () => {
    bridge.failures.set('save_notes', 'Failed to save the notes: rename: No space left on device');
    const controller = await started();
    await controller.transcribe(kPath, kId);
    await eventually(() =>
      expect(controller.getState().notesNotice).toBe(
        'Notes not saved: Failed to save the notes: rename: No space left on device',
      ),
    );
    expect(controller.getState()).toMatchObject({ view: 'results', notes: kNotes, errorMessage: null });
    expect(consoleError).toHaveBeenCalledWith('Failed to save notes:', expect.any(String));
    controller.onNewRecording();
    expect(controller.getState().notesNotice).toBeNull();
  });

  test('with a notes folder chosen, the notes are also written there as Markdown', async () => {
    bridge.files.set(kSettingsFile, JSON.stringify({ notes_folder: '/home/u/Notes' }));
    bridge.handlers.set('export_notes', (args) => `${args.folder as string}/${args.name as string}.md`);
    const controller = await started();
    await eventually(() => expect(controller.getState().notesFolder).toBe('/home/u/Notes'));
    await controller.transcribe(kPath, kId);
    await eventually(() => expect(bridge.callsOf('export_notes')).toHaveLength(1));
    const date = new Date(Date.UTC(2025, 2, 7, 9, 5, 0));
    expect(bridge.callsOf('export_notes')[0]).toEqual({
      folder: '/home/u/Notes',
      name: '2025-03-07 09-05 Weekly sync',
      text: markdownFile(kNotes, date, kPath),
    });
    expect(controller.getState().notesNotice).toBeNull();
  });

  test('a failed export shows once with the notes and does not fail the summarization', async () => {
    bridge.files.set(kSettingsFile, JSON.stringify({ notes_folder: '/gone' }));
    bridge.failures.set('export_notes', "Not a folder for notes: '/gone'");
    const controller = await started();
    await eventually(() => expect(controller.getState().notesFolder).toBe('/gone'));
    await controller.transcribe(kPath, kId);
    await eventually(() =>
      expect(controller.getState().notesNotice).toBe("Markdown not saved: Not a folder for notes: '/gone'"),
    );
    expect(controller.getState()).toMatchObject({ view: 'results', errorMessage: null });
    expect(bridge.notes.get(kId)).toBe(kSavedText);
    controller.onNewRecording();
    bridge.notes.set(kId, kSavedText);
    await eventually(() => expect(controller.getState().savedNotes[kId]).toBeDefined());
    controller.openSavedNotes(kId);
    expect(controller.getState().notesNotice).toBeNull();
  });

  test('choosing a folder stores it; cancelling the picker keeps the old one; Stop removes it', async () => {
    const picks: (string | null)[] = ['/home/u/Notes', null];
    bridge.handlers.set('shell:pick_folder', () => picks.shift());
    const controller = await started();
    await controller.chooseNotesFolder();
    expect(controller.getState().notesFolder).toBe('/home/u/Notes');
    expect(bridge.file(kSettingsFile)).toEqual({ notes_folder: '/home/u/Notes' });
    await controller.chooseNotesFolder();
    expect(controller.getState().notesFolder).toBe('/home/u/Notes');
    await controller.clearNotesFolder();
    expect(controller.getState().notesFolder).toBeNull();
    expect(bridge.file(kSettingsFile)).toEqual({});
  });
});

describe('importing a recording', () => {
  const kImported: RecordingInfo = {
    name: 'corvana_20240102_030405.wav',
    path: '/home/u/Documents/Corvana/corvana_20240102_030405.wav',
    size_bytes: 96044,
    modified: '2025-03-08 10:00',
    id: 'corvana_20240102_030405.wav',
    started_at: Date.UTC(2024, 0, 2, 3, 4, 5) / 1000,
  };

  test('the chosen file is imported and listed at once, ahead of the next listing, with the list opened', async () => {
    bridge.handlers.set('shell:pick_audio_file', () => '/home/u/Music/call.m4a');
    const answer = deferred<RecordingInfo>();
    bridge.handlers.set('import_recording', () => answer.promise);
    let listed = kRecordings;
    bridge.handlers.set('list_recordings', () => {
      listings += 1;
      return listed;
    });
    const controller = await started();
    const importing = controller.importRecording();
    await eventually(() => expect(controller.getState().importing).toBe(true));
    expect(bridge.callsOf('import_recording')).toEqual([{ path: '/home/u/Music/call.m4a' }]);
    listed = [kImported, ...kRecordings];
    answer.resolve(kImported);
    await importing;
    expect(controller.getState()).toMatchObject({ importing: false, importMessage: null, libraryExpanded: true });
    expect(controller.getState().recordings.map((info) => info.id)).toEqual([kImported.id, kId]);
    expect(controller.getState().library.entries.map((entry) => entry.info.id)).toEqual([kImported.id, kId]);
  });

  test.each([
    ['a refused file', 'import_recording', "Cannot import 'notes.mp3': it is not an audio file Corvana can read (WAV, FLAC, Ogg, MP3 or M4A)"],
    ['a chooser that failed', 'shell:pick_audio_file', 'The chosen file is not on this computer'],
  ])('%s shows its message until the next import, and the list stays as it was', async (_case, failing, message) => {
    bridge.handlers.set('shell:pick_audio_file', () => '/home/u/notes.mp3');
    bridge.failures.set(failing, message);
    const controller = await started();
    await controller.importRecording();
    expect(controller.getState()).toMatchObject({ importing: false, importMessage: message });
    expect(controller.getState().recordings).toEqual(kRecordings);
    bridge.failures.delete(failing);
    bridge.handlers.set('import_recording', () => kImported);
    await controller.importRecording();
    expect(controller.getState().importMessage).toBeNull();
  });

  test('a cancelled chooser imports nothing; a second press while importing is ignored', async () => {
    const picks: (string | null)[] = [null, '/home/u/a.flac', '/home/u/b.flac'];
    bridge.handlers.set('shell:pick_audio_file', () => picks.shift());
    const answer = deferred<RecordingInfo>();
    bridge.handlers.set('import_recording', () => answer.promise);
    const controller = await started();
    await controller.importRecording();
    expect(bridge.callsOf('import_recording')).toHaveLength(0);
    expect(controller.getState().importing).toBe(false);
    const first = controller.importRecording();
    await eventually(() => expect(controller.getState().importing).toBe(true));
    await controller.importRecording();
    answer.resolve(kImported);
    await first;
    expect(bridge.callsOf('import_recording')).toEqual([{ path: '/home/u/a.flac' }]);
  });
});

describe('the library kept while the page lives', () => {
  const notesReads = () => bridge.callsOf('list_notes').length;

  test('the notes are read once: opening the list again reloads the list alone', async () => {
    bridge.notes.set(kId, notesToJson(kNotes));
    const controller = await started();
    await eventually(() => expect(controller.getState().library.entries[0]?.saved).toEqual({ notes: kNotes }));
    const entry = controller.getState().library.entries[0];
    for (let i = 0; i < 3; i += 1) {
      controller.toggleLibrary();
      controller.toggleLibrary();
    }
    await eventually(() => expect(listings).toBe(4));
    expect(notesReads()).toBe(1);
    // An unchanged recording keeps its entry, search text and all.
    expect(controller.getState().library.entries[0]).toBe(entry);
  });

  test('notes just saved are in the index at once, without reading the notes again', async () => {
    const controller = await started();
    expect(controller.getState().library.entries[0]?.saved).toBeUndefined();
    await controller.transcribe(kPath, kId);
    await eventually(() => expect(controller.getState().library.entries[0]?.saved).toEqual({ notes: kNotes }));
    expect(controller.getState().library.entries[0]!.text).toContain('weekly sync');
    expect(notesReads()).toBe(1);
  });

  test('a recording that appears from elsewhere has its notes read; one this page made does not', async () => {
    const controller = await started();
    const made: RecordingInfo = {
      name: 'corvana_20250308_100000.wav',
      path: '/home/u/Documents/Corvana/corvana_20250308_100000.wav',
      size_bytes: 44,
      modified: '2025-03-08 10:00',
      id: 'corvana_20250308_100000.wav',
      started_at: Date.UTC(2025, 2, 8, 10, 0, 0) / 1000,
    };
    bridge.handlers.set('start_recording', () => made.path);
    bridge.handlers.set('list_recordings', () => [made, ...kRecordings]);
    await controller.toggleRecording();
    await controller.toggleRecording();
    await eventually(() => expect(controller.getState().recordings).toHaveLength(2));
    expect(notesReads()).toBe(1);

    const copied = { ...made, name: 'copied.wav', path: '/home/u/Documents/Corvana/copied.wav', id: 'copied.wav', started_at: null };
    bridge.notes.set(copied.id, notesToJson({ ...kNotes, title: 'Copied in' }));
    bridge.handlers.set('list_recordings', () => [copied, made, ...kRecordings]);
    controller.toggleLibrary();
    await eventually(() => expect(controller.getState().library.entries[0]?.saved).toMatchObject({ notes: { title: 'Copied in' } }));
    expect(notesReads()).toBe(2);
  });

  test('a recording made without a key is counted at once', async () => {
    bridge.credentials.clear();
    const made: RecordingInfo = { ...kRecordings[0]!, name: 'corvana_20250308_100000.wav', path: '/r/corvana_20250308_100000.wav' };
    const controller = await started();
    bridge.handlers.set('list_recordings', () => [made, ...kRecordings]);
    await controller.toggleRecording();
    await controller.toggleRecording();
    expect(controller.getState()).toMatchObject({ view: 'settings', errorMessage: kNoApiKeyMessage });
    await eventually(() => expect(controller.getState().library.entries.map((entry) => entry.info)).toEqual([made, ...kRecordings]));
  });

  test("a large library has the page's garbage collected once it is indexed; a small one does not", async () => {
    const many = Array.from({ length: 1000 }, (_, i): RecordingInfo => ({ ...kRecordings[0]!, name: `r${i}.wav`, path: `/r/r${i}.wav` }));
    bridge.handlers.set('list_recordings', () => many);
    const controller = createWorkflowController(clock.deps());
    controller.start();
    await eventually(() => expect(bridge.callsOf('shell:collect_page_garbage')).toHaveLength(1));
    expect(controller.getState().library.entries).toHaveLength(1000);
    const order = bridge.calls.map((call) => call.name);
    expect(order.indexOf('shell:collect_page_garbage')).toBeGreaterThan(order.lastIndexOf('list_notes'));

    bridge.calls.length = 0;
    bridge.handlers.set('list_recordings', () => kRecordings);
    const small = createWorkflowController(clock.deps());
    small.start();
    await eventually(() => expect(small.getState().library.entries).toHaveLength(1));
    await eventually(() => expect(bridge.callsOf('list_notes')).toHaveLength(1));
    expect(bridge.callsOf('shell:collect_page_garbage')).toEqual([]);
  });

  test('a delete takes the entry out of the index', async () => {
    bridge.handlers.set('trash_recording', () => null);
    const controller = await started();
    bridge.handlers.set('list_recordings', () => []);
    controller.requestDelete(kPath);
    await controller.confirmDelete();
    expect(controller.getState().library.entries).toEqual([]);
  });
});

describe('deleting a recording', () => {
  test('asks first, then moves it to the trash and reloads the list', async () => {
    const trashed: string[] = [];
    bridge.handlers.set('trash_recording', (args) => {
      trashed.push(args.id as string);
      return null;
    });
    const controller = await started();
    controller.requestDelete(kId);
    expect(controller.getState().pendingDelete).toBe(kId);
    controller.cancelDelete();
    expect(controller.getState().pendingDelete).toBeNull();
    expect(trashed).toEqual([]);

    controller.requestDelete(kId);
    await controller.confirmDelete();
    expect(trashed).toEqual([kId]);
    expect(controller.getState().pendingDelete).toBeNull();
    expect(listings).toBe(2);
  });

  test('a refusal is shown in the library and the row stays', async () => {
    bridge.failures.set('trash_recording', 'Cannot delete a recording while it is being recorded');
    const controller = await started();
    controller.requestDelete(kId);
    await controller.confirmDelete();
    expect(controller.getState()).toMatchObject({
      libraryMessage: 'Cannot delete a recording while it is being recorded',
      recordings: kRecordings,
    });
  });

  test('nothing is deleted while recording or summarizing', async () => {
    const controller = await started();
    controller.requestDelete(kId);
    await controller.toggleRecording();
    await controller.confirmDelete();
    expect(bridge.callsOf('trash_recording')).toEqual([]);
    expect(controller.getState().libraryMessage).toBe(kBusyDeleteMessage);
    controller.requestDelete(kId);
    expect(controller.getState().pendingDelete).toBeNull();
  });
});

describe('names for speakers', () => {
  const kLabelled = {
    ...kNotes,
    attendees: ['Speaker 1', 'Speaker 2'],
    action_items: [{ task: 'Ship', assignee: 'Speaker 2', priority: 'high' }],
    transcript: [{ start: '00:01', speaker: 'Speaker 1', text: 'Hello' }],
  };

  test('a name is kept in the notes file of the notes on screen and shown in the saved list', async () => {
    server.answer = notesAnswer(kLabelled);
    const controller = await started();
    await controller.transcribe(kPath, kId);
    expect(controller.getState().notesId).toBe(kId);
    await controller.nameSpeaker('Speaker 2', 'Eli');
    const named = { ...kLabelled, speaker_names: { 'Speaker 2': 'Eli' } };
    expect(bridge.notes.get(kId)).toBe(notesFileText(named));
    expect(controller.getState().notes).toEqual(named);
    expect(controller.getState().savedNotes[kId]).toEqual({ notes: named });
  });

  test('a failed save says so beside the notes, which keep the name', async () => {
    server.answer = notesAnswer(kLabelled);
    const controller = await started();
    await controller.transcribe(kPath, kId);
    await eventually(() => expect(bridge.callsOf('save_notes')).toHaveLength(1));
    bridge.handlers.set('save_notes', () => {
      throw 'Failed to write file: No space left on device';
    });
    await controller.nameSpeaker('Speaker 1', 'Dana');
    expect(controller.getState().notes!.speaker_names).toEqual({ 'Speaker 1': 'Dana' });
    expect(controller.getState().notesNotice).toBe('Notes not saved: Failed to write file: No space left on device');
  });

  test('a later Transcribe keeps the names whose labels it uses again', async () => {
    bridge.notes.set(kId, notesFileText({ ...kLabelled, speaker_names: { 'Speaker 1': 'Dana', 'Speaker 3': 'Flo' } }));
    server.answer = notesAnswer(kLabelled);
    const controller = await started();
    await eventually(() => expect(controller.getState().savedNotes[kId]).toBeDefined());
    await controller.transcribe(kPath, kId);
    const kept = { ...kLabelled, speaker_names: { 'Speaker 1': 'Dana' } };
    expect(controller.getState().notes).toEqual(kept);
    await eventually(() => expect(bridge.notes.get(kId)).toBe(notesFileText(kept)));
  });

  test('opening saved notes plays and names against their own recording', async () => {
    bridge.notes.set(kId, notesFileText(kLabelled));
    const controller = await started();
    await eventually(() => expect(controller.getState().savedNotes[kId]).toBeDefined());
    controller.openSavedNotes(kId);
    expect(controller.getState().notesId).toBe(kId);
    controller.onNewRecording();
    expect(controller.getState().notesId).toBeNull();
  });
});

describe('deleting old recordings', () => {
  test('at start the chosen age is swept, the library says how many moved and is listed again', async () => {
    writeRetention({ delete_recordings_after_days: 30 });
    bridge.handlers.set('trash_old_recordings', () => ({ moved_count: 3, moved: [kOlderPath], failed: [] }));
    const controller = createWorkflowController(clock.deps());
    controller.start();
    await eventually(() =>
      expect(controller.getState().libraryMessage).toBe('3 recordings older than 30 days were moved to the trash'),
    );
    expect(bridge.callsOf('trash_old_recordings')).toEqual([{ days: 30, notes: false, keep: [] }]);
    expect(controller.getState().retention).toEqual({ days: 30, withNotes: false });
    await eventually(() => expect(listings).toBe(2));
  });

  test('kept for good by default: nothing is asked; a change is written to the settings file', async () => {
    const controller = await started();
    await controller.onRetentionChange({ days: 90, withNotes: true });
    expect(bridge.callsOf('trash_old_recordings')).toEqual([]);
    expect(JSON.parse(bridge.files.get(kSettingsFile)!)).toMatchObject({
      delete_recordings_after_days: 90,
      delete_recordings_notes_too: true,
    });
  });
});

function writeRetention(content: Record<string, unknown>): void {
  bridge.files.set(kSettingsFile, JSON.stringify(content));
}
