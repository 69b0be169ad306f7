// A local HTTP server that stands in for the Gemini API: it records every request as received and
// answers generateContent from a queue of scripted replies, shaped like the real service's answers.
import { createHash } from 'node:crypto';
import http from 'node:http';

const kAllowedHeaders = 'content-type, x-goog-api-key, x-goog-api-client, authorization';
// The resumable upload's own headers, allowed on the upload endpoint only.
const kUploadHeaders =
  'x-goog-upload-protocol, x-goog-upload-command, x-goog-upload-header-content-length, ' +
  'x-goog-upload-header-content-type, x-goog-upload-offset';
// The service's documented inline limit; a larger request body is refused with its size error.
export const kInlineLimitBytes = 100 * 1000 * 1000;
// Every chunk but the last must be a whole number of these, as the service's upload requires.
// The real service answers an upload's start with X-Goog-Upload-Chunk-Granularity: 8388608.
const kUploadGranularity = 8 * 1024 * 1024;

// The real service allows only these request headers in its CORS preflight; answering with the
// same list keeps a page that sends anything more from passing here and failing against Google.
// The upload endpoint also allows its own headers and, as Google's upload servers do for the
// origin that started the upload, lets the page read the upload URL and status it answers with;
// `exposeUploadHeaders` off shows what a page sees when they are not exposed.
function corsHeaders(origin, path, exposeUploadHeaders) {
  const upload = path.startsWith('/upload/');
  return {
    'Access-Control-Allow-Origin': origin ?? '*',
    'Access-Control-Allow-Methods': 'GET, POST, DELETE, OPTIONS',
    'Access-Control-Allow-Headers': upload ? `${kAllowedHeaders}, ${kUploadHeaders}` : kAllowedHeaders,
    ...(upload && exposeUploadHeaders ? { 'Access-Control-Expose-Headers': 'x-goog-upload-url, x-goog-upload-status' } : {}),
    'Access-Control-Max-Age': '600',
    Vary: 'Origin',
  };
}

function uploadFailure(res, cors, status, message) {
  const statusText = { 400: 'INVALID_ARGUMENT', 404: 'NOT_FOUND', 503: 'UNAVAILABLE' }[status];
  res
    .writeHead(status, { ...cors, 'Content-Type': 'application/json; charset=UTF-8' })
    .end(JSON.stringify({ error: { code: status, message, status: statusText } }, null, 2));
}

const kPayloadTooLarge = (limit) =>
  jsonErrorReply(400, {
    code: 400,
    message: `Request payload size exceeds the limit: ${limit} bytes.`,
    status: 'INVALID_ARGUMENT',
  });

const kUnsupportedMimeType = (mimeType) =>
  jsonErrorReply(400, { code: 400, message: `Unsupported MIME type: ${mimeType}`, status: 'INVALID_ARGUMENT' });

/**
 * The successful generateContent answer that carries `notes` as the model's JSON text. Every reply
 * may carry `delayMs`, a pause before it is sent, as a slow model would take. A request whose
 * schema asks for a transcript gets one with these notes, as the model would write it.
 */
export function notesReply(notes, delayMs = 0) {
  return {
    notes,
    delayMs,
    status: 200,
    contentType: 'application/json; charset=UTF-8',
    body: JSON.stringify(
      {
        candidates: [
          {
            content: { parts: [{ text: JSON.stringify(notes, null, 2) }], role: 'model' },
            finishReason: 'STOP',
            index: 0,
          },
        ],
        usageMetadata: { promptTokenCount: 180, candidatesTokenCount: 240, totalTokenCount: 420 },
        modelVersion: 'gemini-3.8-flash',
        responseId: 'stand-in',
      },
      null,
      2,
    ),
  };
}

/** The answer to a question about past meetings: its text and the references of the meetings it drew on. */
export function questionReply(answer, meetings) {
  const reply = notesReply({ answer, meetings });
  return { ...reply, notes: undefined };
}

/** The transcript the stand-in writes for notes: one turn of each attendee, seven seconds apart. */
export function standInTranscript(notes) {
  const speakers = notes.attendees?.length > 0 ? notes.attendees : ['Speaker 1'];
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

function replyFor(reply, body) {
  if (!reply?.notes || Object.hasOwn(reply.notes, 'transcript') || !asksForTranscript(body)) return reply;
  return notesReply({ ...reply.notes, transcript: standInTranscript(reply.notes) }, reply.delayMs);
}

/** A failure answered with a JSON body, as the service does for a bad key or an overload. */
export function jsonErrorReply(status, error) {
  return {
    status,
    contentType: 'application/json; charset=UTF-8',
    body: JSON.stringify({ error }, null, 2),
  };
}

/** A failure answered as plain text, as a proxy or gateway in front of the service may do. */
export function textErrorReply(status, text) {
  return { status, contentType: 'text/plain; charset=utf-8', body: text };
}

export class GeminiStandIn {
  #server = http.createServer((req, res) => this.#handle(req, res));
  #replies = [];
  #fallback = null;
  #waiters = [];
  #uploads = new Map();
  #failures = new Map();
  #processing = new Map();
  #uploadCount = 0;
  /**
   * Every request in arrival order: { method, path, headers, body, bodyBytes, receivedAt }; upload
   * chunks keep only their size. `receivedAt` is when the body's last byte arrived, in milliseconds
   * on this process's clock (`performance.timeOrigin + performance.now()`).
   */
  requests = [];
  /** generateContent bodies above this many bytes are refused as the service refuses them. */
  inlineLimitBytes = kInlineLimitBytes;
  /** Whether the upload endpoint lets the page read x-goog-upload-url and x-goog-upload-status. */
  exposeUploadHeaders = true;
  /** Uploaded files by name ("files/…"): { file, sha256 (hex), deleted }. */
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

  async start() {
    await new Promise((resolve) => this.#server.listen(0, '127.0.0.1', resolve));
    return this;
  }

  get baseUrl() {
    return `http://127.0.0.1:${this.#server.address().port}`;
  }

  /** Queues replies for the next generateContent calls, in order. */
  reply(...replies) {
    this.#replies.push(...replies);
  }

  /** The reply used once the queue is empty. */
  replyByDefault(reply) {
    this.#fallback = reply;
  }

  /** The generateContent calls received so far (preflights left out). */
  get generateCalls() {
    return this.requests.filter((r) => r.method === 'POST' && r.path.endsWith(':generateContent'));
  }

  /** Resolves once `count` generateContent calls have arrived. */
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
   * with `keepBytes`, by storing that many bytes of the chunk and dropping the connection.
   */
  failNext(step, { times = 1, keepBytes = null } = {}) {
    this.#failures.set(step, { times, keepBytes });
  }

  #takeFailure(step) {
    const failure = this.#failures.get(step);
    if (failure === undefined) return null;
    if (failure.times <= 1) this.#failures.delete(step);
    else this.#failures.set(step, { ...failure, times: failure.times - 1 });
    return failure;
  }

  async close() {
    this.#server.closeAllConnections();
    await new Promise((resolve) => this.#server.close(resolve));
  }

  #handle(req, res) {
    const cors = corsHeaders(req.headers.origin, req.url, this.exposeUploadHeaders);
    // A chunk is judged by its headers, before its bytes arrive; an accepted one is hashed as it
    // streams in, so that hours of audio are never held here.
    const chunk = req.method === 'POST' && req.url.startsWith('/upload/') && req.url.includes('upload_id=')
      ? this.#judgeChunk(req)
      : null;
    const chunks = [];
    let bodyBytes = 0;
    req.on('data', (c) => {
      const kept = chunk?.cut === undefined ? c : c.subarray(0, Math.max(0, chunk.cut - bodyBytes));
      bodyBytes += c.length;
      if (chunk === null) chunks.push(c);
      else if (chunk.session) chunk.hash.update(kept);
    });
    req.on('end', () => {
      const receivedAt = performance.timeOrigin + performance.now();
      const body = Buffer.concat(chunks).toString('utf8');
      this.requests.push({ method: req.method, path: req.url, headers: req.headers, body, bodyBytes, receivedAt });
      if (req.method === 'OPTIONS') {
        res.writeHead(204, cors).end();
        return;
      }
      if (chunk !== null) {
        this.#takeChunk(res, cors, chunk, bodyBytes);
        return;
      }
      if (req.method === 'POST' && /^\/upload\/v1(beta)?\/files$/.test(req.url)) {
        this.#startUpload(req, res, cors, body);
        return;
      }
      const file = /^\/v1(beta)?\/(files\/[^/?]+)$/.exec(req.url);
      if (req.method === 'GET' && file) {
        const found = this.files.get(file[2]);
        if (!found || found.deleted) {
          uploadFailure(res, cors, 404, `File ${file[2]} not found`);
          return;
        }
        res
          .writeHead(200, { ...cors, 'Content-Type': 'application/json; charset=UTF-8' })
          .end(JSON.stringify(this.#described(found.file), null, 2));
        return;
      }
      if (req.method === 'DELETE' && file) {
        this.#delete(res, cors, file[2]);
        return;
      }
      if (req.method !== 'POST' || !/^\/v1(beta)?\/models\/[^/]+:generateContent$/.test(req.url)) {
        res
          .writeHead(404, { ...cors, 'Content-Type': 'text/html' })
          .end('<html><body>Not Found</body></html>');
        return;
      }
      const refusal = this.#refusal(bodyBytes, body);
      const reply = refusal ?? replyFor(this.#replies.shift() ?? this.#fallback, body);
      setTimeout(() => this.#answer(res, cors, reply), reply?.delayMs ?? 0);
    });
  }

  // What the service itself would refuse before the model sees anything: a body over the inline
  // limit, or a file that was never uploaded or is gone.
  #refusal(bodyBytes, body) {
    if (bodyBytes > this.inlineLimitBytes) return kPayloadTooLarge(this.inlineLimitBytes);
    let parts;
    try {
      parts = JSON.parse(body).contents?.[0]?.parts ?? [];
    } catch {
      return null;
    }
    for (const part of parts) {
      const mimeType = part?.inlineData?.mimeType ?? part?.fileData?.mimeType;
      if (this.refusedMimeTypes.has(mimeType)) return kUnsupportedMimeType(mimeType);
    }
    for (const part of parts) {
      const uri = part?.fileData?.fileUri;
      if (uri === undefined) continue;
      const name = /(files\/[^/?]+)$/.exec(uri)?.[1];
      const file = name && this.files.get(name);
      if (!file || file.deleted) {
        return jsonErrorReply(403, {
          code: 403,
          message: `You do not have permission to access the File ${name ?? uri} or it may not exist.`,
          status: 'PERMISSION_DENIED',
        });
      }
      if (this.#processing.has(name)) {
        return jsonErrorReply(400, {
          code: 400,
          message: `The File ${name.slice('files/'.length)} is not in an ACTIVE state and usage is not allowed.`,
          status: 'FAILED_PRECONDITION',
        });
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
  #startUpload(req, res, cors, body) {
    if (req.headers['x-goog-upload-protocol'] !== 'resumable' || req.headers['x-goog-upload-command'] !== 'start') {
      uploadFailure(res, cors, 400, 'Only resumable uploads are offered here');
      return;
    }
    const mimeType = req.headers['x-goog-upload-header-content-type'];
    if (this.refusedMimeTypes.has(mimeType)) {
      uploadFailure(res, cors, 400, `Unsupported MIME type: ${mimeType}`);
      return;
    }
    const id = `upload-${++this.#uploadCount}`;
    this.#uploads.set(id, {
      displayName: JSON.parse(body || '{}').file?.displayName,
      size: Number(req.headers['x-goog-upload-header-content-length']),
      mimeType: req.headers['x-goog-upload-header-content-type'],
      received: 0,
      hash: createHash('sha256'),
    });
    const version = req.url.startsWith('/upload/v1beta/') ? 'v1beta' : 'v1';
    res
      .writeHead(200, {
        ...cors,
        'x-goog-upload-url': `${this.uploadOrigin ?? this.baseUrl}/upload/${version}/files?upload_id=${id}&upload_protocol=resumable`,
        'x-goog-upload-status': 'active',
        'x-goog-upload-chunk-granularity': String(kUploadGranularity),
      })
      .end();
  }

  #judgeChunk(req) {
    const id = new URL(req.url, this.baseUrl).searchParams.get('upload_id');
    const session = this.#uploads.get(id);
    const command = (req.headers['x-goog-upload-command'] ?? '').split(',').map((c) => c.trim());
    const finalize = command.includes('finalize');
    const base = { id, finalize, hash: session?.hash.copy() };
    if (!session) return { ...base, refusal: [404, `No upload session ${id}`] };
    if (command.includes('query')) return { ...base, query: true, session };
    if (session.final) return { ...base, refusal: [400, 'The upload is already finalized'] };
    const offset = req.headers['x-goog-upload-offset'];
    if (Number(offset) !== session.received) return { ...base, refusal: [400, `Upload offset ${offset} is not ${session.received}`] };
    const failure = this.#takeFailure(finalize ? 'finalize' : 'chunk');
    if (failure?.keepBytes === null) {
      return { ...base, refusal: [503, finalize ? 'The upload could not be finalized.' : 'The upload chunk could not be stored.'] };
    }
    return { ...base, session, ...(failure ? { cut: failure.keepBytes } : {}) };
  }

  #takeChunk(res, cors, chunk, bodyBytes) {
    if (chunk.refusal) {
      uploadFailure(res, cors, ...chunk.refusal);
      return;
    }
    const { session, finalize, id } = chunk;
    if (chunk.query) {
      if (session.final) {
        res
          .writeHead(200, { ...cors, 'x-goog-upload-status': 'final', 'Content-Type': 'application/json; charset=UTF-8' })
          .end(session.final);
      } else {
        res
          .writeHead(200, { ...cors, 'x-goog-upload-status': 'active', 'x-goog-upload-size-received': String(session.received) })
          .end();
      }
      return;
    }
    if (chunk.cut !== undefined) {
      const kept = Math.min(chunk.cut, bodyBytes);
      session.received += kept;
      session.hash = chunk.hash;
      // A finalizing chunk stored whole makes the file; only its answer is lost.
      if (finalize && kept === bodyBytes) this.#finish(id, session);
      res.destroy();
      return;
    }
    if (!finalize && bodyBytes % kUploadGranularity !== 0) {
      uploadFailure(res, cors, 400, 'Chunk size is not a multiple of 8 MiB');
      return;
    }
    session.received += bodyBytes;
    session.hash = chunk.hash;
    if (!finalize) {
      res.writeHead(200, { ...cors, 'x-goog-upload-status': 'active' }).end();
      return;
    }
    if (session.received !== session.size) {
      uploadFailure(res, cors, 400, `Received ${session.received} bytes of ${session.size}`);
      return;
    }
    res
      .writeHead(200, { ...cors, 'x-goog-upload-status': 'final', 'Content-Type': 'application/json; charset=UTF-8' })
      .end(this.#finish(id, session));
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
    this.files.set(name, { file, sha256: sha256.toString('hex'), deleted: false });
    if (this.processing) this.#processing.set(name, { readsLeft: this.processing.polls, fails: this.processing.fails ?? false });
    session.final = JSON.stringify({ file: this.#described(file) }, null, 2);
    return session.final;
  }

  #delete(res, cors, name) {
    const file = this.files.get(name);
    if (!file || file.deleted) {
      res
        .writeHead(403, { ...cors, 'Content-Type': 'application/json; charset=UTF-8' })
        .end(JSON.stringify({ error: { code: 403, message: `You do not have permission to access the File ${name} or it may not exist.`, status: 'PERMISSION_DENIED' } }));
      return;
    }
    file.deleted = true;
    res.writeHead(200, { ...cors, 'Content-Type': 'application/json; charset=UTF-8' }).end('{}\n');
  }

  #answer(res, cors, reply) {
    if (!reply) {
      res
        .writeHead(503, { ...cors, 'Content-Type': 'application/json' })
        .end(JSON.stringify({ error: { code: 503, message: 'no scripted reply', status: 'UNAVAILABLE' } }));
    } else {
      res.writeHead(reply.status, { ...cors, 'Content-Type': reply.contentType }).end(reply.body);
    }
    const calls = this.generateCalls;
    this.#waiters = this.#waiters.filter((w) => {
      if (calls.length < w.count) return true;
      w.resolve(calls);
      return false;
    });
  }
}
