import { describe, expect, test } from 'vitest';
import { exportName, frontMatter, isoUtc, markdownFile, recordingStart, safeTitle } from './markdown-export';
import { notesToMarkdown, type MeetingNotes } from './notes';

const kNotes: MeetingNotes = {
  title: 'Budget: "Q3" review',
  attendees: ['Ana', 'Speaker 2'],
  summary: 'Reviewed.',
  action_items: [{ task: 'Send', assignee: 'Ana', priority: 'low' }],
  decisions: [],
};
const kFallback = new Date(Date.UTC(2026, 11, 16, 7, 8, 9));

describe('recordingStart', () => {
  test.each([
    { startedAt: Date.UTC(2025, 2, 7, 9, 5, 2), iso: '2025-03-07T09:05:02Z' },
    { startedAt: Date.UTC(2025, 11, 31, 23, 59, 59), iso: '2025-12-31T23:59:59Z' },
    { startedAt: 0, iso: '1970-01-01T00:00:00Z' },
    { startedAt: null, iso: '2026-12-16T07:08:09Z' },
  ])('a recording started at $startedAt began at $iso', ({ startedAt, iso }) => {
    expect(isoUtc(recordingStart(startedAt, kFallback))).toBe(iso);
  });
});

describe('safeTitle', () => {
  test.each([
    { title: 'Weekly sync', safe: 'Weekly sync' },
    { title: 'Budget: "Q3" review', safe: 'Budget Q3 review' },
    { title: '../../etc/passwd', safe: 'etc passwd' },
    { title: '..', safe: 'Meeting notes' },
    { title: '.hidden', safe: 'hidden' },
    { title: 'a\\b|c*d?e<f>g', safe: 'a b c d e f g' },
    { title: 'line\nbreak\ttab\u0000nul\u202eltr', safe: 'line break tab nul ltr' },
    { title: '   ', safe: 'Meeting notes' },
    { title: 'Réunion d’équipe', safe: 'Réunion d’équipe' },
  ])('"$title" becomes "$safe"', ({ title, safe }) => {
    expect(safeTitle(title)).toBe(safe);
  });

  test('a long title is cut to 180 bytes without splitting a character', () => {
    const safe = safeTitle('é'.repeat(200));
    expect(safe).toBe('é'.repeat(90));
    expect(new TextEncoder().encode(safeTitle('x'.repeat(300))).length).toBe(180);
  });
});

test('the file name is the UTC date, hour and minute, then the safe title', () => {
  expect(exportName(new Date(Date.UTC(2025, 2, 7, 9, 5, 2)), kNotes.title)).toBe('2025-03-07 09-05 Budget Q3 review');
});

test('the file is a YAML front matter followed by exactly the Markdown export', () => {
  const date = new Date(Date.UTC(2025, 2, 7, 9, 5, 2));
  const path = '/h/Documents/Corvana/corvana_20250307_090502.wav';
  expect(frontMatter(kNotes, date, path)).toBe(
    '---\n' +
      'title: "Budget: \\"Q3\\" review"\n' +
      'date: 2025-03-07T09:05:02Z\n' +
      'attendees:\n' +
      '  - "Ana"\n' +
      '  - "Speaker 2"\n' +
      'recording: "/h/Documents/Corvana/corvana_20250307_090502.wav"\n' +
      '---\n',
  );
  expect(markdownFile(kNotes, date, path)).toBe(frontMatter(kNotes, date, path) + notesToMarkdown(kNotes));
  expect(frontMatter({ ...kNotes, attendees: [] }, date, path)).toContain('\nattendees: []\nrecording:');
});
