import { describe, expect, test } from 'vitest';
import { maskKey } from './key-mask';

describe('maskKey', () => {
  test.each([
    ['', ''],
    ['a', 'aa'],
    ['abcd', 'abcdabcd'],
    ['abcdefgh', 'abcdefghefgh'],
    ['abcdefghijkl', 'abcdefghijkl'],
    ['abcdefghijklm', 'abcdefgh•jklm'],
    ['AIzaSyA1234567890abcdefghijklmnopqrstu', 'AIzaSyA1' + '•'.repeat(26) + 'rstu'],
    ['🔑'.repeat(12) + 'x', '🔑'.repeat(8) + '•' + '🔑🔑🔑x'],
  ])('%j masks to %j', (key, masked) => {
    expect(maskKey(key)).toBe(masked);
  });

  test('keeps the length of keys of twelve characters or more', () => {
    for (const length of [12, 13, 39, 100]) {
      expect(Array.from(maskKey('k'.repeat(length)))).toHaveLength(length);
    }
  });
});
