// The controls the settings' sections share: a checkbox with its words, and a labelled text field
// of several lines with an optional hint below it.
import { useId, type ReactNode } from 'react';

export interface SettingsCheckboxProps {
  checked: boolean;
  disabled?: boolean;
  onChange: (checked: boolean) => void;
  children: ReactNode;
}

export function SettingsCheckbox({ checked, disabled, onChange, children }: SettingsCheckboxProps) {
  return (
    <label className="cv-settings-check">
      <input
        type="checkbox"
        className="cv-settings-checkbox"
        checked={checked}
        disabled={disabled}
        onChange={(event) => onChange(event.target.checked)}
      />
      <span>{children}</span>
    </label>
  );
}

export interface SettingsTextAreaProps {
  label: string;
  value: string;
  limit: number;
  onChange: (value: string) => void;
  // Set apart from a field above it in the same section.
  spaced?: boolean;
  placeholder?: string;
  spellCheck?: boolean;
  hint?: { className: string; text: ReactNode };
}

export function SettingsTextArea({ label, value, limit, onChange, spaced, placeholder, spellCheck, hint }: SettingsTextAreaProps) {
  const fieldId = useId();
  const hintId = useId();
  return (
    <>
      <label className={spaced ? 'cv-settings-label cv-settings-label--spaced' : 'cv-settings-label'} htmlFor={fieldId}>
        {label}
      </label>
      <textarea
        id={fieldId}
        className="cv-text-area cv-transition"
        rows={3}
        maxLength={limit}
        placeholder={placeholder}
        spellCheck={spellCheck}
        aria-describedby={hint === undefined ? undefined : hintId}
        value={value}
        onChange={(event) => onChange(event.target.value)}
      />
      {hint !== undefined && (
        <p id={hintId} className={hint.className}>
          {hint.text}
        </p>
      )}
    </>
  );
}
