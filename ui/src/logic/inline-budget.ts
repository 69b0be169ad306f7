// How large a request may be sent inline is learned from the service rather than taken from its
// pages: the audio guide says 20 MB, the files guide and the announcement of January 2026 say
// 100 MB. A refused request lowers the budget kept in the settings for every later summary.

import type { GeminiPayloadTooLargeError } from './gemini-client';

// The limits Google's pages name, largest first: a refusal above one of them points to it.
const kDocumentedLimits = [100_000_000, 20_000_000];
// The budget keeps this share of the limit, for the same room to spare as the default budget.
const kBudgetShare = 0.95;

// The budget after the service refused a body of `refused.bodyBytes`: below the limit its answer
// names when that lies below the body (the hard cap it names otherwise lies far above), else
// below the largest documented limit under the body, else half the body. Never above `current`.
export function budgetAfterRefusal(current: number, refused: GeminiPayloadTooLargeError): number {
  const stated = refused.statedLimitBytes;
  const limit =
    stated !== null && stated < refused.bodyBytes
      ? stated
      : (kDocumentedLimits.find((documented) => documented < refused.bodyBytes) ?? refused.bodyBytes / 2);
  return Math.min(current, Math.floor(limit * kBudgetShare));
}

// The bytes of a recording whose Base64 comes as the JSON text of its string.
export async function base64JsonBytes(dataJson: Blob): Promise<number> {
  const length = Math.max(0, dataJson.size - 2);
  const tail = length === 0 ? '' : await dataJson.slice(Math.max(1, dataJson.size - 3), dataJson.size - 1).text();
  const padding = tail.endsWith('==') ? 2 : tail.endsWith('=') ? 1 : 0;
  return (length / 4) * 3 - padding;
}
