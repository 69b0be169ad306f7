import { describe, expect, test } from 'vitest';
import { fallOff, kMeterFloorDbfs, meterFraction } from './levels';

describe('fallOff', () => {
  test.each([
    { name: 'a louder block shows at once', shown: -30, elapsedMs: 50, incoming: -10, expected: -10 },
    { name: 'a quieter one lets the bar sink 1 dB in 50 ms', shown: -10, elapsedMs: 50, incoming: -50, expected: -11 },
    { name: 'and 20 dB in a second', shown: -10, elapsedMs: 1000, incoming: -50, expected: -30 },
    { name: 'never below the block itself', shown: -10, elapsedMs: 5000, incoming: -50, expected: -50 },
    { name: 'an equal block holds the bar', shown: -25, elapsedMs: 200, incoming: -25, expected: -25 },
    { name: 'a clock that went back counts as no time', shown: -10, elapsedMs: -40, incoming: -50, expected: -10 },
  ])('$name', ({ shown, elapsedMs, incoming, expected }) => {
    expect(fallOff(shown, elapsedMs, incoming)).toBeCloseTo(expected, 6);
  });
});

describe('meterFraction', () => {
  test.each([
    { dbfs: 0, expected: 1 },
    { dbfs: 3, expected: 1 },
    { dbfs: -30, expected: 0.5 },
    { dbfs: kMeterFloorDbfs, expected: 0 },
    { dbfs: -100, expected: 0 },
    { dbfs: Number.NEGATIVE_INFINITY, expected: 0 },
    { dbfs: Number.NaN, expected: 0 },
  ])('$dbfs dBFS fills $expected of the bar', ({ dbfs, expected }) => {
    expect(meterFraction(dbfs)).toBeCloseTo(expected, 6);
  });
});
