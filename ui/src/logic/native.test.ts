import { afterEach, expect, test } from 'vitest';
import { FakeBridge } from './fake-bridge';
import * as native from './native';

afterEach(() => {
  FakeBridge.uninstall();
});

test.each([
  ['startRecording', () => native.startRecording('USB Mic'), 'start_recording', { deviceName: 'USB Mic' }],
  ['startRecording (default device)', () => native.startRecording(null), 'start_recording', { deviceName: null }],
  ['stopRecording', () => native.stopRecording(), 'stop_recording', {}],
  ['isRecording', () => native.isRecording(), 'is_recording', {}],
  ['getRecordingPath', () => native.getRecordingPath(), 'get_recording_path', {}],
  ['listRecordings', () => native.listRecordings(), 'list_recordings', {}],
  ['readAudioFile', () => native.readAudioFile('/r/a.wav'), 'read_audio_file', { path: '/r/a.wav' }],
  ['getInputDevices', () => native.getInputDevices(), 'get_input_devices', {}],
  ['storeLoad', () => native.storeLoad('s.json'), 'shell:store_load', { file: 's.json' }],
  ['storeSave', () => native.storeSave('s.json', { a: 1 }), 'shell:store_save', { file: 's.json', content: { a: 1 } }],
  ['credentialGet', () => native.credentialGet('acc'), 'shell:credential_get', { account: 'acc' }],
  ['credentialSet', () => native.credentialSet('acc', 'sec'), 'shell:credential_set', { account: 'acc', secret: 'sec' }],
  ['credentialDelete', () => native.credentialDelete('acc'), 'shell:credential_delete', { account: 'acc' }],
  ['startDragging', () => native.startDragging(), 'shell:window_start_dragging', {}],
  ['toggleMaximize', () => native.toggleMaximize(), 'shell:window_toggle_maximize', {}],
  ['openUrl', () => native.openUrl('https://aistudio.google.com/apikey'), 'shell:open_url', { url: 'https://aistudio.google.com/apikey' }],
  ['geminiBaseUrl', () => native.geminiBaseUrl(), 'shell:gemini_base_url', {}],
  ['getPlatform', () => native.getPlatform(), 'shell:platform', {}],
] as const)('%s calls %s', async (_label, call, name, args) => {
  const bridge = new FakeBridge().install();
  bridge.handlers.set(name, () => 'answer');
  await call();
  expect(bridge.calls).toEqual([{ name, args }]);
});

test('answers pass through unchanged', async () => {
  const bridge = new FakeBridge().install();
  const list = [{ name: 'a.wav', path: '/r/a.wav', size_bytes: 44, modified: '2025-03-07 09:05' }];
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
