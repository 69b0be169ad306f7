import { describe, expect, test } from 'vitest';
import {
  kDefaultNotesRequest,
  kMeetingTemplates,
  kNotesLanguages,
  namesAndTermsList,
  responseSchema,
  systemInstruction,
  type NotesRequestSettings,
} from './notes-request';

// Written out by hand, as the request has always carried it.
const kNineLines =
  'You are an expert meeting notes assistant. Analyze the provided audio recording of a meeting and extract structured information.\n' +
  '\n' +
  'Guidelines:\n' +
  '- Listen carefully to identify different speakers and their names\n' +
  '- Capture all action items with clear ownership and priority\n' +
  '- Summarize the key discussion points concisely (3-5 sentences)\n' +
  '- List all important decisions made during the meeting\n' +
  '- If speaker names are not mentioned, use "Speaker 1", "Speaker 2", etc.\n' +
  "- Prioritize accuracy over completeness \u2014 only include items you're confident about";

const kGermanLine = '- Write every text of the notes in German (Deutsch), whatever language is spoken in the meeting';
const kJapaneseLine = '- Write every text of the notes in Japanese (日本語), whatever language is spoken in the meeting';
const kTranscriptLine =
  '- Also write a transcript: one entry per turn, in the order spoken, with the time the turn began from the start ' +
  'of the recording as MM:SS (H:MM:SS from one hour on), the speaker named as in the attendees, and the words as ' +
  'spoken, in the language spoken';
const kInterviewParagraph =
  "This meeting is an interview. In the summary, cover the candidate's background, the main questions and the answers " +
  'given, and the strengths and concerns the interviewers voiced; record follow-ups such as further interviews as action items.';
const kLectureParagraph =
  'This recording is a lecture or presentation. In the summary, give the main topics and key ideas in the order they ' +
  'were presented; list the conclusions as decisions, and assignments, readings or deadlines as action items.';

function settings(change: Partial<NotesRequestSettings>): NotesRequestSettings {
  return { ...kDefaultNotesRequest, ...change };
}

describe('the system instruction', () => {
  test.each([
    { name: 'every default', change: {}, text: kNineLines },
    { name: 'logging allowed, which is no part of the instruction', change: { allowRequestLogging: true }, text: kNineLines },
    { name: 'the general kind of meeting', change: { meetingTemplate: 'general' as const }, text: kNineLines },
    { name: 'a language', change: { notesLanguage: 'de' }, text: `${kNineLines}\n${kGermanLine}` },
    { name: 'a language of another script', change: { notesLanguage: 'ja' }, text: `${kNineLines}\n${kJapaneseLine}` },
    { name: 'a language not offered', change: { notesLanguage: 'tlh' }, text: kNineLines },
    { name: 'a kind of meeting', change: { meetingTemplate: 'interview' as const }, text: `${kNineLines}\n\n${kInterviewParagraph}` },
    {
      name: 'names and terms, trimmed, blank lines and repeats left out',
      change: { namesAndTerms: '  Zoë Martin \n\n   \nKubernetes\r\nOKR\nZoë Martin\n' },
      text: `${kNineLines}\n\nSpell these names and terms exactly as written here:\n- Zoë Martin\n- Kubernetes\n- OKR`,
    },
    { name: 'a transcript', change: { includeTranscript: true }, text: `${kNineLines}\n${kTranscriptLine}` },
    { name: 'names and terms of blank lines only', change: { namesAndTerms: ' \n\t\n' }, text: kNineLines },
    {
      name: 'extra instructions, trimmed, their own lines kept',
      change: { extraInstructions: '\n  Keep it short.\nUse "we".  \n' },
      text: `${kNineLines}\n\nFurther instructions from the user:\nKeep it short.\nUse "we".`,
    },
    { name: 'extra instructions of white space only', change: { extraInstructions: ' \n\t ' }, text: kNineLines },
    {
      name: 'everything, in its fixed order',
      change: {
        extraInstructions: 'No jokes.',
        namesAndTerms: 'Corvana',
        meetingTemplate: 'lecture' as const,
        notesLanguage: 'de',
        allowRequestLogging: true,
        includeTranscript: true,
      },
      text:
        `${kNineLines}\n${kGermanLine}\n${kTranscriptLine}\n\n${kLectureParagraph}\n\n` +
        'Spell these names and terms exactly as written here:\n- Corvana\n\nFurther instructions from the user:\nNo jokes.',
    },
  ])('$name', ({ change, text }) => {
    expect(systemInstruction(settings(change))).toBe(text);
  });

  test('extra instructions of the full 2,000 characters go in whole', () => {
    const extra = 'x'.repeat(2000);
    expect(systemInstruction(settings({ extraInstructions: extra }))).toBe(
      `${kNineLines}\n\nFurther instructions from the user:\n${extra}`,
    );
  });

  test('every kind of meeting but the general one adds one paragraph of its own, and no line feed', () => {
    const added = kMeetingTemplates.map((template) => systemInstruction(settings({ meetingTemplate: template.id })).slice(kNineLines.length));
    expect(added[0]).toBe('');
    for (const [index, text] of added.slice(1).entries()) {
      expect(text).toBe(`\n\n${kMeetingTemplates[index + 1]!.guidance}`);
      expect(kMeetingTemplates[index + 1]!.guidance).not.toContain('\n');
    }
    expect(new Set(added).size).toBe(kMeetingTemplates.length);
  });

  test('the languages are about twenty, each once, shown by their own names', () => {
    expect(kNotesLanguages.length).toBeGreaterThanOrEqual(18);
    expect(new Set(kNotesLanguages.map((l) => l.code)).size).toBe(kNotesLanguages.length);
    expect(kNotesLanguages.find((l) => l.code === 'de')?.ownName).toBe('Deutsch');
    expect(kNotesLanguages.find((l) => l.code === 'zh')?.ownName).toBe('中文');
  });

  test('names and terms as a list', () => {
    expect(namesAndTermsList('')).toEqual([]);
    expect(namesAndTermsList('a\n a \nb')).toEqual(['a', 'b']);
  });
});

describe('the response schema', () => {
  test('a transcript comes after the five, required with them, each turn of three strings', () => {
    const schema = responseSchema(settings({ includeTranscript: true })) as {
      properties: Record<string, { items: { properties: object; required: string[] } }>;
      required: string[];
    };
    expect(Object.keys(schema.properties)).toEqual(['title', 'attendees', 'summary', 'action_items', 'decisions', 'transcript']);
    expect(schema.required).toEqual(['title', 'attendees', 'summary', 'action_items', 'decisions', 'transcript']);
    expect(Object.keys(schema.properties.transcript!.items.properties)).toEqual(['start', 'speaker', 'text']);
    expect(schema.properties.transcript!.items.required).toEqual(['start', 'speaker', 'text']);
    const { transcript: _added, ...five } = schema.properties;
    expect(JSON.stringify(five)).toBe(JSON.stringify((responseSchema(kDefaultNotesRequest) as { properties: object }).properties));
  });

  test('no setting but the transcript changes it', () => {
    const plain = JSON.stringify(responseSchema(kDefaultNotesRequest));
    const others = settings({ allowRequestLogging: true, notesLanguage: 'fr', meetingTemplate: 'sales_call', extraInstructions: 'x', namesAndTerms: 'y' });
    expect(JSON.stringify(responseSchema(others))).toBe(plain);
  });
});
