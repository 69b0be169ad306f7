import { describe, expect, test } from 'vitest';
import type { RecordingInfo } from './native';
import { notesToJson, type MeetingNotes } from './notes';
import { foldForSearch, readSavedNotes, searchRecordings, searchRows, type SavedNotes } from './saved-notes';

const kNotes: MeetingNotes = {
  title: 'Réunion budgétaire',
  attendees: ['Zoë Ångström', 'Bob'],
  summary: 'The team reviewed the quarterly budget.',
  action_items: [{ task: 'Send the figures', assignee: 'Łukasz Nowak', priority: 'high' }],
  decisions: ['Hire a contractor'],
};

describe('readSavedNotes', () => {
  test('gives back exactly the record that was saved, member order and extra members included', () => {
    const withExtra = { extra: 1, ...kNotes };
    const saved = readSavedNotes({ path: '/r/a.wav', id: 'a.wav', notes: notesToJson(withExtra) });
    expect(saved).toEqual({ notes: withExtra });
    expect(notesToJson((saved as { notes: MeetingNotes }).notes)).toBe(notesToJson(withExtra));
  });

  test.each([
    { name: 'the native reason', entry: { path: '/r/a.wav', id: 'a.wav', error: 'The notes file is not UTF-8 text' }, problem: 'The notes file is not UTF-8 text' },
    { name: 'text that is not JSON', entry: { path: '/r/a.wav', id: 'a.wav', notes: '{"title": ' }, problem: /^The notes file is not valid JSON: / },
    { name: 'JSON of another shape', entry: { path: '/r/a.wav', id: 'a.wav', notes: '{"title": "x"}' }, problem: "The notes file does not have the shape of meeting notes: 'attendees' is missing" },
    { name: 'an array', entry: { path: '/r/a.wav', id: 'a.wav', notes: '[]' }, problem: 'The notes file does not have the shape of meeting notes: it is not an object' },
  ])('an unreadable file gives its reason: $name', ({ entry, problem }) => {
    const saved = readSavedNotes(entry);
    expect('problem' in saved).toBe(true);
    expect((saved as { problem: string }).problem).toMatch(problem);
  });
});

describe('search', () => {
  const info = (name: string): RecordingInfo => ({
    name,
    path: `/r/${name}`,
    size_bytes: 0,
    modified: '2025-03-07 09:05',
    id: name,
    started_at: null,
  });
  const recordings = [info('corvana_20250307_090502.wav'), info('corvana_20250308_100000.wav'), info('standup.wav')];
  const saved: Record<string, SavedNotes> = {
    'corvana_20250307_090502.wav': { notes: kNotes },
    'corvana_20250308_100000.wav': { problem: 'The notes file is not UTF-8 text' },
  };
  const rows = searchRows(recordings, saved);
  const names = (query: string) => searchRecordings(rows, query).map((found) => found.name);

  test('folds case and accents', () => {
    expect(foldForSearch('Réunion ÅNGSTRÖM Łukasz Søren Straße Æsir')).toBe('reunion angstrom lukasz soren strasse aesir');
  });

  test.each([
    { query: '', found: ['corvana_20250307_090502.wav', 'corvana_20250308_100000.wav', 'standup.wav'] },
    { query: 'reunion', found: ['corvana_20250307_090502.wav'] },
    { query: 'BUDGETAIRE', found: ['corvana_20250307_090502.wav'] },
    { query: 'angstrom', found: ['corvana_20250307_090502.wav'] },
    { query: 'nowak', found: ['corvana_20250307_090502.wav'] },
    { query: 'lukasz', found: ['corvana_20250307_090502.wav'] },
    { query: 'figures', found: ['corvana_20250307_090502.wav'] },
    { query: 'contractor', found: ['corvana_20250307_090502.wav'] },
    { query: 'quarterly', found: ['corvana_20250307_090502.wav'] },
    { query: '  bob   hire ', found: ['corvana_20250307_090502.wav'] },
    { query: 'bob standup', found: [] },
    { query: 'standup', found: ['standup.wav'] },
    { query: '20250308', found: ['corvana_20250308_100000.wav'] },
    { query: 'utf', found: [] },
    { query: 'high', found: [] },
    { query: 'bob\nhire', found: ['corvana_20250307_090502.wav'] },
  ])('"$query" finds $found', ({ query, found }) => {
    expect(names(query)).toEqual(found);
  });

  test('a word never matches across two fields', () => {
    // The summary ends in "budget." and the first decision starts with "Hire".
    expect(names('budget.hire')).toEqual([]);
    expect(names('bob the')).toEqual(['corvana_20250307_090502.wav']);
    expect(names('bobthe')).toEqual([]);
  });
});

describe('search through transcripts and speaker names', () => {
  const info = (name: string): RecordingInfo => ({ name, path: `/r/${name}`, size_bytes: 0, modified: '2025-03-07 09:05', id: name, started_at: null });
  const recordings = [info('a.wav'), info('b.wav')];
  const talk: MeetingNotes = {
    title: 'Sync',
    attendees: ['Speaker 1'],
    summary: '',
    action_items: [],
    decisions: [],
    transcript: [{ start: '00:03', speaker: 'Speaker 1', text: 'The Zürich office opens in May' }],
    speaker_names: { 'Speaker 1': 'Dana' },
  };
  const rows = searchRows(recordings, { 'a.wav': { notes: talk }, 'b.wav': { notes: { ...talk, transcript: [] } } });
  const names = (query: string) => searchRecordings(rows, query).map((found) => found.name);

  test.each([
    { query: 'zurich office', found: ['a.wav'] },
    { query: 'dana', found: ['a.wav', 'b.wav'] },
    { query: 'may dana', found: ['a.wav'] },
    { query: 'paris', found: [] },
  ])('"$query"', ({ query, found }) => expect(names(query)).toEqual(found));
});
