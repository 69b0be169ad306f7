// What the controller's tests share: a recording and its notes, a bridge and a Gemini stand-in set
// up anew for every test, a clock moved by hand, and a controller started on them.
import { afterAll, afterEach, beforeAll, beforeEach, expect, vi, type MockInstance } from 'vitest';
import { createWorkflowController, type ControllerDeps, type WorkflowController, type WorkflowState } from '../logic/controller';
import type { RecordingInfo } from '../logic/native';
import { kApiKeyAccount, kSettingsFile } from '../logic/settings-store';
import { FakeBridge } from './fake-bridge';
import { notesAnswer, startGeminiTestServer, type GeminiTestServer } from './gemini-test-server';

export const kPath = '/home/u/Documents/Corvana/corvana_20250307_090500.wav';
export const kOlderPath = '/home/u/Documents/Corvana/corvana_20250301_080000.wav';
export const kId = 'corvana_20250307_090500.wav';
export const kOlderId = 'corvana_20250301_080000.wav';
export const kAudio = 'UklGRiQAAABXQVZF';
export const kNotes = {
  title: 'Weekly sync',
  attendees: ['Ana'],
  summary: 'Done.',
  action_items: [{ task: 'Ship', assignee: 'Ana', priority: 'high' }],
  decisions: [],
};
export const kRecordings: RecordingInfo[] = [
  {
    name: 'corvana_20250307_090500.wav',
    path: kPath,
    size_bytes: 1536,
    modified: '2025-03-07 09:05',
    id: kId,
    started_at: Date.UTC(2025, 2, 7, 9, 5, 0) / 1000,
  },
];

export interface Deferred<T> {
  promise: Promise<T>;
  resolve(value: T): void;
  reject(failure: unknown): void;
}

export function deferred<T>(): Deferred<T> {
  let resolve!: (value: T) => void;
  let reject!: (failure: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

// A clock the test moves by hand, so that late and skipped timer firings can be staged.
export class FakeClock {
  nowMs = 0;
  callbacks = new Map<number, () => void>();
  intervals: number[] = [];
  private nextHandle = 1;

  deps(): Pick<ControllerDeps, 'now' | 'setInterval' | 'clearInterval'> {
    return {
      now: () => this.nowMs,
      setInterval: (callback, ms) => {
        const handle = this.nextHandle++;
        this.callbacks.set(handle, callback);
        this.intervals.push(ms);
        return handle;
      },
      clearInterval: (handle) => {
        this.callbacks.delete(handle as number);
      },
    };
  }

  fireAt(ms: number): void {
    this.nowMs = ms;
    for (const callback of this.callbacks.values()) callback();
  }
}

// Generous, because a busy test machine may be slow; a passing check returns at once.
export function eventually(check: () => void): Promise<void> {
  return vi.waitFor(check, { timeout: 5000 });
}

// Set anew for every test by the hooks below; a test file reads them as its own.
export let server: GeminiTestServer;
export let bridge: FakeBridge;
export let clock: FakeClock;
export let consoleError: MockInstance<typeof console.error>;
export let listings: number;

// For a test that answers the listing itself and still counts it.
export function countListing(): void {
  listings += 1;
}

// The Gemini stand-in for the whole file, and a fresh bridge, clock and console for every test.
export function useControllerHarness(): void {
  beforeAll(async () => {
    server = await startGeminiTestServer();
  });

  afterAll(async () => {
    await server.close();
  });

  beforeEach(() => {
    server.requests.length = 0;
    server.answer = notesAnswer(kNotes);
    bridge = new FakeBridge().install();
    bridge.credentials.set(kApiKeyAccount, 'AIzaKey');
    listings = 0;
    bridge.handlers.set('start_recording', () => kPath);
    bridge.handlers.set('stop_recording', () => kPath);
    bridge.handlers.set('read_audio_file', () => kAudio);
    bridge.handlers.set('list_recordings', () => {
      listings += 1;
      return kRecordings;
    });
    bridge.handlers.set('shell:gemini_base_url', () => server.baseUrl);
    clock = new FakeClock();
    consoleError = vi.spyOn(console, 'error').mockImplementation(() => {});
  });

  afterEach(() => {
    FakeBridge.uninstall();
    consoleError.mockRestore();
    vi.useRealTimers();
  });
}

export async function started(): Promise<WorkflowController> {
  const controller = createWorkflowController(clock.deps());
  controller.start();
  await eventually(() => {
    expect(controller.getState().isLoading).toBe(false);
    expect(listings).toBe(1);
  });
  return controller;
}

// Moments when no recording is running for the recorder's own events to belong to. A stop under
// way answers for itself, so an event arriving then must not end the recording a second time.
export const kOutsideARunningRecording: [string, (controller: WorkflowController) => Promise<void>][] = [
  ['before any recording', async () => {}],
  [
    'while a stop is under way',
    async (controller) => {
      await controller.toggleRecording();
      bridge.handlers.set('stop_recording', () => deferred<string>().promise);
      void controller.toggleRecording();
    },
  ],
  [
    'after the notes arrived',
    async (controller) => {
      await controller.toggleRecording();
      await controller.toggleRecording();
    },
  ],
];

// Records the distinct statuses a controller passes through.
export function statusTrail(controller: WorkflowController): Status[] {
  const trail: Status[] = [controller.getState().status];
  controller.subscribe(() => {
    const { status } = controller.getState();
    if (trail[trail.length - 1] !== status) trail.push(status);
  });
  return trail;
}
export type Status = WorkflowState['status'];

export function writeRetention(content: Record<string, unknown>): void {
  bridge.files.set(kSettingsFile, JSON.stringify(content));
}
