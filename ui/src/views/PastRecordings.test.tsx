import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterAll, afterEach, beforeAll, expect, test, vi } from 'vitest';
import { indexLibrary } from '../logic/library-index';
import type { RecordingInfo } from '../logic/native';
import { PastRecordings } from './PastRecordings';

afterEach(cleanup);

// jsdom lays nothing out: the list gets the height it has in the window, and the rows are measured
// in the browser tests.
class NoResizeObserver {
  observe() {}
  unobserve() {}
  disconnect() {}
}
let listHeight: PropertyDescriptor | undefined;
beforeAll(() => {
  vi.stubGlobal('ResizeObserver', NoResizeObserver);
  listHeight = Object.getOwnPropertyDescriptor(HTMLElement.prototype, 'clientHeight');
  Object.defineProperty(HTMLElement.prototype, 'clientHeight', { configurable: true, get: () => 180 });
});
afterAll(() => {
  vi.unstubAllGlobals();
  if (listHeight !== undefined) Object.defineProperty(HTMLElement.prototype, 'clientHeight', listHeight);
});

// Two Latin-1 names, "café.wav" and "cafè.wav", read alike once their odd bytes are replaced.
const shown = '/home/u/Documents/Corvana/caf\uFFFD.wav';
const entry = { name: 'caf\uFFFD.wav', path: shown, size_bytes: 44, modified: '2025-03-07 09:05', started_at: null };
const recordings: RecordingInfo[] = [
  { ...entry, id: 'bytes/636166e92e776176' },
  { ...entry, id: 'bytes/636166e82e776176' },
  { ...entry, name: 'plain.wav', path: '/home/u/Documents/Corvana/plain.wav', id: 'plain.wav' },
];

test('entries that read alike are two rows, and each Transcribe hands back its own id', () => {
  const consoleError = vi.spyOn(console, 'error').mockImplementation(() => {});
  const onTranscribe = vi.fn();
  render(
    <PastRecordings
      library={indexLibrary(recordings, {})}
      query=""
      message={null}
      expanded
      onToggle={() => {}}
      onTranscribe={onTranscribe}
      onOpenNotes={() => {}}
      onQueryChange={() => {}}
      onDelete={() => {}}
    />,
  );
  const buttons = screen.getAllByRole('button', { name: /^Transcribe / });
  expect(buttons).toHaveLength(3);
  for (const button of buttons) fireEvent.click(button);
  expect(onTranscribe.mock.calls).toEqual([
    [shown, 'bytes/636166e92e776176'],
    [shown, 'bytes/636166e82e776176'],
    ['/home/u/Documents/Corvana/plain.wav', 'plain.wav'],
  ]);
  // React warns of rows that share a key, and may then drop or mix them up.
  expect(consoleError).not.toHaveBeenCalled();
  consoleError.mockRestore();
});

test.each([
  { expanded: false, library: [] as RecordingInfo[] },
  { expanded: true, library: [] as RecordingInfo[] },
  { expanded: true, library: recordings },
])('"Import recording…" is offered beside the header, says "Importing…" while it runs and shows why it failed (open: $expanded, $library.length rows)', ({ expanded, library }) => {
  const onImport = vi.fn();
  const props = {
    library: indexLibrary(library, {}),
    query: '',
    message: null,
    expanded,
    onToggle: () => {},
    onTranscribe: () => {},
    onOpenNotes: () => {},
    onQueryChange: () => {},
    onDelete: () => {},
    onImport,
  };
  const { rerender } = render(<PastRecordings {...props} importing={false} importMessage={null} />);
  fireEvent.click(screen.getByRole('button', { name: 'Import recording…' }));
  expect(onImport).toHaveBeenCalledTimes(1);
  expect(screen.queryByRole('alert')).toBeNull();

  rerender(<PastRecordings {...props} importing importMessage={null} />);
  const busy = screen.getByRole('button', { name: 'Importing…' });
  expect(busy).toHaveProperty('disabled', true);
  fireEvent.click(busy);
  expect(onImport).toHaveBeenCalledTimes(1);

  const refusal = "Cannot import 'agenda.mp3': it is not an audio file Corvana can read (WAV, FLAC, Ogg, MP3 or M4A)";
  rerender(<PastRecordings {...props} importing={false} importMessage={refusal} />);
  expect(screen.getByRole('alert').textContent).toBe(refusal);
});
