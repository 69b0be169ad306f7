// The Markdown file written to the user's notes folder after each summarization: a YAML front
// matter for notes apps that read one, then exactly the text the "Markdown" copy button gives.

import { notesToMarkdown, type MeetingNotes } from './notes';

const kUntitled = 'Meeting notes';
// Names are limited to 255 bytes on most file systems; the date, a copy number and ".md" need the rest.
const kMaxTitleBytes = 180;

// The recording's start as the listing read it from its name (ms since the epoch); a recording
// whose name does not say when (a file the user put there) takes the moment of the export instead.
export function recordingStart(startedAt: number | null, fallback: Date): Date {
  return startedAt === null ? fallback : new Date(startedAt);
}

const pad = (value: number): string => String(value).padStart(2, '0');

// ISO 8601 in UTC to the second, e.g. 2025-03-07T09:05:02Z.
export function isoUtc(date: Date): string {
  return date.toISOString().replace(/\.\d{3}Z$/, 'Z');
}

// Characters that are separators or forbidden in names on some desktop file systems, and control
// characters, become blanks; a name never starts with a dot.
export function safeTitle(title: string): string {
  let safe = title
    .replace(/[\p{Cc}\p{Cf}/\\:*?"<>|]/gu, ' ')
    .replace(/\s+/g, ' ')
    .replace(/^[.\s]+/, '')
    .trim();
  const encoder = new TextEncoder();
  if (encoder.encode(safe).length > kMaxTitleBytes) {
    let cut = '';
    for (const character of safe) {
      if (encoder.encode(cut + character).length > kMaxTitleBytes) break;
      cut += character;
    }
    safe = cut.trim();
  }
  return safe === '' ? kUntitled : safe;
}

// "YYYY-MM-DD HH-MM <title>", in UTC like the recording names; the native side adds ".md".
export function exportName(date: Date, title: string): string {
  const day = `${date.getUTCFullYear()}-${pad(date.getUTCMonth() + 1)}-${pad(date.getUTCDate())}`;
  return `${day} ${pad(date.getUTCHours())}-${pad(date.getUTCMinutes())} ${safeTitle(title)}`;
}

// JSON strings are YAML double-quoted scalars, so every value is written safely whatever it holds.
const yamlString = (text: string): string => JSON.stringify(text);

export function frontMatter(notes: MeetingNotes, date: Date, recordingPath: string): string {
  const attendees =
    notes.attendees.length === 0 ? 'attendees: []\n' : `attendees:\n${notes.attendees.map((name) => `  - ${yamlString(name)}\n`).join('')}`;
  return (
    '---\n' +
    `title: ${yamlString(notes.title)}\n` +
    `date: ${isoUtc(date)}\n` +
    attendees +
    `recording: ${yamlString(recordingPath)}\n` +
    '---\n'
  );
}

export function markdownFile(notes: MeetingNotes, date: Date, recordingPath: string): string {
  return frontMatter(notes, date, recordingPath) + notesToMarkdown(notes);
}
