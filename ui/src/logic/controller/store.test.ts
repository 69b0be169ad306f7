import { describe, expect, test, vi } from 'vitest';
import type { RecordingInfo } from '../native';
import { createWorkflowStore, settle } from './store';
import { kInitialState, type WorkflowState } from './workflow-state';

const kRecording: RecordingInfo = {
  name: 'corvana_20250307_090500.wav',
  path: '/home/u/Documents/Corvana/corvana_20250307_090500.wav',
  size_bytes: 1536,
  modified: '2025-03-07 09:05',
  id: 'corvana_20250307_090500.wav',
  started_at: null,
};

describe('the rules every snapshot keeps', () => {
  const failed: WorkflowState = { ...kInitialState, isLoading: false, errorMessage: 'Offline', errorSentence: 'Check the network' };
  const waiting: WorkflowState = { ...kInitialState, isLoading: false, keyArrived: true };
  const keyFocused: WorkflowState = { ...kInitialState, view: 'settings', focusKeyField: true, inputDevices: ['USB Mic'] };
  const interrupted: WorkflowState = { ...kInitialState, status: 'recording', recordingInterruption: 'Unplugged', recordingSwitchedTo: 'Built-in' };

  test.each<{ name: string; previous: WorkflowState; patch: Partial<WorkflowState>; expected: Partial<WorkflowState> }>([
    { name: 'a new failure drops the last one’s sentence', previous: failed, patch: { errorMessage: 'Refused' }, expected: { errorSentence: null } },
    { name: 'a failure keeps the sentence it brings', previous: failed, patch: { errorMessage: 'Refused', errorSentence: 'Check the key' }, expected: { errorSentence: 'Check the key' } },
    { name: 'the same failure keeps its sentence', previous: failed, patch: { view: 'settings' }, expected: { errorSentence: 'Check the network' } },
    { name: 'an arrived key no longer waits once a failure shows', previous: waiting, patch: { errorMessage: 'Offline' }, expected: { keyArrived: false } },
    { name: 'an arrived key no longer waits once a recording runs', previous: waiting, patch: { status: 'recording' }, expected: { keyArrived: false } },
    { name: 'an arrived key waits while idle without a failure', previous: waiting, patch: { libraryQuery: 'x' }, expected: { keyArrived: true } },
    { name: 'the key field’s focus goes with its view', previous: keyFocused, patch: { view: 'recorder' }, expected: { focusKeyField: false } },
    { name: 'a view change may ask for the key field', previous: kInitialState, patch: { view: 'settings', focusKeyField: true }, expected: { focusKeyField: true } },
    { name: 'the devices are listed anew on each visit to the settings', previous: { ...keyFocused, view: 'recorder' }, patch: { view: 'settings' }, expected: { inputDevices: null } },
    { name: 'the devices stay while the settings show', previous: keyFocused, patch: { libraryQuery: 'x' }, expected: { inputDevices: ['USB Mic'] } },
    { name: 'an input’s news ends with its recording', previous: interrupted, patch: { status: 'processing' }, expected: { recordingInterruption: null, recordingSwitchedTo: null } },
    { name: 'an input’s news stays while it records', previous: interrupted, patch: { elapsedSeconds: 3 }, expected: { recordingInterruption: 'Unplugged', recordingSwitchedTo: 'Built-in' } },
  ])('$name', ({ previous, patch, expected }) => {
    expect(settle(previous, patch)).toMatchObject(expected);
  });

  test('the library is indexed anew only when its recordings or notes change', () => {
    const listed = settle(kInitialState, { recordings: [kRecording] });
    expect(listed.library.entries.map((entry) => entry.info)).toEqual([kRecording]);
    expect(settle(listed, { libraryQuery: 'sync' }).library).toBe(listed.library);
  });
});

describe('the store', () => {
  test('reactions see the change before the views hear of it, and a listener can leave', () => {
    const store = createWorkflowStore(kInitialState);
    const heard: string[] = [];
    store.react((previous, state) => heard.push(`reaction ${previous.view} -> ${state.view}`));
    const listener = vi.fn(() => heard.push(`listener ${store.getState().view}`));
    const leave = store.subscribe(listener);
    store.update({ view: 'settings' });
    expect(heard).toEqual(['reaction recorder -> settings', 'listener settings']);
    leave();
    store.update({ view: 'recorder' });
    expect(listener).toHaveBeenCalledTimes(1);
  });
});
