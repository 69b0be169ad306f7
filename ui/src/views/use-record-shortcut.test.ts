import { describe, expect, test } from 'vitest';
import { isRecordShortcut } from './use-record-shortcut';

describe('isRecordShortcut', () => {
  const press = (init: KeyboardEventInit) => new KeyboardEvent('keydown', { code: 'KeyR', key: 'R', ...init });

  test.each([
    { platform: 'linux', init: { ctrlKey: true, shiftKey: true }, expected: true },
    { platform: 'linux', init: { ctrlKey: true, shiftKey: true, code: 'KeyR', key: 'r' }, expected: true },
    { platform: 'linux', init: { ctrlKey: true }, expected: false },
    { platform: 'linux', init: { ctrlKey: true, shiftKey: true, altKey: true }, expected: false },
    { platform: 'linux', init: { metaKey: true, shiftKey: true }, expected: false },
    { platform: 'linux', init: { ctrlKey: true, metaKey: true, shiftKey: true }, expected: false },
    { platform: 'linux', init: { ctrlKey: true, shiftKey: true, code: 'KeyT', key: 'T' }, expected: false },
    { platform: 'linux', init: { ctrlKey: true, shiftKey: true, code: 'KeyO', key: 'R' }, expected: true },
    { platform: 'linux', init: { ctrlKey: true, shiftKey: true, code: 'KeyR', key: 'P' }, expected: false },
    { platform: 'linux', init: { ctrlKey: true, shiftKey: true, code: 'KeyR', key: 'К' }, expected: true },
    { platform: 'linux', init: { ctrlKey: true, shiftKey: true, code: 'KeyH', key: 'Р' }, expected: false },
    { platform: 'macos', init: { metaKey: true, shiftKey: true }, expected: true },
    { platform: 'macos', init: { metaKey: true, shiftKey: true, code: 'KeyO', key: 'r' }, expected: true },
    { platform: 'macos', init: { ctrlKey: true, shiftKey: true }, expected: false },
  ] as const)('$platform $init → $expected', ({ platform, init, expected }) => {
    expect(isRecordShortcut(press(init), platform)).toBe(expected);
  });
});
