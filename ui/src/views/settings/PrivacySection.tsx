import { useId } from 'react';
import type { NotesRequestSettings } from '../../logic/notes-request';
import { SettingsCheckbox } from './SettingsControls';

export interface PrivacySectionProps {
  settings: NotesRequestSettings;
  onChange: (change: Partial<NotesRequestSettings>) => Promise<void>;
}

// What leaves the computer, said where the one choice about it is made.
export function PrivacySection({ settings, onChange }: PrivacySectionProps) {
  const headingId = useId();
  return (
    <section className="cv-settings-section cv-settings-section--privacy" aria-labelledby={headingId}>
      <h2 id={headingId} className="cv-settings-label">
        What leaves your computer
      </h2>
      <SettingsCheckbox
        checked={settings.allowRequestLogging}
        onChange={(allowRequestLogging) => void onChange({ allowRequestLogging })}
      >
        Let Google keep my requests in AI Studio&apos;s logs
      </SettingsCheckbox>
      <div className="cv-settings-info cv-privacy-info">
        <ul className="cv-privacy-list">
          <li>
            Only when you summarize, and only to Google: the recording&apos;s audio, the instruction with what the settings above
            add to it, the model&apos;s name and your API key, in a request header.
          </li>
          <li>
            A recording too long to send in one request is uploaded first; it is deleted as soon as the notes arrive or the
            summary is cancelled or fails, and Google drops it after 48 hours in any case.
          </li>
          <li>
            Only when you ask your meetings in the library, and only to Google: your question and the saved notes of the
            meetings its search shows, never their audio.
          </li>
          <li>
            {settings.allowRequestLogging
              ? 'Google may keep your requests in AI Studio’s logs.'
              : 'Your requests ask Google to keep nothing of them in AI Studio’s logs.'}{' '}
            On the free tier Google may use what you send to improve its products, and people may review it.
          </li>
          <li>Your recordings and notes never leave this computer otherwise.</li>
        </ul>
      </div>
    </section>
  );
}
