import { ArrowLeft } from 'lucide-react';
import type { KeyKept } from '../logic/controller';
import type { ConsentSettings } from '../logic/consent';
import type { NotesRequestSettings } from '../logic/notes-request';
import type { RetentionSettings } from '../logic/retention';
import { ApiKeySection } from './settings/ApiKeySection';
import { ConsentSection } from './settings/ConsentSection';
import { DeviceSection } from './settings/DeviceSection';
import { EngineInfo } from './settings/EngineInfo';
import { LoginStartSection } from './settings/LoginStartSection';
import { NotesFolderSection } from './settings/NotesFolderSection';
import { NotesRequestSection } from './settings/NotesRequestSection';
import { PrivacySection } from './settings/PrivacySection';
import { RetentionSection } from './settings/RetentionSection';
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

export function SettingsView(props: SettingsViewProps) {
  return (
    <div className="cv-screen">
      <header className="cv-screen-header cv-settings-header">
        <button type="button" className="cv-icon-button cv-transition" aria-label="Back" onClick={props.onBack}>
          <ArrowLeft size={16} strokeWidth={2} aria-hidden="true" />
        </button>
        <h1 className="cv-screen-title">Settings</h1>
      </header>

      <div className="cv-settings-body cv-scroll">
        <DeviceSection
          selectedDevice={props.selectedDevice}
          inputDevices={props.inputDevices}
          onDeviceChange={props.onDeviceChange}
          includeSystemAudio={props.includeSystemAudio}
          onIncludeSystemAudioChange={props.onIncludeSystemAudioChange}
          sendCompressedAudio={props.sendCompressedAudio}
          onSendCompressedAudioChange={props.onSendCompressedAudioChange}
        />
        <ApiKeySection
          apiKey={props.apiKey}
          keySessionOnly={props.keySessionOnly}
          onSave={props.onSave}
          onClear={props.onClear}
          focusKey={props.focusKey}
        />
        <LoginStartSection
          startAtLogin={props.startAtLogin}
          startAtLoginError={props.startAtLoginError}
          onStartAtLoginChange={props.onStartAtLoginChange}
          onRefreshStartAtLogin={props.onRefreshStartAtLogin}
        />
        <NotesFolderSection
          notesFolder={props.notesFolder}
          onChooseNotesFolder={props.onChooseNotesFolder}
          onClearNotesFolder={props.onClearNotesFolder}
        />
        <NotesRequestSection settings={props.notesRequest} onChange={props.onNotesRequestChange} />
        <PrivacySection settings={props.notesRequest} onChange={props.onNotesRequestChange} />
        {props.retention && props.onRetentionChange ? (
          <RetentionSection settings={props.retention} onChange={props.onRetentionChange} />
        ) : null}
        {props.consent && props.onConsentChange ? (
          <ConsentSection settings={props.consent} onChange={props.onConsentChange} />
        ) : null}
        <EngineInfo />
      </div>
    </div>
  );
}
