import { useId, useState, type MouseEvent } from 'react';
import { Eye, EyeOff } from 'lucide-react';
import { failureText, type KeyKept } from '../../logic/controller';
import { openLink } from '../../logic/desktop';
import { maskKey } from '../key-mask';

export interface ApiKeySectionProps {
  apiKey: string;
  keySessionOnly: boolean;
  onSave: (key: string) => Promise<KeyKept>;
  onClear: () => Promise<void>;
  // The view was opened to set the key: the key field takes the focus.
  focusKey?: boolean;
}

interface Message {
  kind: 'success' | 'error';
  text: string;
}

const kKeyPageUrl = 'https://aistudio.google.com/apikey';
const kKeyPageText = 'aistudio.google.com/apikey';

// The key field, shown masked until edited or revealed, with what became of the last save or clear.
export function ApiKeySection({ apiKey, keySessionOnly, onSave, onClear, focusKey }: ApiKeySectionProps) {
  const [draftKey, setDraftKey] = useState(apiKey);
  const [keyEditing, setKeyEditing] = useState(false);
  const [keyRevealed, setKeyRevealed] = useState(false);
  const [saving, setSaving] = useState(false);
  const [message, setMessage] = useState<Message | null>(null);
  const keyId = useId();

  async function save() {
    const key = draftKey.trim();
    if (key === '') return;
    setSaving(true);
    setMessage(null);
    try {
      const kept = await onSave(key);
      setMessage({
        kind: 'success',
        text: kept === 'stored' ? 'API key saved successfully' : 'API key kept for this session',
      });
    } catch (failure) {
      setMessage({ kind: 'error', text: `Failed to save API key: ${failureText(failure)}` });
    }
    setSaving(false);
  }

  // "API key removed" only once it is gone; otherwise the reason, and the key stays as it was.
  async function clear() {
    setMessage(null);
    try {
      await onClear();
    } catch (failure) {
      setMessage({ kind: 'error', text: `Failed to remove API key: ${failureText(failure)}` });
      return;
    }
    setDraftKey('');
    setMessage({ kind: 'success', text: 'API key removed' });
  }

  function openKeyPage(event: MouseEvent<HTMLAnchorElement>) {
    event.preventDefault();
    openLink(kKeyPageUrl);
  }

  const saveDisabled = saving || draftKey.trim() === '';

  return (
    <>
      <section className="cv-settings-section cv-settings-section--key">
        <label className="cv-settings-label" htmlFor={keyId}>
          Personal Gemini API Key (Required)
        </label>
        <div className="cv-key-field">
          <input
            id={keyId}
            className="cv-key-input cv-transition"
            type={keyRevealed ? 'text' : 'password'}
            value={keyEditing ? draftKey : maskKey(draftKey)}
            placeholder="AIzaSy..."
            aria-required="true"
            autoComplete="off"
            autoCapitalize="off"
            autoCorrect="off"
            spellCheck={false}
            autoFocus={focusKey}
            onFocus={() => setKeyEditing(true)}
            onKeyDown={(event) => {
              if (event.key === 'Enter' && !saveDisabled) void save();
            }}
            onChange={(event) => {
              setKeyEditing(true);
              setDraftKey(event.target.value);
            }}
          />
          <button
            type="button"
            className="cv-key-reveal cv-icon-button cv-transition"
            aria-label={keyRevealed ? 'Hide API key' : 'Show API key'}
            aria-pressed={keyRevealed}
            onClick={() => {
              setKeyRevealed(!keyRevealed);
              setKeyEditing(true);
            }}
          >
            {keyRevealed ? <EyeOff size={14} aria-hidden="true" /> : <Eye size={14} aria-hidden="true" />}
          </button>
        </div>
        <p className="cv-key-help">
          Get your free key from{' '}
          <a className="cv-link" href={kKeyPageUrl} target="_blank" rel="noreferrer" onClick={openKeyPage}>
            {kKeyPageText}
          </a>
          . Stored locally on this device only.
        </p>
        <div className="cv-key-actions">
          <button
            type="button"
            className="cv-primary-button cv-transition cv-save-button"
            disabled={saveDisabled}
            onClick={() => void save()}
          >
            {saving ? 'Saving…' : 'Save Key'}
          </button>
          {apiKey !== '' && (
            <button type="button" className="cv-clear-button cv-transition" onClick={() => void clear()}>
              Clear
            </button>
          )}
        </div>
      </section>

      {message && (
        <p className={`cv-settings-message cv-settings-message--${message.kind}`} role="status">
          {message.text}
        </p>
      )}

      {keySessionOnly && (
        <p className="cv-settings-session-note">No keyring is available: the key is used for this session only and never written.</p>
      )}
    </>
  );
}
