// A summary as the store runs it: failures and their retry, a cancel, and a recording without a key.
import { describe, expect, test } from 'vitest';
import {
  kPath,
  kOlderPath,
  kId,
  kOlderId,
  kAudio,
  kNotes,
  deferred,
  eventually,
  server,
  bridge,
  consoleError,
  listings,
  started,
  statusTrail,
  useControllerHarness,
} from '../../test-support/controller-harness';
import { jsonAnswer, notesAnswer } from '../../test-support/gemini-test-server';
import { kApiKeyAccount } from '../settings-store';
import { canRetry, kNoApiKeyMessage, kSummarizingCancelledMessage } from './summarizing';
import { kInitialState, type WorkflowState } from './workflow-state';
import { failureText } from '../failure-text';

useControllerHarness();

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
    controller.closeNotes();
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
      // eslint-disable-next-line @typescript-eslint/only-throw-error -- the bridge fails with plain values, as the shell's does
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

    await controller.saveApiKey('  AIzaFresh \n');
    expect(controller.getState().apiKey).toBe('AIzaFresh');
    expect(bridge.credentials.get(kApiKeyAccount)).toBe('AIzaFresh');
    // The key answers the message at once; the recording that waited for it is still offered.
    expect(controller.getState()).toMatchObject({ errorMessage: null, keyArrived: true });
    controller.openRecorder();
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
    controller.openRecorder();
    controller.openSettings();
    expect(controller.getState()).toMatchObject({ view: 'settings', focusKeyField: false });
    controller.openRecorder();
    await controller.transcribe(kPath, kId);
    expect(controller.getState()).toMatchObject({ view: 'settings', focusKeyField: true, errorMessage: kNoApiKeyMessage });
    await controller.saveApiKey('AIzaFresh');
    await controller.retry();
    expect(controller.getState()).toMatchObject({ view: 'results', keyArrived: false });
    controller.closeNotes();
    expect(canRetry(controller.getState())).toBe(false);
  });

  test('a key saved with another error on screen leaves that error', async () => {
    const controller = await started();
    bridge.failures.set('start_recording', 'Already recording');
    await controller.toggleRecording();
    await controller.saveApiKey('AIzaOther');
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
});
