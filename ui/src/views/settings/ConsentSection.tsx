import { kConsentMessageLimit, type ConsentSettings } from '../../logic/consent';
import { SettingsCheckbox, SettingsTextArea } from './SettingsControls';
import '../consent.css';

export interface ConsentSectionProps {
  settings: ConsentSettings;
  onChange: (change: Partial<ConsentSettings>) => Promise<void>;
}

export function ConsentSection({ settings, onChange }: ConsentSectionProps) {
  return (
    <section className="cv-settings-section">
      <SettingsTextArea
        label="Consent message"
        value={settings.message}
        limit={kConsentMessageLimit}
        onChange={(message) => void onChange({ message })}
        hint={{
          className: 'cv-consent__help',
          text: (
            <>
              What you send the others in the call to tell them it is recorded. While recording, &quot;Copy Consent
              Message&quot; in the tray&apos;s menu copies it too.
            </>
          ),
        }}
      />
      <SettingsCheckbox checked={!settings.noticeDismissed} onChange={(checked) => void onChange({ noticeDismissed: !checked })}>
        Remind me to tell participants when a recording starts
      </SettingsCheckbox>
    </section>
  );
}
