// The store's side of a summary: one at a time, shown on screen while it runs, cancelled on the
// user's word, offered again after a failure, and its notes shown and kept when they arrive.

import { failureSentence } from '../failure-sentences';
import { failureText } from '../failure-text';
import type { NativeEvents } from '../native';
import type { MeetingNotes } from '../notes';
import { carriedSpeakerNames } from '../speakers';
import type { ControllerContext } from './deps';
import { summarizeRecording } from './handoff';
import { recorderPathId } from './recording-session';
import type { HandOffProgress, WorkflowState } from './workflow-state';

export const kNoApiKeyMessage = 'No API key configured. Go to Settings to add your Gemini API key.';
export const kSummarizingCancelledMessage = 'Summarizing was cancelled';

export interface SummarizingActions {
  // Gives up waiting for the notes: back to idle with the recording kept and a retry offered.
  cancelSummarizing: () => void;
  retry: () => Promise<void>;
  transcribe: (path: string, id: string) => Promise<void>;
}

export interface SummarizingLinks {
  isStarting: () => boolean;
  keyRead: () => Promise<void>;
  // Settles once the compressed-audio setting was read, so that a summary asked for right at the
  // start goes as set.
  compressedAudioRead: () => Promise<void>;
  refreshRecordings: () => Promise<void>;
  keepNotes: (path: string, id: string, notes: MeetingNotes, notices: string[]) => Promise<void>;
}

export interface Summarizing {
  actions: SummarizingActions;
  summarize: (path: string, id: string) => Promise<void>;
  listen: () => void;
}

export function canRetry(s: WorkflowState): boolean {
  return (s.errorMessage !== null || s.keyArrived) && s.status === 'idle' && s.lastRecordingPath !== null;
}

export function progressText({ stage, percent }: HandOffProgress): string {
  return `${stage === 'preparing' ? 'Preparing recording…' : 'Uploading recording…'} ${percent} %`;
}

export function createSummarizing({ deps, store }: ControllerContext, links: SummarizingLinks): Summarizing {
  const { getState, update } = store;
  // The summary being waited for; aborting it drops whatever it still brings.
  let summarizing: AbortController | null = null;
  // The recording being encoded right now: its progress events are shown, later ones are not.
  let preparingId: string | null = null;

  const summarize = async (path: string, id: string): Promise<void> => {
    const run = new AbortController();
    summarizing = run;
    update({ status: 'summarizing', errorMessage: null, progress: null });
    const outcome = await summarizeRecording(
      { path, id },
      {
        commands: {
          ...deps.commands,
          prepareRecording: async (...args) => {
            preparingId = id;
            try {
              return await deps.commands.prepareRecording(...args);
            } finally {
              preparingId = null;
            }
          },
        },
        settings: deps.settings,
        inlineBodyBudget: deps.inlineBodyBudget,
        sendCompressedAudio: async () => {
          await links.compressedAudioRead();
          return getState().sendCompressedAudio;
        },
        keyRead: links.keyRead,
        summarizer: () => {
          const { apiKey, notesRequest } = getState();
          return apiKey === '' ? null : deps.createSummarizer(apiKey, notesRequest);
        },
        onProgress: (progress) => update({ progress }),
      },
      run.signal,
    );
    if (summarizing === run) summarizing = null;
    switch (outcome.kind) {
      case 'cancelled':
        return;
      case 'no-key':
        update({ errorMessage: kNoApiKeyMessage, status: 'idle', view: 'settings', focusKeyField: true, progress: null });
        // A recording made before any key was set is counted in the library at once, not only
        // after the summary the key will bring.
        void links.refreshRecordings();
        return;
      case 'failed':
        console.error('Summarization failed:', outcome.failure);
        update({
          errorMessage: failureText(outcome.failure),
          errorSentence: failureSentence(outcome.failure),
          status: 'idle',
          progress: null,
        });
        return;
      case 'notes': {
        const notesNotice = outcome.notices.length > 0 ? outcome.notices.join('\n') : null;
        // Names given to the speakers of this recording's earlier notes stay while the labels match.
        const earlier = getState().savedNotes[id];
        const named = carriedSpeakerNames(earlier !== undefined && 'notes' in earlier ? earlier.notes : undefined, outcome.notes);
        update({ notes: named, notesId: id, view: 'results', status: 'idle', notesNotice, progress: null });
        void links.keepNotes(path, id, named, outcome.notices);
      }
    }
  };

  // Encoding progress of the recording being prepared; events that arrive after its answer, or
  // after a cancel, are not shown.
  const recordingPreparation = ({ id, percent }: NativeEvents['recording_preparation']): void => {
    if (getState().status !== 'summarizing' || id !== preparingId) return;
    update({ progress: { stage: 'preparing', percent } });
  };

  return {
    actions: {
      cancelSummarizing: () => {
        if (getState().status !== 'summarizing' || summarizing === null) return;
        summarizing.abort();
        summarizing = null;
        preparingId = null;
        update({ status: 'idle', errorMessage: kSummarizingCancelledMessage, progress: null });
      },
      retry: async () => {
        const state = getState();
        if (!links.isStarting() && canRetry(state)) {
          await summarize(state.lastRecordingPath!, state.lastRecordingId ?? recorderPathId(state.lastRecordingPath!));
        }
      },
      transcribe: async (path, id) => {
        if (getState().status !== 'idle' || links.isStarting()) return;
        update({ lastRecordingPath: path, lastRecordingId: id });
        await summarize(path, id);
      },
    },
    summarize,
    listen: () => {
      deps.listen('recording_preparation', recordingPreparation);
    },
  };
}
