// How the recorder screen's meters show the levels the native side sends (the peak of each 50 ms
// block, in dBFS). A louder block shows at once; after it the bar sinks at a fixed rate instead of
// jumping down to each quieter block, so that speech reads as steady movement rather than flicker.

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
