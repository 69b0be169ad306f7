import { afterAll, beforeAll, describe, expect, test } from 'vitest';
import { failureSentence, kSentences } from './failure-sentences';
import { MeetingSummarizer } from './gemini-client';
import { jsonAnswer, startGeminiTestServer, type Answer, type GeminiTestServer } from '../test-support/gemini-test-server';

let server: GeminiTestServer;

beforeAll(async () => {
  server = await startGeminiTestServer();
});

afterAll(async () => {
  await server.close();
});

// What the client makes of one answer of the service: the failure it throws, summarized for real
// against the local stand-in.
async function failureFor(answer: Answer): Promise<unknown> {
  server.answer = answer;
  const client = new MeetingSummarizer('AIzaKey', { baseUrl: () => Promise.resolve(server.baseUrl) });
  return client.summarizeMeeting('UklGRiQAAABXQVZF').then(
    () => {
      throw new Error('the summary succeeded');
    },
    (failure: unknown) => failure,
  );
}

const envelope = (code: number, status: string, message: string, details?: unknown[]) =>
  jsonAnswer({ error: { code, message, status, ...(details === undefined ? {} : { details }) } }, code);
const text = (status: number, body: string): Answer => ({ status, contentType: 'text/plain', body });

describe("the service's answers in plain words", () => {
  test.each([
    {
      answer: envelope(400, 'INVALID_ARGUMENT', 'API key not valid. Please pass a valid API key.', [
        { '@type': 'type.googleapis.com/google.rpc.ErrorInfo', reason: 'API_KEY_INVALID', domain: 'googleapis.com' },
      ]),
      sentence: kSentences.invalidKey,
    },
    { answer: envelope(400, 'INVALID_ARGUMENT', 'API Key not found. Please pass a valid API key.'), sentence: kSentences.invalidKey },
    { answer: envelope(400, 'INVALID_ARGUMENT', 'API key expired. Please renew the API key.'), sentence: kSentences.invalidKey },
    { answer: envelope(401, 'UNAUTHENTICATED', 'Request had invalid authentication credentials.'), sentence: kSentences.invalidKey },
    { answer: envelope(403, 'PERMISSION_DENIED', 'Method doesn\u2019t allow unregistered callers.'), sentence: kSentences.keyNotAllowed },
    { answer: envelope(429, 'RESOURCE_EXHAUSTED', 'You exceeded your current quota.'), sentence: kSentences.quota },
    { answer: text(429, 'Too Many Requests'), sentence: kSentences.quota },
    {
      answer: envelope(404, 'NOT_FOUND', 'models/gemini-3.8-flash is not found for API version v1beta, or is not supported for generateContent.'),
      sentence: kSentences.model,
    },
    { answer: text(404, '<html><body>Not Found</body></html>'), sentence: kSentences.model },
    { answer: envelope(400, 'INVALID_ARGUMENT', 'Request payload size exceeds the limit: 104857600 bytes.'), sentence: kSentences.tooLarge },
    { answer: text(413, 'Request Entity Too Large'), sentence: kSentences.tooLarge },
    { answer: envelope(500, 'INTERNAL', 'Internal error encountered.'), sentence: kSentences.unavailable },
    { answer: envelope(503, 'UNAVAILABLE', 'The model is overloaded. Please try again later.'), sentence: kSentences.unavailable },
    { answer: envelope(504, 'DEADLINE_EXCEEDED', 'Deadline expired before operation could complete.'), sentence: kSentences.unavailable },
    { answer: text(502, 'Bad Gateway'), sentence: kSentences.unavailable },
    { answer: jsonAnswer({ promptFeedback: { blockReason: 'PROHIBITED_CONTENT' } }), sentence: kSentences.blocked },
    { answer: jsonAnswer({ candidates: [{ finishReason: 'SAFETY', index: 0 }] }), sentence: kSentences.blocked },
    { answer: envelope(400, 'INVALID_ARGUMENT', 'Invalid JSON payload received.'), sentence: null },
    { answer: jsonAnswer({ candidates: [] }), sentence: null },
    { answer: jsonAnswer({ candidates: [{ content: { parts: [{ text: 'Sorry' }] }, finishReason: 'STOP' }] }), sentence: null },
  ])('$answer.status $answer.body reads "$sentence"', async ({ answer, sentence }) => {
    const failure = await failureFor(answer);
    expect(failureSentence(failure)).toBe(sentence);
  });

  test('the failure keeps its own text for the details: a blocked answer the one of any answer without notes', async () => {
    const blocked = await failureFor(jsonAnswer({ promptFeedback: { blockReason: 'SAFETY' } }));
    expect(blocked).toMatchObject({ message: 'Failed to parse Gemini response as JSON: ', reason: 'SAFETY' });
    const key = await failureFor(envelope(400, 'INVALID_ARGUMENT', 'API key not valid. Please pass a valid API key.'));
    expect((key as Error).message).toBe(
      '{"error":{"code":400,"message":"API key not valid. Please pass a valid API key.","status":"INVALID_ARGUMENT"}}',
    );
  });

  test('a lost connection reads as one, whatever the web view calls it', async () => {
    const closed = await startGeminiTestServer();
    const address = closed.baseUrl;
    await closed.close();
    const failure = await new MeetingSummarizer('AIzaKey', { baseUrl: () => Promise.resolve(address) })
      .summarizeMeeting('UklGRiQAAABXQVZF')
      .catch((error: unknown) => error);
    expect(failureSentence(failure)).toBe(kSentences.offline);
  });

  test.each([
    ['Not currently recording'],
    ["Failed to open file /r/a.wav: No such file or directory (os error 2)"],
    [new Error('Summarizing was cancelled')],
    [new TypeError('Load failed')],
  ])('a failure with a text of its own keeps it: %s', (failure) => {
    expect(failureSentence(failure)).toBeNull();
  });
});
