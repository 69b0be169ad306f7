// The one snapshot the views read: everything the store's parts write, side by side, so that a view
// reads one object however many parts keep it up to date.

import type { Platform, RecordingInfo } from '../native';
import type { MeetingNotes } from '../notes';
import { kDefaultNotesRequest, type NotesRequestSettings } from '../notes-request';
import { kEmptyIndex, type LibraryIndex } from '../library-index';
import type { SavedNotes } from '../saved-notes';
import { kDefaultRetention, type RetentionSettings } from '../retention';
import { kDefaultConsent, type ConsentSettings } from '../consent';

export type View = 'recorder' | 'settings' | 'results';
export type Status = 'idle' | 'recording' | 'processing' | 'summarizing';

// How far a long recording is on its way to Gemini, while it is encoded or uploaded.
export interface HandOffProgress {
  stage: 'preparing' | 'uploading';
  percent: number;
}

export interface AudioLevels {
  microphone: number;
  computer: number | null;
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
  // The input devices' labels as last listed for the settings view; null while they are listed.
  inputDevices: string[] | null;
  // The platform the shell reports, for the keys it uses; null until it has answered.
  platform: Platform | null;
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
  inputDevices: null,
  platform: null,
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
