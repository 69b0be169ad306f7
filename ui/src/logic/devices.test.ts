import { describe, expect, test } from 'vitest';
import { deviceNameOf, listedEntryFor } from './devices';

describe('deviceNameOf', () => {
  test.each([
    ['\u2B24 USB Mic (Default)', 'USB Mic'],
    ['USB Mic', 'USB Mic'],
    ['\u2B24 \u2B24 Mic (Default) (Default)', 'Mic'],
    ['Mic (Default) x', 'Mic (Default) x'],
  ])('%s names %s', (label, name) => {
    expect(deviceNameOf(label)).toBe(name);
  });
});

describe('listedEntryFor', () => {
  const now = ['\u2B24 Built-in Microphone (Default)', 'USB Mic', 'Microphone'];

  test.each([
    { name: 'a plain name listed as it is', choice: 'USB Mic', entry: 'USB Mic' },
    { name: 'the default label of a device that is no longer the default', choice: '\u2B24 USB Mic (Default)', entry: 'USB Mic' },
    { name: 'a plain name of the device that has become the default', choice: 'Built-in Microphone', entry: now[0] },
    { name: 'a name inside another name is its own device', choice: 'Microphone', entry: 'Microphone' },
    { name: 'a device that is gone', choice: 'Unplugged Mic', entry: null },
    { name: 'a gone default', choice: '\u2B24 Unplugged Mic (Default)', entry: null },
  ])('$name', ({ choice, entry }) => {
    expect(listedEntryFor(choice, now)).toBe(entry);
  });
});
