import { useSyncExternalStore } from 'react';
import type { WorkflowController, WorkflowState } from '../logic/controller';
import type { FileDrag } from '../logic/file-drop';
import { sourceForId } from '../logic/playback';
import { ErrorBoundary } from './ErrorBoundary';
import { NotesView } from './NotesView';
import { RecorderScreen } from './RecorderScreen';
import { SettingsView } from './SettingsView';
import { useEscapeHides } from './use-escape-hides';
import { useRecordingsBase } from './use-recordings-base';
import { useRecordShortcut } from './use-record-shortcut';
import { useScreenState } from './use-screen-state';

export interface AppProps {
  controller: WorkflowController;
  // Files dragged over the window; without it no drop target shows.
  fileDrag?: FileDrag;
}

const kNoFileDrag: FileDrag = { getOver: () => false, subscribe: () => () => {} };
export const kDropTargetText = 'Drop to import as a recording';

export function App({ controller, fileDrag = kNoFileDrag }: AppProps) {
  const state = useScreenState(controller);
  const dragOver = useSyncExternalStore(fileDrag.subscribe, fileDrag.getOver);
  // On every screen, since a start brings up the recorder screen. The screens show at once: a
  // keyring that takes its time to answer must not keep the user from recording.
  useRecordShortcut(state.platform, true, controller.toggleRecording);
  useEscapeHides(true);

  return (
    <main className="cv-panel">
      <ErrorBoundary onBackToRecorder={controller.openRecorder}>
        <Screen state={state} controller={controller} />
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
}

function Screen({ state, controller }: ScreenProps) {
  const recordingsBase = useRecordingsBase();
  if (state.view === 'settings') {
    return (
      <SettingsView
        apiKey={state.apiKey}
        keySessionOnly={state.keySessionOnly}
        selectedDevice={state.selectedDevice}
        inputDevices={state.inputDevices}
        onSave={controller.saveApiKey}
        onClear={controller.clearApiKey}
        onBack={controller.openRecorder}
        onDeviceChange={controller.selectDevice}
        startAtLogin={state.startAtLogin}
        startAtLoginError={state.startAtLoginError}
        onStartAtLoginChange={controller.setStartAtLogin}
        onRefreshStartAtLogin={controller.refreshStartAtLogin}
        includeSystemAudio={state.includeSystemAudio}
        onIncludeSystemAudioChange={controller.setIncludeSystemAudio}
        sendCompressedAudio={state.sendCompressedAudio}
        onSendCompressedAudioChange={controller.setSendCompressedAudio}
        notesFolder={state.notesFolder}
        onChooseNotesFolder={controller.chooseNotesFolder}
        onClearNotesFolder={controller.clearNotesFolder}
        notesRequest={state.notesRequest}
        onNotesRequestChange={controller.changeNotesRequest}
        focusKey={state.focusKeyField}
        retention={state.retention}
        onRetentionChange={controller.setRetention}
        consent={state.consent}
        onConsentChange={controller.changeConsent}
      />
    );
  }
  if (state.view === 'results' && state.notes !== null) {
    return (
      <NotesView
        notes={state.notes}
        notice={state.notesNotice}
        onNewRecording={controller.closeNotes}
        source={sourceForId(state.notesId, recordingsBase)}
        onNameSpeaker={(label, name) => void controller.nameSpeaker(label, name)}
      />
    );
  }
  // The recorder screen also stands in for a notes view without notes, so the panel is never empty.
  return <RecorderScreen state={state} controller={controller} platform={state.platform} />;
}
