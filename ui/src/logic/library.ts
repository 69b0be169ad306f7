import type { LibraryEntry } from './library-index';
import type { RecordingInfo } from './native';
import { formatLength, formatLocalTime, formatMonth, recordingSeconds } from './recording-time';

export const kEmptyLibraryText = 'No recordings in ~/Documents/Corvana/';
// Where the native side says the recordings are, home written "~"; the usual place until it answers.
export const kUsualRecordingsFolder = '~/Documents/Corvana';

export function emptyLibraryText(folder: string | null): string {
  return folder === null || folder === kUsualRecordingsFolder ? kEmptyLibraryText : `No recordings in ${folder}/`;
}
export const kNoMatchText = 'No recordings match the search';

// Math.round rounds halves upward for the non-negative sizes the native side reports.
export function formatSizeKb(sizeBytes: number): string {
  return `${Math.round(sizeBytes / 1024)} KB`;
}

// The file's own facts as the native side reports them: its last change in UTC and its size.
export function recordingDetail(info: RecordingInfo): string {
  return `${info.modified} · ${formatSizeKb(info.size_bytes)}`;
}

// What a person looks for in a meeting: when it was, in their own time, and how long it ran.
export function meetingDetail(entry: LibraryEntry): string {
  const when = entry.startedAt === null ? entry.info.modified : formatLocalTime(entry.startedAt);
  return `${when} · ${formatLength(recordingSeconds(entry.info.size_bytes))}`;
}

export function libraryTitle(count: number): string {
  return `Past Recordings (${count})`;
}

const kCount = new Intl.NumberFormat('en-US');

// While a search is on, how many of all the recordings it finds.
export function librarySearchTitle(found: number, total: number): string {
  return `Past Recordings (${kCount.format(found)} of ${kCount.format(total)})`;
}

export type LibraryItem =
  | { kind: 'month'; key: string; label: string }
  | { kind: 'row'; key: string; entry: LibraryEntry; last: boolean };

// A list longer than this is broken up by month, so that a long one can be skimmed by its headings.
export const kMonthGroupsFrom = 20;

// A month's heading is written once, however many rows and searches show it.
const kMonthLabels = new Map<number, string>();

function monthLabel(month: number, at: number): string {
  let label = kMonthLabels.get(month);
  if (label === undefined) kMonthLabels.set(month, (label = formatMonth(at)));
  return label;
}

// The items of a result live as long as the result: the whole library's, kept in the store, come
// back at once when the recorder screen does.
const kItemsOf = new WeakMap<readonly LibraryEntry[], readonly LibraryItem[]>();

/** The rows as the list shows them, with a heading before each month's first one in a long list. */
export function libraryItems(found: readonly LibraryEntry[]): readonly LibraryItem[] {
  const known = kItemsOf.get(found);
  if (known !== undefined) return known;
  const items = itemsOf(found);
  kItemsOf.set(found, items);
  return items;
}

function itemsOf(found: readonly LibraryEntry[]): LibraryItem[] {
  const grouped = found.length > kMonthGroupsFrom;
  const items: LibraryItem[] = [];
  let month: number | null = null;
  found.forEach((entry, i) => {
    if (grouped && entry.startedAt !== null && entry.month !== month) {
      month = entry.month;
      items.push({ kind: 'month', key: `month:${month}:${i}`, label: monthLabel(month!, entry.startedAt) });
    }
    items.push({ kind: 'row', key: entry.key, entry, last: i === found.length - 1 });
  });
  return items;
}
