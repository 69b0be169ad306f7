// The settings' actions, and the notes request settings as read and written.
import { describe, expect, test } from 'vitest';
import {
  kPath,
  kOlderPath,
  kId,
  kOlderId,
  kNotes,
  deferred,
  eventually,
  server,
  bridge,
  clock,
  consoleError,
  started,
  useControllerHarness,
} from '../../test-support/controller-harness';
import { nativeFailure } from '../../test-support/fake-bridge';
import { jsonAnswer, standInTranscript } from '../../test-support/gemini-test-server';
import { notesToJson } from '../notes';
import { kApiKeyAccount, kSettingsFile } from '../settings-store';
import { createWorkflowController } from '../controller';

useControllerHarness();

describe('settings actions', () => {
  test('a failed save rejects and keeps the old key', async () => {
    const controller = await started();
    bridge.failures.set('shell:credential_set', 'locked');
    await expect(controller.saveApiKey('AIzaOther')).rejects.toBe('locked');
    expect(controller.getState().apiKey).toBe('AIzaKey');
  });

  test('with no Secret Service the key serves this session from memory, never written', async () => {
    const kNone = 'No Secret Service is available: The name org.freedesktop.secrets was not provided by any .service files';
    bridge.credentials.clear();
    bridge.failures.set('shell:credential_get', nativeFailure('no_credential_store', kNone));
    bridge.failures.set('shell:credential_set', nativeFailure('no_credential_store', kNone));
    bridge.failures.set('shell:credential_delete', nativeFailure('no_credential_store', kNone));
    const controller = await started();
    expect(controller.getState()).toMatchObject({ apiKey: '', keyProblem: kNone, keySessionOnly: false });

    await expect(controller.saveApiKey(' AIzaSession ')).resolves.toBe('session');
    expect(controller.getState()).toMatchObject({ apiKey: 'AIzaSession', keyProblem: null, keySessionOnly: true });
    expect(bridge.callsOf('shell:store_save')).toEqual([]);
    await controller.transcribe(kPath, kId);
    expect(server.requests[0]!.headers['x-goog-api-key']).toBe('AIzaSession');

    await expect(controller.clearApiKey()).resolves.toBeUndefined();
    expect(controller.getState()).toMatchObject({ apiKey: '', keySessionOnly: false });
    expect(bridge.callsOf('shell:credential_delete')).toEqual([]);
  });

  // The code decides, never the text: a text that reads like the missing store's is another failure.
  test.each([
    ['refused', 'The keyring is locked; unlock it and try again'],
    ['io', 'No Secret Service is available: but the code says otherwise'],
  ])('a save that fails for another reason (%s) keeps nothing in memory', async (code, message) => {
    const controller = await started();
    const failure = nativeFailure(code, message);
    bridge.failures.set('shell:credential_set', failure);
    await expect(controller.saveApiKey('AIzaOther')).rejects.toBe(failure);
    expect(controller.getState()).toMatchObject({ apiKey: 'AIzaKey', keySessionOnly: false });
  });

  test('a key saved where a store exists is stored', async () => {
    const controller = await started();
    await expect(controller.saveApiKey('AIzaStored')).resolves.toBe('stored');
    expect(bridge.credentials.get(kApiKeyAccount)).toBe('AIzaStored');
    expect(controller.getState().keySessionOnly).toBe(false);
  });

  test('clearing the key succeeds', async () => {
    const controller = await started();
    await expect(controller.clearApiKey()).resolves.toBeUndefined();
    expect(controller.getState().apiKey).toBe('');
  });

  test('clearing the key that fails rejects with the reason and keeps the key', async () => {
    const controller = await started();
    bridge.failures.set('shell:credential_delete', 'The keyring is locked; unlock it and try again');
    await expect(controller.clearApiKey()).rejects.toBe('The keyring is locked; unlock it and try again');
    expect(controller.getState().apiKey).toBe('AIzaKey');
  });

  test('a device choice holds at once, even when it cannot be saved, and the next recording uses it', async () => {
    const controller = await started();
    bridge.failures.set('shell:store_save', 'read-only');
    const saving = controller.selectDevice('\u2b24 Built-in (Default)');
    expect(controller.getState().selectedDevice).toBe('\u2b24 Built-in (Default)');
    await saving;
    await controller.toggleRecording();
    expect(bridge.callsOf('start_recording')).toEqual([{ deviceName: '\u2b24 Built-in (Default)' }]);
  });

  test.each([
    { name: 'another device', choice: 'USB Mic', stored: { selected_device: 'USB Mic' } },
    { name: 'the system default', choice: null, stored: {} },
  ])('a choice of $name made while the start-up read is pending is not overwritten by it', async ({ choice, stored }) => {
    bridge.files.set(kSettingsFile, JSON.stringify({ selected_device: 'Old Mic' }));
    const read = deferred<unknown>();
    bridge.handlers.set('shell:store_load', () => read.promise);
    const controller = createWorkflowController(clock.deps());
    controller.start();
    await eventually(() => expect(controller.getState().isLoading).toBe(false));
    const choosing = controller.selectDevice(choice);
    read.resolve({ selected_device: 'Old Mic' });
    await choosing;
    await eventually(() => expect(bridge.file(kSettingsFile)).toEqual(stored));
    expect(controller.getState().selectedDevice).toBe(choice);
    await controller.toggleRecording();
    expect(bridge.callsOf('start_recording')).toEqual([{ deviceName: choice }]);
  });

  test.each([null, ''])('choosing the system default (%j) stores no device', async (choice) => {
    bridge.files.set(kSettingsFile, JSON.stringify({ selected_device: 'USB Mic' }));
    const controller = await started();
    await controller.selectDevice(choice);
    expect(controller.getState().selectedDevice).toBeNull();
    expect(bridge.file(kSettingsFile)).toEqual({});
  });
});

describe('the notes request settings', () => {
  const instructionOf = (body: string): string =>
    (JSON.parse(body) as { systemInstruction: { parts: { text: string }[] } }).systemInstruction.parts[0]!.text;

  test('loaded at start, they shape every request', async () => {
    bridge.files.set(kSettingsFile, JSON.stringify({ allow_request_logging: true, notes_language: 'de' }));
    const controller = await started();
    await eventually(() => expect(controller.getState().notesRequest.notesLanguage).toBe('de'));
    await controller.transcribe(kOlderPath, kOlderId);
    const [request] = server.requests;
    expect(Object.keys(JSON.parse(request!.body) as object)).toEqual(['contents', 'systemInstruction', 'generationConfig']);
    expect(instructionOf(request!.body)).toMatch(/\n- Write every text of the notes in German \(Deutsch\), whatever language is spoken in the meeting$/);
  });

  test('a change is written at once and goes into the next request; texts are cut at their limits', async () => {
    bridge.files.set(kSettingsFile, JSON.stringify({ other: 1 }));
    const controller = await started();
    await controller.changeNotesRequest({ meetingTemplate: 'lecture', extraInstructions: 'z'.repeat(2100) });
    expect(controller.getState().notesRequest).toMatchObject({ meetingTemplate: 'lecture', notesLanguage: null });
    expect(bridge.file(kSettingsFile)).toEqual({ other: 1, meeting_template: 'lecture', extra_instructions: 'z'.repeat(2000) });
    await controller.transcribe(kOlderPath, kOlderId);
    const body = server.requests[0]!.body;
    expect(Object.keys(JSON.parse(body) as object)).toEqual(['contents', 'systemInstruction', 'store', 'generationConfig']);
    expect(instructionOf(body)).toContain('\n\nThis recording is a lecture or presentation.');
    expect(instructionOf(body).endsWith(`\n\nFurther instructions from the user:\n${'z'.repeat(2000)}`)).toBe(true);
  });

  test('a transcript asked for is kept in the notes and saved with them', async () => {
    const controller = await started();
    await controller.changeNotesRequest({ includeTranscript: true });
    expect(bridge.file(kSettingsFile)).toEqual({ include_transcript: true });
    await controller.transcribe(kOlderPath, kOlderId);
    const expected = { ...kNotes, transcript: standInTranscript(kNotes) };
    expect(controller.getState()).toMatchObject({ view: 'results', notes: expected, notesNotice: null });
    await eventually(() => expect(bridge.notes.get(kOlderId)).toBe(notesToJson(expected)));
  });

  test('a transcript cut short is said beside the notes, before what could not be kept', async () => {
    bridge.files.set(kSettingsFile, JSON.stringify({ include_transcript: true }));
    bridge.failures.set('save_notes', 'disk full');
    const whole = JSON.stringify({ ...kNotes, transcript: [{ start: '00:00', speaker: 'Ana', text: 'Hi.' }, { start: '00:09', speaker: 'Ana', text: 'Bye.' }] });
    server.answer = jsonAnswer({
      candidates: [{ content: { parts: [{ text: whole.slice(0, whole.indexOf('Bye')) }], role: 'model' }, finishReason: 'MAX_TOKENS' }],
    });
    const controller = await started();
    await eventually(() => expect(controller.getState().notesRequest.includeTranscript).toBe(true));
    await controller.transcribe(kOlderPath, kOlderId);
    expect(controller.getState()).toMatchObject({
      view: 'results',
      notes: { ...kNotes, transcript: [{ start: '00:00', speaker: 'Ana', text: 'Hi.' }] },
      notesNotice: 'The transcript was cut short',
    });
    await eventually(() => expect(controller.getState().notesNotice).toBe('The transcript was cut short\nNotes not saved: disk full'));
  });

  test('a change made while the file is read is not undone by what the file held', async () => {
    const load = deferred<unknown>();
    bridge.files.set(kSettingsFile, JSON.stringify({ notes_language: 'fr' }));
    bridge.handlers.set('shell:store_load', async () => {
      await load.promise;
      return JSON.parse(bridge.files.get(kSettingsFile)!) as unknown;
    });
    const controller = createWorkflowController(clock.deps());
    controller.start();
    const change = controller.changeNotesRequest({ notesLanguage: 'es' });
    load.resolve(null);
    await change;
    await eventually(() => expect(bridge.file(kSettingsFile)).toEqual({ notes_language: 'es' }));
    expect(controller.getState().notesRequest.notesLanguage).toBe('es');
  });
});

describe('the input devices', () => {
  test('are listed on each visit to the settings, and an earlier visit’s late answer is dropped', async () => {
    const answers = [deferred<string[]>(), deferred<string[]>()];
    let asked = 0;
    bridge.handlers.set('get_input_devices', () => answers[asked++]!.promise);
    const controller = await started();
    expect(bridge.callsOf('get_input_devices')).toEqual([]);

    controller.openSettings();
    expect(controller.getState().inputDevices).toBeNull();
    controller.openRecorder();
    controller.openSettings();
    expect(bridge.callsOf('get_input_devices')).toHaveLength(2);
    answers[1]!.resolve(['USB Mic']);
    await eventually(() => expect(controller.getState().inputDevices).toEqual(['USB Mic']));
    answers[0]!.resolve(['Gone Mic']);
    // Every step of that answer's way runs before the next task.
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(controller.getState().inputDevices).toEqual(['USB Mic']);
  });

  test('that cannot be listed show as none, and the failure is logged', async () => {
    bridge.failures.set('get_input_devices', 'Connection refused');
    const controller = await started();
    controller.openSettings();
    await eventually(() => expect(controller.getState().inputDevices).toEqual([]));
    expect(consoleError).toHaveBeenCalledWith('Failed to list input devices:', 'Connection refused');
  });
});
