import { useEffect, useState } from 'react';
import { readPlatform } from '../logic/desktop';
import type { Platform } from '../logic/native';

/** The platform the shell reports; null until it has answered. */
export function usePlatform(): Platform | null {
  const [platform, setPlatform] = useState<Platform | null>(null);
  useEffect(() => {
    let active = true;
    void readPlatform().then((value) => {
      if (active) setPlatform(value);
    });
    return () => {
      active = false;
    };
  }, []);
  return platform;
}
