import { useId } from 'react';
import {
  kExtraInstructionsLimit,
  kMeetingTemplates,
  kNamesAndTermsLimit,
  kNotesLanguages,
  meetingTemplate,
  type MeetingTemplate,
  type NotesRequestSettings,
} from '../logic/notes-request';

export interface NotesRequestSettingsProps {
  settings: NotesRequestSettings;
  onChange: (change: Partial<NotesRequestSettings>) => Promise<void>;
}

// The settings that shape what Gemini is asked; the kind of meeting shows the very paragraph it
// adds, so that nothing is sent the user could not read here first.
export function NotesRequestSection({ settings, onChange }: NotesRequestSettingsProps) {
  const languageId = useId();
  const templateId = useId();
  const templateHelpId = useId();
  const namesId = useId();
  const extraId = useId();
  const extraCountId = useId();
  const guidance = meetingTemplate(settings.meetingTemplate).guidance;

  return (
    <section className="cv-settings-section cv-settings-section--request">
      <label className="cv-settings-label" htmlFor={languageId}>
        Notes language
      </label>
      <select
        id={languageId}
        className="cv-device-select cv-transition"
        value={settings.notesLanguage ?? ''}
        onChange={(event) => void onChange({ notesLanguage: event.target.value === '' ? null : event.target.value })}
      >
        <option value="">Same as the meeting</option>
        {kNotesLanguages.map((language) => (
          <option key={language.code} value={language.code} lang={language.code}>
            {language.ownName}
          </option>
        ))}
      </select>

      <label className="cv-settings-label cv-settings-label--spaced" htmlFor={templateId}>
        Kind of meeting
      </label>
      <select
        id={templateId}
        className="cv-device-select cv-transition"
        value={settings.meetingTemplate}
        aria-describedby={templateHelpId}
        onChange={(event) => void onChange({ meetingTemplate: event.target.value as MeetingTemplate })}
      >
        {kMeetingTemplates.map((template) => (
          <option key={template.id} value={template.id}>
            {template.label}
          </option>
        ))}
      </select>
      <p id={templateHelpId} className="cv-request-help">
        {guidance === '' ? 'Adds nothing to the instruction.' : `Adds to the instruction: “${guidance}”`}
      </p>

      <label className="cv-settings-label cv-settings-label--spaced" htmlFor={namesId}>
        Names and terms
      </label>
      <textarea
        id={namesId}
        className="cv-request-text cv-transition"
        rows={3}
        maxLength={kNamesAndTermsLimit}
        placeholder="One per line: people, products, acronyms"
        spellCheck={false}
        value={settings.namesAndTerms}
        onChange={(event) => void onChange({ namesAndTerms: event.target.value })}
      />

      <label className="cv-settings-label cv-settings-label--spaced" htmlFor={extraId}>
        Extra instructions
      </label>
      <textarea
        id={extraId}
        className="cv-request-text cv-transition"
        rows={3}
        maxLength={kExtraInstructionsLimit}
        placeholder="Anything else Gemini should keep to"
        aria-describedby={extraCountId}
        value={settings.extraInstructions}
        onChange={(event) => void onChange({ extraInstructions: event.target.value })}
      />
      <p id={extraCountId} className="cv-request-help cv-request-count">
        {`${settings.extraInstructions.length} / ${kExtraInstructionsLimit}`}
      </p>

      <label className="cv-settings-check">
        <input
          type="checkbox"
          className="cv-settings-checkbox"
          checked={settings.includeTranscript}
          onChange={(event) => void onChange({ includeTranscript: event.target.checked })}
        />
        <span>Also write a transcript (who said what, and when)</span>
      </label>
    </section>
  );
}

export function PrivacySection({ settings, onChange }: NotesRequestSettingsProps) {
  const headingId = useId();
  return (
    <section className="cv-settings-section cv-settings-section--privacy" aria-labelledby={headingId}>
      <h2 id={headingId} className="cv-settings-label">
        What leaves your computer
      </h2>
      <label className="cv-settings-check">
        <input
          type="checkbox"
          className="cv-settings-checkbox"
          checked={settings.allowRequestLogging}
          onChange={(event) => void onChange({ allowRequestLogging: event.target.checked })}
        />
        <span>Let Google keep my requests in AI Studio&apos;s logs</span>
      </label>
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
