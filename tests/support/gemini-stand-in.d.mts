import type { IncomingHttpHeaders } from 'node:http';

export declare const kInlineLimitBytes: number;
export declare const kUploadGranularity: number;

export interface ReceivedRequest {
  method: string;
  url: string;
  headers: IncomingHttpHeaders;
  // Empty for an upload chunk, whose bytes go to its file.
  body: string;
  bodyBytes: number;
  // When the body's last byte arrived: performance.timeOrigin + performance.now().
  receivedAt: number;
}

export interface StandInFile {
  name: string;
  uri: string;
  mimeType: string;
  sizeBytes: string;
  displayName?: string;
  createTime: string;
  updateTime: string;
  expirationTime: string;
  sha256Hash: string;
  source: string;
}

// A file the resumable upload completed, as the service describes it, with what was received.
export interface UploadedFile {
  file: StandInFile;
  // The received bytes' SHA-256 in hexadecimal.
  sha256: string;
  // The received bytes, kept only by a stand-in made with keepUploadedBytes.
  bytes: Buffer | null;
  deleted: boolean;
}

export type UploadStep = 'chunk' | 'finalize';

// How the next upload requests of a kind fail: `times` of them (one unless given), each with a 503,
// or, with `keepBytes`, each storing that many bytes of its chunk and then dropping the connection.
export interface UploadFailure {
  times?: number;
  keepBytes?: number | null;
}

// PROCESSING for the first `polls` reads of a file (its upload's answer included), then ACTIVE,
// or FAILED when `fails`.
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

export interface TranscriptTurn {
  start: string;
  speaker: string;
  text: string;
}

export declare function jsonAnswer(value: unknown, status?: number): Answer;
export declare function jsonErrorAnswer(status: number, error: Record<string, unknown>): Answer;
export declare function textErrorAnswer(status: number, text: string): Answer;
export declare function partsAnswer(parts: unknown[]): Answer;
export declare function notesAnswer(notes: Record<string, unknown>, delayMs?: number): Answer;
export declare function questionAnswer(answer: string, meetings: string[]): Answer;
export declare function standInTranscript(notes: Record<string, unknown>): TranscriptTurn[];

export interface GeminiStandInOptions {
  keepUploadedBytes?: boolean;
  rateMbps?: number | null;
}

export declare class GeminiStandIn {
  constructor(options?: GeminiStandInOptions);
  readonly requests: ReceivedRequest[];
  answer: Answer | null;
  nextAnswers: Answer[];
  inlineLimitBytes: number;
  exposeUploadHeaders: boolean;
  readonly files: Map<string, UploadedFile>;
  processing: Processing | null;
  uploadOrigin: string | null;
  // Request bodies are read at this rate, as over a link of that speed; as they come while null.
  rateMbps: number | null;
  readonly refusedMimeTypes: Set<string>;
  readonly baseUrl: string;
  readonly generateCalls: ReceivedRequest[];
  start(): Promise<this>;
  reply(...answers: Answer[]): void;
  replyByDefault(answer: Answer | null): void;
  waitForGenerateCalls(count: number, timeoutMs?: number): Promise<ReceivedRequest[]>;
  failNext(step: UploadStep, failure?: UploadFailure): void;
  close(): Promise<void>;
}

// The page's unit tests compare what was uploaded, so their stand-in keeps the bytes.
export interface GeminiTestServer extends GeminiStandIn {
  readonly files: Map<string, UploadedFile & { bytes: Buffer }>;
}

export declare function startGeminiTestServer(): Promise<GeminiTestServer>;
