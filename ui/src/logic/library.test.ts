import { describe, expect, test } from 'vitest';
import {
  formatSizeKb,
  kMonthGroupsFrom,
  libraryItems,
  librarySearchTitle,
  libraryTitle,
  meetingDetail,
  recordingDetail,
} from './library';
import { indexLibrary } from './library-index';
import { formatLength, recordingSeconds } from './recording-time';

test.each([
  [0, '0 KB'],
  [100, '0 KB'],
  [511, '0 KB'],
  [512, '1 KB'],
  [1024, '1 KB'],
  [1535, '1 KB'],
  [1536, '2 KB'],
  [115200044, '112500 KB'],
])('%i bytes show as %s', (size, expected) => {
  expect(formatSizeKb(size)).toBe(expected);
});

test('a row detail joins the modification time and the size with a middle dot', () => {
  const info = { name: 'corvana_x.wav', path: '/r/corvana_x.wav', size_bytes: 1536, modified: '2025-03-07 09:05', id: 'corvana_x.wav', started_at: null };
  expect(recordingDetail(info)).toBe('2025-03-07 09:05 \u00b7 2 KB');
});

test.each([
  [0, 'Past Recordings (0)'],
  [12, 'Past Recordings (12)'],
])('the header for %i entries reads %s', (count, expected) => {
  expect(libraryTitle(count)).toBe(expected);
});

describe('meeting rows', () => {
  test.each([
    [0, 0],
    [44, 0],
    [32043, 0],
    [32044, 1],
    [44 + 32000 * 204, 204],
    [115200044, 3600],
  ])('a file of %i bytes holds %i s of sound', (size, seconds) => {
    expect(recordingSeconds(size)).toBe(seconds);
  });

  test.each([
    [0, '0:00'],
    [7, '0:07'],
    [204, '3:24'],
    [2525, '42:05'],
    [3600, '1:00:00'],
    [3729, '1:02:09'],
  ])('%i s reads %s', (seconds, text) => {
    expect(formatLength(seconds)).toBe(text);
  });

  test('the detail gives the start in local time and the length; without a start, the last change as it is', () => {
    const [named, plain] = indexLibrary(
      [
        {
          name: 'corvana_20250307_090502.wav',
          path: '/r/a.wav',
          size_bytes: 44 + 32000 * 204,
          modified: '2025-03-07 09:09',
          id: 'a.wav',
          started_at: Date.UTC(2025, 2, 7, 9, 5, 2) / 1000,
        },
        { name: 'standup.wav', path: '/r/b.wav', size_bytes: 44 + 32000 * 65, modified: 'some day', id: 'b.wav', started_at: null },
      ],
      {},
    ).entries;
    const local = new Intl.DateTimeFormat(undefined, { dateStyle: 'medium', timeStyle: 'short' });
    expect(meetingDetail(named!)).toBe(`${local.format(Date.UTC(2025, 2, 7, 9, 5, 2))} · 3:24`);
    expect(meetingDetail(plain!)).toBe('some day · 1:05');
  });

  test.each([
    [45, 5000, 'Past Recordings (45 of 5,000)'],
    [0, 12, 'Past Recordings (0 of 12)'],
    [10000, 10000, 'Past Recordings (10,000 of 10,000)'],
  ])('a search finding %i of %i reads %s', (found, total, text) => {
    expect(librarySearchTitle(found, total)).toBe(text);
  });
});

describe('libraryItems', () => {
  const months = (count: number, perMonth: number) =>
    indexLibrary(
      Array.from({ length: count }, (_, i) => {
        const month = 12 - Math.floor(i / perMonth);
        const name = `corvana_2025${String(month).padStart(2, '0')}15_120000_${i}.wav`;
        return { name, path: `/r/${name}`, size_bytes: 44, modified: '2025-01-01 00:00', id: name, started_at: Date.UTC(2025, month - 1, 15, 12) / 1000 };
      }),
      {},
    ).entries;

  test(`up to ${kMonthGroupsFrom} rows stand alone, the last one marked`, () => {
    const items = libraryItems(months(kMonthGroupsFrom, 5));
    expect(items.map((item) => item.kind)).toEqual(Array(kMonthGroupsFrom).fill('row'));
    expect(items.filter((item) => item.kind === 'row' && item.last)).toHaveLength(1);
    expect(items.at(-1)).toMatchObject({ kind: 'row', last: true });
  });

  test('a longer list has a heading before the first row of each month', () => {
    const entries = months(kMonthGroupsFrom + 1, 10);
    const items = libraryItems(entries);
    const month = new Intl.DateTimeFormat(undefined, { month: 'long', year: 'numeric' });
    const headings = items.filter((item) => item.kind === 'month').map((item) => item.label);
    expect(headings).toEqual([12, 11, 10].map((m) => month.format(Date.UTC(2025, m - 1, 15, 12))));
    expect(items).toHaveLength(entries.length + 3);
    expect(items[0]!.kind).toBe('month');
    expect(items[11]!.kind).toBe('month');
    expect(new Set(items.map((item) => item.key)).size).toBe(items.length);
  });
});
