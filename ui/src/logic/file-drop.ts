// Files dropped on the window. The native side takes the drop from the desktop (a page is never
// told a dropped file's path) and tells the page that a drag of files is over the window, for its
// drop target, and that files were dropped; the page then takes them and imports each as the file
// chooser's are imported.

import * as native from './native';
import type { NativeEvents } from './native';

export interface FileDropChannel {
  takeDroppedFiles: () => Promise<string[]>;
  listen: <Name extends 'file_drag' | 'files_dropped'>(name: Name, callback: (payload: NativeEvents[Name]) => void) => () => void;
}

const kNativeChannel: FileDropChannel = {
  takeDroppedFiles: native.takeDroppedFiles,
  listen: (name, callback) => native.listen(name, callback),
};

export interface FileDrag {
  // Whether a drag of files is over the window now.
  getOver: () => boolean;
  subscribe: (listener: () => void) => () => void;
}

export interface FileDropConnection extends FileDrag {
  stop: () => void;
}

// Starts listening; `importFiles` is the import the file chooser's files go through.
export function connectFileDrop(
  importFiles: (paths: string[]) => Promise<void>,
  channel: FileDropChannel = kNativeChannel,
): FileDropConnection {
  let over = false;
  const listeners = new Set<() => void>();
  const take = async (): Promise<void> => {
    try {
      const paths = await channel.takeDroppedFiles();
      if (paths.length > 0) await importFiles(paths);
    } catch (failure) {
      console.error('Failed to take the dropped files:', failure);
    }
  };
  const stopDrag = channel.listen('file_drag', (payload) => {
    if (payload.over === over) return;
    over = payload.over;
    for (const listener of listeners) listener();
  });
  const stopDropped = channel.listen('files_dropped', () => void take());
  // Files dropped while the page was still loading wait for it.
  void take();
  return {
    getOver: () => over,
    subscribe(listener) {
      listeners.add(listener);
      return () => void listeners.delete(listener);
    },
    stop() {
      stopDrag();
      stopDropped();
    },
  };
}
