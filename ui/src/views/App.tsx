import { useSyncExternalStore } from 'react';
import type { WorkflowController } from '../logic/controller';
import { NotesView } from './NotesView';
import { RecorderScreen } from './RecorderScreen';
import { SettingsView } from './SettingsView';
import { usePlatform } from './use-platform';
import { useRecordShortcut } from './use-record-shortcut';

export interface AppProps {
  controller: WorkflowController;
}

export function App({ controller }: AppProps) {
  const state = useSyncExternalStore(controller.subscribe, controller.getState);
  const platform = usePlatform();
  const shortcutActive = !state.isLoading && state.view === 'recorder';
  useRecordShortcut(platform, shortcutActive, controller.toggleRecording);

  return <main className="cv-panel">{renderScreen()}</main>;

  function renderScreen() {
    if (state.isLoading) {
      return (
        <div className="cv-waiting" role="status" aria-label="Loading">
          <div className="cv-ring-spinner cv-animate-spin" />
        </div>
      );
    }
    if (state.view === 'settings') {
      return (
        <SettingsView
          apiKey={state.apiKey}
          selectedDevice={state.selectedDevice}
          onSave={controller.onSave}
          onClear={controller.onClear}
          onBack={controller.onBack}
          onDeviceChange={controller.onDeviceChange}
        />
      );
    }
    if (state.view === 'results' && state.notes) {
      return <NotesView notes={state.notes} onNewRecording={controller.onNewRecording} />;
    }
    return <RecorderScreen state={state} controller={controller} platform={platform} />;
  }
}
