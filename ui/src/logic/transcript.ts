// The transcript of the notes, read leniently: entries that are not whole are left out rather than
// refusing the notes, and the times Gemini wrote are checked before anything plays from them.

import type { MeetingNotes, TranscriptEntry } from './notes';
import { parseClock } from './playback';

function isEntry(value: unknown): value is TranscriptEntry {
  if (typeof value !== 'object' || value === null) return false;
  const entry = value as Record<string, unknown>;
  return typeof entry.start === 'string' && typeof entry.speaker === 'string' && typeof entry.text === 'string';
}

// The transcript's whole entries, in order; [] when the notes have none.
export function transcriptOf(notes: MeetingNotes): TranscriptEntry[] {
  const transcript: unknown = (notes as { transcript?: unknown }).transcript;
  return Array.isArray(transcript) ? transcript.filter(isEntry) : [];
}

export interface TranscriptLine extends TranscriptEntry {
  // Where playing from this line starts, in seconds; null when its time cannot be trusted: not a
  // time, earlier than a line before it, or past the recording's end (null `duration`: not known yet).
  seconds: number | null;
}

export function transcriptLines(entries: TranscriptEntry[], duration: number | null): TranscriptLine[] {
  let latest = 0;
  return entries.map((entry) => {
    const seconds = parseClock(entry.start);
    if (seconds === null) return { ...entry, seconds: null };
    const backwards = seconds < latest;
    latest = Math.max(latest, seconds);
    const pastEnd = duration === null || seconds > duration;
    return { ...entry, seconds: backwards || pastEnd ? null : seconds };
  });
}
