// The state container every part of the controller writes through. The rules below hold for every
// snapshot whichever part made the change, so no path into or out of a state can break them.

import { indexLibrary } from '../library-index';
import type { WorkflowState } from './workflow-state';

// Told of every change once the new snapshot stands, before the views are.
export type Reaction = (previous: WorkflowState, state: WorkflowState) => void;

export interface WorkflowStore {
  getState: () => WorkflowState;
  subscribe: (listener: () => void) => () => void;
  update: (patch: Partial<WorkflowState>) => void;
  react: (reaction: Reaction) => void;
}

// The snapshot after `patch`, with what follows from it: a new failure drops the plain sentence of
// the last one unless it brings its own, a key no longer waits once something else happened, the
// key field's focus belongs to the view that asked for it, and the library's index follows its
// recordings and notes. The device list is read anew on each visit to the settings, as the view
// shows it waiting for the answer.
export function settle(previous: WorkflowState, patch: Partial<WorkflowState>): WorkflowState {
  let state = { ...previous, ...patch };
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
  if (state.view === 'settings' && previous.view !== 'settings') state = { ...state, inputDevices: null };
  return state;
}

export function createWorkflowStore(initial: WorkflowState): WorkflowStore {
  const listeners = new Set<() => void>();
  const reactions: Reaction[] = [];
  let state = initial;
  return {
    getState: () => state,
    subscribe: (listener) => {
      listeners.add(listener);
      return () => {
        listeners.delete(listener);
      };
    },
    update: (patch) => {
      const previous = state;
      state = settle(previous, patch);
      for (const reaction of reactions) reaction(previous, state);
      for (const listener of [...listeners]) listener();
    },
    react: (reaction) => {
      reactions.push(reaction);
    },
  };
}
