// The page's side of the desktop around it: what the tray menu, a notification's button or the
// command line asks (start, stop, open the notes, retry) runs through the controller's own actions,
// so a recording started from the tray uses the chosen device and settings as the record button
// does; and the summaries' outcomes go to the desktop, which notifies when the window is not looked at.

import { canRetry, kSummarizingCancelledMessage, type WorkflowController, type WorkflowState } from './controller';
import * as native from './native';
import type { DesktopRequest, NativeEvents } from './native';

export interface DesktopChannel {
  takeDesktopRequest(): Promise<DesktopRequest | null>;
  reportToDesktop(kind: 'notes_ready' | 'summary_failed', text: string): Promise<void>;
  listen(name: 'desktop_request', callback: (payload: NativeEvents['desktop_request']) => void): () => void;
}

const kNativeChannel: DesktopChannel = {
  takeDesktopRequest: native.takeDesktopRequest,
  reportToDesktop: native.reportToDesktop,
  listen: (name, callback) => native.listen(name, callback),
};

// The notes to open for "Open Last Notes": those on screen, else the newest recording's saved ones.
function lastNotesId(state: WorkflowState): string | null {
  for (const recording of state.recordings) {
    const saved = state.savedNotes[recording.id];
    if (saved !== undefined && 'notes' in saved) return recording.id;
  }
  return null;
}

async function carryOut(controller: WorkflowController, request: DesktopRequest): Promise<void> {
  // The settings decide which device records; a request made at start waits for them.
  await controller.settingsLoaded();
  const state = controller.getState();
  switch (request) {
    case 'start_recording':
      if (state.status === 'idle') await controller.toggleRecording();
      break;
    case 'stop_recording':
      if (state.status === 'recording') await controller.toggleRecording();
      break;
    case 'toggle_recording':
      await controller.toggleRecording();
      break;
    case 'open_last_notes': {
      if (state.view === 'results' && state.notes !== null) break;
      const id = lastNotesId(state);
      if (id !== null) controller.openSavedNotes(id);
      break;
    }
    case 'retry_summary':
      await controller.retry();
      break;
  }
}

// Starts listening; answers the function that stops it.
export function connectDesktop(controller: WorkflowController, channel: DesktopChannel = kNativeChannel): () => void {
  const take = async (): Promise<void> => {
    try {
      const request = await channel.takeDesktopRequest();
      if (request !== null) await carryOut(controller, request);
    } catch (failure) {
      console.error('Failed to take the desktop request:', failure);
    }
  };
  const stopListening = channel.listen('desktop_request', () => void take());
  // A request made before the page listened (a launch with --start-recording) waits for it.
  void take();

  let previous = controller.getState();
  const report = (kind: 'notes_ready' | 'summary_failed', text: string): void => {
    channel.reportToDesktop(kind, text).catch((failure: unknown) => console.error('Failed to tell the desktop:', failure));
  };
  const unsubscribe = controller.subscribe(() => {
    const state = controller.getState();
    const before = previous;
    previous = state;
    if (before.status !== 'summarizing' || state.status !== 'idle') return;
    if (state.notes !== null && state.view === 'results') report('notes_ready', state.notes.title);
    else if (state.errorMessage !== null && state.errorMessage !== kSummarizingCancelledMessage && canRetry(state)) {
      report('summary_failed', state.errorMessage);
    }
  });
  return () => {
    stopListening();
    unsubscribe();
  };
}
