import { useId } from 'react';
import { kRetentionDays, type RetentionDays, type RetentionSettings } from '../../logic/retention';
import { SettingsCheckbox } from './SettingsControls';

export interface RetentionSectionProps {
  settings: RetentionSettings;
  onChange: (settings: RetentionSettings) => Promise<void>;
}

function daysFrom(value: string): RetentionDays | null {
  return kRetentionDays.find((days) => String(days) === value) ?? null;
}

export function RetentionSection({ settings, onChange }: RetentionSectionProps) {
  const daysId = useId();
  return (
    <section className="cv-settings-section">
      <label className="cv-settings-label" htmlFor={daysId}>
        Delete recordings after …
      </label>
      <select
        id={daysId}
        className="cv-device-select cv-transition"
        value={settings.days === null ? '' : String(settings.days)}
        onChange={(event) => void onChange({ ...settings, days: daysFrom(event.target.value) })}
      >
        <option value="">Never</option>
        {kRetentionDays.map((days) => (
          <option key={days} value={String(days)}>
            {days} days
          </option>
        ))}
      </select>
      <SettingsCheckbox
        checked={settings.withNotes}
        disabled={settings.days === null}
        onChange={(withNotes) => void onChange({ ...settings, withNotes })}
      >
        and their notes
      </SettingsCheckbox>
    </section>
  );
}
