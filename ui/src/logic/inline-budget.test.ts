import { describe, expect, test } from 'vitest';
import { GeminiPayloadTooLargeError } from './gemini-client';
import { base64JsonBytes, budgetAfterRefusal } from './inline-budget';

function refusal(bodyBytes: number, stated?: number): GeminiPayloadTooLargeError {
  const limit = stated === undefined ? '' : `: ${stated} bytes`;
  const message = JSON.stringify({
    error: { code: 400, message: `Request payload size exceeds the limit${limit}.`, status: 'INVALID_ARGUMENT' },
  });
  return new GeminiPayloadTooLargeError(message, bodyBytes);
}

describe('the budget after a refusal', () => {
  test.each([
    { name: 'a stated limit below the body', current: 95_000_000, refused: refusal(95_000_000, 50_000_000), budget: 47_500_000 },
    { name: 'the hard cap stated above the body: the 20 MB of the audio guide', current: 95_000_000, refused: refusal(95_000_000, 314_572_800), budget: 19_000_000 },
    { name: 'no limit stated, a body over 100 MB', current: 120_000_000, refused: refusal(110_000_000), budget: 95_000_000 },
    { name: 'no limit stated, a body between the documented limits', current: 95_000_000, refused: refusal(60_000_000), budget: 19_000_000 },
    { name: 'a body under both documented limits', current: 95_000_000, refused: refusal(18_000_000), budget: 8_550_000 },
    { name: 'a budget already lower than the limit found', current: 10_000_000, refused: refusal(95_000_000), budget: 10_000_000 },
  ])('$name', ({ current, refused, budget }) => {
    expect(budgetAfterRefusal(current, refused)).toBe(budget);
  });

  test('the stated limit is read from the service’s answer, and is absent when it names none', () => {
    expect(refusal(10, 1000).statedLimitBytes).toBe(1000);
    expect(refusal(10).statedLimitBytes).toBeNull();
  });
});

describe('the bytes behind the JSON text of a Base64 string', () => {
  test.each([0, 1, 2, 3, 4, 5, 30_001])('%i bytes', async (size) => {
    const bytes = Buffer.alloc(size, 7);
    await expect(base64JsonBytes(new Blob([JSON.stringify(bytes.toString('base64'))]))).resolves.toBe(size);
  });
});
