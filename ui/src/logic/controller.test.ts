// The store as a whole at page start: what it reads, and the snapshots the views get.
import { describe, expect, test, vi } from 'vitest';
import {
  kNotes,
  kRecordings,
  deferred,
  eventually,
  server,
  bridge,
  clock,
  consoleError,
  listings,
  started,
  useControllerHarness,
} from '../test-support/controller-harness';
import { FakeBridge } from '../test-support/fake-bridge';
import { kApiKeyAccount, kSettingsFile } from './settings-store';
import { createWorkflowController } from './controller';
import { canRetry } from './controller/summarizing';
import { failureText } from './failure-text';

useControllerHarness();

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
    await controller.saveApiKey('AIzaNewer');
    key.resolve('AIzaOlder');
    await eventually(() => expect(controller.getState().isLoading).toBe(false));
    expect(controller.getState().apiKey).toBe('AIzaNewer');
  });

  test('a key that cannot be read leaves no key, says why and ends the waiting state', async () => {
    bridge.failures.set('shell:credential_get', 'no keyring');
    const controller = await started();
    expect(controller.getState()).toMatchObject({ apiKey: '', keyProblem: 'no keyring' });
    expect(consoleError).toHaveBeenCalledWith('Failed to load API key:', 'no keyring');

    await controller.saveApiKey('AIzaFresh');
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

    controller.closeNotes();
    await controller.selectDevice('USB Mic');
    expect(controller.getState()).toMatchObject({ selectedDevice: 'USB Mic', errorMessage: null });
  });

  test('without the native bridge the page still leaves the waiting state, with no key', async () => {
    FakeBridge.uninstall();
    const controller = createWorkflowController(clock.deps());
    controller.start();
    await eventually(() => expect(controller.getState().isLoading).toBe(false));
    expect(controller.getState()).toMatchObject({ apiKey: '', selectedDevice: null, recordings: [], platform: null });
    expect(consoleError.mock.calls.map((call: unknown[]) => [call[0], failureText(call[1])])).toEqual([
      ['Failed to load API key:', 'Native bridge unavailable'],
      ['Failed to read the platform:', 'Native bridge unavailable'],
    ]);
    await controller.toggleRecording();
    expect(controller.getState()).toMatchObject({ status: 'idle', errorMessage: 'Native bridge unavailable' });
  });

  test.each([
    { answer: 'macos', platform: 'macos' },
    { answer: 'linux', platform: 'linux' },
  ])('reads the platform the shell reports ($answer) for the views', async ({ answer, platform }) => {
    bridge.handlers.set('shell:platform', () => answer);
    const controller = await started();
    await eventually(() => expect(controller.getState().platform).toBe(platform));
    expect(bridge.callsOf('shell:platform')).toHaveLength(1);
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
    controller.openRecorder();
    expect(listener).toHaveBeenCalledTimes(1);
  });
});
