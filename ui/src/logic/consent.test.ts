import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { afterEach, beforeEach, describe, expect, test, vi, type MockInstance } from 'vitest';
import { FakeBridge } from '../test-support/fake-bridge';
import {
  consentFrom,
  consentNoticeShown,
  kConsentMessageLimit,
  kConsentMessageMember,
  kDefaultConsent,
  kDefaultConsentMessage,
  type ConsentNoticeState,
} from './consent';
import { createWorkflowController, type WorkflowController } from './controller';
import { createSettingsStore, kSettingsFile } from './settings-store';

const kOwn = 'Quick heads-up: I record our calls for my notes.';

describe('the settings as the file holds them', () => {
  test.each<[string, Record<string, unknown>, string, boolean]>([
    ['nothing', {}, kDefaultConsentMessage, false],
    ['an own message', { consent_message: kOwn }, kOwn, false],
    ['a message with its lines', { consent_message: 'Hi all,\nI record this.' }, 'Hi all,\nI record this.', false],
    ['an empty message', { consent_message: '' }, kDefaultConsentMessage, false],
    ['a blank message', { consent_message: ' \n\t ' }, kDefaultConsentMessage, false],
    ['a number', { consent_message: 7 }, kDefaultConsentMessage, false],
    ['a list', { consent_message: [kOwn] }, kDefaultConsentMessage, false],
    ['a message at the limit', { consent_message: 'x'.repeat(kConsentMessageLimit) }, 'x'.repeat(kConsentMessageLimit), false],
    ['a message over the limit', { consent_message: 'x'.repeat(kConsentMessageLimit + 1) }, kDefaultConsentMessage, false],
    ['the notice dismissed', { consent_notice_dismissed: true }, kDefaultConsentMessage, true],
    ['the notice dismissed as text', { consent_notice_dismissed: 'true' }, kDefaultConsentMessage, false],
    ['the notice dismissed as a number', { consent_notice_dismissed: 1 }, kDefaultConsentMessage, false],
  ])('%s', (_, content, message, noticeDismissed) => {
    expect(consentFrom((member) => content[member])).toEqual({ message, noticeDismissed });
  });

  // The tray's menu copies the message natively, held to the same declaration
  // (tests/app/bridge_contract_test.cpp); a default or limit changed on one side only would have the
  // two paste different texts.
  test('the file, member, default and limit are the ones the bridge declares', () => {
    const contract = JSON.parse(readFileSync(resolve(process.cwd(), '../contract/bridge.json'), 'utf8')) as {
      settings_file: { name: string; consent_message: { member: string; default: string; max_utf16_units: number } };
    };
    expect(contract.settings_file).toEqual({
      name: kSettingsFile,
      consent_message: { member: kConsentMessageMember, default: kDefaultConsentMessage, max_utf16_units: kConsentMessageLimit },
    });
  });
});

describe('the settings file', () => {
  let bridge: FakeBridge;
  beforeEach(() => {
    bridge = new FakeBridge().install();
  });
  afterEach(() => FakeBridge.uninstall());

  test('a message and the dismissal are kept beside the other members and read back', async () => {
    bridge.files.set(kSettingsFile, JSON.stringify({ selected_device: 'USB Mic' }));
    await createSettingsStore().saveConsent({ message: kOwn, noticeDismissed: true });
    expect(bridge.file(kSettingsFile)).toEqual({
      selected_device: 'USB Mic',
      consent_message: kOwn,
      consent_notice_dismissed: true,
    });
    await expect(createSettingsStore().loadConsent()).resolves.toEqual({ message: kOwn, noticeDismissed: true });
  });

  test.each([
    ['the defaults', kDefaultConsent],
    ['a blank message', { message: '   ', noticeDismissed: false }],
  ])('%s leave the file without the members', async (_, settings) => {
    bridge.files.set(kSettingsFile, JSON.stringify({ consent_message: kOwn, consent_notice_dismissed: true, theme: 'dark' }));
    await createSettingsStore().saveConsent(settings);
    expect(bridge.file(kSettingsFile)).toEqual({ theme: 'dark' });
  });

  test('a message over the limit is saved cut to it', async () => {
    await createSettingsStore().saveConsent({ message: 'y'.repeat(kConsentMessageLimit + 50), noticeDismissed: false });
    expect(bridge.file(kSettingsFile)).toEqual({ consent_message: 'y'.repeat(kConsentMessageLimit) });
  });

  test('an unreadable file reads as the default message with the notice shown', async () => {
    bridge.files.set(kSettingsFile, '[1, 2]');
    await expect(createSettingsStore().loadConsent()).resolves.toEqual(kDefaultConsent);
  });
});

describe('when the notice shows', () => {
  const recording: ConsentNoticeState = {
    status: 'recording',
    consent: kDefaultConsent,
    lastRecordingPath: '/r/b.wav',
    consentNoticeClosedFor: null,
  };
  test.each<[string, Partial<ConsentNoticeState>, boolean]>([
    ['a recording runs', {}, true],
    ['idle', { status: 'idle' }, false],
    ['summarizing', { status: 'summarizing' }, false],
    ['closed for this recording', { consentNoticeClosedFor: '/r/b.wav' }, false],
    ['closed for an earlier recording', { consentNoticeClosedFor: '/r/a.wav' }, true],
    ['dismissed for good', { consent: { ...kDefaultConsent, noticeDismissed: true } }, false],
  ])('%s: %s', (_, change, shown) => {
    expect(consentNoticeShown({ ...recording, ...change })).toBe(shown);
  });
});

describe('the controller', () => {
  let bridge: FakeBridge;
  let consoleError: MockInstance<typeof console.error>;
  let recordings: number;

  beforeEach(() => {
    bridge = new FakeBridge().install();
    recordings = 0;
    bridge.handlers.set('start_recording', () => `/home/u/Documents/Corvana/corvana_2025030${++recordings}_090500.wav`);
    bridge.handlers.set('stop_recording', () => `/home/u/Documents/Corvana/corvana_2025030${recordings}_090500.wav`);
    bridge.handlers.set('list_recordings', () => []);
    bridge.handlers.set('is_recording', () => false);
    // Without a key the summary stops at once with the no-key message, leaving the recorder idle.
    bridge.handlers.set('read_audio_file', () => 'UklGRg==');
    consoleError = vi.spyOn(console, 'error').mockImplementation(() => {});
  });
  afterEach(() => {
    FakeBridge.uninstall();
    consoleError.mockRestore();
  });

  async function started(): Promise<WorkflowController> {
    const controller = createWorkflowController();
    controller.start();
    await vi.waitFor(() => expect(controller.getState().isLoading).toBe(false));
    await controller.settingsLoaded();
    return controller;
  }

  const shown = (controller: WorkflowController) => consentNoticeShown(controller.getState());

  test('the notice shows when a recording starts, closes for that recording only, and the start never waits for it', async () => {
    const controller = await started();
    expect(shown(controller)).toBe(false);
    await controller.toggleRecording();
    expect(controller.getState().status).toBe('recording');
    expect(shown(controller)).toBe(true);
    controller.closeConsentNotice();
    expect(shown(controller)).toBe(false);
    await controller.toggleRecording();
    await controller.toggleRecording();
    expect(shown(controller)).toBe(true);
    expect(bridge.file(kSettingsFile)).toBeUndefined();
  });

  test("\"Don't show again\" hides it for this and every later recording, also after a restart", async () => {
    const controller = await started();
    await controller.toggleRecording();
    await controller.changeConsent({ noticeDismissed: true });
    expect(shown(controller)).toBe(false);
    expect(bridge.file(kSettingsFile)).toEqual({ consent_notice_dismissed: true });
    await controller.toggleRecording();
    await controller.toggleRecording();
    expect(shown(controller)).toBe(false);

    const restarted = await started();
    await vi.waitFor(() => expect(restarted.getState().consent.noticeDismissed).toBe(true));
  });

  test('an edited message is kept, cut to the limit, and read back at the next start', async () => {
    bridge.files.set(kSettingsFile, JSON.stringify({ consent_message: kOwn }));
    const controller = await started();
    await vi.waitFor(() => expect(controller.getState().consent.message).toBe(kOwn));
    await controller.changeConsent({ message: 'z'.repeat(kConsentMessageLimit + 1) });
    expect(controller.getState().consent.message).toBe('z'.repeat(kConsentMessageLimit));
    const restarted = await started();
    await vi.waitFor(() => expect(restarted.getState().consent.message).toBe('z'.repeat(kConsentMessageLimit)));
  });
});
