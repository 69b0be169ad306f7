import { useEffect, useState } from 'react';
import { SettingsCheckbox } from './SettingsControls';

export interface LoginStartSectionProps {
  startAtLogin: boolean | null;
  startAtLoginError: string | null;
  onStartAtLoginChange: (enabled: boolean) => Promise<void>;
  onRefreshStartAtLogin: () => Promise<void>;
}

export function LoginStartSection({ startAtLogin, startAtLoginError, onStartAtLoginChange, onRefreshStartAtLogin }: LoginStartSectionProps) {
  const [changing, setChanging] = useState(false);

  // The entry may be removed by hand while the window is away; coming back shows what is there now.
  useEffect(() => {
    const refresh = () => void onRefreshStartAtLogin();
    window.addEventListener('focus', refresh);
    return () => window.removeEventListener('focus', refresh);
  }, [onRefreshStartAtLogin]);

  async function change(enabled: boolean) {
    setChanging(true);
    await onStartAtLoginChange(enabled);
    setChanging(false);
  }

  return (
    <section className="cv-settings-section cv-settings-section--session">
      <SettingsCheckbox checked={startAtLogin === true} disabled={startAtLogin === null || changing} onChange={(on) => void change(on)}>
        Start Corvana when I log in
      </SettingsCheckbox>
      {startAtLoginError !== null && (
        <p className="cv-settings-message cv-settings-message--error" role="alert">
          {startAtLoginError}
        </p>
      )}
    </section>
  );
}
