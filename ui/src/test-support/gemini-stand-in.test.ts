// @vitest-environment node
import { createHash } from 'node:crypto';
import { afterEach, describe, expect, test } from 'vitest';
import { GeminiStandIn, jsonErrorAnswer, kUploadGranularity, notesAnswer, textErrorAnswer } from './gemini-test-server';

let standIn: GeminiStandIn;

afterEach(async () => {
  await standIn.close();
});

async function started(options?: { keepUploadedBytes?: boolean; rateMbps?: number }): Promise<GeminiStandIn> {
  standIn = await new GeminiStandIn(options).start();
  return standIn;
}

const post = (path: string, body: string, headers: Record<string, string> = {}) =>
  fetch(`${standIn.baseUrl}${path}`, { method: 'POST', headers, body });

function startUpload(size: number): Promise<Response> {
  return post('/upload/v1beta/files', '{"file":{"displayName":"a.flac"}}', {
    'x-goog-upload-protocol': 'resumable',
    'x-goog-upload-command': 'start',
    'x-goog-upload-header-content-length': String(size),
    'x-goog-upload-header-content-type': 'audio/flac',
  });
}

describe('the upload', () => {
  test("a start names the service's 8 MiB granularity; a smaller chunk that does not finalize is refused", async () => {
    await started();
    const start = await startUpload(kUploadGranularity + 1);
    expect(kUploadGranularity).toBe(8388608);
    expect(start.headers.get('x-goog-upload-chunk-granularity')).toBe('8388608');
    const session = start.headers.get('x-goog-upload-url')!;
    const chunk = await fetch(session, { method: 'POST', headers: { 'x-goog-upload-command': 'upload', 'x-goog-upload-offset': '0' }, body: new Uint8Array(1024) });
    expect(chunk.status).toBe(400);
    expect(await chunk.json()).toEqual({ error: { code: 400, message: 'Chunk size is not a multiple of 8 MiB', status: 'INVALID_ARGUMENT' } });
  });

  test.each([
    { name: 'keeps only the hash by default', keepUploadedBytes: false },
    { name: 'keeps the bytes too when asked', keepUploadedBytes: true },
  ])('a finished upload $name', async ({ keepUploadedBytes }) => {
    await started({ keepUploadedBytes });
    const bytes = new Uint8Array(kUploadGranularity + 5).map((_, i) => i % 251);
    const session = (await startUpload(bytes.length)).headers.get('x-goog-upload-url')!;
    const send = (from: number, to: number, command: string) =>
      fetch(session, { method: 'POST', headers: { 'x-goog-upload-command': command, 'x-goog-upload-offset': String(from) }, body: bytes.subarray(from, to) });
    expect((await send(0, kUploadGranularity, 'upload')).headers.get('x-goog-upload-status')).toBe('active');
    const final = await send(kUploadGranularity, bytes.length, 'upload, finalize');
    const { file } = (await final.json()) as { file: { name: string; sizeBytes: string; state: string } };
    expect(file).toMatchObject({ sizeBytes: String(bytes.length), state: 'ACTIVE' });
    const stored = standIn.files.get(file.name)!;
    expect(stored.sha256).toBe(createHash('sha256').update(bytes).digest('hex'));
    expect(stored.bytes === null ? null : Buffer.compare(stored.bytes, Buffer.from(bytes))).toBe(keepUploadedBytes ? 0 : null);
    // Chunks are recorded by their size alone.
    expect(standIn.requests.filter((r) => r.url.includes('upload_id=')).map((r) => [r.body, r.bodyBytes])).toEqual([
      ['', kUploadGranularity],
      ['', 5],
    ]);
  });
});

describe('answers', () => {
  const generate = '/v1beta/models/gemini-x:generateContent';
  test.each([
    { name: 'an unknown path', send: () => post('/v1beta/models', '{}'), status: 404, text: '<html><body>Not Found</body></html>' },
    {
      name: 'a file never uploaded',
      send: () => fetch(`${standIn.baseUrl}/v1beta/files/nothing`),
      status: 403,
      text: /You do not have permission to access the File files\/nothing/,
    },
    { name: 'no answer set', send: () => post(generate, '{}'), status: 503, text: /no scripted reply/ },
    {
      name: 'a body over the inline limit',
      send: () => {
        standIn.inlineLimitBytes = 10;
        return post(generate, '{"contents":[]}');
      },
      status: 400,
      text: /Request payload size exceeds the limit: 10 bytes/,
    },
    {
      name: 'audio of a refused type',
      send: () => {
        standIn.refusedMimeTypes.add('audio/ogg');
        return post(generate, '{"contents":[{"parts":[{"inlineData":{"mimeType":"audio/ogg","data":""}}]}]}');
      },
      status: 400,
      text: /Unsupported MIME type: audio\/ogg/,
    },
    {
      name: 'a queued text failure before the default',
      send: () => {
        standIn.replyByDefault(notesAnswer({ title: 'later' }));
        standIn.reply(textErrorAnswer(502, 'Bad gateway'));
        return post(generate, '{}');
      },
      status: 502,
      text: 'Bad gateway',
    },
    {
      name: 'a JSON failure',
      send: () => {
        standIn.answer = jsonErrorAnswer(429, { code: 429, message: 'Slow down', status: 'RESOURCE_EXHAUSTED' });
        return post(generate, '{}');
      },
      status: 429,
      text: /"Slow down"/,
    },
  ])('$name', async ({ send, status, text }) => {
    await started();
    const response = await send();
    expect(response.status).toBe(status);
    expect(await response.text()).toMatch(text);
  });

  test("a preflight is answered with the service's allowed headers, the upload's own only on its endpoint", async () => {
    await started();
    const preflight = (path: string) => fetch(`${standIn.baseUrl}${path}`, { method: 'OPTIONS', headers: { origin: 'corvana://localhost' } });
    const generate = await preflight('/v1beta/models/gemini-x:generateContent');
    expect(generate.status).toBe(204);
    expect(generate.headers.get('access-control-allow-origin')).toBe('corvana://localhost');
    expect(generate.headers.get('access-control-allow-headers')).toBe('content-type, x-goog-api-key, x-goog-api-client, authorization');
    const upload = await preflight('/upload/v1beta/files');
    expect(upload.headers.get('access-control-allow-headers')).toContain('x-goog-upload-offset');
    expect(upload.headers.get('access-control-expose-headers')).toBe('x-goog-upload-url, x-goog-upload-status');
    standIn.exposeUploadHeaders = false;
    expect((await preflight('/upload/v1beta/files')).headers.get('access-control-expose-headers')).toBeNull();
  });

  test('waiting for calls resolves once that many were answered', async () => {
    await started();
    standIn.replyByDefault(notesAnswer({ title: 't', attendees: [] }));
    const waited = standIn.waitForGenerateCalls(2);
    await post('/v1/models/gemini-x:generateContent', '{}');
    await post('/v1/models/gemini-x:generateContent', '{}');
    expect((await waited).map((r) => r.url)).toEqual(Array(2).fill('/v1/models/gemini-x:generateContent'));
  });
});

describe('a set rate', () => {
  // The link may lend this much idle time, so a body can arrive that much sooner than its bytes
  // take at the rate.
  const kCreditMs = 20;
  const now = () => performance.timeOrigin + performance.now();

  test.each([
    { name: 'a body', sizes: [1_000_000], setAfterStart: false },
    { name: 'bodies sent side by side share the one link', sizes: [600_000, 400_000], setAfterStart: true },
  ])('$name arrives whole, no sooner than the link carries its bytes', async ({ sizes, setAfterStart }) => {
    const rateMbps = 40;
    await started(setAfterStart ? {} : { rateMbps });
    if (setAfterStart) standIn.rateMbps = rateMbps;
    expect(standIn.rateMbps).toBe(rateMbps);
    standIn.replyByDefault(notesAnswer({ title: 't', attendees: [] }));
    const bodies = sizes.map((size, i) => String(i).repeat(size));
    const sentAt = now();
    const answers = await Promise.all(bodies.map((body) => post('/v1beta/models/gemini-x:generateContent', body)));
    expect(answers.map((a) => a.status)).toEqual(bodies.map(() => 200));
    expect(standIn.generateCalls.map((r) => r.body).sort()).toEqual([...bodies].sort());
    const carriedMs = (sizes.reduce((a, b) => a + b, 0) * 8) / (rateMbps * 1000);
    const lastAt = Math.max(...standIn.generateCalls.map((r) => r.receivedAt));
    expect(lastAt - sentAt).toBeGreaterThanOrEqual(carriedMs - kCreditMs);
  });
});
