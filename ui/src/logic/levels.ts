// How the recorder screen's meters show the levels the native side sends (the peak of each 50 ms
// block, in dBFS). A louder block shows at once; after it the bar sinks at a fixed rate instead of
// jumping down to each quieter block, so that speech reads as steady movement rather than flicker.
import type { WorkflowState } from './controller';

// The bottom of the meters' scale: anything quieter shows an empty bar. Speech into a working
// microphone peaks well above it; below it lies the hiss of an idle input.
export const kMeterFloorDbfs = -60;
export const kFalloffDbPerSecond = 20;

// What a meter shows `elapsedMs` after it showed `shown`, when a block peaking at `incoming` arrives.
export function fallOff(shown: number, elapsedMs: number, incoming: number): number {
  const fallen = shown - (kFalloffDbPerSecond * Math.max(0, elapsedMs)) / 1000;
  return Math.max(incoming, fallen);
}

// How much of the bar a level fills, from 0 (the floor or below) to 1 (full scale).
export function meterFraction(dbfs: number): number {
  if (!Number.isFinite(dbfs)) return 0;
  return Math.min(1, Math.max(0, (dbfs - kMeterFloorDbfs) / -kMeterFloorDbfs));
}

// How finely a bar's length is told apart: a thousandth of its track, a fifth of a pixel at the
// meters' width.
const kBarSteps = 1000;

/**
 * What a meter draws for `dbfs` (null: a source not recorded), as a key: two levels with the same
 * key draw the same bar and read the same value, so the second need not be drawn.
 */
export function meterLook(dbfs: number | null): string {
  if (dbfs === null) return 'not recorded';
  const shown = Math.round(Math.min(0, Math.max(kMeterFloorDbfs, dbfs)));
  return `${shown} dB ${Math.round(meterFraction(dbfs) * kBarSteps)}`;
}

/**
 * Whether two states differ in their meters' levels alone: the levels change twenty times a second,
 * and drawing the whole screen again for each would cost more than the meters themselves.
 */
export function differOnlyInLevels(a: WorkflowState, b: WorkflowState): boolean {
  for (const key of Object.keys(b) as (keyof WorkflowState)[]) {
    if (key !== 'levels' && a[key] !== b[key]) return false;
  }
  return Object.keys(a).length === Object.keys(b).length;
}
