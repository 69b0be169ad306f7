import { afterEach, describe, expect, test } from 'vitest';
import { FakeBridge } from '../test-support/fake-bridge';
import * as native from './native';

afterEach(() => {
  FakeBridge.uninstall();
});

test.each([
  ['startRecording', () => native.startRecording('USB Mic'), 'start_recording', { deviceName: 'USB Mic' }],
  ['startRecording (default device)', () => native.startRecording(null), 'start_recording', { deviceName: null }],
  [
    'startRecording (with computer audio)',
    () => native.startRecording(null, true),
    'start_recording',
    { deviceName: null, include_system_audio: true },
  ],
  ['startRecording (without computer audio)', () => native.startRecording('Mic', false), 'start_recording', { deviceName: 'Mic' }],
  ['stopRecording', () => native.stopRecording(), 'stop_recording', {}],
  ['isRecording', () => native.isRecording(), 'is_recording', {}],
  ['getRecordingPath', () => native.getRecordingPath(), 'get_recording_path', {}],
  ['listRecordings', () => native.listRecordings(), 'list_recordings', {}],
  ['readAudioFile', () => native.readAudioFile('/r/a.wav'), 'read_audio_file', { path: '/r/a.wav' }],
  [
    'readAudioFile by id',
    () => native.readAudioFile('/r/\uFFFD.wav', 'bytes/e92e776176'),
    'read_audio_file',
    { path: '/r/\uFFFD.wav', id: 'bytes/e92e776176' },
  ],
  ['readPreparedRecording', () => native.readPreparedRecording('corvana-recording-a.flac'), 'read_audio_file', { id: 'corvana-recording-a.flac' }],
  ['readAudioPiece', () => native.readAudioPiece('p.flac', 1, 2), 'read_audio_piece', { id: 'p.flac', offset: 1, length: 2 }],
  ['discardPreparedRecording', () => native.discardPreparedRecording('p.flac'), 'discard_prepared_recording', { id: 'p.flac' }],
  ['saveNotes', () => native.saveNotes('a.wav', '{}'), 'save_notes', { id: 'a.wav', notes: '{}' }],
  ['trashRecording', () => native.trashRecording('a.wav'), 'trash_recording', { id: 'a.wav' }],
  ['recordingsFolder', () => native.recordingsFolder(), 'recordings_folder', {}],
  ['getInputDevices', () => native.getInputDevices(), 'get_input_devices', {}],
  ['storeLoad', () => native.storeLoad('s.json'), 'shell:store_load', { file: 's.json' }],
  ['storeSave', () => native.storeSave('s.json', { a: 1 }), 'shell:store_save', { file: 's.json', content: { a: 1 } }],
  ['credentialGet', () => native.credentialGet('acc'), 'shell:credential_get', { account: 'acc' }],
  ['credentialSet', () => native.credentialSet('acc', 'sec'), 'shell:credential_set', { account: 'acc', secret: 'sec' }],
  ['credentialDelete', () => native.credentialDelete('acc'), 'shell:credential_delete', { account: 'acc' }],
  ['startDragging', () => native.startDragging(), 'shell:window_start_dragging', {}],
  ['toggleMaximize', () => native.toggleMaximize(), 'shell:window_toggle_maximize', {}],
  ['collectPageGarbage', () => native.collectPageGarbage(), 'shell:collect_page_garbage', {}],
  ['openUrl', () => native.openUrl('https://aistudio.google.com/apikey'), 'shell:open_url', { url: 'https://aistudio.google.com/apikey' }],
  ['getStartAtLogin', () => native.getStartAtLogin(), 'shell:autostart_get', {}],
  ['setStartAtLogin', () => native.setStartAtLogin(true), 'shell:autostart_set', { enabled: true }],
  ['geminiBaseUrl', () => native.geminiBaseUrl(), 'shell:gemini_base_url', {}],
  ['getPlatform', () => native.getPlatform(), 'shell:platform', {}],
] as const)('%s calls %s', async (_label, call, name, args) => {
  const bridge = new FakeBridge().install();
  bridge.handlers.set(name, () => (name === 'list_recordings' || name === 'get_input_devices' ? [] : 'answer'));
  await call();
  expect(bridge.calls).toEqual([{ name, args }]);
});

test('answers pass through unchanged', async () => {
  const bridge = new FakeBridge().install();
  const list = [{ name: 'a.wav', path: '/r/a.wav', size_bytes: 44, modified: '2025-03-07 09:05', id: 'a.wav', started_at: null }];
  bridge.handlers.set('list_recordings', () => list);
  bridge.handlers.set('stop_recording', () => '/r/a.wav');
  await expect(native.listRecordings()).resolves.toEqual(list);
  await expect(native.stopRecording()).resolves.toBe('/r/a.wav');
});

test('command failures reject with the shell\u2019s plain text', async () => {
  const bridge = new FakeBridge().install();
  bridge.failures.set('stop_recording', 'Not currently recording');
  await expect(native.stopRecording()).rejects.toBe('Not currently recording');
});

test.each([
  ['macos', 'macos'],
  ['linux', 'linux'],
  ['plan9', 'linux'],
])('the platform answer %s reads as %s', async (answer, expected) => {
  new FakeBridge().install().handlers.set('shell:platform', () => answer);
  await expect(native.getPlatform()).resolves.toBe(expected);
});

test('without the bridge every call rejects with "Native bridge unavailable"', async () => {
  expect(native.isBridgeAvailable()).toBe(false);
  await expect(native.startRecording(null)).rejects.toThrow('Native bridge unavailable');
  await expect(native.getInputDevices()).rejects.toBeInstanceOf(native.BridgeUnavailableError);
});

describe('answers the views render are shape-checked', () => {
  const kShape = (command: string) => `The answer of ${command} does not have the expected shape: `;
  const entry = { name: 'a.wav', path: '/r/a.wav', size_bytes: 44, modified: '2025-03-07 09:05', id: 'a.wav', started_at: null };

  test.each([
    { name: 'a list of recordings', answer: [entry, { ...entry, name: 'b.wav' }], problem: null },
    { name: 'an empty list', answer: [], problem: null },
    { name: 'an object', answer: { entries: [] }, problem: 'it is not a list' },
    { name: 'null', answer: null, problem: 'it is not a list' },
    { name: 'a string entry', answer: [entry, 'b.wav'], problem: 'entry 2 is not an object' },
    { name: 'a missing path', answer: [{ ...entry, path: undefined }], problem: "'path' of entry 1 is not a string" },
    { name: 'a size as text', answer: [{ ...entry, size_bytes: '44' }], problem: "'size_bytes' of entry 1 is not a number" },
    { name: 'a null date', answer: [{ ...entry, modified: null }], problem: "'modified' of entry 1 is not a string" },
    { name: 'a start', answer: [{ ...entry, started_at: 1741338302 }], problem: null },
    { name: 'a missing id', answer: [{ ...entry, id: undefined }], problem: "'id' of entry 1 is not a string" },
    { name: 'a start as text', answer: [{ ...entry, started_at: '1741338302' }], problem: "'started_at' of entry 1 is not a number or null" },
    { name: 'a missing start', answer: [{ ...entry, started_at: undefined }], problem: "'started_at' of entry 1 is not a number or null" },
  ])('list_recordings with $name', async ({ answer, problem }) => {
    new FakeBridge().install().handlers.set('list_recordings', () => answer);
    if (problem === null) await expect(native.listRecordings()).resolves.toEqual(answer);
    else await expect(native.listRecordings()).rejects.toThrow(kShape('list_recordings') + problem);
  });

  test.each([
    { name: 'a list of names', answer: ['Mic', 'USB'], problem: null },
    { name: 'a string', answer: 'Mic', problem: 'it is not a list' },
    { name: 'a number entry', answer: ['Mic', 3], problem: 'entry 2 is not a string' },
    { name: 'an object entry', answer: [{ name: 'Mic' }], problem: 'entry 1 is not a string' },
  ])('get_input_devices with $name', async ({ answer, problem }) => {
    new FakeBridge().install().handlers.set('get_input_devices', () => answer);
    if (problem === null) await expect(native.getInputDevices()).resolves.toEqual(answer);
    else await expect(native.getInputDevices()).rejects.toThrow(kShape('get_input_devices') + problem);
  });
});

// A model's title may hold half of a surrogate pair, which has no UTF-8 form: the bridge would
// refuse the whole message.
test.each([
  ['a lone high surrogate', 'Plan \uD83D', 'Plan \uFFFD'],
  ['a lone low surrogate', '\uDE00 done', '\uFFFD done'],
  ['two high surrogates', '\uD83D\uD83D\uDE00', '\uFFFD\uD83D\uDE00'],
  ['a pair', 'ok \uD83D\uDE00', 'ok \uD83D\uDE00'],
  ['plain text', 'Weekly sync', 'Weekly sync'],
])('%s in any text sent is replaced with U+FFFD', async (_label, text, sent) => {
  const bridge = new FakeBridge().install();
  bridge.handlers.set('export_notes', () => '/d/x.md');
  bridge.handlers.set('shell:store_save', () => null);
  await native.exportNotes('/d', text, `# ${text}`);
  await native.storeSave('s.json', { notes: [{ [text]: text }], n: 1, ok: true, none: null });
  expect(bridge.calls).toEqual([
    { name: 'export_notes', args: { folder: '/d', name: sent, text: `# ${sent}` } },
    { name: 'shell:store_save', args: { file: 's.json', content: { notes: [{ [sent]: sent }], n: 1, ok: true, none: null } } },
  ]);
  for (const call of bridge.calls) expect(() => new TextEncoder().encode(JSON.stringify(call.args))).not.toThrow();
});
