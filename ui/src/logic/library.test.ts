import { expect, test } from 'vitest';
import { formatSizeKb, libraryTitle, recordingDetail } from './library';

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
