import { useEffect, useState } from 'react';

// How much of `total` to render: `first` at once, and once `all` is asked for, `step` more each
// frame until everything is there, so that no single render holds the page for long.
export function useGrowingCount(total: number, first: number, step: number, all: boolean): number {
  const [shown, setShown] = useState(Math.min(total, first));
  const target = all ? total : Math.min(total, first);

  // A smaller target takes the count down in the same render, before anything more is shown.
  if (shown > target) setShown(target);

  useEffect(() => {
    if (shown >= target) return;
    const frame = window.requestAnimationFrame(() => setShown((count) => Math.min(target, count + step)));
    return () => window.cancelAnimationFrame(frame);
  }, [shown, target, step]);

  return Math.min(shown, target);
}
