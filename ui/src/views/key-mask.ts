const kShownHead = 8;
const kShownTail = 4;

/**
 * The form a stored key takes in the key field before the user starts editing: the head and tail
 * stay recognisable, the middle becomes dots. Keys of twelve characters or fewer repeat characters
 * rather than reveal their length. Counts code points, so no surrogate pair is cut in half.
 */
export function maskKey(key: string): string {
  if (key === '') return '';
  const chars = Array.from(key);
  const head = chars.slice(0, kShownHead).join('');
  const tail = chars.slice(Math.max(0, chars.length - kShownTail)).join('');
  const dots = '•'.repeat(Math.max(0, chars.length - kShownHead - kShownTail));
  return head + dots + tail;
}
