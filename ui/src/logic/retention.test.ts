import { afterEach, beforeEach, describe, expect, test, vi, type MockInstance } from 'vitest';
import { FakeBridge } from '../test-support/fake-bridge';
import type { RetentionOutcome } from './native';
import {
  kDefaultRetention,
  kRetentionIntervalMs,
  movedMessage,
  retentionFrom,
  startRetention,
  type RetentionDays,
  type RetentionSettings,
} from './retention';
import { createSettingsStore, kSettingsFile } from './settings-store';

describe('the setting as the file holds it', () => {
  test.each([
    [{}, kDefaultRetention],
    [{ delete_recordings_after_days: 30 }, { days: 30, withNotes: false }],
    [{ delete_recordings_after_days: 7, delete_recordings_notes_too: true }, { days: 7, withNotes: true }],
    [{ delete_recordings_after_days: 365, delete_recordings_notes_too: 'yes' }, { days: 365, withNotes: false }],
    [{ delete_recordings_after_days: 1 }, kDefaultRetention],
    [{ delete_recordings_after_days: '30' }, kDefaultRetention],
    [{ delete_recordings_after_days: -90 }, kDefaultRetention],
    [{ delete_recordings_notes_too: true }, kDefaultRetention],
  ])('%j reads as %j', (content, expected) => {
    const file = content as Record<string, unknown>;
    expect(retentionFrom((member) => file[member])).toEqual(expected);
  });
});

describe('the settings file', () => {
  let bridge: FakeBridge;
  beforeEach(() => {
    bridge = new FakeBridge().install();
  });
  afterEach(() => FakeBridge.uninstall());

  test('a choice is kept beside the other members and read back; never leaves no member', async () => {
    bridge.files.set(kSettingsFile, JSON.stringify({ theme: 'dark' }));
    const store = createSettingsStore();
    await store.saveRetention({ days: 90, withNotes: true });
    expect(JSON.parse(bridge.files.get(kSettingsFile)!)).toEqual({
      theme: 'dark',
      delete_recordings_after_days: 90,
      delete_recordings_notes_too: true,
    });
    await expect(createSettingsStore().loadRetention()).resolves.toEqual({ days: 90, withNotes: true });
    await store.saveRetention({ days: null, withNotes: true });
    expect(JSON.parse(bridge.files.get(kSettingsFile)!)).toEqual({ theme: 'dark' });
  });

  test('an unreadable file keeps recordings for good', async () => {
    bridge.files.set(kSettingsFile, '{not json');
    await expect(createSettingsStore().loadRetention()).resolves.toEqual(kDefaultRetention);
  });
});

describe('the sweep', () => {
  let consoleError: MockInstance<typeof console.error>;
  beforeEach(() => {
    vi.useFakeTimers();
    consoleError = vi.spyOn(console, 'error').mockImplementation(() => {});
  });
  afterEach(() => {
    vi.useRealTimers();
    consoleError.mockRestore();
  });

  function schedule(settings: RetentionSettings[], outcome: RetentionOutcome, inUse: string[] = []) {
    const calls: { days: RetentionDays; withNotes: boolean; keep: string[] }[] = [];
    const reports: string[] = [];
    let read = 0;
    const stop = startRetention({
      loadSettings: () => Promise.resolve(settings[Math.min(read++, settings.length - 1)]!),
      inUse: () => inUse,
      trashOld: (days, withNotes, keep) => {
        calls.push({ days, withNotes, keep });
        return Promise.resolve(outcome);
      },
      report: (message) => reports.push(message),
      setInterval: (task, ms) => {
        const handle = setInterval(task, ms);
        return () => clearInterval(handle);
      },
    });
    return { calls, reports, stop };
  }

  const three: RetentionOutcome = { moved_count: 3, moved: ['/a.wav', '/b.wav', '/c.wav'], failed: [] };

  test('runs at start and once a day, with the setting as it is then, and says how many were moved', async () => {
    const run = schedule([{ days: 30, withNotes: false }, { days: 7, withNotes: true }], three, ['/now.wav']);
    await vi.advanceTimersByTimeAsync(0);
    expect(run.calls).toEqual([{ days: 30, withNotes: false, keep: ['/now.wav'] }]);
    expect(run.reports).toEqual(['3 recordings older than 30 days were moved to the trash']);

    await vi.advanceTimersByTimeAsync(kRetentionIntervalMs - 1);
    expect(run.calls).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(run.calls[1]).toEqual({ days: 7, withNotes: true, keep: ['/now.wav'] });

    run.stop();
    await vi.advanceTimersByTimeAsync(kRetentionIntervalMs * 3);
    expect(run.calls).toHaveLength(2);
  });

  test('never asks the native side while recordings are kept for good, and says nothing when none moved', async () => {
    const never = schedule([kDefaultRetention], three);
    await vi.advanceTimersByTimeAsync(kRetentionIntervalMs * 2);
    expect(never.calls).toEqual([]);
    never.stop();

    const none = schedule([{ days: 365, withNotes: false }], { moved_count: 0, moved: [], failed: [] });
    await vi.advanceTimersByTimeAsync(0);
    expect(none.calls).toHaveLength(1);
    expect(none.reports).toEqual([]);
    none.stop();
  });

  test('a failed sweep is logged and the next day tries again', async () => {
    let attempts = 0;
    const stop = startRetention({
      loadSettings: () => Promise.resolve({ days: 30, withNotes: false }),
      inUse: () => [],
      trashOld: () => (++attempts === 1 ? Promise.reject(new Error('no folder')) : Promise.resolve(three)),
      report: () => {},
      setInterval: (task, ms) => {
        const handle = setInterval(task, ms);
        return () => clearInterval(handle);
      },
    });
    await vi.advanceTimersByTimeAsync(0);
    expect(consoleError).toHaveBeenCalledWith('Failed to move old recordings to the trash:', expect.any(Error));
    await vi.advanceTimersByTimeAsync(kRetentionIntervalMs);
    expect(attempts).toBe(2);
    stop();
  });

  test('one recording reads in the singular', () => {
    expect(movedMessage(1, 7)).toBe('1 recording older than 7 days was moved to the trash');
  });
});
