// The one module that knows the shell's bridge: every command and facility the page uses has a
// typed wrapper here, so nothing else in the page calls `invoke` with a raw name.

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
}

// What the desktop around the page may ask of it.
export type DesktopRequest = 'start_recording' | 'stop_recording' | 'toggle_recording' | 'open_last_notes' | 'retry_summary';

// The request waiting for the page, handed out once; null when none waits.
export async function takeDesktopRequest(): Promise<DesktopRequest | null> {
  return invoke<DesktopRequest | null>('take_desktop_request', {});
}

// Tells the desktop of a summary, for a notification while the window is not looked at.
export async function reportToDesktop(kind: 'notes_ready' | 'summary_failed', text: string): Promise<void> {
  await invoke<null>('report_to_desktop', { kind, text });
}

// A recording encoded for the trip to Gemini, in a temporary file the page discards once sent; the
// id names it to readPreparedRecording, readAudioPiece and discardPreparedRecording.
export interface PreparedRecording {
  id: string;
  mime_type: string;
  size_bytes: number;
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

// Resolves with the parsed answer; rejects with the shell's failure value unchanged (a plain string
// for command failures), so callers can show it verbatim.
async function invoke<T>(name: string, args?: Record<string, unknown>): Promise<T> {
  const target = bridge();
  if (target === undefined) throw new BridgeUnavailableError();
  return (await target.invoke(name, wellFormed(args))) as T;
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
  return invoke<string>(
    'start_recording',
    includeSystemAudio ? { deviceName, include_system_audio: true } : { deviceName },
  );
}

export function stopRecording(): Promise<string> {
  return invoke<string>('stop_recording');
}

export function isRecording(): Promise<boolean> {
  return invoke<boolean>('is_recording');
}

export function getRecordingPath(): Promise<string | null> {
  return invoke<string | null>('get_recording_path');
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
  const answer = await invoke<unknown>('list_recordings');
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

function invokeBlob(name: string, args: Record<string, unknown>): Promise<Blob> {
  const target = bridge();
  if (target === undefined) return Promise.reject(new BridgeUnavailableError());
  return target.invokeBlob(name, wellFormed(args));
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
  const answer = await invoke<unknown>(
    'prepare_recording',
    compressedCopy === undefined ? { id, inlineBytes } : { id, inlineBytes, compressedCopy },
  );
  if (answer === null) return null;
  const prepared = answer as Partial<PreparedRecording> | undefined;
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
  return base64Bytes(await invoke<string>('read_audio_piece', { id, offset, length }));
}

export async function discardPreparedRecording(id: string): Promise<void> {
  await invoke<null>('discard_prepared_recording', { id });
}

// The page's garbage collected now: a request body the page let go of is otherwise kept, in the
// page and in the network process, until the page's collector happens to run.
export async function collectPageGarbage(): Promise<void> {
  await invoke<null>('shell:collect_page_garbage', {});
}

function base64Bytes(text: string): Uint8Array<ArrayBuffer> {
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i += 1) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

export async function getInputDevices(): Promise<string[]> {
  const answer = await invoke<unknown>('get_input_devices');
  if (!Array.isArray(answer)) throw new AnswerShapeError('get_input_devices', 'it is not a list');
  const index = (answer as unknown[]).findIndex((entry) => typeof entry !== 'string');
  if (index !== -1) throw new AnswerShapeError('get_input_devices', `entry ${index + 1} is not a string`);
  return answer as string[];
}

export function listNotes(): Promise<SavedNotesEntry[]> {
  return invoke<SavedNotesEntry[]>('list_notes');
}

export async function saveNotes(id: string, notes: string): Promise<void> {
  await invoke<null>('save_notes', { id, notes });
}

export async function trashRecording(id: string): Promise<void> {
  await invoke<null>('trash_recording', { id });
}

// Where the recordings are kept, as the native side resolved it at start.
export function recordingsFolder(): Promise<string> {
  return invoke<string>('recordings_folder');
}

// Moves recordings at least `days` old to the desktop's trash, their notes too when `notes`; the
// recordings whose ids are in `keep` stay.
export async function trashOldRecordings(days: number, notes: boolean, keep: string[]): Promise<RetentionOutcome> {
  const answer = await invoke<Partial<RetentionOutcome> | null>('trash_old_recordings', { days, notes, keep });
  if (typeof answer?.moved_count !== 'number' || !Array.isArray(answer.moved) || !Array.isArray(answer.failed)) {
    throw new AnswerShapeError('trash_old_recordings', 'it is not what was moved');
  }
  return answer as RetentionOutcome;
}

// Resolves with the path of the Markdown file written.
export function exportNotes(folder: string, name: string, text: string): Promise<string> {
  return invoke<string>('export_notes', { folder, name, text });
}

// The desktop's own folder picker; resolves with null when the user cancels it.
export function pickFolder(): Promise<string | null> {
  return invoke<string | null>('shell:pick_folder', {});
}

// The desktop's own file chooser, filtered to audio files; resolves with null when the user cancels it.
export function pickAudioFile(): Promise<string | null> {
  return invoke<string | null>('shell:pick_audio_file', {});
}

// Brings the audio file at `path` in as a recording of the recordings folder; resolves with its
// entry as listRecordings gives it, or rejects with why the file was refused.
export function importRecording(path: string): Promise<RecordingInfo> {
  return invoke<RecordingInfo>('import_recording', { path });
}

export function storeLoad(file: string): Promise<Record<string, unknown>> {
  return invoke<Record<string, unknown>>('shell:store_load', { file });
}

export async function storeSave(file: string, content: Record<string, unknown>): Promise<void> {
  await invoke<null>('shell:store_save', { file, content });
}

export function credentialGet(account: string): Promise<string | null> {
  return invoke<string | null>('shell:credential_get', { account });
}

export async function credentialSet(account: string, secret: string): Promise<void> {
  await invoke<null>('shell:credential_set', { account, secret });
}

export async function credentialDelete(account: string): Promise<void> {
  await invoke<null>('shell:credential_delete', { account });
}

export async function startDragging(): Promise<void> {
  await invoke<null>('shell:window_start_dragging', {});
}

export async function hideWindow(): Promise<void> {
  await invoke<null>('shell:window_hide', {});
}

export async function toggleMaximize(): Promise<void> {
  await invoke<null>('shell:window_toggle_maximize', {});
}

export async function openUrl(url: string): Promise<void> {
  await invoke<null>('shell:open_url', { url });
}

// Both answer whether the session will start Corvana, as the system reads it after any change.
export function getStartAtLogin(): Promise<boolean> {
  return invoke<boolean>('shell:autostart_get', {});
}

export function setStartAtLogin(enabled: boolean): Promise<boolean> {
  return invoke<boolean>('shell:autostart_set', { enabled });
}

// Where the page's media player reads the recordings, a recording's name appended; null when the
// shell serves none.
export function recordingsUrl(): Promise<string | null> {
  return invoke<string | null>('shell:recordings_url', {});
}

export function geminiBaseUrl(): Promise<string> {
  return invoke<string>('shell:gemini_base_url', {});
}

export async function getPlatform(): Promise<Platform> {
  return (await invoke<string>('shell:platform', {})) === 'macos' ? 'macos' : 'linux';
}
