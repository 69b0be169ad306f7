// The user's settings as the store holds them: read at start, where a choice made meanwhile wins
// over what the read brings, and written back on every change.

import { failureText } from '../failure-text';
import * as native from '../native';
import { kConsentMessageLimit, type ConsentSettings } from '../consent';
import { kExtraInstructionsLimit, kNamesAndTermsLimit, type NotesRequestSettings } from '../notes-request';
import type { RetentionSettings } from '../retention';
import type { ControllerContext } from './deps';
import { deleteLeftoverUploads } from './handoff';
import { kNoApiKeyMessage } from './summarizing';
import type { WorkflowState } from './workflow-state';

export const kSettingsUnreadablePrefix = 'Settings could not be read: ';

export type KeyKept = 'stored' | 'session';

export interface SettingsActions {
  // Resolves once the settings a recording starts with (device, computer audio, key) were read.
  settingsLoaded: () => Promise<void>;
  // Resolves with where the key went; rejects with the failure when it could not be kept.
  saveApiKey: (key: string) => Promise<KeyKept>;
  clearApiKey: () => Promise<void>;
  selectDevice: (name: string | null) => Promise<void>;
  setIncludeSystemAudio: (on: boolean) => Promise<void>;
  setSendCompressedAudio: (on: boolean) => Promise<void>;
  setRetention: (settings: RetentionSettings) => Promise<void>;
  chooseNotesFolder: () => Promise<void>;
  clearNotesFolder: () => Promise<void>;
  changeNotesRequest: (change: Partial<NotesRequestSettings>) => Promise<void>;
  changeConsent: (change: Partial<ConsentSettings>) => Promise<void>;
}

export interface Settings {
  actions: SettingsActions;
  load: () => void;
  // Settled once the start-up read of the key has finished: a keyring that is slow to answer must
  // not keep the recorder from starting, only a summary from being asked for without the key.
  keyRead: () => Promise<void>;
  // A summary waits for the setting, so that one asked for right at the start goes as set.
  compressedAudioRead: () => Promise<void>;
}

// No credential store runs at all (bare window managers): the key can still serve this session.
export function isNoCredentialStore(failure: unknown): boolean {
  return native.failureCode(failure) === 'no_credential_store';
}

export function createSettings({ deps, store }: ControllerContext): Settings {
  const { getState, update } = store;
  let settingsRead: Promise<void> = Promise.resolve();
  let keyRead: Promise<void> = Promise.resolve();
  let compressedAudioRead: Promise<void> = Promise.resolve();
  // A choice made while the file was being read is newer than what the file held.
  let deviceChosen = false;
  let systemAudioChosen = false;
  let compressedAudioChosen = false;
  let folderChosen = false;
  let notesRequestChosen = false;
  let consentChosen = false;
  // A key saved or cleared while the start-up read was still out is newer than what that read brings.
  let keyChosen = false;
  // Answers of earlier visits to the settings are older than the one asked for last.
  let deviceListing = 0;

  // Defaults are in use from here on; the user hears why once, not by a device choice quietly lost.
  const reportUnreadableSettings = (): void => {
    const failure = deps.settings.takeReadFailure();
    if (failure !== null) update({ errorMessage: `${kSettingsUnreadablePrefix}${failureText(failure)}` });
  };

  // The no-key message goes once a key is there; the recording it held up stays offered.
  const keyAnswersTheWait = (): Partial<WorkflowState> =>
    getState().errorMessage === kNoApiKeyMessage ? { errorMessage: null, keyArrived: true } : {};

  const loadApiKey = async (): Promise<void> => {
    try {
      const apiKey = await deps.settings.loadApiKey();
      update(apiKey === '' || keyChosen ? { isLoading: false } : { apiKey, isLoading: false });
      if (apiKey !== '' && !keyChosen) {
        void deleteLeftoverUploads(() => deps.createSummarizer(apiKey, getState().notesRequest), deps.settings);
      }
    } catch (failure) {
      update(keyChosen ? { isLoading: false } : { keyProblem: failureText(failure), isLoading: false });
    }
    reportUnreadableSettings();
  };

  const loadSelectedDevice = async (): Promise<void> => {
    const selectedDevice = await deps.settings.loadSelectedDevice();
    if (selectedDevice !== null && !deviceChosen) update({ selectedDevice });
    reportUnreadableSettings();
  };

  const loadIncludeSystemAudio = async (): Promise<void> => {
    const includeSystemAudio = await deps.settings.loadIncludeSystemAudio();
    if (includeSystemAudio && !systemAudioChosen) update({ includeSystemAudio });
  };

  const loadNotesFolder = async (): Promise<void> => {
    const notesFolder = await deps.settings.loadNotesFolder();
    if (notesFolder !== null && !folderChosen) update({ notesFolder });
  };

  const loadNotesRequest = async (): Promise<void> => {
    const notesRequest = await deps.settings.loadNotesRequest();
    if (!notesRequestChosen) update({ notesRequest });
  };

  const loadConsent = async (): Promise<void> => {
    const consent = await deps.settings.loadConsent();
    if (!consentChosen) update({ consent });
  };

  const loadSendCompressedAudio = async (): Promise<void> => {
    const sendCompressedAudio = await deps.settings.loadSendCompressedAudio();
    if (sendCompressedAudio && !compressedAudioChosen) update({ sendCompressedAudio });
  };

  const listInputDevices = async (): Promise<void> => {
    const listing = ++deviceListing;
    const inputDevices = await deps.desktop.listInputDevices();
    if (listing === deviceListing) update({ inputDevices });
  };

  store.react((previous, state) => {
    if (state.view === 'settings' && previous.view !== 'settings') void listInputDevices();
  });

  return {
    actions: {
      settingsLoaded: () => settingsRead,
      saveApiKey: async (key) => {
        const trimmed = key.trim();
        keyChosen = true;
        try {
          await deps.settings.setApiKey(trimmed);
        } catch (failure) {
          // Without any credential store the key can still serve this session, from memory only.
          if (trimmed === '' || !isNoCredentialStore(failure)) throw failure;
          update({ apiKey: trimmed, keyProblem: null, keySessionOnly: true, ...keyAnswersTheWait() });
          return 'session';
        }
        update({ apiKey: trimmed, keyProblem: null, keySessionOnly: false, ...keyAnswersTheWait() });
        return 'stored';
      },
      clearApiKey: async () => {
        // A key held for the session only was never written; forgetting it is all there is to do.
        keyChosen = true;
        if (!getState().keySessionOnly) await deps.settings.clearApiKey();
        update({ apiKey: '', keyProblem: null, keySessionOnly: false });
      },
      selectDevice: async (name) => {
        const selectedDevice = name === '' ? null : name;
        deviceChosen = true;
        update({ selectedDevice });
        await deps.settings.saveSelectedDevice(selectedDevice);
      },
      setIncludeSystemAudio: async (on) => {
        systemAudioChosen = true;
        update({ includeSystemAudio: on });
        await deps.settings.saveIncludeSystemAudio(on);
      },
      setSendCompressedAudio: async (on) => {
        compressedAudioChosen = true;
        update({ sendCompressedAudio: on });
        await deps.settings.saveSendCompressedAudio(on);
      },
      setRetention: async (retention) => {
        update({ retention });
        await deps.settings.saveRetention(retention);
      },
      chooseNotesFolder: async () => {
        let folder: string | null;
        try {
          folder = await deps.commands.pickFolder();
        } catch (failure) {
          console.error('Failed to choose a folder:', failure);
          return;
        }
        if (folder === null) return;
        folderChosen = true;
        update({ notesFolder: folder });
        await deps.settings.saveNotesFolder(folder);
      },
      clearNotesFolder: async () => {
        folderChosen = true;
        update({ notesFolder: null });
        await deps.settings.saveNotesFolder(null);
      },
      changeNotesRequest: async (change) => {
        notesRequestChosen = true;
        // The view's fields stop at the limits; a longer text from elsewhere is cut to them.
        const next = { ...getState().notesRequest, ...change };
        next.extraInstructions = next.extraInstructions.slice(0, kExtraInstructionsLimit);
        next.namesAndTerms = next.namesAndTerms.slice(0, kNamesAndTermsLimit);
        update({ notesRequest: next });
        await deps.settings.saveNotesRequest(getState().notesRequest);
      },
      changeConsent: async (change) => {
        consentChosen = true;
        const next = { ...getState().consent, ...change };
        next.message = next.message.slice(0, kConsentMessageLimit);
        update({ consent: next });
        await deps.settings.saveConsent(getState().consent);
      },
    },
    load: () => {
      // The key is not among what a start needs: a slow keyring holds up only a summary.
      keyRead = loadApiKey();
      settingsRead = Promise.allSettled([loadSelectedDevice(), loadIncludeSystemAudio()]).then(() => {});
      void loadNotesFolder();
      void loadNotesRequest();
      void loadConsent();
      compressedAudioRead = loadSendCompressedAudio();
    },
    keyRead: () => keyRead,
    compressedAudioRead: () => compressedAudioRead,
  };
}
