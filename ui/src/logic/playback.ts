// Playing a recording through the page's own <audio> element: where the shell serves it, and the
// clock texts of the player and the transcript.

import * as native from './native';
import type { RecordingInfo } from './native';

export const kPlaybackSpeeds = [1, 1.5, 2] as const;

let base: Promise<string | null> | null = null;

// Where the shell serves the recordings, asked once per page: WebKitGTK's media player loads no
// URL of the page's own scheme, so the shell serves them over the loopback interface in byte
// ranges. Null when it serves none (or is not there).
export function recordingsBase(): Promise<string | null> {
  base ??= native.recordingsUrl().catch((failure: unknown) => {
    console.error('Failed to find where recordings play from:', failure);
    return null;
  });
  return base;
}

// Null for a recording the shell cannot serve: one named by its bytes, whose name is not UTF-8, has
// no address in the served folder's names.
export function recordingSource(info: Pick<RecordingInfo, 'id'>, base: string | null): string | null {
  if (info.id.includes('/') || base === null) return null;
  return base + encodeURIComponent(info.id);
}

const pad = (value: number): string => String(value).padStart(2, '0');

// "MM:SS" below an hour, "H:MM:SS" from an hour on; whole seconds, cut down.
export function formatClock(seconds: number): string {
  const whole = Number.isFinite(seconds) && seconds > 0 ? Math.floor(seconds) : 0;
  const hours = Math.floor(whole / 3600);
  const minutes = Math.floor((whole % 3600) / 60);
  const rest = whole % 60;
  return hours > 0 ? `${hours}:${pad(minutes)}:${pad(rest)}` : `${pad(minutes)}:${pad(rest)}`;
}

// "MM:SS" or "H:MM:SS" as Gemini writes a transcript's times (minutes may pass 59 without hours,
// and fractions of a second are dropped); null for anything else.
export function parseClock(text: string): number | null {
  const match = /^\s*(?:(\d+):)?(\d+):(\d{1,2})(?:[.,]\d+)?\s*$/.exec(text);
  if (match === null) return null;
  const hours = match[1] === undefined ? 0 : Number(match[1]);
  const minutes = Number(match[2]);
  const seconds = Number(match[3]);
  if (seconds > 59 || (match[1] !== undefined && minutes > 59)) return null;
  return hours * 3600 + minutes * 60 + seconds;
}

// "1×", "1.5×", "2×".
export function speedLabel(speed: number): string {
  return `${speed}×`;
}

// Where the recording with id `id` plays.
export function sourceForId(id: string | null, base: string | null): string | null {
  return id === null ? null : recordingSource({ id }, base);
}
