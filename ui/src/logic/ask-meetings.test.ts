// @vitest-environment node
import { afterAll, beforeAll, describe, expect, test } from 'vitest';
import {
  askableMeetings,
  askMeetings,
  buildAskRequestBody,
  kAskCharacterBudget,
  leftOutText,
  meetingsCountText,
  meetingText,
  parseAskAnswer,
  selectMeetings,
  type AskableMeeting,
} from './ask-meetings';
import { GeminiApiError, GeminiResponseError } from './gemini-client';
import type { RecordingInfo } from './native';
import type { MeetingNotes } from './notes';
import { jsonAnswer, partsAnswer, startGeminiTestServer, type GeminiTestServer } from '../test-support/gemini-test-server';

function info(stamp: string): RecordingInfo {
  const name = `corvana_${stamp}.wav`;
  return { name, path: `/home/u/Documents/Corvana/${name}`, size_bytes: 44, modified: stamp, id: name, started_at: null };
}

// When the meeting began, from a stamp written as the recordings' names write it.
// A recording's name stamp, yyyymmdd_hhmmss, as numbers.
type Stamp = [number, number, number, number, number, number];

function started(stamp: string): number {
  const [y, mo, d, h, mi, se] = /^(\d{4})(\d{2})(\d{2})_(\d{2})(\d{2})(\d{2})$/.exec(stamp)!.slice(1).map(Number) as Stamp;
  return Date.UTC(y, mo - 1, d, h, mi, se);
}

function meeting(stamp: string, meetingNotes: MeetingNotes): AskableMeeting {
  return { info: info(stamp), notes: meetingNotes, startedAt: started(stamp) };
}

function notes(title: string, extra: Partial<MeetingNotes> = {}): MeetingNotes {
  return { title, attendees: [], summary: `About ${title}.`, action_items: [], decisions: [], ...extra };
}

const kBudget: AskableMeeting = meeting('20261201_093000', {
    title: 'Budget',
    attendees: ['Ana', 'Zoë'],
    summary: 'Cut travel.',
    action_items: [{ task: 'Send "plan"', assignee: 'Ana', priority: 'high' }],
    decisions: ['No trips'],
    transcript: [{ start: '00:05', speaker: 'Ana', text: 'Hi.' }],
});
const kHiring: AskableMeeting = meeting('20261202_140000', notes('Hiring'));

// Written out by hand, byte for byte: the newer meeting first as M1, then the older as M2.
const kExpectedBody =
  '{"contents":[{"parts":[{"text":"Question: Who sends the plan?\\n\\nMeetings:\\n\\n' +
  '[M1] Hiring\\nDate: 20261202_140000\\nRecording: corvana_20261202_140000.wav\\nSummary: About Hiring.\\n\\n' +
  '[M2] Budget\\nDate: 20261201_093000\\nRecording: corvana_20261201_093000.wav\\nAttendees: Ana, Zoë\\nSummary: Cut travel.\\n' +
  'Action items:\\n- Send \\"plan\\" (Ana, high)\\nDecisions:\\n- No trips\\nTranscript:\\n00:05 Ana: Hi."}],"role":"user"}],' +
  '"systemInstruction":{"parts":[{"text":"You answer questions about the user\'s past meetings, using only the meeting notes given below.\\n' +
  '\\n' +
  'Guidelines:\\n' +
  '- Each meeting starts with its reference in square brackets, such as [M1]; the most recent meeting comes first\\n' +
  '- Answer in the language of the question, concisely, and name the meetings you draw on by their titles and dates\\n' +
  '- If the notes do not hold the answer, say so instead of guessing\\n' +
  '- List in \\"meetings\\" the reference of every meeting your answer draws on, and no other"}],"role":"user"},' +
  '"store":false,' +
  '"generationConfig":{"responseMimeType":"application/json","responseSchema":{"type":"OBJECT","properties":{' +
  '"answer":{"type":"STRING","description":"The answer to the question, drawn only from the meeting notes"},' +
  '"meetings":{"type":"ARRAY","items":{"type":"STRING"},"description":"References, such as \\"M1\\", of the meetings the answer draws on, most relevant first"}},' +
  '"required":["answer","meetings"]}}}';

describe('the request', () => {
  test('is the SDK body of one text part, store false, the answer schema', () => {
    const { sent } = selectMeetings([kBudget, kHiring]);
    expect(buildAskRequestBody('Who sends the plan?', sent, false)).toBe(kExpectedBody);
  });

  test('leaves out store where the user allowed logging', () => {
    const { sent } = selectMeetings([kBudget, kHiring]);
    expect(buildAskRequestBody('Who sends the plan?', sent, true)).toBe(kExpectedBody.replace('"store":false,', ''));
  });

  test('carries only meetings with saved notes among those shown', () => {
    const broken = info('20261203_100000');
    const bare = info('20261204_100000');
    const meetings = askableMeetings([
      { info: kBudget.info, saved: { notes: kBudget.notes }, startedAt: kBudget.startedAt },
      { info: broken, saved: { problem: 'The notes file is not valid JSON: x' }, startedAt: null },
      { info: bare, saved: undefined, startedAt: null },
      { info: kHiring.info, saved: { notes: kHiring.notes }, startedAt: kHiring.startedAt },
    ]);
    expect(meetings).toEqual([kBudget, kHiring]);
  });

  test('meetings whose start is unknown go after the dated ones, in their list order', () => {
    const undated = (title: string) => ({ info: { ...info('20200101_000000'), name: `${title}.wav` }, notes: notes(title), startedAt: null });
    const { sent } = selectMeetings([undated('first'), kBudget, undated('second'), kHiring]);
    expect(sent.map((m) => m.notes.title)).toEqual(['Hiring', 'Budget', 'first', 'second']);
  });
});

test('a selection made again, of the same meetings in other places or of changed ones, carries each one as it is now', () => {
  const renamed: AskableMeeting = { ...kBudget, info: { ...kBudget.info, name: 'renamed.wav' } };
  const cases: { meetings: AskableMeeting[]; texts: string[] }[] = [
    { meetings: [kBudget, kHiring], texts: [meetingText('M1', kHiring), meetingText('M2', kBudget)] },
    { meetings: [kBudget], texts: [meetingText('M1', kBudget)] },
    { meetings: [renamed, kHiring], texts: [meetingText('M1', kHiring), meetingText('M2', renamed)] },
    { meetings: [kBudget, kHiring], texts: [meetingText('M1', kHiring), meetingText('M2', kBudget)] },
  ];
  for (const { meetings, texts } of cases) {
    const { sent } = selectMeetings(meetings);
    expect(sent.map((one) => one.text)).toEqual(texts);
    expect(sent.map((one) => one.info)).toEqual(texts.map((_, i) => [...meetings].reverse()[i]!.info));
  }
  expect(selectMeetings([renamed]).sent[0]!.text).toContain('Recording: renamed.wav');
});

describe('the size limit', () => {
  // Five meetings a day apart, listed oldest first, each text the same length.
  const five = [1, 2, 3, 4, 5].map((day) => meeting(`2026120${day}_090000`, notes(`Day ${day}`)));
  const each = meetingText('M1', five[0]!).length + 2;

  test.each([
    { budget: 5 * each, titles: ['Day 5', 'Day 4', 'Day 3', 'Day 2', 'Day 1'], leftOut: null },
    { budget: 3 * each, titles: ['Day 5', 'Day 4', 'Day 3'], leftOut: 'Only the 3 most recent of 5 meetings were sent' },
    { budget: 3 * each - 1, titles: ['Day 5', 'Day 4'], leftOut: 'Only the 2 most recent of 5 meetings were sent' },
    { budget: each - 1, titles: [], leftOut: 'Only the 0 most recent of 5 meetings were sent' },
  ])('a budget of $budget characters sends $titles', ({ budget, titles, leftOut }) => {
    const selection = selectMeetings(five, budget);
    expect(selection.sent.map((meeting) => meeting.notes.title)).toEqual(titles);
    expect(selection.sent.map((meeting) => meeting.ref)).toEqual(titles.map((_, index) => `M${index + 1}`));
    expect(leftOutText(selection)).toBe(leftOut);
  });

  test('a long meeting that does not fit ends the selection rather than skipping to older ones', () => {
    const long = meeting('20261206_090000', notes('Long', { summary: 'x'.repeat(kAskCharacterBudget) }));
    const selection = selectMeetings([...five, long]);
    expect(selection.sent).toEqual([]);
    expect(leftOutText(selection)).toBe('Only the 0 most recent of 6 meetings were sent');
  });

  test('450 meetings of about 4,000 characters send the 200 most recent under the default budget', () => {
    const many = Array.from({ length: 450 }, (_, index) => {
      const day = new Date(Date.UTC(2025, 0, 1) + index * 86_400_000).toISOString().slice(0, 10).replaceAll('-', '');
      return meeting(`${day}_090000`, notes(`N${String(index).padStart(3, '0')}`, { summary: 's'.repeat(3916) }));
    });
    const size = meetingText('M100', many[0]!).length + 2;
    expect(size).toBe(4000);
    const selection = selectMeetings(many);
    expect(selection.sent).toHaveLength(200);
    expect(selection.sent[0]!.notes.title).toBe('N449');
    expect(selection.sent.at(-1)!.notes.title).toBe('N250');
    expect(leftOutText(selection)).toBe('Only the 200 most recent of 450 meetings were sent');
  });

  test.each([
    [1, 'Sends the notes of 1 meeting to Gemini'],
    [12, 'Sends the notes of 12 meetings to Gemini'],
  ])('%i meetings: %s', (count, text) => {
    expect(meetingsCountText(count)).toBe(text);
  });
});

describe('the answer', () => {
  const { sent } = selectMeetings([kBudget, kHiring]);

  test.each([
    { meetings: ['M2'], titles: ['Budget'] },
    { meetings: ['M1', 'M2'], titles: ['Hiring', 'Budget'] },
    { meetings: ['[m2]', ' M1 '], titles: ['Budget', 'Hiring'] },
    { meetings: ['M7', 'M2', 'Budget', 3], titles: ['Budget'] },
    { meetings: ['M2', 'M2'], titles: ['Budget'] },
    { meetings: [], titles: [] },
  ])('naming $meetings links $titles', ({ meetings, titles }) => {
    const answer = parseAskAnswer(JSON.stringify({ answer: 'Ana sends it.', meetings }), sent);
    expect(answer.answer).toBe('Ana sends it.');
    expect(answer.sources.map((source) => source.notes.title)).toEqual(titles);
    expect(answer.sources.map((source) => source.info.path)).toEqual(
      titles.map((title) => (title === 'Budget' ? kBudget.info.path : kHiring.info.path)),
    );
  });

  test.each([
    ['not json', 'Gemini did not answer in the asked form: not json'],
    ['', 'Gemini did not answer in the asked form: '],
    ['{"meetings":["M1"]}', 'Gemini did not answer in the asked form: it has no answer text'],
    ['["M1"]', 'Gemini did not answer in the asked form: it has no answer text'],
  ])('%j is refused', (text, message) => {
    expect(() => parseAskAnswer(text, sent)).toThrow(new GeminiResponseError(message));
  });
});

describe('against the Gemini stand-in', () => {
  let server: GeminiTestServer;
  beforeAll(async () => {
    server = await startGeminiTestServer();
  });
  afterAll(() => server.close());
  const options = () => ({ baseUrl: () => Promise.resolve(server.baseUrl) });

  test('a question is answered with the meetings it drew on', async () => {
    server.answer = partsAnswer([{ text: JSON.stringify({ answer: 'Ana sends the plan.', meetings: ['M2', 'M9'] }, null, 2) }]);
    const { sent } = selectMeetings([kBudget, kHiring]);
    const answer = await askMeetings('AIzaAskKey', 'Who sends the plan?', sent, false, options());
    expect(answer).toEqual({ answer: 'Ana sends the plan.', sources: [kBudget] });
    const request = server.requests.at(-1)!;
    expect(request.method).toBe('POST');
    expect(request.url).toBe('/v1beta/models/gemini-3.8-flash:generateContent');
    expect(request.headers['x-goog-api-key']).toBe('AIzaAskKey');
    expect(request.headers['content-type']).toBe('application/json');
    expect(request.body).toBe(kExpectedBody);
    expect(request.body).not.toContain('inlineData');
  });

  test('a refusal comes back as the client reports it', async () => {
    const refusal = { error: { code: 429, message: 'Quota exceeded', status: 'RESOURCE_EXHAUSTED' } };
    server.answer = jsonAnswer(refusal, 429);
    const { sent } = selectMeetings([kHiring]);
    await expect(askMeetings('AIzaAskKey', 'Anything?', sent, false, options())).rejects.toEqual(
      new GeminiApiError(JSON.stringify(refusal), 429),
    );
  });
});
