import { describe, expect, test } from 'vitest';
import { indexLibrary, modifiedAt, searchLibrary, type LibraryIndex } from './library-index';
import type { RecordingInfo } from './native';
import type { MeetingNotes } from './notes';
import type { SavedNotes } from './saved-notes';

// The start as the native side reads it from a recorder's file name.
function startOf(name: string): number | null {
  const parts = /^corvana_(\d{4})(\d{2})(\d{2})_(\d{2})(\d{2})(\d{2})(?:_\d+)?\.wav$/.exec(name);
  if (parts === null) return null;
  const [year, month, day, hour, minute, second] = parts.slice(1).map(Number) as [number, number, number, number, number, number];
  return Date.UTC(year, month - 1, day, hour, minute, second) / 1000;
}

const info = (name: string, size_bytes = 44, modified = '2025-03-07 09:05'): RecordingInfo => ({
  name,
  path: `/r/${name}`,
  size_bytes,
  modified,
  id: name,
  started_at: startOf(name),
});

const notes = (title: string, assignee = 'Bob'): MeetingNotes => ({
  title,
  attendees: ['Zoë Ångström'],
  summary: 'The team reviewed the budget.',
  action_items: [{ task: 'Send the figures', assignee, priority: 'high' }],
  decisions: [],
});

const names = (found: readonly { info: RecordingInfo }[]) => found.map((entry) => entry.info.name);

describe('indexLibrary', () => {
  const recordings = [info('corvana_20250307_090502.wav'), info('standup.wav', 32044, '2025-02-01 08:00')];
  const saved: Record<string, SavedNotes> = { 'corvana_20250307_090502.wav': { notes: notes('Réunion') } };

  test('keeps the order of the list and takes each start from the name, else from the last change', () => {
    const index = indexLibrary(recordings, saved);
    expect(names(index.entries)).toEqual(['corvana_20250307_090502.wav', 'standup.wav']);
    expect(index.entries.map((entry) => entry.startedAt)).toEqual([
      Date.UTC(2025, 2, 7, 9, 5, 2),
      Date.UTC(2025, 1, 1, 8, 0),
    ]);
    expect(index.entries[0]!.saved).toBe(saved['corvana_20250307_090502.wav']);
  });

  test('takes over unchanged entries as they are and renews only what changed', () => {
    const first = indexLibrary(recordings, saved);
    const same = indexLibrary([...recordings.map((r) => ({ ...r }))], { ...saved }, first);
    // A reload that changed nothing gives back the very index, so nothing derived is made again.
    expect(same).toBe(first);
    expect(indexLibrary(recordings.slice(0, 1), saved, first).entries).toEqual([first.entries[0]]);

    const withNotes = indexLibrary(recordings, { ...saved, 'standup.wav': { notes: notes('Standup', 'Łukasz') } }, first);
    expect(withNotes.entries[0]).toBe(first.entries[0]);
    expect(withNotes.entries[1]).not.toBe(first.entries[1]);
    expect(names(searchLibrary(withNotes, 'lukasz').found)).toEqual(['standup.wav']);

    const grown = indexLibrary([info('corvana_20250307_090502.wav', 64044), recordings[1]!], saved, first);
    expect(grown.entries[0]).not.toBe(first.entries[0]);
    expect(grown.entries[1]).toBe(first.entries[1]);
  });

  test('two entries that read alike keep their own keys', () => {
    const a = { ...info('caf\uFFFD.wav'), id: 'bytes/636166e92e776176' };
    const b = { ...info('caf\uFFFD.wav'), id: 'bytes/636166e82e776176' };
    const index = indexLibrary([a, b], {});
    expect(index.entries.map((entry) => entry.key)).toEqual(['bytes/636166e92e776176', 'bytes/636166e82e776176']);
    expect(indexLibrary([b, a], {}, index).entries.map((entry) => entry.info)).toEqual([b, a]);
  });

  test.each([
    ['2025-03-07 09:05', Date.UTC(2025, 2, 7, 9, 5)],
    ['1970-01-01 00:00', 0],
    ['yesterday', null],
  ])('the last change %s is %s', (text, at) => {
    expect(modifiedAt(text)).toBe(at);
  });
});

describe('searchLibrary', () => {
  const recordings = Array.from({ length: 6 }, (_, i) => info(`corvana_2025030${i + 1}_090000.wav`));
  const saved: Record<string, SavedNotes> = {
    [recordings[0]!.id]: { notes: notes('Budget review', 'Łukasz Nowak') },
    [recordings[2]!.id]: { notes: notes('Roadmap', 'Ana Núñez') },
    [recordings[4]!.id]: { problem: 'The notes file is not UTF-8 text' },
  };
  const index = indexLibrary(recordings, saved);

  test.each([
    { query: '', found: [0, 1, 2, 3, 4, 5] },
    { query: '   ', found: [0, 1, 2, 3, 4, 5] },
    { query: 'BUDGET', found: [0, 2] },
    { query: 'nowak', found: [0] },
    { query: 'nunez', found: [2] },
    { query: 'angstrom figures', found: [0, 2] },
    { query: '20250304', found: [3] },
    { query: 'utf', found: [] },
    { query: 'roadmap nowak', found: [] },
  ])('"$query" finds rows $found', ({ query, found }) => {
    expect(searchLibrary(index, query).found).toEqual(found.map((i) => index.entries[i]));
  });

  test('typing on narrows the last result and finds exactly what a fresh search finds', () => {
    let last = searchLibrary(index, '');
    for (const query of ['b', 'bu', 'budget', 'budget ', 'budget l', 'budget lukasz']) {
      const typed = searchLibrary(index, query, last);
      expect(typed.found).toEqual(searchLibrary(index, query).found);
      last = typed;
    }
    expect(names(last.found)).toEqual([recordings[0]!.name]);
    // Deleting a letter widens the search again.
    expect(names(searchLibrary(index, 'budget', last).found)).toEqual([recordings[0]!.name, recordings[2]!.name]);
  });

  test('a result of another index is never narrowed', () => {
    const last = searchLibrary(index, 'roadmap');
    const renewed: LibraryIndex = indexLibrary(recordings, { ...saved, [recordings[5]!.id]: { notes: notes('Roadmap 2') } }, index);
    expect(names(searchLibrary(renewed, 'roadmap x', last).found)).toEqual([]);
    expect(names(searchLibrary(renewed, 'roadmap', last).found)).toEqual([recordings[2]!.name, recordings[5]!.name]);
  });
});

describe('searchLibrary over a long library', () => {
  const kWords = ['budget', 'réunion', 'Łukasz', 'roadmap', 'hiring', 'ab', 'ba'];
  const recordings = Array.from({ length: 60 }, (_, i) => info(`corvana_202501${String((i % 28) + 1).padStart(2, '0')}_0900${String(i).padStart(2, '0')}.wav`));
  const saved: Record<string, SavedNotes> = {};
  recordings.forEach((recording, i) => {
    // Every third recording without notes; the others end and begin with words a search may join.
    if (i % 3 !== 2) saved[recording.id] = { notes: { ...notes(`${kWords[i % 7]} ${i}`), decisions: [`until ${kWords[(i + 2) % 7]}`] } };
  });
  const index = indexLibrary(recordings, saved);
  // What the search answers: every entry whose own text holds every folded word.
  const plain = (query: string) => {
    const words = query.toLowerCase().normalize('NFD').replace(/\p{M}/gu, '').replace(/ł/g, 'l').split(/\s+/).filter(Boolean);
    return index.entries.filter((entry) => words.every((word) => entry.text.includes(word)));
  };

  test.each(['budget', 'r', 'Reunion', 'lukasz until', 'until budget', 'hiring 12', 'corvana_20250101', '090059', 'ba ab', 'aba', 'zzz', 'budget\nfigures'])(
    '"%s" finds what each entry alone holds, in the list order',
    (query) => {
      const found = searchLibrary(index, query).found;
      expect(found).toEqual(plain(query));
    },
  );

  test('a word at the end of one entry and the start of the next finds neither', () => {
    const last = index.entries[0]!.text.slice(-3);
    const first = index.entries[1]!.text.slice(0, 3);
    expect(searchLibrary(index, `${last}${first}`).found).toEqual(plain(`${last}${first}`));
    expect(plain(`${last}${first}`)).toEqual([]);
  });

  test('a search that keeps every entry answers the entries themselves, so what is made from them stays', () => {
    expect(searchLibrary(index, 'corvana').found).toBe(index.entries);
    const narrowed = searchLibrary(index, 'corvana_2025', searchLibrary(index, 'corvana'));
    expect(narrowed.found).toBe(index.entries);
    expect(searchLibrary(index, 'budget').found).not.toBe(index.entries);
  });
});
