import { useEffect, useState } from 'react';
import { getPlatform, type Platform } from '../logic/native';

/** The platform the shell reports; null until it has answered. */
export function usePlatform(): Platform | null {
  const [platform, setPlatform] = useState<Platform | null>(null);
  useEffect(() => {
    let active = true;
    getPlatform().then(
      (value) => {
        if (active) setPlatform(value);
      },
      (error: unknown) => {
        console.error('Failed to read the platform:', error);
      },
    );
    return () => {
      active = false;
    };
  }, []);
  return platform;
}
