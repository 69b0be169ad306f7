// The recording on the native side as the page sees it: starting and stopping it, its running time,
// its levels and warnings, and one found running when the page loads. A stopped recording is handed
// on to be summarized.

import { fallOff } from '../levels';
import type { NativeEvents } from '../native';
import { failureText } from '../failure-text';
import type { ControllerContext } from './deps';

export const kMicrophoneSilentMessage = 'No sound from the microphone — check the input device in Settings';
const kClockTickMs = 1000;

export interface RecordingSessionActions {
  toggleRecording: () => Promise<void>;
  // Closes the consent notice for the running recording only.
  closeConsentNotice: () => void;
}

// What the session asks of the other parts.
export interface RecordingSessionLinks {
  summarize: (path: string, id: string) => Promise<void>;
  refreshRecordings: () => Promise<void>;
  // When the recording `id` names was started (ms since the epoch); null when its name does not say.
  startedAtOf: (id: string) => Promise<number | null>;
}

export interface RecordingSession {
  actions: RecordingSessionActions;
  // A start_recording not yet answered: nothing else may begin beside it.
  isStarting: () => boolean;
  // Recordings this page started or took up: they have no notes but the ones it saves itself.
  isOwnRecording: (path: string) => boolean;
  listen: () => void;
  // A page loaded again while a recording runs (the web process was restarted) takes the
  // recording up again, with its running time and its Stop.
  resume: () => Promise<void>;
}

export function formatElapsed(seconds: number): string {
  const minutes = Math.floor(seconds / 60);
  return `${String(minutes).padStart(2, '0')}:${String(seconds % 60).padStart(2, '0')}`;
}

// The recorder names its files in ASCII, so the last part of a path it answered (start, stop, the
// running recording, a capture's end) is the file's entry name exactly, and that is its id.
export function recorderPathId(path: string): string {
  return path.slice(path.lastIndexOf('/') + 1);
}

export function createRecordingSession({ deps, store }: ControllerContext, links: RecordingSessionLinks): RecordingSession {
  const { getState, update } = store;
  let starting = false;
  // How long the recording had been running before this page saw it, for one found at load.
  let runningBefore = 0;
  let clock: { startedAt: number; handle: unknown } | null = null;
  // When the meters last changed, on deps.now(): their falloff runs from there.
  let levelsAt = 0;
  const ownRecordings = new Set<string>();

  const tick = (): void => {
    if (clock === null) return;
    // Recomputed from the start on every firing, so late or skipped firings never add up.
    const elapsedSeconds = Math.floor((deps.now() - clock.startedAt) / 1000);
    if (elapsedSeconds !== getState().elapsedSeconds) update({ elapsedSeconds });
  };

  // The running-time clock follows `status`, so that no path into or out of `recording` can leave
  // it running or stopped by mistake.
  store.react((previous, state) => {
    if (state.status === 'recording' && previous.status !== 'recording') {
      clock = { startedAt: deps.now() - runningBefore, handle: deps.setInterval(tick, kClockTickMs) };
      runningBefore = 0;
    } else if (state.status !== 'recording' && clock !== null) {
      deps.clearInterval(clock.handle);
      clock = null;
    }
  });

  // The capture ended without a stop (the device went away): what was recorded is a complete file in
  // the library, and the recorder is ready for the next recording. A stop already under way answers
  // for itself.
  const recordingEnded = ({ path, error }: NativeEvents['recording_ended']): void => {
    if (getState().status !== 'recording') return;
    console.error('Recording ended:', error);
    update({ status: 'idle', errorMessage: error, lastRecordingPath: path, lastRecordingId: recorderPathId(path) });
    void links.refreshRecordings();
  };

  // Events about the input of the recording on screen; one about another file is stale.
  const aboutRunningRecording = (path: string): boolean =>
    getState().status === 'recording' && path === getState().lastRecordingPath;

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
  const capturing = (): boolean => getState().status === 'recording' || starting;

  const audioLevels = (event: NativeEvents['audio_levels']): void => {
    if (!capturing()) return;
    const now = deps.now();
    const shown = getState().levels;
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

  const startRecording = async (): Promise<void> => {
    starting = true;
    // What the last recording measured says nothing about this one.
    update({ errorMessage: null, levels: null, microphoneSilent: false, systemAudioWarning: null });
    try {
      const { includeSystemAudio, selectedDevice } = getState();
      const path = await deps.commands.startRecording(selectedDevice, includeSystemAudio);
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
    await links.summarize(path, id);
  };

  const resume = async (): Promise<void> => {
    try {
      if (!(await deps.commands.isRecording())) return;
      const path = await deps.commands.getRecordingPath();
      if (path === null || getState().status !== 'idle' || starting) return;
      ownRecordings.add(path);
      const id = recorderPathId(path);
      const startedAt = await links.startedAtOf(id);
      if (getState().status !== 'idle' || starting) return;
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

  return {
    actions: {
      toggleRecording: async () => {
        const { status } = getState();
        if (status === 'idle') await startRecording();
        else if (status === 'recording') await stopRecording();
      },
      closeConsentNotice: () => {
        const state = getState();
        if (state.status === 'recording') update({ consentNoticeClosedFor: state.lastRecordingPath });
      },
    },
    isStarting: () => starting,
    isOwnRecording: (path) => ownRecordings.has(path),
    listen: () => {
      deps.listen('recording_ended', recordingEnded);
      deps.listen('recording_interrupted', recordingInterrupted);
      deps.listen('recording_resumed', recordingResumed);
      deps.listen('recording_device_switched', recordingDeviceSwitched);
      deps.listen('audio_levels', audioLevels);
      deps.listen('system_audio_warning', systemAudioWarning);
    },
    resume,
  };
}
