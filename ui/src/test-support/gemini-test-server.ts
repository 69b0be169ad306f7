// A local HTTP server standing in for the Gemini API in tests: it records every request as
// received and answers with whatever the test sets, shaped like the real service's answers.

import { createServer, type IncomingHttpHeaders, type IncomingMessage, type Server, type ServerResponse } from 'node:http';
import type { AddressInfo } from 'node:net';

// The service's documented inline limit; a larger generateContent body is refused with its error.
export const kInlineLimitBytes = 100 * 1000 * 1000;
// Every upload chunk but the last must be a whole number of these, as the service requires.
// The real service answers an upload's start with X-Goog-Upload-Chunk-Granularity: 8388608.
const kUploadGranularity = 8 * 1024 * 1024;

export interface ReceivedRequest {
  method: string;
  url: string;
  headers: IncomingHttpHeaders;
  body: string;
  bodyBytes: number;
}

// A file the resumable upload completed, as the service describes it, with the bytes received.
export interface UploadedFile {
  file: { name: string; uri: string; mimeType: string; sizeBytes: string; displayName?: string };
  bytes: Buffer;
  deleted: boolean;
}

export type UploadStep = 'chunk' | 'finalize';

// How the next upload requests of a kind fail: `times` of them (one unless given), each with a 503,
// or, with `keepBytes`, each storing that many bytes of its chunk and then dropping the connection,
// as a link that breaks mid-way.
export interface UploadFailure {
  times?: number;
  keepBytes?: number | null;
}

// What the service answers about an uploaded file: PROCESSING for the first `polls` reads of it
// (its upload's answer included), then ACTIVE, or FAILED when `fails`.
export interface Processing {
  polls: number;
  fails?: boolean;
}

export interface Answer {
  status: number;
  contentType: string;
  body: string;
  // Held back this long before it is sent, as a slow service holds its answer.
  delayMs?: number;
  // The notes the body carries, when it is a notes answer: a request whose schema asks for a
  // transcript is then answered with one, as the model would.
  notes?: Record<string, unknown>;
}

export interface GeminiTestServer {
  baseUrl: string;
  requests: ReceivedRequest[];
  answer: Answer;
  // Answers for the next generateContent calls, in order, before `answer` serves again.
  nextAnswers: Answer[];
  // generateContent bodies above this many bytes get the service's size error.
  inlineLimitBytes: number;
  // Uploaded files by name ("files/…").
  files: Map<string, UploadedFile>;
  // Makes the next upload requests of that kind fail.
  failNext(step: UploadStep, failure?: UploadFailure): void;
  // How the next uploaded files are processed; ACTIVE at once while null.
  processing: Processing | null;
  // The origin the session URL names (a gateway passes on Google's); the server's own while null.
  uploadOrigin: string | null;
  // Audio types the service takes neither inline, nor named by a file, nor to upload: refused
  // with a 400 that names the type.
  refusedMimeTypes: Set<string>;
  close(): Promise<void>;
}

interface UploadSession {
  displayName?: string;
  size: number;
  mimeType: string;
  chunks: Buffer[];
  received: number;
  // The finalizing answer, kept so that a query after a lost answer gets it again.
  final?: string;
}

interface FileProcessing {
  readsLeft: number;
  fails: boolean;
}

function errorAnswer(status: number, statusText: string, message: string): Answer {
  return jsonAnswer({ error: { code: status, message, status: statusText } }, status);
}

function mimeTypeRefusal(mimeType: string): Answer {
  return errorAnswer(400, 'INVALID_ARGUMENT', `Unsupported MIME type: ${mimeType}`);
}

// The type of the audio a generateContent body carries, inline or by a file; null for none.
function audioMimeType(body: string): string | null {
  try {
    const parts = (JSON.parse(body) as { contents?: { parts?: unknown[] }[] }).contents?.[0]?.parts ?? [];
    for (const part of parts as { inlineData?: { mimeType?: string }; fileData?: { mimeType?: string } }[]) {
      const mimeType = part?.inlineData?.mimeType ?? part?.fileData?.mimeType;
      if (typeof mimeType === 'string') return mimeType;
    }
  } catch {
    // Not JSON: no audio to look at.
  }
  return null;
}

// The resumable upload as the service runs it: a start answers the session's URL in a header;
// chunks follow at the offsets received so far; "upload, finalize" answers the file's JSON.
class FilesApi {
  readonly files = new Map<string, UploadedFile>();
  readonly failures = new Map<UploadStep, { times: number; keepBytes: number | null }>();
  processing: Processing | null = null;
  uploadOrigin: string | null = null;
  readonly refusedMimeTypes = new Set<string>();
  private readonly sessions = new Map<string, UploadSession>();
  private readonly processed = new Map<string, FileProcessing>();
  private count = 0;

  constructor(private readonly baseUrl: () => string) {}

  // Answers the request when it belongs to the Files API; null when it does not.
  handle(request: IncomingMessage, body: Buffer, response: ServerResponse): boolean {
    const url = request.url ?? '';
    const send = (answer: Answer, headers: Record<string, string> = {}): void => {
      response.writeHead(answer.status, { ...headers, 'Content-Type': answer.contentType });
      response.end(answer.body);
    };
    if (request.method === 'POST' && /^\/upload\/v1(beta)?\/files$/.test(url)) {
      if (request.headers['x-goog-upload-protocol'] !== 'resumable' || request.headers['x-goog-upload-command'] !== 'start') {
        send(errorAnswer(400, 'INVALID_ARGUMENT', 'Only resumable uploads are offered here'));
        return true;
      }
      const uploadType = String(request.headers['x-goog-upload-header-content-type']);
      if (this.refusedMimeTypes.has(uploadType)) {
        send(mimeTypeRefusal(uploadType));
        return true;
      }
      const id = `upload-${++this.count}`;
      const meta = JSON.parse(body.toString('utf8') || '{}') as { file?: { displayName?: string } };
      this.sessions.set(id, {
        displayName: meta.file?.displayName,
        size: Number(request.headers['x-goog-upload-header-content-length']),
        mimeType: String(request.headers['x-goog-upload-header-content-type']),
        chunks: [],
        received: 0,
      });
      response.writeHead(200, {
        'x-goog-upload-url': `${this.uploadOrigin ?? this.baseUrl()}/upload/v1beta/files?upload_id=${id}&upload_protocol=resumable`,
        'x-goog-upload-status': 'active',
      });
      response.end();
      return true;
    }
    if (request.method === 'POST' && url.startsWith('/upload/')) {
      this.chunk(request, body, response, send);
      return true;
    }
    const file = /^\/v1(beta)?\/(files\/[^/?]+)$/.exec(url);
    if (request.method === 'GET' && file) {
      const uploaded = this.files.get(file[2]!);
      if (uploaded === undefined || uploaded.deleted) send(this.missing(file[2]!));
      else send(jsonAnswer(this.described(uploaded)));
      return true;
    }
    if (request.method === 'DELETE' && file) {
      const uploaded = this.files.get(file[2]!);
      if (uploaded === undefined || uploaded.deleted) send(this.missing(file[2]!));
      else {
        uploaded.deleted = true;
        send(jsonAnswer({}));
      }
      return true;
    }
    return false;
  }

  // A fileData part naming a file that was never uploaded, or was deleted, is refused.
  refusal(body: string): Answer | null {
    let parts: unknown[] = [];
    try {
      parts = (JSON.parse(body) as { contents?: { parts?: unknown[] }[] }).contents?.[0]?.parts ?? [];
    } catch {
      return null;
    }
    for (const part of parts) {
      const uri = (part as { fileData?: { fileUri?: string } } | null)?.fileData?.fileUri;
      if (uri === undefined) continue;
      const name = /(files\/[^/?]+)$/.exec(uri)?.[1] ?? uri;
      const uploaded = this.files.get(name);
      if (uploaded === undefined || uploaded.deleted) return this.missing(name);
      if (this.processed.has(name)) {
        return errorAnswer(400, 'FAILED_PRECONDITION', `The File ${name.slice('files/'.length)} is not in an ACTIVE state and usage is not allowed.`);
      }
    }
    return null;
  }

  // The file as a read of it finds it; each read while it is processing counts one down.
  private described(uploaded: UploadedFile): UploadedFile['file'] & { state: string; error?: object } {
    const processing = this.processed.get(uploaded.file.name);
    if (processing === undefined) return { ...uploaded.file, state: 'ACTIVE' };
    if (processing.readsLeft > 0) {
      processing.readsLeft -= 1;
      return { ...uploaded.file, state: 'PROCESSING' };
    }
    if (!processing.fails) this.processed.delete(uploaded.file.name);
    return processing.fails
      ? { ...uploaded.file, state: 'FAILED', error: { code: 3, message: 'The audio could not be decoded.' } }
      : { ...uploaded.file, state: 'ACTIVE' };
  }

  private missing(name: string): Answer {
    return errorAnswer(403, 'PERMISSION_DENIED', `You do not have permission to access the File ${name} or it may not exist.`);
  }

  private chunk(
    request: IncomingMessage,
    body: Buffer,
    response: ServerResponse,
    send: (answer: Answer, headers?: Record<string, string>) => void,
  ): void {
    const id = new URL(request.url ?? '', this.baseUrl()).searchParams.get('upload_id') ?? '';
    const session = this.sessions.get(id);
    if (session === undefined) return send(errorAnswer(404, 'NOT_FOUND', `No upload session ${id}`));
    const command = String(request.headers['x-goog-upload-command'] ?? '').split(',').map((c) => c.trim());
    if (command.includes('query')) {
      if (session.final !== undefined) return send(jsonAnswer(JSON.parse(session.final)), { 'x-goog-upload-status': 'final' });
      return send(
        { status: 200, contentType: 'text/plain', body: '' },
        { 'x-goog-upload-status': 'active', 'x-goog-upload-size-received': String(session.received) },
      );
    }
    if (session.final !== undefined) return send(errorAnswer(400, 'INVALID_ARGUMENT', 'The upload is already finalized'));
    const finalize = command.includes('finalize');
    const offset = Number(request.headers['x-goog-upload-offset']);
    if (offset !== session.received) {
      return send(errorAnswer(400, 'INVALID_ARGUMENT', `Upload offset ${offset} is not ${session.received}`));
    }
    const keepBytes = this.takeFailure(finalize ? 'finalize' : 'chunk')?.keepBytes;
    if (keepBytes === null) {
      return send(errorAnswer(503, 'UNAVAILABLE', finalize ? 'The upload could not be finalized.' : 'The upload chunk could not be stored.'));
    }
    if (keepBytes !== undefined) {
      const kept = Math.min(keepBytes, body.length);
      session.chunks.push(body.subarray(0, kept));
      session.received += kept;
      // A finalizing chunk stored whole makes the file; only its answer is lost.
      if (finalize && kept === body.length) this.finish(id, session);
      response.destroy();
      return;
    }
    if (!finalize && body.length % kUploadGranularity !== 0) {
      return send(errorAnswer(400, 'INVALID_ARGUMENT', 'Chunk size is not a multiple of 8 MiB'));
    }
    session.chunks.push(body);
    session.received += body.length;
    if (!finalize) return send({ status: 200, contentType: 'text/plain', body: '' }, { 'x-goog-upload-status': 'active' });
    if (session.received !== session.size) {
      return send(errorAnswer(400, 'INVALID_ARGUMENT', `Received ${session.received} bytes of ${session.size}`));
    }
    send(jsonAnswer(JSON.parse(this.finish(id, session))), { 'x-goog-upload-status': 'final' });
  }

  // Makes the file of a session that received all its bytes; answers its JSON.
  private finish(id: string, session: UploadSession): string {
    const name = `files/${id}`;
    const file = {
      name,
      displayName: session.displayName,
      mimeType: session.mimeType,
      sizeBytes: String(session.received),
      uri: `${this.baseUrl()}/v1beta/${name}`,
      source: 'UPLOADED',
    };
    const uploaded = { file, bytes: Buffer.concat(session.chunks), deleted: false };
    this.files.set(name, uploaded);
    if (this.processing !== null) {
      this.processed.set(name, { readsLeft: this.processing.polls, fails: this.processing.fails ?? false });
    }
    session.final = JSON.stringify({ file: this.described(uploaded) });
    return session.final;
  }

  private takeFailure(step: UploadStep): { keepBytes: number | null } | null {
    const failure = this.failures.get(step);
    if (failure === undefined) return null;
    if (failure.times <= 1) this.failures.delete(step);
    else this.failures.set(step, { ...failure, times: failure.times - 1 });
    return failure;
  }
}

export function jsonAnswer(value: unknown, status = 200): Answer {
  // The real service pretty-prints its JSON.
  return { status, contentType: 'application/json; charset=UTF-8', body: JSON.stringify(value, null, 2) };
}

// A successful generateContent answer whose first candidate holds the given parts.
export function partsAnswer(parts: unknown[]): Answer {
  return jsonAnswer({
    candidates: [{ content: { parts, role: 'model' }, finishReason: 'STOP', index: 0 }],
    usageMetadata: { promptTokenCount: 5, candidatesTokenCount: 20, totalTokenCount: 25 },
    modelVersion: 'gemini-3.8-flash',
  });
}

export function notesAnswer(notes: Record<string, unknown>): Answer {
  return { ...partsAnswer([{ text: JSON.stringify(notes, null, 2) }]), notes };
}

// The transcript a notes answer gains when the request asks for one: a turn of each attendee.
export function standInTranscript(notes: Record<string, unknown>): { start: string; speaker: string; text: string }[] {
  const attendees = Array.isArray(notes.attendees) && notes.attendees.length > 0 ? (notes.attendees as string[]) : ['Speaker 1'];
  return attendees.map((speaker, index) => ({ start: `00:${String(index * 7).padStart(2, '0')}`, speaker, text: `Turn ${index + 1}.` }));
}

function asksForTranscript(body: string): boolean {
  try {
    const request = JSON.parse(body) as { generationConfig?: { responseSchema?: { properties?: object } } };
    return Object.hasOwn(request.generationConfig?.responseSchema?.properties ?? {}, 'transcript');
  } catch {
    return false;
  }
}

function answerFor(answer: Answer, body: string): Answer {
  if (answer.notes === undefined || Object.hasOwn(answer.notes, 'transcript') || !asksForTranscript(body)) return answer;
  const notes = { ...answer.notes, transcript: standInTranscript(answer.notes) };
  return { ...notesAnswer(notes), delayMs: answer.delayMs };
}

export async function startGeminiTestServer(): Promise<GeminiTestServer> {
  const requests: ReceivedRequest[] = [];
  const nextAnswers: Answer[] = [];
  const state = {
    answer: { status: 500, contentType: 'text/plain', body: 'no answer set' } as Answer,
    inlineLimitBytes: kInlineLimitBytes,
  };
  const filesApi = new FilesApi(() => `http://127.0.0.1:${(server.address() as AddressInfo).port}`);
  const server: Server = createServer((request, response) => {
    const chunks: Buffer[] = [];
    request.on('data', (chunk: Buffer) => chunks.push(chunk));
    request.on('end', () => {
      const bytes = Buffer.concat(chunks);
      const received: ReceivedRequest = {
        method: request.method ?? '',
        url: request.url ?? '',
        headers: request.headers,
        body: bytes.toString('utf8'),
        bodyBytes: bytes.length,
      };
      requests.push(received);
      if (filesApi.handle(request, bytes, response)) return;
      const mimeType = audioMimeType(received.body);
      const refusal =
        bytes.length > state.inlineLimitBytes
          ? errorAnswer(400, 'INVALID_ARGUMENT', `Request payload size exceeds the limit: ${state.inlineLimitBytes} bytes.`)
          : mimeType !== null && filesApi.refusedMimeTypes.has(mimeType)
            ? mimeTypeRefusal(mimeType)
            : filesApi.refusal(received.body);
      const { status, contentType, body, delayMs = 0 } = refusal ?? answerFor(nextAnswers.shift() ?? state.answer, received.body);
      const send = (): void => {
        if (response.destroyed) return;
        response.writeHead(status, { 'Content-Type': contentType });
        response.end(body);
      };
      if (delayMs > 0) {
        const timer = setTimeout(send, delayMs);
        response.on('close', () => clearTimeout(timer));
      } else {
        send();
      }
    });
  });
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address() as AddressInfo;
  return {
    baseUrl: `http://127.0.0.1:${port}`,
    requests,
    nextAnswers,
    get answer() {
      return state.answer;
    },
    set answer(value: Answer) {
      state.answer = value;
    },
    get inlineLimitBytes() {
      return state.inlineLimitBytes;
    },
    set inlineLimitBytes(value: number) {
      state.inlineLimitBytes = value;
    },
    files: filesApi.files,
    refusedMimeTypes: filesApi.refusedMimeTypes,
    failNext: (step, { times = 1, keepBytes = null } = {}) => filesApi.failures.set(step, { times, keepBytes }),
    get processing() {
      return filesApi.processing;
    },
    set processing(value: Processing | null) {
      filesApi.processing = value;
    },
    get uploadOrigin() {
      return filesApi.uploadOrigin;
    },
    set uploadOrigin(value: string | null) {
      filesApi.uploadOrigin = value;
    },
    close: () =>
      new Promise<void>((resolve, reject) => {
        server.closeAllConnections();
        server.close((error) => (error ? reject(error) : resolve()));
      }),
  };
}
