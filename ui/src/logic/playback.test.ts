import { describe, expect, test } from 'vitest';
import { formatClock, parseClock, recordingSource, sourceForId, speedLabel } from './playback';

describe('formatClock', () => {
  test.each([
    [0, '00:00'],
    [59.9, '00:59'],
    [61, '01:01'],
    [3599, '59:59'],
    [3600, '1:00:00'],
    [4 * 3600 + 5 * 60 + 7, '4:05:07'],
    [Number.NaN, '00:00'],
    [Number.POSITIVE_INFINITY, '00:00'],
    [-3, '00:00'],
  ])('%s s reads %s', (seconds, text) => expect(formatClock(seconds)).toBe(text));
});

describe('parseClock', () => {
  test.each([
    ['00:00', 0],
    ['01:05', 65],
    ['1:05', 65],
    ['75:10', 4510],
    ['1:02:03', 3723],
    [' 12:30 ', 750],
    ['12:30.5', 750],
    ['00:60', null],
    ['1:60:00', null],
    ['12', null],
    ['', null],
    ['-1:00', null],
    ['1:2:3:4', null],
    ['ab:cd', null],
    ['[00:10]', null],
  ])('%j is %s', (text, seconds) => expect(parseClock(text)).toBe(seconds));
});

describe('recordingSource', () => {
  const kBase = 'http://127.0.0.1:4711/0123abcd/recording/';

  test.each([
    [{ id: 'corvana_20250307_090500.wav' }, `${kBase}corvana_20250307_090500.wav`],
    [{ id: "réunion d'équipe #2.wav" }, `${kBase}r%C3%A9union%20d'%C3%A9quipe%20%232.wav`],
    [{ id: 'a?b.wav' }, `${kBase}a%3Fb.wav`],
    [{ id: 'bytes/e92e776176' }, null],
  ])('%j plays from %s', (info, source) => expect(recordingSource(info, kBase)).toBe(source));

  test('nothing plays where the shell serves no recordings', () => {
    expect(recordingSource({ id: 'a.wav' }, null)).toBeNull();
  });

  test('the notes on screen play by their recording id', () => {
    expect(sourceForId('x.wav', kBase)).toBe(`${kBase}x.wav`);
    expect(sourceForId('bytes/2f', kBase)).toBeNull();
    expect(sourceForId(null, kBase)).toBeNull();
  });

  test('speeds read with the multiplication sign', () => {
    expect([1, 1.5, 2].map(speedLabel)).toEqual(['1×', '1.5×', '2×']);
  });
});
