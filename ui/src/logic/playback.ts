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

function fileNameOf(path: string): string {
  return path.slice(path.lastIndexOf('/') + 1);
}

// Null for a name the shell cannot serve: one whose bytes are not UTF-8 reads differently from the
// file's real name.
export function recordingSource(info: Pick<RecordingInfo, 'path' | 'path_bytes'>, base: string | null): string | null {
  if (info.path_bytes !== undefined || base === null) return null;
  return base + encodeURIComponent(fileNameOf(info.path));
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

// Where the recording at `path` plays, with the listing's exact bytes when it had to give them.
export function sourceForPath(path: string | null, recordings: RecordingInfo[], base: string | null): string | null {
  if (path === null) return null;
  return recordingSource(recordings.find((info) => info.path === path) ?? { path }, base);
}
