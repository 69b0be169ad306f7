import type { RecordingInfo } from './native';

export const kEmptyLibraryText = 'No recordings in ~/Documents/Corvana/';
// Where the native side says the recordings are, home written "~"; the usual place until it answers.
export const kUsualRecordingsFolder = '~/Documents/Corvana';

export function emptyLibraryText(folder: string | null): string {
  return folder === null || folder === kUsualRecordingsFolder ? kEmptyLibraryText : `No recordings in ${folder}/`;
}
export const kNoMatchText = 'No recordings match the search';

// Math.round rounds halves upward for the non-negative sizes the native side reports.
export function formatSizeKb(sizeBytes: number): string {
  return `${Math.round(sizeBytes / 1024)} KB`;
}

export function recordingDetail(info: RecordingInfo): string {
  return `${info.modified} · ${formatSizeKb(info.size_bytes)}`;
}

export function libraryTitle(count: number): string {
  return `Past Recordings (${count})`;
}
