// The page's one store: the recording session, the summary of a recording, the library, the
// settings and the login start, each a part of its own, composed into the one snapshot and the one
// set of actions the views use. The native calls behind these actions and the summary's Gemini call
// happen in these parts, never in a component.

import * as desktop from './desktop';
import { MeetingSummarizer } from './gemini-client';
import * as native from './native';
import { createSettingsStore } from './settings-store';
import type { ControllerDeps } from './controller/deps';
import { kInlineBodyBudget } from './controller/handoff';
import { createLibrary, type LibraryActions } from './controller/library-slice';
import { createLoginStart, type LoginStartActions } from './controller/login-start';
import { createRecordingSession, type RecordingSessionActions } from './controller/recording-session';
import { createSettings, type SettingsActions } from './controller/settings-slice';
import { createWorkflowStore } from './controller/store';
import { createSummarizing, type SummarizingActions } from './controller/summarizing';
import { kInitialState, type WorkflowState } from './controller/workflow-state';

export type { ControllerDeps, DesktopReads, RecordingCommands, SessionStart } from './controller/deps';
export { kInlineBodyBudget, wavInlineBytes } from './controller/handoff';
export { kBusyDeleteMessage } from './controller/library-slice';
export { formatElapsed, kMicrophoneSilentMessage, recorderPathId } from './controller/recording-session';
export { isNoCredentialStore, kSettingsUnreadablePrefix, type KeyKept } from './controller/settings-slice';
export { canRetry, kNoApiKeyMessage, kSummarizingCancelledMessage, progressText } from './controller/summarizing';
export { kInitialState } from './controller/workflow-state';
export type { AudioLevels, HandOffProgress, Status, View, WorkflowState } from './controller/workflow-state';
export { failureText } from './failure-text';

export interface NavigationActions {
  openSettings: () => void;
  // The same, to set the API key.
  openKeySettings: () => void;
  openRecorder: () => void;
  // Leaves the notes on screen for the recorder, ready for a new recording.
  closeNotes: () => void;
}

export interface WorkflowController
  extends RecordingSessionActions, SummarizingActions, LibraryActions, SettingsActions, LoginStartActions, NavigationActions {
  getState: () => WorkflowState;
  subscribe: (listener: () => void) => () => void;
  start: () => void;
}

function defaultDeps(): ControllerDeps {
  return {
    commands: native,
    listen: native.listen,
    session: native,
    desktop,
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

export function createWorkflowController(overrides: Partial<ControllerDeps> = {}): WorkflowController {
  const deps: ControllerDeps = { ...defaultDeps(), ...overrides };
  const store = createWorkflowStore(kInitialState);
  const { update } = store;
  const context = { deps, store };
  let started = false;

  // The parts call each other only through these links, bound once all of them exist.
  const settings = createSettings(context);
  const session = createRecordingSession(context, {
    summarize: (path, id) => summarizing.summarize(path, id),
    refreshRecordings: () => library.actions.refreshRecordings(),
    startedAtOf: (id) => library.startedAtOf(id),
  });
  const library = createLibrary(context, { isStarting: session.isStarting, isOwnRecording: session.isOwnRecording });
  const summarizing = createSummarizing(context, {
    isStarting: session.isStarting,
    keyRead: settings.keyRead,
    compressedAudioRead: settings.compressedAudioRead,
    refreshRecordings: library.actions.refreshRecordings,
    keepNotes: library.keepNotes,
  });
  const loginStart = createLoginStart(context);

  return {
    getState: store.getState,
    subscribe: store.subscribe,
    start: () => {
      if (started) return;
      started = true;
      session.listen();
      summarizing.listen();
      settings.load();
      library.load();
      void session.resume();
      library.sweepOldRecordings();
      void deps.desktop.readPlatform().then((platform) => update({ platform }));
    },
    ...session.actions,
    ...summarizing.actions,
    ...library.actions,
    ...settings.actions,
    ...loginStart,
    openSettings: () => update({ view: 'settings' }),
    openKeySettings: () => update({ view: 'settings', focusKeyField: true }),
    openRecorder: () => update({ view: 'recorder' }),
    closeNotes: () =>
      update({ notes: null, notesId: null, view: 'recorder', status: 'idle', errorMessage: null, keyArrived: false, notesNotice: null }),
  };
}
