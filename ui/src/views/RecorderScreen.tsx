import { useCallback, type MouseEvent } from 'react';
import { Settings } from 'lucide-react';
import { canRetry, formatElapsed, kMicrophoneSilentMessage, progressText, type WorkflowController, type WorkflowState } from '../logic/controller';
import { dragWindow, toggleWindowMaximized } from '../logic/desktop';
import { kUsualRecordingsFolder } from '../logic/library';
import { consentNoticeShown } from '../logic/consent';
import { ConsentNotice } from './ConsentNotice';
import { DeleteConfirmation } from './DeleteConfirmation';
import { FailureDetails } from './FailureDetails';
import { KeyHint } from './KeyHint';
import { RecordingLevels } from './LevelMeter';
import { PastRecordings } from './PastRecordings';
import { RecordButton } from './RecordButton';
import type { Platform } from '../logic/native';
import './recorder.css';

export interface RecorderScreenProps {
  state: WorkflowState;
  controller: WorkflowController;
  platform: Platform | null;
}

const kStatusDotClass = {
  idle: 'cv-status-dot--idle',
  recording: 'cv-status-dot--recording cv-animate-pulse',
  processing: 'cv-status-dot--busy cv-animate-pulse',
  summarizing: 'cv-status-dot--busy cv-animate-pulse',
} as const;

export function RecorderScreen({ state, controller, platform }: RecorderScreenProps) {
  const { status } = state;
  const idle = status === 'idle';
  const showError = idle && state.errorMessage !== null;
  // The same function on every render, so that the library's rows need not be drawn again.
  const transcribe = useCallback(
    (path: string, id: string) => void controller.transcribe(path, id),
    [controller],
  );

  return (
    <div className="cv-screen">
      <header
        className="cv-screen-header cv-recorder-header"
        onMouseDown={onHeaderMouseDown}
        onDoubleClick={onHeaderDoubleClick}
      >
        <div className="cv-recorder-brand">
          <img
            className="cv-app-icon"
            src="/app-icon.png"
            alt=""
            draggable={false}
            // WebKit draws a frame for an image that fails to load; an empty slot keeps the layout.
            onError={(event) => {
              event.currentTarget.style.visibility = 'hidden';
            }}
          />
          <span className="cv-screen-title">Corvana</span>
          <span
            className={`cv-status-dot ${kStatusDotClass[status]}`}
            data-status={status}
            role="img"
            aria-label={`Status: ${status}`}
          />
        </div>
        <button
          type="button"
          className="cv-icon-button cv-transition cv-settings-button"
          title="Settings"
          aria-label="Settings"
          onClick={controller.openSettings}
        >
          <Settings size={16} strokeWidth={2} aria-hidden="true" />
        </button>
      </header>

      <div className="cv-recorder-main cv-scroll">
        {idle && state.apiKey === '' && state.isLoading && (
          <p className="cv-no-key-hint" role="status">
            Gemini API key: checking…
          </p>
        )}
        {idle && state.apiKey === '' && !state.isLoading && state.keyProblem !== null && (
          <p className="cv-no-key-hint">
            Your Gemini API key could not be read: {state.keyProblem}. Try again or enter it in{' '}
            <button type="button" className="cv-no-key-hint__link" onClick={controller.openKeySettings}>
              Settings
            </button>
          </p>
        )}
        {idle && state.apiKey === '' && !state.isLoading && state.keyProblem === null && (
          <p className="cv-no-key-hint">
            Set your Gemini API key in{' '}
            <button type="button" className="cv-no-key-hint__link" onClick={controller.openKeySettings}>
              Settings
            </button>{' '}
            to enable summarization
          </p>
        )}

        <RecordButton status={status} onPress={controller.toggleRecording} />

        {/* A timer is no live region: a screen reader would read it out every second of the meeting. */}
        {status === 'recording' && (
          <span className="cv-elapsed" role="timer">
            {formatElapsed(state.elapsedSeconds)}
          </span>
        )}
        {status === 'recording' && (
          <p className="cv-recording-sources">
            {state.recordingSystemAudio ? 'Microphone + computer audio' : 'Microphone'}
          </p>
        )}
        {status === 'recording' && state.recordingInterruption !== null && (
          <p className="cv-recording-interruption" role="alert">
            {state.recordingInterruption}
          </p>
        )}

        {status === 'recording' && <RecordingLevels controller={controller} withComputer={state.recordingSystemAudio} />}

        {/* There before anything goes in, so that a warning is announced once when it appears. */}
        <div className="cv-recording-warnings" role="status" aria-label="Recording warnings">
          {status === 'recording' && state.microphoneSilent && (
            <p className="cv-recording-warning">{kMicrophoneSilentMessage}</p>
          )}
          {status === 'recording' && state.systemAudioWarning !== null && (
            <p className="cv-recording-warning">{state.systemAudioWarning}</p>
          )}
        </div>

        {consentNoticeShown(state) && (
          <ConsentNotice
            message={state.consent.message}
            onMessageChange={(message) => void controller.changeConsent({ message })}
            onClose={controller.closeConsentNotice}
            onDontShowAgain={() => void controller.changeConsent({ noticeDismissed: true })}
          />
        )}

        {/* Beside the timer rather than around it; it says when a recording starts and stops. */}
        <div className="cv-status-text" aria-live="polite">
          {idle && !showError && <p className="cv-status-line">Click to start recording</p>}
          {status === 'recording' && <p className="cv-visually-hidden">Recording started</p>}
          {status === 'recording' && state.recordingSwitchedTo !== null && (
            <p className="cv-status-subline">Now recording from {state.recordingSwitchedTo}</p>
          )}
          {status === 'processing' && <p className="cv-status-line">Finalizing audio…</p>}
          {status === 'summarizing' && (
            <>
              <p className="cv-status-line cv-status-line--accent">
                {state.progress === null ? 'Summarizing with Gemini…' : progressText(state.progress)}
              </p>
              <p className="cv-status-subline">This may take a moment</p>
              <button
                type="button"
                className="cv-cancel cv-transition"
                onClick={controller.cancelSummarizing}
              >
                Cancel
              </button>
            </>
          )}
        </div>

        {showError && (
          <div className="cv-error">
            {state.errorSentence === null ? (
              <p className="cv-error__box" role="alert">
                {state.errorMessage}
              </p>
            ) : (
              <div className="cv-error__box" role="alert">
                <p>{state.errorSentence}</p>
                <FailureDetails text={state.errorMessage!} />
              </div>
            )}
            {canRetry(state) && <RetryButton onRetry={controller.retry} />}
          </div>
        )}
        {/* A key saved for a recording that waited for one: its summary is one press away. */}
        {idle && !showError && canRetry(state) && <RetryButton onRetry={controller.retry} />}

        {idle && platform && <KeyHint platform={platform} />}
      </div>

      {idle && (
        <PastRecordings
          library={state.library}
          query={state.libraryQuery}
          message={state.libraryMessage}
          expanded={state.libraryExpanded}
          onToggle={controller.toggleLibrary}
          onTranscribe={transcribe}
          onOpenNotes={controller.openSavedNotes}
          onQueryChange={controller.setLibraryQuery}
          onDelete={controller.requestDelete}
          folder={state.recordingsFolder}
          onImport={() => void controller.importRecording()}
          importing={state.importing}
          importMessage={state.importMessage}
          ask={{
            apiKey: state.apiKey,
            allowRequestLogging: state.notesRequest.allowRequestLogging,
            onOpenSettings: controller.openSettings,
          }}
        />
      )}

      {state.pendingDelete !== null && (
        <DeleteConfirmation
          name={state.recordings.find((info) => info.id === state.pendingDelete)?.name ?? state.pendingDelete}
          onConfirm={() => void controller.confirmDelete()}
          onCancel={controller.cancelDelete}
        />
      )}

      <footer className="cv-recorder-footer">{state.recordingsFolder ?? kUsualRecordingsFolder}/</footer>
    </div>
  );
}

function RetryButton({ onRetry }: { onRetry: () => Promise<void> }) {
  return (
    <button type="button" className="cv-primary-button cv-transition cv-retry" onClick={() => void onRetry()}>
      ↻ Retry Summarization
    </button>
  );
}

// Only the bar's own background moves the window; presses on its items keep their meaning. The
// second press of a double click is left to the double-click handler, since a drag would swallow it.
function onHeaderMouseDown(event: MouseEvent<HTMLElement>) {
  if (event.button !== 0 || event.target !== event.currentTarget || event.detail > 1) return;
  dragWindow();
}

function onHeaderDoubleClick(event: MouseEvent<HTMLElement>) {
  if (event.target !== event.currentTarget) return;
  toggleWindowMaximized();
}
