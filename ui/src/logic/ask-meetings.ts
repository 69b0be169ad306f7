// A question about past meetings, answered by Gemini from their saved notes alone: no audio is
// sent, and the answer is not kept.

import { buildGenerateContentBody, GeminiResponseError, MeetingSummarizer, type SummarizerOptions } from './gemini-client';
import type { RecordingInfo } from './native';
import type { MeetingNotes } from './notes';
import type { SavedNotes } from './saved-notes';

// Gemini's flash models take about a million (1,048,576) input tokens. English runs near four
// characters a token, but scripts such as Chinese or Japanese come close to one, so the notes are
// kept to fewer characters than the limit has tokens, with room left for the instruction, the
// question and the answer.
export const kAskCharacterBudget = 800_000;

// Long enough for any question a person types; it counts against nothing else.
export const kQuestionLimit = 2000;

export interface AskableMeeting {
  info: RecordingInfo;
  notes: MeetingNotes;
  // When the meeting began, in milliseconds since the epoch; null where nothing tells.
  startedAt: number | null;
}

// A meeting as the request carries it: `ref` is what the model names it by.
export interface SentMeeting extends AskableMeeting {
  ref: string;
  text: string;
}

export interface AskSelection {
  sent: SentMeeting[];
  // Meetings with saved notes among those shown, whether or not they fit.
  available: number;
}

export interface AskAnswer {
  answer: string;
  // The meetings the answer draws on, in the order the model named them.
  sources: AskableMeeting[];
}

const kInstruction = [
  "You answer questions about the user's past meetings, using only the meeting notes given below.",
  '',
  'Guidelines:',
  '- Each meeting starts with its reference in square brackets, such as [M1]; the most recent meeting comes first',
  '- Answer in the language of the question, concisely, and name the meetings you draw on by their titles and dates',
  "- If the notes do not hold the answer, say so instead of guessing",
  '- List in "meetings" the reference of every meeting your answer draws on, and no other',
].join('\n');

export const kAskSchema = {
  type: 'OBJECT',
  properties: {
    answer: { type: 'STRING', description: 'The answer to the question, drawn only from the meeting notes' },
    meetings: {
      type: 'ARRAY',
      items: { type: 'STRING' },
      description: 'References, such as "M1", of the meetings the answer draws on, most relevant first',
    },
  },
  required: ['answer', 'meetings'],
};

// What the library's search shows of a recording, as far as a question needs it.
export interface ShownRecording {
  info: RecordingInfo;
  saved: SavedNotes | undefined;
  startedAt: number | null;
}

export function askableMeetings(shown: readonly ShownRecording[]): AskableMeeting[] {
  const meetings: AskableMeeting[] = [];
  for (const { info, saved, startedAt } of shown) {
    if (saved !== undefined && 'notes' in saved) meetings.push({ info, notes: saved.notes, startedAt });
  }
  return meetings;
}

// Everything of the notes that a question may be about, the transcript last since it is longest.
export function meetingText(ref: string, { info, notes }: AskableMeeting): string {
  const lines = [`[${ref}] ${notes.title}`, `Date: ${info.modified}`, `Recording: ${info.name}`];
  if (notes.attendees.length > 0) lines.push(`Attendees: ${notes.attendees.join(', ')}`);
  lines.push(`Summary: ${notes.summary}`);
  if (notes.action_items.length > 0) {
    lines.push('Action items:');
    for (const item of notes.action_items) lines.push(`- ${item.task} (${item.assignee}, ${item.priority})`);
  }
  if (notes.decisions.length > 0) {
    lines.push('Decisions:');
    for (const decision of notes.decisions) lines.push(`- ${decision}`);
  }
  if (notes.transcript !== undefined && notes.transcript.length > 0) {
    lines.push('Transcript:');
    for (const turn of notes.transcript) lines.push(`${turn.start} ${turn.speaker}: ${turn.text}`);
  }
  return lines.join('\n');
}

// Newest first; meetings whose start is unknown keep their list order after them.
function newestFirst(meetings: readonly AskableMeeting[]): readonly AskableMeeting[] {
  const unknown = Number.MIN_SAFE_INTEGER;
  const at = (meeting: AskableMeeting) => meeting.startedAt ?? unknown;
  // The library lists them so already; a stable sort would keep that order, at a cost on every key.
  for (let i = 1; i < meetings.length; i += 1) {
    if (at(meetings[i]!) > at(meetings[i - 1]!)) return [...meetings].sort((a, b) => at(b) - at(a));
  }
  return meetings;
}

// Each meeting as it was last sent or counted, under its reference: the library's search selects
// again on every key, mostly the same meetings in the same places, and writing out thousands of
// texts anew each time cost more than the search itself.
const kLastSent = new WeakMap<MeetingNotes, SentMeeting>();

function sentAs(ref: string, meeting: AskableMeeting): SentMeeting {
  const last = kLastSent.get(meeting.notes);
  if (last !== undefined && last.ref === ref && last.info === meeting.info && last.startedAt === meeting.startedAt) return last;
  const sent = { ...meeting, ref, text: meetingText(ref, meeting) };
  kLastSent.set(meeting.notes, sent);
  return sent;
}

// The most recent meetings whose texts fit the budget together; the first that does not fit ends
// the selection, so what is sent is always an unbroken stretch of the latest meetings.
export function selectMeetings(meetings: readonly AskableMeeting[], budget = kAskCharacterBudget): AskSelection {
  const sent: SentMeeting[] = [];
  let used = 0;
  for (const meeting of newestFirst(meetings)) {
    const one = sentAs(`M${sent.length + 1}`, meeting);
    // The blank line that separates it from the one before.
    const cost = one.text.length + 2;
    if (used + cost > budget) break;
    used += cost;
    sent.push(one);
  }
  return { sent, available: meetings.length };
}

export function buildAskRequestBody(question: string, sent: readonly SentMeeting[], allowRequestLogging: boolean): string {
  const text = [`Question: ${question}`, 'Meetings:', ...sent.map((meeting) => meeting.text)].join('\n\n');
  return buildGenerateContentBody({ parts: [{ text }], instruction: kInstruction, schema: kAskSchema, allowRequestLogging });
}

const kNotAnAnswerPrefix = 'Gemini did not answer in the asked form: ';

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

// References the request did not carry are dropped, as is a meeting named twice.
export function parseAskAnswer(text: string, sent: readonly SentMeeting[]): AskAnswer {
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    throw new GeminiResponseError(kNotAnAnswerPrefix + Array.from(text).slice(0, 200).join(''));
  }
  if (!isRecord(value) || typeof value.answer !== 'string') throw new GeminiResponseError(`${kNotAnAnswerPrefix}it has no answer text`);
  const byRef = new Map(sent.map((meeting) => [meeting.ref.toUpperCase(), meeting]));
  const refs = Array.isArray(value.meetings) ? (value.meetings as unknown[]) : [];
  const sources: AskableMeeting[] = [];
  for (const ref of refs) {
    if (typeof ref !== 'string') continue;
    const meeting = byRef.get(ref.trim().replace(/^\[|\]$/g, '').toUpperCase());
    if (meeting === undefined || sources.some((source) => source.info === meeting.info)) continue;
    sources.push({ info: meeting.info, notes: meeting.notes, startedAt: meeting.startedAt });
  }
  return { answer: value.answer, sources };
}

export function meetingsCountText(count: number): string {
  return `Sends the notes of ${count} ${count === 1 ? 'meeting' : 'meetings'} to Gemini`;
}

// Null when every meeting shown was sent.
export function leftOutText({ sent, available }: AskSelection): string | null {
  if (sent.length === available) return null;
  return `Only the ${sent.length} most recent of ${available} meetings were sent`;
}

export async function askMeetings(
  apiKey: string,
  question: string,
  sent: readonly SentMeeting[],
  allowRequestLogging: boolean,
  options: SummarizerOptions = {},
  signal?: AbortSignal,
): Promise<AskAnswer> {
  const client = new MeetingSummarizer(apiKey, options);
  const text = await client.generateText(buildAskRequestBody(question, sent, allowRequestLogging), signal);
  return parseAskAnswer(text, sent);
}
