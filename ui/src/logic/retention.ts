import type { RetentionOutcome } from './native';

// Keeping recordings only as long as the user chose: the setting, when the sweep runs and what the
// library says about what it moved.

export const kRetentionDays = [7, 30, 90, 365] as const;
export type RetentionDays = (typeof kRetentionDays)[number];

export interface RetentionSettings {
  // null keeps recordings for good, the default.
  days: RetentionDays | null;
  // Whether the notes go to the trash with the audio; otherwise they stay readable in the library.
  withNotes: boolean;
}

export const kDefaultRetention: RetentionSettings = { days: null, withNotes: false };

export const kRetentionDaysMember = 'delete_recordings_after_days';
export const kRetentionNotesMember = 'delete_recordings_notes_too';

// Anything the settings view could not have written (another number, another type) keeps
// recordings for good: a broken file never deletes anything.
export function retentionFrom(get: (member: string) => unknown): RetentionSettings {
  const days = get(kRetentionDaysMember);
  const chosen = kRetentionDays.find((choice) => choice === days) ?? null;
  return { days: chosen, withNotes: chosen !== null && get(kRetentionNotesMember) === true };
}

export function movedMessage(count: number, days: RetentionDays): string {
  return count === 1
    ? `1 recording older than ${days} days was moved to the trash`
    : `${count} recordings older than ${days} days were moved to the trash`;
}

export const kRetentionIntervalMs = 24 * 60 * 60 * 1000;

export interface RetentionSchedule {
  loadSettings(): Promise<RetentionSettings>;
  // The recordings the page is summarizing or playing, which the sweep leaves alone.
  inUse(): string[];
  trashOld(days: RetentionDays, withNotes: boolean, keep: string[]): Promise<RetentionOutcome>;
  report(message: string): void;
  setInterval(task: () => void, ms: number): () => void;
}

// Sweeps once now and then once a day while the page runs; the setting is read again each time, so
// a change applies from the next sweep. Answers the function that stops it.
export function startRetention(schedule: RetentionSchedule): () => void {
  let running = false;
  const sweep = async (): Promise<void> => {
    if (running) return;
    running = true;
    try {
      const settings = await schedule.loadSettings();
      if (settings.days === null) return;
      const outcome = await schedule.trashOld(settings.days, settings.withNotes, schedule.inUse());
      if (outcome.moved_count > 0) schedule.report(movedMessage(outcome.moved_count, settings.days));
      for (const failure of outcome.failed) console.error('Failed to move an old recording to the trash:', failure);
    } catch (failure) {
      console.error('Failed to move old recordings to the trash:', failure);
    } finally {
      running = false;
    }
  };
  void sweep();
  return schedule.setInterval(() => void sweep(), kRetentionIntervalMs);
}
