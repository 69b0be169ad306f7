import { useSyncExternalStore } from 'react';
import type { WorkflowController, WorkflowState } from '../logic/controller';
import type { FileDrag } from '../logic/file-drop';
import type { Platform } from '../logic/native';
import { sourceForId } from '../logic/playback';
import { ErrorBoundary } from './ErrorBoundary';
import { NotesView } from './NotesView';
import { RecorderScreen } from './RecorderScreen';
import { SettingsView } from './SettingsView';
import { usePlatform } from './use-platform';
import { useEscapeHides } from './use-escape-hides';
import { useRecordingsBase } from './use-recordings-base';
import { useRecordShortcut } from './use-record-shortcut';

export interface AppProps {
  controller: WorkflowController;
  // Files dragged over the window; without it no drop target shows.
  fileDrag?: FileDrag;
}

const kNoFileDrag: FileDrag = { getOver: () => false, subscribe: () => () => {} };
export const kDropTargetText = 'Drop to import as a recording';

export function App({ controller, fileDrag = kNoFileDrag }: AppProps) {
  const state = useSyncExternalStore(controller.subscribe, controller.getState);
  const dragOver = useSyncExternalStore(fileDrag.subscribe, fileDrag.getOver);
  const platform = usePlatform();
  // On every screen, since a start brings up the recorder screen. The screens show at once: a
  // keyring that takes its time to answer must not keep the user from recording.
  useRecordShortcut(platform, true, controller.toggleRecording);
  useEscapeHides(true);

  return (
    <main className="cv-panel">
      <ErrorBoundary onBackToRecorder={controller.onBack}>
        <Screen state={state} controller={controller} platform={platform} />
      </ErrorBoundary>
      {dragOver && (
        <div className="cv-drop-target" role="status">
          {kDropTargetText}
        </div>
      )}
    </main>
  );
}

interface ScreenProps {
  state: WorkflowState;
  controller: WorkflowController;
  platform: Platform | null;
}

function Screen({ state, controller, platform }: ScreenProps) {
  const recordingsBase = useRecordingsBase();
  if (state.view === 'settings') {
    return (
      <SettingsView
        apiKey={state.apiKey}
        keySessionOnly={state.keySessionOnly}
        selectedDevice={state.selectedDevice}
        onSave={controller.onSave}
        onClear={controller.onClear}
        onBack={controller.onBack}
        onDeviceChange={controller.onDeviceChange}
        startAtLogin={state.startAtLogin}
        startAtLoginError={state.startAtLoginError}
        onStartAtLoginChange={controller.onStartAtLoginChange}
        onRefreshStartAtLogin={controller.refreshStartAtLogin}
        includeSystemAudio={state.includeSystemAudio}
        onIncludeSystemAudioChange={controller.onIncludeSystemAudioChange}
        sendCompressedAudio={state.sendCompressedAudio}
        onSendCompressedAudioChange={controller.onSendCompressedAudioChange}
        notesFolder={state.notesFolder}
        onChooseNotesFolder={controller.chooseNotesFolder}
        onClearNotesFolder={controller.clearNotesFolder}
        notesRequest={state.notesRequest}
        onNotesRequestChange={controller.onNotesRequestChange}
        focusKey={state.focusKeyField}
        retention={state.retention}
        onRetentionChange={controller.onRetentionChange}
        consent={state.consent}
        onConsentChange={controller.onConsentChange}
      />
    );
  }
  if (state.view === 'results' && state.notes !== null) {
    return (
      <NotesView
        notes={state.notes}
        notice={state.notesNotice}
        onNewRecording={controller.onNewRecording}
        source={sourceForId(state.notesId, recordingsBase)}
        onNameSpeaker={(label, name) => void controller.nameSpeaker(label, name)}
      />
    );
  }
  // The recorder screen also stands in for a notes view without notes, so the panel is never empty.
  return <RecorderScreen state={state} controller={controller} platform={platform} />;
}
