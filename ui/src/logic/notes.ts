// The meeting notes record and the three text forms the user copies out of the program. Values are
// inserted verbatim on purpose: the exports mirror what the model said, nothing is escaped or trimmed.

import { transcriptOf } from './transcript';

export interface ActionItem {
  task: string;
  assignee: string;
  priority: string;
}

// One turn of the transcript: `start` as Gemini wrote it ("MM:SS" or "H:MM:SS" is asked for).
export interface TranscriptEntry {
  start: string;
  speaker: string;
  text: string;
}

export interface MeetingNotes {
  title: string;
  attendees: string[];
  summary: string;
  action_items: ActionItem[];
  decisions: string[];
  // Only when one was asked for.
  transcript?: TranscriptEntry[];
  // The names the user gave the speakers' labels ("Speaker 1" → "Dana"); kept in the notes file
  // only, never in an export, which carries the names in place of the labels instead.
  speaker_names?: Record<string, string>;
}

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

function isStringArray(value: unknown): value is string[] {
  return Array.isArray(value) && value.every((entry) => typeof entry === 'string');
}

function actionItemProblem(item: unknown, index: number): string | null {
  if (!isRecord(item)) return `action item ${index + 1} is not an object`;
  for (const member of ['task', 'assignee', 'priority'] as const) {
    if (!Object.hasOwn(item, member)) return `action item ${index + 1} has no '${member}'`;
    if (typeof item[member] !== 'string') return `'${member}' of action item ${index + 1} is not a string`;
  }
  return null;
}

// Why a value cannot be shown as notes, or null when it has their shape. Values from Gemini and
// from a saved notes file both pass here: the views may then rely on every member and its type.
export function notesShapeProblem(value: unknown): string | null {
  if (!isRecord(value)) return 'it is not an object';
  const members = ['title', 'attendees', 'summary', 'action_items', 'decisions'] as const;
  for (const member of members) {
    if (!Object.hasOwn(value, member)) return `'${member}' is missing`;
  }
  if (typeof value.title !== 'string') return "'title' is not a string";
  if (!isStringArray(value.attendees)) return "'attendees' is not a list of strings";
  if (typeof value.summary !== 'string') return "'summary' is not a string";
  if (!Array.isArray(value.action_items)) return "'action_items' is not a list";
  const items = value.action_items as unknown[];
  for (const [index, item] of items.entries()) {
    const problem = actionItemProblem(item, index);
    if (problem !== null) return problem;
  }
  if (!isStringArray(value.decisions)) return "'decisions' is not a list of strings";
  if (Object.hasOwn(value, 'transcript')) return transcriptProblem(value.transcript);
  return null;
}

function transcriptProblem(transcript: unknown): string | null {
  if (!Array.isArray(transcript)) return "'transcript' is not a list";
  for (const [index, entry] of (transcript as unknown[]).entries()) {
    if (!isRecord(entry)) return `transcript entry ${index + 1} is not an object`;
    for (const member of ['start', 'speaker', 'text'] as const) {
      if (typeof entry[member] !== 'string') return `'${member}' of transcript entry ${index + 1} is not a string`;
    }
  }
  return null;
}

export type PriorityStyle = { background: string; color: string; borderColor: string } | null;

export function notesToMarkdown(n: MeetingNotes): string {
  const lines = [`# ${n.title}`, '', `**Attendees:** ${n.attendees.join(', ')}`, '', '## Summary', '', n.summary, ''];
  if (n.action_items.length > 0) {
    lines.push('## Action Items', '');
    for (const item of n.action_items) {
      lines.push(`- [ ] **${item.task}** → ${item.assignee} _(${item.priority})_`);
    }
    lines.push('');
  }
  if (n.decisions.length > 0) {
    lines.push('## Decisions', '');
    for (const decision of n.decisions) lines.push(`- ${decision}`);
  }
  const transcript = transcriptOf(n);
  if (transcript.length > 0) {
    if (n.decisions.length > 0) lines.push('');
    lines.push('## Transcript', '');
    for (const entry of transcript) lines.push(`- [${entry.start}] **${entry.speaker}:** ${entry.text}`);
  }
  return lines.map((line) => `${line}\n`).join('');
}

export function actionItemsToText(a: ActionItem[]): string {
  return a.map((item) => `- [${item.priority.toUpperCase()}] ${item.task} → ${item.assignee}`).join('\n');
}

// JSON.stringify already writes non-ASCII characters as themselves and escapes only quotation
// marks, backslashes and control characters, with the record's own member order. The speakers'
// names stay out: the export is the notes as read, the names already in place of the labels.
export function notesToJson(n: MeetingNotes): string {
  const { speaker_names: _names, ...exported } = n;
  return JSON.stringify(exported, null, 2);
}

// The notes file beside the recording: the record itself, the names given to speakers included.
export function notesFileText(n: MeetingNotes): string {
  return JSON.stringify(n, null, 2);
}

// The badges' colours are the theme's (theme.css): its mixes at 20 % (background) and 30 % (border).
// The high badge's text is a lighter red: the recording red reads at 4.1 : 1 on its own mix over a card.
const kPriorityStyles: Readonly<Record<string, NonNullable<PriorityStyle>>> = {
  high: { background: 'var(--cv-recording-20)', color: 'var(--cv-priority-high-text)', borderColor: 'var(--cv-recording-30)' },
  medium: { background: 'var(--cv-warning-20)', color: 'var(--cv-warning)', borderColor: 'var(--cv-warning-30)' },
  low: { background: 'var(--cv-success-20)', color: 'var(--cv-success)', borderColor: 'var(--cv-success-30)' },
};

export function priorityStyles(priority: string): PriorityStyle {
  return Object.hasOwn(kPriorityStyles, priority) ? { ...kPriorityStyles[priority]! } : null;
}
