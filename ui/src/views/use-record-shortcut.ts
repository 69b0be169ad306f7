import { useEffect } from 'react';
import type { Platform } from '../logic/native';

/**
 * Ctrl+Shift+R (⌘⇧R on macOS) as a key event test, so the bound keys and the key caps agree: the
 * key that types "r" in the user's layout (Dvorak, AZERTY, …). A layout that types no Latin
 * letters (Cyrillic, Greek, …) falls back to the key where a US keyboard has its R.
 */
export function isRecordShortcut(event: KeyboardEvent, platform: Platform): boolean {
  const command = platform === 'macos' ? event.metaKey && !event.ctrlKey : event.ctrlKey && !event.metaKey;
  const latin = /^[a-z]$/i.test(event.key);
  const isR = latin ? event.key.toLowerCase() === 'r' : event.code === 'KeyR';
  return command && event.shiftKey && !event.altKey && isR;
}

/**
 * Binds the record shortcut to the page while `active`. The page only sees keys while the window
 * has focus, which is exactly the scope the hint promises; nothing is registered with the desktop.
 */
export function useRecordShortcut(
  platform: Platform | null,
  active: boolean,
  toggleRecording: () => Promise<void>,
): void {
  useEffect(() => {
    if (!platform || !active) return;
    const onKeyDown = (event: KeyboardEvent) => {
      if (!isRecordShortcut(event, platform)) return;
      // The same keys would otherwise reach the web view as a forced reload.
      event.preventDefault();
      if (event.repeat) return;
      void toggleRecording();
    };
    window.addEventListener('keydown', onKeyDown);
    return () => window.removeEventListener('keydown', onKeyDown);
  }, [platform, active, toggleRecording]);
}
