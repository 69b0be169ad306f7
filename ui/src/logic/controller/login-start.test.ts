// The login start: read whenever the settings show it, changed on the user's word.
import { describe, expect, test } from 'vitest';
import { eventually, bridge, consoleError, started, useControllerHarness } from '../../test-support/controller-harness';

useControllerHarness();

describe('start at login', () => {
  const kWriteFailure = 'Failed to write the autostart entry: Permission denied';

  test('the settings read the real state each time they open, so an entry removed by hand reads as off', async () => {
    const controller = await started();
    expect(controller.getState().startAtLogin).toBeNull();
    expect(bridge.callsOf('shell:autostart_get')).toEqual([]);

    bridge.startAtLogin = true;
    controller.openSettings();
    await eventually(() => expect(controller.getState().startAtLogin).toBe(true));
    controller.openRecorder();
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
    await controller.setStartAtLogin(true);
    expect(bridge.callsOf('shell:autostart_set')).toEqual([{ enabled: true }]);
    expect(bridge.startAtLogin).toBe(true);
    expect(controller.getState()).toMatchObject({ startAtLogin: true, startAtLoginError: null });

    bridge.handlers.set('shell:autostart_set', () => true);
    await controller.setStartAtLogin(false);
    expect(controller.getState().startAtLogin).toBe(true);
  });

  test('a failed change shows its text and the state read afterwards; the next good read clears it', async () => {
    const controller = await started();
    bridge.failures.set('shell:autostart_set', kWriteFailure);
    await controller.setStartAtLogin(true);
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
