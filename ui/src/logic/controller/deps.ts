// What the controller's parts reach outside the page through, so that tests can stand in for it.

import type * as desktop from '../desktop';
import type { Summarizer } from '../gemini-client';
import type * as native from '../native';
import type { NativeEvents } from '../native';
import type { NotesRequestSettings } from '../notes-request';
import type { SettingsStore } from '../settings-store';
import type { WorkflowStore } from './store';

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

// What the desktop around the page answers for the views: the devices and the platform.
export type DesktopReads = Pick<typeof desktop, 'listInputDevices' | 'readPlatform'>;

export interface ControllerDeps {
  commands: RecordingCommands;
  listen: <Name extends keyof NativeEvents>(name: Name, callback: (payload: NativeEvents[Name]) => void) => () => void;
  session: SessionStart;
  desktop: DesktopReads;
  settings: SettingsStore;
  createSummarizer: (apiKey: string, request: NotesRequestSettings) => Summarizer;
  // Milliseconds on a clock that never jumps; the running time is measured against it.
  now: () => number;
  // Milliseconds since the epoch, to tell how long a recording found running has been going.
  wallClock: () => number;
  setInterval: (callback: () => void, ms: number) => unknown;
  clearInterval: (handle: unknown) => void;
  // The wall clock, for naming exports of recordings whose name does not tell when they began.
  today: () => Date;
  // The largest request body sent inline, in bytes, unless the service has refused a smaller one.
  inlineBodyBudget: number;
}

// What every part of the controller is built on.
export interface ControllerContext {
  deps: ControllerDeps;
  store: WorkflowStore;
}
