// One plain sentence for each failure a person can do something about: what went wrong and what to
// do. The failure's own text stays with it, as the details, for whoever needs them.

import { GeminiApiError, GeminiBlockedError, GeminiConnectionError } from './gemini-client';

export const kSentences = {
  invalidKey: 'Gemini rejected the API key — check it in Settings',
  keyNotAllowed: 'This API key may not use Gemini — check the key and its project in Google AI Studio',
  quota: "Gemini's quota or rate limit is used up — wait a minute and retry, or check your plan in Google AI Studio",
  model: 'The Gemini model is not available: it was not found or has been retired — update Corvana',
  tooLarge: 'The recording is too large for Gemini in one request — try a shorter recording',
  unavailable: 'Gemini is unavailable right now — retry in a few minutes',
  blocked: "Gemini's safety filters declined to summarize this recording — a retry will likely be declined too",
  offline: 'Corvana could not reach Gemini — check the internet connection and retry',
  unreadableNotes: 'These saved notes cannot be read — Transcribe the recording to make them again',
} as const;

interface ServiceError {
  code: number | null;
  status: string;
  message: string;
  reasons: string[];
}

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

// The service's error envelope, {"error": {code, message, status, details}}, as the client passes
// it on in its message; null for any other text.
function serviceError(message: string): ServiceError | null {
  let value: unknown;
  try {
    value = JSON.parse(message);
  } catch {
    return null;
  }
  if (!isRecord(value) || !isRecord(value.error)) return null;
  const { code, status, message: text, details } = value.error;
  const reasons = Array.isArray(details)
    ? details.flatMap((detail) => (isRecord(detail) && typeof detail.reason === 'string' ? [detail.reason] : []))
    : [];
  return {
    code: typeof code === 'number' ? code : null,
    status: typeof status === 'string' ? status : '',
    message: typeof text === 'string' ? text : '',
    reasons,
  };
}

function sentenceForService(status: number, error: ServiceError | null): string | null {
  const text = error?.message.toLowerCase() ?? '';
  const code = error?.code ?? status;
  if (error?.reasons.includes('API_KEY_INVALID') || /api key (not valid|not found|expired|invalid)/.test(text)) {
    return kSentences.invalidKey;
  }
  if (code === 401 || error?.status === 'UNAUTHENTICATED') return kSentences.invalidKey;
  if (code === 403 || error?.status === 'PERMISSION_DENIED') return kSentences.keyNotAllowed;
  if (code === 429 || error?.status === 'RESOURCE_EXHAUSTED') return kSentences.quota;
  if (code === 413 || /too large|exceeds the maximum|payload size|request entity/.test(text)) return kSentences.tooLarge;
  if (code === 404 || error?.status === 'NOT_FOUND') return kSentences.model;
  if (code >= 500 || ['UNAVAILABLE', 'INTERNAL', 'DEADLINE_EXCEEDED'].includes(error?.status ?? '')) {
    return kSentences.unavailable;
  }
  return null;
}

/**
 * The plain sentence for a failure of the summary, or null where its own text is the one to show
 * (the native side's texts, the missing key, a cancel, an answer that is not notes).
 */
export function failureSentence(failure: unknown): string | null {
  if (failure instanceof GeminiBlockedError) return kSentences.blocked;
  if (failure instanceof GeminiConnectionError) return kSentences.offline;
  if (failure instanceof GeminiApiError) return sentenceForService(failure.status, serviceError(failure.message));
  return null;
}
