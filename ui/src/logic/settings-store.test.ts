import { afterEach, beforeEach, describe, expect, test, vi, type MockInstance } from 'vitest';
import { FakeBridge } from '../test-support/fake-bridge';
import { kDefaultNotesRequest } from './notes-request';
import { createSettingsStore, kApiKeyAccount, kSettingsFile, type SettingsStore } from './settings-store';

let bridge: FakeBridge;
let consoleError: MockInstance<typeof console.error>;

beforeEach(() => {
  bridge = new FakeBridge().install();
  consoleError = vi.spyOn(console, 'error').mockImplementation(() => {});
});

afterEach(() => {
  FakeBridge.uninstall();
  consoleError.mockRestore();
});

function writeSettings(content: unknown): void {
  bridge.files.set(kSettingsFile, JSON.stringify(content));
}

describe('loading the API key', () => {
  test('a stored credential is the key and the settings file is not opened', async () => {
    bridge.credentials.set(kApiKeyAccount, 'AIzaStored');
    writeSettings({ gemini_api_key: 'AIzaOld' });
    await expect(createSettingsStore().loadApiKey()).resolves.toBe('AIzaStored');
    expect(bridge.callsOf('shell:store_load')).toEqual([]);
    expect(consoleError).not.toHaveBeenCalled();
  });

  test('a key in the settings file moves into the credential store, other members stay', async () => {
    writeSettings({ theme: 'dark', gemini_api_key: 'AIzaFile', selected_device: 'USB Mic' });
    await expect(createSettingsStore().loadApiKey()).resolves.toBe('AIzaFile');
    expect(bridge.credentials.get(kApiKeyAccount)).toBe('AIzaFile');
    expect(bridge.files.get(kSettingsFile)).toBe('{"theme":"dark","selected_device":"USB Mic"}');
    expect(consoleError).not.toHaveBeenCalled();
  });

  test('an empty stored credential counts as none and the file is consulted', async () => {
    bridge.credentials.set(kApiKeyAccount, '');
    writeSettings({ gemini_api_key: 'AIzaFile' });
    await expect(createSettingsStore().loadApiKey()).resolves.toBe('AIzaFile');
    expect(bridge.credentials.get(kApiKeyAccount)).toBe('AIzaFile');
  });

  test.each([
    { name: 'no file at all', content: undefined },
    { name: 'an empty key in the file', content: { gemini_api_key: '' } },
    { name: 'a key that is not a string', content: { gemini_api_key: 42 } },
  ])('$name gives no key and changes nothing', async ({ content }) => {
    if (content !== undefined) writeSettings(content);
    const before = bridge.files.get(kSettingsFile);
    await expect(createSettingsStore().loadApiKey()).resolves.toBe('');
    expect(bridge.files.get(kSettingsFile)).toBe(before);
    expect(bridge.callsOf('shell:credential_set')).toEqual([]);
    expect(consoleError).not.toHaveBeenCalled();
  });

  test('when the credential store cannot be written the key is used and stays in the file', async () => {
    writeSettings({ gemini_api_key: 'AIzaFile', selected_device: 'Mic' });
    bridge.failures.set('shell:credential_set', 'No Secret Service');
    await expect(createSettingsStore().loadApiKey()).resolves.toBe('AIzaFile');
    expect(bridge.file(kSettingsFile)).toEqual({ gemini_api_key: 'AIzaFile', selected_device: 'Mic' });
    expect(bridge.callsOf('shell:store_save')).toEqual([]);
    expect(consoleError).toHaveBeenCalledWith('Failed to load API key:', 'No Secret Service');
  });

  test('the settings file cannot be read: no key, one log line', async () => {
    writeSettings({ gemini_api_key: 'AIzaFile' });
    bridge.failures.set('shell:store_load', 'boom');
    await expect(createSettingsStore().loadApiKey()).resolves.toBe('');
    expect(consoleError.mock.calls).toEqual([['Failed to load API key:', 'boom']]);
  });

  test('the credential store cannot be read: the reason, one log line, the file untouched', async () => {
    writeSettings({ gemini_api_key: 'AIzaFile' });
    bridge.failures.set('shell:credential_get', 'The keyring is locked; unlock it and try again');
    await expect(createSettingsStore().loadApiKey()).rejects.toBe('The keyring is locked; unlock it and try again');
    expect(consoleError.mock.calls).toEqual([['Failed to load API key:', 'The keyring is locked; unlock it and try again']]);
    expect(bridge.callsOf('shell:store_load')).toEqual([]);
  });

  test('a settings file that is not a JSON object gives no key and is left alone', async () => {
    bridge.files.set(kSettingsFile, '[1]');
    await expect(createSettingsStore().loadApiKey()).resolves.toBe('');
    expect(consoleError.mock.calls).toEqual([
      ['Failed to load API key:', expect.objectContaining({ code: 'io', message: 'Settings file is not a JSON object' })],
    ]);
    expect(bridge.files.get(kSettingsFile)).toBe('[1]');
  });
});

describe('saving and clearing the API key', () => {
  test('saving writes the credential, again with the same key', async () => {
    const store = createSettingsStore();
    await store.setApiKey('AIzaNew');
    await store.setApiKey('AIzaNew');
    expect(bridge.callsOf('shell:credential_set')).toEqual([
      { account: 'gemini_api_key', secret: 'AIzaNew' },
      { account: 'gemini_api_key', secret: 'AIzaNew' },
    ]);
    expect(bridge.credentials.get(kApiKeyAccount)).toBe('AIzaNew');
  });

  test('a key an earlier failed move left in the file goes once a save succeeds', async () => {
    writeSettings({ gemini_api_key: 'AIzaFile', selected_device: 'Mic' });
    bridge.failures.set('shell:credential_set', 'locked');
    const store = createSettingsStore();
    await expect(store.loadApiKey()).resolves.toBe('AIzaFile');
    bridge.failures.delete('shell:credential_set');
    await store.setApiKey('AIzaNew');
    expect(bridge.credentials.get(kApiKeyAccount)).toBe('AIzaNew');
    expect(bridge.file(kSettingsFile)).toEqual({ selected_device: 'Mic' });
  });

  test('a save with no key in the file leaves the file unwritten', async () => {
    writeSettings({ selected_device: 'Mic' });
    await createSettingsStore().setApiKey('AIzaNew');
    expect(bridge.callsOf('shell:store_save')).toEqual([]);
  });

  test('a file that cannot be rewritten after a save is logged; the key is saved', async () => {
    writeSettings({ gemini_api_key: 'AIzaFile' });
    bridge.failures.set('shell:store_save', 'Read-only file system');
    await expect(createSettingsStore().setApiKey('AIzaNew')).resolves.toBeUndefined();
    expect(bridge.credentials.get(kApiKeyAccount)).toBe('AIzaNew');
    expect(consoleError.mock.calls).toEqual([
      ['Failed to remove the API key from the settings file:', 'Read-only file system'],
    ]);
  });

  test('a failed save logs and raises the failure', async () => {
    bridge.failures.set('shell:credential_set', 'locked');
    await expect(createSettingsStore().setApiKey('AIzaNew')).rejects.toBe('locked');
    expect(consoleError.mock.calls).toEqual([['Failed to save API key:', 'locked']]);
  });

  test('an empty key is refused without touching the credential store', async () => {
    await expect(createSettingsStore().setApiKey('')).rejects.toThrow('The API key is empty');
    expect(bridge.callsOf('shell:credential_set')).toEqual([]);
    expect(consoleError).toHaveBeenCalledTimes(1);
  });

  test('clearing removes the credential and a key left in the file', async () => {
    bridge.credentials.set(kApiKeyAccount, 'AIzaStored');
    writeSettings({ gemini_api_key: 'AIzaFile', selected_device: 'Mic' });
    await expect(createSettingsStore().clearApiKey()).resolves.toBeUndefined();
    expect(bridge.credentials.has(kApiKeyAccount)).toBe(false);
    expect(bridge.file(kSettingsFile)).toEqual({ selected_device: 'Mic' });
    expect(consoleError).not.toHaveBeenCalled();
  });

  test('clearing when nothing is stored succeeds without a log line or a save', async () => {
    await expect(createSettingsStore().clearApiKey()).resolves.toBeUndefined();
    expect(bridge.callsOf('shell:store_save')).toEqual([]);
    expect(consoleError).not.toHaveBeenCalled();
  });

  test.each([
    { failing: 'shell:credential_delete' },
    { failing: 'shell:store_load' },
    { failing: 'shell:store_save' },
  ])('clearing rejects with the reason when $failing fails', async ({ failing }) => {
    writeSettings({ gemini_api_key: 'AIzaFile' });
    bridge.failures.set(failing, 'denied');
    await expect(createSettingsStore().clearApiKey()).rejects.toBe('denied');
    expect(consoleError.mock.calls).toEqual([['Failed to clear API key:', 'denied']]);
  });

  // A save that failed must not leave the store believing the member is gone while the file still
  // holds it: a later clear would then report success and the key would come back at the next start.
  test.each([
    {
      name: 'a key move whose save failed',
      first: (store: SettingsStore) => store.loadApiKey(),
    },
    {
      name: 'a clear whose save failed',
      first: (store: SettingsStore) => store.clearApiKey(),
    },
  ])('after $name, the next clear removes the key from the file', async ({ first }) => {
    writeSettings({ gemini_api_key: 'AIzaFile', selected_device: 'Mic' });
    const store = createSettingsStore();
    bridge.failures.set('shell:store_save', 'disk full');
    await first(store).catch(() => undefined);
    expect(bridge.file(kSettingsFile)).toEqual({ gemini_api_key: 'AIzaFile', selected_device: 'Mic' });
    bridge.failures.delete('shell:store_save');
    await expect(store.clearApiKey()).resolves.toBeUndefined();
    expect(bridge.file(kSettingsFile)).toEqual({ selected_device: 'Mic' });
    expect(bridge.credentials.has(kApiKeyAccount)).toBe(false);
  });
});

describe('the computer audio setting', () => {
  test.each([
    { name: 'true', content: { include_system_audio: true }, expected: true },
    { name: 'false', content: { include_system_audio: false }, expected: false },
    { name: 'another type', content: { include_system_audio: 'true' }, expected: false },
    { name: 'no member', content: {}, expected: false },
    { name: 'no file', content: undefined, expected: false },
  ])('$name loads as $expected', async ({ content, expected }) => {
    if (content !== undefined) writeSettings(content);
    await expect(createSettingsStore().loadIncludeSystemAudio()).resolves.toBe(expected);
  });

  test.each([true, false])('%s is written next to the device, other members kept', async (on) => {
    writeSettings({ other: 1, selected_device: 'Mic' });
    await createSettingsStore().saveIncludeSystemAudio(on);
    expect(bridge.file(kSettingsFile)).toEqual({ other: 1, selected_device: 'Mic', include_system_audio: on });
  });

  test('a failing store is ignored', async () => {
    bridge.failures.set('shell:store_save', 'disk full');
    await expect(createSettingsStore().saveIncludeSystemAudio(true)).resolves.toBeUndefined();
  });
});

describe('the notes request settings', () => {
  const kAll = {
    allow_request_logging: true,
    notes_language: 'ja',
    meeting_template: 'sales_call',
    extra_instructions: 'Be brief.',
    names_and_terms: 'Zoë\nOKR',
    include_transcript: true,
  };

  test('every member as the view writes it loads as it is', async () => {
    writeSettings({ other: 1, ...kAll });
    await expect(createSettingsStore().loadNotesRequest()).resolves.toEqual({
      allowRequestLogging: true,
      notesLanguage: 'ja',
      meetingTemplate: 'sales_call',
      extraInstructions: 'Be brief.',
      namesAndTerms: 'Zoë\nOKR',
      includeTranscript: true,
    });
  });

  test.each([
    { name: 'no file', content: undefined },
    { name: 'no members', content: {} },
    {
      name: 'members of other types',
      content: {
        allow_request_logging: 'true',
        notes_language: 7,
        meeting_template: null,
        extra_instructions: ['x'],
        names_and_terms: { a: 1 },
        include_transcript: 1,
      },
    },
    { name: 'an unknown language and kind of meeting', content: { notes_language: 'xx', meeting_template: 'retro' } },
    { name: 'a language code of another case', content: { notes_language: 'DE' } },
    { name: 'an empty language', content: { notes_language: '' } },
    { name: 'texts over 2,000 characters', content: { extra_instructions: 'x'.repeat(2001), names_and_terms: 'y'.repeat(2001) } },
  ])('$name: every setting at its default', async ({ content }) => {
    if (content !== undefined) writeSettings(content);
    await expect(createSettingsStore().loadNotesRequest()).resolves.toEqual(kDefaultNotesRequest);
  });

  test('texts of exactly 2,000 characters are kept', async () => {
    writeSettings({ extra_instructions: 'x'.repeat(2000), names_and_terms: 'y'.repeat(2000) });
    const loaded = await createSettingsStore().loadNotesRequest();
    expect([loaded.extraInstructions.length, loaded.namesAndTerms.length]).toEqual([2000, 2000]);
  });

  test('an unreadable file gives the defaults', async () => {
    bridge.failures.set('shell:store_load', 'not JSON');
    await expect(createSettingsStore().loadNotesRequest()).resolves.toEqual(kDefaultNotesRequest);
  });

  test('saving writes the members off their defaults, removes the others and keeps what it does not know', async () => {
    writeSettings({ other: 1, ...kAll });
    const store = createSettingsStore();
    await store.saveNotesRequest({ ...kDefaultNotesRequest, notesLanguage: 'de', includeTranscript: true });
    expect(bridge.file(kSettingsFile)).toEqual({ other: 1, notes_language: 'de', include_transcript: true });
    await store.saveNotesRequest(kDefaultNotesRequest);
    expect(bridge.file(kSettingsFile)).toEqual({ other: 1 });
    await store.saveNotesRequest({
      allowRequestLogging: true,
      notesLanguage: 'ja',
      meetingTemplate: 'sales_call',
      extraInstructions: 'Be brief.',
      namesAndTerms: 'Zoë\nOKR',
      includeTranscript: true,
    });
    expect(bridge.file(kSettingsFile)).toEqual({ other: 1, ...kAll });
  });

  test('a failing save is logged and completes', async () => {
    bridge.failures.set('shell:store_save', 'disk full');
    await expect(createSettingsStore().saveNotesRequest(kDefaultNotesRequest)).resolves.toBeUndefined();
    expect(consoleError).toHaveBeenCalledWith('Failed to save the notes settings:', 'disk full');
  });
});

describe('uploads still to delete', () => {
  test('remembered names are listed once each, and forgotten one by one until the member is gone', async () => {
    writeSettings({ other: 1 });
    const store = createSettingsStore();
    await store.rememberUpload('files/upload-1');
    await store.rememberUpload('files/upload-2');
    await store.rememberUpload('files/upload-1');
    await expect(store.loadUploadsToDelete()).resolves.toEqual(['files/upload-1', 'files/upload-2']);
    expect(bridge.file(kSettingsFile)).toEqual({ other: 1, uploads_to_delete: ['files/upload-1', 'files/upload-2'] });
    await store.forgetUpload('files/upload-1');
    expect(bridge.file(kSettingsFile)).toEqual({ other: 1, uploads_to_delete: ['files/upload-2'] });
    await store.forgetUpload('files/upload-2');
    expect(bridge.file(kSettingsFile)).toEqual({ other: 1 });
  });

  test.each([
    { name: 'not a list', content: 'files/a' },
    { name: 'names that are not file names', content: ['models/x', '../files/a', 'files/a/b', 7, 'https://x/files/a'] },
  ])('$name: nothing to delete', async ({ content }) => {
    writeSettings({ uploads_to_delete: content });
    await expect(createSettingsStore().loadUploadsToDelete()).resolves.toEqual([]);
  });

  test('forgetting a name when none is kept writes nothing', async () => {
    writeSettings({ other: 1 });
    await createSettingsStore().forgetUpload('files/a');
    expect(bridge.callsOf('shell:store_save')).toEqual([]);
  });
});

describe('the inline request budget', () => {
  test('none until one is saved; saved, it is read back and other members stay', async () => {
    writeSettings({ other: 1 });
    const store = createSettingsStore();
    await expect(store.loadInlineBudget()).resolves.toBeNull();
    await store.saveInlineBudget(19_000_000);
    expect(bridge.file(kSettingsFile)).toEqual({ other: 1, inline_budget_bytes: 19_000_000 });
    await expect(createSettingsStore().loadInlineBudget()).resolves.toBe(19_000_000);
  });

  test.each([
    { name: 'a text', content: '19000000' },
    { name: 'zero', content: 0 },
    { name: 'a negative number', content: -5 },
    { name: 'a fraction', content: 1.5 },
  ])('$name reads as none', async ({ content }) => {
    writeSettings({ inline_budget_bytes: content });
    await expect(createSettingsStore().loadInlineBudget()).resolves.toBeNull();
  });

  test('a file that cannot be read or written leaves the budget unlearned, with a log line for the write', async () => {
    bridge.failures.set('shell:store_load', 'boom');
    await expect(createSettingsStore().loadInlineBudget()).resolves.toBeNull();
    await createSettingsStore().saveInlineBudget(1000);
    expect(consoleError).toHaveBeenCalledWith('Failed to save the inline request budget:', 'boom');
  });
});

describe('the selected device', () => {
  test.each([
    { name: 'a stored name', content: { selected_device: '\u2b24 Built-in (Default)' }, expected: '\u2b24 Built-in (Default)' },
    { name: 'an empty name', content: { selected_device: '' }, expected: null },
    { name: 'a name of another type', content: { selected_device: 3 }, expected: null },
    { name: 'no member', content: {}, expected: null },
    { name: 'no file', content: undefined, expected: null },
  ])('$name loads as $expected', async ({ content, expected }) => {
    if (content !== undefined) writeSettings(content);
    await expect(createSettingsStore().loadSelectedDevice()).resolves.toBe(expected);
  });

  test.each([
    { name: 'a file that is not a JSON object', prepare: () => bridge.files.set(kSettingsFile, '"x"') },
    { name: 'a failing store', prepare: () => bridge.failures.set('shell:store_load', 'io error') },
  ])('$name loads as null without a log line', async ({ prepare }) => {
    prepare();
    await expect(createSettingsStore().loadSelectedDevice()).resolves.toBeNull();
    expect(consoleError).not.toHaveBeenCalled();
  });

  test.each([
    { name: 'a device name is written', choice: 'USB Mic', expected: { other: true, selected_device: 'USB Mic' } },
    { name: 'the system default removes the member', choice: null, expected: { other: true } },
    { name: 'an empty name removes the member', choice: '', expected: { other: true } },
  ])('$name', async ({ choice, expected }) => {
    writeSettings({ other: true, selected_device: 'Old Mic' });
    await createSettingsStore().saveSelectedDevice(choice);
    expect(bridge.file(kSettingsFile)).toEqual(expected);
  });

  test('the first save creates the file', async () => {
    await createSettingsStore().saveSelectedDevice('Mic');
    expect(bridge.files.get(kSettingsFile)).toBe('{"selected_device":"Mic"}');
  });

  test.each([{ failing: 'shell:store_load' }, { failing: 'shell:store_save' }])(
    'a failing $failing is ignored without a log line',
    async ({ failing }) => {
      bridge.failures.set(failing, 'disk full');
      await expect(createSettingsStore().saveSelectedDevice('Mic')).resolves.toBeUndefined();
      expect(consoleError).not.toHaveBeenCalled();
    },
  );

  test('two quick changes leave the later one in the file', async () => {
    const store = createSettingsStore();
    await Promise.all([store.saveSelectedDevice('First'), store.saveSelectedDevice('Second')]);
    expect(bridge.file(kSettingsFile)).toEqual({ selected_device: 'Second' });
  });

  test('a device change during the key move keeps both changes', async () => {
    writeSettings({ gemini_api_key: 'AIzaFile' });
    const store = createSettingsStore();
    await Promise.all([store.loadApiKey(), store.saveSelectedDevice('Mic')]);
    expect(bridge.file(kSettingsFile)).toEqual({ selected_device: 'Mic' });
    expect(bridge.credentials.get(kApiKeyAccount)).toBe('AIzaFile');
  });

  test('the first failure to read the file is handed out once, however often the read fails', async () => {
    const store = createSettingsStore();
    expect(store.takeReadFailure()).toBeNull();
    bridge.failures.set('shell:store_load', 'Not a regular file');
    await store.loadSelectedDevice();
    bridge.failures.set('shell:store_load', 'still not');
    await store.saveSelectedDevice('Mic');
    expect(store.takeReadFailure()).toBe('Not a regular file');
    expect(store.takeReadFailure()).toBeNull();
    await store.loadSelectedDevice();
    expect(store.takeReadFailure()).toBeNull();
  });

  test('after a failed read the next operation reads the file again', async () => {
    bridge.failures.set('shell:store_load', 'busy');
    const store = createSettingsStore();
    await expect(store.loadSelectedDevice()).resolves.toBeNull();
    bridge.failures.delete('shell:store_load');
    writeSettings({ selected_device: 'Mic' });
    await expect(store.loadSelectedDevice()).resolves.toBe('Mic');
  });
});
