import { afterEach, describe, expect, test } from 'vitest';
import { FakeBridge, fakeBridgeScript, kFakeRecordingsFolder, recordingEntry, recordingName } from './fake-bridge';

afterEach(() => {
  FakeBridge.uninstall();
  delete (window as unknown as { __fake?: unknown }).__fake;
});

describe('recording names', () => {
  test.each([
    [new Date('2025-03-07T09:05:02Z'), 1, 'corvana_20250307_090502.wav'],
    [new Date('2025-12-31T23:59:59Z'), 1, 'corvana_20251231_235959.wav'],
    [new Date('2026-01-01T00:00:00Z'), 1, 'corvana_20260101_000000.wav'],
    [new Date('2025-12-31T23:59:59.900Z'), 3, 'corvana_20251231_235959_3.wav'],
  ])('%s, number %i, is named %s', (startedAt, number, name) => {
    expect(recordingName(startedAt, number)).toBe(name);
  });

  test('an entry is listed as the library lists a recording the recorder made', () => {
    expect(recordingEntry(new Date('2025-03-07T09:05:02Z'), { sizeBytes: 1536 })).toEqual({
      name: 'corvana_20250307_090502.wav',
      path: `${kFakeRecordingsFolder}/corvana_20250307_090502.wav`,
      size_bytes: 1536,
      modified: '2025-03-07 09:05',
      id: 'corvana_20250307_090502.wav',
      started_at: Date.UTC(2025, 2, 7, 9, 5, 2) / 1000,
    });
  });
});

describe('answers given as data', () => {
  test('a value, a failure with its code or internal, and a held call settled by its release', async () => {
    const bridge = new FakeBridge()
      .answerAll({ is_recording: { result: true }, stop_recording: { error: 'No recording', code: 'not_recording' }, save_notes: { error: 'Lost' } })
      .answer('read_audio_file', { defer: true })
      .install();
    await expect(window.__corvana!.invoke('is_recording')).resolves.toBe(true);
    await expect(window.__corvana!.invoke('stop_recording')).rejects.toMatchObject({ code: 'not_recording', message: 'No recording' });
    await expect(window.__corvana!.invoke('save_notes', { id: 'a.wav', notes: '{}' })).rejects.toMatchObject({ code: 'internal' });
    const held = window.__corvana!.invoke('read_audio_file', { path: '/p' });
    await Promise.resolve();
    bridge.release('read_audio_file', { result: 'UklG' });
    await expect(held).resolves.toBe('UklG');
    expect(() => bridge.release('read_audio_file', { result: null })).toThrow('No held call of read_audio_file');
    expect(bridge.calls.map((call) => call.name)).toEqual(['is_recording', 'stop_recording', 'save_notes', 'read_audio_file']);
  });

  test('an answer given as data comes before the fake\'s own behaviour, a handler before both', async () => {
    const bridge = new FakeBridge().answer('shell:store_load', { result: { a: 1 } }).install();
    bridge.files.set('corvana-settings.json', '{"b":2}');
    await expect(window.__corvana!.invoke('shell:store_load', { file: 'corvana-settings.json' })).resolves.toEqual({ a: 1 });
    bridge.handlers.set('shell:store_load', () => ({ c: 3 }));
    await expect(window.__corvana!.invoke('shell:store_load', { file: 'corvana-settings.json' })).resolves.toEqual({ c: 3 });
  });

  test('as a page script, the fake installs itself with its answers and needs nothing from outside', async () => {
    // eslint-disable-next-line @typescript-eslint/no-implied-eval, @typescript-eslint/no-unsafe-call -- the script runs from its text, as the page takes it
    new Function(fakeBridgeScript({ recordings_folder: { result: '/data/Corvana' } }))();
    await expect(window.__corvana!.invoke('recordings_folder')).resolves.toBe('/data/Corvana');
    await window.__corvana!.invoke('save_notes', { id: 'corvana_20250307_090502.wav', notes: '{}' });
    await expect(window.__corvana!.invoke('list_notes')).resolves.toEqual([
      { path: `${kFakeRecordingsFolder}/corvana_20250307_090502.wav`, id: 'corvana_20250307_090502.wav', notes: '{}' },
    ]);
    await expect(window.__corvana!.invoke('no_such_command')).rejects.toMatchObject({ code: 'unknown_command' });
    const fake = (window as unknown as { __fake: FakeBridge }).__fake;
    expect(fake.callsOf('save_notes')).toEqual([{ id: 'corvana_20250307_090502.wav', notes: '{}' }]);
  });
});
