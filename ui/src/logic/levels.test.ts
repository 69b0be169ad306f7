import { describe, expect, test } from 'vitest';
import { kInitialState } from './controller';
import { differOnlyInLevels, fallOff, kMeterFloorDbfs, meterFraction, meterLook } from './levels';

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

describe('meterLook', () => {
  test.each([
    { name: 'a level too small to move the bar by a fifth of a pixel', a: -30, b: -30.02, same: true },
    { name: 'a level that moves the bar', a: -30, b: -30.2, same: false },
    { name: 'a level that changes the value read out', a: -30.4, b: -30.6, same: false },
    { name: 'any two levels at or below the floor', a: -60, b: -95, same: true },
    { name: 'any two levels at or above full scale', a: 0, b: 4, same: true },
    { name: 'a source not recorded, and one at the floor', a: null, b: kMeterFloorDbfs, same: false },
  ])('$name: same look $same', ({ a, b, same }) => {
    expect(meterLook(a) === meterLook(b)).toBe(same);
  });
});

describe('differOnlyInLevels', () => {
  const state = { ...kInitialState, status: 'recording' as const, levels: { microphone: -20, computer: null } };
  test.each([
    { name: 'new levels alone', change: { levels: { microphone: -12, computer: -30 } }, expected: true },
    { name: 'the same state', change: {}, expected: true },
    { name: 'new levels and a new running time', change: { levels: null, elapsedSeconds: 61 }, expected: false },
    { name: 'the silent microphone warning', change: { microphoneSilent: true }, expected: false },
    { name: 'a new status', change: { status: 'processing' as const }, expected: false },
  ])('$name: $expected', ({ change, expected }) => {
    expect(differOnlyInLevels(state, { ...state, ...change })).toBe(expected);
  });
});
