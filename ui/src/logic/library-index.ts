// The library as the page keeps it for as long as it lives: one entry per recording with its saved
// notes, its folded search text and its start, built once and then renewed entry by entry, so that
// a list of thousands is neither folded nor parsed again when a screen comes back or a row changes.

import { localMonth } from './recording-time';
import type { RecordingInfo } from './native';
import { foldForSearch, searchTextOf, type SavedNotes } from './saved-notes';

export interface LibraryEntry {
  readonly info: RecordingInfo;
  readonly saved: SavedNotes | undefined;
  // Two names that are not UTF-8 can show the same path; their ids tell them apart.
  readonly key: string;
  readonly text: string;
  // When the meeting began, in milliseconds since the epoch: from the file's name where it tells,
  // otherwise the file's last change.
  readonly startedAt: number | null;
  // Its local calendar month (see localMonth), by which a long list is grouped.
  readonly month: number | null;
}

export interface LibraryIndex {
  readonly entries: readonly LibraryEntry[];
}

export const kEmptyIndex: LibraryIndex = { entries: [] };

// The native side writes `modified` in UTC as YYYY-MM-DD HH:MM.
const kModified = /^(\d{4})-(\d{2})-(\d{2}) (\d{2}):(\d{2})$/;

export function modifiedAt(modified: string): number | null {
  const parts = kModified.exec(modified);
  if (parts === null) return null;
  const [year, month, day, hour, minute] = parts.slice(1).map(Number) as [number, number, number, number, number];
  return Date.UTC(year, month - 1, day, hour, minute);
}

function sameInfo(a: RecordingInfo, b: RecordingInfo): boolean {
  return (
    a.id === b.id &&
    a.path === b.path &&
    a.name === b.name &&
    a.size_bytes === b.size_bytes &&
    a.modified === b.modified &&
    a.started_at === b.started_at
  );
}

function entryOf(info: RecordingInfo, saved: SavedNotes | undefined): LibraryEntry {
  const startedAt = info.started_at !== null ? info.started_at * 1000 : modifiedAt(info.modified);
  return {
    info,
    saved,
    key: info.id,
    text: searchTextOf(info, saved),
    startedAt,
    month: startedAt === null ? null : localMonth(startedAt),
  };
}

/**
 * The index of `recordings` in their order with the notes of `saved`. Entries of `previous` whose
 * recording and notes are unchanged are taken over as they are; only the others are folded. When
 * nothing changed, `previous` itself is the answer, so that nothing derived from it is made again.
 */
export function indexLibrary(
  recordings: readonly RecordingInfo[],
  saved: Readonly<Record<string, SavedNotes>>,
  previous: LibraryIndex = kEmptyIndex,
): LibraryIndex {
  const known = new Map<string, LibraryEntry>();
  for (const entry of previous.entries) known.set(entry.key, entry);
  const entries = recordings.map((info) => {
    const notes = saved[info.id];
    const before = known.get(info.id);
    return before !== undefined && before.saved === notes && sameInfo(before.info, info) ? before : entryOf(info, notes);
  });
  const unchanged = entries.length === previous.entries.length && entries.every((entry, i) => entry === previous.entries[i]);
  if (unchanged) return previous;
  const index = { entries };
  haystackOf(index);
  return index;
}

// Every entry's text in one string, each after a line feed, with where each begins: one scan of it
// finds a word in thousands of entries several times sooner than asking each entry's own text, and
// no word holds a line feed, so a match never runs from one entry into the next.
interface Haystack {
  readonly text: string;
  readonly starts: Int32Array;
}

// Made with the index rather than at the first key, which would wait for it.
const kHaystacks = new WeakMap<LibraryIndex, Haystack>();

function haystackOf(index: LibraryIndex): Haystack {
  const known = kHaystacks.get(index);
  if (known !== undefined) return known;
  const starts = new Int32Array(index.entries.length);
  let at = 0;
  index.entries.forEach((entry, i) => {
    starts[i] = at + 1;
    at += entry.text.length + 1;
  });
  const haystack = { text: index.entries.map((entry) => `\n${entry.text}`).join(''), starts };
  kHaystacks.set(index, haystack);
  return haystack;
}

// The entries of the whole index holding every word, found by the longest, which is rarest.
function searchIndex(index: LibraryIndex, words: readonly string[]): LibraryEntry[] {
  const { text, starts } = haystackOf(index);
  const { entries } = index;
  const scanned = words.reduce((longest, word) => (word.length > longest.length ? word : longest));
  const others = words.filter((word) => word !== scanned);
  const found: LibraryEntry[] = [];
  let entry = 0;
  for (let at = text.indexOf(scanned); at !== -1; ) {
    while (entry + 1 < entries.length && starts[entry + 1]! <= at) entry += 1;
    if (holdsEvery(entries[entry]!.text, others)) found.push(entries[entry]!);
    entry += 1;
    if (entry >= entries.length) break;
    at = text.indexOf(scanned, starts[entry]);
  }
  return found;
}

export function queryWords(query: string): string[] {
  return foldForSearch(query)
    .split(/\s+/)
    .filter((word) => word !== '');
}

export interface LibrarySearch {
  readonly index: LibraryIndex;
  readonly query: string;
  readonly found: readonly LibraryEntry[];
}

/**
 * The entries holding every word of `query`, in the index's order; an empty query keeps them all.
 * A query that only adds to the one `previous` answered can only narrow its result, so only that
 * result is looked through: typing a word costs less with every letter.
 */
export function searchLibrary(index: LibraryIndex, query: string, previous?: LibrarySearch): LibrarySearch {
  const words = queryWords(query);
  if (words.length === 0) return { index, query, found: index.entries };
  const folded = words.join(' ');
  const narrowing =
    previous !== undefined && previous.index === index && previous.query !== '' && folded.startsWith(queryWords(previous.query).join(' '));
  const pool = narrowing ? previous.found : index.entries;
  let found: LibraryEntry[];
  if (pool === index.entries) found = searchIndex(index, words);
  else {
    found = [];
    for (const entry of pool) if (holdsEvery(entry.text, words)) found.push(entry);
  }
  // Everything kept, as after a first letter most often: the pool itself, so that nothing made from
  // it (the rows, their month headings, the meetings a question goes to) is made again.
  return { index, query, found: found.length === pool.length ? pool : found };
}

function holdsEvery(text: string, words: readonly string[]): boolean {
  for (const word of words) if (!text.includes(word)) return false;
  return true;
}
