// The hand-off of a recording too long to go as WAV: encoded, uploaded, cleaned up.
import { afterEach, describe, expect, test, vi } from 'vitest';
import {
  kOlderPath,
  kOlderId,
  kAudio,
  kNotes,
  eventually,
  server,
  bridge,
  clock,
  consoleError,
  started,
  useControllerHarness,
} from '../../test-support/controller-harness';
import { GeminiCancelledError, MeetingSummarizer, kUploadChunkBytes, kUploadResumes, type Summarizer } from '../gemini-client';
import type { PreparedRecording } from '../native';
import { jsonAnswer, notesAnswer } from '../../test-support/gemini-test-server';
import type { NotesRequestSettings } from '../notes-request';
import { kApiKeyAccount, kSettingsFile } from '../settings-store';
import { createWorkflowController, type ControllerDeps, type WorkflowController } from '../controller';
import { canRetry, progressText } from './summarizing';
import { kInlineBodyBudget, summarizeRecording, wavInlineBytes, type HandOffDeps } from './handoff';

useControllerHarness();

// The audio part of a request the Gemini stand-in took.
function audioPartOf(body: string): unknown {
  return (JSON.parse(body) as { contents: { parts: unknown[] }[] }).contents[0]!.parts[0];
}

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
      { id: kOlderId, inline_bytes: wavInlineBytes(kInlineBodyBudget), compressed_copy: 'beyond_inline' },
    ]);
    expect(wavInlineBytes(kInlineBodyBudget)).toBe(71_237_712);
    expect(bridge.callsOf('read_audio_file')).toEqual([{ path: kOlderPath, id: kOlderId }]);
    expect(audioPartOf(server.requests[0]!.body)).toEqual({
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
    expect(audioPartOf(server.requests[0]!.body)).toEqual({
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
    expect(audioPartOf(generate.body)).toEqual({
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
      inline_bytes: wavInlineBytes(19_000),
      compressed_copy: 'beyond_inline',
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

describe('the hand-off on its own', () => {
  const kPrepared: PreparedRecording = { id: 'prepared-1', mime_type: 'audio/ogg', size_bytes: 1000 };
  const kRecording = { path: kOlderPath, id: kOlderId };

  // A recording prepared as an Ogg copy small enough to go inline, and a summarizer that answers
  // `summarizeAudio` as told.
  function handOffDeps(summarizeAudio: Summarizer['summarizeAudio'], overrides: Partial<HandOffDeps> = {}) {
    const discarded: string[] = [];
    const summarizer: Summarizer = {
      summarizeMeeting: () => Promise.reject(new Error('not sent as WAV')),
      summarizeAudio,
      uploadAudio: () => Promise.reject(new Error('not uploaded')),
      waitUntilActive: () => Promise.resolve(),
      deleteFile: () => Promise.resolve(),
    };
    const deps: HandOffDeps = {
      commands: {
        prepareRecording: () => Promise.resolve(kPrepared),
        readPreparedRecording: () => Promise.resolve(new Blob(['"T2dnUw=="'])),
        readAudioFile: () => Promise.reject(new Error('the WAV is not read')),
        readAudioPiece: () => Promise.reject(new Error('nothing is uploaded')),
        discardPreparedRecording: (id) => {
          discarded.push(id);
          return Promise.resolve();
        },
        collectPageGarbage: () => Promise.resolve(),
      },
      settings: {
        loadInlineBudget: () => Promise.resolve(null),
        saveInlineBudget: () => Promise.resolve(),
        loadCompressedAudioRefused: () => Promise.resolve(false),
        saveCompressedAudioRefused: () => Promise.resolve(),
        rememberUpload: () => Promise.resolve(),
        forgetUpload: () => Promise.resolve(),
      },
      inlineBodyBudget: kInlineBodyBudget,
      sendCompressedAudio: () => Promise.resolve(true),
      keyRead: () => Promise.resolve(),
      summarizer: () => summarizer,
      onProgress: () => {},
      ...overrides,
    };
    return { deps, discarded };
  }

  test('answers the notes with what they lack, and removes the prepared copy', async () => {
    const { deps, discarded } = handOffDeps((_audio, _signal, onNotice) => {
      onNotice?.('The transcript was cut short');
      return Promise.resolve(kNotes);
    });
    const outcome = await summarizeRecording(kRecording, deps, new AbortController().signal);
    expect(outcome).toEqual({ kind: 'notes', notes: kNotes, notices: ['The transcript was cut short'] });
    expect(discarded).toEqual([kPrepared.id]);
  });

  test.each([
    { name: 'no key', expected: { kind: 'no-key' }, summarizer: () => null, abort: false },
    { name: 'a cancel before the key was read', expected: { kind: 'cancelled' }, summarizer: undefined, abort: true },
  ])('with $name nothing is sent, and the prepared copy is removed', async ({ expected, summarizer, abort }) => {
    const run = new AbortController();
    const sent = vi.fn(() => Promise.resolve(kNotes));
    const { deps, discarded } = handOffDeps(sent, {
      keyRead: () => {
        if (abort) run.abort();
        return Promise.resolve();
      },
      ...(summarizer === undefined ? {} : { summarizer }),
    });
    expect(await summarizeRecording(kRecording, deps, run.signal)).toEqual(expected);
    expect(sent).not.toHaveBeenCalled();
    expect(discarded).toEqual([kPrepared.id]);
  });

  test('a failure is answered as it came, not thrown; one after a cancel is the cancel', async () => {
    const refusal = new Error('overloaded');
    const { deps } = handOffDeps(() => Promise.reject(refusal));
    expect(await summarizeRecording(kRecording, deps, new AbortController().signal)).toEqual({ kind: 'failed', failure: refusal });

    const run = new AbortController();
    const cancelled = handOffDeps(() => {
      run.abort();
      return Promise.reject(refusal);
    });
    expect(await summarizeRecording(kRecording, cancelled.deps, run.signal)).toEqual({ kind: 'cancelled' });
  });
});
