import type { Platform } from '../logic/native';

export interface KeyHintProps {
  platform: Platform;
}

export function KeyHint({ platform }: KeyHintProps) {
  const command = platform === 'macos' ? '⌘' : 'Ctrl';
  const spoken = platform === 'macos' ? 'Command+Shift+R' : 'Ctrl+Shift+R';
  return (
    <div className="cv-key-hint" role="note" aria-label={`Shortcut: ${spoken} starts or stops recording`}>
      {[command, '⇧', 'R'].map((cap) => (
        <kbd key={cap} className="cv-key-cap" aria-hidden="true">
          {cap}
        </kbd>
      ))}
    </div>
  );
}
