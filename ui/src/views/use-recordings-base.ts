import { useEffect, useState } from 'react';
import { recordingsBase } from '../logic/playback';

// Where recordings play from; null until the shell has said, or when it serves none.
export function useRecordingsBase(): string | null {
  const [base, setBase] = useState<string | null>(null);
  useEffect(() => {
    let current = true;
    void recordingsBase().then((found) => current && setBase(found));
    return () => {
      current = false;
    };
  }, []);
  return base;
}
