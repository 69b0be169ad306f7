import { describe, expect, test } from 'vitest';
import { failureText } from './failure-text';

describe('failureText', () => {
  test.each([
    { failure: 'Not currently recording', text: 'Not currently recording' },
    { failure: new TypeError('Load failed'), text: 'Load failed' },
    { failure: { message: 'from an object' }, text: 'from an object' },
    { failure: 42, text: '42' },
    { failure: null, text: 'null' },
  ])('failureText($failure) is $text', ({ failure, text }) => {
    expect(failureText(failure)).toBe(text);
  });
});
