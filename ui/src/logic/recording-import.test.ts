import { beforeEach, describe, expect, test, vi } from 'vitest';
import { kInlineBodyBudget, wavInlineBytes } from './controller';
import { connectFileDrop } from './file-drop';
import { bridge, generateRequests, server, startedController as started, useHandOffHarness } from '../test-support/hand-off-harness';
import { buildRequestBody } from './gemini-client';
import type { RecordingInfo } from './native';
import { kSettingsFile } from './settings-store';

const kFolder = '/home/u/Documents/Corvana';
const kNotes = { title: 'Call', attendees: ['Ana'], summary: 'Done.', action_items: [], decisions: [] };
// The first bytes of an MP3 from lame, as Base64: an ID3 tag, then the first frame's header.
const kMp3 = Buffer.from([0x49, 0x44, 0x33, 0x04, 0, 0, 0, 0, 0, 0, 0xff, 0xfb, 0x90, 0x64]).toString('base64');
const kWav = 'UklGRiQAAABXQVZF';
const kMp3Id = 'corvana-recording-m1p2x3.mp3';

function entry(name: string): RecordingInfo {
  return { name, path: `${kFolder}/${name}`, size_bytes: 96044, modified: '2025-03-08 10:00', id: name, started_at: null };
}

useHandOffHarness(kNotes);

describe('an imported MP3 goes to Gemini as it is', { timeout: 30_000 }, () => {
  const kId = 'corvana_20250307_090502.wav';

  // The native side answers the kept original whenever the page asks for a copy.
  function importedMp3(): void {
    bridge.handlers.set('prepare_recording', (args) =>
      args.compressed_copy === undefined ? null : { id: kMp3Id, mime_type: 'audio/mp3', size_bytes: 14, copy: true },
    );
    bridge.handlers.set('read_audio_file', (args) => (args.id === kMp3Id ? kMp3 : kWav));
  }

  test('inline, with its own type and its own bytes', async () => {
    importedMp3();
    const controller = await started();
    await controller.transcribe(`${kFolder}/${kId}`, kId);

    expect(controller.getState()).toMatchObject({ view: 'results', notes: kNotes, errorMessage: null });
    const bodies = generateRequests().map((r) => r.body);
    expect(bodies).toEqual([buildRequestBody({ inlineData: { mimeType: 'audio/mp3', data: kMp3 } })]);
    const sent = JSON.parse(bodies[0]!) as { contents: { parts: { inlineData?: { mimeType: string; data: string } }[] }[] };
    expect(sent.contents[0]!.parts[0]!.inlineData).toEqual({ mimeType: 'audio/mp3', data: kMp3 });
    expect([...Buffer.from(sent.contents[0]!.parts[0]!.inlineData!.data, 'base64')]).toEqual([...Buffer.from(kMp3, 'base64')]);
    await vi.waitFor(() => expect(bridge.callsOf('discard_prepared_recording')).toEqual([{ id: kMp3Id }]));
  });

  test('a service that refuses audio/mp3 gets the WAV at once, and later summaries ask for no copy', async () => {
    importedMp3();
    server.refusedMimeTypes.add('audio/mp3');
    const controller = await started();
    await controller.transcribe(`${kFolder}/${kId}`, kId);

    expect(controller.getState()).toMatchObject({ view: 'results', notes: kNotes, errorMessage: null });
    expect(generateRequests().map((r) => r.body)).toEqual([
      buildRequestBody({ inlineData: { mimeType: 'audio/mp3', data: kMp3 } }),
      buildRequestBody({ inlineData: { mimeType: 'audio/wav', data: kWav } }),
    ]);
    const budget = wavInlineBytes(kInlineBodyBudget);
    expect(bridge.callsOf('prepare_recording')).toEqual([
      { id: kId, inline_bytes: budget, compressed_copy: 'beyond_inline' },
      { id: kId, inline_bytes: budget },
    ]);
    expect(bridge.file(kSettingsFile)).toEqual({ compressed_audio_refused: true });
  });
});

describe('files dropped on the window', () => {
  const kRefusal = "Cannot import 'notes.txt': it is not an audio file Corvana can read (WAV, FLAC, Ogg, MP3 or M4A)";
  const imported: Record<string, RecordingInfo> = {
    '/home/u/a.mp3': entry('corvana_20250101_100000.wav'),
    '/home/u/b.flac': entry('corvana_20250102_100000.wav'),
  };

  // As the folder would: each import is listed from then on, newest first.
  let folder: RecordingInfo[] = [];
  // As the native side keeps them: dropped paths wait until taken, each once.
  let dropped: string[] = [];
  const dropFiles = (...paths: string[]): void => {
    dropped.push(...paths);
    bridge.emit('files_dropped', {});
  };
  beforeEach(() => {
    folder = [];
    dropped = [];
    bridge.handlers.set('list_recordings', () => folder);
    bridge.handlers.set('shell:take_dropped_files', () => dropped.splice(0));
  });
  const into = (info: RecordingInfo): RecordingInfo => {
    folder = [info, ...folder];
    return info;
  };

  function importer(): void {
    bridge.handlers.set('import_recording', (args) => {
      const info = imported[args.path as string];
      if (info === undefined) throw new Error(kRefusal);
      return into(info);
    });
  }

  test('show the drop target while dragged over, and each file is imported as a chosen one is', async () => {
    importer();
    const controller = await started();
    const drop = connectFileDrop(controller.importFiles);
    const seen: boolean[] = [];
    drop.subscribe(() => seen.push(drop.getOver()));

    bridge.emit('file_drag', { over: true });
    expect(drop.getOver()).toBe(true);
    bridge.emit('file_drag', { over: false });
    dropFiles('/home/u/a.mp3', '/home/u/notes.txt', '/home/u/b.flac');

    await vi.waitFor(() => expect(bridge.callsOf('import_recording')).toHaveLength(3));
    await vi.waitFor(() => expect(controller.getState().importing).toBe(false));
    expect(seen).toEqual([true, false]);
    expect(bridge.callsOf('import_recording')).toEqual([
      { path: '/home/u/a.mp3' },
      { path: '/home/u/notes.txt' },
      { path: '/home/u/b.flac' },
    ]);
    expect(controller.getState()).toMatchObject({ importMessage: kRefusal, libraryExpanded: true });
    expect(controller.getState().recordings.map((info) => info.id)).toEqual([
      'corvana_20250102_100000.wav',
      'corvana_20250101_100000.wav',
    ]);
    drop.stop();
  });

  test('a drop while an import runs waits for it, and a drop of nothing to take imports nothing', async () => {
    let release!: () => void;
    const held = new Promise<void>((resolve) => (release = resolve));
    bridge.handlers.set('import_recording', async (args) => {
      if (args.path === '/home/u/a.mp3') await held;
      return into(imported[args.path as string]!);
    });
    const controller = await started();
    const drop = connectFileDrop(controller.importFiles);

    dropFiles('/home/u/a.mp3');
    await vi.waitFor(() => expect(controller.getState().importing).toBe(true));
    dropFiles('/home/u/b.flac');
    await vi.waitFor(() => expect(dropped).toEqual([]));
    expect(bridge.callsOf('import_recording')).toEqual([{ path: '/home/u/a.mp3' }]);
    release();
    await vi.waitFor(() => expect(bridge.callsOf('import_recording')).toHaveLength(2));
    await vi.waitFor(() => expect(controller.getState().importing).toBe(false));
    expect(controller.getState().importMessage).toBeNull();
    expect(controller.getState().recordings).toHaveLength(2);

    const takes = bridge.callsOf('shell:take_dropped_files').length;
    bridge.emit('files_dropped', {});
    await vi.waitFor(() => expect(bridge.callsOf('shell:take_dropped_files')).toHaveLength(takes + 1));
    expect(bridge.callsOf('import_recording')).toHaveLength(2);
    drop.stop();
  });
});
