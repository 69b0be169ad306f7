import { useId } from 'react';
import {
  kExtraInstructionsLimit,
  kMeetingTemplates,
  kNamesAndTermsLimit,
  kNotesLanguages,
  meetingTemplate,
  type MeetingTemplate,
  type NotesRequestSettings,
} from '../../logic/notes-request';
import { SettingsCheckbox, SettingsTextArea } from './SettingsControls';

export interface NotesRequestSectionProps {
  settings: NotesRequestSettings;
  onChange: (change: Partial<NotesRequestSettings>) => Promise<void>;
}

// The settings that shape what Gemini is asked; the kind of meeting shows the very paragraph it
// adds, so that nothing is sent the user could not read here first.
export function NotesRequestSection({ settings, onChange }: NotesRequestSectionProps) {
  const languageId = useId();
  const templateId = useId();
  const templateHelpId = useId();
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

      <SettingsTextArea
        label="Names and terms"
        spaced
        value={settings.namesAndTerms}
        limit={kNamesAndTermsLimit}
        placeholder="One per line: people, products, acronyms"
        spellCheck={false}
        onChange={(namesAndTerms) => void onChange({ namesAndTerms })}
      />

      <SettingsTextArea
        label="Extra instructions"
        spaced
        value={settings.extraInstructions}
        limit={kExtraInstructionsLimit}
        placeholder="Anything else Gemini should keep to"
        onChange={(extraInstructions) => void onChange({ extraInstructions })}
        hint={{ className: 'cv-request-help cv-request-count', text: `${settings.extraInstructions.length} / ${kExtraInstructionsLimit}` }}
      />

      <SettingsCheckbox checked={settings.includeTranscript} onChange={(includeTranscript) => void onChange({ includeTranscript })}>
        Also write a transcript (who said what, and when)
      </SettingsCheckbox>
    </section>
  );
}
