// Bringing recordings made elsewhere into the library, one file after another: from the desktop's
// file chooser or dropped on the window, each the same way, with the same messages.

import type { RecordingInfo } from './native';

export interface ImportContext {
  importing(): boolean;
  recordings(): RecordingInfo[];
  importOne(path: string): Promise<RecordingInfo>;
  update(change: { importing?: boolean; importMessage?: string | null; libraryExpanded?: boolean; recordings?: RecordingInfo[] }): void;
  refresh(): Promise<void>;
  failureText(failure: unknown): string;
  // Files handed over while an import runs, taken by that import once its own are in.
  readonly waiting: string[];
}

// Each file in turn, the library showing each one as it comes; the refusals are shown together,
// one a line, once all were tried. Files handed over meanwhile (a second drop) wait their turn.
export async function importFiles(paths: readonly string[], context: ImportContext): Promise<void> {
  if (paths.length === 0) return;
  context.waiting.push(...paths);
  if (context.importing()) return;
  context.update({ importing: true, importMessage: null });
  const refusals: string[] = [];
  for (let path = context.waiting.shift(); path !== undefined; path = context.waiting.shift()) {
    try {
      const info = await context.importOne(path);
      // Listed at once, where a fresh listing would put it: the import's own time is the newest.
      context.update({
        libraryExpanded: true,
        recordings: [info, ...context.recordings().filter((entry) => entry.id !== info.id)],
      });
    } catch (failure) {
      console.error('Failed to import recording:', failure);
      refusals.push(context.failureText(failure));
    }
  }
  context.update({ importing: false, importMessage: refusals.length > 0 ? refusals.join('\n') : null });
  await context.refresh();
}
