// What the views ask of the desktop around the page: moving and maximizing the window, opening a
// link in the browser, the input devices and the platform. A failure is logged here; the view has
// nothing to show for it.

import { getInputDevices, getPlatform, hideWindow as hide, openUrl, startDragging, toggleMaximize, type Platform } from './native';

/** Starts moving the window with the pointer that is pressed now. */
export function dragWindow(): void {
  startDragging().catch((error: unknown) => console.error('Failed to start window drag:', error));
}

/** Hides the window as the tray icon's click does; the page and a running recording go on. */
export function hideWindow(): void {
  hide().catch((error: unknown) => console.error('Failed to hide the window:', error));
}

export function toggleWindowMaximized(): void {
  toggleMaximize().catch((error: unknown) => console.error('Failed to toggle maximize:', error));
}

/** Opens `url` in the desktop's browser. */
export function openLink(url: string): void {
  openUrl(url).catch((error: unknown) => console.error('Failed to open link:', error));
}

/** The input devices' labels; none when they cannot be listed. */
export async function listInputDevices(): Promise<string[]> {
  try {
    return await getInputDevices();
  } catch (error) {
    console.error('Failed to list input devices:', error);
    return [];
  }
}

/** The platform the shell reports; null when it cannot be read. */
export async function readPlatform(): Promise<Platform | null> {
  try {
    return await getPlatform();
  } catch (error) {
    console.error('Failed to read the platform:', error);
    return null;
  }
}
