// Names for the speakers Gemini could only label: the user names "Speaker 1" once, and the name
// stands in for the label wherever the notes show or export it (the transcript, the attendees and
// the action items' assignees). The names live in the notes file under `speaker_names`.

import type { MeetingNotes } from './notes';
import { transcriptOf } from './transcript';

const kSpeakerLabel = /^Speaker \d+$/;

// The names given, string to string only; a hand-edited file with anything else keeps the rest.
export function speakerNamesOf(notes: MeetingNotes): Record<string, string> {
  const names: unknown = (notes as { speaker_names?: unknown }).speaker_names;
  if (typeof names !== 'object' || names === null || Array.isArray(names)) return {};
  const valid: Record<string, string> = {};
  for (const [label, name] of Object.entries(names)) {
    if (typeof name === 'string' && name.trim() !== '') valid[label] = name;
  }
  return valid;
}

// One entry per distinct speaker, in the order they first speak: every speaker of the transcript,
// then the "Speaker N" labels that only the attendees or assignees name.
export function speakersOf(notes: MeetingNotes): string[] {
  const speakers = new Set(transcriptOf(notes).map((entry) => entry.speaker));
  for (const name of [...notes.attendees, ...notes.action_items.map((item) => item.assignee)]) {
    if (kSpeakerLabel.test(name)) speakers.add(name);
  }
  return [...speakers];
}

// The notes as shown and exported: each named label replaced by its name, and no `speaker_names`.
export function withSpeakerNames(notes: MeetingNotes): MeetingNotes {
  const { speaker_names: _names, ...rest } = notes;
  const names = speakerNamesOf(notes);
  if (Object.keys(names).length === 0) return rest;
  const named = (label: string): string => (Object.hasOwn(names, label) ? names[label]! : label);
  const shown: MeetingNotes = {
    ...rest,
    attendees: notes.attendees.map(named),
    action_items: notes.action_items.map((item) => ({ ...item, assignee: named(item.assignee) })),
  };
  if (Object.hasOwn(notes, 'transcript')) {
    shown.transcript = transcriptOf(notes).map((entry) => ({ ...entry, speaker: named(entry.speaker) }));
  }
  return shown;
}

// The notes with `label` named `name`; an empty name takes the label back.
export function renameSpeaker(notes: MeetingNotes, label: string, name: string): MeetingNotes {
  const names = speakerNamesOf(notes);
  const trimmed = name.trim();
  if (trimmed === '' || trimmed === label) delete names[label];
  else names[label] = trimmed;
  const { speaker_names: _names, ...rest } = notes;
  return Object.keys(names).length === 0 ? rest : { ...rest, speaker_names: names };
}

// The names of earlier notes that still apply to new notes of the same recording: those whose
// label the new notes use too.
export function carriedSpeakerNames(earlier: MeetingNotes | undefined, later: MeetingNotes): MeetingNotes {
  if (earlier === undefined) return later;
  const speakers = new Set(speakersOf(later));
  const kept = Object.entries(speakerNamesOf(earlier)).filter(([label]) => speakers.has(label));
  return kept.length === 0 ? later : { ...later, speaker_names: Object.fromEntries(kept) };
}
