import { useEffect } from 'react';
import { hideWindow } from '../logic/desktop';

/**
 * Escape hides the window, as a click on the tray icon does, from every screen while `active`. A
 * control that gives Escape a meaning of its own (a dialog, a search to empty) prevents the default
 * and keeps the window.
 */
export function useEscapeHides(active: boolean): void {
  useEffect(() => {
    if (!active) return;
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.key !== 'Escape' || event.defaultPrevented || event.repeat) return;
      hideWindow();
    };
    window.addEventListener('keydown', onKeyDown);
    return () => window.removeEventListener('keydown', onKeyDown);
  }, [active]);
}
