// A local HTTP server that stands in for the Gemini API in every kind of test (the page's unit
// tests, the end-to-end scenarios, the benchmarks): it records every request as received and
// answers with whatever the test sets, shaped like the real service's answers. Plain JavaScript
// with its types beside it (gemini-stand-in.d.mts), so that node runs it without a build step.
import { createHash } from 'node:crypto';
import http from 'node:http';

const kAllowedHeaders = 'content-type, x-goog-api-key, x-goog-api-client, authorization';
// The resumable upload's own headers, allowed on the upload endpoint only.
const kUploadHeaders =
  'x-goog-upload-protocol, x-goog-upload-command, x-goog-upload-header-content-length, ' +
  'x-goog-upload-header-content-type, x-goog-upload-offset';
// The service's documented inline limit; a larger generateContent body is refused with its error.
export const kInlineLimitBytes = 100 * 1000 * 1000;
// Every upload chunk but the last must be a whole number of these, as the service requires: a
// recorded start answer carries X-Goog-Upload-Chunk-Granularity: 8388608 (8 MiB).
export const kUploadGranularity = 8 * 1024 * 1024;
const kJson = 'application/json; charset=UTF-8';

// The real service allows only these request headers in its CORS preflight; answering with the
// same list keeps a page that sends anything more from passing here and failing against Google.
// The upload endpoint also allows its own headers and, as Google's upload servers do for the
// origin that started the upload, lets the page read the upload URL and status it answers with;
// `exposeUploadHeaders` off shows what a page sees when they are not exposed.
function corsHeaders(origin, url, exposeUploadHeaders) {
  const upload = url.startsWith('/upload/');
  return {
    'Access-Control-Allow-Origin': origin ?? '*',
    'Access-Control-Allow-Methods': 'GET, POST, DELETE, OPTIONS',
    'Access-Control-Allow-Headers': upload ? `${kAllowedHeaders}, ${kUploadHeaders}` : kAllowedHeaders,
    ...(upload && exposeUploadHeaders ? { 'Access-Control-Expose-Headers': 'x-goog-upload-url, x-goog-upload-status' } : {}),
    'Access-Control-Max-Age': '600',
    Vary: 'Origin',
  };
}

/** Any JSON value as the service sends it: pretty-printed, as the real service does. */
export function jsonAnswer(value, status = 200) {
  return { status, contentType: kJson, body: JSON.stringify(value, null, 2) };
}

/** A failure answered with a JSON body, as the service does for a bad key or an overload. */
export function jsonErrorAnswer(status, error) {
  return jsonAnswer({ error }, status);
}

/** A failure answered as plain text, as a proxy or gateway in front of the service may do. */
export function textErrorAnswer(status, text) {
  return { status, contentType: 'text/plain; charset=utf-8', body: text };
}

function errorAnswer(status, statusText, message) {
  return jsonErrorAnswer(status, { code: status, message, status: statusText });
}

const mimeTypeRefusal = (mimeType) => errorAnswer(400, 'INVALID_ARGUMENT', `Unsupported MIME type: ${mimeType}`);

const missingFile = (name) =>
  errorAnswer(403, 'PERMISSION_DENIED', `You do not have permission to access the File ${name} or it may not exist.`);

/** A successful generateContent answer whose first candidate holds the given parts. */
export function partsAnswer(parts) {
  return jsonAnswer({
    candidates: [{ content: { parts, role: 'model' }, finishReason: 'STOP', index: 0 }],
    usageMetadata: { promptTokenCount: 180, candidatesTokenCount: 240, totalTokenCount: 420 },
    modelVersion: 'gemini-3.8-flash',
    responseId: 'stand-in',
  });
}

/**
 * The generateContent answer that carries `notes` as the model's JSON text, held back `delayMs`
 * as a slow model would take. A request whose schema asks for a transcript gets one with these
 * notes, as the model would write it.
 */
export function notesAnswer(notes, delayMs = 0) {
  return { ...partsAnswer([{ text: JSON.stringify(notes, null, 2) }]), notes, delayMs };
}

/** The answer to a question about past meetings: its text and the references of the meetings it drew on. */
export function questionAnswer(answer, meetings) {
  return partsAnswer([{ text: JSON.stringify({ answer, meetings }, null, 2) }]);
}

/** The transcript the stand-in writes for notes: one turn of each attendee, seven seconds apart. */
export function standInTranscript(notes) {
  const speakers = Array.isArray(notes.attendees) && notes.attendees.length > 0 ? notes.attendees : ['Speaker 1'];
  return speakers.map((speaker, index) => ({
    start: `00:${String(index * 7).padStart(2, '0')}`,
    speaker,
    text: `Turn ${index + 1}.`,
  }));
}

function asksForTranscript(body) {
  try {
    return Object.hasOwn(JSON.parse(body).generationConfig?.responseSchema?.properties ?? {}, 'transcript');
  } catch {
    return false;
  }
}

function answerFor(answer, body) {
  if (!answer?.notes || Object.hasOwn(answer.notes, 'transcript') || !asksForTranscript(body)) return answer;
  return notesAnswer({ ...answer.notes, transcript: standInTranscript(answer.notes) }, answer.delayMs);
}

function partsOf(body) {
  try {
    return JSON.parse(body).contents?.[0]?.parts ?? [];
  } catch {
    return null;
  }
}

const nowMs = () => performance.timeOrigin + performance.now();

// A link of a set rate that every request body crosses in turn, as on one network connection: each
// piece read from a socket is let through once the link has carried it. Time the link stood idle
// counts as credit up to kCreditMs, so that timers firing late do not slow it below its rate.
const kCreditMs = 20;

class Link {
  #bytesPerMs;
  #busyUntil = 0;

  constructor(mbps) {
    this.#bytesPerMs = (mbps * 1e6) / 8 / 1000;
  }

  /** Resolves once `bytes` more have crossed the link. */
  carry(bytes) {
    const now = nowMs();
    this.#busyUntil = Math.max(this.#busyUntil, now - kCreditMs) + bytes / this.#bytesPerMs;
    return new Promise((resolve) => setTimeout(resolve, Math.max(0, this.#busyUntil - now)));
  }
}

export class GeminiStandIn {
  #server = http.createServer((request, response) => this.#handle(request, response));
  #keepUploadedBytes;
  #link = null;
  #linkMbps = null;
  #waiters = [];
  #uploads = new Map();
  #failures = new Map();
  #processing = new Map();
  #uploadCount = 0;
  /**
   * Every request in arrival order: { method, url, headers, body, bodyBytes, receivedAt }; upload
   * chunks keep only their size (their bytes go to the file). `receivedAt` is when the body's last
   * byte arrived, in milliseconds on this process's clock (`performance.timeOrigin + performance.now()`).
   */
  requests = [];
  /** The answer for generateContent once `nextAnswers` is empty; a 503 while null. */
  answer = null;
  /** Answers for the next generateContent calls, in order, before `answer` serves again. */
  nextAnswers = [];
  /** generateContent bodies above this many bytes are refused as the service refuses them. */
  inlineLimitBytes = kInlineLimitBytes;
  /** Whether the upload endpoint lets the page read x-goog-upload-url and x-goog-upload-status. */
  exposeUploadHeaders = true;
  /**
   * Uploaded files by name ("files/…"): { file, sha256 (hex), bytes, deleted }; `bytes` is null
   * unless the stand-in was made to keep them.
   */
  files = new Map();
  /**
   * How the next uploaded files are processed: { polls, fails } has them PROCESSING for their first
   * `polls` reads (the upload's answer included), then ACTIVE, or FAILED with `fails`. ACTIVE at
   * once while null.
   */
  processing = null;
  /** The origin the session URL names, as a gateway passes on Google's; this server's while null. */
  uploadOrigin = null;
  /**
   * Audio types the service takes neither inline, nor named by a file, nor to upload: refused with
   * a 400 that names the type.
   */
  refusedMimeTypes = new Set();

  /**
   * `keepUploadedBytes` keeps each uploaded file's bytes beside its hash; without it hours of
   * audio pass through and only their hash stays. `rateMbps` as below.
   */
  constructor({ keepUploadedBytes = false, rateMbps = null } = {}) {
    this.#keepUploadedBytes = keepUploadedBytes;
    this.rateMbps = rateMbps;
  }

  /**
   * The rate in Mbit/s at which request bodies are read, as over a network link of that speed; as
   * fast as they come while null. The sender is held back as by a real link: while a piece waits,
   * the socket is not read. Answers go out at full speed.
   */
  get rateMbps() {
    return this.#linkMbps;
  }

  set rateMbps(mbps) {
    this.#linkMbps = mbps;
    this.#link = mbps === null ? null : new Link(mbps);
  }

  async start() {
    await new Promise((resolve) => this.#server.listen(0, '127.0.0.1', resolve));
    return this;
  }

  get baseUrl() {
    return `http://127.0.0.1:${this.#server.address().port}`;
  }

  /** Queues answers for the next generateContent calls, in order. */
  reply(...answers) {
    this.nextAnswers.push(...answers);
  }

  /** The answer used once the queue is empty. */
  replyByDefault(answer) {
    this.answer = answer;
  }

  /** The generateContent calls received so far (preflights left out). */
  get generateCalls() {
    return this.requests.filter((r) => r.method === 'POST' && r.url.endsWith(':generateContent'));
  }

  /** Resolves once `count` generateContent calls have been answered. */
  waitForGenerateCalls(count, timeoutMs = 60000) {
    if (this.generateCalls.length >= count) return Promise.resolve(this.generateCalls);
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => {
        reject(new Error(`expected ${count} generateContent calls, got ${this.generateCalls.length}`));
      }, timeoutMs);
      this.#waiters.push({
        count,
        resolve: (calls) => {
          clearTimeout(timer);
          resolve(calls);
        },
      });
    });
  }

  /**
   * Makes the next `times` upload steps of that kind ('chunk' or 'finalize') fail: with a 503, or,
   * with `keepBytes`, by storing that many bytes of the chunk and dropping the connection, as a
   * link that breaks mid-way.
   */
  failNext(step, { times = 1, keepBytes = null } = {}) {
    this.#failures.set(step, { times, keepBytes });
  }

  async close() {
    this.#server.closeAllConnections();
    await new Promise((resolve, reject) => this.#server.close((error) => (error ? reject(error) : resolve())));
  }

  #takeFailure(step) {
    const failure = this.#failures.get(step);
    if (failure === undefined) return null;
    if (failure.times <= 1) this.#failures.delete(step);
    else this.#failures.set(step, { ...failure, times: failure.times - 1 });
    return failure;
  }

  #handle(request, response) {
    const url = request.url ?? '';
    const cors = corsHeaders(request.headers.origin, url, this.exposeUploadHeaders);
    const send = (answer, headers = {}) => {
      if (response.destroyed) return;
      response.writeHead(answer.status, { ...cors, ...headers, 'Content-Type': answer.contentType }).end(answer.body);
    };
    const pieces = [];
    const link = this.#link;
    let carried = null;
    request.on('data', (piece) => {
      pieces.push(piece);
      if (link === null) return;
      request.pause();
      carried = link.carry(piece.length).then(() => request.resume());
    });
    request.on('end', () => {
      if (carried === null) arrived();
      else void carried.then(arrived);
    });
    const arrived = () => {
      const receivedAt = nowMs();
      const bytes = Buffer.concat(pieces);
      const chunk = request.method === 'POST' && url.startsWith('/upload/') && url.includes('upload_id=');
      // A chunk's bytes go to its file (or only to its hash): one chunk at a time is held here,
      // never a whole recording unless asked for.
      const body = chunk ? '' : bytes.toString('utf8');
      this.requests.push({ method: request.method ?? '', url, headers: request.headers, body, bodyBytes: bytes.length, receivedAt });
      if (request.method === 'OPTIONS') {
        response.writeHead(204, cors).end();
        return;
      }
      if (chunk) {
        this.#takeChunk(request, response, send, bytes);
        return;
      }
      if (request.method === 'POST' && /^\/upload\/v1(beta)?\/files$/.test(url)) {
        this.#startUpload(request, send, body);
        return;
      }
      const file = /^\/v1(beta)?\/(files\/[^/?]+)$/.exec(url);
      if (request.method === 'GET' && file) {
        const found = this.files.get(file[2]);
        send(!found || found.deleted ? missingFile(file[2]) : jsonAnswer(this.#described(found.file)));
        return;
      }
      if (request.method === 'DELETE' && file) {
        const found = this.files.get(file[2]);
        if (!found || found.deleted) {
          send(missingFile(file[2]));
          return;
        }
        found.deleted = true;
        send(jsonAnswer({}));
        return;
      }
      if (request.method !== 'POST' || !/^\/v1(beta)?\/models\/[^/]+:generateContent$/.test(url)) {
        send({ status: 404, contentType: 'text/html', body: '<html><body>Not Found</body></html>' });
        return;
      }
      const answer = this.#refusal(bytes.length, body) ?? answerFor(this.nextAnswers.shift() ?? this.answer, body);
      const delayMs = answer?.delayMs ?? 0;
      const respond = () => this.#answer(send, answer);
      if (delayMs > 0) {
        const timer = setTimeout(respond, delayMs);
        response.on('close', () => clearTimeout(timer));
      } else {
        respond();
      }
    };
  }

  // What the service itself would refuse before the model sees anything: a body over the inline
  // limit, audio of a type it does not take, or a file that was never uploaded, is gone or is
  // still being processed.
  #refusal(bodyBytes, body) {
    if (bodyBytes > this.inlineLimitBytes) {
      return errorAnswer(400, 'INVALID_ARGUMENT', `Request payload size exceeds the limit: ${this.inlineLimitBytes} bytes.`);
    }
    const parts = partsOf(body);
    if (parts === null) return null;
    for (const part of parts) {
      const mimeType = part?.inlineData?.mimeType ?? part?.fileData?.mimeType;
      if (this.refusedMimeTypes.has(mimeType)) return mimeTypeRefusal(mimeType);
    }
    for (const part of parts) {
      const uri = part?.fileData?.fileUri;
      if (uri === undefined) continue;
      const name = /(files\/[^/?]+)$/.exec(uri)?.[1] ?? uri;
      const file = this.files.get(name);
      if (!file || file.deleted) return missingFile(name);
      if (this.#processing.has(name)) {
        return errorAnswer(400, 'FAILED_PRECONDITION', `The File ${name.slice('files/'.length)} is not in an ACTIVE state and usage is not allowed.`);
      }
    }
    return null;
  }

  // The file as a read of it finds it; each read while it is processing counts one down.
  #described(file) {
    const processing = this.#processing.get(file.name);
    if (processing === undefined) return { ...file, state: 'ACTIVE' };
    if (processing.readsLeft > 0) {
      processing.readsLeft -= 1;
      return { ...file, state: 'PROCESSING' };
    }
    if (processing.fails) return { ...file, state: 'FAILED', error: { code: 3, message: 'The audio could not be decoded.' } };
    this.#processing.delete(file.name);
    return { ...file, state: 'ACTIVE' };
  }

  // The resumable protocol: a start answers the session's URL in a header; chunks follow at the
  // offsets received so far; "upload, finalize" ends with the file's JSON.
  #startUpload(request, send, body) {
    const { headers } = request;
    if (headers['x-goog-upload-protocol'] !== 'resumable' || headers['x-goog-upload-command'] !== 'start') {
      send(errorAnswer(400, 'INVALID_ARGUMENT', 'Only resumable uploads are offered here'));
      return;
    }
    const mimeType = String(headers['x-goog-upload-header-content-type']);
    if (this.refusedMimeTypes.has(mimeType)) {
      send(mimeTypeRefusal(mimeType));
      return;
    }
    const id = `upload-${++this.#uploadCount}`;
    this.#uploads.set(id, {
      displayName: JSON.parse(body || '{}').file?.displayName,
      size: Number(headers['x-goog-upload-header-content-length']),
      mimeType,
      received: 0,
      hash: createHash('sha256'),
      bytes: this.#keepUploadedBytes ? [] : null,
    });
    const version = request.url.startsWith('/upload/v1beta/') ? 'v1beta' : 'v1';
    send(
      { status: 200, contentType: 'text/plain', body: '' },
      {
        'x-goog-upload-url': `${this.uploadOrigin ?? this.baseUrl}/upload/${version}/files?upload_id=${id}&upload_protocol=resumable`,
        'x-goog-upload-status': 'active',
        'x-goog-upload-chunk-granularity': String(kUploadGranularity),
      },
    );
  }

  // A chunk at the offset its session holds is stored, whole, or up to `keepBytes` of it when a
  // failure cuts it.
  #takeChunk(request, response, send, bytes) {
    const id = new URL(request.url, this.baseUrl).searchParams.get('upload_id');
    const session = this.#uploads.get(id);
    if (!session) {
      send(errorAnswer(404, 'NOT_FOUND', `No upload session ${id}`));
      return;
    }
    const command = String(request.headers['x-goog-upload-command'] ?? '').split(',').map((c) => c.trim());
    if (command.includes('query')) {
      if (session.final) send({ status: 200, contentType: kJson, body: session.final }, { 'x-goog-upload-status': 'final' });
      else {
        send(
          { status: 200, contentType: 'text/plain', body: '' },
          { 'x-goog-upload-status': 'active', 'x-goog-upload-size-received': String(session.received) },
        );
      }
      return;
    }
    if (session.final) {
      send(errorAnswer(400, 'INVALID_ARGUMENT', 'The upload is already finalized'));
      return;
    }
    const offset = request.headers['x-goog-upload-offset'];
    if (Number(offset) !== session.received) {
      send(errorAnswer(400, 'INVALID_ARGUMENT', `Upload offset ${offset} is not ${session.received}`));
      return;
    }
    const finalize = command.includes('finalize');
    const failure = this.#takeFailure(finalize ? 'finalize' : 'chunk');
    if (failure?.keepBytes === null) {
      send(errorAnswer(503, 'UNAVAILABLE', finalize ? 'The upload could not be finalized.' : 'The upload chunk could not be stored.'));
      return;
    }
    const store = (stored) => {
      session.received += stored.length;
      session.hash.update(stored);
      session.bytes?.push(stored);
    };
    if (failure) {
      const kept = bytes.subarray(0, Math.min(failure.keepBytes, bytes.length));
      store(kept);
      // A finalizing chunk stored whole makes the file; only its answer is lost.
      if (finalize && kept.length === bytes.length) this.#finish(id, session);
      response.destroy();
      return;
    }
    if (!finalize && bytes.length % kUploadGranularity !== 0) {
      send(errorAnswer(400, 'INVALID_ARGUMENT', 'Chunk size is not a multiple of 8 MiB'));
      return;
    }
    store(bytes);
    if (!finalize) {
      send({ status: 200, contentType: 'text/plain', body: '' }, { 'x-goog-upload-status': 'active' });
      return;
    }
    if (session.received !== session.size) {
      send(errorAnswer(400, 'INVALID_ARGUMENT', `Received ${session.received} bytes of ${session.size}`));
      return;
    }
    send({ status: 200, contentType: kJson, body: this.#finish(id, session) }, { 'x-goog-upload-status': 'final' });
  }

  // Makes the file of a session that received all its bytes; answers its JSON, kept for a query.
  #finish(id, session) {
    const name = `files/${id}`;
    const now = new Date();
    const sha256 = session.hash.digest();
    const file = {
      name,
      displayName: session.displayName,
      mimeType: session.mimeType,
      sizeBytes: String(session.received),
      createTime: now.toISOString(),
      updateTime: now.toISOString(),
      expirationTime: new Date(now.getTime() + 48 * 3600 * 1000).toISOString(),
      sha256Hash: sha256.toString('base64'),
      uri: `${this.baseUrl}/v1beta/${name}`,
      source: 'UPLOADED',
    };
    const bytes = session.bytes ? Buffer.concat(session.bytes) : null;
    this.files.set(name, { file, sha256: sha256.toString('hex'), bytes, deleted: false });
    if (this.processing) this.#processing.set(name, { readsLeft: this.processing.polls, fails: this.processing.fails ?? false });
    session.final = JSON.stringify({ file: this.#described(file) }, null, 2);
    return session.final;
  }

  #answer(send, answer) {
    send(answer ?? errorAnswer(503, 'UNAVAILABLE', 'no scripted reply'));
    const calls = this.generateCalls;
    this.#waiters = this.#waiters.filter((w) => {
      if (calls.length < w.count) return true;
      w.resolve(calls);
      return false;
    });
  }
}

/** A stand-in for the page's unit tests: started, and keeping what was uploaded to compare it. */
export function startGeminiTestServer() {
  return new GeminiStandIn({ keepUploadedBytes: true }).start();
}
