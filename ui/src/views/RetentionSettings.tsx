import { useId } from 'react';
import { kRetentionDays, type RetentionDays, type RetentionSettings } from '../logic/retention';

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
      <label className="cv-settings-check">
        <input
          type="checkbox"
          className="cv-settings-checkbox"
          checked={settings.withNotes}
          disabled={settings.days === null}
          onChange={(event) => void onChange({ ...settings, withNotes: event.target.checked })}
        />
        <span>and their notes</span>
      </label>
    </section>
  );
}
