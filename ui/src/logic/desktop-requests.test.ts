import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, test, vi, type MockInstance } from 'vitest';
import { createWorkflowController, type WorkflowController } from './controller';
import { connectDesktop } from './desktop-requests';
import type { DesktopRequest, RecordingInfo } from './native';
import { notesToJson } from './notes';
import { kApiKeyAccount, kSettingsFile } from './settings-store';
import { FakeBridge } from '../test-support/fake-bridge';
import { jsonAnswer, notesAnswer, startGeminiTestServer, type GeminiTestServer } from '../test-support/gemini-test-server';

const kPath = '/home/u/Documents/Corvana/corvana_20250307_090500.wav';
const kOlderPath = '/home/u/Documents/Corvana/corvana_20250301_080000.wav';
const kNotes = { title: 'Weekly sync', attendees: ['Ana'], summary: 'Done.', action_items: [], decisions: [] };
const kOlderNotes = { ...kNotes, title: 'Kick-off' };
const kRecordings: RecordingInfo[] = [
  { name: 'corvana_20250307_090500.wav', path: kPath, size_bytes: 1536, modified: '2025-03-07 09:05', id: 'corvana_20250307_090500.wav', started_at: null },
  { name: 'corvana_20250301_080000.wav', path: kOlderPath, size_bytes: 1536, modified: '2025-03-01 08:00', id: 'corvana_20250301_080000.wav', started_at: null },
];

let server: GeminiTestServer;
let bridge: FakeBridge;
let pending: DesktopRequest | null;
let consoleError: MockInstance<typeof console.error>;

function eventually(check: () => void): Promise<void> {
  return vi.waitFor(check, { timeout: 5000 });
}

beforeAll(async () => {
  server = await startGeminiTestServer();
});
afterAll(async () => {
  await server.close();
});

beforeEach(() => {
  server.answer = notesAnswer(kNotes);
  bridge = new FakeBridge().install();
  bridge.credentials.set(kApiKeyAccount, 'AIzaKey');
  pending = null;
  bridge.handlers.set('take_desktop_request', () => {
    const taken = pending;
    pending = null;
    return taken;
  });
  bridge.handlers.set('report_to_desktop', () => null);
  bridge.handlers.set('start_recording', () => kPath);
  bridge.handlers.set('stop_recording', () => kPath);
  bridge.handlers.set('read_audio_file', () => 'UklGRiQAAABXQVZF');
  bridge.handlers.set('list_recordings', () => kRecordings);
  bridge.handlers.set('shell:gemini_base_url', () => server.baseUrl);
  consoleError = vi.spyOn(console, 'error').mockImplementation(() => {});
});

afterEach(() => {
  FakeBridge.uninstall();
  consoleError.mockRestore();
});

function connected(): WorkflowController {
  const controller = createWorkflowController();
  controller.start();
  connectDesktop(controller);
  return controller;
}

function ask(request: DesktopRequest): void {
  pending = request;
  bridge.emit('desktop_request', {});
}

describe('requests from the desktop', () => {
  test('a start made before the page listened records from the chosen device once its settings are read', async () => {
    bridge.files.set(kSettingsFile, JSON.stringify({ selected_device: 'USB Mic', include_system_audio: true }));
    pending = 'start_recording';
    const controller = connected();
    await eventually(() => expect(controller.getState().status).toBe('recording'));
    expect(bridge.callsOf('start_recording')).toEqual([{ deviceName: 'USB Mic', include_system_audio: true }]);
    expect(controller.getState().view).toBe('recorder');
  });

  test('a stop from the tray runs the record button’s stop, summary included, and says the notes are ready', async () => {
    const controller = connected();
    ask('start_recording');
    await eventually(() => expect(controller.getState().status).toBe('recording'));
    ask('stop_recording');
    await eventually(() => expect(controller.getState().view).toBe('results'));
    expect(bridge.callsOf('stop_recording')).toHaveLength(1);
    await eventually(() => expect(bridge.callsOf('report_to_desktop')).toEqual([{ kind: 'notes_ready', text: 'Weekly sync' }]));
  });

  test.each<[DesktopRequest, number]>([
    ['start_recording', 0],
    ['stop_recording', 1],
    ['toggle_recording', 1],
  ])('%s while recording: no second start, %i stop', async (request, stops) => {
    const controller = connected();
    ask('start_recording');
    await eventually(() => expect(controller.getState().status).toBe('recording'));
    bridge.handlers.set('stop_recording', () => new Promise<string>(() => {}));
    ask(request);
    await eventually(() => expect(bridge.callsOf('take_desktop_request').length).toBeGreaterThanOrEqual(3));
    await new Promise((resolve) => setTimeout(resolve, 50));
    expect(bridge.callsOf('start_recording')).toHaveLength(1);
    expect(bridge.callsOf('stop_recording')).toHaveLength(stops);
  });

  test('a failed summary is told with its message, and the retry request tries again', async () => {
    server.answer = jsonAnswer({ error: { code: 503, message: 'The model is overloaded', status: 'UNAVAILABLE' } }, 503);
    const controller = connected();
    ask('toggle_recording');
    await eventually(() => expect(controller.getState().status).toBe('recording'));
    ask('toggle_recording');
    await eventually(() => expect(controller.getState().errorMessage).not.toBeNull());
    const message = controller.getState().errorMessage!;
    await eventually(() => expect(bridge.callsOf('report_to_desktop')).toEqual([{ kind: 'summary_failed', text: message }]));
    server.answer = notesAnswer(kNotes);
    ask('retry_summary');
    await eventually(() => expect(controller.getState().view).toBe('results'));
  });

  test('open_last_notes opens the newest saved notes; nothing when there are none', async () => {
    bridge.handlers.set('list_notes', () => [
      { path: kOlderPath, id: 'corvana_20250301_080000.wav', notes: notesToJson(kOlderNotes) },
      { path: kPath, id: 'corvana_20250307_090500.wav', notes: notesToJson(kNotes) },
    ]);
    const controller = connected();
    await eventually(() => expect(Object.keys(controller.getState().savedNotes)).toHaveLength(2));
    ask('open_last_notes');
    await eventually(() => expect(controller.getState().view).toBe('results'));
    expect(controller.getState().notes?.title).toBe('Weekly sync');
    expect(bridge.callsOf('report_to_desktop')).toEqual([]);

    bridge.handlers.set('list_notes', () => []);
    const empty = connected();
    await eventually(() => expect(empty.getState().isLoading).toBe(false));
    ask('open_last_notes');
    await new Promise((resolve) => setTimeout(resolve, 50));
    expect(empty.getState().view).toBe('recorder');
  });
});
