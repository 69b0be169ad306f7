// The page's one store: the workflow from the record button to the notes, the screen choice, the
// two settings and the past-recordings list. Views read snapshots and call the named actions; all
// native calls and the Gemini call happen here, never in a component.

import { GeminiApiError, GeminiPayloadTooLargeError, MeetingSummarizer, type AudioPart, type Summarizer } from './gemini-client';
import { base64JsonBytes, budgetAfterRefusal } from './inline-budget';
import { compressedCopyUse, refusesCompressedAudio, sentACopy } from './compressed-audio';
import { importFiles, type ImportContext } from './recording-import';
import { exportName, markdownFile, recordingStart } from './markdown-export';
import { fallOff } from './levels';
import * as native from './native';
import type { NativeEvents, PreparedRecording, RecordingInfo } from './native';
import { notesFileText, type MeetingNotes } from './notes';
import { kDefaultNotesRequest, kExtraInstructionsLimit, kNamesAndTermsLimit, type NotesRequestSettings } from './notes-request';
import { failureSentence } from './failure-sentences';
import { indexLibrary, kEmptyIndex, type LibraryIndex } from './library-index';
import { carriedSpeakerNames, renameSpeaker, withSpeakerNames } from './speakers';
import { savedNotesById, type SavedNotes } from './saved-notes';
import { createSettingsStore, type SettingsStore } from './settings-store';
import { kDefaultRetention, startRetention, type RetentionSettings } from './retention';
import { kConsentMessageLimit, kDefaultConsent, type ConsentSettings } from './consent';

export type View = 'recorder' | 'settings' | 'results';
export type Status = 'idle' | 'recording' | 'processing' | 'summarizing';

// How far a long recording is on its way to Gemini, while it is encoded or uploaded.
export interface HandOffProgress {
  stage: 'preparing' | 'uploading';
  percent: number;
}

export interface WorkflowState {
  view: View;
  status: Status;
  elapsedSeconds: number;
  lastRecordingPath: string | null;
  // The id of lastRecordingPath, by which the commands beyond read_audio_file name it (see native.ts).
  lastRecordingId: string | null;
  notes: MeetingNotes | null;
  // The id of the recording the notes on screen belong to: the one they are saved beside and play.
  notesId: string | null;
  errorMessage: string | null;
  // The same failure in one plain sentence with what to do, where one is known; `errorMessage`
  // then holds the details.
  errorSentence: string | null;
  // A key was saved after the recording waited for one: its summary is offered without the
  // no-key message, which the key has answered.
  keyArrived: boolean;
  // The settings view was opened to set the key: its key field takes the focus.
  focusKeyField: boolean;
  // Set while summarizing a recording too long to go as WAV; null otherwise.
  progress: HandOffProgress | null;
  apiKey: string;
  // Why the stored key could not be read, while no key is in use; null when it was read.
  keyProblem: string | null;
  // The key in use is held in memory for this session only: there is no credential store to
  // write it to, and it is never written anywhere else.
  keySessionOnly: boolean;
  isLoading: boolean;
  selectedDevice: string | null;
  includeSystemAudio: boolean;
  // Every recording sends its compressed copy, not only one too long for the WAV to go inline.
  sendCompressedAudio: boolean;
  // How long recordings are kept; read again before each daily sweep.
  retention: RetentionSettings;
  // Whether the running or last recording was started with the computer's audio.
  recordingSystemAudio: boolean;
  // While the running recording waits for its lost input: why, as the native side says it.
  recordingInterruption: string | null;
  // The input the running recording went on from after its own went away.
  recordingSwitchedTo: string | null;
  // The running recording's levels in dBFS as its meters show them, falloff included; null until
  // the first arrive. `computer` is null while the computer's audio is not recorded.
  levels: AudioLevels | null;
  // The microphone has stayed at digital silence for 10 s of the running recording.
  microphoneSilent: boolean;
  // Why the computer's audio is not recorded, while the running recording goes on without it.
  systemAudioWarning: string | null;
  recordings: RecordingInfo[];
  libraryExpanded: boolean;
  // Whether the session starts Corvana, as last read from the system; null until the first answer.
  startAtLogin: boolean | null;
  startAtLoginError: string | null;
  // The notes saved beside the recordings, by recording id; a recording without notes has none.
  savedNotes: Record<string, SavedNotes>;
  // `recordings` with their notes and search texts, renewed only where they change.
  library: LibraryIndex;
  libraryQuery: string;
  // The id of the recording whose deletion waits for the user's confirmation.
  pendingDelete: string | null;
  libraryMessage: string | null;
  // While a file chosen to be imported is being turned into a recording.
  importing: boolean;
  // Why the last import was refused, until the next one.
  importMessage: string | null;
  // What went wrong keeping the notes on screen (saving them, exporting them), shown with them once.
  notesNotice: string | null;
  // The folder the notes are also written to as Markdown; null when the user chose none.
  notesFolder: string | null;
  // What the user's settings add to every Gemini request.
  notesRequest: NotesRequestSettings;
  // Where the recordings are kept, as the native side says; null until it has answered.
  recordingsFolder: string | null;
  // The message that tells participants they are recorded, and whether its notice still shows.
  consent: ConsentSettings;
  // The recording whose consent notice the user closed without "Don't show again".
  consentNoticeClosedFor: string | null;
}

export interface WorkflowController {
  getState(): WorkflowState;
  subscribe(listener: () => void): () => void;
  start(): void;
  // Resolves once the settings a recording starts with (device, computer audio, key) were read.
  settingsLoaded(): Promise<void>;
  toggleRecording(): Promise<void>;
  // Gives up waiting for the notes: back to idle with the recording kept and a retry offered.
  cancelSummarizing(): void;
  retry(): Promise<void>;
  openSettings(): void;
  // The same, to set the API key.
  openKeySettings(): void;
  onBack(): void;
  onNewRecording(): void;
  // Resolves with where the key went; rejects with the failure when it could not be kept.
  onSave(key: string): Promise<KeyKept>;
  onClear(): Promise<void>;
  onDeviceChange(name: string | null): Promise<void>;
  refreshStartAtLogin(): Promise<void>;
  onStartAtLoginChange(enabled: boolean): Promise<void>;
  onIncludeSystemAudioChange(on: boolean): Promise<void>;
  onSendCompressedAudioChange(on: boolean): Promise<void>;
  onRetentionChange(settings: RetentionSettings): Promise<void>;
  toggleLibrary(): void;
  transcribe(path: string, id: string): Promise<void>;
  refreshRecordings(): Promise<void>;
  openSavedNotes(id: string): void;
  // Names a speaker's label in the notes on screen and keeps the name in their notes file; an
  // empty name takes the label back.
  nameSpeaker(label: string, name: string): Promise<void>;
  setLibraryQuery(query: string): void;
  requestDelete(id: string): void;
  cancelDelete(): void;
  confirmDelete(): Promise<void>;
  chooseNotesFolder(): Promise<void>;
  // Asks for an audio file and brings it in as a recording, listed at once.
  importRecording(): Promise<void>;
  // Files handed over otherwise (dropped on the window), imported as a chosen one is.
  importFiles(paths: string[]): Promise<void>;
  clearNotesFolder(): Promise<void>;
  onNotesRequestChange(change: Partial<NotesRequestSettings>): Promise<void>;
  onConsentChange(change: Partial<ConsentSettings>): Promise<void>;
  // Closes the consent notice for the running recording only.
  closeConsentNotice(): void;
}

export type KeyKept = 'stored' | 'session';

export interface AudioLevels {
  microphone: number;
  computer: number | null;
}

// No credential store runs at all (bare window managers): the key can still serve this session.
export function isNoCredentialStore(failure: unknown): boolean {
  return native.failureCode(failure) === 'no_credential_store';
}

// The commands the controller calls, as native.ts types them.
export type RecordingCommands = Pick<
  typeof native,
  | 'startRecording'
  | 'stopRecording'
  | 'isRecording'
  | 'getRecordingPath'
  | 'readAudioFile'
  | 'readPreparedRecording'
  | 'prepareRecording'
  | 'readAudioPiece'
  | 'discardPreparedRecording'
  | 'collectPageGarbage'
  | 'listRecordings'
  | 'listNotes'
  | 'saveNotes'
  | 'trashRecording'
  | 'recordingsFolder'
  | 'trashOldRecordings'
  | 'exportNotes'
  | 'pickFolder'
  | 'pickAudioFile'
  | 'importRecording'
>;

export type SessionStart = Pick<typeof native, 'getStartAtLogin' | 'setStartAtLogin'>;

export interface ControllerDeps {
  commands: RecordingCommands;
  listen<Name extends keyof NativeEvents>(name: Name, callback: (payload: NativeEvents[Name]) => void): () => void;
  session: SessionStart;
  settings: SettingsStore;
  createSummarizer(apiKey: string, request: NotesRequestSettings): Summarizer;
  // Milliseconds on a clock that never jumps; the running time is measured against it.
  now(): number;
  // Milliseconds since the epoch, to tell how long a recording found running has been going.
  wallClock(): number;
  setInterval(callback: () => void, ms: number): unknown;
  clearInterval(handle: unknown): void;
  // The wall clock, for naming exports of recordings whose name does not tell when they began.
  today(): Date;
  // The largest request body sent inline, in bytes, unless the service has refused a smaller one.
  inlineBodyBudget: number;
}

export const kNoApiKeyMessage = 'No API key configured. Go to Settings to add your Gemini API key.';
export const kMicrophoneSilentMessage = 'No sound from the microphone — check the input device in Settings';
export const kSummarizingCancelledMessage = 'Summarizing was cancelled';
export const kSettingsUnreadablePrefix = 'Settings could not be read: ';
export const kBusyDeleteMessage = 'A recording cannot be deleted while recording or summarizing';
const kClockTickMs = 1000;
const kLargeLibrary = 1000;

// The service takes at most 100 MB of request inline; past this much the audio goes another way,
// with room to spare for the rest of the request.
export const kInlineBodyBudget = 95_000_000;
// The instruction, prompt and schema around the audio take under 3 kB.
const kRequestOverheadBytes = 16 * 1024;

// The Base64 audio a request body of `budget` bytes holds, and the longest WAV that fits in it
// (about 37 minutes of our recordings under the service's budget).
function inlineBase64Bytes(budget: number): number {
  return budget - kRequestOverheadBytes;
}

export function wavInlineBytes(budget: number): number {
  return Math.max(0, Math.floor(inlineBase64Bytes(budget) / 4) * 3);
}

function base64Length(bytes: number): number {
  return Math.ceil(bytes / 3) * 4;
}

// The recorder names its files in ASCII, so the last part of a path it answered (start, stop, the
// running recording, a capture's end) is the file's entry name exactly, and that is its id.
export function recorderPathId(path: string): string {
  return path.slice(path.lastIndexOf('/') + 1);
}

export function canRetry(s: WorkflowState): boolean {
  return (s.errorMessage !== null || s.keyArrived) && s.status === 'idle' && s.lastRecordingPath !== null;
}

export function progressText({ stage, percent }: HandOffProgress): string {
  return `${stage === 'preparing' ? 'Preparing recording…' : 'Uploading recording…'} ${percent} %`;
}

export function formatElapsed(seconds: number): string {
  const minutes = Math.floor(seconds / 60);
  return `${String(minutes).padStart(2, '0')}:${String(seconds % 60).padStart(2, '0')}`;
}

// Native failures arrive as plain strings and are shown verbatim; errors show their message.
export function failureText(failure: unknown): string {
  if (failure instanceof Error) return failure.message;
  if (typeof failure === 'object' && failure !== null && 'message' in failure && typeof failure.message === 'string') {
    return failure.message;
  }
  return String(failure);
}

function defaultDeps(): ControllerDeps {
  return {
    commands: native,
    listen: native.listen,
    session: native,
    settings: createSettingsStore(),
    createSummarizer: (apiKey, request) => new MeetingSummarizer(apiKey, { request }),
    now: () => performance.now(),
    wallClock: () => Date.now(),
    setInterval: (callback, ms) => globalThis.setInterval(callback, ms),
    clearInterval: (handle) => globalThis.clearInterval(handle as ReturnType<typeof globalThis.setInterval>),
    today: () => new Date(),
    inlineBodyBudget: kInlineBodyBudget,
  };
}

export const kInitialState: WorkflowState = {
  view: 'recorder',
  status: 'idle',
  elapsedSeconds: 0,
  lastRecordingPath: null,
  lastRecordingId: null,
  notes: null,
  notesId: null,
  errorMessage: null,
  errorSentence: null,
  keyArrived: false,
  focusKeyField: false,
  progress: null,
  apiKey: '',
  keyProblem: null,
  keySessionOnly: false,
  isLoading: true,
  selectedDevice: null,
  includeSystemAudio: false,
  sendCompressedAudio: false,
  retention: kDefaultRetention,
  recordingSystemAudio: false,
  recordingInterruption: null,
  recordingSwitchedTo: null,
  levels: null,
  microphoneSilent: false,
  systemAudioWarning: null,
  recordings: [],
  libraryExpanded: false,
  startAtLogin: null,
  startAtLoginError: null,
  savedNotes: {},
  library: kEmptyIndex,
  libraryQuery: '',
  pendingDelete: null,
  libraryMessage: null,
  importing: false,
  importMessage: null,
  notesNotice: null,
  notesFolder: null,
  notesRequest: kDefaultNotesRequest,
  recordingsFolder: null,
  consent: kDefaultConsent,
  consentNoticeClosedFor: null,
};

export function createWorkflowController(overrides: Partial<ControllerDeps> = {}): WorkflowController {
  const deps: ControllerDeps = { ...defaultDeps(), ...overrides };
  const listeners = new Set<() => void>();
  let state = kInitialState;
  let started = false;
  let settingsRead: Promise<void> = Promise.resolve();
  let deviceChosen = false;
  let systemAudioChosen = false;
  let compressedAudioChosen = false;
  // A summary waits for the setting, so that one asked for right at the start goes as set.
  let compressedAudioRead: Promise<void> = Promise.resolve();
  // A start_recording not yet answered: nothing else may begin beside it.
  let starting = false;
  // How long the recording had been running before this page saw it, for one found at load.
  let runningBefore = 0;
  let folderChosen = false;
  let notesRequestChosen = false;
  let consentChosen = false;
  // A key saved or cleared while the start-up read was still out is newer than what that read brings.
  let keyChosen = false;
  // Settled once the start-up read of the key has finished: a keyring that is slow to answer must
  // not keep the recorder from starting, only a summary from being asked for without the key.
  let keyRead: Promise<void> = Promise.resolve();
  let clock: { startedAt: number; handle: unknown } | null = null;
  // The summary being waited for; aborting it drops whatever it still brings.
  let summarizing: AbortController | null = null;
  // When the meters last changed, on deps.now(): their falloff runs from there.
  let levelsAt = 0;
  // The recording being encoded right now: its progress events are shown, later ones are not.
  let preparingId: string | null = null;
  // The one reading of the saved notes under way, and whether one has succeeded.
  let notesLoad: Promise<void> | null = null;
  let notesRead = false;
  let listed = false;
  // Recordings this page started or took up: they have no notes but the ones it saves itself.
  const ownRecordings = new Set<string>();

  const tick = (): void => {
    if (clock === null) return;
    // Recomputed from the start on every firing, so late or skipped firings never add up.
    const elapsedSeconds = Math.floor((deps.now() - clock.startedAt) / 1000);
    if (elapsedSeconds !== state.elapsedSeconds) update({ elapsedSeconds });
  };

  // Every state change goes through here; the running-time clock follows `status` so that no
  // path into or out of `recording` can leave it running or stopped by mistake, and the settings
  // screen reads the login start afresh whichever way it is opened.
  function update(patch: Partial<WorkflowState>): void {
    const previous = state;
    state = { ...state, ...patch };
    if (state.errorMessage !== previous.errorMessage && !('errorSentence' in patch)) state = { ...state, errorSentence: null };
    if (state.keyArrived && (state.errorMessage !== null || state.status !== 'idle')) state = { ...state, keyArrived: false };
    if (state.view !== previous.view && !('focusKeyField' in patch)) state = { ...state, focusKeyField: false };
    if (state.recordings !== previous.recordings || state.savedNotes !== previous.savedNotes) {
      state = { ...state, library: indexLibrary(state.recordings, state.savedNotes, previous.library) };
    }
    // What happened to a recording's input is news only while that recording runs.
    if (state.status !== 'recording' && (state.recordingInterruption !== null || state.recordingSwitchedTo !== null)) {
      state = { ...state, recordingInterruption: null, recordingSwitchedTo: null };
    }
    if (state.status === 'recording' && previous.status !== 'recording') {
      clock = { startedAt: deps.now() - runningBefore, handle: deps.setInterval(tick, kClockTickMs) };
      runningBefore = 0;
    } else if (state.status !== 'recording' && clock !== null) {
      deps.clearInterval(clock.handle);
      clock = null;
    }
    for (const listener of [...listeners]) listener();
    if (state.view === 'settings' && previous.view !== 'settings') void refreshStartAtLogin();
  }

  // The file may have been changed by hand since the last look, so the state shown is always the
  // one just read, never the last choice made here.
  async function refreshStartAtLogin(): Promise<void> {
    try {
      update({ startAtLogin: await deps.session.getStartAtLogin(), startAtLoginError: null });
    } catch (failure) {
      console.error('Failed to read the login start:', failure);
      update({ startAtLoginError: failureText(failure) });
    }
  }

  // The notes are a separate call, so the recordings list answers exactly as it always has. They are
  // read once at start and then kept up to date by this page, which saves them; they are read again
  // only when the folder holds a recording that neither the last reading nor this page made. Either
  // call may fail alone; what it held before stays on screen, with nothing to tell the user.
  const loadNotes = (): Promise<void> =>
    (notesLoad ??= (async () => {
      try {
        update({ savedNotes: savedNotesById(await deps.commands.listNotes()) });
        notesRead = true;
      } catch {
        // As for the list.
      } finally {
        notesLoad = null;
      }
    })());

  const refreshRecordings = async (): Promise<void> => {
    let recordings: RecordingInfo[];
    try {
      recordings = await deps.commands.listRecordings();
    } catch {
      // The previous list stays on screen; a failed listing has nothing to tell the user.
      return;
    }
    // The first listing is covered by the reading of the notes at start.
    const known = listed ? new Set(state.recordings.map((info) => info.path)) : null;
    listed = true;
    update({ recordings });
    const strangers = known !== null && recordings.some((info) => !known.has(info.path) && !ownRecordings.has(info.path));
    if (!notesRead || strangers) await loadNotes();
  };

  const importContext: ImportContext = {
    importing: () => state.importing,
    recordings: () => state.recordings,
    importOne: (path) => deps.commands.importRecording(path),
    update,
    refresh: refreshRecordings,
    failureText,
    waiting: [],
  };

  // The answers of a large library (megabytes of JSON and every notes file's text) are garbage once
  // indexed, and an idle page never starts a collection of its own.
  const collectAfterLargeLibrary = (): void => {
    if (state.recordings.length < kLargeLibrary) return;
    deps.commands.collectPageGarbage().catch((failure: unknown) => console.error("Failed to collect the page's memory:", failure));
  };

  // When the recording `id` names was started (ms since the epoch), as the listing says; a recording
  // not yet listed is looked up in a fresh listing. Null when its name does not say.
  const startedAtOf = async (id: string): Promise<number | null> => {
    let info = state.recordings.find((entry) => entry.id === id);
    if (info === undefined) info = (await deps.commands.listRecordings()).find((entry) => entry.id === id);
    return info?.started_at == null ? null : info.started_at * 1000;
  };

  // Saved beside the recording and, when the user chose a folder, exported as Markdown. Neither
  // failure undoes the summarization: the notes stay on screen with a line saying what was not kept.

  const keepNotes = async (path: string, id: string, notes: MeetingNotes, summaryNotices: string[]): Promise<void> => {
    const notices = [...summaryNotices];
    try {
      await deps.commands.saveNotes(id, notesFileText(notes));
      // Names given to the speakers while the save was on its way are saved after it; the index
      // keeps those newer notes.
      const newer = state.notesId === id && state.notes !== null ? state.notes : notes;
      update({ savedNotes: { ...state.savedNotes, [id]: { notes: newer } } });
    } catch (failure) {
      console.error('Failed to save notes:', failure);
      notices.push(`Notes not saved: ${failureText(failure)}`);
    }
    const folder = state.notesFolder;
    if (folder !== null) {
      try {
        const date = recordingStart(await startedAtOf(id), deps.today());
        await deps.commands.exportNotes(
          folder,
          exportName(date, notes.title),
          markdownFile(withSpeakerNames(notes), date, path),
        );
      } catch (failure) {
        console.error('Failed to export notes:', failure);
        notices.push(`Markdown not saved: ${failureText(failure)}`);
      }
    }
    if (notices.length > summaryNotices.length && state.notes === notes) update({ notesNotice: notices.join('\n') });
    await refreshRecordings();
  };

  // The file's name stays in the settings until the service has answered its delete: deleted, or
  // gone already, or not the current key's to delete. Without an answer it is tried again on the
  // next start; the service drops it after two days in any case.
  const deleteUpload = async (summarizer: Summarizer, name: string): Promise<void> => {
    try {
      await summarizer.deleteFile(name);
    } catch (failure) {
      console.error('Failed to delete the uploaded recording:', failure);
      if (!(failure instanceof GeminiApiError)) return;
    }
    await deps.settings.forgetUpload(name);
  };

  // Uploads a page that went away mid-summary (reloaded, quit) did not delete.
  const deleteLeftoverUploads = async (apiKey: string): Promise<void> => {
    const names = await deps.settings.loadUploadsToDelete();
    if (names.length === 0) return;
    const summarizer = deps.createSummarizer(apiKey, state.notesRequest);
    for (const name of names) await deleteUpload(summarizer, name);
  };

  const inlineBudget = async (): Promise<number> =>
    Math.min(deps.inlineBodyBudget, (await deps.settings.loadInlineBudget()) ?? Infinity);

  // The file goes through the Files API and is deleted as soon as the summary is over, however it
  // ended. Its display name is the recording's own id.
  const summarizeUploaded = async (
    summarizer: Summarizer,
    recordingId: string,
    audio: { id: string; mimeType: string; sizeBytes: number },
    signal: AbortSignal,
    onNotice: (notice: string) => void,
  ): Promise<MeetingNotes> => {
    update({ progress: { stage: 'uploading', percent: 0 } });
    const file = await summarizer.uploadAudio(
      {
        sizeBytes: audio.sizeBytes,
        mimeType: audio.mimeType,
        displayName: recordingId,
        readPiece: (offset, length) => deps.commands.readAudioPiece(audio.id, offset, length),
      },
      (percent) => {
        if (!signal.aborted) update({ progress: { stage: 'uploading', percent } });
      },
      signal,
    );
    try {
      await deps.settings.rememberUpload(file.name);
      await summarizer.waitUntilActive(file, signal);
      const part: AudioPart = { fileData: { fileUri: file.uri, mimeType: file.mimeType || audio.mimeType } };
      update({ progress: null });
      return await summarizer.summarizeAudio(part, signal, onNotice);
    } finally {
      void deleteUpload(summarizer, file.name);
    }
  };

  // Inline, unless the service refuses it for its size: then the budget is lowered for the next
  // summaries and this one goes through the Files API at once, without a word to the user.
  const summarizeInline = async (
    budget: number,
    send: () => Promise<MeetingNotes>,
    upload: () => Promise<MeetingNotes>,
  ): Promise<MeetingNotes> => {
    try {
      return await send();
    } catch (failure) {
      if (!(failure instanceof GeminiPayloadTooLargeError)) throw failure;
      await deps.settings.saveInlineBudget(budgetAfterRefusal(budget, failure));
      return upload();
    }
  };

  // An encoded recording goes inline while that fits, and through the Files API beyond.
  const summarizePrepared = async (
    summarizer: Summarizer,
    recordingId: string,
    prepared: PreparedRecording,
    budget: number,
    signal: AbortSignal,
    onNotice: (notice: string) => void,
  ): Promise<MeetingNotes | null> => {
    const audio = { id: prepared.id, mimeType: prepared.mime_type, sizeBytes: prepared.size_bytes };
    const upload = (): Promise<MeetingNotes> => summarizeUploaded(summarizer, recordingId, audio, signal, onNotice);
    if (base64Length(prepared.size_bytes) > inlineBase64Bytes(budget)) return upload();
    const dataJson = await deps.commands.readPreparedRecording(prepared.id);
    if (signal.aborted) return null;
    update({ progress: null });
    const inline: AudioPart = { inlineData: { mimeType: audio.mimeType, dataJson } };
    return summarizeInline(budget, () => summarizer.summarizeAudio(inline, signal, onNotice), upload);
  };

  const summarizeRecording = async (path: string, id: string): Promise<void> => {
    const run = new AbortController();
    summarizing = run;
    update({ status: 'summarizing', errorMessage: null, progress: null });
    let prepared: PreparedRecording | null = null;
    const discard = (file: PreparedRecording): void => {
      deps.commands
        .discardPreparedRecording(file.id)
        .catch((failure: unknown) => console.error('Failed to remove the prepared recording:', failure));
    };
    const prepare = async (budget: number, use: native.CompressedCopyUse | null): Promise<PreparedRecording | null> => {
      preparingId = id;
      try {
        return use === null
          ? await deps.commands.prepareRecording(id, wavInlineBytes(budget))
          : await deps.commands.prepareRecording(id, wavInlineBytes(budget), use);
      } finally {
        preparingId = null;
      }
    };
    try {
      const budget = await inlineBudget();
      await compressedAudioRead;
      const use = compressedCopyUse(state.sendCompressedAudio, await deps.settings.loadCompressedAudioRefused());
      prepared = await prepare(budget, use);
      if (run.signal.aborted) return;
      let audio = prepared !== null ? null : await deps.commands.readAudioFile(path, id);
      if (run.signal.aborted) return;
      await keyRead;
      if (run.signal.aborted) return;
      if (state.apiKey === '') {
        update({ errorMessage: kNoApiKeyMessage, status: 'idle', view: 'settings', focusKeyField: true, progress: null });
        // A recording made before any key was set is counted in the library at once, not only
        // after the summary the key will bring.
        void refreshRecordings();
        return;
      }
      const summarizer = deps.createSummarizer(state.apiKey, state.notesRequest);
      const summaryNotices: string[] = [];
      const onNotice = (notice: string): void => void summaryNotices.push(notice);
      const uploadWav = async (wav: Blob): Promise<MeetingNotes> => {
        const sizeBytes = await base64JsonBytes(wav);
        return summarizeUploaded(summarizer, id, { id, mimeType: 'audio/wav', sizeBytes }, run.signal, onNotice);
      };
      const send = (file: PreparedRecording | null, wav: Blob | null): Promise<MeetingNotes | null> =>
        file === null
          ? summarizeInline(
              budget,
              () => summarizer.summarizeMeeting(wav!, run.signal, onNotice),
              () => uploadWav(wav!),
            )
          : summarizePrepared(summarizer, id, file, budget, run.signal, onNotice);
      let notes: MeetingNotes | null;
      try {
        notes = await send(prepared, audio);
      } catch (failure) {
        if (!sentACopy(prepared) || run.signal.aborted || !refusesCompressedAudio(failure)) throw failure;
        // A service that takes no Ogg gets this recording the way it always went, at once, and
        // every later one too.
        console.warn('Compressed audio was refused, sending the recording as before:', failure);
        await deps.settings.saveCompressedAudioRefused();
        discard(prepared);
        // Gone already, so that a failure below does not discard it twice.
        prepared = null;
        prepared = await prepare(budget, null);
        if (run.signal.aborted) return;
        audio = prepared !== null ? null : await deps.commands.readAudioFile(path, id);
        if (run.signal.aborted) return;
        notes = await send(prepared, audio);
      }
      if (run.signal.aborted || notes === null) return;
      const notesNotice = summaryNotices.length > 0 ? summaryNotices.join('\n') : null;
      // Names given to the speakers of this recording's earlier notes stay while the labels match.
      const earlier = state.savedNotes[id];
      const named = carriedSpeakerNames(earlier !== undefined && 'notes' in earlier ? earlier.notes : undefined, notes);
      update({ notes: named, notesId: id, view: 'results', status: 'idle', notesNotice, progress: null });
      void keepNotes(path, id, named, summaryNotices);
    } catch (failure) {
      if (run.signal.aborted) return;
      console.error('Summarization failed:', failure);
      update({ errorMessage: failureText(failure), errorSentence: failureSentence(failure), status: 'idle', progress: null });
    } finally {
      if (summarizing === run) summarizing = null;
      if (prepared !== null) discard(prepared);
      // The request's body (a copy of the recording) is garbage once this call is over. The page's
      // process collects on a message from the shell, which it takes only after this task, when
      // this call's own variables are gone too.
      deps.commands.collectPageGarbage().catch((failure: unknown) => console.error("Failed to collect the page's memory:", failure));
    }
  };

  // Encoding progress of the recording being prepared; events that arrive after its answer, or
  // after a cancel, are not shown.
  const recordingPreparation = ({ id, percent }: NativeEvents['recording_preparation']): void => {
    if (state.status !== 'summarizing' || id !== preparingId) return;
    update({ progress: { stage: 'preparing', percent } });
  };

  const startRecording = async (): Promise<void> => {
    starting = true;
    // What the last recording measured says nothing about this one.
    update({ errorMessage: null, levels: null, microphoneSilent: false, systemAudioWarning: null });
    try {
      const includeSystemAudio = state.includeSystemAudio;
      const path = await deps.commands.startRecording(state.selectedDevice, includeSystemAudio);
      ownRecordings.add(path);
      // The keyboard can start a recording from any screen; once it runs, the recorder screen
      // shows its time. Notes on screen are dropped, as "New Recording" does; a failed start
      // leaves them where they are.
      update({
        view: 'recorder',
        notes: null,
        lastRecordingPath: path,
        lastRecordingId: recorderPathId(path),
        elapsedSeconds: 0,
        status: 'recording',
        recordingSystemAudio: includeSystemAudio,
      });
    } catch (failure) {
      console.error('Failed to start recording:', failure);
      update({ errorMessage: failureText(failure) });
    } finally {
      starting = false;
    }
  };

  // A page loaded again while a recording runs (the web process was restarted) takes the
  // recording up again, with its running time and its Stop.
  const resumeRecording = async (): Promise<void> => {
    try {
      if (!(await deps.commands.isRecording())) return;
      const path = await deps.commands.getRecordingPath();
      if (path === null || state.status !== 'idle' || starting) return;
      ownRecordings.add(path);
      const id = recorderPathId(path);
      const startedAt = await startedAtOf(id);
      if (state.status !== 'idle' || starting) return;
      runningBefore = startedAt === null ? 0 : Math.max(0, deps.wallClock() - startedAt);
      update({
        lastRecordingPath: path,
        lastRecordingId: id,
        elapsedSeconds: Math.floor(runningBefore / 1000),
        status: 'recording',
      });
    } catch {
      // Without an answer the page starts idle, as on a fresh start.
    }
  };

  const stopRecording = async (): Promise<void> => {
    update({ status: 'processing', errorMessage: null });
    let path: string;
    try {
      path = await deps.commands.stopRecording();
    } catch (failure) {
      console.error('Processing failed:', failure);
      update({ errorMessage: failureText(failure), status: 'idle' });
      return;
    }
    const id = recorderPathId(path);
    update({ lastRecordingPath: path, lastRecordingId: id });
    await summarizeRecording(path, id);
  };

  // The no-key message goes once a key is there; the recording it held up stays offered.
  const keyAnswersTheWait = (): Partial<WorkflowState> =>
    state.errorMessage === kNoApiKeyMessage ? { errorMessage: null, keyArrived: true } : {};

  // Defaults are in use from here on; the user hears why once, not by a device choice quietly lost.
  const reportUnreadableSettings = (): void => {
    const failure = deps.settings.takeReadFailure();
    if (failure !== null) update({ errorMessage: `${kSettingsUnreadablePrefix}${failureText(failure)}` });
  };

  // The capture ended without a stop (the device went away): what was recorded is a complete file in
  // the library, and the recorder is ready for the next recording. A stop already under way answers
  // for itself.
  const recordingEnded = ({ path, error }: NativeEvents['recording_ended']): void => {
    if (state.status !== 'recording') return;
    console.error('Recording ended:', error);
    update({ status: 'idle', errorMessage: error, lastRecordingPath: path, lastRecordingId: recorderPathId(path) });
    void refreshRecordings();
  };

  // Events about the input of the recording on screen; one about another file is stale.
  const aboutRunningRecording = (path: string): boolean =>
    state.status === 'recording' && path === state.lastRecordingPath;

  const recordingInterrupted = ({ path, message }: NativeEvents['recording_interrupted']): void => {
    if (aboutRunningRecording(path)) update({ recordingInterruption: message });
  };

  const recordingResumed = ({ path }: NativeEvents['recording_resumed']): void => {
    if (aboutRunningRecording(path)) update({ recordingInterruption: null });
  };

  const recordingDeviceSwitched = ({ path, device }: NativeEvents['recording_device_switched']): void => {
    if (aboutRunningRecording(path)) update({ recordingInterruption: null, recordingSwitchedTo: device });
  };

  // The capture tells of its sound from the moment its streams run, which may be before the start's
  // answer arrives; whatever comes after the recording has no screen to go to.
  const capturing = (): boolean => state.status === 'recording' || starting;

  const audioLevels = (event: NativeEvents['audio_levels']): void => {
    if (!capturing()) return;
    const now = deps.now();
    const shown = state.levels;
    const elapsed = now - levelsAt;
    levelsAt = now;
    const computer =
      event.computer === null ? null : shown?.computer == null ? event.computer : fallOff(shown.computer, elapsed, event.computer);
    update({
      levels: {
        microphone: shown === null ? event.microphone : fallOff(shown.microphone, elapsed, event.microphone),
        computer,
      },
      microphoneSilent: event.microphone_silent,
    });
  };

  const systemAudioWarning = ({ text }: NativeEvents['system_audio_warning']): void => {
    if (!capturing()) return;
    if (text !== null) console.warn('Computer audio warning:', text);
    update({ systemAudioWarning: text });
  };

  const loadApiKey = async (): Promise<void> => {
    try {
      const apiKey = await deps.settings.loadApiKey();
      update(apiKey === '' || keyChosen ? { isLoading: false } : { apiKey, isLoading: false });
      if (apiKey !== '' && !keyChosen) void deleteLeftoverUploads(apiKey);
    } catch (failure) {
      update(keyChosen ? { isLoading: false } : { keyProblem: failureText(failure), isLoading: false });
    }
    reportUnreadableSettings();
  };

  const loadRecordingsFolder = async (): Promise<void> => {
    try {
      update({ recordingsFolder: await deps.commands.recordingsFolder() });
    } catch {
      // The list then names the usual place, as it always did.
    }
  };

  const loadNotesFolder = async (): Promise<void> => {
    const notesFolder = await deps.settings.loadNotesFolder();
    if (notesFolder !== null && !folderChosen) update({ notesFolder });
  };

  const loadSelectedDevice = async (): Promise<void> => {
    const selectedDevice = await deps.settings.loadSelectedDevice();
    // A choice made while the file was being read is newer than what the file held.
    if (selectedDevice !== null && !deviceChosen) update({ selectedDevice });
    reportUnreadableSettings();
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

  const loadIncludeSystemAudio = async (): Promise<void> => {
    const includeSystemAudio = await deps.settings.loadIncludeSystemAudio();
    if (includeSystemAudio && !systemAudioChosen) update({ includeSystemAudio });
  };

  return {
    getState: () => state,

    subscribe(listener) {
      listeners.add(listener);
      return () => {
        listeners.delete(listener);
      };
    },

    start() {
      if (started) return;
      started = true;
      deps.listen('recording_ended', recordingEnded);
      deps.listen('recording_interrupted', recordingInterrupted);
      deps.listen('recording_resumed', recordingResumed);
      deps.listen('recording_device_switched', recordingDeviceSwitched);
      deps.listen('audio_levels', audioLevels);
      deps.listen('system_audio_warning', systemAudioWarning);
      deps.listen('recording_preparation', recordingPreparation);
      // The key is not among what a start needs: a slow keyring holds up only a summary.
      keyRead = loadApiKey();
      settingsRead = Promise.allSettled([loadSelectedDevice(), loadIncludeSystemAudio()]).then(() => {});
      void loadNotesFolder();
      void loadNotesRequest();
      void loadConsent();
      compressedAudioRead = loadSendCompressedAudio();
      void Promise.all([loadNotes(), refreshRecordings()]).then(collectAfterLargeLibrary);
      void loadRecordingsFolder();
      void resumeRecording();
      startRetention({
        loadSettings: async () => {
          const retention = await deps.settings.loadRetention();
          update({ retention });
          return retention;
        },
        // The recording being made is the native side's to guard; the one summarized is the page's.
        inUse: () => (state.status === 'summarizing' && state.lastRecordingId !== null ? [state.lastRecordingId] : []),
        trashOld: (days, withNotes, keep) => deps.commands.trashOldRecordings(days, withNotes, keep),
        report: (message) => {
          update({ libraryMessage: message });
          void refreshRecordings();
        },
        setInterval: (task, ms) => {
          const handle = globalThis.setInterval(task, ms);
          return () => globalThis.clearInterval(handle);
        },
      });
    },

    settingsLoaded: () => settingsRead,

    async toggleRecording() {
      if (state.status === 'idle') await startRecording();
      else if (state.status === 'recording') await stopRecording();
    },

    cancelSummarizing() {
      if (state.status !== 'summarizing' || summarizing === null) return;
      summarizing.abort();
      summarizing = null;
      preparingId = null;
      update({ status: 'idle', errorMessage: kSummarizingCancelledMessage, progress: null });
    },

    async retry() {
      if (!starting && canRetry(state)) {
        await summarizeRecording(state.lastRecordingPath!, state.lastRecordingId ?? recorderPathId(state.lastRecordingPath!));
      }
    },

    openSettings() {
      update({ view: 'settings' });
    },

    openKeySettings() {
      update({ view: 'settings', focusKeyField: true });
    },

    onBack() {
      update({ view: 'recorder' });
    },

    onNewRecording() {
      update({ notes: null, notesId: null, view: 'recorder', status: 'idle', errorMessage: null, keyArrived: false, notesNotice: null });
    },

    async onSave(key) {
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

    async onClear() {
      // A key held for the session only was never written; forgetting it is all there is to do.
      keyChosen = true;
      if (!state.keySessionOnly) await deps.settings.clearApiKey();
      update({ apiKey: '', keyProblem: null, keySessionOnly: false });
    },

    async onDeviceChange(name) {
      const selectedDevice = name === '' ? null : name;
      deviceChosen = true;
      update({ selectedDevice });
      await deps.settings.saveSelectedDevice(selectedDevice);
    },

    refreshStartAtLogin,

    async onStartAtLoginChange(enabled) {
      try {
        update({ startAtLogin: await deps.session.setStartAtLogin(enabled), startAtLoginError: null });
      } catch (failure) {
        console.error('Failed to change the login start:', failure);
        update({ startAtLoginError: failureText(failure) });
        // A change that failed half-way may still have changed something.
        try {
          update({ startAtLogin: await deps.session.getStartAtLogin() });
        } catch {
          // The error already shown covers it.
        }
      }
    },

    async onRetentionChange(retention) {
      update({ retention });
      await deps.settings.saveRetention(retention);
    },

    async onIncludeSystemAudioChange(on) {
      systemAudioChosen = true;
      update({ includeSystemAudio: on });
      await deps.settings.saveIncludeSystemAudio(on);
    },

    async onSendCompressedAudioChange(on) {
      compressedAudioChosen = true;
      update({ sendCompressedAudio: on });
      await deps.settings.saveSendCompressedAudio(on);
    },

    toggleLibrary() {
      const opening = !state.libraryExpanded;
      update({ libraryExpanded: opening });
      if (opening) void refreshRecordings();
    },

    async transcribe(path, id) {
      if (state.status !== 'idle' || starting) return;
      update({ lastRecordingPath: path, lastRecordingId: id });
      await summarizeRecording(path, id);
    },

    refreshRecordings,

    openSavedNotes(id) {
      const saved = state.savedNotes[id];
      if (state.status !== 'idle' || starting || saved === undefined || !('notes' in saved)) return;
      update({ notes: saved.notes, notesId: id, view: 'results', notesNotice: null });
    },

    async nameSpeaker(label, name) {
      const id = state.notesId;
      if (state.notes === null || id === null) return;
      const notes = renameSpeaker(state.notes, label, name);
      update({ notes, savedNotes: { ...state.savedNotes, [id]: { notes } } });
      try {
        await deps.commands.saveNotes(id, notesFileText(notes));
      } catch (failure) {
        console.error('Failed to save notes:', failure);
        if (state.notes === notes) update({ notesNotice: `Notes not saved: ${failureText(failure)}` });
      }
    },

    setLibraryQuery(libraryQuery) {
      update({ libraryQuery });
    },

    requestDelete(id) {
      if (state.status === 'idle' && !starting) update({ pendingDelete: id, libraryMessage: null });
    },

    cancelDelete() {
      update({ pendingDelete: null });
    },

    async confirmDelete() {
      const id = state.pendingDelete;
      if (id === null) return;
      update({ pendingDelete: null });
      // The list is hidden while busy, but a key can start a recording under an open confirmation.
      if (state.status !== 'idle' || starting) {
        update({ libraryMessage: kBusyDeleteMessage });
        return;
      }
      try {
        await deps.commands.trashRecording(id);
      } catch (failure) {
        console.error('Failed to delete recording:', failure);
        update({ libraryMessage: failureText(failure) });
        return;
      }
      const { [id]: _deleted, ...savedNotes } = state.savedNotes;
      update({ recordings: state.recordings.filter((info) => info.id !== id), savedNotes });
      await refreshRecordings();
    },

    async chooseNotesFolder() {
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

    async importRecording() {
      if (state.importing) return;
      let path: string | null;
      try {
        path = await deps.commands.pickAudioFile();
      } catch (failure) {
        console.error('Failed to choose a file:', failure);
        update({ importMessage: failureText(failure) });
        return;
      }
      if (path === null) return;
      await importFiles([path], importContext);
    },

    importFiles: (paths) => importFiles(paths, importContext),

    async clearNotesFolder() {
      folderChosen = true;
      update({ notesFolder: null });
      await deps.settings.saveNotesFolder(null);
    },

    async onNotesRequestChange(change) {
      notesRequestChosen = true;
      // The view's fields stop at the limits; a longer text from elsewhere is cut to them.
      const next = { ...state.notesRequest, ...change };
      next.extraInstructions = next.extraInstructions.slice(0, kExtraInstructionsLimit);
      next.namesAndTerms = next.namesAndTerms.slice(0, kNamesAndTermsLimit);
      update({ notesRequest: next });
      await deps.settings.saveNotesRequest(state.notesRequest);
    },

    async onConsentChange(change) {
      consentChosen = true;
      const next = { ...state.consent, ...change };
      next.message = next.message.slice(0, kConsentMessageLimit);
      update({ consent: next });
      await deps.settings.saveConsent(state.consent);
    },

    closeConsentNotice() {
      if (state.status === 'recording') update({ consentNoticeClosedFor: state.lastRecordingPath });
    },
  };
}
