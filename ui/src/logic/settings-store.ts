import * as native from './native';
import {
  kDefaultNotesRequest,
  kExtraInstructionsLimit,
  kMeetingTemplates,
  kNamesAndTermsLimit,
  notesLanguage,
  type NotesRequestSettings,
} from './notes-request';
import { consentFrom, consentMembers, kDefaultConsent, type ConsentSettings } from './consent';
import { kDefaultRetention, kRetentionDaysMember, kRetentionNotesMember, retentionFrom, type RetentionSettings } from './retention';

export const kSettingsFile = 'corvana-settings.json';
export const kApiKeyAccount = 'gemini_api_key';
const kSelectedDeviceMember = 'selected_device';
const kIncludeSystemAudioMember = 'include_system_audio';
const kLegacyApiKeyMember = 'gemini_api_key';
const kNotesFolderMember = 'notes_folder';
const kUploadsToDeleteMember = 'uploads_to_delete';
const kInlineBudgetMember = 'inline_budget_bytes';
const kSendCompressedAudioMember = 'send_compressed_audio';
const kCompressedAudioRefusedMember = 'compressed_audio_refused';

// The settings file's member for each setting of the notes request.
const kNotesRequestMembers = {
  allowRequestLogging: 'allow_request_logging',
  notesLanguage: 'notes_language',
  meetingTemplate: 'meeting_template',
  extraInstructions: 'extra_instructions',
  namesAndTerms: 'names_and_terms',
  includeTranscript: 'include_transcript',
} as const satisfies Record<keyof NotesRequestSettings, string>;

function limitedText(value: unknown, limit: number): string {
  return typeof value === 'string' && value.length <= limit ? value : '';
}

// Whatever the file holds that is not a value the settings view could have written (another
// type, an unknown language or kind of meeting, a text over its limit) reads as the default.
function notesRequestFrom(get: (member: string) => unknown): NotesRequestSettings {
  const m = kNotesRequestMembers;
  const language = get(m.notesLanguage);
  const template = kMeetingTemplates.find((choice) => choice.id === get(m.meetingTemplate));
  return {
    allowRequestLogging: get(m.allowRequestLogging) === true,
    notesLanguage: typeof language === 'string' ? (notesLanguage(language)?.code ?? null) : null,
    meetingTemplate: template?.id ?? kDefaultNotesRequest.meetingTemplate,
    extraInstructions: limitedText(get(m.extraInstructions), kExtraInstructionsLimit),
    namesAndTerms: limitedText(get(m.namesAndTerms), kNamesAndTermsLimit),
    includeTranscript: get(m.includeTranscript) === true,
  };
}

export type SettingsBridge = Pick<typeof native, 'storeLoad' | 'storeSave' | 'credentialGet' | 'credentialSet' | 'credentialDelete'>;

export interface SettingsStore {
  // Resolves with the key in use, "" when none was found or the settings file could not be read;
  // rejects with the failure when the credential store could not be read (a locked keyring), since
  // a key may well be stored there.
  loadApiKey(): Promise<string>;
  // Rejects with the failure when the credential store cannot be written.
  setApiKey(key: string): Promise<void>;
  // Resolves once both the credential and any key left in the settings file are gone; rejects
  // with the failure otherwise.
  clearApiKey(): Promise<void>;
  loadSelectedDevice(): Promise<string | null>;
  saveSelectedDevice(name: string | null): Promise<void>;
  // Why the settings file could not be read, the first time it could not; null every other time,
  // so that the page says so once however often the file is tried.
  takeReadFailure(): unknown;
  // Whether recordings hold the computer's audio too; false unless the file says true.
  loadIncludeSystemAudio(): Promise<boolean>;
  saveIncludeSystemAudio(on: boolean): Promise<void>;
  loadNotesFolder(): Promise<string | null>;
  // null removes the folder: the notes are then no longer exported.
  saveNotesFolder(folder: string | null): Promise<void>;
  // The defaults when the file cannot be read.
  loadNotesRequest(): Promise<NotesRequestSettings>;
  // A setting at its default leaves the file without its member.
  saveNotesRequest(settings: NotesRequestSettings): Promise<void>;
  // Names of files uploaded to the Files API and not yet known to be deleted, so that a page that
  // went away before deleting one deletes it on its next start.
  loadUploadsToDelete(): Promise<string[]>;
  rememberUpload(name: string): Promise<void>;
  forgetUpload(name: string): Promise<void>;
  // The largest request body to send inline, as learned from the service's refusals; null until
  // it has refused one, or when the file cannot be read.
  loadInlineBudget(): Promise<number | null>;
  saveInlineBudget(bytes: number): Promise<void>;
  // Whether every recording sends its compressed copy; false unless the file says true.
  loadSendCompressedAudio(): Promise<boolean>;
  // Switched on, the user asks for the copy anew: a refusal remembered from before is forgotten.
  saveSendCompressedAudio(on: boolean): Promise<void>;
  // The service refused the compressed copy's type once; false unless the file says true.
  loadCompressedAudioRefused(): Promise<boolean>;
  saveCompressedAudioRefused(): Promise<void>;
  // Keeping recordings for good when the file cannot be read.
  loadRetention(): Promise<RetentionSettings>;
  saveRetention(settings: RetentionSettings): Promise<void>;
  // The default message, with the notice shown, when the file cannot be read.
  loadConsent(): Promise<ConsentSettings>;
  saveConsent(settings: ConsentSettings): Promise<void>;
}

// The settings file as one JSON object held in memory: members are read, set and deleted there and
// `save` writes the whole object, so members this page does not know are carried over unchanged.
class SettingsFile {
  constructor(
    private readonly bridge: SettingsBridge,
    private readonly content: Record<string, unknown>,
  ) {}

  get(member: string): unknown {
    return Object.hasOwn(this.content, member) ? this.content[member] : undefined;
  }

  has(member: string): boolean {
    return Object.hasOwn(this.content, member);
  }

  set(member: string, value: unknown): void {
    this.content[member] = value;
  }

  delete(member: string): void {
    delete this.content[member];
  }

  save(): Promise<void> {
    return this.bridge.storeSave(kSettingsFile, this.content);
  }
}

export function createSettingsStore(bridge: SettingsBridge = native): SettingsStore {
  // One in-memory copy shared by every operation, so that overlapping changes (a device pick while
  // the key is being moved) never write back a stale copy of the other's member. A failed read is
  // not kept: the next operation tries again rather than overwriting a file it could not parse.
  let opened: Promise<SettingsFile> | null = null;
  let readFailure: { failure: unknown } | null = null;
  let readFailureTaken = false;
  const open = (): Promise<SettingsFile> => {
    opened ??= bridge.storeLoad(kSettingsFile).then(
      (content) => new SettingsFile(bridge, content),
      (failure: unknown) => {
        opened = null;
        if (!readFailureTaken) readFailure ??= { failure };
        throw failure;
      },
    );
    return opened;
  };

  // After a failed save the copy in memory no longer matches the file, so it is dropped and the
  // next operation reads the file again; otherwise a member that is still on disk would look gone.
  const save = async (file: SettingsFile): Promise<void> => {
    try {
      await file.save();
    } catch (failure) {
      opened = null;
      throw failure;
    }
  };

  // Moves a key found in the settings file into the credential store. The member is removed only
  // after the credential write succeeded, so a failing credential store loses nothing.
  const takeKeyFromFile = async (): Promise<string> => {
    const file = await open();
    const key = file.get(kLegacyApiKeyMember);
    if (typeof key !== 'string' || key === '') return '';
    try {
      await bridge.credentialSet(kApiKeyAccount, key);
      file.delete(kLegacyApiKeyMember);
      await save(file);
    } catch (failure) {
      console.error('Failed to load API key:', failure);
    }
    return key;
  };

  // A key an earlier failed move left in the settings file would otherwise stay there for good,
  // in clear, once the credential store holds a key. The credential is written either way, so a
  // file that cannot be rewritten is only logged.
  const dropLeftoverKey = async (): Promise<void> => {
    try {
      const file = await open();
      if (!file.has(kLegacyApiKeyMember)) return;
      file.delete(kLegacyApiKeyMember);
      await save(file);
    } catch (failure) {
      console.error('Failed to remove the API key from the settings file:', failure);
    }
  };

  return {
    async loadApiKey() {
      let stored: string | null;
      try {
        stored = await bridge.credentialGet(kApiKeyAccount);
      } catch (failure) {
        console.error('Failed to load API key:', failure);
        throw failure;
      }
      if (typeof stored === 'string' && stored !== '') return stored;
      try {
        return await takeKeyFromFile();
      } catch (failure) {
        console.error('Failed to load API key:', failure);
        return '';
      }
    },

    async setApiKey(key) {
      try {
        if (key === '') throw new Error('The API key is empty');
        await bridge.credentialSet(kApiKeyAccount, key);
      } catch (failure) {
        console.error('Failed to save API key:', failure);
        throw failure;
      }
      await dropLeftoverKey();
    },

    async clearApiKey() {
      try {
        await bridge.credentialDelete(kApiKeyAccount);
        const file = await open();
        if (file.has(kLegacyApiKeyMember)) {
          file.delete(kLegacyApiKeyMember);
          await save(file);
        }
      } catch (failure) {
        console.error('Failed to clear API key:', failure);
        throw failure;
      }
    },

    async loadSelectedDevice() {
      try {
        const device = (await open()).get(kSelectedDeviceMember);
        return typeof device === 'string' && device !== '' ? device : null;
      } catch {
        return null;
      }
    },

    takeReadFailure() {
      if (readFailure === null) return null;
      const { failure } = readFailure;
      readFailure = null;
      readFailureTaken = true;
      return failure;
    },

    async loadNotesFolder() {
      try {
        const folder = (await open()).get(kNotesFolderMember);
        return typeof folder === 'string' && folder !== '' ? folder : null;
      } catch {
        return null;
      }
    },

    async saveNotesFolder(folder) {
      try {
        const file = await open();
        if (folder !== null && folder !== '') file.set(kNotesFolderMember, folder);
        else file.delete(kNotesFolderMember);
        await save(file);
      } catch (failure) {
        // The choice holds until exit; the next start simply exports nowhere.
        console.error('Failed to save the notes folder:', failure);
      }
    },

    async saveSelectedDevice(name) {
      try {
        const file = await open();
        if (name !== null && name !== '') file.set(kSelectedDeviceMember, name);
        else file.delete(kSelectedDeviceMember);
        await save(file);
      } catch {
        // The choice holds in memory until exit; the settings view has nothing to show for this.
      }
    },

    async loadNotesRequest() {
      try {
        const file = await open();
        return notesRequestFrom((member) => file.get(member));
      } catch {
        return kDefaultNotesRequest;
      }
    },

    async saveNotesRequest(settings) {
      try {
        const file = await open();
        for (const key of Object.keys(kNotesRequestMembers) as (keyof NotesRequestSettings)[]) {
          const member = kNotesRequestMembers[key];
          if (settings[key] === kDefaultNotesRequest[key]) file.delete(member);
          else file.set(member, settings[key]);
        }
        await save(file);
      } catch (failure) {
        // The settings hold in memory until exit.
        console.error('Failed to save the notes settings:', failure);
      }
    },

    async loadUploadsToDelete() {
      try {
        return uploadNames((await open()).get(kUploadsToDeleteMember));
      } catch {
        return [];
      }
    },

    async rememberUpload(name) {
      try {
        const file = await open();
        const names = uploadNames(file.get(kUploadsToDeleteMember));
        if (!names.includes(name)) file.set(kUploadsToDeleteMember, [...names, name]);
        await save(file);
      } catch (failure) {
        console.error('Failed to note the uploaded recording:', failure);
      }
    },

    async forgetUpload(name) {
      try {
        const file = await open();
        const names = uploadNames(file.get(kUploadsToDeleteMember)).filter((other) => other !== name);
        if (!file.has(kUploadsToDeleteMember)) return;
        if (names.length > 0) file.set(kUploadsToDeleteMember, names);
        else file.delete(kUploadsToDeleteMember);
        await save(file);
      } catch (failure) {
        console.error('Failed to note the uploaded recording:', failure);
      }
    },

    async loadInlineBudget() {
      try {
        const bytes = (await open()).get(kInlineBudgetMember);
        return typeof bytes === 'number' && Number.isSafeInteger(bytes) && bytes > 0 ? bytes : null;
      } catch {
        return null;
      }
    },

    async saveInlineBudget(bytes) {
      try {
        const file = await open();
        file.set(kInlineBudgetMember, bytes);
        await save(file);
      } catch (failure) {
        // The next summary sends inline once more and learns the limit again.
        console.error('Failed to save the inline request budget:', failure);
      }
    },

    async loadSendCompressedAudio() {
      try {
        return (await open()).get(kSendCompressedAudioMember) === true;
      } catch {
        return false;
      }
    },

    async saveSendCompressedAudio(on) {
      try {
        const file = await open();
        if (on) {
          file.set(kSendCompressedAudioMember, true);
          file.delete(kCompressedAudioRefusedMember);
        } else {
          file.delete(kSendCompressedAudioMember);
        }
        await save(file);
      } catch (failure) {
        // The choice holds in memory until exit.
        console.error('Failed to save whether compressed audio is sent:', failure);
      }
    },

    async loadCompressedAudioRefused() {
      try {
        return (await open()).get(kCompressedAudioRefusedMember) === true;
      } catch {
        return false;
      }
    },

    async saveCompressedAudioRefused() {
      try {
        const file = await open();
        file.set(kCompressedAudioRefusedMember, true);
        await save(file);
      } catch (failure) {
        // The next summary tries the compressed copy once more and falls back again.
        console.error('Failed to note that compressed audio was refused:', failure);
      }
    },

    async loadIncludeSystemAudio() {
      try {
        return (await open()).get(kIncludeSystemAudioMember) === true;
      } catch {
        return false;
      }
    },

    async saveIncludeSystemAudio(on) {
      try {
        const file = await open();
        file.set(kIncludeSystemAudioMember, on);
        await save(file);
      } catch {
        // As with the device: the choice holds in memory until exit.
      }
    },

    async loadRetention() {
      try {
        const file = await open();
        return retentionFrom((member) => file.get(member));
      } catch {
        return kDefaultRetention;
      }
    },

    async saveRetention(settings) {
      try {
        const file = await open();
        if (settings.days === null) file.delete(kRetentionDaysMember);
        else file.set(kRetentionDaysMember, settings.days);
        if (settings.days !== null && settings.withNotes) file.set(kRetentionNotesMember, true);
        else file.delete(kRetentionNotesMember);
        await save(file);
      } catch (failure) {
        console.error('Failed to save how long recordings are kept:', failure);
      }
    },

    async loadConsent() {
      try {
        const file = await open();
        return consentFrom((member) => file.get(member));
      } catch {
        return kDefaultConsent;
      }
    },

    async saveConsent(settings) {
      try {
        const file = await open();
        for (const [member, value] of Object.entries(consentMembers(settings))) {
          if (value === null) file.delete(member);
          else file.set(member, value);
        }
        await save(file);
      } catch (failure) {
        // The message and the choice hold in memory until exit.
        console.error('Failed to save the consent message:', failure);
      }
    },
  };
}

// Only names the Files API gives ("files/…"): nothing else in the file is ever sent a DELETE.
function uploadNames(value: unknown): string[] {
  if (!Array.isArray(value)) return [];
  return value.filter((name): name is string => typeof name === 'string' && /^files\/[\w-]+$/.test(name));
}
