// Notes kept beside the recordings: reading them back into records the notes view can show, and
// the text the library's search looks through.

import type { RecordingInfo, SavedNotesEntry } from './native';
import { notesShapeProblem, type MeetingNotes } from './notes';
import { withSpeakerNames } from './speakers';
import { transcriptOf } from './transcript';

export type SavedNotes = { notes: MeetingNotes } | { problem: string };

const kNotJsonPrefix = 'The notes file is not valid JSON: ';
const kShapePrefix = 'The notes file does not have the shape of meeting notes: ';

export function readSavedNotes(entry: SavedNotesEntry): SavedNotes {
  if ('error' in entry) return { problem: entry.error };
  let value: unknown;
  try {
    value = JSON.parse(entry.notes);
  } catch (failure) {
    return { problem: kNotJsonPrefix + (failure instanceof Error ? failure.message : String(failure)) };
  }
  const problem = notesShapeProblem(value);
  return problem === null ? { notes: value as MeetingNotes } : { problem: kShapePrefix + problem };
}

export function savedNotesById(entries: SavedNotesEntry[]): Record<string, SavedNotes> {
  const byId: Record<string, SavedNotes> = {};
  for (const entry of entries) byId[entry.id] = readSavedNotes(entry);
  return byId;
}

// Letters whose stroke or ligature is no combining mark, so decomposition leaves them as they are.
const kBaseLetters: Readonly<Record<string, string>> = {
  ł: 'l', ø: 'o', đ: 'd', ð: 'd', ħ: 'h', ı: 'i', ŧ: 't', ß: 'ss', æ: 'ae', œ: 'oe', þ: 'th',
};

const kAscii = /^[\x00-\x7f]*$/;

// Case and accents fall away (canonical decomposition, then the combining marks removed, then the
// letters above), so that "reunion" finds "Réunion", "angstrom" finds "Ångström" and "lukasz"
// finds "Łukasz".
export function foldForSearch(text: string): string {
  // Most notes are plain ASCII, which has nothing to decompose.
  if (kAscii.test(text)) return text.toLowerCase();
  return text
    .normalize('NFD')
    .replace(/\p{M}/gu, '')
    .toLowerCase()
    .replace(/[łøđðħıŧßæœþ]/g, (letter) => kBaseLetters[letter]!);
}

// Everything a person may remember a meeting by. The fields are joined with a line feed so a word
// typed never matches across two of them.
export function searchTextOf(info: RecordingInfo, saved: SavedNotes | undefined): string {
  const parts = [info.name];
  if (saved !== undefined && 'notes' in saved) {
    // As shown: a speaker the user named is found by that name.
    const notes = withSpeakerNames(saved.notes);
    parts.push(notes.title, ...notes.attendees, notes.summary, ...notes.decisions);
    for (const item of notes.action_items) parts.push(item.task, item.assignee);
    for (const entry of transcriptOf(notes)) parts.push(entry.speaker, entry.text);
  }
  return parts.map(foldForSearch).join('\n');
}

export interface SearchRow {
  info: RecordingInfo;
  text: string;
}

export function searchRows(recordings: RecordingInfo[], saved: Record<string, SavedNotes>): SearchRow[] {
  return recordings.map((info) => ({ info, text: searchTextOf(info, saved[info.id]) }));
}

// Rows holding every word of the query, in their order; an empty query keeps them all.
export function searchRecordings(rows: SearchRow[], query: string): RecordingInfo[] {
  const words = foldForSearch(query).split(/\s+/).filter((word) => word !== '');
  if (words.length === 0) return rows.map((row) => row.info);
  const found: RecordingInfo[] = [];
  for (const row of rows) {
    if (words.every((word) => row.text.includes(word))) found.push(row.info);
  }
  return found;
}
