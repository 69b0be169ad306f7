// An in-memory stand-in for the shell's `window.__corvana` in tests: settings files, credentials,
// the login start and command handlers, each name able to fail on demand, every call recorded;
// events sent on demand.

// The folder the fake's saved notes are listed in; notes are kept by recording id.
export const kFakeRecordingsFolder = '/home/u/Documents/Corvana';

export type Handler = (args: Record<string, unknown>) => unknown;

// A failure as the real bridge rejects with: its code, and its text, which it reads as.
export function nativeFailure(code: string, message: string): { code: string; message: string } {
  return Object.freeze({ code, message, toString: () => message });
}

export interface Call {
  name: string;
  args: Record<string, unknown>;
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
  readonly listeners = new Map<string, Set<(payload: unknown) => void>>();
  // Notes files by recording path, as save_notes left them.
  readonly notes = new Map<string, string>();

  install(): this {
    window.__corvana = {
      invoke: (name, args) => this.invoke(name, args ?? {}),
      invokeBlob: async (name, args) => new Blob([JSON.stringify(await this.invoke(name, args ?? {}))]),
      listen: (name, callback) => this.listen(name, callback),
    };
    return this;
  }

  // Sends an event as the native side would: to every listener of that name, now.
  emit(name: string, payload: unknown): void {
    for (const callback of [...(this.listeners.get(name) ?? [])]) callback(payload);
  }

  static uninstall(): void {
    delete window.__corvana;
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
    switch (name) {
      case 'shell:store_load': {
        const text = this.files.get(args.file as string);
        if (text === undefined) return {};
        const content: unknown = JSON.parse(text);
        if (typeof content !== 'object' || content === null || Array.isArray(content)) {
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
      default:
        throw nativeFailure('unknown_command', `Command ${name} not found`);
    }
  }
}
