// The one module that knows the shell's bridge: every command and facility the page uses has a
// typed wrapper here, so nothing else in the page calls `invoke` with a raw name.
//
// What crosses the bridge is declared once, in contract/bridge.json at the repository's root; the
// tables below are the page's copy, held to it by native-contract.test.ts, and type every wrapper's
// call: a name or an argument they do not declare does not compile. Adding a command is one entry
// in the declaration, one here and one wrapper below.

// How an argument or a payload member may be sent: "?" means it may be null (an argument also left
// out); "count" is a whole number from 0 up.
type WireType = 'string' | 'string?' | 'boolean' | 'boolean?' | 'number' | 'number?' | 'count' | 'object' | 'string[]?';

type WireValue<T> = T extends 'string'
  ? string
  : T extends 'string?'
    ? string | null
    : T extends 'boolean'
      ? boolean
      : T extends 'boolean?'
        ? boolean | null
        : T extends 'number' | 'count'
          ? number
          : T extends 'number?'
            ? number | null
            : T extends 'object'
              ? Record<string, unknown>
              : T extends 'string[]?'
                ? string[] | null
                : never;

export const kCommands = {
  start_recording: { deviceName: 'string?', include_system_audio: 'boolean?' },
  stop_recording: {},
  is_recording: {},
  get_recording_path: {},
  list_recordings: {},
  read_audio_file: { path: 'string?', id: 'string?' },
  prepare_recording: { id: 'string', inline_bytes: 'count', compressed_copy: 'string?' },
  read_audio_piece: { id: 'string', offset: 'count', length: 'count' },
  discard_prepared_recording: { id: 'string' },
  get_input_devices: {},
  list_notes: {},
  save_notes: { id: 'string', notes: 'string' },
  trash_recording: { id: 'string' },
  import_recording: { path: 'string' },
  recordings_folder: {},
  trash_old_recordings: { days: 'count', notes: 'boolean?', keep: 'string[]?' },
  export_notes: { folder: 'string', name: 'string', text: 'string' },
  take_desktop_request: {},
  report_to_desktop: { kind: 'string', text: 'string' },
  'shell:store_load': { file: 'string' },
  'shell:store_save': { file: 'string', content: 'object' },
  'shell:credential_get': { account: 'string' },
  'shell:credential_set': { account: 'string', secret: 'string' },
  'shell:credential_delete': { account: 'string' },
  'shell:window_start_dragging': {},
  'shell:window_toggle_maximize': {},
  'shell:window_hide': {},
  'shell:collect_page_garbage': {},
  'shell:open_url': { url: 'string' },
  'shell:autostart_get': {},
  'shell:autostart_set': { enabled: 'boolean' },
  'shell:pick_folder': {},
  'shell:pick_audio_file': {},
  'shell:take_dropped_files': {},
  'shell:gemini_base_url': {},
  'shell:platform': {},
  'shell:recordings_url': {},
} as const satisfies Record<string, Record<string, WireType>>;

type CommandName = keyof typeof kCommands;
type Declared<Name extends CommandName> = (typeof kCommands)[Name];
type MayBeLeftOut<Name extends CommandName> = {
  [Key in keyof Declared<Name>]: Declared<Name>[Key] extends `${string}?` ? Key : never;
}[keyof Declared<Name>];
type CommandArgs<Name extends CommandName> = {
  [Key in Exclude<keyof Declared<Name>, MayBeLeftOut<Name>>]: WireValue<Declared<Name>[Key]>;
} & {
  [Key in MayBeLeftOut<Name>]?: WireValue<Declared<Name>[Key]>;
};
// A command whose arguments may all be left out is called without them.
type ArgsOf<Name extends CommandName> = [Exclude<keyof Declared<Name>, MayBeLeftOut<Name>>] extends [never]
  ? [args?: CommandArgs<Name>]
  : [args: CommandArgs<Name>];

// What a failure's code says, whatever its text: the page matches these, never a message.
export const kFailureCodes = [
  'unknown_command',
  'invalid_args',
  'already_recording',
  'not_recording',
  'no_credential_store',
  'timeout',
  'refused',
  'io',
  'internal',
] as const;

export type FailureCode = (typeof kFailureCodes)[number];

// The code of a failure the bridge rejected with ({code, message}); null for anything else.
export function failureCode(failure: unknown): FailureCode | null {
  if (typeof failure !== 'object' || failure === null || !('code' in failure)) return null;
  const { code } = failure;
  return (kFailureCodes as readonly unknown[]).includes(code) ? (code as FailureCode) : null;
}

export interface RecordingInfo {
  name: string;
  path: string;
  size_bytes: number;
  modified: string;
  // How every command but read_audio_file names the recording: the path is text for the eye, which
  // may have lost bytes of a name that is not UTF-8; the id never has.
  id: string;
  // When the recording was started (seconds since the epoch, UTC), as its name says; null when the
  // name does not say.
  started_at: number | null;
}

// The notes saved beside one recording, as the native side read them: their text, or why they
// could not be read.
export interface RetentionOutcome {
  moved_count: number;
  moved: string[];
  failed: string[];
}

export type SavedNotesEntry = { path: string; id: string; notes: string } | { path: string; id: string; error: string };

// Only a Linux backend exists; 'macos' keeps the seam the page's platform checks are written
// against, for the backend that one more folder under src/platform/ would bring.
export type Platform = 'linux' | 'macos';

// What the native side tells the page of its own accord, by event name.
export interface NativeEvents {
  // A capture ended without a stop: the file, complete up to that moment, and why it ended.
  recording_ended: { path: string; error: string };
  // The microphone's stream is gone and the recorder waits for it; the message begins
  // "Recording interrupted: ".
  recording_interrupted: { path: string; message: string };
  // The stream is back after an interruption; the outage is kept in the file as silence.
  recording_resumed: { path: string };
  // The recording goes on from another input than the one that went away.
  recording_device_switched: { path: string; device: string };
  // About 20 times a second while recording: each source's loudest 50 ms block in dBFS (null: the
  // computer's audio is not recorded), and whether the microphone has stayed below −70 dBFS for 10 s.
  audio_levels: { microphone: number; computer: number | null; microphone_silent: boolean };
  // The computer's audio stopped being recorded and why; null once it is recorded again.
  system_audio_warning: { text: string | null };
  // A recording too long to travel as WAV is being encoded: how far, in whole percent.
  recording_preparation: { path: string; id: string; percent: number };
  // The tray, a notification or the command line asked something of the page: takeDesktopRequest
  // answers what.
  desktop_request: Record<string, never>;
  // A drag of files came over the window (true), or left it or dropped (false).
  file_drag: { over: boolean };
  // Files were dropped on the window: takeDroppedFiles answers which.
  files_dropped: Record<string, never>;
}

// The events' payloads as the bridge carries them, member by member.
export const kEvents = {
  recording_ended: { path: 'string', error: 'string' },
  recording_interrupted: { path: 'string', message: 'string' },
  recording_resumed: { path: 'string' },
  recording_device_switched: { path: 'string', device: 'string' },
  audio_levels: { microphone: 'number', computer: 'number?', microphone_silent: 'boolean' },
  system_audio_warning: { text: 'string?' },
  recording_preparation: { path: 'string', id: 'string', percent: 'number' },
  desktop_request: {},
  file_drag: { over: 'boolean' },
  files_dropped: {},
} as const satisfies { [Name in keyof NativeEvents]: Record<keyof NativeEvents[Name], WireType> };

// What the desktop around the page may ask of it.
export type DesktopRequest = 'start_recording' | 'stop_recording' | 'toggle_recording' | 'open_last_notes' | 'retry_summary';

// The request waiting for the page, handed out once; null when none waits.
export async function takeDesktopRequest(): Promise<DesktopRequest | null> {
  return invoke('take_desktop_request', {}) as Promise<DesktopRequest | null>;
}

// Tells the desktop of a summary, for a notification while the window is not looked at.
export async function reportToDesktop(kind: 'notes_ready' | 'summary_failed', text: string): Promise<void> {
  await invoke('report_to_desktop', { kind, text });
}

// A recording encoded for the trip to Gemini, in a temporary file the page discards once sent; the
// id names it to readPreparedRecording, readAudioPiece and discardPreparedRecording.
export interface PreparedRecording {
  id: string;
  mime_type: string;
  size_bytes: number;
  // A copy kept beside the recording (its compressed copy, an import's original), not an encoding
  // of it: a service that refuses its type gets the WAV instead.
  copy?: boolean;
}

interface Bridge {
  invoke(name: string, args?: Record<string, unknown>): Promise<unknown>;
  // The answer's JSON text as it came, unparsed; failures as for invoke.
  invokeBlob(name: string, args?: Record<string, unknown>): Promise<Blob>;
  listen(name: string, callback: (payload: unknown) => void): () => void;
}

declare global {
  interface Window {
    __corvana?: Bridge;
  }
}

const kBridgeUnavailable = 'Native bridge unavailable';

export class BridgeUnavailableError extends Error {
  constructor() {
    super(kBridgeUnavailable);
    this.name = 'BridgeUnavailableError';
  }
}

function bridge(): Bridge | undefined {
  return typeof window === 'undefined' ? undefined : window.__corvana;
}

export function isBridgeAvailable(): boolean {
  return bridge() !== undefined;
}

const kSurrogate = /[\uD800-\uDBFF][\uDC00-\uDFFF]|[\uD800-\uDFFF]/g;

// A lone surrogate (as a model's answer may hold) has no UTF-8 form: the native side would refuse
// the whole message, so each becomes U+FFFD and the rest of the text goes through.
function wellFormed<T>(value: T): T {
  if (typeof value === 'string') {
    return value.replace(kSurrogate, (unit) => (unit.length === 2 ? unit : '\uFFFD')) as T;
  }
  if (Array.isArray(value)) return value.map((item: unknown) => wellFormed(item)) as T;
  if (value !== null && typeof value === 'object' && Object.getPrototypeOf(value) === Object.prototype) {
    return Object.fromEntries(Object.entries(value).map(([key, item]) => [wellFormed(key), wellFormed(item)])) as T;
  }
  return value;
}

// Resolves with the parsed answer, which each wrapper types; rejects with the shell's failure value
// unchanged ({code, message}, read as its message), so callers can show it verbatim.
async function invoke<Name extends CommandName>(name: Name, ...[args]: ArgsOf<Name>): Promise<unknown> {
  const target = bridge();
  if (target === undefined) throw new BridgeUnavailableError();
  return target.invoke(name, wellFormed(args as Record<string, unknown> | undefined));
}

// Calls `callback` with each event of that name until the returned function is called. Without the
// bridge no event ever comes.
export function listen<Name extends keyof NativeEvents>(
  name: Name,
  callback: (payload: NativeEvents[Name]) => void,
): () => void {
  const target = bridge();
  if (target === undefined) return () => {};
  return target.listen(name, (payload) => callback(payload as NativeEvents[Name]));
}

// The computer's audio is asked for only when wanted, so that a plain start sends what it always sent.
export function startRecording(deviceName: string | null, includeSystemAudio = false): Promise<string> {
  return invoke(
    'start_recording',
    includeSystemAudio ? { deviceName, include_system_audio: true } : { deviceName },
  ) as Promise<string>;
}

export function stopRecording(): Promise<string> {
  return invoke('stop_recording') as Promise<string>;
}

export function isRecording(): Promise<boolean> {
  return invoke('is_recording') as Promise<boolean>;
}

export function getRecordingPath(): Promise<string | null> {
  return invoke('get_recording_path') as Promise<string | null>;
}

// The views render these answers as they are; one of another shape is refused here, as the notes
// are, rather than failing somewhere in a view.
export class AnswerShapeError extends Error {
  constructor(command: string, problem: string) {
    super(`The answer of ${command} does not have the expected shape: ${problem}`);
    this.name = 'AnswerShapeError';
  }
}

const kRecordingInfoMembers = [
  ['name', 'string'],
  ['path', 'string'],
  ['size_bytes', 'number'],
  ['modified', 'string'],
  ['id', 'string'],
] as const;

function recordingListProblem(value: unknown): string | null {
  if (!Array.isArray(value)) return 'it is not a list';
  for (const [index, entry] of (value as unknown[]).entries()) {
    if (typeof entry !== 'object' || entry === null || Array.isArray(entry)) return `entry ${index + 1} is not an object`;
    for (const [member, type] of kRecordingInfoMembers) {
      const field: unknown = (entry as Record<string, unknown>)[member];
      if (typeof field !== type) return `'${member}' of entry ${index + 1} is not a ${type}`;
    }
    const startedAt: unknown = (entry as Record<string, unknown>).started_at;
    if (startedAt !== null && typeof startedAt !== 'number') return `'started_at' of entry ${index + 1} is not a number or null`;
  }
  return null;
}

export async function listRecordings(): Promise<RecordingInfo[]> {
  const answer = await invoke('list_recordings');
  const problem = recordingListProblem(answer);
  if (problem !== null) throw new AnswerShapeError('list_recordings', problem);
  return answer as RecordingInfo[];
}

// The recording's Base64 as read_audio_file answers it: the JSON text of one string, quotes
// included. It goes into the request as it is, so no string of the page ever holds the recording.
// The id, when known, is what the native side goes by; the path is the described argument.
export function readAudioFile(path: string, id?: string): Promise<Blob> {
  return invokeBlob('read_audio_file', id === undefined ? { path } : { path, id });
}

// A prepared recording's Base64, as readAudioFile gives a recording's.
export function readPreparedRecording(id: string): Promise<Blob> {
  return invokeBlob('read_audio_file', { id });
}

function invokeBlob<Name extends CommandName>(name: Name, args: CommandArgs<Name>): Promise<Blob> {
  const target = bridge();
  if (target === undefined) return Promise.reject(new BridgeUnavailableError());
  return target.invokeBlob(name, wellFormed(args as Record<string, unknown>));
}

// When prepare_recording answers the recording's compressed copy (Ogg Opus, made while it was
// recorded) instead: for a recording beyond `inlineBytes` only, or for every recording. Only a copy
// that can stand in for the WAV is answered.
export type CompressedCopyUse = 'beyond_inline' | 'always';

// Null when the WAV is at most `inlineBytes` long and goes as it is; otherwise the recording
// encoded into a temporary file, with recording_preparation events on the way. With
// `compressedCopy`, the copy where it asks for it, in a temporary file too, without events.
export async function prepareRecording(
  id: string,
  inlineBytes: number,
  compressedCopy?: CompressedCopyUse,
): Promise<PreparedRecording | null> {
  const answer = await invoke(
    'prepare_recording',
    compressedCopy === undefined
      ? { id, inline_bytes: inlineBytes }
      : { id, inline_bytes: inlineBytes, compressed_copy: compressedCopy },
  );
  if (answer === null) return null;
  const prepared: Partial<PreparedRecording> | undefined = answer;
  if (
    typeof prepared?.id !== 'string' ||
    typeof prepared.mime_type !== 'string' ||
    typeof prepared.size_bytes !== 'number'
  ) {
    throw new AnswerShapeError('prepare_recording', 'it is not a prepared recording');
  }
  return prepared as PreparedRecording;
}

// Decoded in the page: the bridge carries text, the upload wants bytes.
export async function readAudioPiece(id: string, offset: number, length: number): Promise<Uint8Array<ArrayBuffer>> {
  return base64Bytes((await invoke('read_audio_piece', { id, offset, length })) as string);
}

export async function discardPreparedRecording(id: string): Promise<void> {
  await invoke('discard_prepared_recording', { id });
}

// The page's garbage collected now: a request body the page let go of is otherwise kept, in the
// page and in the network process, until the page's collector happens to run.
export async function collectPageGarbage(): Promise<void> {
  await invoke('shell:collect_page_garbage', {});
}

function base64Bytes(text: string): Uint8Array<ArrayBuffer> {
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i += 1) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

export async function getInputDevices(): Promise<string[]> {
  const answer = await invoke('get_input_devices');
  if (!Array.isArray(answer)) throw new AnswerShapeError('get_input_devices', 'it is not a list');
  const index = (answer as unknown[]).findIndex((entry) => typeof entry !== 'string');
  if (index !== -1) throw new AnswerShapeError('get_input_devices', `entry ${index + 1} is not a string`);
  return answer as string[];
}

export function listNotes(): Promise<SavedNotesEntry[]> {
  return invoke('list_notes') as Promise<SavedNotesEntry[]>;
}

export async function saveNotes(id: string, notes: string): Promise<void> {
  await invoke('save_notes', { id, notes });
}

export async function trashRecording(id: string): Promise<void> {
  await invoke('trash_recording', { id });
}

// Where the recordings are kept, as the native side resolved it at start.
export function recordingsFolder(): Promise<string> {
  return invoke('recordings_folder') as Promise<string>;
}

// Moves recordings at least `days` old to the desktop's trash, their notes too when `notes`; the
// recordings whose ids are in `keep` stay.
export async function trashOldRecordings(days: number, notes: boolean, keep: string[]): Promise<RetentionOutcome> {
  const answer = (await invoke('trash_old_recordings', { days, notes, keep })) as Partial<RetentionOutcome> | null;
  if (typeof answer?.moved_count !== 'number' || !Array.isArray(answer.moved) || !Array.isArray(answer.failed)) {
    throw new AnswerShapeError('trash_old_recordings', 'it is not what was moved');
  }
  return answer as RetentionOutcome;
}

// Resolves with the path of the Markdown file written.
export function exportNotes(folder: string, name: string, text: string): Promise<string> {
  return invoke('export_notes', { folder, name, text }) as Promise<string>;
}

// The desktop's own folder picker; resolves with null when the user cancels it.
export function pickFolder(): Promise<string | null> {
  return invoke('shell:pick_folder', {}) as Promise<string | null>;
}

// The desktop's own file chooser, filtered to audio files; resolves with null when the user cancels it.
export function pickAudioFile(): Promise<string | null> {
  return invoke('shell:pick_audio_file', {}) as Promise<string | null>;
}

// The files dropped on the window since the last call, in the order dropped.
export function takeDroppedFiles(): Promise<string[]> {
  return invoke('shell:take_dropped_files', {}) as Promise<string[]>;
}

// Brings the audio file at `path` in as a recording of the recordings folder; resolves with its
// entry as listRecordings gives it, or rejects with why the file was refused.
export function importRecording(path: string): Promise<RecordingInfo> {
  return invoke('import_recording', { path }) as Promise<RecordingInfo>;
}

export function storeLoad(file: string): Promise<Record<string, unknown>> {
  return invoke('shell:store_load', { file }) as Promise<Record<string, unknown>>;
}

export async function storeSave(file: string, content: Record<string, unknown>): Promise<void> {
  await invoke('shell:store_save', { file, content });
}

export function credentialGet(account: string): Promise<string | null> {
  return invoke('shell:credential_get', { account }) as Promise<string | null>;
}

export async function credentialSet(account: string, secret: string): Promise<void> {
  await invoke('shell:credential_set', { account, secret });
}

export async function credentialDelete(account: string): Promise<void> {
  await invoke('shell:credential_delete', { account });
}

export async function startDragging(): Promise<void> {
  await invoke('shell:window_start_dragging', {});
}

export async function hideWindow(): Promise<void> {
  await invoke('shell:window_hide', {});
}

export async function toggleMaximize(): Promise<void> {
  await invoke('shell:window_toggle_maximize', {});
}

export async function openUrl(url: string): Promise<void> {
  await invoke('shell:open_url', { url });
}

// Both answer whether the session will start Corvana, as the system reads it after any change.
export function getStartAtLogin(): Promise<boolean> {
  return invoke('shell:autostart_get', {}) as Promise<boolean>;
}

export function setStartAtLogin(enabled: boolean): Promise<boolean> {
  return invoke('shell:autostart_set', { enabled }) as Promise<boolean>;
}

// Where the page's media player reads the recordings, a recording's name appended; null when the
// shell serves none.
export function recordingsUrl(): Promise<string | null> {
  return invoke('shell:recordings_url', {}) as Promise<string | null>;
}

export function geminiBaseUrl(): Promise<string> {
  return invoke('shell:gemini_base_url', {}) as Promise<string>;
}

export async function getPlatform(): Promise<Platform> {
  return ((await invoke('shell:platform', {})) as string) === 'macos' ? 'macos' : 'linux';
}
