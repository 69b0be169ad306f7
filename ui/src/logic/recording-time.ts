// When a recording began and how long it runs, as the library shows them: in the user's own time
// zone and words, and as a length rather than a file size.

// The recorder writes 16-bit mono samples at 16000 Hz behind a 44-byte header.
const kWavHeaderBytes = 44;
const kRecordingSampleRate = 16000;
const kWavBytesPerSecond = kRecordingSampleRate * 2;

// How the settings view names the recordings' format.
export const kRecordingFormatLabel = `${kRecordingSampleRate / 1000} kHz mono WAV`;

/** Whole seconds of sound in a recording file of `sizeBytes`. */
export function recordingSeconds(sizeBytes: number): number {
  return Math.max(0, Math.floor((sizeBytes - kWavHeaderBytes) / kWavBytesPerSecond));
}

const two = (n: number) => String(n).padStart(2, '0');

/** 0:07, 42:05, 1:02:09. */
export function formatLength(seconds: number): string {
  const hours = Math.floor(seconds / 3600);
  const minutes = Math.floor((seconds % 3600) / 60);
  const rest = seconds % 60;
  return hours > 0 ? `${hours}:${two(minutes)}:${two(rest)}` : `${minutes}:${two(rest)}`;
}

// Made once: a formatter costs far more to build than to use.
const kLocalTime = new Intl.DateTimeFormat(undefined, { dateStyle: 'medium', timeStyle: 'short' });
const kMonth = new Intl.DateTimeFormat(undefined, { month: 'long', year: 'numeric' });

export function formatLocalTime(at: number): string {
  return kLocalTime.format(at);
}

export function formatMonth(at: number): string {
  return kMonth.format(at);
}

/** The local calendar month of an instant, as a number that two instants share only in one month. */
export function localMonth(at: number): number {
  const date = new Date(at);
  return date.getFullYear() * 12 + date.getMonth();
}
