// A page handing recordings to the Gemini stand-in: the fake bridge holds a key, an empty library
// and the stand-in's address, the stand-in answers with the given notes, and the failures the tests
// provoke on purpose stay out of the console.
import { afterAll, afterEach, beforeAll, beforeEach, expect, vi } from 'vitest';
import { createWorkflowController, type ControllerDeps, type WorkflowController } from '../logic/controller';
import { kApiKeyAccount } from '../logic/settings-store';
import { FakeBridge } from './fake-bridge';
import { notesAnswer, startGeminiTestServer, type GeminiTestServer, type ReceivedRequest } from './gemini-test-server';

export let server: GeminiTestServer;
export let bridge: FakeBridge;

export function useHandOffHarness(notes: Record<string, unknown>): void {
  beforeAll(async () => {
    server = await startGeminiTestServer();
  });

  afterAll(async () => {
    await server.close();
  });

  beforeEach(() => {
    server.requests.length = 0;
    server.files.clear();
    server.refusedMimeTypes.clear();
    server.answer = notesAnswer(notes);
    bridge = new FakeBridge().install();
    bridge.credentials.set(kApiKeyAccount, 'AIzaKey');
    bridge.handlers.set('list_recordings', () => []);
    bridge.handlers.set('shell:gemini_base_url', () => server.baseUrl);
    bridge.handlers.set('discard_prepared_recording', () => null);
    vi.spyOn(console, 'error').mockImplementation(() => {});
    vi.spyOn(console, 'warn').mockImplementation(() => {});
  });

  afterEach(() => {
    FakeBridge.uninstall();
    vi.restoreAllMocks();
  });
}

// A controller whose settings have been read, so that a summary can start.
export async function startedController(overrides: Partial<ControllerDeps> = {}): Promise<WorkflowController> {
  const controller = createWorkflowController(overrides);
  controller.start();
  await vi.waitFor(() => expect(controller.getState().isLoading).toBe(false));
  await controller.settingsLoaded();
  return controller;
}

export const generateRequests = (): ReceivedRequest[] => server.requests.filter((r) => r.url.endsWith(':generateContent'));
