import { useId } from 'react';
import { kConsentMessageLimit, type ConsentSettings } from '../logic/consent';
import './consent.css';

export interface ConsentSectionProps {
  settings: ConsentSettings;
  onChange: (change: Partial<ConsentSettings>) => Promise<void>;
}

export function ConsentSection({ settings, onChange }: ConsentSectionProps) {
  const messageId = useId();
  const helpId = useId();
  return (
    <section className="cv-settings-section">
      <label className="cv-settings-label" htmlFor={messageId}>
        Consent message
      </label>
      <textarea
        id={messageId}
        className="cv-consent__message cv-transition"
        rows={3}
        maxLength={kConsentMessageLimit}
        aria-describedby={helpId}
        value={settings.message}
        onChange={(event) => void onChange({ message: event.target.value })}
      />
      <p id={helpId} className="cv-consent__help">
        What you send the others in the call to tell them it is recorded. While recording, &quot;Copy Consent
        Message&quot; in the tray&apos;s menu copies it too.
      </p>
      <label className="cv-settings-check">
        <input
          type="checkbox"
          className="cv-settings-checkbox"
          checked={!settings.noticeDismissed}
          onChange={(event) => void onChange({ noticeDismissed: !event.target.checked })}
        />
        <span>Remind me to tell participants when a recording starts</span>
      </label>
    </section>
  );
}
