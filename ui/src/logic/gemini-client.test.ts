// @vitest-environment node
import { afterAll, afterEach, beforeAll, describe, expect, test, vi } from 'vitest';
import {
  kTranscriptCutNotice,
  kTranscriptLeftOutNotice,
  GeminiApiError,
  GeminiCancelledError,
  GeminiPayloadTooLargeError,
  GeminiTimeoutError,
  MeetingSummarizer,
  buildRequestBlob,
  buildRequestBody,
  kProcessingLimitMs,
  kUploadChunkBytes,
  type UploadSource,
  kGoogleBaseUrl,
  kSummarizeTimeoutMs,
  resolveBaseUrl,
} from './gemini-client';
import {
  jsonAnswer,
  notesAnswer,
  standInTranscript,
  partsAnswer,
  startGeminiTestServer,
  type Answer,
  type GeminiTestServer,
} from '../test-support/gemini-test-server';
import { kDefaultNotesRequest, type NotesRequestSettings } from './notes-request';

const kKey = 'AIzaTestKey123';
const kAudio = 'UklGRiQAAABXQVZFZm10IBAAAAABAAEAgD4AAAB9AAACABAAZGF0YQAAAAA=';

// Written out by hand, byte for byte, rather than built from the client's own constants.
const kBodyBeforeConfig =
  '{"contents":[{"parts":[{"inlineData":{"mimeType":"audio/wav","data":"' +
  kAudio +
  '"}},{"text":"Please analyze this meeting recording and extract structured notes."}],"role":"user"}],' +
  '"systemInstruction":{"parts":[{"text":"You are an expert meeting notes assistant. Analyze the provided audio recording of a meeting and extract structured information.\\n' +
  '\\n' +
  'Guidelines:\\n' +
  '- Listen carefully to identify different speakers and their names\\n' +
  '- Capture all action items with clear ownership and priority\\n' +
  '- Summarize the key discussion points concisely (3-5 sentences)\\n' +
  '- List all important decisions made during the meeting\\n' +
  '- If speaker names are not mentioned, use \\"Speaker 1\\", \\"Speaker 2\\", etc.\\n' +
  "- Prioritize accuracy over completeness \u2014 only include items you're confident about\"}],\"role\":\"user\"},";
const kGenerationConfig =
  '"generationConfig":{"responseMimeType":"application/json","responseSchema":{"type":"OBJECT","properties":{' +
  '"title":{"type":"STRING","description":"Short descriptive title of the meeting"},' +
  '"attendees":{"type":"ARRAY","items":{"type":"STRING"},"description":"Inferred participant names, or \'Speaker 1\', \'Speaker 2\' etc. if names are unclear"},' +
  '"summary":{"type":"STRING","description":"3-5 sentence executive recap of the meeting"},' +
  '"action_items":{"type":"ARRAY","items":{"type":"OBJECT","properties":{' +
  '"task":{"type":"STRING","description":"Description of the action item"},' +
  '"assignee":{"type":"STRING","description":"Person responsible, or \'Unassigned\' if unclear"},' +
  '"priority":{"type":"STRING","enum":["high","medium","low"],"description":"Priority level of the action item"}},' +
  '"required":["task","assignee","priority"]},"description":"List of action items from the meeting"},' +
  '"decisions":{"type":"ARRAY","items":{"type":"STRING"},"description":"Key decisions and conclusions reached during the meeting"}},' +
  '"required":["title","attendees","summary","action_items","decisions"]}}}';
// The body without any of the user's settings, as Google's SDK writes it...
const kBodyLoggingAllowed = kBodyBeforeConfig + kGenerationConfig;
// ...and as it goes by default: the SDK's `store` member, where the SDK puts it, and nothing else.
const kExpectedBody = kBodyBeforeConfig + '"store":false,' + kGenerationConfig;

const kNotes = {
  title: 'Weekly sync',
  attendees: ['Speaker 1', 'Zoë'],
  summary: 'We agreed.',
  action_items: [{ task: 'Ship', assignee: 'Zoë', priority: 'high' }],
  decisions: ['Go'],
};

// Headers that Node's fetch adds by itself; everything else on the wire is the client's.
const kRuntimeHeaders = new Set([
  'host',
  'connection',
  'content-length',
  'accept',
  'accept-language',
  'accept-encoding',
  'sec-fetch-mode',
  'user-agent',
]);

let server: GeminiTestServer;
// The upload's waits, as asked for; they pass at once here.
const pauses: number[] = [];

beforeAll(async () => {
  server = await startGeminiTestServer();
});

afterAll(async () => {
  await server.close();
});

afterEach(() => {
  server.requests.length = 0;
  server.nextAnswers.length = 0;
  server.processing = null;
  server.uploadOrigin = null;
  pauses.length = 0;
});

function instantPause(ms: number, signal?: AbortSignal): Promise<void> {
  pauses.push(ms);
  return signal?.aborted ? Promise.reject(new GeminiCancelledError()) : Promise.resolve();
}

function summarizer(model?: string, request?: NotesRequestSettings): MeetingSummarizer {
  return new MeetingSummarizer(kKey, { model, request, baseUrl: () => Promise.resolve(server.baseUrl), pause: instantPause });
}

async function failureOf(answer: Answer): Promise<unknown> {
  server.answer = answer;
  return summarizer().summarizeMeeting(kAudio).then(
    () => {
      throw new Error('the call succeeded');
    },
    (failure: unknown) => failure,
  );
}

describe('the request', () => {
  test('goes to v1beta with the key header, JSON content type and the exact body', async () => {
    server.answer = notesAnswer(kNotes);
    await summarizer().summarizeMeeting(kAudio);

    expect(server.requests).toHaveLength(1);
    const [request] = server.requests;
    expect(request!.method).toBe('POST');
    expect(request!.url).toBe('/v1beta/models/gemini-3.8-flash:generateContent');
    expect(request!.headers['x-goog-api-key']).toBe(kKey);
    expect(request!.headers['content-type']).toBe('application/json');
    const ours = Object.keys(request!.headers).filter((name) => !kRuntimeHeaders.has(name));
    expect(ours.sort()).toEqual(['content-type', 'x-goog-api-key']);
    expect(request!.body).toBe(kExpectedBody);
  });

  test('with the audio as the JSON text the native side answers, the same exact body goes out', async () => {
    server.answer = notesAnswer(kNotes);
    await summarizer().summarizeMeeting(new Blob([JSON.stringify(kAudio)]));

    const [request] = server.requests;
    expect(request!.headers['content-type']).toBe('application/json');
    expect(request!.body).toBe(kExpectedBody);
  });

  test.each([
    { name: 'by default', request: undefined, body: kExpectedBody },
    { name: 'with every setting at its default', request: kDefaultNotesRequest, body: kExpectedBody },
    { name: 'with logging allowed', request: { ...kDefaultNotesRequest, allowRequestLogging: true }, body: kBodyLoggingAllowed },
  ])('$name the body is exact, as text and as the Blob of the native side', async ({ request, body }) => {
    server.answer = notesAnswer(kNotes);
    await summarizer(undefined, request).summarizeMeeting(kAudio);
    await summarizer(undefined, request).summarizeMeeting(new Blob([JSON.stringify(kAudio)]));
    expect(server.requests.map((r) => r.body)).toEqual([body, body]);
  });

  test('the instruction settings change the instruction text and nothing else of the body', async () => {
    const request: NotesRequestSettings = {
      ...kDefaultNotesRequest,
      notesLanguage: 'de',
      meetingTemplate: 'stand_up',
      namesAndTerms: 'Zoë\nKubernetes',
      extraInstructions: 'Say "thanks".',
    };
    server.answer = notesAnswer(kNotes);
    await summarizer(undefined, request).summarizeMeeting(new Blob([JSON.stringify(kAudio)]));
    const lastLine = "only include items you're confident about";
    const added =
      '\\n- Write every text of the notes in German (Deutsch), whatever language is spoken in the meeting' +
      '\\n\\nThis meeting is a team stand-up. In the summary, give for each person what they finished, what they work on next ' +
      'and what blocks them; record every blocker someone offered to clear as an action item.' +
      '\\n\\nSpell these names and terms exactly as written here:\\n- Zoë\\n- Kubernetes' +
      '\\n\\nFurther instructions from the user:\\nSay \\"thanks\\".';
    expect(server.requests[0]!.body).toBe(kExpectedBody.replace(lastLine, lastLine + added));
  });

  test('names another model in the path and drops a trailing slash of the base address', async () => {
    server.answer = notesAnswer(kNotes);
    const client = new MeetingSummarizer(kKey, {
      model: 'gemini-other',
      baseUrl: () => Promise.resolve(`${server.baseUrl}/`),
    });
    await client.summarizeMeeting('');
    expect(server.requests[0]!.url).toBe('/v1beta/models/gemini-other:generateContent');
    const body = JSON.parse(server.requests[0]!.body) as { contents: { parts: unknown[] }[] };
    expect(body.contents[0]!.parts).toEqual([
      { inlineData: { mimeType: 'audio/wav', data: '' } },
      { text: 'Please analyze this meeting recording and extract structured notes.' },
    ]);
  });

  test('without the native bridge the address is Google\u2019s', async () => {
    expect(kGoogleBaseUrl).toBe('https://generativelanguage.googleapis.com');
    await expect(resolveBaseUrl()).resolves.toBe(kGoogleBaseUrl);
  });

  test('with the native bridge the address is the one the shell names', async () => {
    const calls: string[] = [];
    const bridge = {
      invoke(name: string): Promise<unknown> {
        calls.push(name);
        return Promise.resolve(server.baseUrl);
      },
    };
    Object.assign(globalThis, { window: { __corvana: bridge } });
    try {
      server.answer = notesAnswer(kNotes);
      await new MeetingSummarizer(kKey).summarizeMeeting(kAudio);
      expect(calls).toEqual(['shell:gemini_base_url']);
      expect(server.requests).toHaveLength(1);
    } finally {
      Reflect.deleteProperty(globalThis, 'window');
    }
  });
});

// The audio's JSON text cut at `cuts` (kept within the text, in order), as the bridge hands it
// over: a Blob of one Blob per piece.
function piecesOf(text: string, cuts: number[]): Blob {
  const within = cuts.map((cut) => Math.min(Math.max(cut, 0), text.length)).sort((a, b) => a - b);
  const bounds = [0, ...within, text.length];
  return new Blob(bounds.slice(1).map((end, i) => new Blob([text.slice(bounds[i], end)])));
}

describe('the body as a Blob', () => {
  const kLong = 'UklGRiQAAABXQVZF'.repeat(4096) + 'AA==';
  test.each([
    ['an empty recording', '', 'audio/wav'],
    ['a short WAV', kAudio, 'audio/wav'],
    ['a long FLAC', kLong, 'audio/flac'],
  ])('%s: byte for byte what JSON.stringify writes, wherever the pieces are cut', async (_, base64, mimeType) => {
    const expected = buildRequestBody({ inlineData: { mimeType, data: base64 } });
    const json = JSON.stringify(base64);
    const last = json.length;
    const middle = Math.floor(last / 2);
    const cuttings = [[], [0], [1], [last - 1], [last], [1, last - 1], [1, 2, middle, last - 2, last - 1], [middle, middle]];
    for (const cuts of cuttings) {
      const body = buildRequestBlob(mimeType, piecesOf(json, cuts));
      expect(body.size, `cut at ${cuts.join(', ')}`).toBe(Buffer.byteLength(expected));
      expect(await body.text(), `cut at ${cuts.join(', ')}`).toBe(expected);
    }
  });
});

describe('a successful answer', () => {
  test.each([
    { name: 'one pretty-printed text part', parts: [{ text: JSON.stringify(kNotes, null, 2) }] },
    {
      name: 'text split over several parts, thoughts and signatures skipped',
      parts: [
        { text: '**Thinking about it**', thought: true },
        { text: JSON.stringify(kNotes).slice(0, 10), thoughtSignature: 'c2ln' },
        { text: JSON.stringify(kNotes).slice(10) },
        { text: 'not json', thought: true },
      ],
    },
  ])('$name gives the notes', async ({ parts }) => {
    server.answer = partsAnswer(parts);
    await expect(summarizer().summarizeMeeting(kAudio)).resolves.toEqual(kNotes);
  });

  test('hands the parsed record on unchanged, member order and extra members kept', async () => {
    const text = '{"decisions":[],"extra":7,"title":"T","attendees":[],"summary":"","action_items":[]}';
    server.answer = partsAnswer([{ text }]);
    const notes = await summarizer().summarizeMeeting(kAudio);
    expect(JSON.stringify(notes)).toBe(text);
  });

  test('only the first candidate counts', async () => {
    server.answer = jsonAnswer({
      candidates: [
        { content: { parts: [{ text: JSON.stringify(kNotes) }] } },
        { content: { parts: [{ text: 'ignored' }] }, finishReason: 'CONTINUATION', continuationToken: 'Y29udA==' },
      ],
    });
    await expect(summarizer().summarizeMeeting(kAudio)).resolves.toEqual(kNotes);
  });
});

const kLongText = 'x'.repeat(500);
// 199 ASCII characters, then characters outside the Basic Multilingual Plane (two UTF-16 units each).
const kAstralText = `${'a'.repeat(199)}${'\u{1F600}'.repeat(5)}`;
const kParse = 'Failed to parse Gemini response as JSON: ';
const kShape = 'Gemini response does not have the shape of meeting notes: ';
const kIncomplete =
  "Gemini's response is incomplete: it sent only the first part of the notes and expects a follow-up request for the rest.";

describe('failures', () => {
  test.each([
    {
      name: 'JSON error body is re-serialized compactly',
      answer: jsonAnswer(
        {
          error: {
            code: 400,
            message: 'API key not valid. Please pass a valid API key.',
            status: 'INVALID_ARGUMENT',
            details: [{ '@type': 'type.googleapis.com/google.rpc.ErrorInfo', reason: 'API_KEY_INVALID' }],
          },
        },
        400,
      ),
      message:
        '{"error":{"code":400,"message":"API key not valid. Please pass a valid API key.","status":"INVALID_ARGUMENT",' +
        '"details":[{"@type":"type.googleapis.com/google.rpc.ErrorInfo","reason":"API_KEY_INVALID"}]}}',
      status: 400,
    },
    {
      name: 'plain-text error body is wrapped',
      answer: { status: 500, contentType: 'text/plain', body: 'upstream exploded' },
      message: '{"error":{"message":"upstream exploded","code":500,"status":"Internal Server Error"}}',
      status: 500,
    },
    {
      name: 'HTML error body is wrapped',
      answer: { status: 404, contentType: 'text/html', body: '<html><body>Not Found</body></html>' },
      message: '{"error":{"message":"<html><body>Not Found</body></html>","code":404,"status":"Not Found"}}',
      status: 404,
    },
    {
      name: 'error body labelled JSON that does not parse is wrapped',
      answer: { status: 503, contentType: 'application/json', body: 'overloaded' },
      message: '{"error":{"message":"overloaded","code":503,"status":"Service Unavailable"}}',
      status: 503,
    },
    { name: 'no candidate', answer: jsonAnswer({ promptFeedback: { blockReason: 'SAFETY' } }), message: kParse },
    {
      name: 'candidate without content',
      answer: jsonAnswer({ candidates: [{ finishReason: 'MAX_TOKENS', index: 0 }] }),
      message: kParse,
    },
    { name: 'only thought parts', answer: partsAnswer([{ text: '{}', thought: true }]), message: kParse },
    { name: 'no parts', answer: partsAnswer([]), message: kParse },
    {
      name: 'text cut off by the token limit',
      answer: jsonAnswer({ candidates: [{ content: { parts: [{ text: '{"title": "Wee' }] }, finishReason: 'MAX_TOKENS' }] }),
      message: `${kParse}{"title": "Wee`,
    },
    {
      name: 'text stopped for safety',
      answer: jsonAnswer({ candidates: [{ content: { parts: [{ text: 'I cannot' }] }, finishReason: 'SAFETY' }] }),
      message: `${kParse}I cannot`,
    },
    { name: '500 characters of non-JSON text', answer: partsAnswer([{ text: kLongText }]), message: kParse + 'x'.repeat(200) },
    {
      name: 'the cut keeps a character outside the BMP whole',
      answer: partsAnswer([{ text: kAstralText }]),
      message: `${kParse}${'a'.repeat(199)}\u{1F600}`,
    },
    {
      name: 'a body that is not JSON at all',
      answer: { status: 200, contentType: 'text/plain', body: 'this is not json' },
      message: 'Gemini answered with a body that is not JSON: this is not json',
    },
    { name: 'a list instead of notes', answer: partsAnswer([{ text: '[1,2]' }]), message: `${kShape}it is not an object` },
    { name: 'null instead of notes', answer: partsAnswer([{ text: 'null' }]), message: `${kShape}it is not an object` },
    {
      name: 'a member missing',
      answer: notesAnswer({ ...kNotes, summary: undefined }),
      message: `${kShape}'summary' is missing`,
    },
    {
      name: 'title of another type',
      answer: notesAnswer({ ...kNotes, title: 5 }),
      message: `${kShape}'title' is not a string`,
    },
    {
      name: 'attendee that is not a string',
      answer: notesAnswer({ ...kNotes, attendees: ['Ana', null] }),
      message: `${kShape}'attendees' is not a list of strings`,
    },
    {
      name: 'action items that are not a list',
      answer: notesAnswer({ ...kNotes, action_items: {} }),
      message: `${kShape}'action_items' is not a list`,
    },
    {
      name: 'action item that is not an object',
      answer: notesAnswer({ ...kNotes, action_items: [kNotes.action_items[0], 'call Bo'] }),
      message: `${kShape}action item 2 is not an object`,
    },
    {
      name: 'action item without a priority',
      answer: notesAnswer({ ...kNotes, action_items: [{ task: 't', assignee: 'a' }] }),
      message: `${kShape}action item 1 has no 'priority'`,
    },
    {
      name: 'action item with a numeric assignee',
      answer: notesAnswer({ ...kNotes, action_items: [{ task: 't', assignee: 3, priority: 'low' }] }),
      message: `${kShape}'assignee' of action item 1 is not a string`,
    },
    {
      name: 'decisions that are a string',
      answer: notesAnswer({ ...kNotes, decisions: 'none' }),
      message: `${kShape}'decisions' is not a list of strings`,
    },
  ])('$name', async ({ answer, message, status }) => {
    const failure = await failureOf(answer);
    expect(failure).toBeInstanceOf(Error);
    expect((failure as Error).message).toBe(message);
    if (status !== undefined) expect(failure).toMatchObject({ name: 'GeminiApiError', status });
  });

  // The first part is complete notes by itself, so only the finish reason or the token can tell.
  test.each([
    { name: 'CONTINUATION and a token', ending: { finishReason: 'CONTINUATION', continuationToken: 'Y29udA==' } },
    { name: 'CONTINUATION alone', ending: { finishReason: 'CONTINUATION' } },
    { name: 'a token alone', ending: { continuationToken: 'Y29udA==' } },
  ])('an answer to be continued ($name) is refused as incomplete, with no follow-up request', async ({ ending }) => {
    const content = { parts: [{ text: JSON.stringify(kNotes) }], role: 'model' };
    const failure = await failureOf(jsonAnswer({ candidates: [{ content, ...ending }] }));
    expect(failure).toMatchObject({ name: 'GeminiResponseError', message: kIncomplete });
    expect(server.requests).toHaveLength(1);
  });

  test('a token beside a finished answer holds nothing back', async () => {
    const content = { parts: [{ text: JSON.stringify(kNotes) }], role: 'model' };
    server.answer = jsonAnswer({ candidates: [{ content, finishReason: 'STOP', continuationToken: 'Y29udA==' }] });
    await expect(summarizer().summarizeMeeting(kAudio)).resolves.toEqual(kNotes);
    expect(server.requests).toHaveLength(1);
  });

  test('a refused connection reads as one, with the network layer\u2019s own reason', async () => {
    const closed = await startGeminiTestServer();
    const address = closed.baseUrl;
    await closed.close();
    const direct = await fetch(`${address}/`).then(
      () => null,
      (error: unknown) => error,
    );
    const client = new MeetingSummarizer(kKey, { baseUrl: () => Promise.resolve(address) });
    const failure = await client.summarizeMeeting(kAudio).then(
      () => null,
      (error: unknown) => error,
    );
    expect(direct).toBeInstanceOf(TypeError);
    const reason = ((direct as Error).cause as Error).message;
    expect(reason).toContain('ECONNREFUSED');
    expect(failure).toMatchObject({ name: 'GeminiConnectionError', message: `Could not reach Gemini: ${reason}` });
  });

  test('an answer that does not come within the time limit fails as a timeout', async () => {
    server.answer = { ...notesAnswer(kNotes), delayMs: 60_000 };
    const client = new MeetingSummarizer(kKey, { baseUrl: () => Promise.resolve(server.baseUrl), timeoutMs: 300 });
    await expect(client.summarizeMeeting(kAudio)).rejects.toMatchObject({ name: 'GeminiTimeoutError' });
    expect(new GeminiTimeoutError(kSummarizeTimeoutMs).message).toBe('Gemini did not answer within 10 minutes');
  });

  test('an abort signal ends the wait at once, and one aborted before the call sends nothing', async () => {
    server.answer = { ...notesAnswer(kNotes), delayMs: 60_000 };
    const cancel = new AbortController();
    const pending = summarizer().summarizeMeeting(kAudio, cancel.signal);
    await vi.waitFor(() => expect(server.requests).toHaveLength(1));
    cancel.abort();
    await expect(pending).rejects.toMatchObject({ name: 'GeminiCancelledError', message: 'Summarizing was cancelled' });
    await expect(summarizer().summarizeMeeting(kAudio, cancel.signal)).rejects.toMatchObject({
      name: 'GeminiCancelledError',
    });
    expect(server.requests).toHaveLength(1);
  });
});

// Bytes whose every position differs from its neighbours', so a chunk sent twice or out of place shows.
function sourceOf(size: number): { source: UploadSource; bytes: Uint8Array; reads: [number, number][] } {
  const bytes = new Uint8Array(size);
  for (let i = 0; i < size; i += 1) bytes[i] = (i * 7 + (i >> 16)) & 0xff;
  const reads: [number, number][] = [];
  const source: UploadSource = {
    sizeBytes: size,
    mimeType: 'audio/flac',
    displayName: 'corvana-recording-x.flac',
    readPiece: (offset, length) => {
      reads.push([offset, length]);
      return Promise.resolve(bytes.slice(offset, offset + length));
    },
  };
  return { source, bytes, reads };
}

// Megabytes go over the loopback here; a busy machine may take seconds.
describe('long recordings', { timeout: 60_000 }, () => {
  test('a body over the inline limit fails with the service’s size error', async () => {
    server.inlineLimitBytes = 1000;
    try {
      const failure = await summarizer()
        .summarizeAudio({ inlineData: { mimeType: 'audio/flac', data: 'A'.repeat(1000) } })
        .catch((error: unknown) => error);
      expect(failure).toBeInstanceOf(GeminiApiError);
      expect((failure as Error).message).toBe(
        '{"error":{"code":400,"message":"Request payload size exceeds the limit: 1000 bytes.","status":"INVALID_ARGUMENT"}}',
      );
      expect(failure).toBeInstanceOf(GeminiPayloadTooLargeError);
      expect(failure).toMatchObject({ status: 400, bodyBytes: server.requests[0]!.bodyBytes, statedLimitBytes: 1000 });
    } finally {
      server.inlineLimitBytes = 100_000_000;
    }
  });

  test('the fileData request matches the inline one member for member except that part', async () => {
    server.answer = notesAnswer(kNotes);
    const { source } = sourceOf(1000);
    const file = await summarizer().uploadAudio(source, () => {});
    await summarizer().summarizeAudio({ fileData: { fileUri: file.uri, mimeType: 'audio/flac' } });
    const withFile = server.requests.at(-1)!;
    await summarizer().summarizeMeeting(kAudio);
    const inline = server.requests.at(-1)!;

    expect(withFile.url).toBe(inline.url);
    const fileHeaders = Object.keys(withFile.headers).filter((name) => !kRuntimeHeaders.has(name));
    expect(fileHeaders.sort()).toEqual(['content-type', 'x-goog-api-key']);
    const filePart = `{"fileData":{"fileUri":"${file.uri}","mimeType":"audio/flac"}}`;
    const inlinePart = `{"inlineData":{"mimeType":"audio/wav","data":"${kAudio}"}}`;
    expect(withFile.body.replace(filePart, inlinePart)).toBe(kExpectedBody);
  });

  test('the upload: a start, 8 MiB chunks at their offsets, the last finalizing; progress to 100; delete', async () => {
    const size = 2 * kUploadChunkBytes + 12345;
    const { source, bytes, reads } = sourceOf(size);
    const progress: number[] = [];
    const file = await summarizer().uploadAudio(source, (percent) => progress.push(percent));

    const [start, ...chunks] = server.requests;
    expect(start).toMatchObject({ method: 'POST', url: '/upload/v1beta/files' });
    expect(start!.headers).toMatchObject({
      'x-goog-api-key': kKey,
      'x-goog-upload-protocol': 'resumable',
      'x-goog-upload-command': 'start',
      'x-goog-upload-header-content-length': String(size),
      'x-goog-upload-header-content-type': 'audio/flac',
    });
    expect(JSON.parse(start!.body)).toEqual({ file: { displayName: 'corvana-recording-x.flac' } });
    expect(chunks.map((c) => [c.headers['x-goog-upload-command'], c.headers['x-goog-upload-offset'], c.bodyBytes])).toEqual([
      ['upload', '0', kUploadChunkBytes],
      ['upload', String(kUploadChunkBytes), kUploadChunkBytes],
      ['upload, finalize', String(2 * kUploadChunkBytes), 12345],
    ]);
    expect(reads).toEqual([
      [0, kUploadChunkBytes],
      [kUploadChunkBytes, kUploadChunkBytes],
      [2 * kUploadChunkBytes, kUploadChunkBytes],
    ]);
    expect(progress).toEqual([0, 49, 99, 100]);
    const stored = server.files.get(file.name)!;
    expect(file).toEqual({ name: stored.file.name, uri: stored.file.uri, mimeType: 'audio/flac', state: 'ACTIVE' });
    expect(Buffer.compare(stored.bytes, Buffer.from(bytes))).toBe(0);

    await summarizer().deleteFile(file.name);
    expect(server.requests.at(-1)).toMatchObject({ method: 'DELETE', url: `/v1beta/${file.name}` });
    expect(stored.deleted).toBe(true);
  });

  const uploads = () => server.requests.filter((r) => r.url.includes('upload_id='));
  const steps = () =>
    uploads().map((r) => [r.headers['x-goog-upload-command'], r.headers['x-goog-upload-offset'] ?? null, r.bodyBytes]);

  test.each([
    ['chunk', '{"error":{"code":503,"message":"The upload chunk could not be stored.","status":"UNAVAILABLE"}}'],
    ['finalize', '{"error":{"code":503,"message":"The upload could not be finalized.","status":"UNAVAILABLE"}}'],
  ] as const)('a %s failing on every try is resumed three times, after 1, 2 and 4 s, then fails with the service’s answer', async (step, message) => {
    const { source } = sourceOf(kUploadChunkBytes + 10);
    server.failNext(step, { times: 4 });
    const filesBefore = server.files.size;
    const failure = await summarizer()
      .uploadAudio(source, () => {})
      .catch((error: unknown) => error);
    expect(failure).toBeInstanceOf(GeminiApiError);
    expect((failure as Error).message).toBe(message);
    expect(server.files.size).toBe(filesBefore);
    expect(pauses).toEqual([1000, 2000, 4000]);
    const offset = step === 'chunk' ? '0' : String(kUploadChunkBytes);
    const command = step === 'chunk' ? 'upload' : 'upload, finalize';
    const bytes = step === 'chunk' ? kUploadChunkBytes : 10;
    const tries = steps().filter(([sent]) => sent === command);
    expect(tries).toEqual(Array(4).fill([command, offset, bytes]));
    expect(steps().filter(([sent]) => sent === 'query')).toHaveLength(3);
  });

  test.each([
    { name: 'answered 503', failure: {}, resumedAt: kUploadChunkBytes },
    { name: 'cut mid-way, part of it stored', failure: { keepBytes: 3 * 256 * 1024 }, resumedAt: kUploadChunkBytes + 3 * 256 * 1024 },
    { name: 'cut before any of it was stored', failure: { keepBytes: 0 }, resumedAt: kUploadChunkBytes },
  ])('a chunk $name goes on from the offset the session names, and the file is whole', async ({ failure, resumedAt }) => {
    const size = 3 * kUploadChunkBytes + 77;
    const { source, bytes, reads } = sourceOf(size);
    const progress: number[] = [];
    // The second chunk fails; the first is stored whole.
    const start = summarizer().uploadAudio(source, (percent) => progress.push(percent));
    await vi.waitFor(() => expect(uploads().length).toBeGreaterThan(0));
    server.failNext('chunk', failure);
    const file = await start;

    const stored = server.files.get(file.name)!;
    expect(Buffer.compare(stored.bytes, Buffer.from(bytes))).toBe(0);
    expect(pauses).toEqual([1000]);
    const sent = steps();
    const queryAt = sent.findIndex(([command]) => command === 'query');
    expect(sent[queryAt - 1]).toEqual(['upload', String(kUploadChunkBytes), kUploadChunkBytes]);
    expect(sent[queryAt]).toEqual(['query', null, 0]);
    expect(sent[queryAt + 1]).toEqual(['upload', String(resumedAt), kUploadChunkBytes]);
    expect(reads).toContainEqual([resumedAt, kUploadChunkBytes]);
    expect(sent.at(-1)).toEqual(['upload, finalize', expect.any(String), size - Number(sent.at(-1)![1])]);
    expect(progress.at(-1)).toBe(100);
  });

  test('a finalizing chunk whose answer is lost ends with the file the session names', async () => {
    const { source, bytes } = sourceOf(kUploadChunkBytes + 10);
    server.failNext('finalize', { keepBytes: 10 });
    const progress: number[] = [];
    const file = await summarizer().uploadAudio(source, (percent) => progress.push(percent));
    expect(Buffer.compare(server.files.get(file.name)!.bytes, Buffer.from(bytes))).toBe(0);
    expect(steps().slice(-2)).toEqual([
      ['upload, finalize', String(kUploadChunkBytes), 10],
      ['query', null, 0],
    ]);
    expect(file).toMatchObject({ mimeType: 'audio/flac', state: 'ACTIVE' });
    expect(file.name).toMatch(/^files\//);
    expect(progress.at(-1)).toBe(100);
  });

  test('a try that fails again counts on, and the next success starts the count afresh', async () => {
    const { source, bytes } = sourceOf(3 * kUploadChunkBytes);
    server.failNext('chunk', { times: 3 });
    const file = await summarizer().uploadAudio(source, () => {});
    expect(pauses).toEqual([1000, 2000, 4000]);
    expect(Buffer.compare(server.files.get(file.name)!.bytes, Buffer.from(bytes))).toBe(0);

    pauses.length = 0;
    server.failNext('chunk', { times: 2 });
    server.failNext('finalize', { times: 3 });
    await summarizer().uploadAudio(sourceOf(3 * kUploadChunkBytes).source, () => {});
    expect(pauses).toEqual([1000, 2000, 1000, 2000, 4000]);
  });

  test('a refusal other than a failing server is not resumed', async () => {
    const { source } = sourceOf(kUploadChunkBytes + 10);
    // The size announced at the start is one byte short: the service refuses the finalizing chunk.
    const failure = await summarizer()
      .uploadAudio({ ...source, sizeBytes: kUploadChunkBytes + 9, readPiece: (o, l) => source.readPiece(o, l + (o > 0 ? 1 : 0)) }, () => {})
      .catch((error: unknown) => error);
    expect(failure).toMatchObject({ name: 'GeminiApiError', status: 400 });
    expect(pauses).toEqual([]);
    expect(steps().filter(([command]) => command === 'query')).toEqual([]);
  });

  test.each([
    { name: 'fewer bytes than asked', got: 1000, message: `only ${kUploadChunkBytes + 1000} of its ${2 * kUploadChunkBytes + 5} bytes` },
    { name: 'no bytes', got: 0, message: `only ${kUploadChunkBytes} of its ${2 * kUploadChunkBytes + 5} bytes` },
  ])('a piece of the file read with $name before its end fails the upload with that, sending nothing more', async ({ got, message }) => {
    const { source } = sourceOf(2 * kUploadChunkBytes + 5);
    const short: UploadSource = {
      ...source,
      readPiece: async (offset, length) => (offset === 0 ? source.readPiece(offset, length) : (await source.readPiece(offset, length)).slice(0, got)),
    };
    await expect(summarizer().uploadAudio(short, () => {})).rejects.toThrow(`Failed to read the recording for the upload: ${message} could be read`);
    expect(steps()).toEqual([['upload', '0', kUploadChunkBytes]]);
  });

  test('behind a gateway the chunks go to the base URL’s origin, with the session’s path and query', async () => {
    server.uploadOrigin = 'https://generativelanguage.googleapis.invalid:8443';
    const { source, bytes } = sourceOf(kUploadChunkBytes + 99);
    const file = await summarizer().uploadAudio(source, () => {});
    expect(Buffer.compare(server.files.get(file.name)!.bytes, Buffer.from(bytes))).toBe(0);
    const id = file.name.slice('files/'.length);
    expect(uploads().map((r) => r.url)).toEqual(Array(2).fill(`/upload/v1beta/files?upload_id=${id}&upload_protocol=resumable`));
  });

  test('a file still processing is refused by name, asked about with a growing pause, then used', async () => {
    server.processing = { polls: 6 };
    server.answer = notesAnswer(kNotes);
    const file = await summarizer().uploadAudio(sourceOf(1000).source, () => {});
    expect(file.state).toBe('PROCESSING');
    const part = { fileData: { fileUri: file.uri, mimeType: 'audio/flac' } };
    const refused = await summarizer().summarizeAudio(part).catch((error: unknown) => error);
    expect(refused).toMatchObject({ status: 400 });
    expect(refused).toHaveProperty('message', expect.stringContaining('FAILED_PRECONDITION'));

    await summarizer().waitUntilActive(file);
    const reads = server.requests.filter((r) => r.method === 'GET');
    expect(reads.map((r) => r.url)).toEqual(Array(6).fill(`/v1beta/${file.name}`));
    expect(reads[0]!.headers['x-goog-api-key']).toBe(kKey);
    expect(pauses).toEqual([1000, 2000, 4000, 8000, 10000, 10000]);
    await expect(summarizer().summarizeAudio(part)).resolves.toEqual(kNotes);
  });

  test('an active file is not asked about', async () => {
    const file = await summarizer().uploadAudio(sourceOf(1000).source, () => {});
    await summarizer().waitUntilActive(file);
    expect(server.requests.filter((r) => r.method === 'GET')).toEqual([]);
    expect(pauses).toEqual([]);
  });

  test('a file that failed processing fails with the service’s reason', async () => {
    server.processing = { polls: 2, fails: true };
    const file = await summarizer().uploadAudio(sourceOf(1000).source, () => {});
    await expect(summarizer().waitUntilActive(file)).rejects.toThrow(
      'Gemini could not process the uploaded recording: The audio could not be decoded.',
    );
  });

  test('a file still processing after five minutes of waiting is given up on', async () => {
    server.processing = { polls: 1000 };
    const file = await summarizer().uploadAudio(sourceOf(1000).source, () => {});
    await expect(summarizer().waitUntilActive(file)).rejects.toThrow(
      'Gemini did not finish processing the uploaded recording within 5 minutes',
    );
    expect(pauses.reduce((sum, ms) => sum + ms, 0)).toBe(kProcessingLimitMs);
    expect(Math.max(...pauses)).toBe(10000);
  });

  test('the wait ends with a cancel', async () => {
    server.processing = { polls: 1000 };
    const file = await summarizer().uploadAudio(sourceOf(1000).source, () => {});
    const cancel = new AbortController();
    cancel.abort();
    await expect(summarizer().waitUntilActive(file, cancel.signal)).rejects.toMatchObject({ name: 'GeminiCancelledError' });
  });

  test('deleting a file that is gone fails with the service’s answer', async () => {
    const failure = await summarizer()
      .deleteFile('files/none')
      .catch((error: unknown) => error);
    expect((failure as GeminiApiError).status).toBe(403);
  });
});

describe('the transcript', () => {
  const kWithTranscript: NotesRequestSettings = { ...kDefaultNotesRequest, includeTranscript: true };
  const kTranscript = [
    { start: '00:00', speaker: 'Zoë', text: 'Hello, all.' },
    { start: '1:02:03', speaker: 'Speaker 1', text: 'We ship {today}.' },
  ];

  function cutAnswer(text: string): Answer {
    return jsonAnswer({ candidates: [{ content: { parts: [{ text }], role: 'model' }, finishReason: 'MAX_TOKENS', index: 0 }] });
  }

  async function summarizeWithNotices(request: NotesRequestSettings): Promise<{ notes: unknown; notices: string[] }> {
    const notices: string[] = [];
    const notes = await summarizer(undefined, request).summarizeMeeting(kAudio, undefined, (notice) => notices.push(notice));
    return { notes, notices };
  }

  test('asked for, the schema gains it after the five and the instruction one line; nothing else changes', async () => {
    server.answer = notesAnswer(kNotes);
    await summarizer(undefined, kWithTranscript).summarizeMeeting(kAudio);
    const lastLine = "only include items you're confident about";
    const line =
      '\\n- Also write a transcript: one entry per turn, in the order spoken, with the time the turn began from the start ' +
      'of the recording as MM:SS (H:MM:SS from one hour on), the speaker named as in the attendees, and the words as ' +
      'spoken, in the language spoken';
    const property =
      ',"transcript":{"type":"ARRAY","items":{"type":"OBJECT","properties":{' +
      '"start":{"type":"STRING","description":"When the turn began, from the start of the recording: MM:SS, or H:MM:SS from one hour on"},' +
      '"speaker":{"type":"STRING","description":"Who spoke, named as in the attendees"},' +
      '"text":{"type":"STRING","description":"The words as spoken"}},' +
      '"required":["start","speaker","text"]},"description":"Who said what, and when, in the order spoken"}';
    const decisionsEnd = '"description":"Key decisions and conclusions reached during the meeting"}';
    const expected = kExpectedBody
      .replace(lastLine, lastLine + line)
      .replace(decisionsEnd, decisionsEnd + property)
      .replace('"decisions"]}}}', '"decisions","transcript"]}}}');
    expect(server.requests[0]!.body).toBe(expected);
  });

  test('the stand-in answers a request that asks for it with a transcript, kept in the notes', async () => {
    server.answer = notesAnswer(kNotes);
    const { notes, notices } = await summarizeWithNotices(kWithTranscript);
    expect(notes).toEqual({ ...kNotes, transcript: standInTranscript(kNotes) });
    expect(notices).toEqual([]);
    await expect(summarizer().summarizeMeeting(kAudio)).resolves.toEqual(kNotes);
  });

  const kWhole = JSON.stringify({ ...kNotes, transcript: kTranscript }, null, 2);
  const kAfterFirstEntry = kWhole.indexOf('},', kWhole.indexOf('"Hello, all."')) + 1;
  test.each([
    { name: 'whole', text: kWhole, transcript: kTranscript },
    { name: 'cut in its second entry', text: kWhole.slice(0, kWhole.indexOf('We ship')), transcript: kTranscript.slice(0, 1) },
    { name: 'cut in a brace of its text', text: kWhole.slice(0, kWhole.indexOf('today}') + 6), transcript: kTranscript.slice(0, 1) },
    { name: 'cut right after an entry', text: kWhole.slice(0, kAfterFirstEntry), transcript: kTranscript.slice(0, 1) },
    { name: 'cut in its first entry', text: kWhole.slice(0, kWhole.indexOf('Hello')), transcript: [] },
    { name: 'cut after its opening bracket', text: kWhole.slice(0, kWhole.indexOf('[', kWhole.indexOf('"transcript"')) + 1), transcript: [] },
  ])('at the token limit with the JSON $name: the notes, the whole entries and "The transcript was cut short"', async ({ text, transcript }) => {
    server.answer = cutAnswer(text);
    const { notes, notices } = await summarizeWithNotices(kWithTranscript);
    expect(notes).toEqual({ ...kNotes, transcript });
    expect(notices).toEqual([kTranscriptCutNotice]);
    expect(server.requests).toHaveLength(1);
  });

  test('at the token limit with the JSON cut before the transcript: asked once more without it, and said so', async () => {
    server.nextAnswers.push(cutAnswer(kWhole.slice(0, kWhole.indexOf('"decisions"'))));
    server.answer = notesAnswer(kNotes);
    const { notes, notices } = await summarizeWithNotices(kWithTranscript);
    expect(notes).toEqual(kNotes);
    expect(notices).toEqual([kTranscriptLeftOutNotice]);
    expect(server.requests).toHaveLength(2);
    const [first, second] = server.requests.map((r) => JSON.parse(r.body) as { generationConfig: { responseSchema: { properties: object } } });
    expect(Object.keys(first!.generationConfig.responseSchema.properties)).toContain('transcript');
    expect(server.requests[1]!.body).toBe(kExpectedBody);
    expect(Object.keys(second!.generationConfig.responseSchema.properties)).not.toContain('transcript');
  });

  test('a second answer cut too fails as any answer that is not JSON, after two requests', async () => {
    const cut = kWhole.slice(0, 40);
    server.answer = cutAnswer(cut);
    await expect(summarizeWithNotices(kWithTranscript)).rejects.toThrow(`Failed to parse Gemini response as JSON: ${cut}`);
    expect(server.requests).toHaveLength(2);
  });

  test('without a transcript asked for, a cut answer fails as it always has, after one request', async () => {
    const cut = kWhole.slice(0, 40);
    server.answer = cutAnswer(cut);
    await expect(summarizeWithNotices(kDefaultNotesRequest)).rejects.toThrow(`Failed to parse Gemini response as JSON: ${cut}`);
    expect(server.requests).toHaveLength(1);
  });

  test('a transcript that is not a list of turns is refused like any other member of the wrong shape', async () => {
    server.answer = notesAnswer({ ...kNotes, transcript: [{ start: '00:01', speaker: 'A' }] });
    await expect(summarizeWithNotices(kWithTranscript)).rejects.toThrow(
      "Gemini response does not have the shape of meeting notes: 'text' of transcript entry 1 is not a string",
    );
  });
});
