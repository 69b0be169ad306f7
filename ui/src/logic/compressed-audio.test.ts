import { describe, expect, test, vi } from 'vitest';
import { compressedCopyUse, refusesCompressedAudio } from './compressed-audio';
import { kInlineBodyBudget, wavInlineBytes, type WorkflowController } from './controller';
import { bridge, generateRequests, server, startedController, useHandOffHarness } from '../test-support/hand-off-harness';
import {
  GeminiApiError,
  GeminiCancelledError,
  GeminiConnectionError,
  GeminiPayloadTooLargeError,
  MeetingSummarizer,
  buildRequestBody,
  kUploadChunkBytes,
} from './gemini-client';
import type { NotesRequestSettings } from './notes-request';
import { kSettingsFile } from './settings-store';

const kPath = '/home/u/Documents/Corvana/corvana_20250301_080000.wav';
const kId = 'corvana_20250301_080000.wav';
const kOggId = 'corvana-recording-o1p2u3.ogg';
const kFlacId = 'corvana-recording-a1b2c3.flac';
// The first bytes of each kind of file, as Base64: "RIFF$…WAVE", "OggS", "fLaC".
const kWav = 'UklGRiQAAABXQVZF';
const kOgg = 'T2dnUw==';
const kFlac = 'ZkxhQw==';
const kNotes = { title: 'Weekly sync', attendees: ['Ana'], summary: 'Done.', action_items: [], decisions: [] };
const kRefusal = '{"error":{"code":400,"message":"Unsupported MIME type: audio/ogg","status":"INVALID_ARGUMENT"}}';
// A small budget keeps the uploads cheap; kOggBytes lies beyond it.
const kBudget = 64 * 1024;
const kOggBytes = kUploadChunkBytes + 4096;

useHandOffHarness(kNotes);

interface Recording {
  fits: boolean;
  usableCopy: boolean;
  oggBytes?: number;
}

// The native side as prepare_recording answers: the copy where the page asks for it and it stands
// in for the WAV, else nothing for a WAV that fits and FLAC beyond. Each file reads as its own kind.
function recording({ fits, usableCopy, oggBytes = 4 }: Recording): void {
  bridge.handlers.set('prepare_recording', (args) => {
    const use = args.compressed_copy;
    if (usableCopy && (use === 'always' || (use === 'beyond_inline' && !fits))) {
      return { id: kOggId, mime_type: 'audio/ogg', size_bytes: oggBytes, copy: true };
    }
    return fits ? null : { id: kFlacId, mime_type: 'audio/flac', size_bytes: 4, copy: false };
  });
  bridge.handlers.set('read_audio_file', (args) => (args.id === kOggId ? kOgg : args.id === kFlacId ? kFlac : kWav));
  bridge.handlers.set('read_audio_piece', (args) => {
    const length = Math.max(0, Math.min(args.length as number, oggBytes - (args.offset as number)));
    return Buffer.alloc(length, 0x4f).toString('base64');
  });
}

// The uploads' pauses pass at once here.
const instantSummarizer = (apiKey: string, request: NotesRequestSettings): MeetingSummarizer =>
  new MeetingSummarizer(apiKey, {
    request,
    pause: (_ms, signal) => (signal?.aborted ? Promise.reject(new GeminiCancelledError()) : Promise.resolve()),
  });

const started = (inlineBodyBudget = kInlineBodyBudget): Promise<WorkflowController> =>
  startedController({ inlineBodyBudget, createSummarizer: instantSummarizer });

const inlineBody = (mimeType: string, data: string): string => buildRequestBody({ inlineData: { mimeType, data } });

describe('which audio goes', { timeout: 30_000 }, () => {
  type Sent = 'wav' | 'ogg' | 'flac';
  const kBodies: Record<Sent, string> = {
    wav: inlineBody('audio/wav', kWav),
    ogg: inlineBody('audio/ogg', kOgg),
    flac: inlineBody('audio/flac', kFlac),
  };
  // fits inline as WAV, setting on, usable copy, refusal remembered → what the page asks, what goes.
  test.each([
    [true, false, true, false, 'beyond_inline', 'wav'],
    [true, false, false, false, 'beyond_inline', 'wav'],
    [true, true, true, false, 'always', 'ogg'],
    [true, true, false, false, 'always', 'wav'],
    [false, false, true, false, 'beyond_inline', 'ogg'],
    [false, false, false, false, 'beyond_inline', 'flac'],
    [false, true, true, false, 'always', 'ogg'],
    [false, true, false, false, 'always', 'flac'],
    [true, false, true, true, undefined, 'wav'],
    [true, false, false, true, undefined, 'wav'],
    [true, true, true, true, undefined, 'wav'],
    [true, true, false, true, undefined, 'wav'],
    [false, false, true, true, undefined, 'flac'],
    [false, false, false, true, undefined, 'flac'],
    [false, true, true, true, undefined, 'flac'],
    [false, true, false, true, undefined, 'flac'],
  ] as const)(
    'fits %s, setting %s, usable copy %s, refused before %s: asks for %s and sends the %s',
    async (fits, setting, usableCopy, refused, use, sent: Sent) => {
      bridge.files.set(
        kSettingsFile,
        JSON.stringify({ ...(setting ? { send_compressed_audio: true } : {}), ...(refused ? { compressed_audio_refused: true } : {}) }),
      );
      recording({ fits, usableCopy });
      const controller = await started();
      await vi.waitFor(() => expect(controller.getState().sendCompressedAudio).toBe(setting));
      await controller.transcribe(kPath, kId);

      const budget = wavInlineBytes(kInlineBodyBudget);
      expect(bridge.callsOf('prepare_recording')).toEqual([
        use === undefined ? { id: kId, inline_bytes: budget } : { id: kId, inline_bytes: budget, compressed_copy: use },
      ]);
      expect(generateRequests().map((r) => r.body)).toEqual([kBodies[sent]]);
      expect(controller.getState()).toMatchObject({ view: 'results', notes: kNotes, errorMessage: null });
      const prepared = { wav: [], ogg: [{ id: kOggId }], flac: [{ id: kFlacId }] }[sent];
      await vi.waitFor(() => expect(bridge.callsOf('discard_prepared_recording')).toEqual(prepared));
    },
  );

  test('a copy beyond the inline budget is uploaded as audio/ogg and named by its file', async () => {
    recording({ fits: false, usableCopy: true, oggBytes: kOggBytes });
    const controller = await started(kBudget);
    await controller.transcribe(kPath, kId);
    expect(controller.getState()).toMatchObject({ view: 'results', notes: kNotes, errorMessage: null });
    const start = server.requests.find((r) => r.url.endsWith('/upload/v1beta/files'))!;
    expect(start.headers['x-goog-upload-header-content-type']).toBe('audio/ogg');
    const [uploaded] = [...server.files.values()];
    expect(uploaded!.file).toMatchObject({ mimeType: 'audio/ogg', displayName: kId });
    expect(Buffer.compare(uploaded!.bytes, Buffer.alloc(kOggBytes, 0x4f))).toBe(0);
    expect(generateRequests().map((r) => r.body)).toEqual([buildRequestBody({ fileData: { fileUri: uploaded!.file.uri, mimeType: 'audio/ogg' } })]);
    expect(bridge.callsOf('read_audio_file')).toEqual([]);
    await vi.waitFor(() => expect(uploaded!.deleted).toBe(true));
    await vi.waitFor(() => expect(bridge.callsOf('discard_prepared_recording')).toEqual([{ id: kOggId }]));
  });
});

describe('a service that refuses the compressed type', { timeout: 30_000 }, () => {
  // Once refused, the same recording goes the described way at once, and no later one tries Ogg.
  test.each([
    [true, 'wav', inlineBody('audio/wav', kWav)],
    [false, 'flac', inlineBody('audio/flac', kFlac)],
  ] as const)('fits %s: falls back to the %s unseen and remembers the refusal', async (fits, _kind, fallback) => {
    server.refusedMimeTypes.add('audio/ogg');
    bridge.files.set(kSettingsFile, JSON.stringify({ send_compressed_audio: true }));
    recording({ fits, usableCopy: true });
    const controller = await started();
    const errors = new Set<string | null>();
    controller.subscribe(() => errors.add(controller.getState().errorMessage));
    await controller.transcribe(kPath, kId);

    expect(controller.getState()).toMatchObject({ view: 'results', notes: kNotes, errorMessage: null });
    expect([...errors]).toEqual([null]);
    expect(generateRequests().map((r) => r.body)).toEqual([inlineBody('audio/ogg', kOgg), fallback]);
    const budget = wavInlineBytes(kInlineBodyBudget);
    expect(bridge.callsOf('prepare_recording')).toEqual([
      { id: kId, inline_bytes: budget, compressed_copy: 'always' },
      { id: kId, inline_bytes: budget },
    ]);
    expect(bridge.file(kSettingsFile)).toEqual({ send_compressed_audio: true, compressed_audio_refused: true });
    const discarded = fits ? [{ id: kOggId }] : [{ id: kOggId }, { id: kFlacId }];
    await vi.waitFor(() => expect(bridge.callsOf('discard_prepared_recording')).toEqual(discarded));

    server.requests.length = 0;
    await controller.transcribe(kPath, kId);
    expect(bridge.callsOf('prepare_recording').at(-1)).toEqual({ id: kId, inline_bytes: budget });
    expect(generateRequests().map((r) => r.body)).toEqual([fallback]);
  });

  test('refused at the upload, the FLAC goes instead', async () => {
    server.refusedMimeTypes.add('audio/ogg');
    recording({ fits: false, usableCopy: true, oggBytes: kOggBytes });
    const controller = await started(kBudget);
    await controller.transcribe(kPath, kId);
    expect(controller.getState()).toMatchObject({ view: 'results', notes: kNotes, errorMessage: null });
    const starts = server.requests.filter((r) => r.url.endsWith('/upload/v1beta/files'));
    expect(starts.map((r) => r.headers['x-goog-upload-header-content-type'])).toEqual(['audio/ogg']);
    expect(generateRequests().map((r) => r.body)).toEqual([inlineBody('audio/flac', kFlac)]);
    expect(bridge.file(kSettingsFile)).toEqual({ compressed_audio_refused: true });
  });

  test('another refusal of the copy is shown as it is, and nothing is remembered', async () => {
    server.answer = { status: 400, contentType: 'application/json', body: '{"error":{"code":400,"message":"API key not valid.","status":"INVALID_ARGUMENT"}}' };
    recording({ fits: false, usableCopy: true });
    const controller = await started();
    await controller.transcribe(kPath, kId);
    expect(controller.getState().errorMessage).toBe('{"error":{"code":400,"message":"API key not valid.","status":"INVALID_ARGUMENT"}}');
    expect(generateRequests()).toHaveLength(1);
    expect(bridge.callsOf('prepare_recording')).toHaveLength(1);
    expect(bridge.file(kSettingsFile)).toBeUndefined();
  });

  test('switching the setting on asks for the copy anew; switching it off leaves the default', async () => {
    bridge.files.set(kSettingsFile, JSON.stringify({ compressed_audio_refused: true, selected_device: 'USB Mic' }));
    const controller = await started();
    await controller.setSendCompressedAudio(true);
    expect(controller.getState().sendCompressedAudio).toBe(true);
    expect(bridge.file(kSettingsFile)).toEqual({ selected_device: 'USB Mic', send_compressed_audio: true });
    await controller.setSendCompressedAudio(false);
    expect(controller.getState().sendCompressedAudio).toBe(false);
    expect(bridge.file(kSettingsFile)).toEqual({ selected_device: 'USB Mic' });
  });

  // Only what the settings view writes counts; anything else reads as the default.
  test.each([
    [true, true],
    ['true', false],
    [1, false],
    [null, false],
    [{}, false],
  ])('send_compressed_audio %j reads as %s', async (value, on) => {
    bridge.files.set(kSettingsFile, JSON.stringify({ send_compressed_audio: value, compressed_audio_refused: 'yes' }));
    recording({ fits: true, usableCopy: true });
    const controller = await started();
    await controller.transcribe(kPath, kId);
    expect(controller.getState().sendCompressedAudio).toBe(on);
    expect(bridge.callsOf('prepare_recording')[0]!.compressed_copy).toBe(on ? 'always' : 'beyond_inline');
  });
});

describe('the choice itself', () => {
  test.each([
    [false, false, 'beyond_inline'],
    [true, false, 'always'],
    [false, true, null],
    [true, true, null],
  ] as const)('setting %s, refused %s: %s', (setting, refused, use) => {
    expect(compressedCopyUse(setting, refused)).toBe(use);
  });

  test.each([
    [new GeminiApiError(kRefusal, 400), true],
    [new GeminiApiError('{"error":{"code":400,"message":"Invalid MIME type for this model","status":"INVALID_ARGUMENT"}}', 400), true],
    [new GeminiApiError('{"error":{"code":400,"message":"Opus audio is not supported","status":"INVALID_ARGUMENT"}}', 400), true],
    [new GeminiApiError('{"error":{"code":400,"message":"API key not valid.","status":"INVALID_ARGUMENT"}}', 400), false],
    [new GeminiApiError('{"error":{"code":500,"message":"Unsupported MIME type: audio/ogg","status":"INTERNAL"}}', 500), false],
    [new GeminiPayloadTooLargeError('Request payload size exceeds the limit: 20000 bytes. audio/ogg', 30_000), false],
    [new GeminiConnectionError('Unsupported MIME type: audio/ogg'), false],
    ['Unsupported MIME type: audio/ogg', false],
  ])('%s refuses the type: %s', (failure, refuses) => {
    expect(refusesCompressedAudio(failure)).toBe(refuses);
  });
});
