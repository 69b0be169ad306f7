// An in-memory stand-in for the shell's `window.__corvana` in tests, the one of the page's unit
// tests and, run inside a real browser (fakeBridgeScript), of its browser tests: settings files,
// credentials, the login start and command handlers or answers, each name able to fail or be held
// on demand, every call recorded; events sent on demand.
import type { RecordingInfo } from '../logic/native';

// The folder the fake's recordings are in and its saved notes are listed in; notes are kept by
// recording id.
export const kFakeRecordingsFolder = '/home/u/Documents/Corvana';

export type Handler = (args: Record<string, unknown>) => unknown;

// A failure as the real bridge rejects with: its code, and its text, which it reads as.
export function nativeFailure(code: string, message: string): { code: string; message: string } {
  return Object.freeze({ code, message, toString: () => message });
}

// How the fake answers one command as data, which a test in another process can hand over: a
// value, a failure (its text, and its code, `internal` unless given), or held until released.
export type Failed = { error: string; code?: string };
export type Answer = { result: unknown } | Failed | { defer: true };
export type Answers = Record<string, Answer>;

export interface Call {
  name: string;
  args: Record<string, unknown>;
}

interface Held {
  resolve: (value: unknown) => void;
  reject: (reason: unknown) => void;
}

export class FakeBridge {
  readonly files = new Map<string, string>();
  readonly credentials = new Map<string, string>();
  // The autostart entry: present or not, as a test may also change it behind the page's back.
  startAtLogin = false;
  readonly calls: Call[] = [];
  // A name listed here rejects with the given value instead of running.
  readonly failures = new Map<string, unknown>();
  readonly handlers = new Map<string, Handler>();
  readonly answers = new Map<string, Answer>();
  readonly listeners = new Map<string, Set<(payload: unknown) => void>>();
  // Notes files by recording id, as save_notes left them.
  readonly notes = new Map<string, string>();
  private readonly held = new Map<string, Held[]>();

  install(): this {
    window.__corvana = {
      invoke: (name, args) => this.invoke(name, args ?? {}),
      invokeBlob: async (name, args) => new Blob([JSON.stringify(await this.invoke(name, args ?? {}))]),
      listen: (name, callback) => this.listen(name, callback),
    };
    return this;
  }

  static uninstall(): void {
    delete window.__corvana;
  }

  // Answers each named command as given from now on, before the fake's own behaviour.
  answer(name: string, answer: Answer): this {
    this.answers.set(name, answer);
    return this;
  }

  answerAll(answers: Answers): this {
    for (const [name, answer] of Object.entries(answers)) this.answer(name, answer);
    return this;
  }

  // Settles the oldest held call of that name.
  release(name: string, answer: { result: unknown } | Failed): void {
    const held = this.held.get(name)?.shift();
    if (held === undefined) throw new Error(`No held call of ${name}`);
    if ('error' in answer) held.reject(nativeFailure(answer.code ?? 'internal', answer.error));
    else held.resolve(structuredClone(answer.result));
  }

  // Sends an event as the native side would: to every listener of that name, now, each with its
  // own copy, as the payload crosses the bridge as JSON.
  emit(name: string, payload: unknown): void {
    for (const callback of [...(this.listeners.get(name) ?? [])]) callback(structuredClone(payload));
  }

  callsOf(name: string): Record<string, unknown>[] {
    return this.calls.filter((call) => call.name === name).map((call) => call.args);
  }

  file(name: string): unknown {
    const text = this.files.get(name);
    return text === undefined ? undefined : JSON.parse(text);
  }

  private listen(name: string, callback: (payload: unknown) => void): () => void {
    const entry = (payload: unknown) => callback(payload);
    const named = this.listeners.get(name) ?? new Set();
    this.listeners.set(name, named.add(entry));
    return () => {
      named.delete(entry);
    };
  }

  private async invoke(name: string, args: Record<string, unknown>): Promise<unknown> {
    this.calls.push({ name, args: structuredClone(args) });
    // Answers never arrive in the same turn as the call, as with the real bridge.
    await Promise.resolve();
    if (this.failures.has(name)) throw this.failures.get(name);
    const handler = this.handlers.get(name);
    if (handler !== undefined) return handler(args);
    const answer = this.answers.get(name);
    if (answer !== undefined) {
      if ('defer' in answer) {
        return new Promise((resolve, reject) => {
          const held = this.held.get(name) ?? [];
          this.held.set(name, [...held, { resolve, reject }]);
        });
      }
      // eslint-disable-next-line @typescript-eslint/only-throw-error -- the shell's failures are plain objects, not errors
      if ('error' in answer) throw nativeFailure(answer.code ?? 'internal', answer.error);
      return structuredClone(answer.result);
    }
    switch (name) {
      case 'shell:store_load': {
        const text = this.files.get(args.file as string);
        if (text === undefined) return {};
        const content: unknown = JSON.parse(text);
        if (typeof content !== 'object' || content === null || Array.isArray(content)) {
          // eslint-disable-next-line @typescript-eslint/only-throw-error -- the shell's failures are plain objects, not errors
          throw nativeFailure('io', 'Settings file is not a JSON object');
        }
        return content;
      }
      case 'shell:store_save':
        this.files.set(args.file as string, JSON.stringify(args.content));
        return null;
      case 'shell:credential_get':
        return this.credentials.get(args.account as string) ?? null;
      case 'shell:credential_set':
        this.credentials.set(args.account as string, args.secret as string);
        return null;
      case 'shell:credential_delete':
        this.credentials.delete(args.account as string);
        return null;
      case 'shell:collect_page_garbage':
        return null;
      case 'prepare_recording':
        // Every recording fits inline unless a test says otherwise.
        return null;
      case 'shell:autostart_get':
        return this.startAtLogin;
      case 'shell:autostart_set':
        this.startAtLogin = args.enabled as boolean;
        return this.startAtLogin;
      case 'list_notes':
        return [...this.notes].map(([id, notes]) => ({ path: `${kFakeRecordingsFolder}/${id}`, id, notes }));
      case 'save_notes':
        this.notes.set(args.id as string, args.notes as string);
        return null;
      case 'recordings_folder':
        return '~/Documents/Corvana';
      case 'shell:platform':
        return 'linux';
      case 'get_input_devices':
        return [];
      default:
        // eslint-disable-next-line @typescript-eslint/only-throw-error -- the shell's failures are plain objects, not errors
        throw nativeFailure('unknown_command', `Command ${name} not found`);
    }
  }
}

// The fake as a script for a page in a real browser, run before the page's own scripts as the
// shell's injected bridge is; the fake is then `window.__fake`. It is this module's own code, as
// its source, so this module imports nothing that the class or the failure use.
export function fakeBridgeScript(answers: Answers): string {
  return [
    '(() => {',
    `const kFakeRecordingsFolder = ${JSON.stringify(kFakeRecordingsFolder)};`,
    nativeFailure.toString(),
    `const FakeBridge = ${FakeBridge.toString()};`,
    `window.__fake = new FakeBridge().answerAll(${JSON.stringify(answers)}).install();`,
    '})();',
  ].join('\n');
}

const two = (value: number) => String(value).padStart(2, '0');

// A recording's name as the recorder makes it: "corvana_", its UTC start as YYYYMMDD_HHMMSS, and
// "_N" for the Nth recording started within the same second.
export function recordingName(startedAt: Date, number = 1): string {
  const day = `${startedAt.getUTCFullYear()}${two(startedAt.getUTCMonth() + 1)}${two(startedAt.getUTCDate())}`;
  const time = `${two(startedAt.getUTCHours())}${two(startedAt.getUTCMinutes())}${two(startedAt.getUTCSeconds())}`;
  return `corvana_${day}_${time}${number === 1 ? '' : `_${number}`}.wav`;
}

export function recordingPath(startedAt: Date, number = 1): string {
  return `${kFakeRecordingsFolder}/${recordingName(startedAt, number)}`;
}

// The library's entry of a recording the recorder made in the fake's folder, as list_recordings
// answers it: last modified in the minute it started unless given.
export function recordingEntry(
  startedAt: Date,
  { sizeBytes = 44, number = 1, modified }: { sizeBytes?: number; number?: number; modified?: string } = {},
): RecordingInfo {
  const name = recordingName(startedAt, number);
  const minute = `${startedAt.toISOString().slice(0, 10)} ${startedAt.toISOString().slice(11, 16)}`;
  return {
    name,
    path: `${kFakeRecordingsFolder}/${name}`,
    size_bytes: sizeBytes,
    modified: modified ?? minute,
    id: name,
    started_at: Math.floor(startedAt.getTime() / 1000),
  };
}
