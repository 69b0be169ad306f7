import { useEffect, useId, useState, type MouseEvent } from 'react';
import { ArrowLeft, Eye, EyeOff } from 'lucide-react';
import { failureText, type KeyKept } from '../logic/controller';
import type { NotesRequestSettings } from '../logic/notes-request';
import { openLink } from '../logic/desktop';
import { listedEntryFor } from '../logic/devices';
import { kDefaultModelLabel } from '../logic/gemini-client';
import { kRecordingFormatLabel } from '../logic/recording-time';
import { maskKey } from './key-mask';
import { NotesRequestSection, PrivacySection } from './NotesRequestSettings';
import { RetentionSection } from './RetentionSettings';
import { ConsentSection } from './ConsentSettings';
import type { ConsentSettings } from '../logic/consent';
import type { RetentionSettings } from '../logic/retention';
import './settings.css';

export interface SettingsViewProps {
  apiKey: string;
  selectedDevice: string | null;
  // The input devices' labels; null while they are being listed.
  inputDevices: string[] | null;
  keySessionOnly: boolean;
  onSave: (key: string) => Promise<KeyKept>;
  onClear: () => Promise<void>;
  onBack: () => void;
  onDeviceChange: (name: string | null) => Promise<void>;
  startAtLogin: boolean | null;
  startAtLoginError: string | null;
  onStartAtLoginChange: (enabled: boolean) => Promise<void>;
  onRefreshStartAtLogin: () => Promise<void>;
  includeSystemAudio: boolean;
  onIncludeSystemAudioChange: (on: boolean) => Promise<void>;
  sendCompressedAudio?: boolean;
  onSendCompressedAudioChange?: (on: boolean) => Promise<void>;
  notesFolder: string | null;
  onChooseNotesFolder: () => Promise<void>;
  onClearNotesFolder: () => Promise<void>;
  notesRequest: NotesRequestSettings;
  onNotesRequestChange: (change: Partial<NotesRequestSettings>) => Promise<void>;
  // The view was opened to set the key: the key field takes the focus.
  focusKey?: boolean;
  retention?: RetentionSettings;
  onRetentionChange?: (settings: RetentionSettings) => Promise<void>;
  consent?: ConsentSettings;
  onConsentChange?: (change: Partial<ConsentSettings>) => Promise<void>;
}

interface Message {
  kind: 'success' | 'error';
  text: string;
}

const kExportLabel = 'Also save notes as Markdown to…';
const kKeyPageUrl = 'https://aistudio.google.com/apikey';
const kKeyPageText = 'aistudio.google.com/apikey';

export function SettingsView(props: SettingsViewProps) {
  const { apiKey, keySessionOnly, selectedDevice, inputDevices, onSave, onClear, onBack, onDeviceChange } = props;
  const { startAtLogin, startAtLoginError, onStartAtLoginChange, onRefreshStartAtLogin } = props;
  const { includeSystemAudio, onIncludeSystemAudioChange } = props;
  const [draftKey, setDraftKey] = useState(apiKey);
  const [keyEditing, setKeyEditing] = useState(false);
  const [keyRevealed, setKeyRevealed] = useState(false);
  const [saving, setSaving] = useState(false);
  const [message, setMessage] = useState<Message | null>(null);
  const [changingStartAtLogin, setChangingStartAtLogin] = useState(false);
  const deviceId = useId();
  const keyId = useId();
  const exportId = useId();

  // The entry may be removed by hand while the window is away; coming back shows what is there now.
  useEffect(() => {
    const refresh = () => void onRefreshStartAtLogin();
    window.addEventListener('focus', refresh);
    return () => window.removeEventListener('focus', refresh);
  }, [onRefreshStartAtLogin]);

  async function changeStartAtLogin(enabled: boolean) {
    setChangingStartAtLogin(true);
    await onStartAtLoginChange(enabled);
    setChangingStartAtLogin(false);
  }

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
  const devices = inputDevices ?? [];
  // A saved device shows as the entry that records from it now, also under its other label once the
  // system's default has changed. One that is not plugged in stays chosen, marked, so that
  // recordings visibly go to it and any other choice, "System Default" included, is a change.
  const listedDevice = selectedDevice === null ? null : listedEntryFor(selectedDevice, devices);
  const missingDevice = selectedDevice !== null && listedDevice === null ? selectedDevice : null;

  return (
    <div className="cv-screen">
      <header className="cv-screen-header cv-settings-header">
        <button type="button" className="cv-icon-button cv-transition" aria-label="Back" onClick={onBack}>
          <ArrowLeft size={16} strokeWidth={2} aria-hidden="true" />
        </button>
        <h1 className="cv-screen-title">Settings</h1>
      </header>

      <div className="cv-settings-body cv-scroll">
        <section className="cv-settings-section cv-settings-section--device">
          <label className="cv-settings-label" htmlFor={deviceId}>
            Audio Input Device
          </label>
          {inputDevices === null ? (
            <div className="cv-device-loading" role="status">
              <span className="cv-ring-spinner cv-ring-spinner--small cv-animate-spin" aria-hidden="true" />
              <span>Detecting devices…</span>
            </div>
          ) : (
            <select
              id={deviceId}
              className="cv-device-select cv-transition"
              value={listedDevice ?? selectedDevice ?? ''}
              onChange={(event) => void onDeviceChange(event.target.value === '' ? null : event.target.value)}
            >
              {devices.length === 0 ? (
                <option value="">No input devices found</option>
              ) : (
                <>
                  <option value="">System Default</option>
                  {devices.map((device, index) => (
                    <option key={index} value={device}>
                      {device}
                    </option>
                  ))}
                </>
              )}
              {missingDevice !== null && <option value={missingDevice}>{`${missingDevice} (unavailable)`}</option>}
            </select>
          )}
          <label className="cv-settings-check">
            <input
              type="checkbox"
              checked={includeSystemAudio}
              onChange={(event) => void onIncludeSystemAudioChange(event.target.checked)}
            />
            <span>Also record computer audio</span>
          </label>
          {props.onSendCompressedAudioChange && (
            <label className="cv-settings-check">
              <input
                type="checkbox"
                checked={props.sendCompressedAudio === true}
                onChange={(event) => void props.onSendCompressedAudioChange?.(event.target.checked)}
              />
              <span>Send compressed audio (faster on slow connections)</span>
            </label>
          )}
        </section>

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
              autoFocus={props.focusKey}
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
          <p className="cv-settings-session-note">
            No keyring is available: the key is used for this session only and never written.
          </p>
        )}
        <section className="cv-settings-section cv-settings-section--session">
          <label className="cv-settings-check">
            <input
              type="checkbox"
              className="cv-settings-checkbox"
              checked={startAtLogin === true}
              disabled={startAtLogin === null || changingStartAtLogin}
              onChange={(event) => void changeStartAtLogin(event.target.checked)}
            />
            <span>Start Corvana when I log in</span>
          </label>
          {startAtLoginError !== null && (
            <p className="cv-settings-message cv-settings-message--error" role="alert">
              {startAtLoginError}
            </p>
          )}
        </section>

        <section className="cv-settings-section cv-settings-section--export" aria-labelledby={exportId}>
          <h2 id={exportId} className="cv-settings-label">
            {kExportLabel}
          </h2>
          <p className="cv-export-folder" title={props.notesFolder ?? undefined}>
            {props.notesFolder ?? 'No folder chosen'}
          </p>
          <div className="cv-key-actions">
            <button
              type="button"
              className="cv-clear-button cv-export-choose cv-transition"
              onClick={() => void props.onChooseNotesFolder()}
            >
              Choose Folder…
            </button>
            {props.notesFolder !== null && (
              <button
                type="button"
                className="cv-clear-button cv-transition"
                aria-label="Stop saving notes as Markdown"
                onClick={() => void props.onClearNotesFolder()}
              >
                Stop
              </button>
            )}
          </div>
        </section>

        <NotesRequestSection settings={props.notesRequest} onChange={props.onNotesRequestChange} />
        <PrivacySection settings={props.notesRequest} onChange={props.onNotesRequestChange} />
        {props.retention && props.onRetentionChange ? (
          <RetentionSection settings={props.retention} onChange={props.onRetentionChange} />
        ) : null}
        {props.consent && props.onConsentChange ? (
          <ConsentSection settings={props.consent} onChange={props.onConsentChange} />
        ) : null}

        <div className="cv-settings-info">
          <p>
            <span className="cv-settings-info__term">Engine:</span> Direct Google AI Studio ({kDefaultModelLabel})
          </p>
          <p className="cv-settings-info__audio">
            <span className="cv-settings-info__term">Audio:</span> {kRecordingFormatLabel}
          </p>
        </div>
      </div>
    </div>
  );
}
