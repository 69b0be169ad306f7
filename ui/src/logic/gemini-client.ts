// A small client for the one Gemini call the page makes. It is written on `fetch` rather than on
// Google's SDK: the SDK weighs about 450 kB, sends a User-Agent header that WebKit's CORS preflight
// may have refused, has moved its default API version and makes follow-up requests on its own.
// The body below is byte for byte what the SDK would send for the same call.

import { notesShapeProblem, type MeetingNotes } from './notes';
import { kDefaultNotesRequest, responseSchema, systemInstruction, type NotesRequestSettings } from './notes-request';
import * as native from './native';

export const kDefaultModel = 'gemini-3.8-flash';
// The model's name as the settings view shows it.
export const kDefaultModelLabel = 'Gemini 3.8 Flash';
export const kGoogleBaseUrl = 'https://generativelanguage.googleapis.com';
const kApiVersion = 'v1beta';
const kParseFailurePrefix = 'Failed to parse Gemini response as JSON: ';
const kParseFailureExcerpt = 200;
const kIncompleteMessage =
  "Gemini's response is incomplete: it sent only the first part of the notes and expects a follow-up " +
  'request for the rest.';

const kUserPrompt = 'Please analyze this meeting recording and extract structured notes.';

// The service answered with a status outside 200–299; the message is what the user is shown.
export class GeminiApiError extends Error {
  constructor(
    message: string,
    readonly status: number,
  ) {
    super(message);
    this.name = 'GeminiApiError';
  }
}

// The service answered, but not with notes the page can show.
export class GeminiResponseError extends Error {
  constructor(message: string) {
    super(message);
    this.name = 'GeminiResponseError';
  }
}

// The answer held no notes because the service's safety filters stopped it; the message is the one
// of any answer that is not notes, and `reason` says which filter.
export class GeminiBlockedError extends GeminiResponseError {
  constructor(
    message: string,
    readonly reason: string,
  ) {
    super(message);
    this.name = 'GeminiBlockedError';
  }
}

// The request never reached an answer: no connection, a reset, a refused address. The message
// says so in words rather than the web view's bare "Load failed".
export class GeminiConnectionError extends Error {
  constructor(cause: string) {
    super(`Could not reach Gemini: ${cause}`);
    this.name = 'GeminiConnectionError';
  }
}

// The service refused an inline request for its size. Google's pages disagree on the limit, so
// the caller learns it from this answer and sends the audio another way.
export class GeminiPayloadTooLargeError extends GeminiApiError {
  constructor(
    message: string,
    readonly bodyBytes: number,
  ) {
    super(message, 400);
    this.name = 'GeminiPayloadTooLargeError';
  }

  // The limit the answer names, when it names one.
  get statedLimitBytes(): number | null {
    const stated = kPayloadTooLarge.exec(this.message)?.[1];
    return stated === undefined ? null : Number(stated);
  }
}

const kPayloadTooLarge = /Request payload size exceeds the limit(?:: (\d+) bytes)?/;

// A piece of the recording came back shorter than asked before its end: the file changed or
// could not be read, and sending on would upload a recording with a hole in it.
export class UploadReadError extends Error {
  constructor(offset: number, got: number, sizeBytes: number) {
    super(`Failed to read the recording for the upload: only ${offset + got} of its ${sizeBytes} bytes could be read`);
    this.name = 'UploadReadError';
  }
}

// No answer within the time a long recording may take.
export class GeminiTimeoutError extends Error {
  constructor(timeoutMs: number) {
    super(`Gemini did not answer within ${Math.round(timeoutMs / 60000)} minutes`);
    this.name = 'GeminiTimeoutError';
  }
}

// The caller gave up through its abort signal.
export class GeminiCancelledError extends Error {
  constructor() {
    super('Summarizing was cancelled');
    this.name = 'GeminiCancelledError';
  }
}

// The recording as the request carries it: inline as Base64, or a file uploaded beforehand. The
// Base64 may also come as `dataJson`, the JSON text of its string (quotes included) as the native
// side answers it, which goes into the body as it is.
export type AudioPart =
  | { inlineData: { mimeType: string; data: string } }
  | { inlineData: { mimeType: string; dataJson: Blob } }
  | { fileData: { fileUri: string; mimeType: string } };

type TextAudioPart = Exclude<AudioPart, { inlineData: { dataJson: Blob } }>;

// A recording to upload, read a piece at a time so that it is never whole in the page.
export interface UploadSource {
  sizeBytes: number;
  mimeType: string;
  displayName: string;
  readPiece(offset: number, length: number): Promise<Uint8Array<ArrayBuffer>>;
}

// A file the Files API holds, as far as the page needs it. `state` is the one the upload's answer
// gave, when it gave one.
export interface UploadedFile {
  name: string;
  uri: string;
  mimeType: string;
  state?: string;
}

// What the user is told beside notes that are not all that was asked for.
export const kTranscriptCutNotice = 'The transcript was cut short';
export const kTranscriptLeftOutNotice =
  'The transcript was left out: the answer with it grew longer than Gemini may write, so the notes were asked for again without it';

export interface Summarizer {
  // The WAV as Base64, or as the JSON text of that string. Stops waiting, with
  // GeminiCancelledError, once `signal` aborts. `onNotice` hears what the notes lack of what was
  // asked for (a transcript cut short or left out).
  summarizeMeeting(audioBase64: string | Blob, signal?: AbortSignal, onNotice?: (notice: string) => void): Promise<MeetingNotes>;
  // The same request with any audio part in place of the WAV.
  summarizeAudio(audio: AudioPart, signal?: AbortSignal, onNotice?: (notice: string) => void): Promise<MeetingNotes>;
  // The resumable upload; `onProgress` hears each whole percent sent.
  uploadAudio(source: UploadSource, onProgress: (percent: number) => void, signal?: AbortSignal): Promise<UploadedFile>;
  // Resolves once the service has processed the file and a request may name it.
  waitUntilActive(file: UploadedFile, signal?: AbortSignal): Promise<void>;
  deleteFile(name: string): Promise<void>;
}

// Long recordings take Gemini minutes to listen to; past this the answer is not coming.
export const kSummarizeTimeoutMs = 10 * 60 * 1000;

export interface SummarizerOptions {
  model?: string;
  // Resolves the API's base address (no trailing slash) for each call.
  baseUrl?: () => Promise<string>;
  timeoutMs?: number;
  // What the user's settings add to the request; none when absent.
  request?: NotesRequestSettings;
  // Waits between upload retries and file polls; resolves early with GeminiCancelledError once
  // `signal` aborts. A timer unless given.
  pause?: (ms: number, signal?: AbortSignal) => Promise<void>;
}

// A chunk that fails on the way or at the service's end is resumed this many times, after
// pauses of 1 s, 2 s and 4 s (the SDK's backoff), before the failure is the upload's.
export const kUploadResumes = 3;
const kFirstResumePauseMs = 1000;
// An uploaded file is asked about after 1 s, then twice as long each time up to 10 s, until it is
// processed; a file not processed after this long in all is given up on.
const kFirstPollPauseMs = 1000;
const kLongestPollPauseMs = 10_000;
export const kProcessingLimitMs = 5 * 60 * 1000;

function timerPause(ms: number, signal?: AbortSignal): Promise<void> {
  return new Promise((resolve, reject) => {
    if (signal?.aborted) return reject(new GeminiCancelledError());
    const cancel = (): void => {
      clearTimeout(timer);
      reject(new GeminiCancelledError());
    };
    const timer = setTimeout(() => {
      signal?.removeEventListener('abort', cancel);
      resolve();
    }, ms);
    signal?.addEventListener('abort', cancel, { once: true });
  });
}

// The native side names the address (a gateway or a test server may replace Google's); a page
// running without the shell, as in a plain browser during development, talks to Google directly.
export async function resolveBaseUrl(): Promise<string> {
  if (!native.isBridgeAvailable()) return kGoogleBaseUrl;
  return native.geminiBaseUrl();
}

// The Files API takes the bytes in pieces of this size (the SDK's), every one but the last a
// whole number of the service's upload granularity (8 MiB, as its upload start answers).
export const kUploadChunkBytes = 8 * 1024 * 1024;

// With logging not allowed, `store` goes where Google's SDK puts it, between the instruction and
// the generation settings; with it allowed, the body is the one without any setting.
export function buildRequestBody(audio: TextAudioPart, settings: NotesRequestSettings = kDefaultNotesRequest): string {
  return buildGenerateContentBody({
    parts: [audio, { text: kUserPrompt }],
    instruction: systemInstruction(settings),
    schema: responseSchema(settings),
    allowRequestLogging: settings.allowRequestLogging,
  });
}

// One user turn, an instruction and a JSON answer of the given schema, in the member order
// Google's SDK writes for `models.generateContent`.
export interface GenerateContentRequest {
  parts: unknown[];
  instruction: string;
  schema: unknown;
  allowRequestLogging: boolean;
}

export function buildGenerateContentBody({ parts, instruction, schema, allowRequestLogging }: GenerateContentRequest): string {
  return JSON.stringify({
    contents: [{ parts, role: 'user' }],
    systemInstruction: { parts: [{ text: instruction }], role: 'user' },
    ...(allowRequestLogging ? {} : { store: false }),
    generationConfig: { responseMimeType: 'application/json', responseSchema: schema },
  });
}

// Stands for the audio while the rest of the body is written; no constant of the request holds it.
const kDataMark = 'corvana-inline-audio';

// The body as a Blob of the text around the audio and the audio's JSON text, byte for byte what
// buildRequestBody writes for the same Base64, without a string of the whole body in the page.
// The audio comes before any text of the user's in the body, so the first mark found is its own.
export function buildRequestBlob(
  mimeType: string,
  dataJson: Blob,
  settings: NotesRequestSettings = kDefaultNotesRequest,
): Blob {
  const text = buildRequestBody({ inlineData: { mimeType, data: kDataMark } }, settings);
  const mark = JSON.stringify(kDataMark);
  const at = text.indexOf(mark);
  return new Blob([text.slice(0, at), dataJson, text.slice(at + mark.length)]);
}

function requestBody(audio: AudioPart, settings: NotesRequestSettings): string | Blob {
  if ('inlineData' in audio && 'dataJson' in audio.inlineData) {
    return buildRequestBlob(audio.inlineData.mimeType, audio.inlineData.dataJson, settings);
  }
  return buildRequestBody(audio as TextAudioPart, settings);
}

export class MeetingSummarizer implements Summarizer {
  private readonly model: string;
  private readonly baseUrl: () => Promise<string>;
  private readonly timeoutMs: number;
  private readonly request: NotesRequestSettings;
  private readonly pause: (ms: number, signal?: AbortSignal) => Promise<void>;

  constructor(
    private readonly apiKey: string,
    options: SummarizerOptions = {},
  ) {
    this.model = options.model ?? kDefaultModel;
    this.baseUrl = options.baseUrl ?? resolveBaseUrl;
    this.timeoutMs = options.timeoutMs ?? kSummarizeTimeoutMs;
    this.request = options.request ?? kDefaultNotesRequest;
    this.pause = options.pause ?? timerPause;
  }

  summarizeMeeting(audioBase64: string | Blob, signal?: AbortSignal, onNotice?: (notice: string) => void): Promise<MeetingNotes> {
    const mimeType = 'audio/wav';
    return this.summarizeAudio(
      typeof audioBase64 === 'string'
        ? { inlineData: { mimeType, data: audioBase64 } }
        : { inlineData: { mimeType, dataJson: audioBase64 } },
      signal,
      onNotice,
    );
  }

  async summarizeAudio(audio: AudioPart, signal?: AbortSignal, onNotice?: (notice: string) => void): Promise<MeetingNotes> {
    const candidate = await this.generate(audio, this.request, signal);
    const text = candidateText(candidate);
    if (!this.request.includeTranscript || !isRecord(candidate) || candidate.finishReason !== 'MAX_TOKENS') {
      return parseNotes(text);
    }
    // The token limit ran out, most likely in the transcript, which comes last: the notes with as
    // much of it as is whole, or else the notes asked for again without it.
    const notes = notesWithCutTranscript(text);
    if (notes !== null) {
      onNotice?.(kTranscriptCutNotice);
      return notes;
    }
    const withoutTranscript = await this.generate(audio, { ...this.request, includeTranscript: false }, signal);
    const retried = parseNotes(candidateText(withoutTranscript));
    onNotice?.(kTranscriptLeftOutNotice);
    return retried;
  }

  // The answer's text for any request body, with the same key, limits and failures as the notes.
  async generateText(requestBody: string, signal?: AbortSignal): Promise<string> {
    return candidateText(await this.post(requestBody, false, signal));
  }

  private generate(audio: AudioPart, request: NotesRequestSettings, signal?: AbortSignal): Promise<unknown> {
    return this.post(requestBody(audio, request), 'inlineData' in audio, signal);
  }

  // `inline`: the body carries the recording itself, so a refusal for its size is the recording's.
  private async post(sent: string | Blob, inline: boolean, signal?: AbortSignal): Promise<unknown> {
    const base = await this.base();
    const { response, body } = await this.send(
      `${base}/${kApiVersion}/models/${this.model}:generateContent`,
      { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: sent },
      signal,
    );
    if (!response.ok) {
      const message = httpFailureMessage(response, body);
      if (response.status === 400 && inline && kPayloadTooLarge.test(message)) {
        throw new GeminiPayloadTooLargeError(message, bodyBytes(sent));
      }
      throw new GeminiApiError(message, response.status);
    }
    const answer = parseJson(body, 'Gemini answered with a body that is not JSON: ');
    const candidate = firstCandidate(answer);
    if (awaitsContinuation(candidate)) throw new GeminiResponseError(kIncompleteMessage);
    // Notes the safety filters stopped fail as any answer without notes does, saying so.
    const reason = blockReason(answer, candidate);
    if (reason !== null) {
      try {
        parseNotes(candidateText(candidate));
      } catch (failure) {
        if (failure instanceof GeminiResponseError) throw new GeminiBlockedError(failure.message, reason);
        throw failure;
      }
    }
    return candidate;
  }

  // 1. start: the size and type go in headers, the session's URL comes back in one;
  // 2. the bytes, a chunk at a time at its offset, the last one also finalizing; a chunk lost on
  //    the way or refused by a failing server is resumed from what the session says it holds;
  // 3. the final answer describes the file.
  async uploadAudio(
    source: UploadSource,
    onProgress: (percent: number) => void,
    signal?: AbortSignal,
  ): Promise<UploadedFile> {
    const base = await this.base();
    const start = await this.send(
      `${base}/upload/${kApiVersion}/files`,
      {
        method: 'POST',
        headers: {
          'Content-Type': 'application/json',
          'X-Goog-Upload-Protocol': 'resumable',
          'X-Goog-Upload-Command': 'start',
          'X-Goog-Upload-Header-Content-Length': String(source.sizeBytes),
          'X-Goog-Upload-Header-Content-Type': source.mimeType,
        },
        body: JSON.stringify({ file: { displayName: source.displayName } }),
      },
      signal,
    );
    if (!start.response.ok) throw new GeminiApiError(httpFailureMessage(start.response, start.body), start.response.status);
    const announced = start.response.headers.get('x-goog-upload-url');
    if (announced === null) throw new GeminiResponseError(kNoUploadUrlMessage);
    const sessionUrl = onOrigin(announced, base);
    onProgress(0);
    let offset = 0;
    let resumes = 0;
    let failure: unknown = null;
    for (;;) {
      if (failure !== null) {
        // eslint-disable-next-line @typescript-eslint/only-throw-error -- the chunk's own failure, rethrown as it was caught
        if (!isResumable(failure) || resumes === kUploadResumes) throw failure;
        await this.pause(kFirstResumePauseMs * 2 ** resumes, signal);
        resumes += 1;
        try {
          const session = await this.querySession(sessionUrl, source.sizeBytes, signal);
          failure = null;
          if ('final' in session) {
            onProgress(100);
            return uploadedFile(parseJson(session.final, kUploadAnswerNotJson));
          }
          offset = session.received;
        } catch (queryFailure) {
          failure = queryFailure;
          continue;
        }
      }
      const piece = await source.readPiece(offset, kUploadChunkBytes);
      if (piece.length < Math.min(kUploadChunkBytes, source.sizeBytes - offset)) {
        throw new UploadReadError(offset, piece.length, source.sizeBytes);
      }
      const last = offset + piece.length >= source.sizeBytes;
      let answer: { response: Response; body: string };
      try {
        answer = await this.send(
          sessionUrl,
          {
            method: 'POST',
            headers: { 'X-Goog-Upload-Command': last ? 'upload, finalize' : 'upload', 'X-Goog-Upload-Offset': String(offset) },
            body: piece,
          },
          signal,
        );
        const { response, body } = answer;
        if (!response.ok) throw new GeminiApiError(httpFailureMessage(response, body), response.status);
      } catch (chunkFailure) {
        failure = chunkFailure;
        continue;
      }
      resumes = 0;
      offset += piece.length;
      onProgress(Math.floor((offset * 100) / Math.max(1, source.sizeBytes)));
      if (!last) continue;
      if (answer.response.headers.get('x-goog-upload-status') !== 'final') throw new GeminiResponseError(kUploadNotFinalMessage);
      return uploadedFile(parseJson(answer.body, kUploadAnswerNotJson));
    }
  }

  // How much of the upload the session holds, or the file when it was finalized already (the
  // answer to the last chunk was lost on its way back).
  private async querySession(
    sessionUrl: string,
    sizeBytes: number,
    signal?: AbortSignal,
  ): Promise<{ received: number } | { final: string }> {
    const query = { method: 'POST', headers: { 'X-Goog-Upload-Command': 'query' } };
    const { response, body } = await this.send(sessionUrl, query, signal);
    if (!response.ok) throw new GeminiApiError(httpFailureMessage(response, body), response.status);
    if (response.headers.get('x-goog-upload-status') === 'final') return { final: body };
    const received = Number(response.headers.get('x-goog-upload-size-received') ?? Number.NaN);
    if (!Number.isSafeInteger(received) || received < 0 || received > sizeBytes) {
      throw new GeminiResponseError(kNoReceivedSizeMessage);
    }
    return { received };
  }

  // A request naming a file still being processed is refused, so the file is asked about until
  // it is ready, failed, or has taken too long.
  async waitUntilActive(file: UploadedFile, signal?: AbortSignal): Promise<void> {
    let state = file.state;
    let failure: unknown = undefined;
    let waited = 0;
    let pauseMs = kFirstPollPauseMs;
    while (state !== undefined && state !== 'ACTIVE' && state !== 'FAILED') {
      if (waited >= kProcessingLimitMs) throw new GeminiResponseError(kProcessingTooLongMessage);
      const wait = Math.min(pauseMs, kProcessingLimitMs - waited);
      await this.pause(wait, signal);
      waited += wait;
      pauseMs = Math.min(2 * pauseMs, kLongestPollPauseMs);
      const base = await this.base();
      const { response, body } = await this.send(`${base}/${kApiVersion}/${file.name}`, { method: 'GET' }, signal);
      if (!response.ok) throw new GeminiApiError(httpFailureMessage(response, body), response.status);
      const answer = parseJson(body, 'Gemini answered about the uploaded recording with a body that is not JSON: ');
      state = isRecord(answer) && typeof answer.state === 'string' ? answer.state : undefined;
      failure = isRecord(answer) ? answer.error : undefined;
    }
    if (state === 'FAILED') {
      const reason = isRecord(failure) && typeof failure.message === 'string' ? failure.message : '';
      throw new GeminiResponseError(`Gemini could not process the uploaded recording${reason === '' ? '' : `: ${reason}`}`);
    }
  }

  async deleteFile(name: string): Promise<void> {
    const base = await this.base();
    const { response, body } = await this.send(`${base}/${kApiVersion}/${name}`, { method: 'DELETE' });
    if (!response.ok) throw new GeminiApiError(httpFailureMessage(response, body), response.status);
  }

  private async base(): Promise<string> {
    return (await this.baseUrl()).replace(/\/+$/, '');
  }

  // One request with the key, the time limit and the caller's signal; the whole answer is read.
  private async send(
    url: string,
    init: { method: string; headers?: Record<string, string>; body?: BodyInit },
    signal?: AbortSignal,
  ): Promise<{ response: Response; body: string }> {
    if (signal?.aborted) throw new GeminiCancelledError();
    // One controller ends the request for either reason; which one fired decides the error.
    const request = new AbortController();
    let timedOut = false;
    const timer = setTimeout(() => {
      timedOut = true;
      request.abort();
    }, this.timeoutMs);
    const cancel = (): void => request.abort();
    signal?.addEventListener('abort', cancel);
    try {
      const response = await fetch(url, {
        ...init,
        headers: { ...init.headers, 'x-goog-api-key': this.apiKey },
        signal: request.signal,
      });
      return { response, body: await response.text() };
    } catch (failure) {
      if (signal?.aborted) throw new GeminiCancelledError();
      if (timedOut) throw new GeminiTimeoutError(this.timeoutMs);
      throw new GeminiConnectionError(connectionFailureText(failure));
    } finally {
      clearTimeout(timer);
      signal?.removeEventListener('abort', cancel);
    }
  }
}

const kNoUploadUrlMessage =
  'Gemini did not say where to upload the recording: its answer has no readable x-goog-upload-url header';
const kUploadNotFinalMessage = 'Gemini did not confirm the end of the upload';
const kUploadAnswerNotJson = 'Gemini answered the upload with a body that is not JSON: ';
const kNoReceivedSizeMessage = 'Gemini did not say how much of the interrupted upload it holds';
const kProcessingTooLongMessage =
  `Gemini did not finish processing the uploaded recording within ${kProcessingLimitMs / 60000} minutes`;

// The session's URL names Google's upload host; behind a gateway the bytes go to the gateway's
// origin instead, with the session's path and query kept, as Google's SDK sends them.
function onOrigin(sessionUrl: string, base: string): string {
  const url = new URL(sessionUrl, base);
  const origin = new URL(base);
  url.protocol = origin.protocol;
  url.host = origin.host;
  return url.toString();
}

// Lost on the way or refused by a failing server: the session may hold some of it, so it is
// asked and the upload goes on. Any other refusal is final.
function isResumable(failure: unknown): boolean {
  return failure instanceof GeminiConnectionError || (failure instanceof GeminiApiError && failure.status >= 500);
}

function bodyBytes(body: string | Blob): number {
  return typeof body === 'string' ? new TextEncoder().encode(body).length : body.size;
}

function uploadedFile(answer: unknown): UploadedFile {
  const file = isRecord(answer) && isRecord(answer.file) ? answer.file : null;
  if (file === null || typeof file.name !== 'string' || typeof file.uri !== 'string') {
    throw new GeminiResponseError('Gemini answered the upload without the file it made');
  }
  return {
    name: file.name,
    uri: file.uri,
    mimeType: typeof file.mimeType === 'string' ? file.mimeType : '',
    ...(typeof file.state === 'string' ? { state: file.state } : {}),
  };
}

// Node's fetch hides the reason in `cause` ("fetch failed"); WebKit's says only "Load failed".
function connectionFailureText(failure: unknown): string {
  if (!(failure instanceof Error)) return String(failure);
  const cause = failure.cause;
  if (cause instanceof Error && cause.message !== '') return cause.message;
  return failure.message;
}

function httpFailureMessage(response: Response, body: string): string {
  if ((response.headers.get('content-type') ?? '').includes('application/json')) {
    try {
      return JSON.stringify(JSON.parse(body));
    } catch {
      // A body labelled JSON that does not parse is reported like any other body below.
    }
  }
  return JSON.stringify({ error: { message: body, code: response.status, status: response.statusText } });
}

// Counts characters by code point, so the cut never splits a surrogate pair.
function excerpt(text: string): string {
  return Array.from(text).slice(0, kParseFailureExcerpt).join('');
}

function parseJson(text: string, failurePrefix: string): unknown {
  try {
    return JSON.parse(text);
  } catch {
    throw new GeminiResponseError(failurePrefix + excerpt(text));
  }
}

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

// Only the first candidate counts; further candidates and safety ratings are not looked at.
function firstCandidate(response: unknown): unknown {
  if (!isRecord(response) || !Array.isArray(response.candidates)) return undefined;
  return response.candidates[0];
}

const kSafetyFinishReasons = new Set(['SAFETY', 'PROHIBITED_CONTENT', 'BLOCKLIST', 'SPII', 'RECITATION']);

// Why the service withheld the answer: the prompt was blocked, or the candidate stopped on a filter.
function blockReason(answer: unknown, candidate: unknown): string | null {
  if (isRecord(answer) && isRecord(answer.promptFeedback) && typeof answer.promptFeedback.blockReason === 'string') {
    return answer.promptFeedback.blockReason;
  }
  if (isRecord(candidate) && typeof candidate.finishReason === 'string' && kSafetyFinishReasons.has(candidate.finishReason)) {
    return candidate.finishReason;
  }
  return null;
}

// A candidate that ends this way holds only part of the answer: the SDK would fetch the rest with a
// follow-up request, which this client does not make. The part may still parse as notes, so it is
// refused before parsing. A token beside any other finish reason asks for nothing more, as the SDK
// reads it.
function awaitsContinuation(candidate: unknown): boolean {
  if (!isRecord(candidate)) return false;
  const hasToken = (candidate.continuationToken ?? null) !== null;
  return candidate.finishReason === 'CONTINUATION' || (hasToken && candidate.finishReason === undefined);
}

// Its text parts in order, thought parts left out.
function candidateText(candidate: unknown): string {
  if (!isRecord(candidate) || !isRecord(candidate.content) || !Array.isArray(candidate.content.parts)) return '';
  let text = '';
  for (const part of candidate.content.parts as unknown[]) {
    if (isRecord(part) && typeof part.text === 'string' && part.thought !== true) text += part.text;
  }
  return text;
}

const kShapeFailurePrefix = 'Gemini response does not have the shape of meeting notes: ';

// The record is handed on exactly as parsed (member order and extra members kept); a value the
// views could not render is refused here instead.
function parseNotes(text: string): MeetingNotes {
  const value = parseJson(text, kParseFailurePrefix);
  const problem = notesShapeProblem(value);
  if (problem !== null) throw new GeminiResponseError(kShapeFailurePrefix + problem);
  return value as MeetingNotes;
}

function shapedNotes(text: string): MeetingNotes | null {
  try {
    const value: unknown = JSON.parse(text);
    return notesShapeProblem(value) === null ? (value as MeetingNotes) : null;
  } catch {
    return null;
  }
}

// How many of the last closing braces are tried as the end of the last whole transcript entry.
const kTranscriptCutAttempts = 64;

// Notes whose text is whole, or whose text was cut inside the transcript: then up to its last whole
// entry, the list and the notes closed after it. Null when the cut lies anywhere else.
function notesWithCutTranscript(text: string): MeetingNotes | null {
  const whole = shapedNotes(text);
  if (whole !== null) return whole;
  let end = text.length;
  for (let attempt = 0; attempt < kTranscriptCutAttempts; attempt += 1) {
    end = text.lastIndexOf('}', end - 1);
    if (end < 0) break;
    const notes = shapedNotes(`${text.slice(0, end + 1)}]}`);
    if (notes !== null && Array.isArray(notes.transcript)) return notes;
  }
  // Cut inside its first entry: the notes with an empty transcript.
  const opening = [...text.matchAll(/"transcript"\s*:\s*\[/g)].at(-1);
  if (opening === undefined) return null;
  const notes = shapedNotes(`${text.slice(0, opening.index + opening[0].length)}]}`);
  return notes !== null && Array.isArray(notes.transcript) ? notes : null;
}
